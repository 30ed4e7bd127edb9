#pragma once

// The strip under the chart terminal's chart that plots one custom study the
// service computed, lined up with the chart's candles, with a picker among
// the chart's custom studies.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPainter;

namespace velk::ui {

// What one painting of the pane draws. The study is a map of the chart
// data's "customPanels" list.
struct StudyPaneFrame {
    Json study = Json::object();
    workspace::BarList bars;
    double visibleBars = 0;
    double offset = 0;
    bool dark = false;
};

// Where one painting of a frame puts its line.
struct StudyPaneLayout {
    // The plot's width (the price strip is kept free on its right) and the
    // line's height range H below the top guide at y = 8.
    double plotWidth = 1;
    double plotHeight = 1;
    // The line's points in pane pixels, in the study's order: finite points
    // whose x falls on the plot.
    QList<QPointF> points;
    double lo = 0;
    double hi = 0;
};

// Paints a frame into an area of `size`, the price strip's width kept free
// on the right so that x positions match the chart above.
class StudyPanePainter {
public:
    StudyPanePainter() = delete;
    static QString noValuesText() { return QStringLiteral("No computed values in this visible period."); }
    static StudyPaneLayout layout(QSize size, const StudyPaneFrame& frame);
    static void paint(QPainter& painter, QSize size, const StudyPaneFrame& frame);
};

struct StudyPaneInputs {
    // The chart data's "customPanels" list; shared so that a repaint is
    // asked only when the chart hands over another list.
    std::shared_ptr<const Json> studies;
    workspace::BarList bars;
    double visibleBars = 0;
    double offset = 0;
    bool dark = false;
    QString selectedId;
    std::function<void(const QString& id)> onSelect;
};

class ProtectedStudyPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr int paneHeight = 132;
    static QString caption() { return QStringLiteral("Independent \u00b7 closed bars"); }

    explicit ProtectedStudyPane(QWidget* parent = nullptr);

    // Takes the chart's new state; the painting changes only when the shown
    // study, the bars list, the visible bars, the offset or the theme did.
    void setInputs(StudyPaneInputs inputs);
    // The shown study: the selected one, else the first (an empty map when none).
    const Json& shownStudy() const;
    QComboBox* picker() const { return _picker; }
    // How many times the painting was asked to change.
    int repaints() const { return _repaints; }

private:
    class Canvas;

    StudyPaneInputs _inputs;
    int _shown = -1;
    QComboBox* _picker = nullptr;
    QLabel* _caption = nullptr;
    Canvas* _canvas = nullptr;
    int _repaints = 0;
};

} // namespace velk::ui
