#pragma once

// Opening a workspace page by its route ("/app/…", optionally with a query)
// from any page, and the account tools page that serves the member's account
// routes.
//
// Inside the desktop shell a route goes to the shell, which shows it in its
// own frame; elsewhere (a page that was itself pushed, the account app's
// onboarding) the page of the route is pushed over the current screen. Pages
// of other areas come from the table of page builders above the context (its
// stand-ins when there is none or a page has not landed).

#include "workspace/core/models/json.h"
#include "workspace/core/shell/velk_page.h"
#include "workspace/ui/components/titled_page.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace velk::platform {
class SecureStore;
class Timer;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class GlassCard;
class Mt5ConnectionSection;
class MyAccountSection;
class TradingAccountsSection;
class Pill;
class ResourceView;

// Opens `path` titled `title` from the place of `context`:
// - "/app/fund" only while the store is signed in and is not the sample
//   workspace (otherwise nothing happens);
// - with a workspace navigation above `context`, the title and the whole path
//   go to the shell and the call completes at once;
// - otherwise a workspace page route holding the route's page is pushed on
//   the nearest navigator, and the call completes when that page is closed.
QCoro::Task<void> openWorkspace(QWidget* context, workspace::VelkStore& store, QString title, QString path);

// openWorkspace as a value, for hosts that hand a route opener to their pages.
using WorkspaceRouteOpener =
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, QString title, QString path)>;
WorkspaceRouteOpener workspaceRouteOpener();

// The member pages a path opens, in order: "/app/positions", "/app/history",
// "/app/analytics", "/app/journal", "/app/calendar".
const QList<std::pair<QString, workspace::VelkPage>>& memberPagePaths();
// The member page of a path part, or none.
std::optional<workspace::VelkPage> memberPageOfPath(const QString& pathPart);
// The path of a member page, or none for the pages no path opens this way.
std::optional<QString> memberPagePath(workspace::VelkPage page);

// The bot ids that have a bot page of their own; "tessary" opens the Tessary
// workspace, any other id the first of these.
const QStringList& knownBotIds();
// The bot a "/app/bots" route opens: its "bot" query value, else `selected`;
// "tessary" and the known ids as they are, anything else "velk-trade-engine".
QString routeBotId(const QString& route, const QString& selected);

// Opens a settings editor on a map and gives the edited map, or none when the
// member cancels.
using EditSettings = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, QString title, Json settings)>;

// How the account tools page is opened besides its store, title and path.
struct NativeToolsOptions {
    // Inside another page: no app bar of its own.
    bool embedded = false;
    // Called by sign-out instead of signing the store out, when given.
    std::function<void()> onSignOut;
    // The member's registration and referral form.
    bool registration = false;
    // The settings editor of the strategy rules; none shows that it is not
    // available in this build.
    EditSettings editSettings;
    // Keeps the account removal receipts; the program's keychain when none.
    std::shared_ptr<platform::SecureStore> secureStore;
};

// The account tools page: My account, MT5 connection, trading accounts, the
// strategy rules, the originals page, the custom indicator library and the
// app updates page, chosen by the path. Keyed "native-tools" with the path
// as its "route" property. The store must outlive the page or be deleted
// through its QObject life (the page watches it).
class NativeTools final : public QWidget {
    Q_OBJECT
public:
    // Called with an accepted action's reply while the page and its store last.
    using Accepted = std::function<QCoro::Task<void>(Json reply)>;

    inline static const QString previewPill = QStringLiteral("Preview · Sample data");
    inline static const QString previewRefusal =
        QStringLiteral("Preview only. Sign in to apply changes to your account.");
    inline static const QString savedMessage = QStringLiteral("Saved to your Velk.");
    inline static const QString pendingMessage = QStringLiteral("Requested. Velk is checking the provider.");
    inline static const QString unconfirmedMessage = QStringLiteral(
        "The submission result could not be confirmed. Check your referral status before submitting again.");
    inline static const QString botsNote = QStringLiteral("Open bot controls from the Bots tab.");
    inline static const QString strategySaved =
        QStringLiteral("Strategy saved. Open Terminal → Research to run the backtest.");

    NativeTools(workspace::VelkStore* store, const QString& title, const QString& path, NativeToolsOptions options = {},
                QWidget* parent = nullptr);
    ~NativeTools() override;

    workspace::VelkStore* store() const;
    QString title() const { return _title; }
    QString path() const { return _path; }
    bool embedded() const { return _options.embedded; }
    bool registration() const { return _options.registration; }

    // The read the page keeps fresh ("/api/account" unless the path says
    // otherwise) and its store key ("tools:" + the read path).
    QString apiPath() const;
    QString readKey() const;
    // Whether the path shows the tools frame (not the updates, assistant or
    // custom-library page).
    bool showsFrame() const;

    // Sends one change and refreshes what it affects; none when refused,
    // failed or when the page went away. One at a time.
    QCoro::Task<std::optional<Json>> action(QString path, Json body, Accepted onAccepted = {}, bool patch = false);

    // Page state the sections share.
    bool busy() const { return _busy; }
    std::optional<QString> message() const { return _message; }
    void setMessage(std::optional<QString> message);
    bool submissionUnconfirmed() const { return _submissionUnconfirmed; }
    void setSubmissionUnconfirmed(bool on);
    bool connecting() const { return _connecting; }
    void setConnecting(bool on) { _connecting = on; }
    const std::optional<Json>& connectionSnapshot() const { return _connectionSnapshot; }
    bool consent() const { return _consent; }
    void setConsent(bool on) { _consent = on; }
    int formRevision() const { return _formRevision; }
    QString requestId() const { return _requestId; }
    void setRequestId(const QString& id) { _requestId = id; }
    // The set-up id for which the request id was last renewed.
    QString renewalSetupId() const { return _renewalSetupId; }
    void setRenewalSetupId(const QString& id) { _renewalSetupId = id; }
    // Whether the page read is still the very read the last connect started
    // from (the same fetch, not merely equal data); false without a connect.
    bool connectionReadIsSnapshot() const;
    QString broker() const { return _broker; }
    // Another broker empties the server field: its server list no longer holds.
    void setBroker(const QString& broker);
    bool resumed() const { return _resumed; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* loginField() const { return _login; }
    QLineEdit* serverField() const { return _server; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* referralField() const { return _referral; }
    // Moves the focus to the MT5 password field.
    void focusPassword();
    // Brings the MT5 password field into view and focus; when it is not shown,
    // reads the connection again first (it may be offered now).
    QCoro::Task<void> focusConnectionPassword();

    // The account fields in order: "Broker", the broker's referral card (with
    // `showReferral`), "MT5 account number", the server picker and "Referral
    // details · optional". They write the page's fields and follow busy.
    QList<QWidget*> accountFields(bool showReferral = false);
    // The server field names, exactly, a server of the chosen broker.
    bool hasSelectedServer() const;

    // The status refresh: the period for the page now, in milliseconds, and
    // whether one is armed.
    qint64 statusPeriodMs() const;
    bool statusArmed() const;
    void refreshStatus();

    // Route openers handed to the sections' cards.
    void setupAction(const QString& route);
    void openFromAccount(const QString& route);
    QCoro::Task<void> signOut();
    // Push the privacy policy, and the account-deletion request from the
    // table of page builders (nothing without a signed-in member), as
    // workspace pages over this one.
    void openPrivacy();
    void openAccountDeletion();
    // Reloads the page read, forced.
    QCoro::Task<void> reloadRead();
    // Edit research rules: the strategy rules in the settings editor, saved
    // into the preferences document.
    QCoro::Task<void> editStrategy();

    // What the page shows now.
    QWidget* content() const { return _content; }
    ResourceView* readView() const { return _readView; }
    Pill* previewMark() const { return _previewPill; }
    GlassCard* messageCard() const { return _messageCard; }
    QProgressBar* busyBar() const { return _busyBar; }
    // The MT5 connection section ("/app/automation"), once its read has data.
    Mt5ConnectionSection* connectionSection() const;
    // The trading accounts section ("/app/accounts"), once its read has data.
    TradingAccountsSection* accountsSection() const;
    // The My account section (every other path), once its read has data.
    MyAccountSection* myAccountSection() const;
    const std::shared_ptr<platform::SecureStore>& secureStore() const { return _options.secureStore; }

Q_SIGNALS:
    // The page state changed (busy, message, fields' enabled state).
    void stateChanged();

private:
    void buildFrame();
    QWidget* buildSection();
    QWidget* buildStrategySection();
    void storeChanged();
    void syncFrame();
    void lifecycleChanged(bool resumed);
    void start();
    QCoro::Task<void> firstLoad();
    QCoro::Task<void> statusTick();
    bool covered() const;
    void clearPassword();
    void showSnack(const QString& text);

    QPointer<workspace::VelkStore> _store;
    QString _title;
    QString _path;
    QString _part;
    NativeToolsOptions _options;

    bool _busy = false;
    std::optional<QString> _message;
    bool _submissionUnconfirmed = false;
    bool _connecting = false;
    std::optional<Json> _connectionSnapshot;
    // The fetch the snapshot came from: the read's ticket and fetch time.
    std::optional<std::pair<qint64, std::optional<QDateTime>>> _snapshotFetch;
    QString _renewalSetupId;
    bool _consent = false;
    int _formRevision = 0;
    QString _requestId;
    QString _broker = QStringLiteral("Exness");
    bool _resumed = true;
    bool _ticking = false;
    std::unique_ptr<platform::Timer> _timer;

    QLineEdit* _password = nullptr;
    QLineEdit* _login = nullptr;
    QLineEdit* _server = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _referral = nullptr;

    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    ResourceView* _readView = nullptr;
    Pill* _previewPill = nullptr;
    GlassCard* _messageCard = nullptr;
    QLabel* _messageLabel = nullptr;
    QProgressBar* _busyBar = nullptr;
    QPointer<Mt5ConnectionSection> _connectionSection;
    QPointer<TradingAccountsSection> _accountsSection;
    QPointer<MyAccountSection> _myAccountSection;
};

} // namespace velk::ui
