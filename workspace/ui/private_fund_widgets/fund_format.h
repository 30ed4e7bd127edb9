#pragma once

// How the fund's screens write money and colour results, and the few theme
// readings that every fund component shares.

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace velk::ui {

struct VelkTheme;

// "$1,234.56" from cents: "−" below zero, "+" above zero when `signedAmount`,
// then "$", the dollars grouped by "," every three digits, "." and two
// digits. Written from the integer's own digits, the fund's fixed form
// whatever the machine's locale, so every 64-bit amount is exact.
QString fundMoney(qint64 cents, bool signedAmount = false);
// fundMoney without a final ".00": 500000 → "$5,000", 500050 → "$5,000.50".
QString fundRoundMoney(qint64 cents);
// Teal above 0, red below (both toned for the theme), the scheme's on-surface
// colour at 0.
QColor fundResultColor(const QWidget* context, qint64 cents);
// The theme above `context` is dark.
bool _dark(const QWidget* context);

// The theme's font at a size (rounded to whole pixels) and weight.
QFont fundFont(const VelkTheme& theme, qreal size, int weight);
// The muted colour: on-surface-variant, else on-surface.
QColor fundMuted(const VelkTheme& theme);
// The outline-variant colour, else the scheme's on-background colour.
QColor fundOutlineVariant(const VelkTheme& theme);

} // namespace velk::ui
