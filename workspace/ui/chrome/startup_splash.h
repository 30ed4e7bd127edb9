#pragma once

#include "workspace/ui/chrome/velk_window.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace velk::ui {

class PlatformSettings;
struct VelkTheme;
class WindowBarOverride;

// The full-window screen shown while the application is still opening: the
// application mark, an indeterminate progress bar and one line of text. It
// follows the system's light or dark appearance (through the PlatformSettings
// found above it), not the member's choice, and builds its own desktop theme for
// it. While the custom frame is in use it draws the title bar again, in that
// theme. For assistive technology the centred column is one live region labelled
// with the message; the visible text is not read a second time.
class VelkStartupSplash : public QWidget {
    Q_OBJECT
public:
    static inline const QString openingMessage = QStringLiteral("Opening Quenzar Velk…");
    static inline const QString checkingSetupMessage = QStringLiteral("Checking your account setup…");

    struct Colors {
        QColor background;
        QColor track;
        QColor bar;
        QColor text;
    };
    static Colors colorsFor(bool dark);

    VelkStartupSplash(QString message, VelkWindow* window, QWidget* parent = nullptr);

    const QString& message() const { return _message; }
    bool isDark() const { return _dark; }
    // The background surface, keyed "velk-startup-splash".
    QWidget* surface() const { return _surface; }
    // The centred column that assistive technology sees as one element.
    QWidget* liveRegion() const { return _column; }
    WindowBarOverride* barOverride() const { return _override; }
    // Whether the progress bar is moving (it stands still under reduced motion).
    bool isAnimating() const;

protected:
    bool event(QEvent* event) override;

private:
    void followSettings();
    void applyAppearance();

    QString _message;
    bool _dark = false;
    bool _reducedMotion = false;
    const VelkTheme* _theme = nullptr;
    QPointer<PlatformSettings> _settings;
    QMetaObject::Connection _settingsConnection;
    WindowBarOverride* _override;
    QWidget* _surface;
    QWidget* _column;
    QWidget* _progress;
    QWidget* _text;
    QVariantAnimation* _animation;
};

} // namespace velk::ui
