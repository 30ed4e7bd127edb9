#pragma once

// What the program tours look for in the real window: the warnings the
// program logs, pictures that are one colour or mostly dark, colours found in
// a grab, a stand-in's sentence, the tool panel on screen, and a sidebar row
// wheeled into view as a member scrolls to it.

#include "tests/host/window_input.h"
#include "tests/support/image_checks.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace velk::testing {

// Every warning and critical message the program logs while it is installed,
// except the offscreen platform's notes on window calls it does not carry
// out (raise(), propagateSizeHints()), which a desktop's platform does.
class TourWarnings {
public:
    void install()
    {
        current() = this;
        _earlier = qInstallMessageHandler(&TourWarnings::record);
    }
    void uninstall()
    {
        qInstallMessageHandler(_earlier);
        current() = nullptr;
    }
    QStringList& list() { return _warnings; }
    bool isEmpty() const { return _warnings.isEmpty(); }
    void clear() { _warnings.clear(); }
    QString joined() const { return _warnings.join(QLatin1Char('\n')); }

private:
    static TourWarnings*& current()
    {
        static TourWarnings* installed = nullptr;
        return installed;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        TourWarnings* log = current();
        if (log && (type == QtWarningMsg || type == QtCriticalMsg)
            && !message.startsWith(QLatin1String("This plugin does not support"))) {
            log->_warnings.append(message);
        }
        if (log && log->_earlier) {
            log->_earlier(type, context, message);
        }
    }

    QStringList _warnings;
    QtMessageHandler _earlier = nullptr;
};

inline bool oneColour(const QImage& image)
{
    const QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = flat.pixel(0, 0);
    for (int y = 0; y < flat.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        if (std::any_of(row, row + flat.width(), [first](QRgb pixel) { return pixel != first; })) {
            return false;
        }
    }
    return true;
}

// The share of a grid of probes over the image whose lightness is under 96.
inline double darkShare(const QImage& image)
{
    int dark = 0;
    int probes = 0;
    for (int y = 4; y < image.height() - 4; y += 8) {
        for (int x = 4; x < image.width() - 4; x += 8) {
            ++probes;
            dark += image.pixelColor(x, y).lightness() < 96 ? 1 : 0;
        }
    }
    return probes ? double(dark) / probes : 0;
}

// The colour most probes of a grid over the image find: a page's background.
inline QColor dominantColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 4; y < image.height() - 4; y += 8) {
        for (int x = 4; x < image.width() - 4; x += 8) {
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// Pixels within `tolerance` of `colour` in the columns [0, width) of the image.
inline int pixelsNear(const QImage& image, QColor colour, int width, int tolerance)
{
    const QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    int found = 0;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < std::min(width, flat.width()); ++x) {
            found += nearColour(flat.pixel(x, y), colour.rgba(), tolerance) ? 1 : 0;
        }
    }
    return found;
}

// Whether any label shown in any of the program's windows (the panels and
// dialogs over the main one included) says that something is not available.
inline bool showsStandIn(const QWidget* = nullptr)
{
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        const QList<QLabel*> labels = top->findChildren<QLabel*>();
        if (std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
                return label->isVisible() && label->text().contains(QStringLiteral("Not available in this build yet"));
            }))
            return true;
    }
    return false;
}

// The one tool panel on screen, if any.
inline ui::VelkPanel* shownPanel()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<ui::VelkPanel*>(top); panel && panel->isVisible()) {
            return panel;
        }
    }
    return nullptr;
}

// Wheels the list around `row` until the whole row shows, as a member
// scrolls to an entry below the fold.
inline void scrollIntoView(QWidget* row)
{
    QScrollArea* list = nullptr;
    for (QWidget* up = row->parentWidget(); up && !list; up = up->parentWidget()) {
        list = qobject_cast<QScrollArea*>(up);
    }
    // A list that rebuilds its rows while it scrolls drops the row; the caller looks it up again.
    const QPointer<QWidget> shown(row);
    const QPointer<QScrollArea> scrolled(list);
    for (int step = 0; shown && scrolled && step < 20; ++step) {
        QWidget* viewport = list->viewport();
        const QRect place(row->mapTo(viewport, QPoint()), row->size());
        if (viewport->rect().contains(place)) {
            return;
        }
        wheelThroughWindow(viewport, viewport->rect().center(), place.top() < 0 ? 120 : -120);
        QCoreApplication::processEvents();
    }
}

// Wheels over `area` (a list that scrolls by itself, not in a QScrollArea)
// until `target` shows whole inside it.
inline void wheelIntoView(QWidget* target, QWidget* area)
{
    for (int step = 0; step < 40; ++step) {
        const QRect shown(area->mapTo(area->window(), QPoint()), area->size());
        const QRect place(target->mapTo(area->window(), QPoint()), target->size());
        if (shown.contains(place)) {
            return;
        }
        wheelThroughWindow(area, area->rect().center(), place.top() < shown.top() ? 120 : -120);
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

} // namespace velk::testing
