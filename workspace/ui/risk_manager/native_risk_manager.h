#pragma once

// The Risk Manager page of one MT5 account: it draws the service's setting
// definitions generically, keeps the member's edits in a draft, saves the
// draft once with "risk-configure" (switching management on only after an
// explicit confirmation) and waits until MT5 reports the saved revision as
// confirmed. The Risk Manager itself runs in the hosted engine; saving never
// places an entry order.

#include "workspace/core/models/json.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velk::platform {
class Timer;
}

namespace velk::trading {
class QuoteSubscription;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DesktopSections;

// The group descriptions of the page; empty text for a group it does not know.
QString riskGroupDescription(const QString& group);
// The label of a numeric choice in minutes: "M30", "H2", "D1".
QString riskMinutesLabel(double minutes);

class NativeRiskManager final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 refreshMs = 15'000;
    static constexpr qint64 confirmedWindowMs = 30'000;

    // `trading` wraps the store's client with the program's lifecycle, clock
    // and timers; `snapshot` is the opener's /api/trading map.
    NativeRiskManager(workspace::VelkStore& store, trading::WorkspaceTrading trading, QString instrument,
                      Json snapshot, QWidget* parent = nullptr);
    ~NativeRiskManager() override;

    // --- State -----------------------------------------------------------------------
    const trading::TradingSnapshotPtr& snapshot() const { return _snapshot; }
    const Json& draft() const { return _draft; }
    qint64 revision() const { return _revision; }
    bool saving() const { return _saving; }
    bool dirty() const { return _dirty; }
    bool inScope() const { return _inScope; }
    bool advanced() const { return _advanced; }
    QString error() const { return _error; }
    QString notice() const { return _notice; }

    // --- Derived ---------------------------------------------------------------------
    Json risk() const;
    bool sameAccount() const;
    bool confirmed() const;
    bool engineReady() const;
    bool locked() const;
    Json status() const;
    QString currency() const;
    QString statusLine() const;
    // The notice as shown: the confirmation once MT5 confirmed the saved revision.
    QString shownNotice() const;

    // --- Actions ---------------------------------------------------------------------
    QCoro::Task<void> _save(bool enable);
    QCoro::Task<void> _refresh();
    void loadLatest();
    void setAdvanced(bool advanced);
    // Writes one setting into the draft and marks it edited.
    void setDraftValue(const QString& key, double value);
    // Ends the page's work: the refresh timer, the store listener and the live
    // subscription stop; answers that come later change nothing.
    void dispose();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scopeChanged();
    void onFrame(const Json& frame);
    void rebuild();
    void rebuildGroups();
    QWidget* buildField(const Json& definition, bool disabled);
    QString rangeText(const QString& key, const Json& definition, std::optional<double> value) const;
    QLabel* pageText(const QString& key, int role);
    bool covered() const;
    qint64 deviceNow() const;

    QPointer<workspace::VelkStore> _store;
    trading::WorkspaceTrading _trading;
    QString _instrument;
    trading::TradingSnapshotPtr _snapshot;
    Json _openingLogin;
    Json _openingServer;
    Json _draft = Json::object();
    qint64 _revision = 0;
    bool _saving = false;
    bool _dirty = false;
    bool _inScope = true;
    bool _advanced = false;
    bool _refreshing = false;
    bool _disposed = false;
    QString _error;
    QString _notice;
    QString _openedAccountId;
    QString _openedOwner;
    std::unique_ptr<platform::Timer> _refreshTimer;
    std::unique_ptr<trading::QuoteSubscription> _quoteSubscription;
    // What the group cards were last drawn from.
    QString _groupsDrawnFor;

    QScrollArea* _scroll = nullptr;
    DesktopSections* _sections = nullptr;
    DesktopSections* _groupSections = nullptr;
    QLabel* _accountLine = nullptr;
    QLabel* _statusLabel = nullptr;
    QLabel* _managedLine = nullptr;
    QPushButton* _turnOff = nullptr;
    QPushButton* _loadLatest = nullptr;
    QPushButton* _advancedButton = nullptr;
    QLabel* _noticeLabel = nullptr;
    QLabel* _scopeLabel = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _saveOff = nullptr;
    QPushButton* _activate = nullptr;
    QHash<QString, QPointer<QLabel>> _groupSubtitles;
    QHash<QString, QPointer<QLabel>> _rangeLabels;
};

// Pushes the page over `context` as a workspace page and completes when it
// closes (at once when there is no navigator to push on).
QCoro::Task<void> openRiskManager(QWidget* context, workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                  QString instrument, Json snapshot);

} // namespace velk::ui
