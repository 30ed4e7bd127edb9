#pragma once

// The basket card of the ticket's position book: it closes all positions of
// one MT5 account that were opened through Velk, sets one SL / TP on all of
// them for one symbol, or stores basket profit and loss targets in the hosted
// engine. Every broker action is first prepared by the service as a reviewed
// list, confirmed by the member and then sent once; nothing is retried.

#include "workspace/core/models/json.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class NativeBasketControls final : public QWidget {
    Q_OBJECT
public:
    // Waits until the ticket has reloaded its snapshot.
    using ChangeCallback = std::function<QCoro::Task<void>()>;

    static QString targetsRefusal()
    {
        return QStringLiteral("Enter a positive target. Use account currency when USD conversion is unavailable.");
    }

    // `trading` wraps the store's client; `snapshot` is the position book's
    // trading snapshot. The position book re-creates the card for another
    // login and server.
    NativeBasketControls(workspace::VelkStore& store, trading::WorkspaceTrading trading, Json snapshot, bool locked,
                         ChangeCallback onChange, QWidget* parent = nullptr);
    ~NativeBasketControls() override;

    // The position book's later snapshot and lock flag.
    void setInputs(Json snapshot, bool locked);

    // --- State and derived values ------------------------------------------------
    QString targetMode() const { return _targetMode; }
    void setTargetMode(const QString& mode);
    QString basketSymbol() const { return _basketSymbol; }
    void setBasketSymbol(const QString& symbol);
    QString statusLine() const { return _statusLine; }
    bool busy() const { return _busy; }
    QLineEdit* targetField() const { return _targetField; }
    QLineEdit* lossField() const { return _lossField; }

    QStringList velkSymbols() const;
    int velkCount() const;
    bool running() const;
    bool allowed() const;
    // The first basket record, or an empty map.
    Json latestBasket() const;
    // Done items of the latest basket over all its items (0 without items).
    double latestProgress() const;

    // --- Operations ---------------------------------------------------------------------
    QCoro::Task<Json> _post(Json body);
    QCoro::Task<void> _basket(QString kind);
    QCoro::Task<void> _targets();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void rebuildLatest();
    QLabel* cardText(const QString& key, int role);

    QPointer<workspace::VelkStore> _store;
    trading::WorkspaceTrading _trading;
    Json _snapshot;
    bool _locked = false;
    ChangeCallback _onChange;
    QString _targetMode = QStringLiteral("usd");
    QString _basketSymbol;
    QString _statusLine;
    bool _busy = false;
    QString _shownBasket;

    QLabel* _count = nullptr;
    QPushButton* _closeAll = nullptr;
    QPushButton* _modeUsd = nullptr;
    QPushButton* _modePercent = nullptr;
    QPushButton* _modePrice = nullptr;
    QPushButton* _accountCurrency = nullptr;
    QWidget* _symbolBox = nullptr;
    QComboBox* _symbolChoice = nullptr;
    QLabel* _targetLabel = nullptr;
    QLabel* _lossLabel = nullptr;
    QLineEdit* _targetField = nullptr;
    QLineEdit* _lossField = nullptr;
    QLabel* _explanation = nullptr;
    QPushButton* _review = nullptr;
    QLabel* _engineNote = nullptr;
    QProgressBar* _busyBar = nullptr;
    QLabel* _statusLabel = nullptr;
    QWidget* _latestBox = nullptr;
    QVBoxLayout* _latestColumn = nullptr;
};

} // namespace velk::ui
