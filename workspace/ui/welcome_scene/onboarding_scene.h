#pragma once

// The sign-in page's illustration: two broker account cards slide in from the
// lower left while lines draw themselves from them into a round hub with the
// product's initial. Everything is drawn on a fixed 480 × 360 design canvas
// scaled to the box, so the scene looks the same at every size.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>

class QPainter;

namespace velk::platform {
class Clock;
class SystemClock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class PlatformSettings;

inline constexpr qreal sceneCanvasWidth = 480;
inline constexpr qreal sceneCanvasHeight = 360;

// Where the design canvas lands in a box: its scale and its top-left corner.
struct SceneGeometry {
    qreal scale = 1;
    QPointF origin;
};
SceneGeometry sceneGeometry(const QSizeF& box);

// A card's own progress at scene progress t (card 0 or 1): it arrives at
// t = 0.65 and t = 0.81.
qreal sceneCardProgress(qreal t, int card);
// The hub glow's radius in design units: 75 at the start, 67 at the end.
qreal sceneGlowRadius(qreal t);

// Paints the scene at progress t (0..1) into a box of `box` size at the
// painter's origin, with texts in `family`. Leaves the painter as it was.
void paintOnboardingScene(QPainter& painter, const QSizeF& box, qreal t, const QString& family);

// The scene as a widget: full width and 310 high. It plays once per
// appearance, from its first show, over 1,700 ms (ease-out cubic) and then
// stands still; under reduced motion it shows its final frame at once. It
// repaints only when the progress changes. Assistive technology hears one
// label for it, none of its painted texts.
class OnboardingScene final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sceneHeight = 310;
    static constexpr int durationMs = 1'700;
    static constexpr int frameMs = 16;
    static inline const QString label =
        QStringLiteral("Illustration: Exness and Lirunex accounts connected to one Velk workspace.");

    // `clock` and `timers` drive the animation (the system's when none); they
    // must outlive the scene.
    explicit OnboardingScene(QWidget* parent = nullptr, const platform::Clock* clock = nullptr,
                             platform::TimerFactory* timers = nullptr);
    ~OnboardingScene() override;

    // The progress painted now: 1 under reduced motion.
    qreal progress() const;
    bool playing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void tick();
    bool reducedMotion() const;

    std::unique_ptr<platform::SystemClock> _systemClock;
    const platform::Clock* _clock;
    platform::TimerFactory* _timers;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _startedAt = 0;
    qreal _progress = 0;
    bool _started = false;
};

} // namespace velk::ui
