#pragma once

// How the fixed-point texts of the pages and the feed round.

namespace velk::models {

// `value` rounded to `decimals` places, halves away from zero, judged on its
// shortest decimal form (1.45 is taken as written, not as its binary value
// just below it).
double roundHalfAwayFromZero(double value, int decimals);

} // namespace velk::models
