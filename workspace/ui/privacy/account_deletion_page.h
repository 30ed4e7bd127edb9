#pragma once

// The member's request to delete the whole account and its personal data.
// The page reads the saved state of a request, shows one that exists, and
// otherwise sends a new one after the member typed DELETE and ticked the
// acknowledgement. Deletion itself is manual at the service: nothing is
// deleted here, and no position, order, bot or payment is touched.
//
// The page belongs to the member and the sign-in it was opened under: a result
// that arrives after a sign-out, another member's or a new sign-in, or the
// page's close changes nothing.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class GlassCard;
class ReadViewSkeleton;

class AccountDeletionPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Request account deletion");
    // The two sentences every failure is shown with; a failure's own text never shows.
    static QString unavailableSentence();
    static QString unconfirmedSentence();

    // Captures the member and the sign-in now and reads the request's state.
    // `store` belongs to the workspace and outlives the page's use of it.
    explicit AccountDeletionPage(workspace::VelkStore& store, QWidget* parent = nullptr);

    // The reply when it is a deletion status of `owner` that may be shown, else none.
    static std::optional<Json> checked(const Json& reply, const QString& owner);

    // Reads the saved state (when the page opens and by "Refresh request status").
    QCoro::Task<void> load();
    // Sends the request (the "Request account deletion" button).
    QCoro::Task<void> submit();

    // The id every submission from this page carries.
    QString requestId() const { return _requestId; }
    bool busy() const { return _busy; }
    bool acknowledged() const { return _acknowledged; }
    const std::optional<Json>& status() const { return _status; }
    const std::optional<QString>& message() const { return _message; }
    // Whether the page may still act on results: shown, signed in, the same
    // member and the same sign-in.
    bool current() const;

    QToolButton* backButton() const { return _back; }
    QLabel* accountLabel() const { return _account; }
    QLabel* messageLabel() const { return _messageLabel; }
    ReadViewSkeleton* skeleton() const { return _skeleton; }
    GlassCard* requestCard() const { return _requestCard; }
    QLabel* requestHeading() const { return _requestHeading; }
    QLabel* referenceLabel() const { return _reference; }
    QLabel* targetLabel() const { return _target; }
    QWidget* form() const { return _form; }
    QLineEdit* confirmationField() const { return _field; }
    QCheckBox* acknowledgementBox() const { return _box; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* refreshButton() const { return _refresh; }
    QPushButton* policyButton() const { return _policy; }
    QLabel* contactLabel() const { return _contact; }

Q_SIGNALS:
    // Shown again after a change of state.
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void present(bool announceMessage = false);
    bool holdsRequest() const;

    QPointer<workspace::VelkStore> _store;
    QString _owner;
    quint64 _sessionGeneration = 0;
    QString _requestId;
    std::optional<Json> _status;
    std::optional<QString> _message;
    bool _busy = false;
    bool _acknowledged = false;

    QToolButton* _back = nullptr;
    QLabel* _account = nullptr;
    QWidget* _messageBox = nullptr;
    QLabel* _messageLabel = nullptr;
    ReadViewSkeleton* _skeleton = nullptr;
    GlassCard* _requestCard = nullptr;
    QLabel* _requestHeading = nullptr;
    QLabel* _reference = nullptr;
    QLabel* _target = nullptr;
    QWidget* _form = nullptr;
    QLineEdit* _field = nullptr;
    QCheckBox* _box = nullptr;
    QLabel* _boxText = nullptr;
    QPushButton* _submit = nullptr;
    QPushButton* _refresh = nullptr;
    QPushButton* _policy = nullptr;
    QLabel* _contact = nullptr;
};

} // namespace velk::ui
