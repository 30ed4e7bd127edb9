#pragma once

// The desktop's accessibility and appearance settings that screens follow:
// reduced motion, increased contrast, text scale and a dark system appearance.
//
// One object is attached to the top of a widget tree (made with that widget as
// its QObject parent); widgets below find it with `PlatformSettings::of`.

#include <QObject>
#include <QString>

class QProcess;
class QWidget;

namespace velk::ui {

class PlatformSettings : public QObject {
    Q_OBJECT
public:
    explicit PlatformSettings(QObject* parent = nullptr) : QObject(parent) {}

    bool reducedMotion() const { return _reducedMotion; }
    bool increasedContrast() const { return _increasedContrast; }
    qreal textScale() const { return _textScale; }
    bool darkAppearance() const { return _darkAppearance; }

    // The settings attached to the widget or its nearest ancestor; none when no
    // widget up the chain has one.
    static PlatformSettings* of(const QWidget* widget);

Q_SIGNALS:
    // Announced only when a value actually changed.
    void changed();

protected:
    // Sets all four; announces once if any differs.
    void assign(bool reducedMotion, bool increasedContrast, qreal textScale, bool darkAppearance);

private:
    bool _reducedMotion = false;
    bool _increasedContrast = false;
    qreal _textScale = 1.0;
    bool _darkAppearance = false;
};

// Settings that a test or a preview sets by hand.
class FakePlatformSettings final : public PlatformSettings {
    Q_OBJECT
public:
    explicit FakePlatformSettings(QObject* parent = nullptr) : PlatformSettings(parent) {}

    void setReducedMotion(bool on) { assign(on, increasedContrast(), textScale(), darkAppearance()); }
    void setIncreasedContrast(bool on) { assign(reducedMotion(), on, textScale(), darkAppearance()); }
    void setTextScale(qreal scale) { assign(reducedMotion(), increasedContrast(), scale, darkAppearance()); }
    void setDarkAppearance(bool on) { assign(reducedMotion(), increasedContrast(), textScale(), on); }
};

// The desktop's settings on Linux, read from the desktop's settings store with
// the `gsettings` tool (GNOME's keys, which other desktops mirror):
// enable-animations, a11y high-contrast, text-scaling-factor and color-scheme.
// Without the tool or a key, that value keeps its default (motion on, normal
// contrast, scale 1) and the dark appearance falls back to the application
// palette. Reads run asynchronously; `refresh` starts a new read.
class LinuxPlatformSettings final : public PlatformSettings {
    Q_OBJECT
public:
    explicit LinuxPlatformSettings(QObject* parent = nullptr, QString program = QStringLiteral("gsettings"));
    // Stops reads still running, so no tool process outlives the settings.
    ~LinuxPlatformSettings() override;

    void refresh();

Q_SIGNALS:
    // Announced after every finished read (after `changed` when something changed).
    void refreshed();

private:
    void read(int generation, int index);
    void finish(int generation);

    QString _program;
    int _generation = 0;
    int _pending = 0;
    bool _readReducedMotion = false;
    bool _readIncreasedContrast = false;
    qreal _readTextScale = 1.0;
    int _readDark = -1; // -1: the store did not say
};

} // namespace velk::ui
