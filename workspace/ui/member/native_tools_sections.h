#pragma once

// The sections of the account tools page that follow the page's state rather
// than one read: My account, the MT5 connection and the trading accounts. Each is one
// lasting widget that the page's read view shows; it updates itself whenever
// the page or its store changes, so typed text and focus survive new reads.

#include "workspace/core/models/json.h"
#include "workspace/ui/account/account_settings_card.h"
#include "workspace/ui/onboarding/account_setup.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velk::ui {

class AccountSetupCard;
class AccountSettingsCard;
class NativeCreatorProfile;
class GlassCard;
class NativeTools;
class Pill;
class StudioCardGrid;

// Holds a lasting section inside a read view's content and hands it back to
// the page when the read view replaces its content.
class SectionSlot final : public QWidget {
    Q_OBJECT
public:
    SectionSlot(QWidget* section, QWidget* home);
    ~SectionSlot() override;

private:
    QPointer<QWidget> _section;
    QPointer<QWidget> _home;
};

// What the connection section derives from the page read, the slot row and
// the selected account on each change.
struct Mt5ConnectionView {
    QString title;
    QString serverLine;
    bool slotHeld = false;
    QString detailLine;
    bool hostedProvider = false;
    bool terminalActive = false;
    bool credentialsAgain = false;
    bool freshSubmit = false;
    QString cancelledSetupId;
    bool savedLogin = false;
    bool showForm = false;
};

// The MT5 connection of the selected trading account ("/app/automation").
class Mt5ConnectionSection final : public QWidget {
    Q_OBJECT
public:
    explicit Mt5ConnectionSection(NativeTools* page);

    // The derived values of the page's state now.
    Mt5ConnectionView view() const;
    // Shows the page's state now.
    void sync();

    // Connect securely, Reconnect saved account, Disconnect account and the
    // server correction, as the buttons run them.
    void connectSecurely();
    QCoro::Task<void> reconnect();
    QCoro::Task<void> disconnect();
    QCoro::Task<void> correctServer();

    QWidget* passwordForm() const { return _form; }
    QWidget* waitingBlock() const { return _waiting; }
    QLabel* waitingLabel() const { return _waitingText; }
    QPushButton* refreshButton() const { return _refresh; }
    QPushButton* connectButton() const { return _connect; }
    QPushButton* reconnectButton() const { return _reconnect; }
    QPushButton* disconnectButton() const { return _disconnect; }
    QPushButton* correctionButton() const { return _correct; }
    QComboBox* correctionList() const { return _servers; }
    QCheckBox* consentBox() const { return _consent; }
    QLabel* titleLabel() const { return _title; }
    QLabel* serverLabel() const { return _server; }
    QLabel* detailLabel() const { return _detail; }
    Pill* statePill() const { return _pill; }
    QLabel* messageLabel() const { return _message; }
    QLabel* evidenceValue(int row) const { return _evidence[row]; }
    AccountSetupCard* setupCard() const { return _setupCard; }

private:
    Json read() const;
    void syncCorrection(const Json& read);

    NativeTools* _page;
    QVBoxLayout* _setupHolder;
    QPointer<AccountSetupCard> _setupCard;
    int _setupRevision = -1;
    Pill* _pill;
    QLabel* _title;
    QLabel* _server;
    QLabel* _detail;
    QLabel* _evidence[4] = {};
    GlassCard* _messageCard;
    QLabel* _message;
    QWidget* _waiting;
    QLabel* _waitingText;
    QPushButton* _refresh;
    GlassCard* _problemCard;
    QLabel* _problem;
    QWidget* _correction;
    QComboBox* _servers;
    QString _serversKey;
    QPushButton* _correct;
    QWidget* _form;
    QCheckBox* _consent;
    QPushButton* _connect;
    QPushButton* _reconnect;
    QPushButton* _disconnect;
};

// The member's trading accounts and slots ("/app/accounts").
class TradingAccountsSection final : public QWidget {
    Q_OBJECT
public:
    explicit TradingAccountsSection(NativeTools* page);

    // Shows the page's state now.
    void sync();

    // The rules and the actions of one account of the account record.
    static bool canReleaseSlot(const Json& account, const Json& record, const Json& slots);
    static bool canRemoveAccount(const Json& account, const Json& record, const Json& slots);
    // The row of the slots read for an account, or an empty map.
    static Json slotRow(const Json& account, const Json& slots);
    // "<c> of 6 steps · …" and the other evidence lines; none without a row.
    static QList<QWidget*> slotProgress(const Json& account, const Json& slots);
    QCoro::Task<void> releaseSlot(Json account);
    QCoro::Task<void> activateSlot(Json account);
    QCoro::Task<void> removeAccount(Json account);
    void submitRequest();

    bool formOpen() const { return _formOpen; }
    void setFormOpen(bool open);
    QWidget* formCard() const { return _formCard; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* formToggle() const { return _toggle; }
    QWidget* cardGrid() const { return _cards; }
    QWidget* summaries() const { return _summaries; }

private:
    Json record() const;
    Json slotsData() const;
    bool slotsLoaded() const;
    QString selectedId() const;
    QWidget* accountCard(const Json& account, const Json& record, const Json& slots, const QString& selected);

    NativeTools* _page;
    bool _formOpen = false;
    QWidget* _checking;
    QWidget* _full;
    QPushButton* _toggle;
    QVBoxLayout* _summaryHolder;
    QWidget* _summaries = nullptr;
    QWidget* _formCard;
    QPushButton* _submit;
    QWidget* _empty;
    QVBoxLayout* _cardHolder;
    QWidget* _cards = nullptr;
    QString _cardsSignature;
    QHash<QString, bool> _evidenceOpen;
};

// The signed-in member's account ("/app/account" and every path without a
// section of its own): for an approved member the own account overview with
// the account settings card, otherwise the approval state, the set-up
// progress, the request for access and the device settings. In registration
// mode it is the member's registration and referral form.
class MyAccountSection final : public QWidget {
    Q_OBJECT
public:
    inline static const QString noReviewReason =
        QStringLiteral("Contact your administrator for a referral access review.");

    explicit MyAccountSection(NativeTools* page);
    ~MyAccountSection() override;

    // Shows the page's state now.
    void sync();

    // The views for a member who is not approved (the private settings in
    // registration mode), in order.
    QList<QWidget*> privateProfile(const Json& read);

    // "Save name", "Request access" and "Check submission status".
    QCoro::Task<void> saveName();
    QCoro::Task<void> requestAccess();
    QCoro::Task<void> checkSubmission();
    // The request body for the fields now.
    Json requestBody(const Json& member) const;
    bool canRequest() const;
    bool canSaveName() const;

    // The approved member's own profile, else none.
    NativeCreatorProfile* profile() const;
    AccountSettingsCard* settingsCard() const { return _settings; }
    // The not-approved view, else none.
    QWidget* privateView() const { return _private; }
    QPushButton* requestButton() const { return _request; }
    QPushButton* checkButton() const { return _check; }
    QPushButton* saveButton() const { return _save; }

private:
    Json read() const;
    QString shapeOf(const Json& read) const;
    void syncControls();
    AccountSettingsInputs settingsInputs(const Json& read);

    NativeTools* _page;
    QVBoxLayout* _column;
    QString _shape;
    QPointer<NativeCreatorProfile> _profile;
    QPointer<AccountSettingsCard> _settings;
    QPointer<QWidget> _private;
    QPointer<QPushButton> _request;
    QPointer<QPushButton> _check;
    QPointer<QPushButton> _save;
    QList<QPointer<QWidget>> _busyFollowers;
    QPointer<AccountSwitchRow> _darkRow;
    QPointer<AccountSwitchRow> _soundsRow;
    QPointer<AccountVoiceRow> _voiceRow;
};

} // namespace velk::ui
