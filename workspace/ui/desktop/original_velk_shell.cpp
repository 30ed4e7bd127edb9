/*
 * Builds the desktop workspace frame: a header strip on top, a sidebar, a stack of page slots
 * beside it and, next to the terminal, an optional studio pane. The model and the store hold the
 * state; when either reports a change, _desktopShell takes one reading of it as Flags and brings
 * scope, header, sidebar, slots and studio in line. Actions therefore mostly change the model or
 * the store and leave the drawing to that pass. Pages come from the host's builder if it offers
 * one, otherwise from WorkspacePages, and earlier widgets are handed back for reuse. A new account
 * id discards them.
 */
#include "workspace/ui/desktop/original_velk_shell.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/desktop/chat_desktop_layer.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/desktop_jump.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/desktop/member_menu.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Sections count from 0 in the order of desktopShortLabels(), so 5 is Terminal. The eight sections
// take slots 0 to 7, and slot 8 holds the extra page opened by path.
constexpr int shellTerminalSection = 5;
constexpr int shellExtraSlot = 8;
// Marks a page made by the host's builder, so that a later build keeps it as it is instead of
// passing it to WorkspacePages.
const char* const shellHostPageFlag = "velkHostPage";
const QString shellOrderFlowPath = QStringLiteral("/app/order-flow");

// Puts `page` as the only content of `box`, replacing `old` (retired).
void placeShellPage(QWidget* box, QWidget* old, QWidget* page)
{
    // A builder may hand back the widget it was given. Without this check that page would be
    // retired and then added again.
    if (page == old)
        return;
    retireWidget(old);
    if (!page)
        return;
    if (page->parentWidget() != box)
        page->setParent(box);
    box->layout()->addWidget(page);
    // A widget is hidden by setParent(), and a child added to a visible parent starts out hidden,
    // so the page must be shown explicitly.
    page->show();
}

// Makes a named, empty box whose layout has no margins. placeShellPage adds pages through that
// layout, so a box without one cannot be used there.
QWidget* shellSlotBox(QWidget* parent, const QString& key)
{
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return box;
}

} // namespace

// The column right of the sidebar: its child at the top centre, at most 1480 px
// wide unless unlimited.
class DesktopContentColumn final : public QWidget {
public:
    explicit DesktopContentColumn(QWidget* parent) : QWidget(parent) {}

    void setChild(QWidget* child)
    {
        _child = child;
        place();
    }
    void setLimited(bool limited)
    {
        if (limited == _limited)
            return;
        _limited = limited;
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // In a column 1800 px wide a limited child gets 1480 px and starts at x = 160, with equal
    // space on both sides; at 1200 px it fills the column from x = 0.
    void place()
    {
        if (!_child)
            return;
        const int w = _limited ? std::min(width(), OriginalVelkShell::maxContentWidth) : width();
        _child->setGeometry((width() - w) / 2, 0, w, height());
    }

    QPointer<QWidget> _child;
    bool _limited = true;
};

// The content area: the slot stack, then (while the studio shows) the divider
// and the studio pane, laid out by hand at the width the column gives.
class DesktopContentArea final : public QWidget {
public:
    DesktopContentArea(std::function<void()> onResize, QWidget* parent)
        : QWidget(parent), _onResize(std::move(onResize))
    {
        setObjectName(QStringLiteral("desktop-content-area"));
    }

    void setStack(QWidget* stack)
    {
        _stack = stack;
        place();
    }
    // Takes the divider and the pane as a pair, and two nulls give the stack the full width again.
    // The area only forgets the old widgets; retiring them is left to the caller.
    void setStudio(QWidget* divider, QWidget* pane, int paneWidth)
    {
        _divider = divider;
        _pane = pane;
        _paneWidth = pane ? paneWidth : 0;
        place();
    }
    int paneWidth() const { return _paneWidth; }
    QWidget* divider() const { return _divider; }
    QWidget* pane() const { return _pane; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The children are placed first, then the shell is told: its callback runs syncStudio,
        // which reads the new width and may resize or remove the pane.
        place();
        if (_onResize)
            _onResize();
    }

private:
    void place()
    {
        const bool studio = _pane && _divider;
        // Never below zero, even when the divider and the pane together are wider than the area.
        const int stackWidth = studio ? std::max(0, width() - OriginalVelkShell::dividerWidth - _paneWidth) : width();
        if (_stack) {
            _stack->setGeometry(0, 0, stackWidth, height());
            _stack->show();
        }
        if (studio) {
            _divider->setGeometry(stackWidth, 0, OriginalVelkShell::dividerWidth, height());
            _pane->setGeometry(stackWidth + OriginalVelkShell::dividerWidth, 0, _paneWidth, height());
            _divider->show();
            _pane->show();
        }
    }

    std::function<void()> _onResize;
    QPointer<QWidget> _stack;
    QPointer<QWidget> _divider;
    QPointer<QWidget> _pane;
    int _paneWidth = 0;
};

namespace {

// The strip between the terminal and the studio: drag it to share the width.
class StudioDivider final : public QWidget {
public:
    StudioDivider(OriginalVelkShell* shell, QWidget* parent) : QWidget(parent), _shell(shell)
    {
        setObjectName(QStringLiteral("terminal-studio-divider"));
        setFixedWidth(OriginalVelkShell::dividerWidth);
        setCursor(Qt::SplitHCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant : theme.ink());
        painter.drawRoundedRect(QRectF((width() - 3) / 2.0, (height() - 44) / 2.0, 3, 44), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        _dragging = true;
        // Measured on the screen, because the divider moves along with the drag; a position
        // relative to the divider would shift with every step.
        _lastX = event->globalPosition().x();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!_dragging || !_shell)
            return;
        const qreal x = event->globalPosition().x();
        const qreal dx = x - _lastX;
        _lastX = x;
        // Sends the step since the last move, not the distance from the start. A positive step
        // goes right and makes the studio narrower.
        _shell->dragStudio(dx);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only the release that ends a running drag reaches endStudioDrag, where the new share is
        // written to the store.
        if (event->button() != Qt::LeftButton || !_dragging)
            return;
        _dragging = false;
        if (_shell)
            _shell->endStudioDrag();
    }

private:
    QPointer<OriginalVelkShell> _shell;
    bool _dragging = false;
    qreal _lastX = 0;
};

// The studio's page on the surface colour, clipped to its corner radius (0 here).
class TerminalStudioPane final : public QWidget {
public:
    TerminalStudioPane(const QString& key, QWidget* parent) : QWidget(parent)
    {
        setObjectName(key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themeOf(this).scheme.surface); }
};

// "/app/setup": the account set-up card and the guide in one scrolling list.
class DesktopSetupPage final : public QScrollArea {
public:
    explicit DesktopSetupPage(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("desktop-setup-page"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        // The inset of the shell's other account pages (MT5 Connection).
        column->setContentsMargins(20, 16, 20, 24);
        column->setSpacing(16);
        // The card and the guide get a box each, so that either page can be replaced without
        // touching the other.
        card = shellSlotBox(list, QStringLiteral("desktop-setup-card"));
        guide = shellSlotBox(list, QStringLiteral("desktop-setup-guide"));
        column->addWidget(card);
        column->addWidget(guide);
        column->addStretch(1);
        setWidget(list);
        // The shell's page colour shows through, not the toolkit's grey.
        viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
    }

    QWidget* card;
    QWidget* guide;
    // The pages now in the two boxes, handed back to the builders at the next pass. They turn null
    // by themselves if a page is deleted.
    QPointer<QWidget> cardPage;
    QPointer<QWidget> guidePage;
};

} // namespace

// ------------------------------------------------------------------- helpers

const QStringList& desktopShortLabels()
{
    static const QStringList labels{QStringLiteral("Home"),     QStringLiteral("Trade"),
                                    QStringLiteral("History"),  QStringLiteral("Stats"),
                                    QStringLiteral("Trade Manager"), QStringLiteral("Terminal"),
                                    QStringLiteral("Research"), QStringLiteral("More")};
    return labels;
}

int studioPaneWidth(double share, int contentWidth)
{
    // The upper bound is raised to at least studioMinWidth, because std::clamp requires that it
    // not lie below the lower one. In a narrow area the pane then simply gets studioMinWidth. A
    // share of 0.4 at 1500 px asks for 600 px, which stands if it lies within the bounds.
    const double upper = std::max<double>(OriginalVelkShell::studioMinWidth, contentWidth - OriginalVelkShell::studioReservedWidth);
    return int(std::lround(std::clamp(share * contentWidth, double(OriginalVelkShell::studioMinWidth), upper)));
}

// ------------------------------------------------------------------ HeldPage

HeldPage::HeldPage(int index, Builder builder, QWidget* parent) : QWidget(parent), _builder(std::move(builder))
{
    setObjectName(QStringLiteral("desktop-held-") + QString::number(index));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void HeldPage::build(bool active)
{
    // A page that was inactive at its last build stays as it is: hidden
    // pages are not rebuilt.
    if (!active && !_lastActive && _page)
        return;
    // The builder sees the earlier page and may return it, a new one, or null, which leaves the
    // box empty.
    QWidget* page = _builder ? _builder(active, _page) : nullptr;
    placeShellPage(this, _page, page);
    _page = page;
    // Lets a page hear once that it went out of sight: after an active build the next inactive one
    // still runs, and the inactive ones after that are skipped.
    _lastActive = active;
}

// ---------------------------------------------------------- OriginalVelkShell

OriginalVelkShell::OriginalVelkShell(workspace::VelkStore& store, workspace::ShellInputs inputs,
                                     std::function<void()> exitAction, OriginalVelkShellServices services,
                                     QWidget* parent)
    : QWidget(parent), _store(&store), _services(std::move(services)), _exitAction(std::move(exitAction)),
      _voiceRowKey(QStringLiteral("menu-voice-row"))
{
    setObjectName(QStringLiteral("original-velk-shell"));
    workspace::ShellServices modelServices;
    modelServices.timers = _services.timers;
    modelServices.lifecycle = _services.lifecycle;
    // The callbacks hold guarded pointers, so a call that comes after the store or the shell is
    // gone does nothing.
    QPointer<workspace::VelkStore> storeRef(&store);
    modelServices.selectBot = [storeRef](const QString& id) {
        if (storeRef)
            storeRef->selectBot(id);
    };
    QPointer<OriginalVelkShell> self(this);
    modelServices.popPushedPages = [self] {
        if (!self)
            return;
        // Looked up when called, so it finds the navigator above the place the shell has in the
        // tree at that moment.
        if (Navigator* navigator = Navigator::of(self))
            navigator->popToFirst();
    };
    // Made before any widget, since the header, the scopes and the first pass below all work with
    // it.
    _model = std::make_unique<workspace::OriginalVelkShellModel>(&store, std::move(inputs), std::move(modelServices));

    // The frame's root carries the scopes the pages find above them; the
    // shell itself stays above them (the member menu looks up from there).
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _root = new QWidget(this);
    _root->setObjectName(QStringLiteral("desktop-shell-frame"));
    // The root must be able to take the keyboard focus: showEvent and toggleFocus give it the
    // focus when no control should have it.
    _root->setFocusPolicy(Qt::StrongFocus);
    outer->addWidget(_root);

    auto* model = _model.get();
    _ownPages = new WorkspacePages(this);
    _scope = new DesktopWorkspaceScope(_root);
    _navigation = new WorkspaceNavigation(_root, [model](const QString& title, const QString& path) {
        // A page's way to the feed is the shell's own: none in the sample
        // workspace or without a signed-in session.
        if (path == QLatin1String("/app/feed")) {
            model->_openFeed();
            return;
        }
        model->_openDesktop(title, path);
    });
    _back = new WorkspacePageBack(_root, [model] { model->_backPage(); });
    _exit = new WorkspaceExit(_root, _exitAction, [storeRef] {
        if (storeRef) {
            // Nothing here waits for the sign-out or reads its result.
            auto out = storeRef->signOut();
            Q_UNUSED(out);
        }
    });

    auto* column = new QVBoxLayout(_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    DesktopHeaderActions actions{[self] {
                                     if (self)
                                         self->openJump();
                                 },
                                 [self] {
                                     if (self)
                                         self->openMenu();
                                 }};
    _strip = topBar(*_model, actions, DesktopHeaderServices{_services.window, _services.clock, _services.timers, _root}, _root);
    column->addWidget(_strip);

    auto* body = new QWidget(_root);
    body->setObjectName(QStringLiteral("desktop-shell-body"));
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new DesktopSidebar(body);
    row->addWidget(_sidebar);
    _column = new DesktopContentColumn(body);
    row->addWidget(_column, 1);
    // A resize of the area runs syncStudio alone rather than the whole pass, because that width
    // decides only whether the studio fits and how wide it becomes.
    _area = new DesktopContentArea(
        [self] {
            if (self)
                self->syncStudio(self->flags());
        },
        _column);
    _column->setChild(_area);
    // Tab reads the sidebar before the page beside it, however they were rebuilt.
    setTabParts(body, {_sidebar, _column});
    // Topmost over the content: the chat panel, windows and bubbles.
    _chatLayer = new ChatDesktopLayer(_area);
    column->addWidget(body, 1);

    // Without a window service the header simply stays inside the shell; with one, it moves
    // whenever the window switches between its own frame and the system's.
    if (_services.window)
        connect(_services.window, &VelkWindow::customChanged, this, [this] { placeHeader(); });
    // Both signals lead to the same pass, and one action may raise both, so _desktopShell must be
    // able to run repeatedly over unchanged state and reuse what it finds.
    connect(_model.get(), &workspace::OriginalVelkShellModel::changed, this, &OriginalVelkShell::_desktopShell);
    connect(&store, &workspace::VelkStore::changed, this, &OriginalVelkShell::_desktopShell);
    // Installed on the application because the header may sit outside the shell's tree, where a
    // filter on the shell alone would miss its keys.
    qApp->installEventFilter(this);
    _desktopShell();
}

OriginalVelkShell::~OriginalVelkShell()
{
    // Taken off first, so that no key press reaches the shell while its parts are being torn down.
    qApp->removeEventFilter(this);
    _model->unmount();
    // The header may sit in the window frame's overlay, outside this shell.
    if (_strip && _strip->parentWidget() != _root)
        delete _strip.data();
}

// Out of line: the pointers' types are complete only here.
workspace::VelkStore& OriginalVelkShell::store() const
{
    return *_store;
}

DesktopTopStrip* OriginalVelkShell::header() const
{
    return _strip;
}

void OriginalVelkShell::updateInputs(workspace::ShellInputs inputs)
{
    _model->updateInputs(std::move(inputs));
    // The page model redraws only when the place changes; the host's other
    // inputs (its page builder, side panel) show at the next build.
    _desktopShell();
}

WorkspacePages* OriginalVelkShell::pages() const
{
    // Looked up from above the shell: the shell's own table of stand-ins is
    // only the fallback.
    if (WorkspacePages* found = WorkspacePages::of(parentWidget()))
        return found;
    return _ownPages;
}

OriginalVelkShell::Flags OriginalVelkShell::flags() const
{
    Flags f;
    const std::optional<QString>& extra = _model->extraPath();
    f.extraShown = extra.has_value();
    // The selected section stays set beneath an extra page, so the terminal counts as shown only
    // while no extra page covers it.
    f.terminalShown = !extra && _model->currentSection() == shellTerminalSection;
    f.focusCapable = f.terminalShown || (extra && *extra == shellOrderFlowPath);
    // Focus mode needs both the member's wish and a page that allows it. Moving to another page
    // does not clear the wish, so coming back to the terminal enters focus mode again.
    f.focusMode = f.focusCapable && _focus;
    // Read with terminalShown, the same flag toggleSidebar writes with. The two must agree, or the
    // toggle would change a different setting from the one on screen.
    f.collapsed = _store && _store->desktopSidebarCollapsed(f.terminalShown);
    f.sidebarWidth = f.focusMode ? 0 : (f.collapsed ? DesktopSidebar::collapsedWidth : DesktopSidebar::expandedWidth);
    f.studioVisible = f.terminalShown && _store && _store->desktopTerminalStudioVisible();
    // Visible is the stored wish, offered means there is room for it. Focus mode counts the
    // sidebar as 0 px wide, so a window too narrow with the sidebar may be wide enough without it.
    f.studioOffered = f.terminalShown && width() - f.sidebarWidth >= studioMinContentWidth;
    return f;
}

QWidget* OriginalVelkShell::contentArea() const { return _area; }
QWidget* OriginalVelkShell::slotStack() const { return _accountBox; }
QWidget* OriginalVelkShell::slot(int index) const
{
    // Gives null for an index out of range and for slots that buildSlots has not made yet.
    return index >= 0 && index < int(_slots.size()) ? _slots[std::size_t(index)].data() : nullptr;
}
HeldPage* OriginalVelkShell::heldPage(int section) const
{
    // Null as well for a section whose page was not built yet.
    return section >= 0 && section < int(_held.size()) ? _held[std::size_t(section)].data() : nullptr;
}
QWidget* OriginalVelkShell::studioDivider() const { return _area->divider(); }
QWidget* OriginalVelkShell::studioPane() const { return _area->pane(); }

void OriginalVelkShell::_desktopShell()
{
    if (!_store)
        return;
    // One reading serves the whole pass, so that the sidebar, the slots and the studio agree with
    // each other.
    const Flags f = flags();
    QPointer<OriginalVelkShell> self(this);
    themeHeader();
    // Set before the slots are built, so that pages made further down find the current focus and
    // studio state in the scope above them.
    updateScope(f);
    placeHeader();

    DesktopSidebarFields fields;
    fields.collapsed = f.collapsed;
    fields.toggle = [self] {
        if (self)
            self->toggleSidebar();
    };
    fields.store = _store;
    fields.selectedSection = _model->currentSection();
    fields.select = [self](int section) {
        if (self)
            self->_model->_select(section);
    };
    fields.shortLabels = desktopShortLabels();
    fields.extraPath = _model->extraPath();
    fields.open = [self](const QString& title, const QString& path) {
        if (self)
            self->_model->_openDesktop(title, path);
    };
    _sidebar->setFields(std::move(fields));
    // Kept alive in focus mode, only out of sight.
    _sidebar->setVisible(!f.focusMode);

    // The terminal may use the full width; elsewhere the content keeps to the limited column.
    _column->setLimited(!f.terminalShown);
    buildSlots(f);
    // Comes last: buildSlots may just have dropped the former account's studio, and setLimited may
    // have changed the width that syncStudio measures.
    syncStudio(f);
}

void OriginalVelkShell::updateScope(const Flags& f)
{
    QPointer<OriginalVelkShell> self(this);
    DesktopWorkspaceScope::State state;
    state.focusMode = f.focusMode;
    state.toggleFocus = [self] {
        if (self)
            self->toggleFocus();
    };
    // Left empty when the studio is not offered, so that whoever reads the scope has nothing to
    // call.
    if (f.studioOffered) {
        state.toggleStudio = [self] {
            if (self)
                self->toggleStudio();
        };
    }
    state.studioVisible = f.studioVisible;
    _scope->setState(std::move(state));
}

void OriginalVelkShell::placeHeader()
{
    if (!_strip)
        return;
    const bool custom = _services.window && _services.window->custom();
    // Null when the window has no frame of its own or none lies above the shell; the header then
    // goes into the shell's column.
    WindowFrame* frame = custom ? WindowFrame::outermost(this) : nullptr;
    if (frame) {
        // This runs on every pass, so the strip is moved only when it is not in the frame already.
        if (_strip->parentWidget() != frame)
            frame->addTopBar(_strip);
        themeHeader();
        _strip->show();
        _strip->raise();
        return;
    }
    if (_strip->parentWidget() != _root) {
        _strip->setParent(_root);
        // Index 0 puts the strip back above the body. The cast relies on the vertical layout the
        // constructor gave the root.
        static_cast<QVBoxLayout*>(_root->layout())->insertWidget(0, _strip);
    }
    // Inside the shell the header disappears in focus mode; in the window's frame, above, it is
    // shown in either mode.
    _strip->setVisible(!flags().focusMode);
}

void OriginalVelkShell::buildSlots(const Flags& f)
{
    const QString key = QStringLiteral("desktop-account-") + _store->accountId();
    if (!_accountBox || key != _accountKey) {
        // Another account: every held page, the extra page and the studio go.
        // The area lets go of them first: placing a retired one would show it
        // as a window of its own, which takes the activation from the program.
        QWidget* pane = _area->pane();
        QWidget* divider = _area->divider();
        _area->setStack(nullptr);
        _area->setStudio(nullptr, nullptr, 0);
        retireWidget(_accountBox);
        retireWidget(pane);
        retireWidget(divider);
        // Forgotten by hand, so that the next build cannot offer a page of the former account for
        // reuse.
        _studioPage.clear();
        _extraPage.clear();
        _extraKey.clear();
        _held.fill(nullptr);
        _accountKey = key;
        auto* box = new QWidget(_area);
        box->setObjectName(key);
        auto* stack = new QStackedLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < int(_slots.size()); ++i) {
            QWidget* slotBox = shellSlotBox(box, QStringLiteral("desktop-slot-") + QString::number(i));
            _slots[std::size_t(i)] = slotBox;
            // Added in order, so that a stack index equals the section number and index 8 is the
            // extra slot. The setCurrentIndex call below depends on it.
            stack->addWidget(slotBox);
        }
        _accountBox = box;
        _area->setStack(box);
    }

    for (int section = 0; section < int(_held.size()); ++section) {
        // Sections the model does not hold are passed over: their pages are neither made nor
        // refreshed.
        if (!_model->heldSections().contains(section))
            continue;
        QPointer<HeldPage>& held = _held[std::size_t(section)];
        if (!held) {
            QWidget* slotBox = _slots[std::size_t(section)];
            QPointer<OriginalVelkShell> self(this);
            // Made once per section and account. Later passes only call build() on it, which
            // decides whether the page needs rebuilding.
            held = new HeldPage(
                section,
                [self, section, slotBox](bool active, QWidget* built) -> QWidget* {
                    return self ? self->buildSectionPage(section, active, built, slotBox) : built;
                },
                slotBox);
            slotBox->layout()->addWidget(held);
        }
        held->build(_model->sectionActive(section));
    }
    buildExtra();
    auto* stack = static_cast<QStackedLayout*>(_accountBox->layout());
    // Switched after the pages are built, so that the slot coming to the front already has its
    // content.
    stack->setCurrentIndex(f.extraShown ? shellExtraSlot : _model->currentSection());
}

// Asks the host for its own page at this path. Null means that there is no builder, that it
// declined, or that it made something other than a widget; callers then turn to WorkspacePages.
QWidget* OriginalVelkShell::hostPage(const QString& path, QWidget* parent) const
{
    const auto& builder = _model->inputs().extraPageBuilder;
    if (!builder)
        return nullptr;
    QObject* made = builder(parent, path);
    if (!made)
        return nullptr;
    auto* page = qobject_cast<QWidget*>(made);
    if (!page) {
        delete made;
        return nullptr;
    }
    // The mark is what lets buildSectionPage recognise the page at the next pass.
    page->setProperty(shellHostPageFlag, true);
    return page;
}

QWidget* OriginalVelkShell::buildSectionPage(int section, bool active, QWidget* built, QWidget* parent)
{
    // A host's page is never rebuilt here; it stays until its slot is discarded.
    if (built && built->property(shellHostPageFlag).toBool())
        return built;
    // The host is asked only while the section has no page. Once a page from WorkspacePages stands
    // there, later passes go on updating that one.
    if (!built) {
        if (QWidget* page = hostPage(workspace::sectionPath(section), parent))
            return page;
    }
    WorkspacePageRequest request;
    request.store = _store;
    request.parent = parent;
    request.path = workspace::sectionPath(section);
    request.active = active;
    auto* model = _model.get();
    request.navigate = [model](workspace::VelkPage page) { model->_navigate(page); };
    request.open = [model](const QString& title, const QString& path) { model->_openDesktop(title, path); };
    return pages()->build(sectionPageId(section), request, built);
}

void OriginalVelkShell::buildExtra()
{
    QWidget* slotBox = _slots[shellExtraSlot];
    const std::optional<QString>& extra = _model->extraPath();
    // Closing the extra page also forgets its key, so opening the same path again builds a new
    // page.
    if (!extra) {
        placeShellPage(slotBox, _extraPage, nullptr);
        _extraPage.clear();
        _extraKey.clear();
        return;
    }
    const QString part = workspace::workspacePathPart(*extra);
    // The key decides whether the present page may stay. The fund and the academy go by owner
    // instead of path: owner "u1" with the title "Fund" gives "fund:u1", a line break and "Fund",
    // so a change of owner or title makes a new page.
    QString key = *extra;
    if (part == QLatin1String("/app/fund"))
        key = QStringLiteral("fund:") + _store->owner();
    else if (part == QLatin1String("/app/academy"))
        key = QStringLiteral("academy:") + _store->owner();
    key += QLatin1Char('\n') + _model->extraTitle();
    if (key != _extraKey || !_extraPage) {
        // The old page leaves before the host is asked, and _extraPage is cleared, so the new page
        // cannot be built from one made for another key.
        placeShellPage(slotBox, _extraPage, nullptr);
        _extraPage.clear();
        _extraKey = key;
        _extraFromHost = false;
        if (QWidget* page = hostPage(*extra, slotBox)) {
            _extraFromHost = true;
            placeShellPage(slotBox, nullptr, page);
            _extraPage = page;
        }
    }
    // A host's page gets no updates from here; it stays untouched until the key changes.
    if (_extraFromHost)
        return;
    QWidget* page = _desktopExtra(_extraPage, slotBox);
    placeShellPage(slotBox, _extraPage, page);
    _extraPage = page;
}

QWidget* OriginalVelkShell::_desktopExtra(QWidget* built, QWidget* parent)
{
    // Call this only while an extra path is open: the optional is read without a check.
    const QString path = *_model->extraPath();
    const QString part = workspace::workspacePathPart(path);
    auto* model = _model.get();
    WorkspacePageRequest request;
    request.store = _store;
    request.parent = parent;
    request.path = path;
    request.title = _model->extraTitle();
    request.open = [model](const QString& title, const QString& path) { model->_openDesktop(title, path); };

    static const QList<std::pair<QString, WorkspacePageId>> byPath{
        {QStringLiteral("/app/affiliates"), WorkspacePageId::affiliates},
        {QStringLiteral("/app/scale-up"), WorkspacePageId::scaleUp},
        {QStringLiteral("/app/feed"), WorkspacePageId::feed},
        {QStringLiteral("/app/fund"), WorkspacePageId::fund},
        {QStringLiteral("/app/academy"), WorkspacePageId::academy},
        {QStringLiteral("/app/order-flow"), WorkspacePageId::orderFlow},
        {QStringLiteral("/app/smart-calendar"), WorkspacePageId::smartCalendar},
        {QStringLiteral("/app/journal"), WorkspacePageId::journal},
        {QStringLiteral("/app/calendar"), WorkspacePageId::calendar},
        {QStringLiteral("/app/notifications"), WorkspacePageId::notifications},
    };
    if (part == QLatin1String("/app/setup")) {
        // Nothing built yet also gives null here, and a new setup page is made in either case.
        auto* setup = dynamic_cast<DesktopSetupPage*>(built);
        if (!setup)
            setup = new DesktopSetupPage(parent);
        WorkspacePageRequest card = request;
        card.title.clear();
        card.parent = setup->card;
        // Whatever title the card passes, the page it leads to opens as "Account setup"; the guide
        // below does the same with its own title.
        card.open = [model](const QString&, const QString& path) {
            model->_openDesktop(QStringLiteral("Account setup"), path);
        };
        QWidget* cardPage = pages()->build(WorkspacePageId::accountSetup, card, setup->cardPage);
        placeShellPage(setup->card, setup->cardPage, cardPage);
        setup->cardPage = cardPage;
        WorkspacePageRequest guide = request;
        guide.title.clear();
        guide.parent = setup->guide;
        guide.open = [model](const QString&, const QString& path) {
            model->_openDesktop(QStringLiteral("Velk guide"), path);
        };
        QWidget* guidePage = pages()->build(WorkspacePageId::onboardingTour, guide, setup->guidePage);
        placeShellPage(setup->guide, setup->guidePage, guidePage);
        setup->guidePage = guidePage;
        return setup;
    }
    for (const auto& [routePath, id] : byPath) {
        if (part == routePath) {
            // Of the extra pages only the journal and the calendar can switch to a section through
            // navigate; the others lead on through open alone.
            if (id == WorkspacePageId::journal || id == WorkspacePageId::calendar)
                request.navigate = [model](workspace::VelkPage page) { model->_navigate(page); };
            return pages()->build(id, request, built);
        }
    }
    // Any other path: the account tools page for the whole path, held per
    // account and path.
    return pages()->build(WorkspacePageId::tools, request, built);
}

QWidget* OriginalVelkShell::buildStudioPage(QWidget* built, QWidget* parent)
{
    // As with the sections, a host's page is kept as it is, and the host is asked only when there
    // is no page yet.
    if (built && _studioFromHost)
        return built;
    if (!built) {
        if (QWidget* page = hostPage(shellOrderFlowPath, parent)) {
            _studioFromHost = true;
            return page;
        }
    }
    _studioFromHost = false;
    QPointer<OriginalVelkShell> self(this);
    WorkspacePageRequest request;
    request.store = _store;
    request.parent = parent;
    request.path = shellOrderFlowPath;
    request.title = workspacePageTitle(WorkspacePageId::orderFlow);
    // The page exists only while the studio shows, so toggling from here closes it.
    request.close = [self] {
        if (self)
            self->toggleStudio();
    };
    return pages()->build(WorkspacePageId::orderFlow, request, built);
}

void OriginalVelkShell::syncStudio(const Flags& f)
{
    const int contentWidth = _area->width();
    // Measured on the area itself, as the pane must fit there. Lack of room leaves the stored wish
    // alone, so the studio returns once the window is wide enough.
    const bool shown = f.studioVisible && contentWidth >= studioMinContentWidth;
    if (!shown) {
        if (_area->pane()) {
            retireWidget(_area->pane());
            retireWidget(_area->divider());
            _studioPage.clear();
            _area->setStudio(nullptr, nullptr, 0);
        }
        return;
    }
    // During a drag the live share takes precedence; the store learns of it only when the drag
    // ends.
    const double share = _liveShare.value_or(_store->desktopTerminalStudioShare());
    QWidget* pane = _area->pane();
    QWidget* divider = _area->divider();
    // The divider and the pane are made together and retired together, so checking the pane is
    // enough for both.
    if (!pane) {
        divider = new StudioDivider(this, _area);
        pane = new TerminalStudioPane(QStringLiteral("terminal-studio-") + _store->accountId(), _area);
    }
    QWidget* page = buildStudioPage(_studioPage, pane);
    placeShellPage(pane, _studioPage, page);
    _studioPage = page;
    _area->setStudio(divider, pane, studioPaneWidth(share, contentWidth));
}

// ------------------------------------------------------------------ actions

void OriginalVelkShell::toggleFocus()
{
    if (!flags().focusCapable)
        return;
    _focus = !_focus;
    // The focus flag lives in the shell, not in the model or the store, so no signal would bring
    // about this pass.
    _desktopShell();
    // The rebuild may have hidden the control that had focus (the sidebar, a
    // page's header button): the frame's focus node takes it, as when shown.
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || focused == window() || !focused->isVisible())
        _root->setFocus(Qt::OtherFocusReason);
}

void OriginalVelkShell::toggleSidebar()
{
    const Flags f = flags();
    // Writes the opposite of what is on screen; the redraw comes through the store's changed
    // signal.
    _store->setDesktopSidebarCollapsed(!f.collapsed, f.terminalShown);
}

// The empty first argument means that no new share is given, only the visibility flips.
void OriginalVelkShell::toggleStudio() { _store->setDesktopTerminalStudio(std::nullopt, !_store->desktopTerminalStudioVisible()); }

void OriginalVelkShell::openJump()
{
    // The namespace is needed because this method hides the free function of the same name.
    auto shown = ui::openJump(this, *_model);
    Q_UNUSED(shown);
}

void OriginalVelkShell::openMenu()
{
    // The task completes only when the panel closes, and nothing here waits for it.
    auto shown = MemberMenu::_openMenu(MemberMenuShell{_model.get(), this, _voiceRowKey});
    Q_UNUSED(shown);
}

void OriginalVelkShell::dragStudio(qreal dx)
{
    const int contentWidth = _area->width();
    // Guards the division below, and ignores a drag whose pane has gone in the meantime.
    if (contentWidth <= 0 || !_area->pane())
        return;
    // Starts from the width on screen, which may differ from the stored share because of the pixel
    // limits. A 600 px pane in 1500 px of content, dragged 75 px to the left, gives (600 + 75) /
    // 1500 = 0.45 before the share limits apply.
    _liveShare = std::clamp((_area->paneWidth() - dx) / contentWidth, minStudioShare, maxStudioShare);
    _desktopShell();
}

void OriginalVelkShell::endStudioDrag()
{
    // A press without any movement leaves no live share, and then nothing is stored.
    if (!_liveShare)
        return;
    const double share = *_liveShare;
    // Reset before the store is written: the redraw that follows must read the stored share, which
    // a leftover live share would go on overriding.
    _liveShare.reset();
    _store->setDesktopTerminalStudio(share);
}

// -------------------------------------------------------------- key bindings

bool OriginalVelkShell::handleKey(const QKeyEvent& event)
{
    // Keypad digits never select a section.
    if (event.modifiers() & Qt::KeypadModifier)
        return false;
    // Keeps only the four modifiers that matter, so that the exact comparisons below are not upset
    // by other bits.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Exactly one modifier, Ctrl or Meta. Ctrl+Alt does not match, which leaves characters typed
    // with AltGr on Windows to the text fields.
    const bool command = mods == Qt::ControlModifier || mods == Qt::MetaModifier;
    const bool commandShift =
        mods == (Qt::ControlModifier | Qt::ShiftModifier) || mods == (Qt::MetaModifier | Qt::ShiftModifier);
    const Flags f = flags();
    const int key = event.key();
    if (command && key >= Qt::Key_1 && key <= Qt::Key_8) {
        // Ctrl+1 selects section 0, and Ctrl+6 gives 6 - 1 = 5, the Terminal.
        _model->_select(key - Qt::Key_1);
        return true;
    }
    if (command && key == Qt::Key_B) {
        toggleSidebar();
        return true;
    }
    if (command && key == Qt::Key_K) {
        openJump();
        return true;
    }
    // Where focus mode is not possible the key is not consumed and goes on to the focused widget.
    if (commandShift && key == Qt::Key_F && f.focusCapable) {
        toggleFocus();
        return true;
    }
    // Escape is taken only to leave focus mode; otherwise the page keeps it.
    if (mods == Qt::NoModifier && key == Qt::Key_Escape && f.focusMode) {
        toggleFocus();
        return true;
    }
    if (commandShift && key == Qt::Key_O && f.terminalShown) {
        toggleStudio();
        return true;
    }
    return false;
}

bool OriginalVelkShell::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers a key press to the native window object before the widget, and the widget check
    // keeps one press from being handled twice. A hidden shell does not react at all.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !isVisible())
        return QWidget::eventFilter(watched, event);
    // The frame's keys hold wherever focus sits in its window: on the header
    // in the window frame's overlay, or on the window itself once a rebuild
    // removed the focused control. Other windows (panels, dialogs) keep theirs.
    auto* target = static_cast<QWidget*>(watched);
    if (target != this && !isAncestorOf(target) && target->window() != window())
        return QWidget::eventFilter(watched, event);
    try {
        // Returning true ends the delivery, so the focused control does not see the key and the
        // press does not travel up to its parents.
        if (handleKey(*static_cast<QKeyEvent*>(event)))
            return true;
    } catch (...) {
        // A failing action must not end the program from inside an event handler.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OriginalVelkShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Left until the first show, when the shell has its place in the tree and the look-up for the
    // update scope above it can succeed. Later shows only place the header again.
    if (!_mounted) {
        _mounted = true;
        _model->mount();
        if (WorkspaceUpdateScope* updates = WorkspaceUpdateScope::of(this))
            connect(updates, &WorkspaceUpdateScope::changed, this, &OriginalVelkShell::_desktopShell);
        _desktopShell();
        _root->setFocus(Qt::OtherFocusReason);
    }
    placeHeader();
}

void OriginalVelkShell::resizeEvent(QResizeEvent* event)
{
    // Only the scope is refreshed here; the studio pane follows the content area's own resize.
    QWidget::resizeEvent(event);
    // Whether the studio is offered depends on the window's width.
    updateScope(flags());
}

void OriginalVelkShell::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themeOf(this).scheme.surface); }

void OriginalVelkShell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        themeHeader();
}

void OriginalVelkShell::themeHeader()
{
    // In the window's frame the strip sits outside the shell's tree: it takes
    // the shell's theme itself, or it would keep the window's.
    const VelkTheme& theme = themeOf(this);
    // Compares the theme objects by address, not by content. As this runs on every pass, the early
    // return avoids remaking the header's glyphs each time.
    if (!_strip || &themeOf(_strip) == &theme)
        return;
    applyVelkTheme(_strip, theme);
    // Its glyphs are pictures in the ink they were made with: make them again.
    _strip->header()->setFields(DesktopHeaderFields(_strip->header()->fields()));
}

} // namespace velk::ui

#include "moc_original_velk_shell.cpp"
