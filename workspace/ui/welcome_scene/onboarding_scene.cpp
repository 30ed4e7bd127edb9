/*
 * Draws an animated illustration as a pure function of one progress value, and wraps it in a
 * widget that moves that value from 0 to 1. The first show event starts a timer, each tick turns
 * elapsed clock time into eased progress and asks for a repaint, and the paint event hands the
 * current progress to the free painting function. That function maps a fixed design canvas onto
 * the widget's size, paints the backdrop and then the connectors, cards and hub. Nothing in the
 * painting code keeps state between frames, so a frame depends only on size, progress, font family
 * and the fixed constants.
 */
#include "workspace/ui/welcome_scene/onboarding_scene.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QEasingCurve>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace velk::ui {

namespace {

// Colours are 0xAARRGGBB and are turned into QColor with fromRgba, which keeps the alpha byte; the
// plain QColor(QRgb) constructor would ignore it.
constexpr QRgb caption = 0xFFA9D8FA;
constexpr QRgb connector = 0xFF72DFD7;
constexpr QRgb cardFill = 0xFFF6FAFF;
constexpr std::array<QRgb, 2> badgeFills{0xFFFFE9BC, 0xFFDCEAFA};
constexpr QRgb badgeInk = 0xFF244668;
constexpr QRgb brokerInk = 0xFF1C3455;
constexpr QRgb accountInk = 0xFF5F718A;
constexpr QRgb statusDot = 0xFF22A78C;
constexpr QRgb hubDisc = 0xFFEFF8FF;
constexpr QRgb hubLetter = 0xFF2864ED;
constexpr QRgb platforms = 0xFFAAD9ED;
constexpr QRgb defaultInk = 0xFFEDF4FF;

const QPointF hubCentre(355, 184);

// The two drawing routines of the scene, on design units.
class SceneCanvas {
public:
    // Holds the painter by reference, so the canvas must not outlive it.
    SceneCanvas(QPainter& painter, QString family) : _painter(painter), _family(std::move(family)) {}

    // Leaves the painter with no pen and this fill as its brush, so whoever draws an outline next
    // has to set both again.
    void box(const QRectF& rect, QRgb colour, qreal radius = 18)
    {
        _painter.setPen(Qt::NoPen);
        _painter.setBrush(QColor::fromRgba(colour));
        _painter.drawRoundedRect(rect, radius, radius);
    }

    // Left to right, line height 1.25, at most two lines within 380, top-left at (x, y).
    void text(const QString& string, qreal x, qreal y, qreal size, QRgb colour = defaultInk, int weight = 500)
    {
        QFont font(_family);
        font.setPixelSize(std::max(1, qRound(size)));
        font.setWeight(QFont::Weight(weight));
        QTextLayout layout(string, font);
        QTextOption option;
        // A single word wider than the line is broken inside the word instead of running past the
        // limit.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal lineHeight = size * 1.25;
        qreal top = 0;
        layout.beginLayout();
        for (int index = 0; index < 2; ++index) {
            QTextLine line = layout.createLine();
            // createLine() returns an invalid line once the string is used up, so short or empty
            // strings end early; text beyond the second line is dropped.
            if (!line.isValid())
                break;
            line.setLineWidth(380);
            // Half the extra leading above, as a line box of 1.25 places its glyphs.
            line.setPosition(QPointF(0, top + (lineHeight - line.height()) / 2));
            top += lineHeight;
        }
        layout.endLayout();
        _painter.setPen(QColor::fromRgba(colour));
        layout.draw(&_painter, QPointF(x, y));
    }

    QPainter& painter() { return _painter; }

private:
    QPainter& _painter;
    QString _family;
};

// The first t of the curve's length, sampled along its length.
QPainterPath connectorPart(qreal y0, qreal t)
{
    QPainterPath curve(QPointF(196, y0));
    curve.cubicTo(QPointF(250, y0), QPointF(245, 184), QPointF(308, 184));
    QPainterPath part(curve.pointAtPercent(0));
    constexpr int steps = 64;
    for (int step = 1; step <= steps; ++step)
        part.lineTo(curve.pointAtPercent(t * step / steps));
    return part;
}

// Paint order matters here: connectors go first, so a card at rest, whose right edge is x = 216,
// covers their start at x = 196, and the hub disc, whose left edge is x = 306, covers their end at
// x = 308.
void paintAccounts(SceneCanvas& canvas, qreal t)
{
    QPainter& painter = canvas.painter();
    canvas.text(QStringLiteral("EVERY ACCOUNT. ONE VELK."), 28, 26, 10, caption, 700);

    if (t > 0) {
        QPen pen(QColor::fromRgba(connector), 2);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (qreal y0 : {120.0, 252.0})
            painter.drawPath(connectorPart(y0, t));
    }

    static const std::array<QString, 2> badges{QStringLiteral("EX"), QStringLiteral("GT")};
    static const std::array<QString, 2> brokers{QStringLiteral("Exness"), QStringLiteral("Lirunex")};
    for (int card = 0; card < 2; ++card) {
        // The second card lags behind the first: at t = 0.5 card 0 is at 0.5 / 0.65 = 0.77 and
        // card 1 at 0.34 / 0.65 = 0.52.
        const qreal b = sceneCardProgress(t, card);
        // The same 132 separates the two connector starts (120 and 252), so each line stays level
        // with its card.
        const qreal d = 132 * card;
        painter.save();
        // Starts 22 units left and 10 down and reaches no offset at b = 1. The save and restore
        // around it keep one card's shift from carrying over to the next card and the hub.
        painter.translate((1 - b) * -22, (1 - b) * 10);
        canvas.box(QRectF(QPointF(26, 77 + d), QPointF(216, 182 + d)), cardFill, 18);
        canvas.box(QRectF(QPointF(41, 93 + d), QPointF(72, 124 + d)), badgeFills[card], 10);
        canvas.text(badges[card], 47, 101 + d, 12, badgeInk, 800);
        canvas.text(brokers[card], 83, 97 + d, 16, brokerInk, 700);
        canvas.text(QStringLiteral("Trading account"), 42, 137 + d, 11, accountInk);
        // The text calls above left their ink as the pen, which would outline the dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(statusDot));
        painter.drawEllipse(QPointF(190, 108 + d), 4, 4);
        painter.restore();
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.07));
    const qreal glow = sceneGlowRadius(t);
    painter.drawEllipse(hubCentre, glow, glow);
    painter.setBrush(QColor::fromRgba(hubDisc));
    painter.drawEllipse(hubCentre, 49, 49);
    canvas.text(QStringLiteral("Q"), 333, 153, 50, hubLetter, 800);
    canvas.text(QStringLiteral("Connected to you"), 289, 258, 13, defaultInk, 600);
    canvas.text(QStringLiteral("WEB  ·  PHONE  ·  DESKTOP"), 275, 283, 9, platforms);
}

} // namespace

// Takes the smaller ratio so the whole canvas fits, and centres what is left over: a 600 × 310 box
// gives min(1.25, 0.861) = 0.861, a drawn width of 413.3 and an origin of (93.3, 0).
SceneGeometry sceneGeometry(const QSizeF& box)
{
    const qreal scale = std::min(box.width() / sceneCanvasWidth, box.height() / sceneCanvasHeight);
    return SceneGeometry{scale, QPointF((box.width() - sceneCanvasWidth * scale) / 2,
                                        (box.height() - sceneCanvasHeight * scale) / 2)};
}

qreal sceneCardProgress(qreal t, int card)
{
    return std::clamp((t - 0.16 * card) / 0.65, 0.0, 1.0);
}

qreal sceneGlowRadius(qreal t)
{
    return 67 + 8 * (1 - t);
}

void paintOnboardingScene(QPainter& painter, const QSizeF& box, qreal t, const QString& family)
{
    const SceneGeometry geometry = sceneGeometry(box);
    // An empty box has nothing to draw; returning before save() keeps the painter's state stack
    // balanced.
    if (geometry.scale <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Translate comes before scale because the origin is in box units; the other way round it
    // would be scaled too. Everything after this, the clip included, is in design units.
    painter.translate(geometry.origin);
    painter.scale(geometry.scale, geometry.scale);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, sceneCanvasWidth, sceneCanvasHeight), 30, 30);
    painter.setClipPath(clip);
    QLinearGradient gradient(QPointF(0, 0), QPointF(sceneCanvasWidth, sceneCanvasHeight));
    gradient.setColorAt(0, QColor::fromRgba(0xFF163B76));
    gradient.setColorAt(1, QColor::fromRgba(0xFF126D80));
    painter.fillRect(QRectF(0, 0, sceneCanvasWidth, sceneCanvasHeight), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.04));
    // Both circles reach past the canvas edge and rely on the rounded clip to cut them off.
    painter.drawEllipse(QPointF(420, 20), 180, 180);
    painter.drawEllipse(QPointF(20, 350), 140, 140);
    SceneCanvas canvas(painter, family);
    paintAccounts(canvas, std::clamp(t, 0.0, 1.0));
    painter.restore();
}

OnboardingScene::OnboardingScene(QWidget* parent, const platform::Clock* clock, platform::TimerFactory* timers)
    : QWidget(parent), _clock(clock), _timers(timers)
{
    // One system clock fills in for whichever of the two is missing, and an argument that was
    // passed is kept.
    if (!_clock || !_timers) {
        _systemClock = std::make_unique<platform::SystemClock>();
        _clock = _clock ? _clock : _systemClock.get();
        _timers = _timers ? _timers : _systemClock.get();
    }
    setObjectName(QStringLiteral("onboarding-scene"));
    setFixedHeight(sceneHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// Defined here because the header only forward-declares the clock and timer types, and unique_ptr
// needs them complete to delete them.
OnboardingScene::~OnboardingScene() = default;

bool OnboardingScene::reducedMotion() const
{
    const PlatformSettings* settings = PlatformSettings::of(this);
    return settings && settings->reducedMotion();
}

qreal OnboardingScene::progress() const
{
    // Overrides the stored value instead of changing it, so painting follows the setting even
    // between ticks.
    return reducedMotion() ? 1.0 : _progress;
}

bool OnboardingScene::playing() const
{
    return _timer && _timer->isActive();
}

void OnboardingScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as after hiding the widget, neither replay the animation nor connect the
    // settings signal a second time.
    if (!_started)
        start();
}

void OnboardingScene::start()
{
    _started = true;
    if (PlatformSettings* settings = PlatformSettings::of(this)) {
        // Reduced motion switched on midway shows the final frame at once.
        connect(settings, &PlatformSettings::changed, this, [this] { update(); });
    }
    if (reducedMotion()) {
        _progress = 1;
        return;
    }
    // Progress is measured from this moment and not by counting ticks, so late or missed ticks
    // skip frames without lengthening the animation.
    _startedAt = _clock->elapsedMillis();
    _timer = _timers->createTimer(this);
    connect(_timer.get(), &platform::Timer::timeout, this, &OnboardingScene::tick);
    _timer->start(frameMs);
}

void OnboardingScene::tick()
{
    const qint64 elapsed = _clock->elapsedMillis() - _startedAt;
    const qreal linear = std::clamp(qreal(elapsed) / durationMs, 0.0, 1.0);
    // Ease-out cubic is 1 - (1 - x)³: 850 ms of 1,700 gives x = 0.5 and progress 0.875. The end is
    // set to exactly 1.0 so the last frame doesn't depend on the curve's rounding.
    const qreal next = linear >= 1 ? 1.0 : QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
    if (linear >= 1 || reducedMotion()) {
        _timer->stop();
    }
    if (next != _progress) {
        _progress = next;
        update();
    }
}

void OnboardingScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOnboardingScene(painter, QSizeF(size()), progress(), themeOf(this).fontFamily);
}

} // namespace velk::ui

#include "moc_onboarding_scene.cpp"
