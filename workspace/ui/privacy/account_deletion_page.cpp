/*
 * Shows a member's account deletion request and sends a new one, using one remote path for both
 * the read and the send. load() and submit() each pass their reply through deletionStatusOf() and
 * checked(), store the outcome in _status and _message, and let present() set the widgets from
 * those fields together with _busy and _acknowledged. _busy lets only one of the two run at a
 * time. The form appears only when a checked status holds no request, so a failed read or an
 * unconfirmed send hides it until a refresh succeeds. Both coroutines test the page and its
 * sign-in again after their wait.
 */
#include "workspace/ui/privacy/account_deletion_page.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/privacy/privacy_policy_page.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString deletionPath = QStringLiteral("/api/account/deletion");
// Compared exactly and with case, so "delete" leaves the submit button off. The field's length
// limit of 6 is the length of this word, and submit() writes the same word into the body as a
// literal, so all three have to change together.
const QString deletionWord = QStringLiteral("DELETE");

QLabel* deletionText(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// The target date of a request: the UTC+7 day of `reviewBy`, "—" beyond the
// dates a clock can show.
QString deletionTargetDate(const Json& reviewBy)
{
    const std::optional<double> millis = models::number(reviewBy);
    // The bound is 100 million days of 86,400,000 ms on either side of the epoch. It is tested
    // before the cast below, because converting a double that does not fit into qint64 is
    // undefined.
    if (!millis || std::abs(*millis) > 8.64e15) {
        return models::noText;
    }
    // The day can differ from the UTC one: 61,200,000 ms is 17:00 UTC on the first day of the
    // epoch, which is already midnight of the second day at UTC+7.
    const QString date = models::cambodiaDate(QDateTime::fromMSecsSinceEpoch(qint64(*millis), QTimeZone::utc()));
    return date.isEmpty() ? models::noText : date;
}

// The status a request answered with when it passes the check; none for a
// failed request or a reply that does not pass.
QCoro::Task<std::optional<Json>> deletionStatusOf(QCoro::Task<Json> request, QString owner)
{
    // The request and the owner are taken by value so that they live in the coroutine's frame; a
    // reference could dangle while the coroutine is suspended.
    std::optional<Json> status;
    try {
        const Json reply = co_await std::move(request);
        status = AccountDeletionPage::checked(reply, owner);
    } catch (...) {
        // A request that throws ends the same way as a reply that checked() turns down, so callers
        // have a single failure path and no exception from the request reaches them.
        status.reset();
    }
    co_return status;
}

} // namespace

QString AccountDeletionPage::unavailableSentence()
{
    return QStringLiteral(
        "Deletion request status is unavailable. Refresh to check saved progress. Your account has not been deleted.");
}

// The promise of no automatic retry holds because submit() posts once per call and only a press of
// the button calls it.
QString AccountDeletionPage::unconfirmedSentence()
{
    return QStringLiteral("Your deletion request is not confirmed. No automatic retry was sent. Refresh status before "
                          "continuing; the server recovers any existing request.");
}

std::optional<Json> AccountDeletionPage::checked(const Json& reply, const QString& owner)
{
    const Json& ownerId = models::field(reply, "ownerId");
    // The reply has to name this page's member, so a status for another account counts as no
    // status at all. Of the fields tested here only the email is displayed; the others still have
    // to be present with the right type.
    if (!ownerId.is_string() || models::qText(ownerId.get<std::string>()) != owner
        || !models::field(reply, "email").is_string() || !models::isTrue(reply, "manual")
        || !models::field(reply, "targetDays").is_number_integer()) {
        return std::nullopt;
    }
    const Json& request = models::field(reply, "request");
    // A null request is a valid answer: it means nothing has been requested yet, and it is what
    // lets present() show the form.
    if (request.is_null()) {
        return reply;
    }
    // Accepts exactly 36 hex digits and hyphens in either case, wherever the hyphens stand;
    // anchoring makes 35 or 37 characters fail. The pattern is static, so it is built once and
    // reused by later calls.
    static const QRegularExpression idPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")),
                                              QRegularExpression::CaseInsensitiveOption);
    const Json held = models::object(request);
    const Json& status = models::field(held, "status");
    // A status other than these two makes the whole reply invalid. A new status has to be added
    // here and given a heading in present(), which shows anything but "reviewing" as saved.
    const bool known = models::isText(status, "requested") || models::isText(status, "reviewing");
    if (!idPattern.match(models::textValue(held, "id", QString())).hasMatch() || !known
        || !models::field(held, "reviewBy").is_number_integer()) {
        return std::nullopt;
    }
    return reply;
}

// Fixes the member, the session generation and the request id for the life of the page. Since the
// id is made once, a second press after an unconfirmed send repeats it and does not name a new
// request.
AccountDeletionPage::AccountDeletionPage(workspace::VelkStore& store, QWidget* parent)
    : QWidget(parent),
      _store(&store),
      _owner(store.owner()),
      _sessionGeneration(store.sessionGeneration()),
      _requestId(workspace::commandId())
{
    setObjectName(QStringLiteral("account-deletion-page"));
    setAutoFillBackground(true);
    // The title bar names the page, so the heading below shows only its subtitle.
    setProperty(pageAppBarProperty, true);
    // build() has to come first, because present() and load() use the widgets without null checks.
    // load() starts running inside this constructor, and dropping its task does not cancel it.
    build();
    present();
    auto reading = load();
    Q_UNUSED(reading);
}

// The order of the tests matters: the QPointer becomes null when the store is destroyed, and the
// remaining tests call into the store.
bool AccountDeletionPage::current() const
{
    // A new sign-in, even of the same member, moves the store's session generation.
    return _store && !_store->disposed() && _store->signedIn() && _store->owner() == _owner
        && _store->sessionGeneration() == _sessionGeneration;
}

// A null request and an empty object both count as no request. When this returns true, _status has
// a value, so callers may dereference it.
bool AccountDeletionPage::holdsRequest() const
{
    if (!_status) {
        return false;
    }
    const Json& request = models::field(*_status, "request");
    return request.is_object() && !request.empty();
}

// Creates all the widgets once; present() later only changes their text, visibility and enabled
// state. Input handlers store what changed and call present(), while the submit and refresh
// buttons start the coroutines.
void AccountDeletionPage::build()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(52);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("deletion-back"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setIcon(glyphIcon(icons::chevronLeft, palette().color(QPalette::ButtonText)));
    _back->setAutoRaise(true);
    connect(_back, &QToolButton::clicked, this, [this] {
        // An enclosing WorkspacePageBack takes precedence; the navigator is popped only when there
        // is none. With neither around the page, the button does nothing.
        if (const WorkspacePageBack* back = WorkspacePageBack::maybeOf(this)) {
            back->back();
        } else if (Navigator* navigator = Navigator::of(this)) {
            navigator->pop();
        }
    });
    barRow->addWidget(_back);
    auto* heading = plainLabel(title, bar);
    setTextRole(heading, TextRole::appBarTitle);
    barRow->addWidget(heading, 1);
    page->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("deletion-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    column->addWidget(new PageHeading(QStringLiteral("Delete your Velk account"),
                                      QStringLiteral("A request for your entire account and personal data."), nullptr,
                                      content));
    column->addSpacing(12);
    column->addWidget(deletionText(
        QStringLiteral("Deletion is manually processed, with a target of 30 days. We confirm completion through your "
                       "registered email and explain any required or genuinely unresolved records that must remain."),
        content));
    column->addSpacing(16);
    column->addWidget(deletionText(QStringLiteral("Submitting this request does not close positions, cancel orders, "
                                                  "change Bot state, refund a payment or delete your broker account."),
                                   content));
    column->addSpacing(20);

    _account = deletionText(QString(), content, TextRole::titleSmall);
    _account->setObjectName(QStringLiteral("deletion-account"));
    column->addWidget(_account);

    _messageBox = new QWidget(content);
    auto* messageColumn = new QVBoxLayout(_messageBox);
    messageColumn->setContentsMargins(0, 16, 0, 16);
    _messageLabel = deletionText(QString(), _messageBox);
    _messageLabel->setObjectName(QStringLiteral("deletion-message"));
    messageColumn->addWidget(_messageLabel);
    column->addWidget(_messageBox);

    _skeleton = new ReadViewSkeleton(true, {}, content);
    column->addWidget(_skeleton);

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    _requestHeading = deletionText(QString(), card, TextRole::titleLarge);
    cardColumn->addWidget(_requestHeading);
    cardColumn->addSpacing(12);
    _reference = deletionText(QString(), card);
    _reference->setObjectName(QStringLiteral("deletion-reference"));
    _reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cardColumn->addWidget(_reference);
    _target = deletionText(QString(), card);
    _target->setObjectName(QStringLiteral("deletion-target"));
    cardColumn->addWidget(_target);
    cardColumn->addSpacing(12);
    cardColumn->addWidget(deletionText(
        QStringLiteral("Your account has not been deleted yet. The request is in the private review queue. Completion "
                       "will be confirmed through your registered email."),
        card));
    GlassCardOptions cardOptions;
    cardOptions.key = QStringLiteral("deletion-request");
    cardOptions.padding = QMargins(18, 18, 18, 18);
    _requestCard = new GlassCard(card, cardOptions, content);
    column->addWidget(_requestCard);

    _form = new QWidget(content);
    _form->setObjectName(QStringLiteral("deletion-form"));
    auto* formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 16, 0, 0);
    formColumn->setSpacing(10);
    const QString fieldLabel = QStringLiteral("Type DELETE to request account deletion");
    formColumn->addWidget(deletionText(fieldLabel, _form, TextRole::labelLarge));
    _field = new QLineEdit(_form);
    _field->setObjectName(QStringLiteral("deletion-confirmation"));
    _field->setAccessibleName(fieldLabel);
    _field->setPlaceholderText(deletionWord);
    _field->setMaxLength(6);
    _field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    _field->setMaximumWidth(360);
    // textChanged, unlike textEdited, also fires when the text is set from code, which submit()
    // relies on when it clears the field.
    connect(_field, &QLineEdit::textChanged, this, [this] { present(); });
    formColumn->addWidget(_field);
    auto* boxRow = new QHBoxLayout;
    boxRow->setSpacing(8);
    const QString boxText = QStringLiteral("I request full account/personal-data deletion through manual review and "
                                           "understand that no trading or payment action is sent now.");
    _box = new QCheckBox(_form);
    _box->setObjectName(QStringLiteral("deletion-acknowledgement"));
    _box->setAccessibleName(boxText);
    connect(_box, &QCheckBox::toggled, this, [this](bool on) {
        // Stored before present() runs, because the submit button is enabled from _acknowledged
        // and not from the box itself.
        _acknowledged = on;
        present();
    });
    boxRow->addWidget(_box, 0, Qt::AlignTop);
    // A long sentence wraps beside the box; a click on it ticks the box.
    _boxText = deletionText(boxText, _form);
    _boxText->setObjectName(QStringLiteral("deletion-acknowledgement-text"));
    _boxText->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are watched in eventFilter(). That
    // handler uses _box, which therefore has to exist before the filter is installed.
    _boxText->installEventFilter(this);
    boxRow->addWidget(_boxText, 1);
    formColumn->addLayout(boxRow);
    _submit = new QPushButton(_form);
    _submit->setObjectName(QStringLiteral("deletion-submit"));
    setButtonKind(_submit, ButtonKind::filled);
    connect(_submit, &QPushButton::clicked, this, [this] {
        auto sending = submit();
        Q_UNUSED(sending);
    });
    formColumn->addWidget(_submit, 0, Qt::AlignLeft);
    column->addWidget(_form);

    column->addSpacing(16);
    _refresh = new QPushButton(QStringLiteral("Refresh request status"), content);
    _refresh->setObjectName(QStringLiteral("deletion-refresh"));
    _refresh->setIcon(glyphIcon(icons::refreshCw, themeOf(content).scheme.primary));
    setButtonKind(_refresh, ButtonKind::text);
    connect(_refresh, &QPushButton::clicked, this, [this] {
        auto reading = load();
        Q_UNUSED(reading);
    });
    column->addWidget(_refresh, 0, Qt::AlignLeft);
    _policy = new QPushButton(PrivacyPolicyPage::title, content);
    _policy->setObjectName(QStringLiteral("deletion-privacy-policy"));
    setButtonKind(_policy, ButtonKind::text);
    connect(_policy, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->push(workspacePageRoute(this, [](QWidget* parent) { return new PrivacyPolicyPage(parent); }));
        }
    });
    column->addWidget(_policy, 0, Qt::AlignLeft);
    _contact = deletionText(QStringLiteral("Privacy contact: ") + privacyContact(), content, TextRole::bodySmall);
    _contact->setObjectName(QStringLiteral("deletion-contact"));
    column->addWidget(_contact);
    column->addStretch(1);
    // Done after the content has its layout and children, since QScrollArea expects the layout to
    // be in place before the widget is set.
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

bool AccountDeletionPage::eventFilter(QObject* watched, QEvent* event)
{
    // The enabled test is needed because toggle() also works on a disabled box, and the tick must
    // not change while a request is running. Toggling emits toggled, so this click takes the same
    // path as one on the box. Returning true stops the label from handling the release.
    if (watched == _boxText && event->type() == QEvent::MouseButtonRelease && _box->isEnabled()) {
        _box->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Rewrites the widgets from the current state and can run any number of times. Only the end of
// load() or submit() asks for an announcement; an ordinary call, such as one per typed letter,
// would otherwise make a screen reader repeat the same message.
void AccountDeletionPage::present(bool announceMessage)
{
    _account->setVisible(_status.has_value());
    if (_status) {
        _account->setText(QStringLiteral("Account: ") + models::textValue(*_status, "email", QString()));
    }
    _messageBox->setVisible(_message.has_value());
    _messageLabel->setText(_message.value_or(QString()));
    _messageLabel->setAccessibleName(_message.value_or(QString()));
    if (announceMessage && _message) {
        QAccessibleEvent event(_messageLabel, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    // The placeholder is for a read with nothing to show yet. During a refresh the previous status
    // stays visible in its place.
    _skeleton->setVisible(_busy && !_status);

    const bool request = holdsRequest();
    _requestCard->setVisible(request);
    if (request) {
        const Json& held = models::field(*_status, "request");
        _requestHeading->setText(models::isText(models::field(held, "status"), "reviewing")
                                     ? QStringLiteral("Deletion request under review")
                                     : QStringLiteral("Deletion request saved"));
        _reference->setText(QStringLiteral("Reference: ") + models::textValue(held, "id", QString()));
        _target->setText(QStringLiteral("Target: ") + deletionTargetDate(models::field(held, "reviewBy")));
    }
    // Without a status it is unknown whether a request exists, so the card and the form are both
    // hidden; with one, exactly one of them shows.
    _form->setVisible(_status && !request);
    _field->setEnabled(!_busy);
    _box->setEnabled(!_busy);
    _submit->setText(_busy ? QStringLiteral("Submitting request…") : QStringLiteral("Request account deletion"));
    // The button needs the tick and the exact word together. submit() tests both again, so it
    // stays correct when called without the button.
    _submit->setEnabled(!_busy && _acknowledged && _field->text() == deletionWord);
    _refresh->setEnabled(!_busy);
    // Emitted last, so listeners find the widgets already matching the state.
    Q_EMIT stateChanged();
}

QCoro::Task<void> AccountDeletionPage::load()
{
    // In preview this returns before any request is made. _status then stays empty, so the form
    // never appears and submit() has nothing to act on.
    if (!current() || _busy || _store->preview()) {
        co_return;
    }
    // The page can be destroyed while the coroutine waits. The pointer is tested before current(),
    // because current() reads members of the page.
    QPointer<AccountDeletionPage> self(this);
    _busy = true;
    present();
    auto reading = deletionStatusOf(_store->api().get(deletionPath), _owner);
    const std::optional<Json> status = co_await std::move(reading);
    if (!self || !current()) {
        co_return;
    }
    // Replaced on failure too: an earlier status is dropped so that it is not shown as if it were
    // still confirmed.
    _status = status;
    if (status) {
        _message.reset();
    } else {
        _message = unavailableSentence();
    }
    _busy = false;
    present(_message.has_value());
}

QCoro::Task<void> AccountDeletionPage::submit()
{
    // The last check before sending. _status has to hold a checked reply without a request, so
    // nothing is posted before a successful read or on top of a known request.
    if (!current() || _busy || !_status || holdsRequest() || !_acknowledged || _field->text() != deletionWord
        || _store->preview()) {
        co_return;
    }
    QPointer<AccountDeletionPage> self(this);
    _busy = true;
    present();
    Json body = Json::object();
    body["action"] = "request";
    body["ownerId"] = models::jsonText(_owner);
    body["requestId"] = models::jsonText(_requestId);
    // The confirmation and the word can be constants, because the guard above has already required
    // the tick and the typed word.
    body["confirm"] = true;
    body["acknowledgement"] = "DELETE";
    auto sending = deletionStatusOf(_store->api().post(deletionPath, std::move(body)), _owner);
    const std::optional<Json> status = co_await std::move(sending);
    if (!self || !current()) {
        co_return;
    }
    _status = status;
    // A well-formed reply with a null request is not enough here: only a reply that carries the
    // request proves that it was saved.
    if (holdsRequest()) {
        _message.reset();
        // Cleared before the field and the box, because their signals call present() at once and
        // it would otherwise still draw the busy state. Unticking also sets _acknowledged back to
        // false.
        _busy = false;
        // Clearing the field and the box shows the page again on its own.
        _field->clear();
        _box->setChecked(false);
    } else {
        // Drops even a valid status without a request. That hides the form, so the member has to
        // refresh before another send is possible.
        _status.reset();
        _message = unconfirmedSentence();
        _busy = false;
    }
    present(_message.has_value());
}

} // namespace velk::ui

#include "moc_account_deletion_page.cpp"
