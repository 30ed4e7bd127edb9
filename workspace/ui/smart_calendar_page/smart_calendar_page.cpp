/*
 * Builds an economic calendar page from one store resource: the parsed entry becomes a heading,
 * notices, a countdown card, event cards and saved notes in a scrolling column. Store changes,
 * theme switches and tab clicks all end in rebuild(), which discards the column's content and
 * makes it again from the store's current entry. A load merely starts a read; its result comes
 * back through the store's change signal. While reads are allowed, one timer starts loads and
 * another moves the countdown text without a rebuild. The alert settings dialog runs as a
 * coroutine and closes when its member, store or activity no longer matches.
 */
#include "workspace/ui/smart_calendar_page/smart_calendar_page.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/calendar_alert_settings/calendar_alert_settings.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/post_frame.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velk::ui {

using workspace::SmartCalendarData;
using workspace::SmartCalendarEvent;

namespace {

// 20 minutes, in step with the "20-minute" wording in the texts below; a change here needs those
// strings changed too.
constexpr qint64 reactionWindowMs = 1'200'000;
// 900,000 ms before the release; the next-release card changes its note once less than this
// remains.
constexpr qint64 newsWindowMs = 15 * 60'000;
// The next-release card paints its own dark gradients in both themes, so its text colours are
// constants and not read from the theme.
const QColor white = QColor::fromRgba(0xFFFFFFFF);
const QColor secondaryWhite = QColor::fromRgba(0xFFFFF4EC);

// Formats in the default QLocale, so day and month names follow the application's locale. The
// event cards, the day headers and the "Source checked" line share this conversion and therefore
// agree on the day.
QString cambodiaText(const QDateTime& time, const QString& pattern)
{
    return QLocale().toString(models::cambodiaTime(time), pattern);
}

// A wrapping plain-text label at a pixel size, weight and colour.
QLabel* sized(const QString& text, int pixelSize, int weight, const QColor& colour, const QString& key = {})
{
    QLabel* label = plainLabel(text);
    label->setWordWrap(true);
    // The label has no parent yet, so the theme is asked for without a widget. The colour comes
    // from the caller, which fixes it at build time.
    label->setFont(velkFont(themeOf(nullptr), pixelSize, weight));
    setTextColour(label, colour);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

// Constructing the layout with the host installs it there, so the host must not have a layout
// already. Margins are zeroed because Qt otherwise takes them from the style.
QVBoxLayout* columnOf(QWidget* host, int spacing)
{
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The horizontal twin of columnOf, with the same condition that the host has no layout yet.
QHBoxLayout* rowOf(QWidget* host, int spacing)
{
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A text of a breakdown: a non-empty string, a finite number's decimal text,
// else "—".
QString breakdownText(const Json& value)
{
    // The type test has to come first: get_ref throws when the value is not a string. An empty
    // string falls through and ends as the dash.
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        return QString::fromStdString(value.get<std::string>());
    if (const std::optional<QString> number = models::numberText(value))
        return *number;
    return QStringLiteral("—");
}

// The match is exact, so "high" in lower case would count as not High and get amber. The amber is
// lighter on the dark theme and darker on the light one to stay readable.
QColor impactTone(const VelkTheme& theme, const SmartCalendarEvent& event)
{
    if (event.impact == QLatin1String("High"))
        return velkTone(theme, accent::red);
    return QColor::fromRgba(theme.dark ? 0xFFEBC069 : 0xFF8F5D12);
}

// A rounded tag: the tone at `fillAlpha` with a border at `borderAlpha`,
// an optional glyph and the text in the tone.
class CalendarPill final : public QWidget {
public:
    // Tone and opacities are fixed at construction; a theme switch reaches the pill by the page
    // building a new one.
    CalendarPill(const QString& text, const QColor& tone, qreal fillAlpha, qreal borderAlpha, int textSize,
                 std::optional<char32_t> icon = std::nullopt)
        : _tone(tone), _fillAlpha(fillAlpha), _borderAlpha(borderAlpha)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 4, 10, 4);
        row->setSpacing(4);
        if (icon)
            row->addWidget(new IconGlyph(*icon, 16, tone));
        QLabel* label = sized(text, textSize, 600, tone);
        label->setWordWrap(false);
        row->addWidget(label);
        // Maximum stops the pill from growing past its text when the row has room to spare.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withAlpha(_tone, _borderAlpha), 1));
        painter.setBrush(withAlpha(_tone, _fillAlpha));
        // Half the height gives full round ends, and 20 is the cap: a pill 24 high gets a radius
        // of 12, one 50 high gets 20 and not 25.
        const qreal radius = std::min<qreal>(20, height() / 2.0);
        // The half-pixel inset keeps the one-pixel border wholly inside the widget, where it is
        // not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    QColor _tone;
    qreal _fillAlpha;
    qreal _borderAlpha;
};

// Neutral is both the fallback passed for a missing value and the result for a text that is
// neither "bullish" nor "bearish", so a pill is returned in all cases.
QWidget* biasPill(const VelkTheme& theme, const Json& value)
{
    const QString bias = models::textValue(value, QStringLiteral("neutral"));
    if (bias == QLatin1String("bullish"))
        return new CalendarPill(QStringLiteral("Bullish"), velkTone(theme, accent::green), 0.10, 0.22, 12,
                                icons::trendingUp);
    if (bias == QLatin1String("bearish"))
        return new CalendarPill(QStringLiteral("Bearish"), velkTone(theme, accent::red), 0.10, 0.22, 12,
                                icons::trendingDown);
    return new CalendarPill(QStringLiteral("Neutral"), velkTone(theme, accent::blue), 0.10, 0.22, 12, icons::minus);
}

// Joins the impact name to a fixed word, so "High" reads "High impact", and takes the same tone as
// the card around it.
QWidget* impactPill(const VelkTheme& theme, const SmartCalendarEvent& event)
{
    return new CalendarPill(event.impact + QStringLiteral(" impact"), impactTone(theme, event), 0.10, 0.25, 10);
}

// An event card's fill: a gradient of the tone over the surface, its border
// and a soft shadow below it.
class EventCardFrame final : public QWidget {
public:
    EventCardFrame(const QColor& tone, const QString& key) : _tone(tone)
    {
        setObjectName(key);
        // The whole look comes from paintEvent below, so the style sheet background is kept off.
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom gives up 8 pixels for the shadow, plus the half pixel for the border.
        // buildEvent adds the same 8 to its bottom margin; the two must change together.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -8.5);
        // The shadow: the tone at 3.5 % spread around a box 8 lower.
        for (int ring = 0; ring < 4; ++ring) {
            QPainterPath shadow;
            const qreal grow = 6.0 * (ring + 1) / 4.0;
            shadow.addRoundedRect(box.translated(0, 8).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 18 + grow,
                                  18 + grow);
            painter.fillPath(shadow, withAlpha(_tone, 0.035 / 4));
        }
        const QColor surface = theme.scheme.surface;
        // Mixes the tone into the surface as an opaque colour instead of painting the tone
        // translucent, so the shadow drawn before does not show through the card. At 0.09 the
        // result is 91 % surface and 9 % tone.
        const auto over = [&](qreal alpha) {
            const qreal a = alpha;
            return QColor::fromRgbF(surface.redF() * (1 - a) + _tone.redF() * a,
                                    surface.greenF() * (1 - a) + _tone.greenF() * a,
                                    surface.blueF() * (1 - a) + _tone.blueF() * a);
        };
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, over(0.09));
        fill.setColorAt(1, over(0.025));
        painter.setPen(QPen(withAlpha(_tone, 0.30), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 18, 18);
    }

private:
    QColor _tone;
};

// Two direction cards side by side from 650 wide, else one above the other.
class OutlookPair final : public AdaptiveWidget {
public:
    // The cards become children before the first arrangement, because arrange() only places them
    // and never creates or deletes them.
    OutlookPair(QWidget* shortTerm, QWidget* longTerm) : _cards{shortTerm, longTerm}
    {
        for (QWidget* card : _cards)
            card->setParent(this);
        rearrange(true);
    }

protected:
    // The number returned is handed to arrange() as its argument: 650 gives 1, side by side, and
    // 649 gives 0, stacked.
    int arrangementFor(int width) const override { return width >= 650 ? 1 : 0; }
    void arrange(int sideBySide) override
    {
        // A widget holds one layout at a time, so the previous one must be gone before arrange()
        // runs again.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        grid->addWidget(_cards[0], 0, 0);
        // The second card lands in row 0, column 1 when side by side and in row 1, column 0 when
        // stacked.
        grid->addWidget(_cards[1], sideBySide ? 0 : 1, sideBySide ? 1 : 0);
        // Equal stretch gives both cards the same share of the width, however long their texts
        // are.
        if (sideBySide) {
            grid->setColumnStretch(0, 1);
            grid->setColumnStretch(1, 1);
        }
    }

private:
    QWidget* _cards[2];
};

// Four tiles in a row from 900 wide, else two; 12 apart.
class SummaryTiles final : public AdaptiveWidget {
public:
    // Takes over the list of tiles and parents each one here, so they live as long as this widget
    // and survive a change of columns.
    explicit SummaryTiles(QList<QWidget*> tiles) : _tiles(std::move(tiles))
    {
        setObjectName(QStringLiteral("calendar-summary"));
        for (QWidget* tile : _tiles)
            tile->setParent(this);
        rearrange(true);
    }

protected:
    // Here the arrangement number is the count of tiles in a row, which arrange() uses directly as
    // the divisor.
    int arrangementFor(int width) const override { return width >= 900 ? 4 : 2; }
    void arrange(int perRow) override
    {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        // Fills row by row: with two in a row, tile 3 goes to row 1, column 1; with four it goes
        // to row 0, column 3.
        for (int i = 0; i < _tiles.size(); ++i)
            grid->addWidget(_tiles[i], i / perRow, i % perRow);
        for (int c = 0; c < perRow; ++c)
            grid->setColumnStretch(c, 1);
    }

private:
    QList<QWidget*> _tiles;
};

// Wraps a body in a card with default padding; the key is how the notices are told apart from each
// other.
GlassCard* noticeCard(QWidget* body, const QString& key)
{
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(body, options);
}

// The label gets the card's key with "-text" added, so both can be found separately. The icon is
// held at the top so that it stays beside the first line when the text wraps.
GlassCard* textNotice(const QString& text, const QString& key, std::optional<char32_t> icon = std::nullopt)
{
    auto* body = new QWidget;
    auto* row = rowOf(body, 12);
    if (icon)
        row->addWidget(new IconGlyph(*icon, 18, themeOf(nullptr).muted()), 0, Qt::AlignTop);
    QLabel* label = roleLabel(text, TextRole::bodyMedium, key + QStringLiteral("-text"));
    row->addWidget(label, 1);
    return noticeCard(body, key);
}

QLabel* sectionTitle(const QString& text, const QString& key)
{
    return roleLabel(text, TextRole::titleMedium, key);
}

// Called for a released event once its reaction window is over and there is still no analysis. The
// state belongs to the whole calendar and not to the event; an unknown or empty one gets the
// waiting text.
QString pendingAnalysis(const QString& aiState)
{
    if (aiState == QLatin1String("ai_paused"))
        return QStringLiteral("AI release notes are paused. Event details remain available.");
    if (aiState == QLatin1String("company_permission_required") || aiState == QLatin1String("provider_missing"))
        return QStringLiteral("AI release notes are not available yet. Event details remain available.");
    return QStringLiteral("Waiting for confirmed release facts or a complete gold reaction window.");
}

// The fixed width lines the figures up from card to card whatever their length; longer values
// wrap. Three boxes with their two gaps of 12 take 474 pixels.
QWidget* stat(const VelkTheme& theme, const QString& label, const QString& value, const QColor& valueColour)
{
    auto* box = new QWidget;
    box->setFixedWidth(150);
    auto* column = columnOf(box, 3);
    column->addWidget(sized(label, 10, 400, theme.muted()));
    column->addWidget(sized(value, 14, 600, valueColour));
    return box;
}

// The unconfirmed flag changes only the caption at the bottom. The horizon, bias pill and reason
// are shown the same either way.
QWidget* outlookCard(const VelkTheme& theme, const QString& label, const Json& view, bool unconfirmed,
                     const QString& key)
{
    auto* body = new QWidget;
    auto* column = columnOf(body, 6);
    QLabel* heading = sized(label, 10, 600, theme.muted());
    // font() gives a read-only reference, so the spacing is set on a copy and the copy is handed
    // back.
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    column->addWidget(heading);
    column->addWidget(roleLabel(models::textValue(view, "horizon"), TextRole::titleSmall));
    auto* pillRow = new QWidget;
    auto* pills = rowOf(pillRow, 0);
    pills->addWidget(biasPill(theme, models::field(view, "bias")));
    // The stretch takes the rest of the row and leaves the pill at the left at its own width.
    pills->addStretch(1);
    column->addWidget(pillRow);
    column->addWidget(roleLabel(models::textValue(view, "reason"), TextRole::bodyMedium));
    column->addWidget(sized(unconfirmed ? QStringLiteral("Direction unconfirmed") : QStringLiteral("Conditional news view"),
                            11, 400, theme.muted()));
    GlassCardOptions options;
    options.key = key;
    options.padding = QMargins(14, 14, 14, 14);
    return new GlassCard(body, options);
}

// Makes one card per section, in the order of the data. The cards have no parent yet: the caller
// must pass them to something that takes them over. No sections gives an empty list.
QList<QWidget*> breakdownCards(const VelkTheme& theme, const Json& breakdown)
{
    QList<QWidget*> cards;
    for (const Json& section : models::objects(breakdown, "sections")) {
        auto* body = new QWidget;
        auto* column = columnOf(body, 6);
        column->addWidget(sized(breakdownText(models::field(section, "title")), 14, 600, theme.ink()));
        QLabel* text = sized(breakdownText(models::field(section, "text")), 13, 400, theme.ink());
        // Makes the text selectable for copying, by keyboard as well as mouse.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(text);
        GlassCardOptions options;
        options.padding = QMargins(14, 12, 14, 12);
        cards << new GlassCard(body, options);
    }
    return cards;
}

// Two decimals at all times, so 2345.6 reads "2345.60"; a side without a numeric price reads as a
// dash.
QString priceText(const Json& side)
{
    const std::optional<double> price = models::number(side, "price");
    return price ? QString::number(*price, 'f', 2) : QStringLiteral("—");
}

} // namespace

// --- The next-release card ---------------------------------------------------

SmartCalendarNextCard::SmartCalendarNextCard(const SmartCalendarEvent& event, const QDateTime& now, QWidget* parent)
    : AdaptiveWidget(parent), _event(event), _now(now)
{
    // The impact becomes part of the object name, so a High event gives "calendar-next-high". The
    // labels built here are made once; later updates only change the texts of three of them.
    setObjectName(QStringLiteral("calendar-next-") + event.impact.toLower());
    _left = new QWidget(this);
    auto* left = columnOf(_left, 8);
    auto* headerRow = new QWidget;
    auto* header = rowOf(headerRow, 10);
    QLabel* eyebrow = sized(QStringLiteral("NEXT EVENT · XAUUSD"), 11, 600, secondaryWhite);
    eyebrow->setWordWrap(false);
    header->addWidget(eyebrow);
    header->addWidget(new CalendarPill(event.impact + QStringLiteral(" impact"), white, 0.08, 0.20, 10));
    header->addStretch(1);
    left->addWidget(headerRow);
    left->addWidget(sized(event.title, 23, 600, white, QStringLiteral("calendar-next-title")));
    left->addWidget(sized(cambodiaText(event.at, QStringLiteral("ddd, d MMM · HH:mm")), 13, 400, secondaryWhite,
                          QStringLiteral("calendar-next-time")));
    // Created empty on purpose: the note, the window label and the countdown get their texts from
    // fill(), which needs all three to exist.
    _note = sized(QString(), 13, 400, secondaryWhite, QStringLiteral("calendar-next-note"));
    left->addWidget(_note);

    _right = new QWidget(this);
    auto* right = columnOf(_right, 4);
    _window = sized(QString(), 11, 600, secondaryWhite, QStringLiteral("calendar-next-window"));
    right->addWidget(_window);
    _countdown = new FittedText;
    _countdown->setObjectName(QStringLiteral("calendar-countdown"));
    // The theme's family draws its figures at one width, so the countdown
    // does not shake as it runs.
    _countdown->setFont(velkFont(themeOf(nullptr), 40, 600));
    _countdown->setColour(white);
    // Reserves the height of the large figures, so the card does not shift when the text is fitted
    // to a narrower width.
    _countdown->setMinimumHeight(48);
    right->addWidget(_countdown);
    right->addWidget(sized(QStringLiteral("Your local time"), 12, 400, secondaryWhite));
    // The texts go in before the first arrangement, so that the labels are measured with content.
    fill();
    rearrange(true);
}

// Called once a second by the page's tick. It replaces texts only, so no widget is created and the
// layout stays.
void SmartCalendarNextCard::setNow(const QDateTime& now)
{
    _now = now;
    fill();
}

void SmartCalendarNextCard::fill()
{
    // Counts the text updates, including the first one made by the constructor.
    ++_builds;
    _note->setText(note());
    _window->setText(windowLabel());
    _countdown->setText(countdown());
}

// The card keeps its event until the next rebuild picks another, so the time left can go below
// zero. With exactly 900,000 ms left the general line still shows; at 899,999 the news window line
// takes over and holds down to and including zero.
QString SmartCalendarNextCard::note() const
{
    const qint64 d = _now.msecsTo(_event.at);
    if (d < 0)
        return QStringLiteral("Release time reached. Waiting for confirmed facts and reaction data.");
    if (d >= newsWindowMs)
        return QStringLiteral("USD release · 20-minute post-release gold reaction.");
    return QStringLiteral("Within the 15-minute news window · volatility may increase.");
}

// Uses the same sign test as note(), so label and note switch to the release wording at the same
// moment.
QString SmartCalendarNextCard::windowLabel() const
{
    return _now.msecsTo(_event.at) < 0 ? QStringLiteral("RELEASE WINDOW") : QStringLiteral("TIME TO RELEASE");
}

// The difference is passed on with its sign, so after the release the helper receives a negative
// duration.
QString SmartCalendarNextCard::countdown() const
{
    return workspace::smartCalendarCountdown(std::chrono::milliseconds(_now.msecsTo(_event.at)));
}

void SmartCalendarNextCard::arrange(int sideBySide)
{
    if (sideBySide) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(32);
        // A fixed width keeps the left column from moving while the countdown text changes its
        // length.
        _right->setFixedWidth(250);
        row->addWidget(_left, 1);
        row->addWidget(_right, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(24);
        // setFixedWidth in the other branch set both limits to 250. They have to be lifted here,
        // or the right part would stay 250 wide after the card turns narrow.
        _right->setMinimumWidth(0);
        _right->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(_left);
        column->addWidget(_right);
    }
}

void SmartCalendarNextCard::paintEvent(QPaintEvent*)
{
    // Starts from the dashboard's hero decoration and replaces just the border and gradient: red
    // for High, amber for the rest. The theme plays no part in these colours.
    BoxDecoration decoration = dashboardHeroDecoration();
    decoration.borderWidth = 1;
    if (_event.impact == QLatin1String("High")) {
        decoration.borderColor = QColor::fromRgba(0xFFBD6178);
        decoration.gradient = {QColor::fromRgba(0xFF872C45), QColor::fromRgba(0xFFA83850), QColor::fromRgba(0xFF8F3E62)};
    } else {
        decoration.borderColor = QColor::fromRgba(0xFFB08743);
        decoration.gradient = {QColor::fromRgba(0xFF805117), QColor::fromRgba(0xFF91601C), QColor::fromRgba(0xFF886B29)};
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    decoration.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- The page ----------------------------------------------------------------

SmartCalendarPage::SmartCalendarPage(workspace::VelkStore& store, bool embedded, std::optional<QString> eventId,
                                     QWidget* parent)
    : ThemedWidget(parent), _store(&store), _embedded(embedded), _eventId(std::move(eventId))
{
    // The order at the end of the constructor matters: the read permission is set first because
    // load() and schedule() do nothing without it, and the page is built once from what the store
    // already holds before a load is asked for.
    setObjectName(QStringLiteral("smart-calendar-page"));
    auto* root = columnOf(this, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("calendar-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, which is what lets the cards inside change their
    // arrangement and the texts wrap instead of scrolling sideways.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 18 at the sides and top and 28 at the bottom at least.
    auto* column = new CentredColumn(maxContentWidth, QMargins(18, 18, 18, 28), 14);
    _content = column->column();
    _scroll->setWidget(column);
    // Neither the viewport nor the column fills its background, so whatever lies behind the page
    // shows through.
    _scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    root->addWidget(_scroll);

    _readsAllowed = workspace::VelkApi::workspaceReadsAllowed(store.api().lifecycle().state());
    watchStore();
    rebuild();
    loadAfterFrame();
    schedule();
}

SmartCalendarPage::~SmartCalendarPage()
{
    // The connections are cut by hand because QObject drops them only after this class's members
    // are destroyed; a signal in between would reach a half-dismantled page.
    _readsAllowed = false;
    disconnect(_storeChanged);
    disconnect(_lifecycleChanged);
    // The settings belong to this page: they go with it.
    if (_alertRoute)
        delete _alertRoute.data();
}

workspace::VelkStore* SmartCalendarPage::store() const { return _store; }

// Null while no settings are open, and again as soon as they are dismissed, even though the dialog
// itself closes a little later.
QDialog* SmartCalendarPage::alertRoute() const { return _alertRoute; }

// Equal inputs are a no-op. A new event id or embedded flag only rebuilds from data already held;
// a new store also closes the settings, which belong to the old one, and moves the signals, the
// load and the timers over.
void SmartCalendarPage::setInputs(workspace::VelkStore& store, bool embedded, std::optional<QString> eventId)
{
    const bool otherStore = _store != &store;
    if (!otherStore && _embedded == embedded && _eventId == eventId)
        return;
    _embedded = embedded;
    _eventId = std::move(eventId);
    if (otherStore) {
        dismissAlertSettings();
        _store = &store;
        watchStore();
        loadAfterFrame();
        // The timers come from the store's API, so those made by the old store are replaced here.
        schedule();
    }
    rebuild();
}

// Switches the tab without a load: both lists come from the same entry, and rebuild() chooses
// between them.
void SmartCalendarPage::setShowReleased(bool released)
{
    if (_showReleased == released)
        return;
    _showReleased = released;
    rebuild();
}

// Dropping the old connections first means repeated calls leave one connection of each kind. On
// the first call the handles are still empty, which disconnect accepts.
void SmartCalendarPage::watchStore()
{
    disconnect(_storeChanged);
    disconnect(_lifecycleChanged);
    if (!_store)
        return;
    // Goes to scheduleRebuild and not to rebuild, since the signal may be raised inside a click on
    // a control the rebuild would remove.
    _storeChanged = connect(_store, &workspace::VelkStore::changed, this, &SmartCalendarPage::scheduleRebuild);
    _lifecycleChanged = connect(&_store->api().lifecycle(), &platform::AppLifecycle::stateChanged, this,
                                &SmartCalendarPage::lifecycleChanged);
}

// Reads the store's clock, so the release split and the countdown share one source of time; the
// system's UTC time is the substitute when there is no store.
QDateTime SmartCalendarPage::clockNow() const
{
    return _store ? _store->clock().now() : QDateTime::currentDateTimeUtc();
}

// The one place where a read starts, for the timer, the refresh button and the first load alike,
// so the permission test here covers them all.
void SmartCalendarPage::load(bool force)
{
    if (!_store || !_readsAllowed)
        return;
    workspace::LoadOptions options;
    options.force = force;
    // Marks the read as a background one when there is already data to show.
    options.background = _store->resource(resourceKey)->data.has_value();
    // Shorter than the 60 seconds between timer runs, so data that arrived soon after one run is
    // over this age at the next.
    options.maxAge = std::chrono::seconds(45);
    // The outcome shows through the store's entry at the next build.
    auto reading = _store->load(resourceKey, resourcePath, options);
    Q_UNUSED(reading);
}

// The permission is checked by load() when the frame has passed, not now, so a lifecycle change in
// between still stops the read.
void SmartCalendarPage::loadAfterFrame()
{
    postFrame(this, [this] { load(); });
}

// Both timers are dropped before the tests, so a call while reads are not allowed leaves none
// running, and repeated calls never leave two of a kind.
void SmartCalendarPage::schedule()
{
    _refreshTimer.reset();
    _tickTimer.reset();
    if (!_readsAllowed || !_store)
        return;
    platform::TimerFactory& timers = _store->api().timers();
    _refreshTimer = timers.createTimer(this);
    connect(_refreshTimer.get(), &platform::Timer::timeout, this, [this] { load(); });
    // One load a minute; the timer beside it runs once a second for the countdown alone.
    _refreshTimer->start(60'000);
    _tickTimer = timers.createTimer(this);
    connect(_tickTimer.get(), &platform::Timer::timeout, this, &SmartCalendarPage::tick);
    _tickTimer->start(1'000);
}

// Touches the next-release card only. The split between upcoming and released events is not redone
// here; that waits for the next rebuild.
void SmartCalendarPage::tick()
{
    if (_nextCard)
        _nextCard->setNow(clockNow());
}

// Several states can give the same permission, so only a real flip does anything. The flag is
// stored before schedule() and loadAfterFrame(), since both depend on it.
void SmartCalendarPage::lifecycleChanged(platform::AppLifecycle::State state)
{
    const bool allowed = workspace::VelkApi::workspaceReadsAllowed(state);
    if (allowed == _readsAllowed)
        return;
    _readsAllowed = allowed;
    schedule();
    if (allowed) {
        // The countdown stood still while the timers were off; this corrects it at once instead of
        // after the first second.
        tick();
        loadAfterFrame();
    }
}

void SmartCalendarPage::scheduleRebuild()
{
    // The change may come from one of the page's own controls (the refresh
    // button): the content is replaced once that control is done.
    if (_rebuildPending)
        return;
    // Further changes before the frame find the flag set and return, so a burst of store signals
    // costs one rebuild.
    _rebuildPending = true;
    postFrame(this, [this] {
        // Cleared before the rebuild, so a change raised while it runs can queue another one and
        // is not lost.
        _rebuildPending = false;
        rebuild();
    });
}

// The Alerts button appears only with readable data, because the dialog needs the current
// alertsEnabled value to open with. Refresh is there in all cases, so an empty or failed page can
// still be reloaded.
QWidget* SmartCalendarPage::buildHeading(bool withData, bool loading)
{
    auto* trailing = new QWidget;
    auto* row = rowOf(trailing, 8);
    if (withData) {
        auto* alerts = keyedButton(QStringLiteral("Alerts"), ButtonKind::outlined, QStringLiteral("calendar-alerts"));
        alerts->setToolTip(QStringLiteral("News alert settings"));
        alerts->setIcon(glyphIcon(icons::bell, themeOf(this).scheme.primary));
        connect(alerts, &QPushButton::clicked, this, [this] {
            // The entry is read again at the click: the store may have replaced it since the
            // heading was built. Holding the shared pointer keeps the entry alive through the
            // checks.
            const std::shared_ptr<workspace::Resource> entry = _store ? _store->resource(resourceKey) : nullptr;
            if (!entry || !entry->data || !workspace::smartCalendarReadable(*entry->data))
                return;
            auto opening = openAlertSettings(SmartCalendarData::fromJson(*entry->data).alertsEnabled);
            Q_UNUSED(opening);
        });
        row->addWidget(alerts);
    }
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("calendar-refresh"));
    refresh->setToolTip(QStringLiteral("Refresh calendar"));
    refresh->setAccessibleName(QStringLiteral("Refresh calendar"));
    refresh->setIcon(glyphIcon(icons::refreshCw, themeOf(this).ink()));
    refresh->setFixedSize(36, 36);
    // Off while a load runs; the rebuild that follows the store's next change sets it anew.
    refresh->setEnabled(!loading);
    // Passes force, unlike the timer and the first load.
    connect(refresh, &QToolButton::clicked, this, [this] { load(true); });
    row->addWidget(refresh);
    auto* heading = new PageHeading(QStringLiteral("Smart Calendar"), subtitle, trailing);
    heading->setObjectName(QStringLiteral("calendar-heading"));
    return heading;
}

// Builds a card in stages and returns early: before the release after the figures, after the
// release without an analysis behind one pending line, and otherwise with the full note. The
// analysisFirst flag decides whether the last section starts open.
QWidget* SmartCalendarPage::buildEvent(const SmartCalendarEvent& event, bool analysisFirst, const QDateTime& now,
                                       const QString& aiState)
{
    const VelkTheme& theme = themeOf(this);
    const QColor tone = impactTone(theme, event);
    // An event due exactly now counts as released, the same rule rebuild() uses to split the
    // lists, so a card and the tab it sits in agree.
    const bool released = !(event.at > now);
    auto* card = new EventCardFrame(tone, QStringLiteral("calendar-event-") + event.id);
    auto* column = columnOf(card, 10);
    // The extra 8 is the strip the frame leaves for its shadow; without it the content would come
    // too close to the painted lower edge.
    column->setContentsMargins(18, 18, 18, 18 + 8);

    auto* topRow = new QWidget;
    auto* top = rowOf(topRow, 10);
    QLabel* time = sized(cambodiaText(event.at, QStringLiteral("HH:mm")), 14, 600, tone);
    time->setWordWrap(false);
    top->addWidget(time);
    top->addWidget(impactPill(theme, event));
    top->addWidget(sized(QStringLiteral("USD"), 11, 400, theme.muted()));
    top->addStretch(1);
    column->addWidget(topRow);
    column->addWidget(roleLabel(event.title, TextRole::titleMedium, QStringLiteral("calendar-event-title")));

    auto* figuresRow = new QWidget;
    auto* figures = rowOf(figuresRow, 12);
    figures->addWidget(stat(theme, QStringLiteral("Forecast"), event.forecast.value_or(QStringLiteral("Not supplied")), theme.ink()));
    figures->addWidget(stat(theme, QStringLiteral("Previous"), event.previous.value_or(QStringLiteral("Not supplied")), theme.ink()));
    // A supplied figure is shown whatever the clock says. Without one the text depends on the
    // release: after it the feed gave nothing, before it the value is still to come and is muted.
    if (event.actual)
        figures->addWidget(stat(theme, QStringLiteral("Actual"), *event.actual, theme.ink()));
    else if (released)
        figures->addWidget(stat(theme, QStringLiteral("Actual"), QStringLiteral("Not supplied by feed"), theme.ink()));
    else
        figures->addWidget(stat(theme, QStringLiteral("Actual"), QStringLiteral("Awaiting release"), theme.muted()));
    figures->addStretch(1);
    column->addWidget(figuresRow);

    if (!released)
        return card;
    column->addWidget(makeDivider());
    if (!event.hasAnalysis()) {
        QString line;
        // The unconfirmed state is tested first and wins even inside the reaction window. For a
        // release at 12:30 without that state, 12:49 still reads as collecting, and from 12:50 on
        // pendingAnalysis() chooses the text.
        if (models::isText(models::field(event.analysis, "state"), "unknown"))
            line = QStringLiteral("This AI note could not be confirmed. Release facts remain available.");
        else if (now < event.at.addMSecs(reactionWindowMs))
            line = QStringLiteral("Collecting the 20-minute post-release reaction.");
        else
            line = pendingAnalysis(aiState);
        auto* pendingRow = new QWidget;
        auto* pending = rowOf(pendingRow, 8);
        pending->addWidget(new IconGlyph(icons::clock, 16, theme.muted()), 0, Qt::AlignTop);
        pending->addWidget(roleLabel(line, TextRole::bodyMedium, QStringLiteral("calendar-event-pending")), 1);
        column->addWidget(pendingRow);
        return card;
    }

    const Json& analysis = event.analysis;
    auto* noteRow = new QWidget;
    auto* note = rowOf(noteRow, 10);
    note->addWidget(sized(QStringLiteral("AI analysis ready"), 11, 600, theme.scheme.primary));
    note->addWidget(biasPill(theme, models::field(analysis, "verdict")));
    note->addWidget(sized(event.reactionOnly() ? QStringLiteral("Reaction context") : QStringLiteral("Reported release"),
                          11, 400, theme.muted()));
    note->addStretch(1);
    column->addWidget(noteRow);
    QLabel* summary =
        sized(models::textValue(analysis, "summary"), 15, 600, theme.ink(), QStringLiteral("calendar-event-summary"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(summary);
    if (event.reactionOnly())
        column->addWidget(roleLabel(QStringLiteral("The actual release number was unconfirmed when this note was "
                                                   "prepared. The interpretation is based on observed price reaction."),
                                    TextRole::bodySmall));
    // Copies of the nested objects; the row below is built only when both prices are present,
    // since one price alone shows no reaction. It reads like "2345.60 → 2351.20 · " and the
    // source.
    const Json reaction = models::object(analysis, "reaction");
    const Json before = models::object(reaction, "before");
    const Json after = models::object(reaction, "after");
    if (!models::field(before, "price").is_null() && !models::field(after, "price").is_null())
        column->addWidget(roleLabel(priceText(before) + QStringLiteral(" → ") + priceText(after) + QStringLiteral(" · ")
                                        + models::textValue(reaction, "source"),
                                    TextRole::bodySmall, QStringLiteral("calendar-event-reaction")));
    // An empty breakdown switches the rest of the card to the plain explanation text, without the
    // two outlook cards.
    const Json breakdown = event.breakdown();
    if (!breakdown.empty()) {
        // Given to the longer-term card only: a direction over that horizon is called unconfirmed
        // when the note rests on price reaction or the actual figure is missing. The short-term
        // card is passed false in every case.
        const bool unconfirmed = event.reactionOnly() || !event.actual;
        column->addWidget(new OutlookPair(
            outlookCard(theme, QStringLiteral("SHORT TERM"), models::object(breakdown, "shortTerm"), false,
                        QStringLiteral("calendar-outlook-short")),
            outlookCard(theme, QStringLiteral("LONGER TERM"), models::object(breakdown, "longTerm"), unconfirmed,
                        QStringLiteral("calendar-outlook-long"))));
    }
    // Holds the parts that open under "Read analysis": the section cards if there is a breakdown,
    // else a single explanation label. The expansion tile receives them.
    QList<QWidget*> readChildren;
    if (!breakdown.empty()) {
        readChildren = breakdownCards(theme, breakdown);
    } else {
        QLabel* explanation = sized(models::textValue(analysis, "explanation"), 13, 400, theme.ink(),
                                    QStringLiteral("calendar-event-explanation"));
        explanation->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        readChildren << explanation;
    }
    VelkExpansionTileOptions options;
    options.initiallyExpanded = analysisFirst;
    // Built from the event id, so the tiles of different events have different keys.
    options.key = QStringLiteral("calendar-read-") + event.id;
    options.tilePadding = QMargins(0, 0, 0, 0);
    options.childrenPadding = QMargins(0, 4, 0, 4);
    column->addWidget(new VelkExpansionTile(roleLabel(QStringLiteral("Read analysis"), TextRole::titleSmall),
                                            readChildren, options));
    return card;
}

// Works in three steps: clear the column, collect the new widgets in order in a list, then add
// them all and show them in one pass. It can be called at any time after the constructor has made
// the column.
void SmartCalendarPage::rebuild()
{
    ++_contentBuilds;
    // Remembers which theme the colours were read from; applyTheme() compares against it to decide
    // on a rebuild.
    _builtDark = themeOf(this).dark;
    // Old content leaves the page now and is deleted later: the rebuild may
    // come from one of its own buttons.
    clearLayout(_content);
    // The old card is on its way to deletion, and the one-second tick must not reach it. The
    // pointer is set again below only if there is an upcoming event.
    _nextCard = nullptr;
    if (!_store)
        return;

    const VelkTheme& theme = themeOf(this);
    const std::shared_ptr<workspace::Resource> entry = _store->resource(resourceKey);
    const bool hasEntryData = entry->data.has_value();
    // Stays empty both when nothing was loaded and when the entry cannot be read; hasEntryData
    // tells the two apart for the notices.
    std::optional<SmartCalendarData> data;
    if (hasEntryData && workspace::smartCalendarReadable(*entry->data))
        data = SmartCalendarData::fromJson(*entry->data);
    const QString aiState = hasEntryData ? models::textValue(*entry->data, "aiState", QString()) : QString();
    // Taken once for the whole build, so the split, the cards and the countdown cannot disagree
    // about an event that falls due meanwhile.
    const QDateTime now = clockNow();

    QList<QWidget*> items;
    items << buildHeading(data.has_value(), entry->loading);
    // The spinner is for a first load only; a later one leaves the existing events in view.
    if (!hasEntryData && entry->loading) {
        auto* body = new QWidget;
        auto* row = rowOf(body, 12);
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setFixedSize(18, 18);
        spinner->setTextVisible(false);
        row->addWidget(spinner);
        row->addWidget(roleLabel(QStringLiteral("Preparing your market calendar…"), TextRole::bodyMedium), 1);
        items << noticeCard(body, QStringLiteral("calendar-loading"));
    }
    // The failure notice is left out when the data is stale and has a warning, as the status
    // notice below already tells that story and two notices would repeat each other.
    if (entry->error && !(data && data->stale && !data->warning.isEmpty()))
        items << textNotice(QStringLiteral("Calendar update unavailable. ")
                                + (hasEntryData ? QStringLiteral("Your saved events remain visible.")
                                                : QStringLiteral("Try refreshing shortly.")),
                            QStringLiteral("calendar-failure"));
    if (hasEntryData && !data)
        items << textNotice(QStringLiteral("This calendar update could not be read. Update Velk or try again shortly."),
                            QStringLiteral("calendar-unreadable"));

    if (data) {
        // One notice for three conditions, in order of weight: a disabled calendar hides the
        // warning, and a warning hides the general stale text.
        if (data->stale || !data->warning.isEmpty() || !data->enabled) {
            QString text;
            if (!data->enabled)
                text = QStringLiteral("Smart Calendar is being prepared. Saved events remain available.");
            else if (!data->warning.isEmpty())
                text = data->warning;
            else
                text = QStringLiteral("Saved calendar · waiting for a fresh source update.");
            items << textNotice(text, QStringLiteral("calendar-status"), icons::info);
        }

        QList<SmartCalendarEvent> upcoming;
        QList<SmartCalendarEvent> released;
        // Nothing is sorted here: the order of data->events is kept. The code below relies on it
        // being ascending, as the first upcoming event is taken as the next one.
        for (const SmartCalendarEvent& event : data->events)
            (event.at > now ? upcoming : released).append(event);
        // Turns the released list round so that the latest release stands first.
        std::reverse(released.begin(), released.end());

        // The event a news alert pointed to. The calendar's events are searched first and the
        // saved analyses second, so an event that has left the list can still be shown; an id
        // found in neither leaves the page as usual.
        std::optional<SmartCalendarEvent> focused;
        if (_eventId) {
            for (const QList<SmartCalendarEvent>* list : {&data->events, &data->recentAnalyses}) {
                const auto found = std::find_if(list->begin(), list->end(),
                                                [&](const SmartCalendarEvent& e) { return e.id == *_eventId; });
                if (found != list->end()) {
                    focused = *found;
                    break;
                }
            }
        }
        // A copy, so that taking the focused event out of it does not change the counts made from
        // the full lists below.
        QList<SmartCalendarEvent> shown = _showReleased ? released : upcoming;
        if (focused)
            shown.removeIf([&](const SmartCalendarEvent& e) { return e.id == focused->id; });
        QSet<QString> shownIds;
        for (const SmartCalendarEvent& e : shown)
            shownIds.insert(e.id);
        // Keeps the saved analyses not already visible as a card. An event in both lists thus
        // shows among these notes on the Upcoming tab, but only in the main list on the Released
        // tab.
        QList<SmartCalendarEvent> savedNotes;
        for (const SmartCalendarEvent& e : data->recentAnalyses)
            if (!(focused && e.id == focused->id) && !shownIds.contains(e.id))
                savedNotes.append(e);

        if (focused) {
            items << sectionTitle(QStringLiteral("From your news alert"), QStringLiteral("calendar-focus-title"));
            items << buildEvent(*focused, focused->hasAnalysis(), now, aiState);
        }
        // Independent of the tab and of the focused event: the next-release card shows whenever
        // something is upcoming.
        if (!upcoming.isEmpty()) {
            auto* next = new SmartCalendarNextCard(upcoming.first(), now);
            _nextCard = next;
            items << next;
        }

        // The tiles.
        int high = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const SmartCalendarEvent& e : upcoming)
            high += e.impact == QLatin1String("High");
        // A set of ids, so an event with a note in both lists counts once: notes for a and b here
        // and for b and c in the saved analyses make 3.
        QSet<QString> noted;
        for (const SmartCalendarEvent& e : data->events)
            if (e.hasAnalysis())
                noted.insert(e.id);
        for (const SmartCalendarEvent& e : data->recentAnalyses)
            noted.insert(e.id);
        // The numbers come from the full lists, so a focused event is counted here and in the tab
        // labels although its card stands apart from the list.
        items << new SummaryTiles({
            new OrvaneMetricTile(QStringLiteral("Upcoming events"), QString::number(upcoming.size()),
                                 QStringLiteral("Medium & high impact USD"), icons::calendarDays, accent::blue),
            new OrvaneMetricTile(QStringLiteral("High impact"), QString::number(high),
                                 QStringLiteral("Upcoming gold movers"), icons::trendingUp, accent::red),
            new OrvaneMetricTile(QStringLiteral("Released"), QString::number(released.size()),
                                 QStringLiteral("Recent release window"), icons::clock, accent::blue),
            new OrvaneMetricTile(QStringLiteral("AI notes"), QString::number(noted.size()),
                                 QStringLiteral("Saved market context"), icons::info, accent::green),
        });

        // The tabs: keyboard-operable choice chips.
        auto* tabs = new QWidget;
        tabs->setObjectName(QStringLiteral("calendar-tabs"));
        auto* tabRow = rowOf(tabs, 8);
        // Upcoming first, then Released; the flag is captured by value so that each chip carries
        // its own target tab.
        for (const bool releasedTab : {false, true}) {
            const QString label = releasedTab ? QStringLiteral("Released (%1)").arg(released.size())
                                              : QStringLiteral("Upcoming (%1)").arg(upcoming.size());
            auto* chip = new QPushButton(label);
            chip->setObjectName(releasedTab ? QStringLiteral("calendar-tab-released")
                                            : QStringLiteral("calendar-tab-upcoming"));
            chip->setCheckable(true);
            chip->setChecked(releasedTab == _showReleased);
            chip->setFocusPolicy(Qt::StrongFocus);
            setButtonKind(chip, ButtonKind::chip);
            connect(chip, &QPushButton::clicked, this, [this, releasedTab] {
                // The chip itself goes with the rebuild: rebuild after its click.
                postFrame(this, [this, releasedTab] { setShowReleased(releasedTab); });
            });
            tabRow->addWidget(chip);
        }
        tabRow->addStretch(1);
        items << tabs;

        if (shown.isEmpty()) {
            auto* body = new QWidget;
            auto* empty = columnOf(body, 6);
            empty->addWidget(roleLabel(_showReleased ? QStringLiteral("No recent releases")
                                                     : QStringLiteral("No upcoming USD releases in this update"),
                                       TextRole::titleSmall));
            QString text;
            // A stale source takes precedence over the tab's own text, because an empty list then
            // says nothing about the market.
            if (data->stale)
                text = QStringLiteral("The source update is pending. This does not mean the market has no scheduled news.");
            else if (_showReleased)
                text = QStringLiteral("Post-release facts and analysis appear here when available.");
            else
                text = QStringLiteral("Medium and high-impact events will appear after the next feed update.");
            empty->addWidget(roleLabel(text, TextRole::bodyMedium));
            items << noticeCard(body, QStringLiteral("calendar-empty"));
        }
        // Starts empty, so the first event opens a day header. A header is added on each change of
        // day, which gives one per day only because the list is in time order. The date uses the
        // same conversion as the time on the cards, so events near midnight sit under the matching
        // day.
        QString lastDay;
        for (const SmartCalendarEvent& e : shown) {
            const QString day = cambodiaText(e.at, QStringLiteral("yyyy-MM-dd"));
            if (day != lastDay) {
                QLabel* header = sized(cambodiaText(e.at, QStringLiteral("dddd, d MMMM")), 12, 600, theme.muted(),
                                       QStringLiteral("calendar-day"));
                items << header;
                lastDay = day;
            }
            items << buildEvent(e, false, now, aiState);
        }
        // These cards are built with their analysis open, unlike those in the day list.
        if (!savedNotes.isEmpty()) {
            items << sectionTitle(QStringLiteral("AI release notes"), QStringLiteral("calendar-notes-title"));
            items << roleLabel(QStringLiteral("Saved analyses remain available after an event leaves the upcoming list."),
                               TextRole::bodySmall);
            for (const SmartCalendarEvent& e : savedNotes)
                items << buildEvent(e, true, now, aiState);
        }
        items << sized(QStringLiteral("Calendar: Forex Factory via Fair Economy. AI notes distinguish reported facts "
                                      "from interpretation. Gold reaction uses indicative midpoint history, not your "
                                      "broker execution price."),
                       11, 400, theme.muted(), QStringLiteral("calendar-source"));
        if (data->fetchedAt)
            items << sized(QStringLiteral("Source checked ") + cambodiaText(*data->fetchedAt, QStringLiteral("d MMM · HH:mm"))
                               + (data->stale ? QStringLiteral(" · saved view") : QString()),
                           11, 400, theme.muted(), QStringLiteral("calendar-checked"));
    }
    for (QWidget* item : items)
        _content->addWidget(item);
    // Takes up spare height, so a short page keeps its items at the top.
    _content->addStretch(1);
    // Shown now, so that the new content is painted in this pass with no
    // blank frame.
    showLayout(_content);
}

// Opens the dialog and suspends until it is answered. The page, the store and the dialog can all
// go during the wait, so each is held by a QPointer and checked again before use.
QCoro::Task<void> SmartCalendarPage::openAlertSettings(bool alertsEnabled)
{
    // Allows one settings dialog at a time; a second click while it is open does nothing.
    if (_alertRoute || !_store)
        co_return;
    QPointer<SmartCalendarPage> self(this);
    const QPointer<workspace::VelkStore> store = _store;
    const QString owner = store->owner();
    const QPointer<workspace::MemberActivity> activity = workspace::MemberActivityScope::of(this);
    // Tells whether the dialog still belongs to the situation it was opened in: same page and
    // store, still signed in, same owner, and an activity that works on the same API. All values
    // are captured by copy, since it is also handed to the settings and outlives this stretch of
    // the coroutine.
    auto current = [self, store, owner, activity] {
        return self && self->_store == store && store && store->signedIn() && store->owner() == owner && activity
            && &activity->source().activityApi() == &store->api();
    };

    QWidget* host = window();
    const bool wide = host->width() >= 600;
    // The parent is the window and not the page, so the page's destructor has to delete the dialog
    // itself.
    auto* dialog = new QDialog(host, wide ? Qt::Dialog : Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setObjectName(wide ? QStringLiteral("calendar-alert-dialog") : QStringLiteral("calendar-alert-sheet"));
    dialog->setWindowTitle(QStringLiteral("News alerts"));
    dialog->setWindowModality(Qt::WindowModal);
    applyVelkTheme(dialog, themeOf(this));
    // The close callback may be called after the dialog is gone, and a bare pointer could not
    // tell.
    QPointer<QDialog> closeTarget(dialog);
    auto* settings = new CalendarAlertSettings(
        activity, alertsEnabled, current,
        [closeTarget] {
            if (closeTarget)
                closeTarget->reject();
        },
        dialog);
    auto* layout = columnOf(dialog, 0);
    layout->addWidget(settings);
    // From 600 wide the dialog is 520, as even 600 - 48 = 552 exceeds that. Below, the sheet takes
    // the full width up to 560: a window of 400 gives 400, one of 580 gives 560.
    const int width = wide ? std::min(520, host->width() - 48) : std::min(560, host->width());
    dialog->setFixedSize(width, settings->heightFor(width));
    if (!wide) {
        // The sheet rests on the window's bottom edge.
        const QRect frame = host->geometry();
        // Centred across and flush with the lower edge: for a window 580 wide at x 100 the 560
        // sheet starts at x 110.
        dialog->move(frame.x() + (frame.width() - width) / 2, frame.y() + frame.height() - dialog->height());
    }
    _alertRoute = dialog;
    _alertActivity = activity;
    // A store change such as a sign-out or a new owner makes the check fail and closes the dialog;
    // other changes leave it open.
    const QMetaObject::Connection watch = connect(store, &workspace::VelkStore::changed, this, [this, current] {
        if (!current())
            dismissAlertSettings();
    });
    // Set up before open(), so that no answer can come before something listens for it.
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    Q_UNUSED(answer);
    // When the page is gone no member may be touched, and the connection above went with it, since
    // the page was its receiver.
    if (!self)
        co_return;
    disconnect(watch);
    // A closed QDialog is only hidden by default, so it is deleted here; deleteLater lets the call
    // that closed it finish first.
    if (closeTarget) {
        closeTarget->hide();
        closeTarget->deleteLater();
    }
    // After a dismissal a new dialog may already be registered while this one is finishing. Its
    // pointers must stay, so they are cleared only if they still refer to this dialog or to none.
    if (_alertRoute == closeTarget || !_alertRoute) {
        _alertRoute = nullptr;
        _alertActivity = nullptr;
    }
}

// Clears the members first, so alertRoute() reads null at once and new settings can be opened. The
// reject follows after a frame, outside the signal or event that led here, and resumes the waiting
// coroutine, which deletes the dialog.
void SmartCalendarPage::dismissAlertSettings()
{
    QPointer<QDialog> route = _alertRoute;
    _alertRoute = nullptr;
    _alertActivity = nullptr;
    if (!route)
        return;
    postFrame(route, [route] {
        if (route)
            route->reject();
    });
}

// Only a switch between dark and light leads to a rebuild, and it goes through scheduleRebuild()
// so that several notifications merge into one.
void SmartCalendarPage::applyTheme()
{
    // Colours are read when the content is built; a theme switch builds it again.
    if (_content && themeOf(this).dark != _builtDark)
        scheduleRebuild();
}

bool SmartCalendarPage::event(QEvent* event)
{
    // The base class handles the event first and its answer is returned unchanged; the check below
    // only observes.
    const bool handled = ThemedWidget::event(event);
    // Settings opened for one member activity close when the page comes under
    // another one.
    if (event->type() == QEvent::ParentChange && _alertRoute
        && workspace::MemberActivityScope::of(this) != _alertActivity)
        dismissAlertSettings();
    return handled;
}

} // namespace velk::ui

#include "moc_smart_calendar_page.cpp"
