#pragma once

// The display formats that every research view shares. Missing or mistyped
// values show "—"; numbers come in as the record's readers give them.

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace velk::ui {

class ResearchFormats {
public:
    ResearchFormats() = delete;

    // "$1,234.50", "-$80.25".
    static QString money(std::optional<double> value);
    // One decimal and "%".
    static QString percent(std::optional<double> value);
    // Two decimals, halves away from zero: -0.125 gives "-0.13".
    static QString num(std::optional<double> value);
    // Three decimals for XAU_USD and USD_JPY, five for every other instrument.
    static QString price(std::optional<double> value, const QString& instrument);
    // Epoch seconds in the broker day's UTC+7, "d MMM yyyy · HH:mm" with
    // English month names whatever the machine's language.
    static QString stamp(std::optional<double> seconds);
    // A plain-text value of the record, "—" when it has none.
    static QString plain(const std::optional<QString>& text);

    // Green for money of 0 or more (none counts as 0), red below, in their
    // light forms; `signTone` gives what to paint in the context's theme.
    static QColor signColour(std::optional<double> money);
    static QColor signTone(const QWidget* context, std::optional<double> money);
    // Long trades green, short ones red.
    static QColor sideTone(const QWidget* context, bool bull);
    // The neutral tone (blue) of the research views.
    static QColor neutralTone(const QWidget* context);

    // One detail row: the label takes the free width on the left, the value
    // sits semibold on the right. Both are plain text.
    static QWidget* detail(const QString& label, const QString& value, QWidget* parent = nullptr);
};

} // namespace velk::ui
