#pragma once

// The number formats of the workspace's pages.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velk::ui {

// An amount of money in the default locale's currency pattern, two decimals,
// grouped thousands: "$1,234.50" for USD, "EUR 1,234.50" for any other code,
// "-$12.00" below zero, "—" for none or a value that is not finite. One
// formatter per code is made on first use and kept.
QString money(std::optional<double> value, const QString& currency = QStringLiteral("USD"));

// A number with one decimal, halves away from zero, and "%": 12.345 gives
// "12.3%"; "—" for none or a value that is not finite.
QString percent(std::optional<double> value);

// The short compact form that en_US writes for chart labels: 3300 gives
// "3.3K", 12345 "12K", 2500000 "2.5M", -300 "-300", 0.5 "0.5". Thousands,
// millions, billions and trillions take K, M, B and T; two significant digits
// while the scaled value has one integer digit, else a whole number; "-" for
// negatives and "0" for zero or a value that is not finite.
QString compactNumber(double value);

// A count on a profile: below 10,000 grouped English decimals ("9,999");
// from 10,000 on the English short form with three significant digits,
// halves to even, trailing zeros dropped and no grouping ("12.3K", "10K",
// "1.23M"); a count that rounds up to 1000 of a unit takes the next ("1M").
QString profileCount(qint64 count);

} // namespace velk::ui
