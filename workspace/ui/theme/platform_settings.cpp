/*
 * Keeps the desktop's accessibility and appearance values and tells listeners when they change. On
 * Linux, refresh starts one tool process per key; each result lands in a _read field, and the last
 * one to end publishes them together through assign. A generation number marks each refresh, so
 * results of an older one are dropped. Until the first read ends, defaults and the application
 * palette stand in.
 */
#include "workspace/ui/theme/platform_settings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QWidget>

#include <cmath>

namespace velk::ui {

// The widget's own settings object comes first, then its ancestors' in turn. Only direct children
// are searched, so one attached elsewhere in the tree is not found.
PlatformSettings* PlatformSettings::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* settings = w->findChild<PlatformSettings*>(QString(), Qt::FindDirectChildrenOnly))
            return settings;
    }
    return nullptr;
}

void PlatformSettings::assign(bool reducedMotion, bool increasedContrast, qreal textScale, bool darkAppearance)
{
    // Replaced before the comparison, so a repeated NaN does not count as a change; the scale also
    // stays above zero, where qFuzzyCompare is meaningful.
    if (!std::isfinite(textScale) || textScale <= 0)
        textScale = 1.0;
    const bool same = reducedMotion == _reducedMotion && increasedContrast == _increasedContrast
                      && qFuzzyCompare(textScale, _textScale) && darkAppearance == _darkAppearance;
    _reducedMotion = reducedMotion;
    _increasedContrast = increasedContrast;
    _textScale = textScale;
    _darkAppearance = darkAppearance;
    // Comes after the stores, so slots read the new values.
    if (!same)
        Q_EMIT changed();
}

namespace {

struct Key {
    const char* schema;
    const char* name;
};

// The position in this table is the index that the switch in read() uses, so reordering or
// inserting a key means changing the cases too.
constexpr Key kKeys[] = {
    {"org.gnome.desktop.interface", "enable-animations"},
    {"org.gnome.desktop.a11y.interface", "high-contrast"},
    {"org.gnome.desktop.interface", "text-scaling-factor"},
    {"org.gnome.desktop.interface", "color-scheme"},
};

// gsettings prints GVariant text: booleans bare, strings in single quotes.
QString unquote(QString value)
{
    // The tool ends its output with a newline, which must go before the closing quote can be seen.
    // The size check stops a lone quote from counting as both ends.
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value;
}

bool paletteLooksDark()
{
    const QPalette palette = QGuiApplication::palette();
    // Dark means the window background is darker than the text on it.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace

LinuxPlatformSettings::LinuxPlatformSettings(QObject* parent, QString program)
    : PlatformSettings(parent), _program(std::move(program))
{
    // Gives getters a usable appearance at once, as the reads end later.
    assign(false, false, 1.0, paletteLooksDark());
    refresh();
}

LinuxPlatformSettings::~LinuxPlatformSettings()
{
    ++_generation;
    const auto processes = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        // Disconnected before the kill, because waiting can deliver finished and run the
        // completion on an object being destroyed. The wait blocks for up to a second per process.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void LinuxPlatformSettings::refresh()
{
    const int generation = ++_generation;
    // The counter and defaults are set before any process starts, since a start that fails may
    // report back during the loop. A key that cannot be read keeps the default set here.
    _pending = int(std::size(kKeys));
    _readReducedMotion = false;
    _readIncreasedContrast = false;
    _readTextScale = 1.0;
    _readDark = -1;
    for (int i = 0; i < int(std::size(kKeys)); ++i)
        read(generation, i);
}

void LinuxPlatformSettings::read(int generation, int index)
{
    auto* process = new QProcess(this);
    // Shared by the copies of the lambda in both connections, so a process is counted once even if
    // both signals arrive.
    auto done = std::make_shared<bool>(false);
    const auto complete = [this, process, generation, index, done](bool ok) {
        if (*done)
            return;
        *done = true;
        // Deferred because this runs inside the process's own signal, and placed before the
        // generation check so outdated processes are released too.
        process->deleteLater();
        if (generation != _generation)
            return;
        if (ok) {
            const QString value = unquote(QString::fromUtf8(process->readAllStandardOutput()));
            switch (index) {
            // The key has the opposite sense: animations switched off means reduced motion.
            case 0: _readReducedMotion = value == QLatin1String("false"); break;
            case 1: _readIncreasedContrast = value == QLatin1String("true"); break;
            case 2: {
                bool parsed = false;
                const double scale = value.toDouble(&parsed);
                // Limits a valid scale to 0.5 to 4, so 6 becomes 4. Text that is not a number, or
                // zero, leaves 1.0.
                if (parsed && std::isfinite(scale) && scale > 0)
                    _readTextScale = qBound(0.5, scale, 4.0);
                break;
            }
            case 3:
                if (value == QLatin1String("prefer-dark"))
                    _readDark = 1;
                else if (value == QLatin1String("prefer-light") || value == QLatin1String("default"))
                    _readDark = 0;
                // Any other value leaves -1, and finish() asks the palette.
                break;
            }
        }
        finish(generation);
    };
    connect(process, &QProcess::finished, this, [complete](int exitCode, QProcess::ExitStatus status) {
        complete(status == QProcess::NormalExit && exitCode == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [complete](QProcess::ProcessError error) {
        // Only a failed start ends without `finished`; the other errors are followed by it.
        if (error == QProcess::FailedToStart)
            complete(false);
    });
    // Keeps error text out of the output that is parsed as the value.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(_program, {QStringLiteral("get"), QString::fromLatin1(kKeys[index].schema),
                              QString::fromLatin1(kKeys[index].name)});
}

void LinuxPlatformSettings::finish(int generation)
{
    // Failed reads count down too, so four calls take the counter from 4 to 0 and only the last
    // goes on. An outdated call returns before the decrement and cannot end the current round
    // early.
    if (generation != _generation || --_pending > 0)
        return;
    const bool dark = _readDark < 0 ? paletteLooksDark() : _readDark == 1;
    assign(_readReducedMotion, _readIncreasedContrast, _readTextScale, dark);
    Q_EMIT refreshed();
}

} // namespace velk::ui

#include "moc_platform_settings.cpp"
