/*
 * Shows a member's own profile: error and notice cards, a head, and three tabs of which one body
 * is current at a time. rebuild() pushes the inputs into all of them, while tab, width, chat and
 * read changes refresh the parts they touch. After the first frame readPosts() runs; its reply
 * brings the author id that readCounts() needs, and both feed their results back through
 * syncHead() and rebuildTab(). Callbacks and reads can outlast the page, so they hold a QPointer
 * and test it first. The settings card is borrowed from the host and has to be taken out of a tab
 * before that tab is deleted.
 */
#include "workspace/ui/account/account_overview.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/onboarding/account_reads.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/ui/account/account_settings_card.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile/trader_card_view.h"
#include "workspace/ui/trader_profile/trader_profile.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"
#include "workspace/ui/view/post_frame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// A text field as it is when it is non-empty text, a finite number printed,
// anything else empty.
QString overviewText(const Json& value, std::string_view key) { return models::textValue(value, key, QString()); }

QLabel* overviewLabel(const QString& text, TextRole role, QWidget* parent = nullptr)
{
    QLabel* label = plainLabel(text, parent);
    setTextRole(label, role);
    return label;
}

// Returns the box and hands its layout out through the pointer. The box has no parent yet, so the
// caller must put it into a card or a parent widget.
QWidget* overviewColumn(QVBoxLayout** layout, int spacing = 8)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    *layout = column;
    return box;
}

// One glance: as a card (wide) or as a row (narrow).
struct OverviewGlance {
    // Becomes the object name of the card or row, and the prefix of its "-value" and "-detail"
    // labels, so both layouts answer to the same names.
    QString key;
    QString label;
    QString value;
    QString detail;
    // Shown by the card form; the row form shows a chevron instead when it can be pressed.
    QString actionLabel;
    // Empty for a glance that is for reading: it then takes no focus, no hand cursor and no press.
    std::function<void()> onTap;
    // Makes the picture that stands before the value, when there is one.
    std::function<QWidget*(QWidget* parent)> picture = {};
};

// The value, after its picture when the glance has one.
void addGlanceValue(QVBoxLayout* column, const OverviewGlance& glance, TextRole role, QWidget* parent)
{
    QLabel* value = overviewLabel(glance.value, role, parent);
    value->setObjectName(glance.key + QStringLiteral("-value"));
    // Without a picture the value goes straight into the column, with no extra row around it.
    if (!glance.picture) {
        column->addWidget(value);
        return;
    }
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(glance.picture(parent), 0, Qt::AlignVCenter);
    line->addWidget(value, 1);
    column->addLayout(line);
}

// `context` lies in the themed tree, which the new views are not part of yet.
QWidget* glanceCard(const OverviewGlance& glance, const QWidget* context)
{
    QVBoxLayout* column = nullptr;
    QWidget* body = overviewColumn(&column, 4);
    column->addWidget(overviewLabel(glance.label, TextRole::bodySmall, body));
    addGlanceValue(column, glance, TextRole::headlineSmall, body);
    QLabel* detail = overviewLabel(glance.detail, TextRole::bodySmall, body);
    detail->setObjectName(glance.key + QStringLiteral("-detail"));
    column->addWidget(detail);
    // The stretch pushes the action line to the bottom, so cards of unequal text in one row keep
    // their actions at the lower edge.
    column->addStretch(1);
    // This line is decoration; the press belongs to the whole card and depends on onTap, not on
    // the label.
    if (!glance.actionLabel.isEmpty()) {
        auto* action = new QHBoxLayout;
        action->setSpacing(6);
        QLabel* label = overviewLabel(glance.actionLabel, TextRole::labelLarge, body);
        setTextColour(label, velkTone(context, accent::blue));
        action->addWidget(label);
        action->addWidget(new IconGlyph(icons::arrowRight, 14, velkTone(context, accent::blue), body));
        action->addStretch(1);
        column->addLayout(action);
    }
    GlassCardOptions options;
    options.key = glance.key;
    auto* card = new GlassCard(body, options);
    if (glance.onTap) {
        card->setFocusPolicy(Qt::StrongFocus);
        card->setCursor(Qt::PointingHandCursor);
        activateOnPress(card, glance.onTap);
    }
    return card;
}

// The narrow form of the same glance: smaller value text, and no card of its own because the
// caller puts several rows into one card.
QWidget* glanceRow(const OverviewGlance& glance, const QWidget* context)
{
    auto* row = new QWidget;
    row->setObjectName(glance.key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(overviewLabel(glance.label, TextRole::bodySmall, row));
    addGlanceValue(texts, glance, TextRole::titleMedium, row);
    QLabel* detail = overviewLabel(glance.detail, TextRole::bodySmall, row);
    detail->setObjectName(glance.key + QStringLiteral("-detail"));
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    if (glance.onTap) {
        line->addWidget(new IconGlyph(icons::chevronRight, 16, themeOf(context).muted(), row));
        row->setFocusPolicy(Qt::StrongFocus);
        row->setCursor(Qt::PointingHandCursor);
        activateOnPress(row, glance.onTap);
    }
    return row;
}

// A dot and a one-line label: green "Connected", else the account's title or
// "Not connected" in the muted colour.
QWidget* accountState(const Json& account, const QWidget* context)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("account-state"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const bool connected = models::isTrue(account, "connected");
    QString text = QStringLiteral("Connected");
    if (!connected) {
        text = overviewText(account, "title");
        // The title explains a state other than connected; an empty title falls back to fixed
        // words so the dot is never left alone.
        if (text.isEmpty())
            text = QStringLiteral("Not connected");
    }
    const QColor colour = connected ? velkTone(context, accent::green) : themeOf(context).muted();
    row->addWidget(new IconGlyph(icons::circle, 8, colour, box));
    QLabel* label = overviewLabel(text, TextRole::bodySmall, box);
    setTextColour(label, colour);
    row->addWidget(label);
    return box;
}

// `button` may be null. One that is given arrives without a parent and is owned by the returned
// box from then on.
QWidget* cardTitle(const QString& eyebrow, const QString& title, QPushButton* button, const QString& titleKey)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Eyebrow(eyebrow, box));
    QLabel* label = overviewLabel(title, TextRole::titleMedium, box);
    label->setObjectName(titleKey);
    texts->addWidget(label);
    row->addLayout(texts, 1);
    if (button) {
        button->setParent(box);
        row->addWidget(button, 0, Qt::AlignTop);
    }
    return box;
}

// The two arrays run in step, and the index is the tab number used by setTab, syncTabs and
// rebuildTab: 0 card, 1 posts, 2 account. A reordering has to change all of them together.
const char* const overviewTabTitles[3] = {"Trader card", "Posts", "Account"};
const char32_t overviewTabIcons[3] = {icons::award, icons::newspaper, icons::user2};

} // namespace

// Builds the fixed frame from top to bottom and leaves the tab body to rebuild(), which appends it
// below the hairline.
AccountOverview::AccountOverview(AccountOverviewInputs inputs, QWidget* parent)
    : ThemedWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("account-overview"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(14);

    _errorText = overviewLabel({}, TextRole::bodyMedium);
    _errorText->setWordWrap(true);
    QVBoxLayout* errorColumn = nullptr;
    QWidget* errorBody = overviewColumn(&errorColumn);
    errorColumn->addWidget(_errorText);
    auto* retry = new QPushButton(QStringLiteral("Retry profile"), errorBody);
    retry->setObjectName(QStringLiteral("account-overview-retry"));
    retry->setAutoDefault(true);
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, so one that setInputs brought later is the one
        // that runs.
        if (_inputs.onRetry)
            _inputs.onRetry();
    });
    errorColumn->addWidget(retry, 0, Qt::AlignLeft);
    GlassCardOptions errorOptions;
    errorOptions.key = QStringLiteral("account-overview-error");
    _errorCard = new GlassCard(errorBody, errorOptions, this);
    _column->addWidget(_errorCard);

    auto* noticeBody = new QWidget;
    auto* noticeRow = new QHBoxLayout(noticeBody);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(10);
    _noticeIcon = new IconGlyph(icons::info, 18, velkTone(this, accent::green), noticeBody);
    _noticeIcon->setObjectName(QStringLiteral("account-overview-notice-icon"));
    noticeRow->addWidget(_noticeIcon, 0, Qt::AlignTop);
    _noticeText = overviewLabel({}, TextRole::bodyMedium, noticeBody);
    _noticeText->setWordWrap(true);
    noticeRow->addWidget(_noticeText, 1);
    GlassCardOptions noticeOptions;
    noticeOptions.key = QStringLiteral("account-overview-notice");
    _noticeCard = new GlassCard(noticeBody, noticeOptions, this);
    _column->addWidget(_noticeCard);

    _header = new TraderProfileHeader({}, this);
    _column->addWidget(_header);

    auto* tabStrip = new QWidget;
    tabStrip->setObjectName(QStringLiteral("profile-tabs"));
    auto* tabRow = new QHBoxLayout(tabStrip);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(glyphIcon(overviewTabIcons[i], themeOf(this).muted()),
                                       QString::fromLatin1(overviewTabTitles[i]), tabStrip);
        button->setObjectName(QStringLiteral("profile-tab-") + QString::number(i));
        button->setAutoDefault(true);
        // A click on a checkable button flips its state by itself; setTab calls syncTabs, which
        // checks the current tab again when it is pressed twice.
        button->setCheckable(true);
        setButtonKind(button, ButtonKind::text);
        connect(button, &QPushButton::clicked, this, [this, i] { setTab(i); });
        _tabButtons.append(button);
        tabRow->addWidget(button);
    }
    tabRow->addStretch(1);
    // A long tab list scrolls sideways rather than squeezing the labels.
    auto* tabScroll = new QScrollArea(this);
    tabScroll->setWidget(tabStrip);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    // The strip lies on the page's own background.
    tabScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                            "#profile-tabs { background: transparent; }"));
    tabScroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    tabScroll->viewport()->setAutoFillBackground(false);
    tabStrip->setAutoFillBackground(false);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area would otherwise claim height of its own; it is held to the strip's preferred
    // height plus two pixels.
    tabScroll->setFixedHeight(tabStrip->sizeHint().height() + 2);
    _column->addWidget(tabScroll);
    _column->addWidget(accountHairline(this));

    // Comes after every frame widget exists, because rebuild() writes to the error text, notice
    // icon, head and tab buttons without testing them.
    rebuild();

    // The first reads wait for a posted frame, and the page may be gone by then. A month that the
    // inputs already carry is not asked for again.
    QPointer<AccountOverview> self(this);
    postFrame(this, [self] {
        if (!self)
            return;
        if (!self->_inputs.month && self->_inputs.loadMonth)
            self->_inputs.loadMonth();
        auto reading = self->readPosts();
        Q_UNUSED(reading);
    });
}

// Qt deletes the children of a destroyed widget, so the card has to leave the tree here. The
// ancestor test leaves it alone when the host has already moved it elsewhere.
AccountOverview::~AccountOverview()
{
    // The settings card belongs to the host: hand it back rather than delete it.
    if (_inputs.settings && _inputs.settings->parent() != nullptr && isAncestorOf(_inputs.settings)) {
        _inputs.settings->hide();
        _inputs.settings->setParent(nullptr);
    }
}

void AccountOverview::setInputs(AccountOverviewInputs inputs)
{
    // Both comparisons need the old inputs, so they come before the move. Going from a month to
    // none asks for one load; staying without a month asks for nothing, so repeated updates don't
    // start repeated loads.
    const bool lostMonth = _inputs.month.has_value() && !inputs.month.has_value();
    // A settings card that is being replaced is released first; after the move the page would no
    // longer hold a pointer to it.
    if (_inputs.settings && _inputs.settings != inputs.settings && isAncestorOf(_inputs.settings)) {
        _inputs.settings->hide();
        _inputs.settings->setParent(nullptr);
    }
    _inputs = std::move(inputs);
    rebuild();
    if (lostMonth) {
        QPointer<AccountOverview> self(this);
        postFrame(this, [self] {
            if (self && !self->_inputs.month && self->_inputs.loadMonth)
                self->_inputs.loadMonth();
        });
    }
}

const platform::Clock& AccountOverview::clock() const { return _inputs.clock ? *_inputs.clock : _systemClock; }

QDate AccountOverview::currentMonth() const
{
    // The month follows cambodiaNow rather than the device's time zone: 17 May there gives 1 May.
    const QDate today = models::cambodiaNow(clock()).date();
    return QDate(today.year(), today.month(), 1);
}

// Caches the card made from the month's JSON. The comparison is by value, so inputs that arrive
// again with equal content keep the same card. Callers share ownership, and a card they hold
// survives a reset here.
std::shared_ptr<const workspace::TraderCard> AccountOverview::monthCard()
{
    if (!_inputs.month) {
        _card.reset();
        _cardSource.reset();
        return nullptr;
    }
    if (!_card || !_cardSource || *_cardSource != *_inputs.month) {
        _card = std::make_shared<const workspace::TraderCard>(models::Performance::fromJson(*_inputs.month),
                                                               QDateTime(currentMonth(), QTime(0, 0)));
        _cardSource = _inputs.month;
    }
    return _card;
}

QList<workspace::TraderBadge> AccountOverview::badges()
{
    std::shared_ptr<const workspace::TraderCard> card = monthCard();
    // Without a month an empty performance stands in, so badges that rest on the joining date or
    // the posts can still be worked out.
    if (!card)
        card = std::make_shared<const workspace::TraderCard>(models::Performance(), QDateTime(currentMonth(), QTime(0, 0)));
    std::optional<QDateTime> joined;
    const std::optional<double> created = models::number(_inputs.member, "created_at");
    // created_at counts milliseconds since 1970; a missing, zero or negative value means the
    // joining date is unknown, not January 1970.
    if (created && *created > 0) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(*created), Qt::UTC);
        if (time.isValid())
            joined = time;
    }
    // Posts not read yet count as zero for the badges, whereas the head is told that the number is
    // unknown.
    return card->badges(joined, postCount().value_or(0), clock());
}

// None until a posts read has succeeded, then the number of posts held, which may be 0. Whether
// the member has more than these is kept apart in _morePosts.
std::optional<int> AccountOverview::postCount() const
{
    if (!_posts)
        return std::nullopt;
    return int(_posts->size());
}

std::optional<int> AccountOverview::likes() const
{
    if (!_posts)
        return std::nullopt;
    return workspace::ownPostLikes(*_posts);
}

bool AccountOverview::wide() const { return width() >= wideWidth; }

// Numbers outside 0 to 2 are ignored. The rebuild is forced, so pressing the account tab again
// builds it anew even when its key is unchanged.
void AccountOverview::setTab(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    _tab = tab;
    syncTabs();
    rebuildTab(true);
}

void AccountOverview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Of the three tabs the account tab is laid out by width here. Comparing with _builtWide means
    // a resize that stays on one side of wideWidth builds nothing.
    if (_tab == 2 && _builtWide != wide())
        rebuildTab();
}

void AccountOverview::applyTheme()
{
    // A theme call that comes before the head exists has nothing to colour. Later ones force the
    // rebuild, because colours are not part of the account tab's key and an unforced call would
    // keep the old ones.
    if (_header)
        rebuild(true);
}

// Brings the whole page in line with _inputs. `force` reaches the tab body alone; the cards, head
// and buttons are refreshed either way.
void AccountOverview::rebuild(bool force)
{
    setTextColour(_errorText, themeOf(this).scheme.error);
    _noticeIcon->setColour(velkTone(this, accent::green));
    _errorText->setText(_inputs.error);
    _errorCard->setVisible(!_inputs.error.isEmpty());
    _noticeText->setText(_inputs.notice);
    _noticeCard->setVisible(!_inputs.notice.isEmpty());
    syncHead();
    syncTabs();
    rebuildTab(force);
}

// Composes the head's inputs in full from the current state each time, so it can be called after
// any single piece arrives without remembering what changed.
void AccountOverview::syncHead()
{
    TraderProfileHeaderInputs head;
    head.profile = _inputs.profile;
    head.profileLoaded = _inputs.profileLoaded;
    // An error beside a loaded profile doesn't count as a failed head: the profile stays and the
    // error card carries the sentence.
    head.profileFailed = !_inputs.profileLoaded && !_inputs.error.isEmpty();
    head.member = _inputs.member;
    head.own = true;
    head.card = monthCard();
    head.posts = postCount();
    head.morePosts = _morePosts;
    head.likes = likes();
    head.onEdit = _inputs.onEdit;
    head.onPublic = _inputs.onPublic;
    head.authorBadge = _authorBadge;
    head.wear = _wear;
    head.followers = _followers;
    head.following = _following;
    QPointer<AccountOverview> self(this);
    // Makes the handlers for both lists. They read _authorId when pressed, so a handler made
    // before the posts reply still opens the list of the id that came later.
    auto opener = [self](bool followers) {
        return [self, followers] {
            if (!self || !self->_inputs.openList)
                return;
            auto opening = self->_inputs.openList(self->_authorId, followers);
            Q_UNUSED(opening);
        };
    };
    head.openFollowers = opener(true);
    head.openFollowing = opener(false);
    _header->setInputs(std::move(head));
}

void AccountOverview::syncTabs()
{
    const QColor blue = velkTone(this, accent::blue);
    const QColor muted = themeOf(this).muted();
    for (int i = 0; i < _tabButtons.size(); ++i) {
        QPushButton* button = _tabButtons[i];
        const bool selected = i == _tab;
        button->setChecked(selected);
        const QColor colour = selected ? blue : muted;
        button->setIcon(glyphIcon(overviewTabIcons[i], colour));
        // An unselected tab keeps a transparent border of the same two pixels, so labels don't
        // shift when the selection moves. Colours are written with their alpha, which Qt style
        // sheets read as #AARRGGBB.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-bottom: 2px solid %2; "
                                             "border-radius: 0; padding: 8px 12px; }")
                                  .arg(colour.name(QColor::HexArgb),
                                       selected ? blue.name(QColor::HexArgb) : QStringLiteral("transparent")));
    }
}

// A snapshot of the values the account tab is built from; rebuildTab keeps the tab while it is
// equal. Anything further that the tab comes to show must be added here, or its changes would not
// appear. The settings card is a widget and is compared separately.
Json AccountOverview::accountTabKey() const
{
    const std::optional<chat::ChatProfile> own = chatIdentity();
    const Json identity = own ? Json::array({own->id.toStdString(), own->name.toStdString(), own->avatar.toStdString(),
                                             own->photo.value_or(QString()).toStdString()})
                              : Json();
    return Json::array({_inputs.summary.value_or(Json()), models::field(_inputs.member, "created_at"), wide(), identity});
}

// The chat in scope depends on where the page sits in the widget tree. Qt reports ParentChange to
// the widget that moved, not to its descendants, so Show catches a scope that came with a higher
// ancestor.
bool AccountOverview::event(QEvent* event)
{
    const bool handled = ThemedWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        followChat();
    return handled;
}

void AccountOverview::followChat()
{
    chat::ChatController* found = ChatScope::read(this);
    if (found == _chat)
        return;
    // The old connection goes first; otherwise changes in a chat the page has left would still
    // rebuild the tab.
    disconnect(_chatChanged);
    _chat = found;
    if (found) {
        // The rebuild is unforced, so a chat change that leaves the member's identity as it was
        // ends at the key comparison.
        _chatChanged = connect(found, &chat::ChatController::changed, this, [this] {
            if (_tab == 2)
                rebuildTab();
        });
    }
    // Before the first rebuild there is no body to replace.
    if (_tab == 2 && _tabContent)
        rebuildTab();
}

std::optional<chat::ChatProfile> AccountOverview::chatIdentity() const
{
    // An identity needs a chat that is live, enabled and already knows the member; in other cases
    // the account tab shows the joining date.
    if (!_chat || _chat->disposed() || !_chat->enabled() || !_chat->me())
        return std::nullopt;
    return _chat->me()->profile;
}

// Replaces the tab's body. An unforced call keeps an account tab whose key and settings card are
// unchanged, which spares a member who is typing in the settings; the other two tabs are always
// built again.
void AccountOverview::rebuildTab(bool force)
{
    if (!force && _tab == 2 && _tabContent && _accountTabKey == accountTabKey()
        && _accountTabSettings == _inputs.settings)
        return;
    // Focus is noted before anything is hidden, since hiding a focused widget makes Qt move the
    // focus away.
    QPointer<QWidget> focused = QApplication::focusWidget();
    const bool typing = _inputs.settings && focused && _inputs.settings->isAncestorOf(focused);
    // The settings card outlives the tab that shows it.
    if (_inputs.settings && isAncestorOf(_inputs.settings)) {
        // The card is parked on the page itself, hidden, so deleting the old body doesn't take it
        // along.
        _inputs.settings->hide();
        _inputs.settings->setParent(this);
    }
    // Asked after the settings card has left the body, so this covers the body's other widgets.
    const bool hadFocus = _tabContent && _tabContent->isAncestorOf(focusWidget());
    if (_tabContent) {
        _tabContent->hide();
        // Deletion is deferred because a rebuild can start from a click inside this very body,
        // whose handler is still running.
        _tabContent->deleteLater();
        _tabContent = nullptr;
    }
    QPointer<AccountOverview> self(this);
    if (_tab == 0) {
        std::shared_ptr<const workspace::TraderCard> card = monthCard();
        QWidget* sharing = nullptr;
        // The sharing part needs both the host's maker and the trader, which readCounts delivers
        // later; until then the card is built without it, and that read rebuilds this tab. The
        // callback reads the counts once more.
        if (_inputs.cardTop && _trader) {
            sharing = _inputs.cardTop(this, *_trader, [self] {
                if (self) {
                    auto counting = self->readCounts();
                    Q_UNUSED(counting);
                }
            });
        }
        _tabContent = new TraderCardView(card ? std::optional<workspace::TraderCard>(*card) : std::nullopt, badges(),
                                         _inputs.openRoute, _inputs.monthError, _inputs.loadMonth, sharing, false,
                                         clock(), this);
    } else if (_tab == 1) {
        TraderPostsViewInputs posts;
        // Passed on as an optional, so the view can tell posts not read yet from a member without
        // posts.
        posts.posts = _posts;
        posts.more = _morePosts;
        posts.openFeed = [self] {
            if (self && self->_inputs.openRoute)
                self->_inputs.openRoute(QStringLiteral("/app/feed"));
        };
        // An author id is known once a posts reply has named one.
        posts.carriesProfile = !_authorId.isEmpty();
        posts.error = _postsError;
        posts.retry = [self] {
            if (self) {
                auto reading = self->readPosts();
                Q_UNUSED(reading);
            }
        };
        _tabContent = new TraderPostsView(std::move(posts), this);
    } else {
        _tabContent = buildAccountTab();
    }
    _column->addWidget(_tabContent);
    _tabContent->show();
    // A settings field survives the rebuild and gets its focus back. Other focused widgets went
    // with the old body, so keyboard users land on the tab's button instead of losing their place.
    if (typing && focused)
        focused->setFocus(Qt::OtherFocusReason);
    else if (hadFocus && _tab >= 0 && _tab < _tabButtons.size())
        _tabButtons[_tab]->setFocus(Qt::OtherFocusReason);
}

QWidget* AccountOverview::buildAccountTab()
{
    const bool isWide = wide();
    // These three record what this build was made from; resizeEvent and rebuildTab compare against
    // them, so they have to be set with each build.
    _builtWide = isWide;
    _accountTabKey = accountTabKey();
    _accountTabSettings = _inputs.settings;
    QPointer<AccountOverview> self(this);
    // Returns a handler for one route. It looks up openRoute at the press, so newer inputs are
    // honoured.
    auto open = [self](const QString& route) {
        return [self, route] {
            if (self && self->_inputs.openRoute)
                self->_inputs.openRoute(route);
        };
    };

    const workspace::AccountSlotsGlance slots = workspace::accountSlotsGlance(_inputs.summary);
    OverviewGlance slotGlance{QStringLiteral("account-glance-slots"), QStringLiteral("Trading account slots"),
                              slots.value, slots.detail, QStringLiteral("Trading accounts"),
                              open(QStringLiteral("/app/accounts"))};
    // The member's own chat identity while chat knows it; else when the
    // member joined.
    OverviewGlance identity;
    if (const std::optional<chat::ChatProfile> own = chatIdentity()) {
        workspace::VelkStore* store = &_chat->store();
        // The picture maker carries its own copy of the profile and runs while this method lays
        // out the glance. The empty action and handler make the glance one for reading.
        identity = {QStringLiteral("account-glance-identity"), QStringLiteral("In chat"), own->name,
                    QStringLiteral("Your profile name and picture"), {}, {},
                    [store, profile = *own](QWidget* parent) -> QWidget* {
                        auto* avatar = new ChatAvatar(store, ChatAvatar::Look{.profile = profile, .size = 28}, parent);
                        avatar->setObjectName(QStringLiteral("account-glance-identity-avatar"));
                        return avatar;
                    }};
    } else {
        // Shows month and year in English whatever the device's language, such as "May 2024"; a
        // missing, non-positive or invalid time leaves "Not available".
        const std::optional<double> created = models::number(_inputs.member, "created_at");
        QString since = QStringLiteral("Not available");
        if (created && *created > 0) {
            const QDateTime time = models::cambodiaFromMillis(*created);
            if (time.isValid())
                since = QLocale(QLocale::English).toString(time, QStringLiteral("MMM yyyy"));
        }
        identity = {QStringLiteral("account-glance-identity"), QStringLiteral("Member since"), since,
                    QStringLiteral("Your Velk account"), {}, {}};
    }

    QVBoxLayout* column = nullptr;
    QWidget* tab = overviewColumn(&column, 14);
    tab->setParent(this);
    tab->setObjectName(QStringLiteral("account-tab"));
    tab->setProperty("wide", isWide);
    QWidget* settings = _inputs.settings;
    if (isWide) {
        auto* glances = new QHBoxLayout;
        glances->setSpacing(14);
        for (const OverviewGlance& glance : {slotGlance, identity})
            glances->addWidget(glanceCard(glance, this), 1);
        column->addLayout(glances);
        auto* cards = new QHBoxLayout;
        cards->setSpacing(14);
        // Accounts and settings share the row 3 to 2: 1014 pixels less the spacing of 14 give
        // about 600 and 400 where minimum sizes allow. Without a settings card the stretch holds
        // its two parts, so the accounts card doesn't spread over the row.
        cards->addWidget(buildTradingAccounts(true), 3, Qt::AlignTop);
        if (settings)
            cards->addWidget(settings, 2, Qt::AlignTop);
        else
            cards->addStretch(2);
        column->addLayout(cards);
    } else {
        // The narrow layout puts both glances into one card with a hairline between them, then
        // stacks the accounts and the settings below.
        QVBoxLayout* rows = nullptr;
        QWidget* rowsBody = overviewColumn(&rows, 0);
        rows->addWidget(glanceRow(slotGlance, this));
        rows->addWidget(accountHairline(rowsBody));
        rows->addWidget(glanceRow(identity, this));
        GlassCardOptions options;
        options.key = QStringLiteral("account-glances");
        column->addWidget(new GlassCard(rowsBody, options));
        column->addWidget(buildTradingAccounts(false));
        if (settings)
            column->addWidget(settings);
    }
    // rebuildTab hid the card explicitly, and Qt keeps such a widget hidden when a new parent is
    // shown.
    if (settings)
        settings->show();
    return tab;
}

QWidget* AccountOverview::buildTradingAccounts(bool isWide)
{
    QVBoxLayout* column = nullptr;
    QWidget* body = overviewColumn(&column, 10);
    auto* manage = new QPushButton(isWide ? QStringLiteral("Manage trading accounts") : QStringLiteral("Manage"));
    manage->setObjectName(QStringLiteral("trading-accounts-manage"));
    manage->setAutoDefault(true);
    setButtonKind(manage, ButtonKind::text);
    QPointer<AccountOverview> self(this);
    connect(manage, &QPushButton::clicked, this, [self] {
        if (self && self->_inputs.openRoute)
            self->_inputs.openRoute(QStringLiteral("/app/accounts"));
    });
    column->addWidget(cardTitle(QStringLiteral("Trading accounts"), workspace::tradingAccountsTitle(_inputs.summary), manage,
                                QStringLiteral("trading-accounts-title")));
    // Without a summary the card holds its title and button alone; the invitation to add an
    // account needs a summary that was read and lists none.
    if (_inputs.summary) {
        const models::JsonList accounts = models::objects(*_inputs.summary, "accounts");
        // At most accountRows accounts are listed. Two accounts beyond that number produce the
        // closing line "2 more in Trading Accounts".
        const int shown = std::min<int>(int(accounts.size()), accountRows);
        for (int i = 0; i < shown; ++i) {
            const Json& account = accounts[std::size_t(i)];
            // Hairlines stand between rows, so the first row gets none.
            if (i > 0)
                column->addWidget(accountHairline(body));
            auto* row = new QWidget(body);
            row->setObjectName(QStringLiteral("trading-account-row"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            QString broker = overviewText(account, "broker");
            // The mark is given the name as read, possibly empty; the word "Broker" is put in
            // afterwards for the text beside it.
            line->addWidget(new BrokerMark(broker, row));
            if (broker.isEmpty())
                broker = QStringLiteral("Broker");
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel* name = overviewLabel(broker + QStringLiteral(" \u00b7 ") + overviewText(account, "login"),
                                         TextRole::bodyMedium, row);
            name->setObjectName(QStringLiteral("trading-account-name"));
            texts->addWidget(name);
            QLabel* server = overviewLabel(overviewText(account, "server"), TextRole::bodySmall, row);
            setTextColour(server, themeOf(this).muted());
            texts->addWidget(server);
            line->addLayout(texts, 1);
            line->addWidget(accountState(account, this));
            column->addWidget(row);
        }
        if (accounts.size() > std::size_t(accountRows)) {
            QLabel* more = overviewLabel(QString::number(accounts.size() - accountRows)
                                             + QStringLiteral(" more in Trading Accounts"),
                                         TextRole::bodySmall, body);
            more->setObjectName(QStringLiteral("trading-accounts-more"));
            column->addWidget(more);
        }
        if (accounts.empty()) {
            QLabel* empty = overviewLabel(
                QStringLiteral("Add the broker account you trade with to connect it to the Velk."), TextRole::bodyMedium,
                body);
            empty->setObjectName(QStringLiteral("trading-accounts-empty"));
            empty->setWordWrap(true);
            column->addWidget(empty);
        }
    }
    GlassCardOptions options;
    options.key = QStringLiteral("trading-accounts-card");
    return new GlassCard(body, options);
}

// Reads the member's posts and refreshes what shows them. It runs on page start and from the posts
// tab's retry.
QCoro::Task<void> AccountOverview::readPosts()
{
    // No reader counts as a finished read without posts, so the head shows zero instead of waiting
    // for an answer that can't come.
    if (!_inputs.readPosts) {
        _posts = std::vector<Json>{};
        syncHead();
        if (_tab != 2)
            rebuildTab();
        co_return;
    }
    // One posts read runs at a time; a second request during it is dropped, since the running one
    // will answer.
    if (_readingPosts)
        co_return;
    QPointer<AccountOverview> self(this);
    // A copy is called because setInputs may replace _inputs during the wait, which would destroy
    // the stored function while its work is under way.
    const auto reader = _inputs.readPosts;
    _readingPosts = true;
    _postsError.clear();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await reader();
    } catch (...) {
        // The failure is kept for later, so success and failure pass through the same test that
        // the page still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _readingPosts = false;
    if (failure) {
        // Posts from an earlier successful read stay in place; only the sentence is added.
        _postsError = failureSentence(failure);
    } else {
        workspace::OwnPostsRead read = workspace::readOwnPosts(reply);
        _posts = std::move(read.posts);
        _morePosts = read.more;
        _authorBadge = read.authorBadge;
        _decorations = read.decorations;
        _wear = std::move(read.wear);
        _authorId = read.authorId;
        // Started here because the author id has just become known. It is not awaited: the head
        // shows the posts now and is refreshed again when the counts arrive.
        auto counting = readCounts();
        Q_UNUSED(counting);
    }
    // The account tab shows no posts, so it is left as it is, together with any typing in it.
    syncHead();
    if (_tab != 2)
        rebuildTab();
}

// Reads the trader behind _authorId for the follower counts and the sharing part. Without a reader
// or an id it does nothing, and the head goes without counts.
QCoro::Task<void> AccountOverview::readCounts()
{
    if (!_inputs.readTrader || _authorId.isEmpty())
        co_return;
    if (_readingCounts) {
        // One trader read at a time; the newest author id is read once it ends.
        _countsAgain = true;
        co_return;
    }
    QPointer<AccountOverview> self(this);
    const auto reader = _inputs.readTrader;
    // The id is remembered because a later posts reply may change _authorId during the wait.
    const QString author = _authorId;
    _readingCounts = true;
    std::optional<Json> reply;
    try {
        reply = co_await reader(author);
    } catch (...) {
        // A failed trader read leaves the counts and the sharing summary out.
    }
    if (!self)
        co_return;
    _readingCounts = false;
    // A reply for an id that is no longer current is dropped: if "a" was asked and "b" has
    // replaced it, the answer for "a" changes nothing and the repeat below reads "b".
    if (reply && author == _authorId) {
        workspace::TraderCounts counts = workspace::readTraderCounts(*reply);
        // A reply without a trader leaves the earlier trader and counts standing.
        if (counts.trader) {
            _trader = std::move(counts.trader);
            _followers = counts.followers;
            _following = counts.following;
            syncHead();
            // The trader appears in the body of the first tab; the other tabs need no rebuild for
            // it.
            if (_tab == 0)
                rebuildTab();
        }
    }
    if (_countsAgain) {
        // Cleared before the new read starts, so that read can note a request of its own. However
        // many requests came in during one read, they lead to a single repeat.
        _countsAgain = false;
        auto again = readCounts();
        Q_UNUSED(again);
    }
}

} // namespace velk::ui

#include "moc_account_overview.cpp"
