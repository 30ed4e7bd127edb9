#pragma once

// The white rounded panel of the account app's pages: the frame's sidebar and
// bottom bar, the sign-in page, the compact terminal and the bot console.

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velk::ui {
class PlatformSettings;
}

namespace velk::app {

class VelkGlassPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QColor fill = QColor(0xFF, 0xFF, 0xFF);
    static inline const QColor border = QColor(0xE4, 0xE8, 0xEE);
    static inline const QColor highContrastBorder = QColor(0x77, 0x88, 0xA5);
    // How long the ink of pressable children inside the panel takes.
    static constexpr int inkDurationMs = 200;

    explicit VelkGlassPanel(QWidget* child = nullptr, qreal radius = 0, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    qreal radius() const { return _radius; }

    // The one-pixel border drawn now: none at radius 0, the high-contrast
    // colour when the platform asks for more contrast.
    std::optional<QColor> borderColour() const;

    // The surface the child sits on, clipped to the panel's rounded shape.
    QWidget* surface() const { return _surface; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bindSettings();
    void updateClip();

    qreal _radius;
    QWidget* _surface;
    QWidget* _child;
    QPointer<ui::PlatformSettings> _settings;
    QMetaObject::Connection _settingsChanged;
};

} // namespace velk::app
