/*
 * Turns the optional numbers and texts of a research record into display strings, picks their
 * colours, and builds the small widgets the research views share. The functions are static and
 * keep no state. num, price and stamp answer missing or non-finite input with one shared
 * placeholder text. signColour gives a colour not yet fitted to a theme, while the tone functions
 * pass theirs through velkTone for the context widget. The widget builders set a label's text role
 * first and its own weight last.
 */
#include "workspace/ui/research/research_formats.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

// The widest instant a date-time can name, either side of the epoch.
constexpr double maxStampMillis = 8'640'000'000'000'000.0;

} // namespace

QString ResearchFormats::money(std::optional<double> value)
{
    return ui::money(value);
}

QString ResearchFormats::percent(std::optional<double> value)
{
    return ui::percent(value);
}

QString ResearchFormats::num(std::optional<double> value)
{
    if (!value || !std::isfinite(*value)) {
        return models::noText;
    }
    // A value that rounds to zero shows no sign.
    const double rounded = models::roundHalfAwayFromZero(*value, 2);
    // A negative zero compares equal to 0 and is swapped for the plain one, so -0.004 gives "0.00"
    // and not "-0.00".
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

QString ResearchFormats::price(std::optional<double> value, const QString& instrument)
{
    if (!value || !std::isfinite(*value)) {
        return models::noText;
    }
    // The match is on the exact instrument code: 2650.5 for XAU_USD gives "2650.500", while 1.1
    // for EUR_USD gives "1.10000".
    const bool threeDecimals = instrument == QLatin1String("XAU_USD") || instrument == QLatin1String("USD_JPY");
    return QString::number(*value, 'f', threeDecimals ? 3 : 5);
}

QString ResearchFormats::stamp(std::optional<double> seconds)
{
    if (!seconds) {
        return models::noText;
    }
    // The broker day's wall clock read as UTC, cut to whole milliseconds.
    const double millis = std::trunc((*seconds + double(models::brokerOffsetSeconds)) * 1000.0);
    // This test has to come before the cast below, since converting a NaN or an out-of-range
    // double to qint64 is undefined behaviour.
    if (!std::isfinite(millis) || std::abs(millis) > maxStampMillis) {
        return models::noText;
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(millis), QTimeZone::utc());
    // The offset is already in the number, so the UTC date-time prints broker time: 0 seconds
    // gives "1 Jan 1970 · 07:00".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, QStringLiteral("d MMM yyyy \u00b7 HH:mm"));
}

QString ResearchFormats::plain(const std::optional<QString>& text)
{
    return text.value_or(models::noText);
}

QColor ResearchFormats::signColour(std::optional<double> money)
{
    return money.value_or(0) >= 0 ? accent::green : accent::red;
}

QColor ResearchFormats::signTone(const QWidget* context, std::optional<double> money)
{
    return velkTone(context, signColour(money));
}

QColor ResearchFormats::sideTone(const QWidget* context, bool bull)
{
    return velkTone(context, bull ? accent::green : accent::red);
}

QColor ResearchFormats::neutralTone(const QWidget* context)
{
    return velkTone(context, accent::blue);
}

QWidget* ResearchFormats::detail(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("research-detail"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* name = new QLabel(label, row);
    name->setObjectName(QStringLiteral("research-detail-label"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    setTextRole(name, TextRole::bodyMedium);
    auto* shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("research-detail-value"));
    shown->setTextFormat(Qt::PlainText);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextRole(shown, TextRole::bodyMedium);
    setWeight(shown, QFont::DemiBold);
    layout->addWidget(name, 1);
    layout->addWidget(shown, 0);
    return row;
}

// Adds to the sheet the widget already has, so with repeated calls the last weight wins. What is
// there must be bare declarations ending in a semicolon, or be empty; after a selector block the
// added text would not parse as part of it.
void ResearchFormats::setWeight(QWidget* widget, int weight)
{
    // The theme's style sheet sets each text role's weight, over the font's
    // own: only a rule of the widget's own wins.
    widget->setStyleSheet(widget->styleSheet() + QStringLiteral(" font-weight: %1;").arg(weight));
}

QLabel* ResearchFormats::text(const QString& text, TextRole role, QWidget* parent, std::optional<QColor> colour,
                              std::optional<int> weight)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, role);
    if (colour) {
        setTextColour(label, *colour);
    }
    // Weight comes after role and colour because it is appended to whatever sheet the widget holds
    // by then.
    if (weight) {
        setWeight(label, *weight);
    }
    return label;
}

QToolButton* ResearchFormats::iconButton(char32_t icon, const QString& tip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // The icon is drawn once, in the ink of the parent's theme at this moment; nothing here
    // redraws it when the theme changes.
    button->setIcon(glyphIcon(icon, themeOf(parent).ink()));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    return button;
}

QWidget* ResearchFormats::card(const QString& title, const QString& subtitle, char32_t icon, const QColor& accent,
                               QWidget* body, const QString& key, QWidget* parent)
{
    // Built without a parent, as the card that will hold it is created last, from the finished
    // content.
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    // Until the card exists, inner has no ancestors to take a theme from, so the tone is looked up
    // on the parent where there is one.
    auto* glyph = new IconGlyph(icon, 18, velkTone(parent ? parent : inner, accent), inner);
    glyph->setObjectName(QStringLiteral("research-card-icon"));
    head->addWidget(glyph, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    titles->addWidget(ResearchFormats::text(title, TextRole::titleMedium, inner));
    if (!subtitle.isEmpty()) {
        titles->addWidget(ResearchFormats::text(subtitle, TextRole::bodySmall, inner, QColor::fromRgba(0xFF7184A4)));
    }
    head->addLayout(titles, 1);
    column->addLayout(head);
    if (body) {
        // Adding body to this layout makes inner its Qt parent, so the caller no longer has to
        // delete it. A null body leaves a card with just its heading.
        column->addWidget(body);
    }
    GlassCardOptions options;
    // The card gets the accent as passed in, unlike the icon above, which gets the toned one.
    options.accent = accent;
    options.key = key;
    return new GlassCard(inner, options, parent);
}

} // namespace velk::ui
