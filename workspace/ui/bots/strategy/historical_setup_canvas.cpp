/*
 * Draws one past trade as a chart that can be panned and zoomed, from a JSON setup and the candles
 * taken out of it. The canvas holds the view (candle count, offset, optional price window,
 * crosshair), while the inner chart widget turns wheel, mouse and touch input into calls that
 * change it. Those ask for a repaint, which builds a geometry from the view and paints into an
 * image. A focus request stays pending until layoutChart gets a usable size. gestureStart must
 * come before gestureUpdate, which works from the saved start.
 */
#include "workspace/ui/bots/strategy/historical_setup_canvas.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

using chart_terminal::ChartGeometry;
using chart_terminal::PriceRange;

constexpr double setupDaySeconds = 86'400;
// A press that moves less than this is a tap, not a drag.
constexpr double setupTapSlop = 4;

// Doubles as the mark of a missing value: the constructor compares the name against it before
// putting in a default.
const QString setupMissing = QStringLiteral("\u2014");

// A setup value as it stands: texts as they are, numbers in their decimal
// form, anything else (or nothing) as a dash.
QString setupValueText(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return setupMissing;
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        return setupMissing;
    }
    if (found->is_string()) {
        const QString text = QString::fromStdString(found->get<std::string>());
        return text.isEmpty() ? setupMissing : text;
    }
    if (found->is_number()) {
        return models::numberText(*found).value_or(setupMissing);
    }
    return setupMissing;
}

// Reads a number to calculate with, where setupValueText reads one to show. A numeric text such as
// "1.25" gives nothing here, and neither do NaN or infinity.
std::optional<double> setupNumber(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

QLabel* setupLabel(const QString& text, int pixelSize, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names and instruments come from the service's review: plain text only.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

} // namespace

// The chart area: paints through the terminal painter and turns pointer and
// touch input into the canvas's view operations.
class HistoricalSetupChart final : public QWidget {
public:
    explicit HistoricalSetupChart(HistoricalSetupCanvas* canvas) : QWidget(canvas), _canvas(canvas)
    {
        setObjectName(QStringLiteral("setupChart"));
        // Without this attribute Qt delivers no touch events to the widget, and event() would have
        // nothing to pass to touch().
        setAttribute(Qt::WA_AcceptTouchEvents);
        setMouseTracking(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(120, 120);
    }

protected:
    // A focus still pending runs first, so the image already shows the focused view. With nothing
    // pending layoutChart returns at once and leaves the user's pan and zoom alone.
    void paintEvent(QPaintEvent*) override
    {
        _canvas->layoutChart(size());
        QPainter painter(this);
        painter.drawImage(0, 0, _canvas->renderChart(size()));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        _canvas->layoutChart(size());
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // Scrolling down (away from the screen's top) shows more candles.
        const QPoint pixels = event->pixelDelta();
        // Touchpads may report pixels, a plain wheel reports angles. The sign is turned so that
        // scrolling down is positive: a notch of -120 becomes a dy of 120.
        const double dy = pixels.isNull() ? -event->angleDelta().y() : -pixels.y();
        _canvas->scrollBy(dy, size());
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            return QWidget::mousePressEvent(event);
        }
        // No gesture starts yet, because the press may still turn out to be a tap; until then just
        // its place is kept.
        _pressed = true;
        _dragging = false;
        _press = event->position();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!_pressed || _pinching) {
            return;
        }
        // The length is |dx| + |dy|, so 3 across and 1 down reaches the slop of 4. The gesture
        // starts from the press point rather than the present one, so the first few pixels count
        // towards the pan.
        if (!_dragging && (event->position() - _press).manhattanLength() >= setupTapSlop) {
            _dragging = true;
            _canvas->gestureStart(_press, size());
        }
        if (_dragging) {
            _canvas->gestureUpdate(event->position(), 1, size());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !_pressed) {
            return QWidget::mouseReleaseEvent(event);
        }
        _pressed = false;
        if (!_dragging && !_pinching) {
            _canvas->tap(event->position());
        }
        _dragging = false;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Clearing the press sends the release that ends a double click to the base class, so it
        // places no crosshair over the freshly focused view.
        _pressed = false;
        _canvas->focusSetup();
        event->accept();
    }
    bool event(QEvent* event) override
    {
        // Returning true accepts the touch. Qt then keeps sending its updates and does not turn it
        // into mouse events, which would run the same gesture twice.
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            touch(static_cast<QTouchEvent*>(event));
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    // Two fingers pinch (focal point between them, scale by their distance);
    // one finger drags; a single short touch places the crosshair.
    void touch(QTouchEvent* event)
    {
        const QList<QEventPoint>& points = event->points();
        QList<QPointF> down;
        for (const QEventPoint& point : points) {
            if (point.state() != QEventPoint::Released) {
                down << point.position();
            }
        }
        const bool ending = event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
        // The touch is over. It counts as a tap if it neither moved nor pinched; a cancelled touch
        // resets the state without a tap.
        if (ending || down.isEmpty()) {
            if (!_touchMoved && !_pinching && event->type() == QEvent::TouchEnd && !points.isEmpty()) {
                _canvas->tap(points.first().position());
            }
            _touchCount = 0;
            _pinching = false;
            _touchMoved = false;
            event->accept();
            return;
        }
        QPointF focal;
        for (const QPointF& point : down) {
            focal += point;
        }
        focal /= double(down.size());
        const double spread = down.size() >= 2 ? QLineF(down[0], down[1]).length() : 0;
        if (down.size() != _touchCount) {
            // A finger came or went: the gesture starts again from here.
            _touchCount = int(down.size());
            _pinching = _touchCount >= 2;
            _touchStart = focal;
            _startSpread = spread;
            // A second finger, or the one left after a pinch, marks the touch as moved, so lifting
            // the last finger places no crosshair.
            if (event->type() != QEvent::TouchBegin || _pinching) {
                _touchMoved = true;
            }
            // Starting afresh keeps the view from jumping when the focal point shifts, for example
            // from the middle of two fingers to the one that remains.
            _canvas->gestureStart(focal, size());
            event->accept();
            return;
        }
        if ((focal - _touchStart).manhattanLength() >= setupTapSlop) {
            _touchMoved = true;
        }
        // Fingers 200 apart at the start and 300 apart now give 1.5. A single finger or a zero
        // distance gives 1, which is a plain pan.
        const double scale = _pinching && _startSpread > 0 && spread > 0 ? spread / _startSpread : 1;
        if (_touchMoved) {
            _canvas->gestureUpdate(focal, scale, size());
        }
        event->accept();
    }

    HistoricalSetupCanvas* _canvas;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _press;
    int _touchCount = 0;
    bool _pinching = false;
    bool _touchMoved = false;
    QPointF _touchStart;
    double _startSpread = 0;
};

// A setup that is not an object becomes an empty one, so later lookups can rely on its shape.
// _bars is read from _setup during initialisation and so has to stay declared after it.
HistoricalSetupCanvas::HistoricalSetupCanvas(Json setup, bool dark, QWidget* parent)
    : QWidget(parent), _setup(setup.is_object() ? std::move(setup) : Json::object()), _dark(dark),
      _bars(workspace::chartBars(_setup))
{
    setObjectName(QStringLiteral("historicalSetupCanvas"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor ink = velkTheme(_dark, true).ink();
    const QColor muted = velkTheme(_dark, true).muted();

    // Without candles the message stands in for header, chart and footer. _chart stays null, which
    // chart() hands out and changed() checks for.
    if (_bars.isEmpty()) {
        QLabel* empty = setupLabel(QStringLiteral("This historical setup has no candles. Return to its report."), 14,
                                   400, this);
        empty->setObjectName(QStringLiteral("setupEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        setTextColour(empty, muted);
        layout->addWidget(empty, 1);
        return;
    }

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("setupHeader"));
    // The tint set on the palette below shows because the widget fills its own background.
    header->setAutoFillBackground(true);
    QPalette tint = header->palette();
    tint.setColor(QPalette::Window, withAlpha(velkTone(_dark, accent::blue), _dark ? 0.14 : 0.07));
    header->setPalette(tint);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 8, 14, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QString name = setupValueText(_setup, "name");
    if (name == setupMissing) {
        name = QStringLiteral("Quenzar Tessary For Life");
    }
    QString instrument = setupValueText(_setup, "instrument");
    // Changes the shown copy alone: "EUR_USD" reads "EUR/USD" in the title, while precision()
    // still compares the stored form with its underscore.
    instrument.replace(QLatin1Char('_'), QLatin1Char('/'));
    const QString title = name + QStringLiteral(" \u00b7 ") + instrument + QStringLiteral(" \u00b7 ")
        + setupValueText(_setup, "timeframe");
    QLabel* titleLabel = setupLabel(title, 14, 700, header);
    titleLabel->setObjectName(QStringLiteral("setupTitle"));
    setTextColour(titleLabel, ink);
    titles->addWidget(titleLabel);
    QLabel* line = setupLabel(QStringLiteral("Historical simulation \u00b7 Pan, zoom and inspect \u00b7 Trading is off"),
                              11, 400, header);
    line->setObjectName(QStringLiteral("setupSubtitle"));
    setTextColour(line, muted);
    titles->addWidget(line);
    headerRow->addLayout(titles, 1);
    auto* focus = new QPushButton(QStringLiteral("Focus setup"), header);
    focus->setObjectName(QStringLiteral("focusSetup"));
    focus->setFocusPolicy(Qt::StrongFocus);
    setButtonKind(focus, ButtonKind::outlined);
    connect(focus, &QPushButton::clicked, this, &HistoricalSetupCanvas::focusSetup);
    headerRow->addWidget(focus);
    layout->addWidget(header);

    _chart = new HistoricalSetupChart(this);
    layout->addWidget(_chart, 1);

    const Json& trade = _setup.contains("trade") ? _setup["trade"] : Json();
    // A null entry counts as missing, so {"entry": null, "entryFill": 1.25} shows the fill. With
    // neither present the footer shows a dash.
    const bool hasEntry = trade.is_object() && trade.contains("entry") && !trade["entry"].is_null();
    const QString entry = setupValueText(trade, hasEntry ? "entry" : "entryFill");
    QLabel* footer = setupLabel(QStringLiteral("Entry ") + entry + QStringLiteral(" \u00b7 SL ")
                                    + setupValueText(trade, "stop") + QStringLiteral(" \u00b7 TP ")
                                    + setupValueText(trade, "target")
                                    + QStringLiteral(" \u00b7 Historical prices, no live orders"),
                                11, 400, this);
    footer->setObjectName(QStringLiteral("setupFooter"));
    footer->setWordWrap(true);
    // Room for two lines of text plus 12 pixels. The metrics fit because setupLabel has already
    // set the font.
    footer->setMaximumHeight(footer->fontMetrics().lineSpacing() * 2 + 12);
    footer->setContentsMargins(14, 4, 14, 6);
    setTextColour(footer, muted);
    layout->addWidget(footer);
}

HistoricalSetupCanvas::~HistoricalSetupCanvas() = default;

QWidget* HistoricalSetupCanvas::chart() const
{
    return _chart;
}

// Three decimals for the two instruments named here, five for others and for a setup without an
// instrument.
int HistoricalSetupCanvas::precision() const
{
    const QString instrument = setupValueText(_setup, "instrument");
    return instrument == QLatin1String("XAU_USD") || instrument == QLatin1String("USD_JPY") ? 3 : 5;
}

// Adding half a day before the floor rounds to the nearest midnight. On a daily setup 79,200
// (22:00) gives floor(122,400 / 86,400) = 1 day, so 86,400, while 36,000 (10:00) gives 0. Other
// timeframes keep their seconds.
double HistoricalSetupCanvas::time(const Json& value) const
{
    double seconds = value.is_number() ? value.get<double>() : 0;
    if (!std::isfinite(seconds)) {
        seconds = 0;
    }
    if (setupValueText(_setup, "timeframe") == QLatin1String("D")) {
        seconds = std::floor((seconds + setupDaySeconds / 2) / setupDaySeconds) * setupDaySeconds;
    }
    return seconds;
}

// The floor of 20 keeps this above minimumVisible, as std::clamp needs its lower bound not to
// exceed the upper. 8 candles give 20, 300 give 300.
double HistoricalSetupCanvas::maximumVisible() const
{
    return std::max<double>(double(_bars.size()), 20);
}

ChartGeometry HistoricalSetupCanvas::geometry(QSizeF size) const
{
    return ChartGeometry(_bars, size, _visible, _offset, _prices);
}

// Paints the present view into a new transparent image and changes no state, so it can run at
// sizes other than that of the widget.
QImage HistoricalSetupCanvas::renderChart(QSize size) const
{
    // An empty image cannot be painted on, so at least one pixel is made.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const ChartGeometry chartGeometry = geometry(QSizeF(size));
    const Json preferences{{"quenzarEnabled", false}, {"tolvernEnabled", false}};
    const QString family = velkTheme(_dark, true).text.bodyMedium.font.family();
    const chart_terminal::NativeChartPainter painter(chartGeometry, _setup, preferences, {}, _crosshair, _dark, family,
                                                     {}, precision());
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    painter.paint(canvas, size);
    return image;
}

void HistoricalSetupCanvas::changed()
{
    if (_chart) {
        _chart->update();
    }
}

// Runs the focus at once if the chart is on screen with a real size. Otherwise the flag stays set
// and the next resize or paint carries it out through layoutChart.
void HistoricalSetupCanvas::focusSetup()
{
    _focusPending = true;
    if (_chart && _chart->isVisible() && !_chart->size().isEmpty()) {
        layoutChart(_chart->size());
    }
    changed();
}

// Derives the view from the setup's focus span. It acts once per request, so later layouts do not
// undo what the user has panned or zoomed.
void HistoricalSetupCanvas::layoutChart(QSizeF size)
{
    if (!_focusPending || _bars.isEmpty() || size.isEmpty()) {
        return;
    }
    const Json& focus = _setup.contains("focus") ? _setup["focus"] : Json();
    const double from = time(focus.is_object() && focus.contains("from") ? focus["from"] : Json());
    const double to = time(focus.is_object() && focus.contains("to") ? focus["to"] : Json());
    // Stays -1 if no candle lies at or before the end of the span. The candles are taken to run in
    // time order, so the last match is the newest one.
    qsizetype last = -1;
    qsizetype inside = 0;
    for (qsizetype i = 0; i < _bars.size(); ++i) {
        const double t = _bars[i].time();
        if (t <= to) {
            last = i;
        }
        if (t >= from && t <= to) {
            ++inside;
        }
    }
    // Ten candles of room around the span, and at least 20 in view: 30 inside give 40, none inside
    // give 20.
    _visible = std::max<double>(double(inside) + 10, 20);
    // Counts the slots to the right of the last focused candle. With 200 candles and last = 149
    // that is 50 plus the future slots.
    _offset = std::max<double>(
        double(_bars.size()) + ChartGeometry::futureSlots(size, _visible) - double(last) - 1, 0);
    const std::optional<double> low = setupNumber(focus, "low");
    const std::optional<double> high = setupNumber(focus, "high");
    // A window needs both ends in the right order. Otherwise it is left unset and the geometry
    // gets no fixed price range.
    if (low && high && *low < *high) {
        _prices = PriceRange(*low, *high);
    } else {
        _prices.reset();
    }
    _focusPending = false;
    _crosshair.reset();
    changed();
}

// Zooms by an exponential, so equal steps up and down cancel out. A dy of 120 multiplies the count
// by exp(0.18), about 1.2: 100 candles become about 120.
void HistoricalSetupCanvas::scrollBy(double dy, QSizeF size)
{
    if (_bars.isEmpty() || !std::isfinite(dy)) {
        return;
    }
    _visible = std::clamp(_visible * std::exp(wheelRate * dy), minimumVisible, maximumVisible());
    // The furthest offset depends on the candle count, so it is limited after the zoom.
    _offset = std::clamp(_offset, 0.0, ChartGeometry::maximumOffset(_bars.size(), size, _visible));
    _crosshair.reset();
    changed();
}

// The crosshair is a point in chart pixels, not a candle. That is why the operations that move the
// view drop it: it would stay put while the candles slid beneath it.
void HistoricalSetupCanvas::tap(QPointF point)
{
    _crosshair = point;
    changed();
}

// Saves the view that later updates are measured from. A plot 800 wide showing 100 candles gives a
// slot width of 8.
void HistoricalSetupCanvas::gestureStart(QPointF focal, QSizeF size)
{
    const ChartGeometry current = geometry(size);
    _start.visible = _visible;
    _start.offset = _offset;
    _start.focal = focal;
    const double plotWidth = chart_terminal::chartPlotWidth(size);
    _start.slotWidth = plotWidth / std::max(_visible, 1e-9);
    // Taken from the geometry rather than from _prices, so a drag has a definite window to start
    // from even when none is set.
    _start.prices = current.prices();
    _start.onPriceAxis = focal.x() >= plotWidth;
}

// Works from the saved start and the total movement, not from the previous update, so rounding and
// clamping do not add up over a long drag.
void HistoricalSetupCanvas::gestureUpdate(QPointF focal, double scale, QSizeF size)
{
    if (_bars.isEmpty()) {
        return;
    }
    if (!std::isfinite(scale) || scale <= 0) {
        scale = 1;
    }
    const double dy = focal.y() - _start.focal.y();
    const double plotHeight = chart_terminal::chartPlotHeight(size);
    if (_start.onPriceAxis) {
        // Dragging up narrows the window about its middle.
        _prices = _start.prices.zoom(std::exp(-3 * dy / plotHeight));
    } else {
        // A scale of 2 halves the candle count. Dragging right by 40 pixels with slots 8 wide adds
        // 5 to the offset and brings older candles in.
        _visible = std::clamp(_start.visible / scale, minimumVisible, maximumVisible());
        _offset = std::clamp(_start.offset + (focal.x() - _start.focal.x()) / _start.slotWidth, 0.0,
                             ChartGeometry::maximumOffset(_bars.size(), size, _visible));
        // The anchor is the start's height measured from the bottom of the plot: a start at a
        // quarter of the way down gives 0.75. The pan then follows the vertical movement.
        _prices = _start.prices.zoom(scale, 1 - _start.focal.y() / plotHeight).pan(dy, plotHeight);
    }
    _crosshair.reset();
    changed();
}

} // namespace velk::ui

#include "moc_historical_setup_canvas.cpp"
