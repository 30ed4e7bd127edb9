/*
 * Runs the jump list, a searchable dialog of the workspace's screens. openJump wraps the shell's
 * calls in two callbacks; showDesktopJump builds the destinations, pushes JumpDialog as a route
 * and suspends until that route closes. Inside, JumpList filters by the typed words, keeps a
 * highlight the arrow keys move, and hands the chosen destination to the dialog, which closes its
 * route with that destination's index. The coroutine checks the index, then selects a section or
 * opens a path. The index counts positions in the unfiltered list, so dialog and coroutine must
 * work from the same one.
 */
#include "workspace/ui/desktop/desktop_jump.h"

#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr int dialogWidth = 540;
constexpr int dialogTop = 84;
// Kept free on the left and right of the card, and below it as well when the height is limited.
constexpr int dialogSideMargin = 24;
constexpr qreal scrimOpacity = 0.28;

// A destination inside the shell: the page is set and the route left empty, which is what
// showDesktopJump tests to tell the two kinds apart.
JumpDestination section(const QString& group, const QString& title, int page, char32_t icon)
{
    return JumpDestination{group, icon, page, std::nullopt, title};
}

// A destination opened by path: the page stays empty, so showDesktopJump passes title and path to
// its open callback.
JumpDestination route(const QString& group, const QString& title, const QString& path, char32_t icon)
{
    return JumpDestination{group, icon, std::nullopt, path, title};
}

// One result: glyph, title and group; highlighted in the primary colour.
class JumpRow final : public QWidget {
public:
    JumpRow(const JumpDestination& destination, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), _destination(destination), _onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("desktop-jump-") + destination.title);
        setFixedHeight(JumpList::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(destination.title);
    }

    void setHighlighted(bool on)
    {
        if (on == _highlighted)
            return;
        _highlighted = on;
        setProperty("highlighted", on);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(theme.scheme.primary, 0.09));
            painter.drawRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 8, 8);
        }
        const QColor glyphColour = _highlighted ? theme.scheme.primary : theme.muted();
        const QRectF glyph(18, (height() - 18) / 2.0, 18, 18);
        // An icon of 0 means the drawn equaliser glyph instead of a font icon; "Order flow" uses
        // it.
        if (_destination.icon)
            paintIcon(painter, glyph, _destination.icon, glyphColour, 17);
        else
            paintGraphicEq(painter, glyph, glyphColour);

        const QFont groupFont = velkFont(theme, 11);
        // The group is measured first because it is right-aligned and never shortened; the title
        // gets what is left. In a 538 px row with a 60 px group, the group starts at 460 and the
        // title runs from 48 for 400 px, which leaves 12 px between them.
        const int groupWidth = QFontMetrics(groupFont).horizontalAdvance(_destination.group);
        const QRect groupBox(width() - 18 - groupWidth, 0, groupWidth, height());
        painter.setFont(groupFont);
        painter.setPen(theme.muted());
        painter.drawText(groupBox, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, _destination.group);

        const QFont titleFont = velkFont(theme, 13, 500);
        const QRect titleBox(int(glyph.right()) + 12, 0, groupBox.left() - int(glyph.right()) - 24, height());
        painter.setFont(titleFont);
        painter.setPen(theme.ink());
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(titleFont).elidedText(_destination.title, Qt::ElideRight, titleBox.width()));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the row, so dragging off before letting go cancels the
        // click. The call stays last because it leads to closing the route this row belongs to.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
            _onClick();
    }

private:
    JumpDestination _destination;
    std::function<void()> _onClick;
    bool _highlighted = false;
};

// The card over the scrim. A click on the scrim or Escape closes the route
// without a value; a choice closes it with the destination's index.
class JumpDialog final : public QWidget {
public:
    // The dialog lies on the root navigator, above the themed tree of the
    // view that opened it, so it carries that view's theme itself.
    JumpDialog(const QList<JumpDestination>& destinations, const VelkTheme& theme, QWidget* parent) : QWidget(parent)
    {
        // Must come before the list is built: JumpList reads theme colours and fonts in its
        // constructor.
        applyVelkTheme(this, theme);
        setObjectName(QStringLiteral("desktop-jump"));
        _card = new QWidget(this);
        _card->setObjectName(QStringLiteral("desktop-jump-dialog"));
        auto* column = new QVBoxLayout(_card);
        // Keeps the list off the 1 px outline that eventFilter paints around the card.
        column->setContentsMargins(1, 1, 1, 1);
        // The list reports a destination, not a position in its filtered results, so the index is
        // looked up again in the full list. With the query "history" the row is number 0, but the
        // route closes with 2.
        _list = new JumpList(destinations, [this, destinations](const JumpDestination& chosen) {
            finish(int(destinations.indexOf(chosen)));
        }, _card);
        column->addWidget(_list);
        _card->installEventFilter(this);
        postFrame(_list->field(), [field = _list->field()] { field->setFocus(Qt::OtherFocusReason); });
        _list->field()->setFocus(Qt::OtherFocusReason);
    }

    // Closes the route whose page is this dialog, found by searching the navigator rather than
    // assuming it is on top. Does nothing when there is no navigator or no such route. An invalid
    // value means dismissed.
    void finish(const QVariant& value)
    {
        Navigator* navigator = Navigator::of(this);
        if (!navigator)
            return;
        for (Route* route : navigator->routes()) {
            if (route->page() == this) {
                navigator->popRoute(route, value);
                return;
            }
        }
    }

protected:
    // Paints the card from here, so it needs no widget class of its own; returning true keeps the
    // card's own paint handler from running. A layout request on the card means its content may
    // have changed height, as after a new query, so the card is placed again.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _card && event->type() == QEvent::Paint) {
            const VelkTheme& theme = themeOf(_card);
            QPainter painter(_card);
            painter.setRenderHint(QPainter::Antialiasing);
            // The half pixel inset centres the 1 px pen on whole pixels, so the outline is not cut
            // at the card's edge.
            painter.setPen(QPen(theme.hairline(), 1));
            painter.setBrush(theme.dialog.color);
            painter.drawRoundedRect(QRectF(_card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            return true;
        }
        if (watched == _card && event->type() == QEvent::LayoutRequest)
            place();
        return false;
    }

    void resizeEvent(QResizeEvent*) override { place(); }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Presses that the card's children leave unhandled also travel up to here, so the position
        // has to be tested before the dialog is dismissed.
        if (!_card->geometry().contains(event->position().toPoint()))
            finish(QVariant());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            finish(QVariant());
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // Centres the card horizontally at a fixed top and shrinks it to fit. A 1000 px wide dialog
    // gives w = 540 at x = 230; a 500 px one gives 452 at x = 24. At a height of 600 the card gets
    // at most 492. The max calls keep the sizes from going negative in a tiny window.
    void place()
    {
        const int w = std::max(0, std::min(dialogWidth, width() - 2 * dialogSideMargin));
        const int h = std::min(_card->sizeHint().height(), std::max(0, height() - dialogTop - dialogSideMargin));
        _card->setGeometry((width() - w) / 2, dialogTop, w, h);
    }

    QWidget* _card;
    JumpList* _list;
};

} // namespace

// Decides whether "Quenzar Feed", "Academy" and "Private fund" appear in the jump list.
bool desktopFundOffered(const workspace::VelkStore& store) { return store.signedIn() && !store.preview(); }

// Builds the list in the order it is displayed, 19 entries or 22 with the offered ones. Positions
// depend on that: "Strategy research" is at 7 without them and at 8 with them, so an index means
// nothing against a list built under another sign-in state.
QList<JumpDestination> desktopDestinations(const workspace::VelkStore& store)
{
    const bool offered = desktopFundOffered(store);
    const QString workspaceGroup = QStringLiteral("Workspace");
    const QString research = QStringLiteral("Research");
    const QString trading = QStringLiteral("Trading");
    const QString membership = QStringLiteral("Membership");
    const QString app = QStringLiteral("App");

    QList<JumpDestination> list;
    list << section(workspaceGroup, QStringLiteral("Dashboard"), 0, icons::layoutDashboard)
         << section(workspaceGroup, QStringLiteral("Positions"), 1, icons::listFilter)
         << section(workspaceGroup, QStringLiteral("History"), 2, icons::rotateCcwClock)
         << section(workspaceGroup, QStringLiteral("Analytics"), 3, icons::chartNoAxesCombined)
         << route(workspaceGroup, QStringLiteral("Journal"), QStringLiteral("/app/journal"), icons::notebookPen)
         << section(research, QStringLiteral("Terminal"), 5, icons::candlestickChart)
         << route(research, QStringLiteral("Order flow"), QStringLiteral("/app/order-flow"), 0);
    if (offered)
        list << route(research, QStringLiteral("Quenzar Feed"), QStringLiteral("/app/feed"), icons::messageCircle);
    list << section(research, QStringLiteral("Strategy research"), 6, icons::flaskConical)
         << route(research, QStringLiteral("Smart Calendar"), QStringLiteral("/app/smart-calendar"), icons::calendarDays)
         << route(research, QStringLiteral("P&L Calendar"), QStringLiteral("/app/calendar"), icons::calendarDays);
    if (offered)
        list << route(research, QStringLiteral("Academy"), QStringLiteral("/app/academy"), icons::graduationCap);
    list << route(trading, QStringLiteral("Trading Accounts"), QStringLiteral("/app/accounts"), icons::wallet)
         << section(trading, QStringLiteral("Trading Bots"), 4, icons::bot)
         << route(trading, QStringLiteral("Scale Up"), QStringLiteral("/app/scale-up"), icons::lineChart)
         << route(trading, QStringLiteral("MT5 Connection"), QStringLiteral("/app/automation"), icons::cable);
    if (offered)
        list << route(membership, QStringLiteral("Private fund"), QStringLiteral("/app/fund"), icons::vault);
    list << route(membership, QStringLiteral("My Account"), QStringLiteral("/app/account"), icons::user2)
         << section(membership, QStringLiteral("All features"), 7, icons::layoutGrid)
         << route(app, QStringLiteral("Notifications"), QStringLiteral("/app/notifications"), icons::bell)
         << route(app, QStringLiteral("App updates"), QStringLiteral("/app/updates"), icons::download)
         << route(app, QStringLiteral("Getting started"), QStringLiteral("/app/setup"), icons::circleHelp);
    return list;
}

// Keeps a destination when each typed word occurs somewhere in its title or group, ignoring case
// and word order. "cal res" finds "Smart Calendar" and "P&L Calendar" through their group
// Research, while "cal" alone also finds "Scale Up" because parts of words count. A blank query
// has no words, so everything matches. The order of the input is kept.
QList<JumpDestination> jumpMatches(const QList<JumpDestination>& destinations, const QString& query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = query.toLower().split(blanks, Qt::SkipEmptyParts);
    QList<JumpDestination> found;
    for (const JumpDestination& destination : destinations) {
        const QString haystack = (destination.title + QLatin1Char(' ') + destination.group).toLower();
        if (std::all_of(words.cbegin(), words.cend(), [&haystack](const QString& word) { return haystack.contains(word); }))
            found.append(destination);
    }
    return found;
}

// -------------------------------------------------------------------- JumpList

JumpList::JumpList(QList<JumpDestination> destinations, std::function<void(const JumpDestination&)> onChoose,
                   QWidget* parent)
    : QWidget(parent), _destinations(std::move(destinations)), _onChoose(std::move(onChoose))
{
    const VelkTheme& theme = themeOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _query = new QLineEdit(this);
    _query->setObjectName(QStringLiteral("desktop-jump-field"));
    _query->setPlaceholderText(QStringLiteral("Search every screen"));
    _query->addAction(glyphIcon(icons::search, theme.muted()), QLineEdit::LeadingPosition);
    _query->setFrame(false);
    _query->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 12px 10px; }"));
    _query->setFont(velkFont(theme, 15));
    // Lets the list take the arrow and Enter keys while the focus, and so the typing, stays in the
    // field.
    _query->installEventFilter(this);
    connect(_query, &QLineEdit::textChanged, this, &JumpList::queryChanged);
    column->addWidget(_query);
    column->addWidget(makeDivider(this));

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The results lie on the dialog's own surface.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _results = new QWidget;
    _results->setAutoFillBackground(false);
    _resultsLayout = new QVBoxLayout(_results);
    _resultsLayout->setContentsMargins(0, 6, 0, 6);
    _resultsLayout->setSpacing(0);
    _scroll->setWidget(_results);
    column->addWidget(_scroll);

    // The empty query matches everything, so the dialog opens on the full list.
    _found = jumpMatches(_destinations, QString());
    showResults();
}

// The highlighted position in the filtered results, clamped to their range, or nothing when no
// screen matches. Callers must test for the empty case before using the value.
std::optional<int> JumpList::highlighted() const
{
    if (_found.isEmpty())
        return std::nullopt;
    return std::clamp(_selected, 0, int(_found.size()) - 1);
}

void JumpList::queryChanged()
{
    // The old position belongs to the previous results, so each edit returns the highlight to the
    // first match.
    _selected = 0;
    _found = jumpMatches(_destinations, _query->text());
    showResults();
}

// Rebuilds the rows from the current matches and fits the scroll area to them. It must run after
// each change of _found, because the rows carry indexes into it.
void JumpList::showResults()
{
    // Deleting a widget also takes it out of its layout. The pointers left in _rows are dangling
    // until the clear that follows.
    for (QWidget* row : std::as_const(_rows))
        delete row;
    _rows.clear();

    if (_found.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No screen matches \u201c") + _query->text() + QStringLiteral("\u201d."),
                                 _results);
        empty->setObjectName(QStringLiteral("desktop-jump-empty"));
        // The message quotes what was typed; as plain text, any markup in it is shown literally.
        empty->setTextFormat(Qt::PlainText);
        empty->setWordWrap(true);
        empty->setContentsMargins(18, 14, 18, 14);
        setTextColour(empty, themeOf(this).muted());
        _resultsLayout->addWidget(empty);
        // Kept with the rows so that the next rebuild removes it and the height below can be read
        // from it.
        _rows.append(empty);
    }
    const std::optional<int> current = highlighted();
    for (int i = 0; i < _found.size(); ++i) {
        auto* row = new JumpRow(_found[i], [this, i] { choose(i); }, _results);
        row->setHighlighted(current == i);
        _resultsLayout->addWidget(row);
        _rows.append(row);
    }
    // Rows have a fixed height, so three matches need 3 * rowHeight plus 12 px of margins. With no
    // match, the first entry is the message label and its size hint is used. Beyond
    // maxResultsHeight the area scrolls.
    int contentHeight = _found.isEmpty() ? _rows.first()->sizeHint().height() : int(_found.size()) * rowHeight;
    contentHeight += _resultsLayout->contentsMargins().top() + _resultsLayout->contentsMargins().bottom();
    _scroll->setFixedHeight(std::min(maxResultsHeight, contentHeight));
    // Announces the new size upwards, so that the dialog can fit its card to it.
    updateGeometry();
}

void JumpList::move(int step)
{
    if (_found.isEmpty())
        return;
    const int count = int(_found.size());
    // Wraps at both ends. The remainder of a negative number is negative in C++, so count is added
    // before the second remainder: with 5 matches, up from 0 gives -1, then 4, and down from 4
    // gives 0.
    _selected = ((*highlighted() + step) % count + count) % count;
    for (int i = 0; i < _rows.size(); ++i) {
        if (auto* row = dynamic_cast<JumpRow*>(_rows[i]))
            row->setHighlighted(i == _selected);
    }
    // With at least one match, _rows and _found run in parallel, so the position is valid for
    // both.
    _scroll->ensureWidgetVisible(_rows[_selected], 0, 0);
}

// Shared by row clicks and the Enter key; an index outside the current matches is ignored.
void JumpList::choose(int index)
{
    if (index < 0 || index >= _found.size() || !_onChoose)
        return;
    // Copied first, so the callback's argument does not depend on _found while the dialog is being
    // closed.
    const JumpDestination chosen = _found[index];
    _onChoose(chosen);
}

// Handles the navigation keys before the field sees them and consumes them, Enter included when
// nothing matches. Other keys go on to the field, so typing still works, and Escape, which a line
// edit leaves unhandled, can travel up to the dialog.
bool JumpList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _query || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
        move(1);
        return true;
    case Qt::Key_Up:
        move(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const std::optional<int> current = highlighted())
            choose(*current);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ------------------------------------------------------------- showDesktopJump

QCoro::Task<void> showDesktopJump(QWidget* context, JumpOpen open, JumpSelect select, workspace::VelkStore& store)
{
    // Without a context or a root navigator there is nowhere to show the dialog, so the task ends
    // without calling either callback.
    Navigator* navigator = context ? Navigator::rootOf(context) : nullptr;
    if (!navigator)
        co_return;
    // Built at every opening: signing in or out changes what is offered.
    const QList<JumpDestination> destinations = desktopDestinations(store);
    const VelkTheme* theme = &themeOf(context);
    auto* route = new Route([destinations, theme](QWidget* parent) -> QWidget* {
        return new JumpDialog(destinations, *theme, parent);
    });
    route->setOpaque(false);
    QColor scrim(Qt::black);
    scrim.setAlphaF(scrimOpacity);
    route->setBarrierColor(scrim);
    navigator->push(route);
    auto closed = routeResult(route);
    // Suspends here until the route is popped. The store is read before this point and not after
    // it.
    const QVariant chosen = co_await std::move(closed);
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // Dismissing the dialog yields an invalid value, and a destination that was not found yields
    // -1; both end here without an action. The index is checked against the list captured at
    // opening, so signing in or out meanwhile cannot shift it.
    if (!chosen.isValid() || !ok || index < 0 || index >= destinations.size())
        co_return;
    const JumpDestination destination = destinations[index];
    // Either callback may be empty, in which case the choice has no effect.
    if (!destination.page) {
        if (open)
            open(destination.title, destination.route.value_or(QString()));
    } else if (select) {
        select(*destination.page);
    }
}

QCoro::Task<void> openJump(QWidget* context, workspace::OriginalVelkShellModel& shell)
{
    // The callbacks run after the dialog closes, by which time the shell may be gone; the guarded
    // pointer then turns them into no-ops.
    QPointer<workspace::OriginalVelkShellModel> model(&shell);
    JumpOpen open = [model](const QString& title, const QString& path) {
        if (model)
            model->_openDesktop(title, path);
    };
    JumpSelect select = [model](int section) {
        if (model)
            model->_select(section);
    };
    auto shown = showDesktopJump(context, std::move(open), std::move(select), *shell.store());
    co_await std::move(shown);
}

} // namespace velk::ui

#include "moc_desktop_jump.cpp"
