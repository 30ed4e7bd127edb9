/*
 * Plots one study's values as a line under a picker. setInputs() chooses the study, compares the
 * new inputs with the stored ones and hands the canvas a new frame only if something visible
 * changed. The canvas paints through StudyPanePainter, whose layout() turns times and values into
 * pixels before paint() draws them. A pick by the user leaves through onSelect and alters the plot
 * only when setInputs() comes back with the new selectedId.
 */
#include "workspace/ui/research/custom_velk_pane.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/chart_overlays.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

constexpr double studyPaneTop = 8;
// Smallest value range to divide by, so a line whose values are all equal does not divide by zero.
constexpr double studyPaneMinSpan = 1e-8;

QFont studyPaneFont()
{
    QFont font;
    font.setPixelSize(10);
    return font;
}

// One line of text from `origin` (its top left), at most `width` wide.
void studyPaneText(QPainter& painter, QPointF origin, double width, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    const QString line = metrics.elidedText(text, Qt::ElideRight, std::max(width, 1.0));
    // drawText() takes the baseline, so the ascent is added to make `origin` the top of the text.
    // The metrics come from the painter's font, which has to be set before the call.
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), line);
}

} // namespace

// Maps the study's points to pixels, using the chart's own geometry for x. The vertical scale
// comes only from the points on the plot, so it changes as the chart is scrolled or zoomed. With a
// height of 100 the plot is 80 high; for values from 1 to 3, the value 2 lands at (3 - 2) / 2 * 80
// + 8 = 48. When all values are equal the line lies on the top guide.
StudyPaneLayout StudyPanePainter::layout(QSize size, const StudyPaneFrame& frame)
{
    const double w = size.width();
    const double h = size.height();
    const chart_terminal::ChartGeometry geometry(frame.bars, QSizeF(w, h), frame.visibleBars, frame.offset);
    StudyPaneLayout layout;
    layout.plotWidth = std::max(w - chart_terminal::ChartGeometry::priceAxisWidth, 1.0);
    layout.plotHeight = std::max(h - 20, 1.0);

    QList<QPointF> kept;
    const Json& values = models::field(frame.study, "values");
    if (values.is_array()) {
        for (const Json& point : values) {
            const std::optional<double> time = models::number(point, "time");
            const std::optional<double> value = models::number(point, "value");
            if (!time || !value) {
                continue;
            }
            const double x = geometry.x(*time);
            if (std::isfinite(x) && x >= 0 && x <= layout.plotWidth) {
                kept.append(QPointF(x, *value));
            }
        }
    }
    // Without points there is no minimum or maximum to read; the empty list tells paint() to show
    // its message instead.
    if (kept.isEmpty()) {
        return layout;
    }
    const auto [low, high] =
        std::minmax_element(kept.cbegin(), kept.cend(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    layout.lo = low->y();
    layout.hi = high->y();
    const double span = std::max(layout.hi - layout.lo, studyPaneMinSpan);
    for (const QPointF& point : std::as_const(kept)) {
        layout.points.append(QPointF(point.x(), (layout.hi - point.y()) / span * layout.plotHeight + studyPaneTop));
    }
    return layout;
}

void StudyPanePainter::paint(QPainter& painter, QSize size, const StudyPaneFrame& frame)
{
    const StudyPaneLayout placed = layout(size, frame);
    const double w = size.width();
    const double h = size.height();
    const double plot = placed.plotWidth;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(studyPaneFont());
    const QColor ink = frame.dark ? QColor(0xFF9EAFC9) : QColor(0xFF70839F);
    painter.setPen(ink);
    if (placed.points.isEmpty()) {
        studyPaneText(painter, QPointF(8, 25), w, noValuesText());
        painter.restore();
        return;
    }
    QPainterPath path;
    path.moveTo(placed.points.first());
    for (qsizetype index = 1; index < placed.points.size(); ++index) {
        path.lineTo(placed.points[index]);
    }

    QColor guide = ink;
    guide.setAlphaF(0.12);
    // Width 0 is a cosmetic pen, one device pixel wide at any scale.
    painter.setPen(QPen(guide, 0));
    painter.drawLine(QPointF(0, studyPaneTop), QPointF(plot, studyPaneTop));
    painter.drawLine(QPointF(0, placed.plotHeight + studyPaneTop), QPointF(plot, placed.plotHeight + studyPaneTop));

    const QString colourText = models::textValue(frame.study, "color", QString());
    painter.save();
    // Keeps the round caps and the width of the line out of the price strip. The inner save and
    // restore lift the clip again before the labels are drawn there.
    painter.setClipRect(QRectF(0, 0, plot, h));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(chart_terminal::overlayColor(colourText.isEmpty() ? QStringLiteral("#2864ed") : colourText),
                        1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();

    painter.setPen(ink);
    studyPaneText(painter, QPointF(plot + 5, 3), w, QString::number(placed.hi, 'f', 3));
    studyPaneText(painter, QPointF(plot + 5, placed.plotHeight + 1), w, QString::number(placed.lo, 'f', 3));
    painter.restore();
}

// The painting under the picker row; it paints only the frame it was given.
class ProtectedStudyPane::Canvas final : public QWidget {
public:
    explicit Canvas(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("custom-study-canvas"));
        // paint() fills no background, so Qt has to draw what lies beneath before each paint.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    // Stores and repaints without comparing; setInputs() has already decided that the frame
    // differs.
    void setFrame(StudyPaneFrame frame)
    {
        _frame = std::move(frame);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        StudyPanePainter::paint(painter, size(), _frame);
    }

private:
    StudyPaneFrame _frame;
};

ProtectedStudyPane::ProtectedStudyPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("custom-study-pane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 2, 8, 0);
    _picker = new QComboBox(this);
    _picker->setObjectName(QStringLiteral("custom-study-picker"));
    _picker->setFrame(false);
    _picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _picker->setMinimumContentsLength(6);
    _picker->setMaximumWidth(320);
    // activated() fires for a user's pick and not for setCurrentIndex(), so setInputs() cannot
    // trigger it. The callback is read at that moment, so the one from the latest inputs is used.
    connect(_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = _picker->itemData(index).toString();
        if (_inputs.onSelect) {
            _inputs.onSelect(id);
        }
    });
    top->addWidget(_picker);
    top->addStretch(1);
    _caption = new QLabel(caption(), this);
    _caption->setTextFormat(Qt::PlainText);
    _caption->setObjectName(QStringLiteral("custom-study-caption"));
    QFont small = _caption->font();
    small.setPixelSize(10);
    _caption->setFont(small);
    top->addWidget(_caption);
    column->addLayout(top);
    _canvas = new Canvas(this);
    column->addWidget(_canvas, 1);
    // The pane starts collapsed and stays so until setInputs() brings a list with studies.
    setFixedHeight(0);
    hide();
}

// The reference points into the shared list or to a static empty object; do not keep it past the
// next setInputs().
const Json& ProtectedStudyPane::shownStudy() const
{
    static const Json none = Json::object();
    if (!_inputs.studies || _shown < 0 || std::size_t(_shown) >= _inputs.studies->size()) {
        return none;
    }
    return (*_inputs.studies)[std::size_t(_shown)];
}

// Falls back to the first study when selectedId is empty or unknown: with ids a, b, c, selecting c
// gives index 2 and selecting x gives 0. Of duplicate ids the first wins. The comparisons with
// _inputs and _shown must come before both are overwritten.
void ProtectedStudyPane::setInputs(StudyPaneInputs inputs)
{
    const bool hasStudies = inputs.studies && inputs.studies->is_array() && !inputs.studies->empty();
    int shown = -1;
    if (hasStudies) {
        shown = 0;
        for (std::size_t index = 0; index < inputs.studies->size(); ++index) {
            const Json& study = (*inputs.studies)[index];
            if (study.is_object() && models::textValue(study, "id", QString()) == inputs.selectedId
                && !inputs.selectedId.isEmpty()) {
                shown = int(index);
                break;
            }
        }
    }
    // The same list object and the same place in it is the same study.
    const bool sameStudy = inputs.studies == _inputs.studies && shown == _shown;
    // The lists are compared by pointer, so a study edited inside the same list would not be
    // noticed. Coming back from no studies does repaint, because _shown was -1.
    const bool repaint = !sameStudy || !workspace::sameBarList(inputs.bars, _inputs.bars)
        || inputs.visibleBars != _inputs.visibleBars || inputs.offset != _inputs.offset || inputs.dark != _inputs.dark;
    const bool newList = inputs.studies != _inputs.studies;
    _inputs = std::move(inputs);
    _shown = shown;

    if (!hasStudies) {
        setFixedHeight(0);
        hide();
        _picker->clear();
        return;
    }
    setFixedHeight(paneHeight);
    show();
    if (newList || _picker->count() != int(_inputs.studies->size())) {
        // Filling the box changes its current index; the blocker keeps that from anyone listening
        // through picker().
        const QSignalBlocker quiet(_picker);
        _picker->clear();
        for (const Json& study : *_inputs.studies) {
            // One item per study, in list order, so that a picker index is also an index into the
            // list.
            _picker->addItem(models::textValue(study, "name", QString()), models::textValue(study, "id", QString()));
        }
    }
    {
        const QSignalBlocker quiet(_picker);
        // Runs on each update with studies, so a pick that the chart did not adopt snaps back to
        // the study shown.
        _picker->setCurrentIndex(_shown);
    }
    QPalette palette = _caption->palette();
    palette.setColor(QPalette::WindowText, _inputs.dark ? QColor(0xFF9EAFC9) : QColor(0xFF70839F));
    _caption->setPalette(palette);
    if (repaint) {
        ++_repaints;
        // The frame holds its own copy of the study, so painting does not depend on the shared
        // list.
        _canvas->setFrame(StudyPaneFrame{shownStudy(), _inputs.bars, _inputs.visibleBars, _inputs.offset,
                                         _inputs.dark});
    }
}

} // namespace velk::ui
