/*
 * Shows the state of a member's MT5 connection and sends the connect, reconnect, disconnect and
 * server correction actions for it. The constructor builds every fixed widget once. After that
 * sync() rewrites texts, visibility and enabled states from read(), view() and the page each time
 * the page or the store signals a change. Consent, password text, server text, request id and busy
 * state live in the NativeTools page, so they are shared with it and not held here. Button
 * handlers check the page's busy flag first, build a JSON body from the latest read and hand it to
 * the page's action().
 */
#include "workspace/ui/member/native_tools_sections.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/connection_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/selected_trading_account.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/onboarding/account_setup.h"
#include "workspace/ui/theme/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString connectionMt5Api = QStringLiteral("/api/mt5");


QString connectionText(const Json& value, std::string_view key) { return models::textValue(value, key, QString()); }

// True for an explicit JSON false only. A missing key, null or the text "false" gives false here,
// so a gate written with this function stays open until the read really says no.
bool connectionIsFalse(const Json& value, std::string_view key)
{
    const Json& item = models::field(value, key);
    return item.is_boolean() && !item.get<bool>();
}

// The read's own value of a key, sent back unchanged; an absent one as "".
Json connectionSentValue(const Json& read, std::string_view key)
{
    // Returning the Json itself keeps its type: a login read as the number 12345 goes back as a
    // number, not as the text "12345".
    const Json& value = models::field(read, key);
    return value.is_null() ? Json("") : value;
}

} // namespace

// Borrows a section for as long as the slot lives. The section keeps its widgets and state while
// it moves from slot to slot, and home is the parent it returns to in between.
SectionSlot::SectionSlot(QWidget* section, QWidget* home) : _section(section), _home(home)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section->setParent(this);
    column->addWidget(section);
    // Qt hides a widget when its parent changes, so it has to be shown again explicitly.
    section->show();
}

// This body runs before the QWidget base deletes its children. Moving the section to its home here
// is what keeps it from being destroyed together with the slot.
SectionSlot::~SectionSlot()
{
    // The read view may delete an old slot after a new one took the section.
    if (_section && _home && _section->parentWidget() == this) {
        _section->hide();
        _section->setParent(_home);
    }
}

// Widgets are created here without their changing texts, which sync() fills in. A widget that
// sync() or syncCorrection() touches must therefore exist before the final sync() call of this
// constructor.
Mt5ConnectionSection::Mt5ConnectionSection(NativeTools* page) : QWidget(page), _page(page)
{
    setObjectName(QStringLiteral("mt5-connection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new DesktopPageIntro(QStringLiteral("Your broker connection."),
                                           QStringLiteral("Saved sign-in, verified account data and the next setup action.")));
    // Stays empty until sync() adds the setup card. The separate layout holds the card's place
    // under the intro when the card is replaced.
    _setupHolder = new QVBoxLayout;
    _setupHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_setupHolder);

    // Status card and, beside it, the evidence card.
    auto* status = new QWidget;
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(8);
    _pill = new Pill(QString(), accent::blue);
    _pill->setObjectName(QStringLiteral("mt5-connection-state"));
    // A state is a short phrase: one line, so the pill made before its text
    // never keeps the height of an empty one while its text wraps.
    _pill->label()->setWordWrap(false);
    statusColumn->addWidget(_pill, 0, Qt::AlignLeft);
    _title = roleLabel(QString(), TextRole::titleLarge, QStringLiteral("mt5-connection-title"));
    _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusColumn->addWidget(_title);
    _server = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("mt5-connection-server"));
    statusColumn->addWidget(_server);
    _detail = roleLabel(QString(), TextRole::bodySmall, QStringLiteral("mt5-connection-detail"));
    statusColumn->addWidget(_detail);
    statusColumn->addStretch(1);
    GlassCardOptions statusOptions;
    statusOptions.key = QStringLiteral("mt5-connection-status");
    auto* statusCard = new GlassCard(status, statusOptions);

    auto* evidence = new QWidget;
    auto* evidenceColumn = new QVBoxLayout(evidence);
    evidenceColumn->setContentsMargins(0, 0, 0, 0);
    evidenceColumn->setSpacing(8);
    evidenceColumn->addWidget(new Eyebrow(QStringLiteral("Connection evidence")));
    const QStringList rows{QStringLiteral("Saved sign-in"), QStringLiteral("Account data"),
                           QStringLiteral("Last verified snapshot"), QStringLiteral("Hosted engine")};
    // The index ties each caption to its value label: sync() writes 0 for the saved sign-in, 1 for
    // account data, 2 for the snapshot time and 3 for the engine. Reordering the captions means
    // reordering those writes too.
    for (int i = 0; i < rows.size(); ++i) {
        evidenceColumn->addWidget(roleLabel(rows[i], TextRole::labelSmall));
        _evidence[i] = roleLabel(QString(), TextRole::bodyMedium,
                                 QStringLiteral("mt5-evidence-") + QString::number(i));
        evidenceColumn->addWidget(_evidence[i]);
    }
    evidenceColumn->addWidget(makeDivider());
    evidenceColumn->addWidget(roleLabel(QStringLiteral("Account connection does not enable automatic trading. "
                                        "Each strategy needs its own connector checks and risk review."),
                                TextRole::bodySmall));
    // A single & in a Qt button text marks a shortcut letter, so the doubled one is needed to show
    // one ampersand.
    auto* details = keyedButton(QStringLiteral("Account details && progress"), ButtonKind::text,
                                QStringLiteral("mt5-evidence-accounts"));
    auto* bots = keyedButton(QStringLiteral("Review Bot readiness"), ButtonKind::text,
                             QStringLiteral("mt5-evidence-bots"));
    connect(details, &QPushButton::clicked, this, [this] { _page->setupAction(QStringLiteral("/app/accounts")); });
    connect(bots, &QPushButton::clicked, this, [this] { _page->setupAction(QStringLiteral("/app/bots")); });
    evidenceColumn->addWidget(details, 0, Qt::AlignLeft);
    evidenceColumn->addWidget(bots, 0, Qt::AlignLeft);
    GlassCardOptions evidenceOptions;
    evidenceOptions.key = QStringLiteral("mt5-connection-evidence");
    auto* evidenceCard = new GlassCard(evidence, evidenceOptions);
    column->addWidget(new DesktopFullWidth(new DesktopSplitPane(statusCard, evidenceCard, 340)));

    _message = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("mt5-connection-message"));
    GlassCardOptions messageOptions;
    messageOptions.key = QStringLiteral("mt5-connection-message-card");
    _messageCard = new GlassCard(_message, messageOptions);
    column->addWidget(_messageCard);

    _waiting = new QWidget;
    _waiting->setObjectName(QStringLiteral("mt5-connection-waiting"));
    auto* waitingColumn = new QVBoxLayout(_waiting);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    _waitingText = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("mt5-connection-waiting-text"));
    waitingColumn->addWidget(_waitingText);
    _refresh = keyedButton(QStringLiteral("Refresh setup status"), ButtonKind::text,
                           QStringLiteral("mt5-connection-refresh"));
    // Asks for a forced load of the page's own read. Nothing is updated here: the section redraws
    // when the store emits changed.
    connect(_refresh, &QPushButton::clicked, this, [this] {
        if (workspace::VelkStore* store = _page->store()) {
            workspace::LoadOptions forced;
            forced.force = true;
            auto reading = store->load(_page->readKey(), _page->apiPath(), forced);
            Q_UNUSED(reading);
        }
    });
    waitingColumn->addWidget(_refresh, 0, Qt::AlignLeft);
    column->addWidget(_waiting);

    _problem = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("mt5-connection-problem"));
    GlassCardOptions problemOptions;
    problemOptions.key = QStringLiteral("mt5-connection-problem-card");
    _problemCard = new GlassCard(_problem, problemOptions);
    column->addWidget(_problemCard);

    // Server correction.
    _correction = new QWidget;
    _correction->setObjectName(QStringLiteral("mt5-server-correction"));
    auto* correctionColumn = new QVBoxLayout(_correction);
    correctionColumn->setContentsMargins(0, 0, 0, 0);
    correctionColumn->setSpacing(6);
    correctionColumn->addWidget(roleLabel(QStringLiteral("Full MT5 trading server"), TextRole::labelLarge));
    _servers = new QComboBox;
    _servers->setObjectName(QStringLiteral("mt5-server-correction-list"));
    // The width follows the minimum length of 12 characters and not the longest entry, so a long
    // server name cannot widen the whole column.
    _servers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _servers->setMinimumContentsLength(12);
    _servers->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt emits activated for a choice by the user only. The index that syncCorrection() sets in
    // code therefore never writes to the page's server field.
    connect(_servers, &QComboBox::activated, this, [this](int index) {
        const QString chosen = _servers->itemText(index);
        _page->serverField()->setText(chosen);
    });
    correctionColumn->addWidget(_servers);
    correctionColumn->addWidget(roleLabel(
        QStringLiteral("Copy the exact server from your MT5 account or broker’s account card. Your account number, "
                       "referral and slot stay saved."),
        TextRole::bodySmall));
    _correct = keyedButton(QString(), ButtonKind::text, QStringLiteral("mt5-server-correction-use"));
    connect(_correct, &QPushButton::clicked, this, [this] {
        // The coroutine starts at once and goes on after this local task object is gone, so the
        // click handler need not wait for the confirmation. The reconnect and disconnect buttons
        // work the same way.
        auto correcting = correctServer();
        Q_UNUSED(correcting);
    });
    correctionColumn->addWidget(_correct, 0, Qt::AlignLeft);
    column->addWidget(_correction);

    // Password form.
    _form = new QWidget;
    _form->setObjectName(QStringLiteral("mt5-password-form"));
    auto* formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(6);
    formColumn->addWidget(roleLabel(QStringLiteral("MT5 trading password"), TextRole::labelLarge));
    // The field comes from the page and is only placed in this form. Its text is read back through
    // the page by sync() and connectSecurely().
    QLineEdit* password = _page->passwordField();
    password->setObjectName(QStringLiteral("mt5-trading-password"));
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("MT5 trading password"));
    // A secret: no prediction, no completion, nothing kept by an input method.
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                  | Qt::ImhNoAutoUppercase);
    password->setParent(_form);
    formColumn->addWidget(password);
    // Needed because the change of parent has hidden the field.
    password->show();
    formColumn->addWidget(roleLabel(QStringLiteral("Sent securely to Velk. Never saved on this device."),
                                    TextRole::bodySmall));
    _consent = new QCheckBox(QStringLiteral("I authorize Velk’s secure broker connection service for this approved account."));
    _consent->setObjectName(QStringLiteral("mt5-connection-consent"));
    // The page's flag is the one that counts; the check box only mirrors it. sync() follows
    // directly because consent decides whether the connect and reconnect buttons are enabled.
    connect(_consent, &QCheckBox::toggled, this, [this](bool on) {
        _page->setConsent(on);
        sync();
    });
    formColumn->addWidget(_consent);
    _connect = keyedButton(QStringLiteral("Connect securely"), ButtonKind::filled,
                           QStringLiteral("mt5-connection-connect"));
    connect(_connect, &QPushButton::clicked, this, [this] { connectSecurely(); });
    // Each edit runs sync() again, since the connect button depends on the password being
    // non-empty.
    connect(password, &QLineEdit::textChanged, this, [this] { sync(); });
    formColumn->addWidget(_connect, 0, Qt::AlignLeft);
    column->addWidget(_form);

    _reconnect = keyedButton(QStringLiteral("Reconnect saved account"), ButtonKind::text,
                             QStringLiteral("mt5-connection-reconnect"));
    connect(_reconnect, &QPushButton::clicked, this, [this] {
        auto reconnecting = reconnect();
        Q_UNUSED(reconnecting);
    });
    column->addWidget(_reconnect, 0, Qt::AlignLeft);
    _disconnect = keyedButton(QStringLiteral("Disconnect account"), ButtonKind::outlined,
                              QStringLiteral("mt5-connection-disconnect"));
    connect(_disconnect, &QPushButton::clicked, this, [this] {
        auto disconnecting = disconnect();
        Q_UNUSED(disconnecting);
    });
    column->addWidget(_disconnect, 0, Qt::AlignLeft);

    connect(_page, &NativeTools::stateChanged, this, &Mt5ConnectionSection::sync);
    // Without a store the section still works from page signals; read() then gives an empty
    // object.
    if (_page->store())
        connect(_page->store(), &workspace::VelkStore::changed, this, &Mt5ConnectionSection::sync);
    sync();
}

// Gives the page's current read as an object, or an empty one when there is no store or no data
// yet, so callers can look up keys without checking first. The result is a value of its own: a
// later load does not change it, and code that waits must call read() again to see newer data.
Json Mt5ConnectionSection::read() const
{
    workspace::VelkStore* store = _page->store();
    if (!store)
        return Json::object();
    const std::shared_ptr<workspace::Resource> resource = store->resource(_page->readKey());
    return resource->data ? models::object(*resource->data) : Json::object();
}

// Derives every display and permission decision from the read, the account slots, the selected
// account and the page's flags. It changes nothing, so sync() and connectSecurely() can both call
// it and reach the same decisions from the same state.
Mt5ConnectionView Mt5ConnectionSection::view() const
{
    Mt5ConnectionView view;
    workspace::VelkStore* store = _page->store();
    const Json data = read();
    const Json connection = models::object(data, "connection");
    Json row = Json::object();
    Json selected = Json::object();
    if (store) {
        const QString accountId = store->accountId();
        // The slot row is searched only with a chosen account and a held resource. Otherwise row
        // stays empty, which leaves slotHeld and credentialsAgain false.
        if (!accountId.isEmpty() && store->holdsResource(QStringLiteral("account-slots"))) {
            const std::shared_ptr<workspace::Resource> slots = store->resource(QStringLiteral("account-slots"));
            for (const Json& item : models::objects(slots->data.value_or(Json::object()), "accounts")) {
                if (connectionText(item, "id") == accountId) {
                    row = item;
                    break;
                }
            }
        }
        selected = workspace::selectedTradingAccountRow(*store);
    }
    // Decided key by key: the connection read wins, and the selected account fills in only where
    // the read has no text.
    auto either = [&data, &selected](std::string_view key) {
        const QString own = connectionText(data, key);
        return own.isEmpty() ? connectionText(selected, key) : own;
    };
    const QString login = either("login");
    if (!login.isEmpty()) {
        const QString broker = either("broker");
        // With broker "Broker A" and login 12345 the title is "Broker A · #12345"; without a
        // broker it is "MT5 account · #12345".
        view.title = (broker.isEmpty() ? QStringLiteral("MT5 account") : broker) + QStringLiteral(" · #") + login;
    } else {
        view.title = QStringLiteral("Choose an approved trading account");
    }
    const QString server = either("server");
    view.serverLine = server.isEmpty() ? models::noText : server;
    const QString nextAction = connectionText(row, "nextAction");
    view.slotHeld = nextAction == QLatin1String("slot_held");
    // A held slot takes the detail line for its own reason. Otherwise the access reason comes
    // first, then the connection's message, then the fixed sentence.
    if (view.slotHeld) {
        const QString detail = connectionText(row, "detail");
        view.detailLine = detail.isEmpty() ? QStringLiteral("Slot activation is paused.") : detail;
    } else {
        QString detail = connectionText(data, "accessReason");
        if (detail.isEmpty())
            detail = connectionText(connection, "message");
        view.detailLine = detail.isEmpty() ? QStringLiteral("Your account details must match your referral approval.")
                                           : detail;
    }
    view.hostedProvider = connectionText(data, "provider").startsWith(QLatin1String("Quenzar"));
    const QString state = connectionText(connection, "state");
    // Any state with this prefix except terminal_stopped counts as active, and an active terminal
    // hides the password form.
    view.terminalActive = state.startsWith(QLatin1String("terminal_")) && state != QLatin1String("terminal_stopped");
    const QString observer = connectionText(row, "observer_state");
    // Both parts are required: the next action asks for credentials and the observer has let go of
    // the account. The result reopens the form while the page is still connecting and makes
    // connectSecurely() take a new request id.
    view.credentialsAgain = nextAction == QLatin1String("credentials")
                            && (observer == QLatin1String("released") || observer == QLatin1String("suspended"));
    // Permission to submit counts as fresh only in a read that is not a snapshot, so a stored
    // answer cannot reopen the form during a connect.
    view.freshSubmit = models::isTrue(data, "setupCanSubmit") && !_page->connectionReadIsSnapshot();
    // Stays empty unless the setup was cancelled and may be retried. connectSecurely() compares it
    // with the page's renewal id to tell a new cancellation from one it has already handled.
    if (models::isTrue(data, "setupCanRetry") && connectionText(data, "setupState") == QLatin1String("cancelled"))
        view.cancelledSetupId = connectionText(data, "setupId");
    view.savedLogin = models::isTrue(connection, "savedLogin");
    // The first group lifts the block of a running connect; every later condition must hold as
    // well. While connecting, a live read with setupCanSubmit true can show the form, whereas an
    // explicit false hides it even when nothing is connecting. A saved login, a held slot or an
    // active terminal hides it in each case.
    view.showForm = (!_page->connecting() || view.credentialsAgain || view.freshSubmit)
                    && !connectionIsFalse(data, "setupCanSubmit")
                    && !connectionIsFalse(data, "accessAllowed") && !view.slotHeld
                    && models::isTrue(data, "approved")
                    && models::isTrue(data, "serviceReady") && !view.terminalActive
                    && !view.savedLogin;
    return view;
}

// Redraws everything from current state and keeps little of its own: the setup card with its
// revision, and the key of the server list. It can run any number of times, and it must not
// trigger signals that lead back into itself.
void Mt5ConnectionSection::sync()
{
    workspace::VelkStore* store = _page->store();
    const Json data = read();
    const Json connection = models::object(data, "connection");
    const Mt5ConnectionView now = view();
    const bool busy = _page->busy();

    // A new card is made only for a new form revision or when none exists. On other updates the
    // same widget stays, together with whatever state it holds.
    if (store && (_setupRevision != _page->formRevision() || !_setupCard)) {
        _setupRevision = _page->formRevision();
        if (_setupCard) {
            _setupCard->hide();
            _setupCard->setParent(nullptr);
            // The card leaves the section at once, but its deletion waits for the event loop,
            // because this call may have been started from one of the card's own signals.
            _setupCard->deleteLater();
        }
        AccountSetupCardOptions options;
        options.compact = true;
        options.active = true;
        options.key = QStringLiteral("connection-") + QString::number(_setupRevision);
        // The card keeps the callback, so the guarded pointer turns a route chosen after the page
        // is gone into no action.
        QPointer<NativeTools> page(_page);
        _setupCard = new AccountSetupCard(
            *store,
            [page](const QString& route) {
                if (page)
                    page->setupAction(route);
            },
            options);
        _setupHolder->addWidget(_setupCard);
    }

    const Json& state = models::field(connection, "state");
    // The pill falls back to the pilot connection's state when the connection has none. The
    // account data row below uses the connection's state alone, so the two can differ.
    _pill->label()->setText(models::connectionStateLabel(
        state.is_null() ? models::field(models::object(data, "pilotConnection"), "state") : state));
    // The new text may need another width, so the layout is told to ask for the size again.
    _pill->updateGeometry();
    _title->setText(now.title);
    _server->setText(now.serverLine);
    _detail->setText(now.detailLine);

    _evidence[0]->setText(now.savedLogin ? QStringLiteral("Saved securely") : QStringLiteral("Not submitted"));
    _evidence[1]->setText(models::connectionStateLabel(state));
    const Json& checkedAt = models::field(connection, "checkedAt");
    // A time is shown only for a numeric checkedAt; a missing or non-numeric one means nothing has
    // been verified yet.
    _evidence[2]->setText(models::number(checkedAt) ? models::brokerEvidenceTime(checkedAt)
                                                    : QStringLiteral("Awaiting verification"));
    // The same lookup as in view(), repeated because the view does not carry the row and the
    // engine count is needed here.
    Json row = Json::object();
    if (store && store->holdsResource(QStringLiteral("account-slots"))) {
        for (const Json& item : models::objects(
                 store->resource(QStringLiteral("account-slots"))->data.value_or(Json::object()), "accounts")) {
            if (!store->accountId().isEmpty() && connectionText(item, "id") == store->accountId()) {
                row = item;
                break;
            }
        }
    }
    const std::optional<double> engines = models::number(row, "engines");
    // A count of 1 gives "Installation confirmed"; 0 or no number sends the member to the bots
    // instead.
    _evidence[3]->setText(engines && *engines > 0 ? QStringLiteral("Installation confirmed")
                                                  : QStringLiteral("Review Trading Bots"));

    const std::optional<QString> message = _page->message();
    _message->setText(message.value_or(QString()));
    // A message is held back while connecting with a saved login, even though its text has been
    // set.
    _messageCard->setVisible(message.has_value() && !(_page->connecting() && now.savedLogin));

    // The form and the waiting block exclude each other. Connecting without a saved login shows
    // the waiting block, unless view() has reopened the form.
    const bool waiting = (_page->connecting() || now.savedLogin) && !now.showForm;
    _waiting->setVisible(waiting);
    if (busy)
        _waitingText->setText(QStringLiteral("Submitting secure sign-in…"));
    else if (!now.savedLogin)
        _waitingText->setText(QStringLiteral("Check saved setup progress before trying again."));
    // With a saved login and nothing in progress neither text above applies, so the label is
    // hidden and the old text left in it is not seen.
    _waitingText->setVisible(busy || !now.savedLogin);
    _refresh->setVisible(!busy && connectionText(data, "setupState") != QLatin1String("ready"));

    const QString problem = connectionText(data, "loginProblem");
    _problem->setText(problem);
    _problemCard->setVisible(!problem.isEmpty());

    _correction->setVisible(models::isTrue(data, "canChangeServer"));
    syncCorrection(data);

    _form->setVisible(now.showForm);
    {
        // Without the blocker a changed check mark would emit toggled, which writes the consent
        // again and calls sync() from inside sync().
        const QSignalBlocker blocker(_consent);
        _consent->setChecked(_page->consent());
    }
    _consent->setEnabled(!busy);
    _page->passwordField()->setEnabled(!busy);
    // These are the same three conditions connectSecurely() checks on entry; change them together.
    _connect->setEnabled(!busy && _page->consent() && !_page->passwordField()->text().isEmpty());

    // Reconnecting needs a saved login and is not offered for a hosted provider.
    _reconnect->setVisible(!now.hostedProvider && now.savedLogin);
    _reconnect->setEnabled(!busy && _page->consent());
    _disconnect->setVisible(models::isTrue(connection, "canDisconnect"));
    _disconnect->setEnabled(!busy);
}

// Fills the server list and names the correction button. sync() calls it even while the correction
// block is hidden, so the list is ready when the block appears.
void Mt5ConnectionSection::syncCorrection(const Json& data)
{
    const QString readServer = connectionText(data, "server");
    const QString fieldText = _page->serverField()->text();
    const QString key = readServer + u'-' + fieldText;
    QStringList servers;
    // Anything but an array counts as an empty list, and entries that are not strings are skipped.
    for (const Json& item : models::field(data, "tradingServers").is_array() ? models::field(data, "tradingServers")
                                                                              : Json::array()) {
        if (item.is_string())
            servers.append(QString::fromStdString(item.get<std::string>()));
    }
    // sync() runs often, even for each password edit. Rebuilding only on a changed key or count
    // keeps the list from being cleared under the user each time.
    if (key != _serversKey || servers.size() != _servers->count()) {
        _serversKey = key;
        const QSignalBlocker blocker(_servers);
        _servers->clear();
        const QFontMetrics metrics(_servers->font());
        for (const QString& name : servers) {
            // One line each, cut with an ellipsis; the whole name stays the item's value.
            _servers->addItem(metrics.elidedText(name, Qt::ElideRight, 420), name);
            _servers->setItemData(_servers->count() - 1, name, Qt::ToolTipRole);
        }
        // The member's own entry comes first, then the server from the read, then the placeholder
        // text for no value.
        const QString initial = !fieldText.isEmpty() ? fieldText : readServer.isEmpty() ? models::noText : readServer;
        const int index = servers.indexOf(initial);
        // A server that is not in the list gives index -1, which selects nothing; the placeholder
        // set next then shows its name.
        _servers->setCurrentIndex(index);
        _servers->setPlaceholderText(initial);
    }
    _servers->setEnabled(!_page->busy());
    // correctServer() makes the same comparison to choose its action, so the label tells what the
    // click will send. With "Srv-A" read and "Srv-B" in the field it offers the selected server;
    // with an empty or equal field it offers a retry.
    const bool other = !fieldText.isEmpty() && fieldText != readServer;
    _correct->setText(other ? QStringLiteral("Use selected trading server") : QStringLiteral("Retry sign-in setup"));
    _correct->setEnabled(!_page->busy());
}

// Submits the password form. The entry check repeats the button's conditions, so no request leaves
// without consent and a password, or while another action is running.
void Mt5ConnectionSection::connectSecurely()
{
    if (_page->busy() || !_page->consent() || _page->passwordField()->text().isEmpty())
        return;
    const Json data = read();
    const Mt5ConnectionView now = view();
    // The request id is kept across repeated submits and replaced only for a new attempt. With
    // cancelled setup "s1" and an empty renewal id, the first submit takes a new id and stores
    // "s1"; the next one finds them equal and keeps it. credentialsAgain takes a new id each time.
    // This must happen before the body reads the request id.
    if (now.credentialsAgain || (!now.cancelledSetupId.isEmpty() && now.cancelledSetupId != _page->renewalSetupId())) {
        _page->setRequestId(workspace::commandId());
        _page->setRenewalSetupId(now.cancelledSetupId);
    }
    Json body = Json::object();
    body["action"] = "connect";
    // Broker, login and server come from the raw read, not from the view, whose texts may be
    // filled from the selected account or from fixed phrases.
    body["broker"] = connectionSentValue(data, "broker");
    body["login"] = connectionSentValue(data, "login");
    body["server"] = connectionSentValue(data, "server");
    body["password"] = _page->passwordField()->text().toStdString();
    body["requestId"] = _page->requestId().toStdString();
    body["instrument"] = "XAUUSD";
    // A literal true is correct here because the function has already returned if the page had no
    // consent.
    body["consent"] = true;
    // Not awaited: the runner marks the connect and keeps the read it started from.
    auto connecting = _page->action(connectionMt5Api, std::move(body));
    Q_UNUSED(connecting);
}

// Reconnects with the saved sign-in, so the body carries the account's identity and consent but no
// password and no request id.
QCoro::Task<void> Mt5ConnectionSection::reconnect()
{
    if (_page->busy() || !_page->consent())
        co_return;
    const Json data = read();
    Json body = Json::object();
    body["action"] = "reconnect";
    body["broker"] = connectionSentValue(data, "broker");
    body["login"] = connectionSentValue(data, "login");
    body["server"] = connectionSentValue(data, "server");
    body["consent"] = true;
    co_await _page->action(connectionMt5Api, std::move(body));
}

// Sends only the action name after the member confirms; the body names no account.
QCoro::Task<void> Mt5ConnectionSection::disconnect()
{
    if (_page->busy())
        co_return;
    // The page can be destroyed while the confirmation is open. The guarded pointer is tested
    // after the wait and used in place of _page from then on.
    QPointer<NativeTools> page(_page);
    const QString title = QStringLiteral("Disconnect account?");
    const QString text = QStringLiteral("This affects the hosted connection and bots. Velk checks existing broker "
                                        "exposure before allowing disconnection.");
    const QString button = QStringLiteral("Disconnect");
    const bool confirmed = co_await confirmAction(this, title, text, button);
    if (!confirmed || !page)
        co_return;
    Json body = Json::object();
    body["action"] = "disconnect";
    co_await page->action(connectionMt5Api, std::move(body));
}

// Restarts an unfinished setup, either with another server or as a retry with the same one. It
// waits twice, for the confirmation and for the action, and tests the page after each.
QCoro::Task<void> Mt5ConnectionSection::correctServer()
{
    if (_page->busy())
        co_return;
    QPointer<NativeTools> page(_page);
    const QString title = QStringLiteral("Correct MT5 sign-in?");
    const QString text = QStringLiteral("Velk will remove only this unfinished setup before reconnecting. Enter the "
                                        "correct MT5 password afterwards. Broker trades stay untouched.");
    const QString button = QStringLiteral("Continue");
    const bool confirmed = co_await confirmAction(this, title, text, button);
    if (!confirmed || !page)
        co_return;
    // Read after the confirmation, so the body carries the values current at that moment and not
    // those from before the dialog opened.
    const Json data = read();
    const QString readServer = connectionText(data, "server");
    const QString fieldText = page->serverField()->text();
    const bool other = !fieldText.isEmpty() && fieldText != readServer;
    Json body = Json::object();
    // "Srv-A" read and "Srv-B" in the field sends change_server with previousServer "Srv-A" and
    // server "Srv-B". An empty field sends retry_login with "Srv-A" for both.
    body["action"] = other ? "change_server" : "retry_login";
    body["login"] = connectionSentValue(data, "login");
    body["previousServer"] = connectionSentValue(data, "server");
    if (other)
        body["server"] = fieldText.toStdString();
    else if (!fieldText.isEmpty())
        body["server"] = fieldText.toStdString();
    else
        body["server"] = connectionSentValue(data, "server");
    body["confirm"] = true;
    co_await page->action(connectionMt5Api, std::move(body));
    // An empty field makes syncCorrection() start from the read's server again and label the
    // button as a retry.
    if (page)
        page->serverField()->clear();
}

} // namespace velk::ui

#include "moc_native_tools_sections.cpp"
