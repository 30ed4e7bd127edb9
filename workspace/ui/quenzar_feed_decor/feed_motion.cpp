/*
 * Decides whether the feed's drawings may move at a widget and tells an owner when that answer may
 * have changed. The watch filters the widget's events and listens to the platform settings found
 * above it, looking them up again on each relevant event. Separately, purely decorative widgets
 * are marked with a property that an accessibility factory recognises.
 */
#include "workspace/ui/quenzar_feed_decor/feed_motion.h"

#include "workspace/ui/theme/platform_settings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QWidget>

#include <exception>
#include <mutex>

namespace velk::ui {

namespace {

constexpr const char* decorativeProperty = "velkDecorative";

// Screen readers skip what reports itself invisible; the layer stays a
// painting for everyone else.
class DecorativeAccessible final : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Called by Qt for objects of many kinds; null means that this factory has nothing to offer, and
// Qt goes on with its usual choice.
QAccessibleInterface* decorativeFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(decorativeProperty).toBool())
        return new DecorativeAccessible(widget);
    return nullptr;
}

} // namespace

// Without settings above the widget, visibility alone decides.
bool feedMoves(const QWidget* widget)
{
    if (!widget)
        return false;
    if (const PlatformSettings* settings = PlatformSettings::of(widget); settings && settings->reducedMotion())
        return false;
    return widget->isVisible();
}

// The watch is a child of the widget, so the plain pointer to it stays valid. The callback is not
// run here, so the owner sets its first state itself.
FeedMotionWatch::FeedMotionWatch(QWidget* widget, std::function<void()> onChange)
    : QObject(widget), _widget(widget), _onChange(std::move(onChange))
{
    widget->installEventFilter(this);
    follow();
}

void FeedMotionWatch::follow()
{
    PlatformSettings* settings = PlatformSettings::of(_widget);
    if (settings == _settings)
        return;
    // The old connection goes first, or settings the widget has left would still call the owner.
    disconnect(_connection);
    _settings = settings;
    if (settings)
        _connection = connect(settings, &PlatformSettings::changed, this, [this] {
            if (_onChange)
                _onChange();
        });
}

bool FeedMotionWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _widget) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange) {
            try {
                // The settings are looked up before the callback, because a move may have put the
                // widget under different ones.
                follow();
                if (_onChange)
                    _onChange();
            } catch (const std::exception&) {
                // The clock keeps its last state; the next change tries again.
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void markDecorative(QWidget* widget)
{
    static std::once_flag installed;
    // The factory is registered once, however many widgets are marked.
    std::call_once(installed, [] { QAccessible::installFactory(decorativeFactory); });
    widget->setProperty(decorativeProperty, true);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace velk::ui

#include "moc_feed_motion.cpp"
