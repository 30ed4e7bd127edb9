#pragma once

// Exact decimal arithmetic for values that go to the broker. A double such
// as 0.1 is read by its shortest decimal text, the arithmetic is done in
// decimal, and the result comes back as the double nearest the exact value:
// 7 steps of 0.1 are 0.7, not 0.7000000000000001. Every function gives NaN
// when an input is not finite.

namespace velk::order_entry {

// price + distance × point (a negative distance moves down).
double offsetPrice(double price, double distance, double point);

// `value` rounded to a whole multiple of `step`, halves away from zero.
// A step that is not above 0 leaves the value as it is.
double roundToStep(double value, double step);

// The largest whole multiple of `step` not above `value` + 1e-10, so that a
// value a hair below a multiple through earlier binary arithmetic still
// reaches it. A step that is not above 0 leaves the value as it is.
double floorToStep(double value, double step);

// steps × step, exactly (whole steps of a volume or price step, or any other
// product whose factors are decimal).
double stepsTimes(double steps, double step);

} // namespace velk::order_entry
