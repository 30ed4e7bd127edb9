/*
 * Turns a list of JSON tables into cards that float over whatever lies beneath the view.
 * Construction, new data, a resize and a tap on a header all end in one rebuild, which fits the
 * pool of cards to the list, gives each card its table and expanded state, and then stacks the
 * cards in one scroll area per position text. The rebuild also sets the widget's mask from the
 * areas it placed. The free functions hold the grouping and geometry rules and touch no widget. A
 * card draws its own translucent background and reports taps upward; the view stores the choice
 * and calls back into the card.
 */
#include "workspace/ui/native_company_tables/native_company_tables.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace velk::ui {

namespace {

// Caps both the grouping and the card pool. The two must use the same limit, because groups refer
// to cards by index.
constexpr int tableLimit = 8;
constexpr int tableRowLimit = 20;
constexpr int tableGroupMargin = 6;
constexpr int tableGroupMaxWidth = 230;
// Share of the box height that a group may fill before its content scrolls.
constexpr double tableGroupMaxHeight = 0.48;
constexpr int tableCardGap = 4;
constexpr int tableExpandedFrom = 600;
constexpr double tableRadius = 6;
constexpr int tableFadeMs = 200;
constexpr int tableArrowSize = 15;
constexpr int tableRowGap = 6;
constexpr double tableLabelOpacity = 0.7;

QColor tableTextColour(bool dark)
{
    return dark ? QColor(0xE0, 0xE7, 0xEF) : QColor(0x26, 0x34, 0x42);
}

// Both variants stay translucent, the plain one more so, so what lies under a card shows through.
QColor tableSurface(bool dark, bool plain)
{
    QColor base = dark ? QColor(0x14, 0x20, 0x2B) : QColor(Qt::white);
    base.setAlphaF(plain ? 0.7 : 0.94);
    return base;
}

// Accepts exactly "#" and six hex digits. The pattern is anchored, so a short "#abc", a colour
// name or a value with alpha digits falls back to the theme's text colour, as does a missing or
// non-text field.
QColor tableAccent(const Json& table, bool dark)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    const Json& colour = models::field(table, "color");
    if (colour.is_string()) {
        const QString text = models::qText(colour.get_ref<const std::string&>());
        if (pattern.match(text).hasMatch())
            return QColor(text);
    }
    return tableTextColour(dark);
}

QFont tableFont(double size, bool bold = false)
{
    QFont font(QStringLiteral("Roboto"));
    // Pixel sizes are whole numbers, so a fraction is rounded: 10.5 gives 11.
    font.setPixelSize(int(std::lround(size)));
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

double tableFontSize(const Json& table)
{
    // 10 when the table gives no number; otherwise held within 8 to 16, so 30 becomes 16.
    return std::clamp(models::number(table, "fontSize").value_or(10), 8.0, 16.0);
}

// The title: bold, in the accent colour, on at most two lines, the second
// cut with "…" when the text goes on.
class TableTitle : public QWidget {
public:
    explicit TableTitle(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes the layouts ask for heightForWidth, without which a title that wraps would not get
        // its second line's height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Lets the press reach the header underneath, which handles the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set(const QString& text, const QFont& font, const QColor& colour)
    {
        _text = text;
        // The pair goes first; replacing the single characters before it would leave two spaces
        // for one line break.
        _text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        _text.replace(u'\n', u' ');
        _text.replace(u'\r', u' ');
        setFont(font);
        _colour = colour;
        updateGeometry();
        update();
    }

    const QString& text() const { return _text; }

    // Breaks the title for the given width. Measuring and painting both go through here, so the
    // reserved height matches what is drawn. The result has one or two entries, and one empty
    // entry stands for no text, which keeps the height at a full line.
    QStringList lines(double width) const
    {
        QStringList result;
        width = std::max(width, 1.0);
        QTextLayout layout(_text, font());
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // One line is already stored, so this is the second. It takes all the remaining text,
            // not just what fits, so that eliding can tell whether anything is cut off.
            if (result.size() == 1) {
                const QString rest = _text.mid(line.textStart());
                result.append(QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width));
                break;
            }
            result.append(_text.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (result.isEmpty())
            result.append(QString());
        return result;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
    }
    QSize sizeHint() const override
    {
        // Rounded up with a pixel to spare, so a title given its hinted width has room for its
        // measured text. Beyond 400 pixels the hint stops growing and the height is worked out for
        // the wrapped text.
        const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_text))) + 1;
        return QSize(std::min(width, 400), heightForWidth(std::min(width, 400)));
    }
    // A width of 1 lets the card shrink the title as far as it must; it then wraps and elides.
    QSize minimumSizeHint() const override { return QSize(1, int(std::ceil(QFontMetricsF(font()).lineSpacing()))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(_colour);
        const QFontMetricsF metrics(font());
        // drawText places the baseline at the point, so the first line starts one ascent down.
        double y = metrics.ascent();
        for (const QString& line : lines(width())) {
            painter.drawText(QPointF(0, y), line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString _text;
    QColor _colour;
};

// The chevron after the title: up while the card is expanded.
class TableArrow : public QWidget {
public:
    explicit TableArrow(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(tableArrowSize, tableArrowSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set(bool up, const QColor& colour)
    {
        _up = up;
        _colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double mid = tableArrowSize / 2.0;
        const double reach = 4;
        // Y grows downward, so a negative lean lifts the tip. With a middle of 7.5, the up arrow
        // has its ends at 9.7 and its tip at 5.3.
        const double lean = _up ? -2.2 : 2.2;
        QPainterPath chevron;
        chevron.moveTo(mid - reach, mid - lean);
        chevron.lineTo(mid, mid + lean);
        chevron.lineTo(mid + reach, mid - lean);
        painter.drawPath(chevron);
    }

private:
    bool _up = false;
    QColor _colour;
};

// The header: a tap anywhere on it toggles the card.
class TableHeader : public QWidget {
public:
    TableHeader(QWidget* parent, std::function<void()> onTap)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Accepting the left press makes this widget receive the matching release; other buttons
        // pass on to the parent.
        event->setAccepted(event->button() == Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the header cancels the tap.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
            event->ignore();
            return;
        }
        event->accept();
        if (_onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

QLabel* tableText(QWidget* parent, const QString& text, const QFont& font, const QColor& colour, Qt::Alignment align)
{
    auto* label = new QLabel(parent);
    // Shows markup in a table's text as typed; by default a label would detect and render it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignTop);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Works on a copy of the label's palette, so only the text colour changes.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

QString nativeCompanyTablePosition(const Json& table)
{
    return models::textValue(models::field(table, "position"), QStringLiteral("top_right"));
}

NativeCompanyTablePlace nativeCompanyTablePlace(const QString& position)
{
    // Starts at the right and top, the struct's defaults, and each test moves one axis.
    // "bottom_left" gives start and end, "middle_center" the centre of both, and an unknown text
    // stays top right.
    NativeCompanyTablePlace place;
    if (position.endsWith(QStringLiteral("left")))
        place.horizontal = NativeCompanyTableEdge::start;
    else if (position.endsWith(QStringLiteral("center")))
        place.horizontal = NativeCompanyTableEdge::center;
    if (position.startsWith(QStringLiteral("bottom")))
        place.vertical = NativeCompanyTableEdge::end;
    else if (position.startsWith(QStringLiteral("middle")))
        place.vertical = NativeCompanyTableEdge::center;
    return place;
}

// Tables at "top_left", "top_right", "top_left" give two groups, holding indices 0 and 2, then 1.
// The comparison is on the text itself, not on the place it resolves to.
QList<NativeCompanyTableGroup> nativeCompanyTableGroups(const models::JsonList& tables)
{
    QList<NativeCompanyTableGroup> groups;
    const int count = int(std::min<std::size_t>(tables.size(), tableLimit));
    for (int i = 0; i < count; ++i) {
        const QString position = nativeCompanyTablePosition(tables[std::size_t(i)]);
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&position](const NativeCompanyTableGroup& group) { return group.position == position; });
        if (found == groups.end()) {
            groups.append(NativeCompanyTableGroup{position, {}});
            // Appending may move the list's storage, so the iterator is taken afresh.
            found = groups.end() - 1;
        }
        found->tables.append(i);
    }
    return groups;
}

int nativeCompanyTableGroupWidth(QSize box)
{
    // A box 200 wide gives 188 and one 600 wide gives 230. The lower bound keeps the width
    // positive in a box narrower than the margins.
    return std::clamp(box.width() - 2 * tableGroupMargin, 1, tableGroupMaxWidth);
}

QRect nativeCompanyTableGroupRect(QSize box, NativeCompanyTablePlace place, int width, int contentHeight)
{
    // In a box 400 high the cap is 192, so content of 500 is cut to 192 and content of 100 keeps
    // its height.
    const int height = std::max(0, std::min(contentHeight, int(std::floor(box.height() * tableGroupMaxHeight))));
    // Offset along one axis. With a room of 600 and a length of 230, start gives 6, center 185 and
    // end 364.
    const auto along = [](NativeCompanyTableEdge edge, int room, int length) {
        switch (edge) {
        case NativeCompanyTableEdge::start:
            return tableGroupMargin;
        case NativeCompanyTableEdge::center:
            return (room - length) / 2;
        case NativeCompanyTableEdge::end:
            break;
        }
        return room - length - tableGroupMargin;
    };
    return QRect(along(place.horizontal, box.width(), width), along(place.vertical, box.height(), height), width,
                 height);
}

// Members are initialised in the order the class declares them, so the header exists before the
// title and arrow that it parents, and the body before its grid.
NativeCompanyTableCard::NativeCompanyTableCard(QWidget* parent)
    : QWidget(parent)
    , _header(new TableHeader(this, [this] { Q_EMIT tapped(); }))
    , _title(new TableTitle(_header))
    , _arrow(new TableArrow(_header))
    , _body(new QWidget(this))
    , _rowsLayout(new QGridLayout(_body))
    , _fade(new QVariantAnimation(this))
{
    auto* headerLayout = new QHBoxLayout(_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(tableRowGap);
    // The title takes the spare width, and the top alignment keeps the arrow beside the first line
    // when the title has two.
    headerLayout->addWidget(_title, 1, Qt::AlignTop);
    headerLayout->addWidget(_arrow, 0, Qt::AlignTop);

    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setHorizontalSpacing(tableRowGap);
    _rowsLayout->setVerticalSpacing(2);
    // Spare width goes to the labels, which keeps the values at the right edge.
    _rowsLayout->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(_header);
    layout->addWidget(_body);

    _fade->setDuration(tableFadeMs);
    // Each step of the fade stores the blended colour, and the repaint then picks it up.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _surface = value.value<QColor>();
        update();
    });
}

void NativeCompanyTableCard::setTable(const Json& table, bool dark, bool expanded)
{
    // A resize sends every card through here, so unchanged content must be recognised to avoid
    // recreating its labels. The null test makes the first call build the content even when the
    // flags match their defaults.
    const bool same = _dark == dark && _expanded == expanded && !_shown.is_null() && models::sameJson(_shown, table);
    _id = models::textValue(models::field(table, "id"));
    _header->setObjectName(QStringLiteral("native-table-") + _id);
    setSurface(tableSurface(dark, models::isTrue(table, "plain")));
    if (same)
        return;
    _shown = table;
    _dark = dark;
    _expanded = expanded;

    const double size = tableFontSize(table);
    _accent = tableAccent(table, dark);
    // The fields are plain QWidget pointers because the real types are local to this source file.
    // The casts hold because the constructor creates exactly these types.
    static_cast<TableTitle*>(_title)->set(models::textValue(models::field(table, "title")), tableFont(size, true),
                                          _accent);
    static_cast<TableArrow*>(_arrow)->set(expanded, _accent);

    // takeAt hands over the layout item but does not destroy its widget, so both are deleted. A
    // tap reaches this code from inside the header's own event handler, so the header must outlive
    // this call; only row labels go.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows = 0;
    if (expanded) {
        QColor labelColour = tableTextColour(dark);
        labelColour.setAlphaF(tableLabelOpacity);
        const QFont font = tableFont(size);
        const Json& rows = models::field(table, "rows");
        if (rows.is_array()) {
            for (const Json& row : rows) {
                // Entries that are not objects are skipped before the limit is tested, so they use
                // up neither a grid row nor the allowance of 20.
                if (!row.is_object())
                    continue;
                if (_rows == tableRowLimit)
                    break;
                _rowsLayout->addWidget(tableText(_body, models::textValue(models::field(row, "label")), font,
                                                 labelColour, Qt::AlignLeft),
                                       _rows, 0);
                _rowsLayout->addWidget(tableText(_body, models::textValue(models::field(row, "value")), font, _accent,
                                                 Qt::AlignRight),
                                       _rows, 1);
                ++_rows;
            }
        }
    }
    // A hidden body takes no room in the layout, so a collapsed card, or one without rows, is only
    // as high as its header and margins.
    _body->setVisible(expanded && _rows > 0);
    updateGeometry();
}

// The first colour is taken at once, so a new card does not fade in from nothing. Later changes
// animate.
void NativeCompanyTableCard::setSurface(const QColor& target)
{
    if (!_surfaceSet) {
        _surfaceSet = true;
        _surface = target;
        _surfaceTarget = target;
        return;
    }
    // Compared with the target, not the painted colour: otherwise repeated calls during a fade
    // would restart it each time.
    if (target == _surfaceTarget)
        return;
    _surfaceTarget = target;
    _fade->stop();
    // Starts from the colour painted now, so a theme switched back in mid-fade turns round without
    // a jump.
    _fade->setStartValue(_surface);
    _fade->setEndValue(target);
    _fade->start();
}

void NativeCompanyTableCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_surface);
    painter.drawRoundedRect(QRectF(rect()), tableRadius, tableRadius);
}

NativeCompanyTables::NativeCompanyTables(models::JsonList tables, bool dark, QWidget* parent)
    : QWidget(parent)
    , _tables(std::move(tables))
    , _dark(dark)
{
    rebuild();
}

void NativeCompanyTables::setTables(models::JsonList tables, bool dark)
{
    // The stored choices are left alone, so a table that returns with the same id keeps its state.
    _tables = std::move(tables);
    _dark = dark;
    rebuild();
}

QList<NativeCompanyTableCard*> NativeCompanyTables::cards() const
{
    return QList<NativeCompanyTableCard*>(_cards.cbegin(), _cards.cend());
}

void NativeCompanyTables::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The default expanded state, the group width and the height cap all depend on the size.
    rebuild();
}

void NativeCompanyTables::toggle(NativeCompanyTableCard* card)
{
    // Stores the opposite of what is shown. From then on the width no longer decides for this id,
    // and tables that share an id share the choice.
    _expanded.insert(card->id(), !card->expanded());
    rebuild();
}

// The order matters: cards get their content first, since the column heights measured later depend
// on it, and the mask comes last, from the final rectangles. Cards and scroll areas are reused
// between calls.
void NativeCompanyTables::rebuild()
{
    const QSize box = size();
    const QList<NativeCompanyTableGroup> groups = nativeCompanyTableGroups(_tables);
    // The same cap as in the grouping, so each index in a group has a card.
    const std::size_t count = std::min<std::size_t>(_tables.size(), tableLimit);

    while (_cards.size() > count) {
        NativeCompanyTableCard* card = _cards.back();
        _cards.pop_back();
        // A surplus card is hidden and taken out of its column at once, while its destruction
        // waits for the event loop.
        card->hide();
        card->setParent(this);
        card->deleteLater();
    }
    while (_cards.size() < count) {
        auto* card = new NativeCompanyTableCard(this);
        connect(card, &NativeCompanyTableCard::tapped, this, [this, card] { toggle(card); });
        _cards.push_back(card);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Json& table = _tables[i];
        const QString id = models::textValue(models::field(table, "id"));
        const auto choice = _expanded.constFind(id);
        // A stored choice wins. Without one, a box 599 wide starts collapsed and one 600 wide
        // expanded.
        const bool expanded = choice != _expanded.constEnd() ? *choice : box.width() >= tableExpandedFrom;
        _cards[i]->setTable(table, _dark, expanded);
    }

    // Areas are added but not removed; spare ones are hidden below. There are at most 8, since
    // each group holds at least one table.
    while (_groups.size() < std::size_t(groups.size())) {
        auto* area = new QScrollArea(this);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The column follows the viewport's width, so its texts wrap to the group instead of being
        // cut off at the side.
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        auto* column = new QWidget(area);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(tableCardGap);
        area->setWidget(column);
        // The scroll area fills its widget by default; the chart must show
        // between and through the cards.
        column->setAutoFillBackground(false);
        _groups.push_back(area);
    }

    const int width = nativeCompanyTableGroupWidth(box);
    QRegion shown;
    for (std::size_t g = 0; g < _groups.size(); ++g) {
        QScrollArea* area = _groups[g];
        QLayout* layout = area->widget()->layout();
        // Deletes only the layout items. The cards survive and are added again below, possibly to
        // another column when their position changed.
        while (QLayoutItem* item = layout->takeAt(0))
            delete item;
        if (g >= std::size_t(groups.size())) {
            area->hide();
            continue;
        }
        const NativeCompanyTableGroup& group = groups.at(qsizetype(g));
        for (const int index : group.tables) {
            layout->addWidget(_cards[std::size_t(index)]);
            // Moving a widget to a new parent hides it, so it has to be shown again.
            _cards[std::size_t(index)]->show();
        }
        // Titles and labels wrap, so the height must be asked for at the actual group width; a
        // plain size hint could assume another one.
        const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                        : layout->totalSizeHint().height();
        const QRect rect = nativeCompanyTableGroupRect(box, nativeCompanyTablePlace(group.position), width, content);
        area->setObjectName(QStringLiteral("native-table-group-") + group.position);
        area->setGeometry(rect);
        area->show();
        // Collects whole group rectangles, so the gaps between stacked cards belong to the mask as
        // well. A rectangle without height adds nothing.
        shown += rect;
    }
    // Only the cards take pointer input; the chart below gets the rest.
    setAttribute(Qt::WA_TransparentForMouseEvents, shown.isEmpty());
    // With nothing placed there is no region to mask with; the mouse attribute above then lets all
    // input through.
    if (shown.isEmpty())
        clearMask();
    else
        setMask(shown);
}

} // namespace velk::ui

#include "moc_native_company_tables.cpp"
