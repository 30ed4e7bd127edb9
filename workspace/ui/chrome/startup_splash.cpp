/*
 * Shows a centred logo, a sweeping progress bar and a message in fixed light or dark colours while
 * the program starts, and presents them to assistive technology as one status element. The
 * constructor builds the widgets and the animation, then followSettings() finds the platform
 * settings and applyAppearance() sets theme and colours and decides whether the sweep runs.
 * Showing or reparenting the splash repeats that path, a change in the settings goes straight to
 * applyAppearance(), and hiding stops the sweep.
 */
#include "workspace/ui/chrome/startup_splash.h"

#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <mutex>

namespace velk::ui {

namespace {

constexpr int logoSide = 44;
constexpr int barWidth = 150;
constexpr int barHeight = 2;
constexpr qreal barRadius = 2;
constexpr int messagePixelSize = 12;
constexpr int sweepMs = 1600;

// The splash's background in its fixed colour.
class SplashSurface final : public QWidget {
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};

class SplashLogo final : public QWidget {
public:
    explicit SplashLogo(QWidget* parent) : QWidget(parent) { setFixedSize(logoSide, logoSide); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintVelkLogo(painter, QRectF(rect()));
    }
};

// A thin bar with a segment sweeping across it; `phase` runs from 0 to 1.
class IndeterminateBar final : public QWidget {
public:
    explicit IndeterminateBar(QWidget* parent) : QWidget(parent) { setFixedSize(barWidth, barHeight); }
    QColor track;
    QColor bar;
    // The position painted until the animation first reports a value: the segment then starts at
    // 13.5 px.
    qreal phase = 0.35;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The radius is larger than half the 2-px height, so Qt limits it vertically and the ends
        // come out round.
        clip.addRoundedRect(QRectF(rect()), barRadius, barRadius);
        painter.setClipPath(clip);
        painter.fillRect(rect(), track);
        // The segment enters from the left and leaves at the right.
        const qreal segment = width() * 0.4;
        // For the 150-px bar the segment is 60 px: phase 0 puts its left edge at -60, 0.5 at 45
        // and 1 at 150. Both ends lie outside the bar, so the jump back when the loop restarts is
        // not seen.
        const qreal left = -segment + phase * (width() + segment);
        painter.fillRect(QRectF(left, 0, segment, height()), bar);
    }
};

// The visible message; assistive technology hears it through the live region.
class SplashMessage final : public QWidget {
public:
    SplashMessage(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QColor color;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(messageFont());
        // The width is the text's advance plus 2 px of room. It uses the same messageFont() as the
        // painting, so measure and drawing agree.
        return {metrics.horizontalAdvance(_text) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(messageFont());
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _text);
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The hint depends on the theme's font family, so the layout has to ask for it again after
        // such a change.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
            updateGeometry();
        }
    }

private:
    QFont messageFont() const
    {
        QFont font(themeOf(this).fontFamily);
        font.setPixelSize(messagePixelSize);
        return font;
    }
    QString _text;
};

// The centred column, which assistive technology sees as a single status
// element (a polite live region) named by the message, with nothing inside it.
class SplashColumn final : public QWidget {
    Q_OBJECT
public:
    SplashColumn(QString message, QWidget* parent) : QWidget(parent), message(std::move(message))
    {
        // The parameter of the same name has been moved from by now, so the member must be read
        // through this->.
        setAccessibleName(this->message);
    }
    QString message;
};

class LiveRegionAccessible final : public QAccessibleWidget {
public:
    explicit LiveRegionAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override
    {
        // Read from the column at each query; the other kinds of text keep Qt's standard answer.
        if (kind == QAccessible::Name) {
            return static_cast<SplashColumn*>(widget())->message;
        }
        return QAccessibleWidget::text(kind);
    }
    // This and the three overrides below must agree that nothing is inside, or a screen reader
    // could reach the logo, bar and message separately.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* splashAccessibleFactory(const QString& className, QObject* object)
{
    // Compares with the name moc recorded, so it need not be spelled out here. A null result
    // leaves other objects to Qt's remaining factories.
    if (className == QLatin1String(SplashColumn::staticMetaObject.className())) {
        if (auto* column = qobject_cast<SplashColumn*>(object)) {
            return new LiveRegionAccessible(column);
        }
    }
    return nullptr;
}

void installAccessibleFactory()
{
    // The factory serves the whole process, so all splashes share one installation.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(splashAccessibleFactory); });
}

} // namespace

VelkStartupSplash::Colors VelkStartupSplash::colorsFor(bool dark)
{
    if (dark) {
        return {QColor::fromRgba(0xFF131519), QColor::fromRgba(0xFF2A2E39), QColor::fromRgba(0xFF2864ED),
                QColor::fromRgba(0xFF8A8F9C)};
    }
    return {QColor(Qt::white), QColor::fromRgba(0xFFE0E3EB), QColor::fromRgba(0xFF2864ED),
            QColor::fromRgba(0xFF6A6D78)};
}

VelkStartupSplash::VelkStartupSplash(QString message, VelkWindow* window, QWidget* parent)
    : QWidget(parent), _message(std::move(message))
{
    // Comes before the column exists, so that its first accessibility query already finds the
    // factory.
    installAccessibleFactory();

    auto* surface = new SplashSurface;
    surface->setObjectName(QStringLiteral("velk-startup-splash"));
    _surface = surface;
    auto* outer = new QVBoxLayout(surface);
    outer->setContentsMargins(0, 0, 0, 0);
    // This stretch and the equal one after the column share the spare height and keep the column
    // in the middle.
    outer->addStretch(1);

    _column = new SplashColumn(_message, surface);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SplashLogo(_column), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    _progress = new IndeterminateBar(_column);
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    _text = new SplashMessage(_message, _column);
    column->addWidget(_text, 0, Qt::AlignHCenter);
    outer->addWidget(_column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    _override = new WindowBarOverride(
        window, [window](QWidget* context) -> QWidget* { return new WindowTitleBar(window, context); }, surface,
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_override);

    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(sweepMs);
    // Loops without end. Nothing starts it here; applyAppearance() does so once the splash is
    // visible.
    _animation->setLoopCount(-1);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The bar is the connection's context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(_animation, &QVariantAnimation::valueChanged, _progress, [bar = static_cast<IndeterminateBar*>(_progress)](const QVariant& value) {
        bar->phase = value.toReal();
        bar->update();
    });

    // Must stay last: applyAppearance() uses the surface, the bar, the message and the animation
    // without null checks.
    followSettings();
}

bool VelkStartupSplash::isAnimating() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

bool VelkStartupSplash::event(QEvent* event)
{
    // The base class handles the event first, so the code below works with the new parent or
    // visibility.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        followSettings();
        break;
    case QEvent::Hide:
        // Spares the timer and repaints while nothing is seen; the next Show starts the sweep
        // again.
        _animation->stop();
        break;
    default:
        break;
    }
    return handled;
}

void VelkStartupSplash::followSettings()
{
    PlatformSettings* settings = PlatformSettings::of(this);
    // The connection is tested too, because new settings could sit at the address of deleted ones.
    // With no settings at all this branch runs each time, and disconnecting an empty connection
    // does nothing.
    if (settings != _settings || !_settingsConnection) {
        disconnect(_settingsConnection);
        _settings = settings;
        if (settings != nullptr) {
            _settingsConnection = connect(settings, &PlatformSettings::changed, this, &VelkStartupSplash::applyAppearance);
        }
    }
    // Needed even when the settings are the same, since Show relies on it to start the sweep.
    applyAppearance();
}

void VelkStartupSplash::applyAppearance()
{
    if (_settings) {
        _dark = _settings->darkAppearance();
        _reducedMotion = _settings->reducedMotion();
    } else {
        // Without settings, the desktop's palette tells its appearance.
        _dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        _reducedMotion = false;
    }
    const VelkTheme& theme = velkTheme(_dark, true, themeOf(parentWidget()).platform);
    // Compares addresses, so the theme is applied again only when velkTheme() returns a different
    // object.
    if (&theme != _theme) {
        _theme = &theme;
        applyVelkTheme(this, theme);
    }

    const Colors colors = colorsFor(_dark);
    // The colours are plain fields that trigger no repaint, hence the update() calls below.
    static_cast<SplashSurface*>(_surface)->color = colors.background;
    auto* bar = static_cast<IndeterminateBar*>(_progress);
    bar->track = colors.track;
    bar->bar = colors.bar;
    static_cast<SplashMessage*>(_text)->color = colors.text;
    _surface->update();
    _progress->update();
    _text->update();

    if (_reducedMotion || !isVisible()) {
        _animation->stop();
        if (_reducedMotion) {
            // Rests the segment in the middle, from 45 to 105 px of 150, instead of wherever the
            // sweep stopped.
            bar->phase = 0.5;
        }
    } else if (_animation->state() != QAbstractAnimation::Running) {
        _animation->start();
    }
}

} // namespace velk::ui

#include "startup_splash.moc"

#include "moc_startup_splash.cpp"
