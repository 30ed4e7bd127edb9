#pragma once

// Taking one approved MT5 account off the hosted service: a fresh removal
// review, the member's confirmation, one submission and the removal job that
// follows it. A submission is never repeated blindly: its request identity is
// written to the device's secure store before it is sent and stays there until
// the service confirmed what became of it; meanwhile no new submission for
// that account is possible on this device, across restarts too.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class SecureStore;
class Timer;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// The keychain service under which removal receipts are kept in the program.
inline const QString accountRemovalKeychainService = QStringLiteral("com.quenzarholm.velk.account-removal");

// The saved receipt of one member's removal of one account.
class AccountRemovalVault {
public:
    static inline const QString keyPrefix = QStringLiteral("quenzar.velk.account-removal.v1:");
    // A stored receipt longer than this is refused when read back.
    static constexpr int maxReceiptLength = 2048;

    AccountRemovalVault(std::shared_ptr<platform::SecureStore> store, QString owner, QString accountId);

    QString key() const;
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<void> write(QString text);
    QCoro::Task<void> clear();

private:
    std::shared_ptr<platform::SecureStore> _store;
    QString _owner;
    QString _accountId;
};

// The member-facing text of a removal job's issue code.
QString removalIssue(const QString& code);

// Opens the account's Bot review and completes when the member finished it.
using ReviewBot = std::function<QCoro::Task<void>()>;

// The dialog's content and its state.
class AccountRemoval final : public QWidget {
    Q_OBJECT
public:
    static inline const QString sampleSentence = QStringLiteral("Sign in to manage your accounts.");
    static inline const QString unreadableSentence = QStringLiteral(
        "Saved removal status could not be read. Restore secure storage access before removing an account.");
    static inline const QString unavailableSentence = QStringLiteral(
        "Removal status is unavailable. Your account and slot are unchanged; check saved progress before continuing.");
    static inline const QString unconfirmedSentence = QStringLiteral(
        "The response is unconfirmed. Check saved progress before doing anything else. This request will not be "
        "submitted again automatically.");
    static inline const QString botFailedSentence =
        QStringLiteral("Bot controls could not be verified. No removal was submitted.");
    static inline const QString staleSentence =
        QStringLiteral("Your signed-in account changed. Close this review and open it again.");
    static inline const QString expiredSentence = QStringLiteral("This review expired. Refresh it and confirm again.");

    AccountRemoval(workspace::VelkStore& store, Json account, ReviewBot reviewBot,
                   std::shared_ptr<platform::SecureStore> secureStore, QWidget* parent = nullptr);
    ~AccountRemoval() override;

    // State.
    QString owner() const { return _owner; }
    QString accountId() const { return _accountId; }
    const std::optional<Json>& reviewReply() const { return _reviewReply; }
    const std::optional<Json>& pendingReceipt() const { return _pendingReceipt; }
    const std::optional<QString>& jobId() const { return _jobId; }
    QString requestId() const { return _requestId; }
    QString error() const { return _error; }
    bool loading() const { return _loading; }
    bool submitting() const { return _submitting; }
    bool approved() const { return _approved; }
    bool restored() const { return _restored; }
    bool reviewingBot() const { return _reviewingBot; }
    qint64 expiresAt() const { return _expiresAt; }
    bool timerRunning() const;

    // Derived.
    Json job() const;
    bool current() const;
    bool expired() const;
    bool canConfirm() const;

    void setApproved(bool approved);
    QCoro::Task<void> restore();
    QCoro::Task<void> load();
    QCoro::Task<void> submit();
    QCoro::Task<void> reviewBot();
    // The refresh button: a cancelled job starts a new request.
    QCoro::Task<void> refresh();
    QCoro::Task<void> refreshAccounts();
    // The dialog closed: nothing more is read, applied or timed.
    void dispose();

Q_SIGNALS:
    void closeRequested();
    void stateChanged();

private:
    void changed();
    void render();
    void stopTimer();
    void startTimer(qint64 ms, bool poll);
    QWidget* identity();
    QWidget* confirmation();
    QWidget* progress();
    qint64 deviceNow() const;

    QPointer<workspace::VelkStore> _store;
    Json _account;
    ReviewBot _reviewBotAction;
    QString _owner;
    QString _accountId;
    quint64 _session = 0;
    AccountRemovalVault _vault;
    bool _closed = false;

    std::optional<Json> _reviewReply;
    std::optional<Json> _pendingReceipt;
    std::optional<QString> _jobId;
    QString _requestId;
    QString _error;
    bool _loading = true;
    bool _submitting = false;
    bool _approved = false;
    bool _restored = false;
    bool _reviewingBot = false;
    bool _reviewExpired = false;
    qint64 _expiresAt = 0;
    quint64 _generation = 0;
    std::unique_ptr<platform::Timer> _timer;

    QVBoxLayout* _column = nullptr;
    QWidget* _view = nullptr;
};

// The modal frame of the removal: it cannot be closed while a submission is
// being saved and sent.
class AccountRemovalDialog final : public QDialog {
    Q_OBJECT
public:
    AccountRemovalDialog(QWidget* context, workspace::VelkStore& store, Json account, ReviewBot reviewBot,
                         std::shared_ptr<platform::SecureStore> secureStore);
    AccountRemoval* removal() const { return _removal; }
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AccountRemoval* _removal;
};

// Shows the removal of `account` (its map from the account list) over the
// window of `context`, opened without a nested event loop, and completes when
// it closed. Without a secure store the program's keychain keeps the receipts.
QCoro::Task<void> showAccountRemoval(QWidget* context, workspace::VelkStore& store, Json account, ReviewBot reviewBot,
                                     std::shared_ptr<platform::SecureStore> secureStore = {});

} // namespace velk::ui
