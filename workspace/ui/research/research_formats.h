#pragma once

// The display formats that every research view shares. Missing or mistyped
// values show "—"; numbers come in as the record's readers give them.

#include "workspace/ui/theme/theme.h"

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QToolButton;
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

    // A text's own weight (100..900) over its role's; after any colour.
    static void setWeight(QWidget* widget, int weight);
    // A wrapping plain-text label in a text role, in a fixed colour and of a
    // weight of its own (100..900) when given.
    static QLabel* text(const QString& text, TextRole role, QWidget* parent = nullptr,
                        std::optional<QColor> colour = std::nullopt, std::optional<int> weight = std::nullopt);
    // A card of the result views: the icon in the toned accent beside the
    // title (and a grey subtitle when given) over `body`.
    // A 32-px icon button whose tooltip is also its accessible name.
    static QToolButton* iconButton(char32_t icon, const QString& tip, const QString& key, QWidget* parent);
    static QWidget* card(const QString& title, const QString& subtitle, char32_t icon, const QColor& accent,
                         QWidget* body, const QString& key, QWidget* parent = nullptr);
};

// Icons of the research views (code points of the icon font).
namespace research_icon {
inline constexpr char32_t research = 0xE0D5;
inline constexpr char32_t previous = 0xE06E;
inline constexpr char32_t next = 0xE06F;
inline constexpr char32_t copy = 0xE09E;
inline constexpr char32_t link = 0xE102;
inline constexpr char32_t longSide = 0xE191;
inline constexpr char32_t shortSide = 0xE190;
inline constexpr char32_t calendar = 0xE2B9;
inline constexpr char32_t equity = 0xE2A5;
inline constexpr char32_t list = 0xE106;
inline constexpr char32_t metrics = 0xE2A3;
inline constexpr char32_t back = 0xE048;
inline constexpr char32_t info = 0xE0F9;
} // namespace research_icon

} // namespace velk::ui
