/*
 * Builds the member's menu as a list of rows inside a panel, along with its notification row and
 * the panel for choosing the glass level. _openMenu shows the panel and creates the menu in it;
 * the constructor lays out the rows, and a tap that leads to another page goes through leadAway,
 * which closes the panel before the page opens. The store is the shared state: its changed signal
 * runs followStore and GlassAppearancePanel::follow, which write its values back into the
 * controls, while the controls call the store's setters. Sounds, voice and glass level are set
 * without closing the menu.
 */
#include "workspace/ui/desktop/member_menu.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/desktop/desktop_chat.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/desktop_jump.h"
#include "workspace/ui/desktop/menu_controls.h"
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/post_frame.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace velk::ui {

namespace {

// Shared by the page tiles and the locked fund icon, so that the titles beside them line up.
constexpr int featureTileSize = 36;

// The colour is read from the parent's theme when the glyph is made, so the parent must already
// stand inside the panel.
QWidget* chevron(QWidget* parent)
{
    return new IconGlyph(icons::chevronRight, 18, themeOf(parent).muted(), parent);
}

QWidget* menuGlyph(char32_t codePoint, QWidget* parent)
{
    return new IconGlyph(codePoint, 20, themeOf(parent).ink(), parent);
}

} // namespace

// -------------------------------------------------------- NotificationMenuItem

NotificationMenuItem::NotificationMenuItem(std::function<void()> onTap, workspace::MemberActivity* activity,
                                           QWidget* lookup, QWidget* parent)
    : QWidget(parent)
{
    // With no activity, neither given nor found from the lookup widget, the item stays an empty
    // widget; badge() and subtitle() test for the parts that are then not made.
    setObjectName(QStringLiteral("menu-notifications"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (!activity)
        activity = workspace::MemberActivityScope::of(lookup ? lookup : parent);
    if (!activity)
        return;
    // The count is read once, when the item is built. With 0 unread the badge is empty and the
    // subtitle is the general text; with 3 the subtitle is "3 unread updates".
    const int count = activity->unread();
    _bell = new HeaderIconButton(icons::bell, QString(), 20, this);
    // The bell lets clicks through to the row around it, so a tap on the icon counts as a tap on
    // the row.
    _bell->setAttribute(Qt::WA_TransparentForMouseEvents);
    _bell->setBadge(count > 0 ? unreadBadgeLabel(count) : QString());
    const QString subtitle = count < 1 ? QStringLiteral("Account updates and progress")
                                       : QString::number(count) + QStringLiteral(" unread updates");
    _row = new MenuRow(_bell, QStringLiteral("Notifications"), subtitle, chevron(this), this);
    connect(_row, &MenuRow::tapped, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    column->addWidget(_row);
}

QString NotificationMenuItem::badge() const { return _bell ? _bell->badge() : QString(); }
QString NotificationMenuItem::subtitle() const { return _row ? _row->subtitle() : QString(); }

// ---------------------------------------------------------------- Glass panel

QString glassNote(int level, bool solidRequired)
{
    // The accessibility requirement is tested before the level: level 0 with solidRequired gives
    // the accessibility note, not the "Clear" one. Without it, 0 and 1 have their own texts and
    // any other value reads as Solid.
    if (solidRequired)
        return QStringLiteral("Your device accessibility settings currently require Solid glass.");
    switch (level) {
    case 0:
        return QStringLiteral("Clear: transparent lens, stronger edge refraction.");
    case 1:
        return QStringLiteral("Balanced: frosted glass for comfortable contrast.");
    default:
        return QStringLiteral("Solid: opaque navigation with refraction and blur off.");
    }
}

// The lookup widget stands for the place the panel was opened from: the enclosing glass scope and
// the platform settings are searched from there, not from the panel. It may be null, and then
// neither is followed.
GlassAppearancePanel::GlassAppearancePanel(workspace::VelkStore& store, QWidget* lookup, QWidget* parent)
    : QWidget(parent), _store(&store), _lookup(lookup)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 4, 24, 28);
    column->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Liquid Glass"), content);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    column->addSpacing(8);
    auto* text = new QLabel(QStringLiteral("Choose how much light passes through navigation and controls. "
                                           "Your charts and trading data stay clear."),
                            content);
    text->setWordWrap(true);
    setTextRole(text, TextRole::bodyMedium);
    column->addWidget(text);
    column->addSpacing(16);

    // The preview gets a glass scope of its own, whose level follow() sets from the store. High
    // contrast is taken over from the enclosing scope.
    auto* previewHolder = new QWidget(content);
    const LiquidGlassScope* enclosing = lookup ? LiquidGlassScope::of(lookup) : nullptr;
    _scope = new LiquidGlassScope(previewHolder, store.glassLevel(), enclosing && enclosing->highContrast());
    auto* previewColumn = new QVBoxLayout(previewHolder);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->addWidget(new GlassModePreview(previewHolder));
    column->addWidget(previewHolder);
    column->addSpacing(18);

    // The values 0, 1 and 2 are the store's glass levels themselves: they go to setGlassLevel
    // unchanged and are the numbers glassNote reads, so the three places have to agree.
    _levels = new SegmentedChoice({{0, QStringLiteral("Clear")}, {1, QStringLiteral("Balanced")}, {2, QStringLiteral("Solid")}},
                                  store.glassLevel(), content);
    _levels->setObjectName(QStringLiteral("glass-level"));
    // The choice stays open while accessibility requires solid glass: the
    // member's level is kept for when it no longer does.
    connect(_levels, &SegmentedChoice::chosen, this, [this](const QVariant& value) {
        if (_store)
            _store->setGlassLevel(value.toInt());
    });
    column->addWidget(_levels);
    column->addSpacing(14);
    _note = new QLabel(content);
    _note->setObjectName(QStringLiteral("glass-note"));
    _note->setWordWrap(true);
    _note->setFont(velkFont(themeOf(lookup ? lookup : parent), 12));
    column->addWidget(_note);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Three sources can change what is shown: the store's level, the platform's contrast setting
    // and the enclosing scope. All lead to the same follow(), which reads everything again, so it
    // does not matter which one fired.
    connect(&store, &workspace::VelkStore::changed, this, &GlassAppearancePanel::follow);
    if (auto* settings = lookup ? PlatformSettings::of(lookup) : nullptr)
        connect(settings, &PlatformSettings::changed, this, &GlassAppearancePanel::follow);
    if (enclosing)
        connect(enclosing, &LiquidGlassScope::changed, this, &GlassAppearancePanel::follow);
    // Called last because follow() writes to the scope, the choice and the note without testing
    // them; it also gives the note its first text.
    follow();
}

// Either source is enough: high contrast in the enclosing scope, or increased contrast in the
// platform settings. A source that is not found counts as not requiring solid glass.
bool GlassAppearancePanel::solidRequired() const
{
    const LiquidGlassScope* enclosing = _lookup ? LiquidGlassScope::of(_lookup) : nullptr;
    const PlatformSettings* settings = _lookup ? PlatformSettings::of(_lookup) : nullptr;
    return (enclosing && enclosing->highContrast()) || (settings && settings->increasedContrast());
}

void GlassAppearancePanel::follow()
{
    // Once the store is gone the panel keeps showing its last state.
    if (!_store)
        return;
    const int level = _store->glassLevel();
    const LiquidGlassScope* enclosing = _lookup ? LiquidGlassScope::of(_lookup) : nullptr;
    // The stored level is passed on even while solid glass is required; the contrast flag travels
    // beside it instead of replacing it. With level 0 and solid required, the choice still shows
    // "Clear" while the note explains the requirement.
    _scope->set(level, enclosing && enclosing->highContrast());
    _levels->setSelected(level);
    _note->setText(glassNote(level, solidRequired()));
}

QString GlassAppearancePanel::note() const { return _note->text(); }

GlassAppearanceButton::GlassAppearanceButton(workspace::VelkStore& store, QWidget* lookup, QWidget* parent)
    : QToolButton(parent), _store(&store), _lookup(lookup)
{
    setObjectName(QStringLiteral("glass-appearance"));
    setAutoRaise(true);
    setIcon(glyphIcon(icons::stars, themeOf(parent).ink()));
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("Glass appearance"));
    setAccessibleName(QStringLiteral("Glass appearance"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &GlassAppearanceButton::open);
}

void GlassAppearanceButton::open()
{
    if (!_store)
        return;
    // The builder captures guarded pointers rather than this, so it does not depend on the button.
    // If the store is gone by the time it runs, the panel gets an empty widget. Without a lookup
    // widget the button itself serves as the starting point.
    QPointer<workspace::VelkStore> store = _store;
    QPointer<QWidget> lookup = _lookup ? _lookup : QPointer<QWidget>(this);
    _panel = openVelkPanel(this, [store, lookup](VelkPanel& panel) -> QWidget* {
        return store ? new GlassAppearancePanel(*store, lookup, &panel) : new QWidget(&panel);
    });
}

// ------------------------------------------------------------------ MemberMenu

MemberMenu::MemberMenu(MemberMenuShell shell, VelkPanel& panel, QWidget* parent)
    : QWidget(parent), _shell(std::move(shell)), _panel(&panel)
{
    setObjectName(QStringLiteral("member-menu"));
    // The title row carries the menu's own close button: the panel shows no second one.
    if (panel.closeButton())
        panel.closeButton()->hide();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(20, 0, 20, 24);
    _list->setSpacing(2);
    // Keeps the content's size limits in step with the layout, so the scroll range grows when the
    // voice row is added to an open menu.
    _list->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Placed in the scroll area before any row is made: the glyphs read their colours from the
    // content's theme at creation, which needs the content to be inside the panel by then.
    _scroll->setWidget(content);
    outer->addWidget(_scroll);

    // Null when the shell has no model. The menu is still built, but without the feed, fund,
    // academy and glass rows.
    workspace::VelkStore* s = store();
    QWidget* lookup = _shell.context;

    // 1: the title with its close button.
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Your Velk"), content);
    setTextRole(title, TextRole::titleLarge);
    titleRow->addWidget(title, 1);
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("menu-close"));
    close->setAutoRaise(true);
    close->setIcon(glyphIcon(icons::x, themeOf(this).ink()));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("Close Velk menu"));
    close->setAccessibleName(QStringLiteral("Close Velk menu"));
    // An empty function means that the panel closes and nothing follows.
    connect(close, &QToolButton::clicked, this, [this] { leadAway({}); });
    titleRow->addWidget(close);
    _list->addLayout(titleRow);
    _list->addSpacing(8);

    // 2: notifications, with the activity above the shell.
    if (workspace::MemberActivity* activity = lookup ? workspace::MemberActivityScope::of(lookup) : nullptr) {
        // The callback runs after the panel has closed, so the activity is held by a guarded
        // pointer and tested again. onOpenNotifications() returns the function to run, and it may
        // be empty.
        QPointer<workspace::MemberActivity> watched(activity);
        auto* item = new NotificationMenuItem([this, watched] {
            leadAway([watched] {
                if (watched && watched->onOpenNotifications())
                    watched->onOpenNotifications()();
            });
        }, activity, lookup, content);
        _list->addWidget(item);
    }
    // 3: chats, once the chat joins the workspace.
    const auto lead = [this](std::function<void()> then) { leadAway(then); };
    // A null entry means there is no chat to offer, and the list gets no row. The entry receives
    // leadAway so that it, too, closes the panel before opening anything.
    if (QWidget* chats = desktopChatMenuEntry(lookup, lead, content))
        _list->addWidget(chats);

    // Row actions capture the model, not the menu, because they run after the panel has closed,
    // when the menu may already be destroyed.
    QPointer<workspace::OriginalVelkShellModel> model = _shell.model;
    const auto navigate = [model](workspace::VelkPage page) {
        return [model, page] {
            if (model)
                model->_navigate(page);
        };
    };
    const auto tile = [content](const QString& name, char32_t fallback) {
        return new FeatureIcon(name, fallback, featureTileSize, content);
    };

    // 4: the feed.
    if (offered()) {
        addRow(tile(QStringLiteral("Quenzar Feed"), icons::messageCircle), QStringLiteral("Quenzar Feed"),
               QStringLiteral("Member discussions"), [model] {
                   if (model)
                       model->_openFeed();
               });
    }
    // 5 to 7.
    addRow(tile(QStringLiteral("History"), icons::rotateCcwClock), QStringLiteral("History"), {},
           navigate(workspace::VelkPage::history));
    addRow(tile(QStringLiteral("Stats"), icons::chartNoAxesCombined), QStringLiteral("Stats"), {},
           navigate(workspace::VelkPage::analytics));
    addRow(tile(QStringLiteral("Trade Manager"), icons::slidersHorizontal), QStringLiteral("Trade Manager"), {},
           navigate(workspace::VelkPage::bots));
    // 8 and 9: the private fund and the academy.
    if (offered()) {
        // The row starts out locked and without a trailing mark; followStore, called at the end of
        // this constructor, gives it its real state.
        _list->addWidget(_fundMenuRow());
        QPointer<MemberMenu> self(this);
        MenuRow* academy = addRow(tile(QStringLiteral("Academy"), icons::graduationCap), QStringLiteral("Academy"),
                                  QStringLiteral("Books and videos from Quenzar"), [self] {
                                      if (self)
                                          self->_openAcademy();
                                  });
        academy->setObjectName(QStringLiteral("academy-menu-entry"));
    }
    // 10 to 13.
    addRow(tile(QStringLiteral("Research"), icons::flaskConical), QStringLiteral("Research"), {},
           navigate(workspace::VelkPage::strategy));
    addRow(tile(QStringLiteral("Journal"), icons::notebookPen), QStringLiteral("Journal"), {},
           navigate(workspace::VelkPage::journal));
    addRow(tile(QStringLiteral("Trading accounts"), icons::wallet), QStringLiteral("Trading accounts"), {},
           navigate(workspace::VelkPage::accounts));
    addRow(tile(QStringLiteral("All Velk features"), icons::layoutGrid), QStringLiteral("All Velk features"), {},
           navigate(workspace::VelkPage::more));
    // 14.
    _list->addSpacing(6);
    _list->addWidget(makeDivider(content));
    _list->addSpacing(6);
    // 15: app updates over the whole window, from the shell's own place.
    QPointer<QWidget> shellContext = _shell.context;
    // The update page needs both the shell's widget and the store after the panel has closed, so
    // both are guarded and tested at the tap. Nothing here waits for the opening to finish.
    QPointer<workspace::VelkStore> storeRef = s;
    addRow(menuGlyph(icons::download, content), QStringLiteral("App updates"), {}, [shellContext, storeRef] {
        if (!shellContext || !storeRef)
            return;
        auto opening = openWorkspace(shellContext, *storeRef, QStringLiteral("App updates"), QStringLiteral("/app/updates"));
        Q_UNUSED(opening);
    }, false);
    // 16: appearance toggles first, then closes.
    const bool dark = s && s->dark();
    auto* appearance = new MenuRow(menuGlyph(dark ? icons::sun : icons::moon, content),
                                   dark ? QStringLiteral("Light appearance") : QStringLiteral("Dark appearance"), {},
                                   nullptr, content);
    appearance->setObjectName(QStringLiteral("menu-appearance"));
    connect(appearance, &MenuRow::tapped, this, [this, storeRef] {
        if (storeRef)
            storeRef->toggleTheme();
        leadAway({});
    });
    _list->addWidget(appearance);
    // 17: sounds and voice.
    _list->addWidget(buildSounds());
    // 18: glass appearance.
    if (s) {
        auto* glass = new MenuRow(menuGlyph(icons::stars, content), QStringLiteral("Glass appearance"), {},
                                  new GlassAppearanceButton(*s, lookup, content), content);
        // Only the button at the row's end reacts; the row itself is not a second way to open the
        // panel.
        glass->setPressable(false);
        _list->addWidget(glass);
    }
    _list->addStretch(1);

    // Connected after all rows exist, since followStore uses the sounds row and its switch without
    // testing them. The direct call that follows brings the rows to the store's present state
    // without waiting for a change.
    if (s)
        connect(s, &workspace::VelkStore::changed, this, &MemberMenu::followStore);
    followStore();
}

QCoro::Task<void> MemberMenu::_openMenu(MemberMenuShell shell)
{
    // The shell is taken by value, so this coroutine and the builder each keep their own copy
    // while the panel is awaited. Without a context widget or a model no panel is shown.
    QWidget* context = shell.context;
    if (!context || !shell.model)
        co_return;
    // Made inside the panel, so that every icon built below reads the
    // panel's theme rather than the light one of a widget without parents.
    auto shown =
        showVelkPanel(context, [shell](VelkPanel& panel) -> QWidget* { return new MemberMenu(shell, panel, &panel); });
    co_await std::move(shown);
}

// Asked of the model on each call instead of being kept, so callers must expect null.
workspace::VelkStore* MemberMenu::store() const { return _shell.model ? _shell.model->store() : nullptr; }

bool MemberMenu::offered() const
{
    const workspace::VelkStore* s = store();
    return s && desktopFundOffered(*s);
}

// The common way out of the menu: closes the panel, then runs what was chosen. An empty function
// only closes.
void MemberMenu::leadAway(const std::function<void()>& then)
{
    // The panel goes first, so what follows happens in the window below it.
    const std::function<void()> next = then;
    // The function was copied first because the reference may point into a connection owned by a
    // row of this menu, and closing can destroy both. After this call only the local copy may be
    // used, no member.
    if (_panel)
        _panel->done(QDialog::Rejected);
    if (next)
        next();
}

MenuRow* MemberMenu::addRow(QWidget* leading, const QString& title, const QString& subtitle,
                            const std::function<void()>& then, bool withChevron)
{
    QWidget* content = _scroll->widget();
    auto* row = new MenuRow(leading, title, subtitle, withChevron ? chevron(content) : nullptr, content);
    // Each row made here closes the panel first and then runs its action. An action that needs the
    // menu itself must hold it by a guarded pointer, as the academy row does.
    connect(row, &MenuRow::tapped, this, [this, then] { leadAway(then); });
    _list->addWidget(row);
    return row;
}

MenuRow* MemberMenu::_fundMenuRow()
{
    // Made once and kept in _fund; followStore takes a null _fund to mean that the menu has no
    // fund row.
    if (_fund)
        return _fund;
    QWidget* content = _scroll->widget();
    _fundIcon = new LockedFeatureIcon(QStringLiteral("Private fund"), icons::vault, featureTileSize, true, content);
    _fund = new MenuRow(_fundIcon, QStringLiteral("Private fund"), {}, nullptr, content);
    _fund->setObjectName(QStringLiteral("fund-menu-entry"));
    // A locked row opens the fund page all the same: it leads through the application.
    QPointer<MemberMenu> self(this);
    connect(_fund, &MenuRow::tapped, this, [this, self] {
        leadAway([self] {
            if (self)
                self->_openFund();
        });
    });
    return _fund;
}

void MemberMenu::_openFund()
{
    // Tested again at the tap, because the store may have changed since the row was built, for
    // instance by a sign-out. The row then leads nowhere.
    if (offered() && _shell.model)
        _shell.model->_openDesktop(QStringLiteral("Private fund"), QStringLiteral("/app/fund"));
}

void MemberMenu::_openAcademy()
{
    if (offered() && _shell.model)
        _shell.model->_openDesktop(QStringLiteral("Academy"), QStringLiteral("/app/academy"));
}

QWidget* MemberMenu::buildSounds()
{
    QWidget* content = _scroll->widget();
    // The sounds row has a column of its own, so that the voice row added later lands directly
    // beneath it and not at the end of the menu.
    auto* block = new QWidget(content);
    _soundsColumn = new QVBoxLayout(block);
    _soundsColumn->setContentsMargins(0, 0, 0, 0);
    _soundsColumn->setSpacing(2);
    _soundsSwitch = new ToggleSwitch({44, 24}, block);
    _soundsRow = new MenuRow(new IconGlyph(icons::volume2, 20, themeOf(content).ink(), block), QStringLiteral("Sounds"),
                             QStringLiteral("A voice for orders filled, trades closed, messages and notifications"),
                             _soundsSwitch, block);
    _soundsRow->setObjectName(QStringLiteral("menu-sounds"));
    // clicked comes from the member's action, not from setChecked, so followStore can set the
    // switch without calling back here. The switch passes its new state, while a tap on the row
    // passes the opposite of the store's: with sounds on, it asks for off.
    connect(_soundsSwitch, &QAbstractButton::clicked, this, [this](bool on) { changeSounds(on); });
    connect(_soundsRow, &MenuRow::tapped, this, [this] {
        if (workspace::VelkStore* s = store())
            changeSounds(!s->sounds());
    });
    _soundsColumn->addWidget(_soundsRow);
    return block;
}

void MemberMenu::changeSounds(bool on)
{
    workspace::VelkStore* s = store();
    if (!s)
        return;
    // The store is set before scrolling is requested: the voice row is made by followStore on the
    // store's changed signal, and the scroll waits for a later frame, by which time the row can
    // exist.
    s->setSounds(on);
    if (on)
        _bringVoiceRowIntoView();
}

void MemberMenu::followStore()
{
    // Safe to repeat: it reads the store and changes the rows to match, whatever the signal was
    // about.
    workspace::VelkStore* s = store();
    if (!s)
        return;
    if (_fund) {
        const bool locked = s->fundLocked();
        _fundIcon->setLocked(locked);
        _fund->setSubtitle(locked ? QStringLiteral("By application") : QString());
        // A fresh mark is made on each run and named after the lock state, then kept only if the
        // row has none or one of the other name. On the first run the lock goes in; on a later
        // change with the fund still locked the names match and the new glyph is deleted; after
        // unlocking they differ and the chevron takes its place.
        QWidget* trailing = locked ? static_cast<QWidget*>(new IconGlyph(icons::lock, 17, themeOf(this).muted(), _fund))
                                   : chevron(_fund);
        trailing->setObjectName(locked ? QStringLiteral("fund-menu-lock") : QStringLiteral("fund-menu-open"));
        if (!_fund->trailing() || _fund->trailing()->objectName() != trailing->objectName())
            _fund->setTrailing(trailing);
        else
            delete trailing;
        _fund->setTint(locked ? withAlpha(themeOf(this).scheme.primary, 0.05) : QColor(Qt::transparent));
    }

    const bool on = s->sounds();
    {
        // Signals are held back so that showing the store's value is not taken for a change made
        // by the member.
        const QSignalBlocker quiet(_soundsSwitch);
        _soundsSwitch->setChecked(on);
    }
    if (auto* glyph = qobject_cast<IconGlyph*>(_soundsRow->leading()))
        glyph->setCodePoint(on ? icons::volume2 : icons::volumeX);
    // The voice row exists only while sounds are on. It is made on the first run that finds them
    // on, left alone on later ones and deleted once they are off, so "on, on, off, on" makes it
    // twice.
    if (on && !_voiceRow) {
        QWidget* block = _soundsRow->parentWidget();
        _voiceChoice = new SegmentedChoice({{QStringLiteral("en"), QStringLiteral("English")},
                                            {QStringLiteral("km"), QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a")}},
                                           s->soundVoice(), block);
        _voiceChoice->setObjectName(QStringLiteral("sound-voice"));
        _voiceChoice->setFixedWidth(180);
        connect(_voiceChoice, &SegmentedChoice::chosen, this, [this](const QVariant& voice) {
            if (workspace::VelkStore* st = store())
                st->setSoundVoice(voice.toString());
        });
        auto* row = new MenuRow(new IconGlyph(icons::languages, 20, themeOf(this).ink(), block), QStringLiteral("Voice"),
                                {}, _voiceChoice, block);
        row->setPressable(false);
        // The name comes from the shell, so whoever opens the menu decides the key under which the
        // row is found.
        row->setObjectName(_shell.voiceRowKey);
        _soundsColumn->addWidget(row);
        _voiceRow = row;
    } else if (!on && _voiceRow) {
        // _voiceRow is a guarded pointer and clears itself on deletion. _voiceChoice is cleared by
        // hand, so that the update below skips it.
        delete _voiceRow.data();
        _voiceChoice = nullptr;
    }
    if (_voiceChoice)
        _voiceChoice->setSelected(s->soundVoice());
}

// Scrolls down just far enough to show the voice row after sounds are switched on. The work waits
// for a posted frame and tests everything again there, as the menu may have closed or the row gone
// in between.
void MemberMenu::_bringVoiceRowIntoView()
{
    QPointer<MemberMenu> self(this);
    postFrame(this, [self] {
        if (!self || !self->_voiceRow || !self->_shell.context || !self->_shell.context->isVisible())
            return;
        // The new row's place is known once the pending layouts ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = self->_scroll->verticalScrollBar();
        QWidget* row = self->_voiceRow;
        // The row's lower edge in content coordinates, less the height of the visible part, is the
        // scroll value that puts the row at the foot of the view. A lower edge at 700 in a view of
        // 500 gives 200: from 120 the list moves to 200, from 250 it stays, since the row is not
        // below the view.
        const int bottom = row->mapTo(self->_scroll->widget(), QPoint(0, row->height())).y();
        const int target = std::clamp(bottom - self->_scroll->viewport()->height(), bar->minimum(), bar->maximum());
        if (target <= bar->value())
            return;
        const PlatformSettings* settings = PlatformSettings::of(self->_shell.context);
        if (settings && settings->reducedMotion()) {
            bar->setValue(target);
            return;
        }
        // An earlier run is stopped first, otherwise two animations would write different values
        // to the same scroll bar.
        if (self->_scrollAnimation)
            self->_scrollAnimation->stop();
        auto* animation = new QVariantAnimation(self.data());
        // Starts from the bar's present value, so taking over from a stopped animation causes no
        // jump.
        animation->setStartValue(bar->value());
        animation->setEndValue(target);
        animation->setDuration(scrollMs);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
        QPointer<QScrollBar> scrollBar(bar);
        connect(animation, &QVariantAnimation::valueChanged, self.data(), [scrollBar](const QVariant& value) {
            if (scrollBar)
                scrollBar->setValue(value.toInt());
        });
        self->_scrollAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Out of line: the type is complete only here.
VelkPanel* GlassAppearanceButton::panel() const
{
    return _panel;
}

} // namespace velk::ui

#include "moc_member_menu.cpp"
