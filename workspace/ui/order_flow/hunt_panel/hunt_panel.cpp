/*
 * Builds a scrolling column of sections from the controller's current hunt study. The constructor
 * makes the lasting frame, an empty-state label and a scroll area, and rebuild() then throws the
 * old sections away and makes new ones when the controller changes or the width crosses the wide
 * threshold. One FlowHuntLook is made for a build and handed to the section builders, which return
 * finished widgets that own their rows. The study in _shown and the width class in _wide are set
 * before the builders run, as they rely on both. A press on a price row goes out through the
 * _onPrice callback.
 */
#include "workspace/ui/order_flow/hunt_panel/hunt_panel.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_look.h"
#include "workspace/ui/theme/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

QLabel* huntText(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setFont(flowFont(pixelSize, bold ? 700 : 400));
    label->setAlignment(align);
    ui::setTextColour(label, colour);
    return label;
}

// The `_mono` style: 11 px monospace, bold when strong; shrunk rather than cut.
FlowText* huntMono(const QString& text, const QColor& colour, bool strong, QWidget* parent,
                   Qt::Alignment align = Qt::AlignRight)
{
    return new FlowText(text, colour, flowMonoFont(11, strong), parent, align, FlowText::Fit::shrink);
}

// One line, cut with an ellipsis where the column is narrow.
FlowText* huntLine(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent,
                   const QString& family = {}, Qt::Alignment align = Qt::AlignLeft)
{
    return new FlowText(text, colour, flowFont(pixelSize, bold ? 700 : 400, family), parent, align);
}

// The `_note` style.
QLabel* huntNote(const QString& text, const FlowHuntLook& look, QWidget* parent)
{
    QLabel* note = huntText(text, ui::withAlpha(look.muted, 0.8), 11, false, parent);
    note->setWordWrap(true);
    return note;
}

// The `_tag` style: the text inside a thin rounded border of its colour,
// shrunk to fit its column and kept at its left.
class HuntTag final : public QWidget {
public:
    HuntTag(const QString& text, const QColor& colour, QWidget* parent)
        : QWidget(parent), _text(text), _colour(colour)
    {
        setObjectName(QStringLiteral("tag"));
        // The font must be set before the height, which is measured from it.
        setFont(flowFont(10, 700));
        setFixedHeight(QFontMetrics(font()).height() + 4);
        // The width hint is ignored, so in a table the column's share decides the width and a long
        // text shrinks instead of pushing the other columns. A caller that places the tag outside
        // such columns has to change this policy.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QString text() const { return _text; }
    QSize sizeHint() const override { return QSize(QFontMetrics(font()).horizontalAdvance(_text) + 10, height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont shown = font();
        // Ten pixels are kept for the border and the space beside the text, the same ten that
        // sizeHint() adds. The lower bound of 1 keeps the room positive on a very narrow widget.
        const int room = std::max(1, width() - 10);
        const int needed = QFontMetrics(shown).horizontalAdvance(_text);
        if (needed > room) {
            // The font shrinks in proportion to the missing width, and integer division rounds
            // down. At 10 px with 45 px of room for a 60 px text, 10 * 45 / 60 gives 7 px.
            shown.setPixelSize(std::max(1, shown.pixelSize() * room / needed));
        }
        // Measured again because the font may have shrunk; the border then hugs the text as drawn,
        // and room left over stays empty on the right.
        const int textWidth = QFontMetrics(shown).horizontalAdvance(_text);
        // The half-pixel offset puts the one-pixel pen on whole pixels, so the antialiased border
        // stays sharp. The width stops one pixel short of the widget so that the right edge is not
        // clipped.
        const QRectF box(0.5, 0.5, std::min<double>(textWidth + 9, width() - 1), height() - 1);
        painter.setPen(QPen(_colour, 1));
        painter.drawRoundedRect(box, 4, 4);
        painter.setFont(shown);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, _text);
    }

private:
    QString _text;
    QColor _colour;
};

HuntTag* huntTag(const QString& text, const QColor& colour, QWidget* parent)
{
    return new HuntTag(text, colour, parent);
}

// A filled shape of fixed size: the headline's dot, the table's volume bars.
class HuntSwatch final : public QWidget {
public:
    HuntSwatch(const QColor& colour, QSize size, bool round, QWidget* parent)
        : QWidget(parent), _colour(colour), _round(round)
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        if (_round) {
            painter.drawEllipse(QRectF(rect()));
        } else {
            painter.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
        }
    }

private:
    QColor _colour;
    bool _round;
};

// A horizontal rule of one colour.
QWidget* huntRule(const QColor& colour, int height, QWidget* parent)
{
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(height);
    // Has the widget paint the background that its style sheet names.
    rule->setAttribute(Qt::WA_StyledBackground);
    // HexArgb writes the alpha channel as well. Without it a half-transparent colour, such as the
    // lower part of the totals bar, would come out solid.
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name(QColor::HexArgb)));
    return rule;
}

QHBoxLayout* huntRowLayout(QWidget* row, int spacing = 6)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The column shares of the stop-zone table: side mark aside, zone, stops, at
// level, away.
std::array<int, 4> huntColumns(bool wide)
{
    // The stops column grows from 7 of 27 shares to 11 of 31 on a wide panel, because
    // flowStopsCell() then writes a band there instead of one level.
    return wide ? std::array<int, 4>{8, 11, 7, 5} : std::array<int, 4>{8, 7, 7, 5};
}

} // namespace

// The label and the scroll area share one layout, and rebuild() decides which of them shows. The
// controller may be null: nothing is connected then, and the first rebuild() hides both.
FlowHuntPanel::FlowHuntPanel(OrderFlowController* controller, std::function<void(double)> onPrice, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _onPrice(std::move(onPrice))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _empty = ui::plainLabel(QStringLiteral("Stop zones appear when the chart has enough bars."), this);
    _empty->setObjectName(QStringLiteral("flow-hunt-empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    layout->addWidget(_empty, 1);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("flow-hunt-panel"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the view, so columns shrink with the panel; that is why no
    // horizontal scroll bar is needed.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel shows on its column's own background, whenever it is made.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _body = new QWidget(_scroll);
    _sections = new QVBoxLayout(_body);
    _sections->setContentsMargins(12, 8, 12, 12);
    _sections->setSpacing(10);
    // This stretch keeps the sections at the top when they are shorter than the view. It has to
    // stay the last item: rebuild() clears the layout down to one item and inserts new sections in
    // front of it.
    _sections->addStretch(1);
    _scroll->setWidget(_body);
    layout->addWidget(_scroll, 1);

    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowHuntPanel::rebuild);
    }
    // Fills the panel from what the controller holds already, without waiting for its next change.
    rebuild();
}

void FlowHuntPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a change between narrow and wide calls for new widgets, since the table's columns and
    // texts differ there. Within one width class the layouts adapt by themselves.
    if ((width() >= wideFrom) != _wide) {
        rebuild();
    }
}

void FlowHuntPanel::rebuild()
{
    // When this returns true the build stops here and the rows on screen stay as they are. The
    // lambda gives the helper a way to run the build again later. The check comes first because
    // everything below may delete a row that is being pressed.
    if (flowDeferWhilePressed(_scroll, _waiting, [this] { rebuild(); })) {
        return;
    }
    // The panel never fails its screen: whatever goes wrong leaves it empty.
    try {
        const bool hasMessage = _controller && _controller->message().has_value();
        _shown = hasMessage ? _controller->hunt() : nullptr;
        const bool bars = _shown && !_shown->bars.empty();
        // Three outcomes: bars show the sections, a message without bars shows the empty text, and
        // no message at all hides both.
        _empty->setVisible(hasMessage && !bars);
        _scroll->setVisible(bars);
        QScrollBar* bar = _scroll->verticalScrollBar();
        // Read before the sections go, because an emptied body can shrink the scroll range and
        // lose the reader's place.
        const int position = bar->value();
        // Items are taken from the front until the closing stretch is left. takeAt() hands over
        // the layout item but does not delete its widget, so both have to be released here.
        while (_sections->count() > 1) {
            QLayoutItem* item = _sections->takeAt(0);
            if (QWidget* widget = item->widget()) {
                widget->hide();
                // A rebuild can be set off from within a row's own press, when the callback leads
                // to a controller change. Deferred deletion keeps that row alive until its handler
                // has returned; hiding it first takes it off the screen at once.
                widget->deleteLater();
            }
            delete item;
        }
        // The old sections are already gone at this point, so a study without bars leaves none of
        // them behind. The builders below count on at least one bar.
        if (!bars) {
            return;
        }
        // Set before the sections are built, since the stop-zone table chooses its columns by it.
        _wide = width() >= wideFrom;
        const ui::VelkTheme& theme = ui::themeOf(this);
        const QColor ink = theme.scheme.onSurface;
        // A theme may leave these two colours unset. An invalid colour would not draw as meant, so
        // the main text colour takes its place.
        const QColor muted = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : ink;
        const QColor line = theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant
                                                                  : ink;
        const FlowHuntLook look = FlowHuntLook::of(*_controller, _shown, theme.dark, ink, muted, line);
        ui::setTextColour(_empty, muted);
        QList<QWidget*> sections{nowSection(look)};
        if (_controller->settings.setups) {
            sections.append(setupSection(look));
        }
        sections.append(stopZonesSection(look));
        sections.append(logSection(look));
        for (int i = 0; i < sections.size(); ++i) {
            // Inserting by index puts the sections in list order ahead of the stretch.
            _sections->insertWidget(i, sections[i]);
        }
        // The layout runs before the old position is put back. setValue() holds the position
        // within the bar's range, so a place beyond the end of shorter content becomes the end.
        _body->layout()->activate();
        bar->setValue(position);
    } catch (...) {
        // The study is let go as well, so _shown does not name one that is not on screen.
        _shown = nullptr;
        _scroll->hide();
    }
}

// Wraps the rows in a box with a header above and a rule below. The title keeps its natural width,
// while the tail takes the rest of the line and is the part that gets cut when space is short.
QWidget* FlowHuntPanel::section(const QString& title, const QString& tail, const QList<QWidget*>& children,
                                const FlowHuntLook& look)
{
    auto* box = new QWidget(_body);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QWidget(box);
    QHBoxLayout* headerRow = huntRowLayout(header, 8);
    headerRow->addWidget(huntText(title, look.muted, 10, true, header));
    headerRow->addWidget(huntLine(tail, ui::withAlpha(look.muted, 0.75), 10, false, header, {}, Qt::AlignRight), 1);
    column->addWidget(header);
    for (QWidget* child : children) {
        // The rows were made as children of _body. Moving them into the box makes it their owner,
        // so rebuild() frees a whole section by deleting this one widget.
        child->setParent(box);
        column->addWidget(child);
    }
    column->addWidget(huntRule(look.line, 1, box));
    return box;
}

// Makes a row pressable and returns the same widget, so callers can append it in one step. The
// price is captured by value because the handler runs long after the zone or setup it came from
// was read.
QWidget* FlowHuntPanel::priceRow(QWidget* row, double price)
{
    row->setFocusPolicy(Qt::StrongFocus);
    row->setCursor(Qt::PointingHandCursor);
    ui::activateOnPress(row, [this, price] {
        if (_onPrice) {
            _onPrice(price);
        }
    });
    return row;
}

QWidget* FlowHuntPanel::nowSection(const FlowHuntLook& look)
{
    const FlowHuntStudy& study = *look.study;
    // A running hunt goes before a completed one, and the headline below follows the same order.
    // This is a reference into the study, which the look keeps alive during the build.
    const std::optional<FlowStopZone>& zone = study.hunting ? study.hunting : study.lastComplete;
    QList<QWidget*> children;

    // The headline.
    auto* headline = new QWidget(_body);
    auto* headlineGrid = new QGridLayout(headline);
    headlineGrid->setContentsMargins(0, 0, 0, 0);
    headlineGrid->setHorizontalSpacing(8);
    headlineGrid->setVerticalSpacing(2);
    // These are the values for a quiet chart; the branches below replace them for a running or a
    // just completed hunt.
    QColor dot = ui::withAlpha(look.muted, 0.6);
    QString title = QStringLiteral("No hunt right now");
    QString line;
    if (study.hunting) {
        dot = look.amber;
        title = QStringLiteral("Hunt in progress");
        line = look.side(*study.hunting) + QStringLiteral(" are being taken");
    } else if (study.lastComplete) {
        dot = look.ink;
        title = QStringLiteral("Hunt complete");
        line = look.side(*study.lastComplete) + QStringLiteral(" \u00B7 ")
               + look.time(study.timeOf(study.lastComplete->takenAt.value_or(0)));
    } else if (study.complete.empty()) {
        line = QStringLiteral("Price is between the stop zones.");
    } else {
        // The first entry is taken as the newest, so this relies on the study listing completed
        // zones newest first. The sentence goes on after "Last one: ", hence the lower case.
        const FlowStopZone& newest = study.complete.front();
        line = QStringLiteral("Last one: ") + look.side(newest).toLower() + QStringLiteral(", ")
               + look.time(study.timeOf(newest.takenAt.value_or(0)));
    }
    // The dot shares the first grid row with the title, and the line below sits in the second
    // column. It therefore lines up with the title and not with the dot.
    headlineGrid->addWidget(new HuntSwatch(dot, QSize(9, 9), true, headline), 0, 0, Qt::AlignVCenter);
    FlowText* state = huntLine(title, look.ink, 16, true, headline);
    state->setObjectName(QStringLiteral("flow-hunt-state"));
    headlineGrid->addWidget(state, 0, 1);
    QLabel* below = huntText(line, look.muted, 12, false, headline);
    below->setObjectName(QStringLiteral("flow-hunt-state-line"));
    below->setWordWrap(true);
    headlineGrid->addWidget(below, 1, 1);
    headlineGrid->setColumnStretch(1, 1);
    children.append(headline);

    // The five steps of a hunt.
    const std::optional<FlowZoneArea> area =
        zone ? _controller->zoneAreaOf(*zone, study) : std::optional<FlowZoneArea>();
    // The area is asked for only when there is a zone to ask about. Without one, flowHuntSteps()
    // still returns five cells, filled with dashes, so the row keeps its shape.
    auto* steps = new QWidget(_body);
    steps->setObjectName(QStringLiteral("flow-hunt-steps"));
    QHBoxLayout* stepRow = huntRowLayout(steps, 6);
    int index = 0;
    for (const FlowHuntStep& step : flowHuntSteps(zone, area, look)) {
        auto* cell = new QWidget(steps);
        cell->setObjectName(QStringLiteral("flow-hunt-step-%1").arg(index++));
        // Keeps the step's state readable on the widget itself; the cell's look comes from the
        // colours chosen below.
        cell->setProperty("done", step.done);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(3);
        cellColumn->addWidget(huntRule(step.done ? look.amber : look.line, 2, cell));
        cellColumn->addWidget(huntLine(step.label, step.done ? look.ink : look.muted, 11, true, cell));
        QLabel* value = huntText(step.value, look.muted, 11, false, cell, Qt::AlignLeft | Qt::AlignTop);
        value->setObjectName(QStringLiteral("value"));
        value->setWordWrap(true);
        // Two lines at most, so one long value cannot stretch the whole row of steps. The ignored
        // width hint on the next line leaves the cells equally wide whatever their texts say.
        value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        cellColumn->addWidget(value);
        cellColumn->addStretch(1);
        stepRow->addWidget(cell, 1);
    }
    children.append(steps);

    // The nearest stops on either side.
    auto* nearest = new QFrame(_body);
    nearest->setObjectName(QStringLiteral("flow-hunt-nearest"));
    // The rule is tied to the object name because QLabel derives from QFrame: a plain QFrame rule
    // would draw the border around the labels inside as well.
    nearest->setStyleSheet(QStringLiteral("QFrame#flow-hunt-nearest { border: 1px solid %1; border-radius: 6px; }")
                               .arg(look.line.name(QColor::HexArgb)));
    QHBoxLayout* nearestRow = huntRowLayout(nearest, 0);
    // The nearest zone is the last one above and the first one below, so both lists are expected
    // to run from the highest price to the lowest. A side without zones gives a null pointer,
    // which is shown as a dash.
    const struct {
        QString caption;
        const FlowStopZone* zone;
        const char* key;
    } cells[] = {{QStringLiteral("Nearest stops above"), study.above.empty() ? nullptr : &study.above.back(),
                  "flow-hunt-nearest-above"},
                 {QStringLiteral("Nearest stops below"), study.below.empty() ? nullptr : &study.below.front(),
                  "flow-hunt-nearest-below"}};
    for (const auto& item : cells) {
        auto* cell = new QWidget(nearest);
        cell->setObjectName(QString::fromLatin1(item.key));
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(10, 6, 10, 6);
        cellColumn->setSpacing(2);
        // Two cells share the panel's width: the caption wraps rather than
        // being cut to "Nearest stops ab…".
        QLabel* caption = huntText(item.caption, look.muted, 11, false, cell, Qt::AlignLeft | Qt::AlignTop);
        caption->setObjectName(QStringLiteral("caption"));
        caption->setWordWrap(true);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        cellColumn->addWidget(caption);
        auto* value = new QWidget(cell);
        QHBoxLayout* valueRow = huntRowLayout(value, 0);
        if (item.zone) {
            QLabel* price = huntText(look.price(item.zone->price), look.ink, 13, true, value);
            price->setObjectName(QStringLiteral("price"));
            valueRow->addWidget(price);
            valueRow->addWidget(huntText(QStringLiteral("  ") + look.away(item.zone->price), look.muted, 11, false,
                                         value));
            // Only a cell with a zone can be pressed, as a dash has no price to pass on.
            priceRow(cell, item.zone->price);
        } else {
            QLabel* none = huntText(QStringLiteral("\u2014"), look.ink, 13, true, value);
            none->setObjectName(QStringLiteral("price"));
            valueRow->addWidget(none);
        }
        valueRow->addStretch(1);
        cellColumn->addWidget(value);
        nearestRow->addWidget(cell, 1);
    }
    children.append(nearest);
    // The section is dated by the newest bar. back() is valid because rebuild() returns early on a
    // study without bars.
    const QString tail = look.time(study.bars.back()->at);
    return section(QStringLiteral("NOW"), tail, children, look);
}

// Shows the last setup with its state and four price lines, or a note on what a setup needs. The
// tally appears both ways: appended here when there is no setup, and through flowSetupWhy() when
// there is one.
QWidget* FlowHuntPanel::setupSection(const FlowHuntLook& look)
{
    const FlowHuntStudy& study = *look.study;
    QList<QWidget*> children;
    if (!study.lastSetup) {
        QLabel* none = huntText(QStringLiteral("No setup right now."), look.ink, 13, false, _body);
        none->setObjectName(QStringLiteral("flow-hunt-setup"));
        children.append(none);
        children.append(huntNote(QStringLiteral("A setup needs stops taken inside a supply or demand zone of M5 or "
                                                "higher, and a close back inside.\n")
                                     + flowSetupTally(study),
                                 look, _body));
        return section(QStringLiteral("SETUP"), QStringLiteral("test \u00B7 a rule, not a promise"), children, look);
    }
    const FlowSetup& setup = *study.lastSetup;
    auto* top = new QWidget(_body);
    QHBoxLayout* topRow = huntRowLayout(top, 8);
    QLabel* badge = huntText(setup.sell ? QStringLiteral("SELL") : QStringLiteral("BUY"), QColor(Qt::white), 11,
                             true, top, Qt::AlignCenter);
    // The "No setup" label carries the same object name, so one lookup finds the section's main
    // text in both cases.
    badge->setObjectName(QStringLiteral("flow-hunt-setup"));
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 4px; padding: 1px 6px;")
                             .arg((setup.sell ? look.sell : look.buy).name(QColor::HexArgb)));
    topRow->addWidget(badge);
    topRow->addWidget(huntText(look.time(study.timeOf(setup.bar)), look.muted, 11, false, top));
    topRow->addStretch(1);
    // An open setup gets no tag. For the others the time is that of the bar where it ended, or of
    // the setup's own bar if no end is recorded.
    if (setup.state != QLatin1String("open")) {
        const std::optional<int> ended = setup.endedAt();
        HuntTag* tag = huntTag(flowSetupStateText(setup) + QLatin1Char(' ')
                                  + look.time(study.timeOf(ended.value_or(setup.bar))),
                              setup.state == QLatin1String("stopped") ? look.sell : look.ink, top);
        tag->setObjectName(QStringLiteral("flow-hunt-setup-state"));
        // Here the tag follows a stretch and has no share of its own. Its default policy ignores
        // the width hint, and the stretch could then take the space the text needs.
        tag->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        topRow->addWidget(tag);
    }
    children.append(top);
    // Matched by index to the lines of flowSetupLines(): entry, stop, target 1, target 2. A change
    // of order or number there has to be made here too. The stop takes the sell colour and the
    // targets the buy colour for both directions.
    const QColor priceColours[] = {look.ink, look.sell, look.buy, look.buy};
    int index = 0;
    for (const FlowSetupLine& item : flowSetupLines(setup, look)) {
        auto* row = new QWidget(_body);
        row->setObjectName(QStringLiteral("flow-hunt-setup-line-%1").arg(index));
        QHBoxLayout* columns = huntRowLayout(row, 6);
        columns->addWidget(huntLine(item.label, look.muted, 12, false, row), 6);
        columns->addWidget(huntMono(look.price(item.price), priceColours[index], index == 0, row), 7);
        columns->addWidget(huntMono(item.detail, look.muted, false, row), 8);
        children.append(priceRow(row, item.price));
        ++index;
    }
    children.append(huntNote(flowSetupWhy(setup, study, look), look, _body));
    return section(QStringLiteral("SETUP"), QStringLiteral("test \u00B7 a rule, not a promise"), children, look);
}

QWidget* FlowHuntPanel::stopZonesSection(const FlowHuntLook& look)
{
    const FlowHuntStudy& study = *look.study;
    const bool wide = _wide;
    QList<QWidget*> children;
    double above = 0;
    double below = 0;
    // Starting at 1 keeps the division in zoneRow from dividing by zero when no zone has volume.
    // The maximum runs over both sides, so the bars above and below the last price share one
    // scale.
    double largest = 1;
    for (const FlowStopZone& zone : study.above) {
        above += zone.swingVolume;
        largest = std::max(largest, zone.swingVolume);
    }
    for (const FlowStopZone& zone : study.below) {
        below += zone.swingVolume;
        largest = std::max(largest, zone.swingVolume);
    }

    // Totals, their ends pushed apart.
    auto* totals = new QWidget(_body);
    QHBoxLayout* totalsRow = huntRowLayout(totals, 8);
    const QString number = QStringLiteral("<span style=\"color:%1; font-weight:700\">%2</span>");
    const auto richTotal = [&](const QString& before, double sum, const QString& after) {
        QLabel* label = huntText(QString(), look.muted, 11, false, totals);
        // The number is set apart by a coloured span, so this label has to read its text as
        // markup. What goes in is fixed wording, a colour name and a formatted number.
        label->setTextFormat(Qt::RichText);
        label->setText(before + number.arg(look.ink.name(), look.xau(sum)) + after);
        return label;
    };
    QLabel* aboveTotal = richTotal(QStringLiteral("Above "), above, QStringLiteral(" XAU"));
    aboveTotal->setObjectName(QStringLiteral("flow-stop-total-above"));
    QLabel* belowTotal = richTotal(QString(), below, QStringLiteral(" XAU below"));
    belowTotal->setObjectName(QStringLiteral("flow-stop-total-below"));
    totalsRow->addWidget(aboveTotal);
    totalsRow->addStretch(1);
    totalsRow->addWidget(belowTotal);
    children.append(totals);

    // The two-part bar.
    const auto [aboveWeight, belowWeight] = flowStopBarWeights(above, below);
    auto* bar = new QWidget(_body);
    bar->setObjectName(QStringLiteral("flow-stop-bar"));
    bar->setFixedHeight(4);
    QHBoxLayout* barRow = huntRowLayout(bar, 0);
    QWidget* abovePart = huntRule(look.amber, 4, bar);
    QWidget* belowPart = huntRule(ui::withAlpha(look.amber, 0.5), 4, bar);
    // With their own widths ignored, the two parts divide the bar purely by weight: 12 above and 4
    // below give the upper side three quarters.
    abovePart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    belowPart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    barRow->addWidget(abovePart, aboveWeight);
    barRow->addWidget(belowPart, belowWeight);
    bar->setProperty("weights", QVariantList{aboveWeight, belowWeight});
    children.append(bar);

    // The table.
    const std::array<int, 4> shares = huntColumns(wide);
    // Heading, zone rows and the last-price row are separate layouts. They line up because they
    // all go through here, with the same spacing, the same fixed mark width and the same shares.
    // The ignored width hints keep a long text from shifting its column.
    const auto tableRow = [&](QWidget* row, QWidget* mark, std::array<QWidget*, 4> cells) {
        QHBoxLayout* columns = huntRowLayout(row, 6);
        columns->addWidget(mark);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            columns->addWidget(cells[i], shares[i]);
        }
    };
    // The fixed width holds even for an empty text, so rows without an arrow start their first
    // column at the same place.
    const auto markCell = [&](const QString& text, QWidget* parent) {
        QLabel* mark = huntText(text, look.amber, 10, false, parent, Qt::AlignCenter);
        mark->setFixedWidth(12);
        return mark;
    };
    auto* heading = new QWidget(_body);
    heading->setObjectName(QStringLiteral("flow-stop-heading"));
    const auto headingText = [&](const QString& text, Qt::Alignment align) {
        return new FlowText(text, look.muted, flowFont(10), heading, align, FlowText::Fit::shrink);
    };
    tableRow(heading, markCell(QString(), heading),
             {headingText(QStringLiteral("ZONE"), Qt::AlignLeft),
              headingText(wide ? QStringLiteral("STOPS SIT") : QStringLiteral("LEVEL"), Qt::AlignRight),
              headingText(QStringLiteral("AT LEVEL, XAU"), Qt::AlignRight),
              headingText(QStringLiteral("AWAY"), Qt::AlignRight)});
    children.append(heading);

    // Builds one line of the table: an arrow for the side, the zone's name, its stops, a volume
    // bar with its number, and the distance from the last price. A press reports the zone's own
    // level, also when the cell shows a band.
    const auto zoneRow = [&](const FlowStopZone& zone) {
        auto* row = new QWidget(_body);
        row->setObjectName((zone.high ? QStringLiteral("flow-stop-zone-above-") : QStringLiteral("flow-stop-zone-below-"))
                           + QString::number(qint64(std::llround(zone.price))));
        auto* atLevel = new QWidget(row);
        QHBoxLayout* atRow = huntRowLayout(atLevel, 4);
        atRow->addStretch(1);
        // The largest swing volume gets 26 px and the rest are scaled to it: 10,000 against 20,000
        // gives 13 px. Small volumes are raised to 3 px so that they stay visible.
        const int barWidth = std::max(3, int(std::lround(zone.swingVolume * 26 / largest)));
        atRow->addWidget(new HuntSwatch(look.amber, QSize(std::min(barWidth, 26), 6), false, atLevel));
        atRow->addWidget(huntMono(look.xau(zone.swingVolume), look.ink, false, atLevel));
        tableRow(row, markCell(zone.high ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"), row),
                 {huntLine(zone.label(), look.ink, 11, false, row),
                  huntMono(flowStopsCell(zone, look, wide), look.ink, false, row), atLevel,
                  huntMono(look.away(zone.price), look.muted, false, row)});
        return priceRow(row, zone.price);
    };
    // The zones above, the last price and the zones below are added in that order. With both lists
    // running downward in price, the table reads like a price ladder.
    for (const FlowStopZone& zone : study.above) {
        children.append(zoneRow(zone));
    }
    auto* lastRow = new QWidget(_body);
    lastRow->setObjectName(QStringLiteral("flow-stop-last-price"));
    auto* lastColumn = new QVBoxLayout(lastRow);
    lastColumn->setContentsMargins(0, 0, 0, 0);
    lastColumn->setSpacing(3);
    lastColumn->addWidget(huntRule(look.line, 1, lastRow));
    auto* lastLine = new QWidget(lastRow);
    // The row has no volume or distance to show, but two blank widgets still fill those columns;
    // without them the price would not sit under the stops column. If the study has no last price,
    // the text is left empty.
    tableRow(lastLine, markCell(QString(), lastLine),
             {new FlowText(QStringLiteral("Last price"), look.ink, flowFont(11, 700), lastLine, Qt::AlignLeft,
                           FlowText::Fit::shrink),
              huntMono(study.last() ? look.price(*study.last()) : QString(), look.ink, true, lastLine),
              new QWidget(lastLine), new QWidget(lastLine)});
    lastColumn->addWidget(lastLine);
    lastColumn->addWidget(huntRule(look.line, 1, lastRow));
    children.append(lastRow);
    for (const FlowStopZone& zone : study.below) {
        children.append(zoneRow(zone));
    }
    children.append(huntNote(QStringLiteral("Stops sit: the darker part of a zone holds half of them, up to this "
                                            "price nearly all. At level: what traded at the swing, a rough guide to "
                                            "the stops behind it, not a count."),
                             look, _body));
    return section(QStringLiteral("STOP ZONES"), QStringLiteral("where, and how much"), children, look);
}

// Lists the zones that flowHuntLog() picks, one pressable row for each. An empty log still gets
// its section, with a sentence in place of the rows.
QWidget* FlowHuntPanel::logSection(const FlowHuntLook& look)
{
    const FlowHuntStudy& study = *look.study;
    QList<QWidget*> children;
    const std::vector<FlowStopZone> log = flowHuntLog(study);
    if (log.empty()) {
        children.append(huntText(QStringLiteral("No zone has been taken on this chart yet."), look.muted, 12, false,
                                 _body));
    }
    const QString mono = QStringLiteral("monospace");
    int index = 0;
    for (const FlowStopZone& zone : log) {
        auto* row = new QWidget(_body);
        row->setObjectName(QStringLiteral("flow-hunt-log-%1").arg(index++));
        QHBoxLayout* columns = huntRowLayout(row, 6);
        // The stretch numbers 7, 9, 10 and 7 divide the row, and the same set in each row makes
        // the columns line up without a grid. A zone with no taken bar shows the time of bar 0.
        columns->addWidget(huntLine(flowTime(double(study.timeOf(zone.takenAt.value_or(0))), look.timezone,
                                             look.seconds),
                                    look.muted, 11, false, row, mono),
                           7);
        columns->addWidget(huntLine((zone.high ? QStringLiteral("\u25B2 ") : QStringLiteral("\u25BC "))
                                        + flowPrice(zone.price, look.message),
                                    look.ink, 11, false, row, mono),
                           9);
        // The starting values stand for a hunt that is still running; the two finished states
        // replace them.
        QString tagText = QStringLiteral("In progress");
        QColor tagColour = look.amber;
        if (zone.state == FlowStopZone::State::complete) {
            tagText = QStringLiteral("Complete");
            tagColour = look.ink;
        } else if (zone.state == FlowStopZone::State::broken) {
            tagText = QStringLiteral("Broke through");
            tagColour = look.muted;
        }
        columns->addWidget(huntTag(tagText, tagColour, row), 10);
        // A zone without fired volume leaves the cell blank instead of writing "0 XAU". The blank
        // text still takes up its column.
        columns->addWidget(huntLine(zone.firedVolume > 0 ? look.xau(zone.firedVolume) + QStringLiteral(" XAU")
                                                         : QString(),
                                    look.muted, 11, false, row, mono, Qt::AlignRight),
                           7);
        children.append(priceRow(row, zone.price));
    }
    return section(QStringLiteral("HUNT LOG"), QStringLiteral("what fired beyond the level"), children, look);
}

} // namespace velk::order_flow

#include "moc_hunt_panel.cpp"
