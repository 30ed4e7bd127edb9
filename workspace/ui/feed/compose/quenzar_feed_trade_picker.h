#pragma once
// The dialogs in which the member picks a broker trade or a P&L period of the
// trading account open in the app for a post, and the cards of what was
// picked. Both dialogs open without a nested event loop; the composer awaits
// their result.
#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"

#include <QPointer>
// QPointer needs the whole type.
#include <QPushButton>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {


struct FeedOpenAccount {
    // Broker and shortened login, else "the trading account you have open".
    QString label;
    // The member has more than one trading account.
    bool several = false;
};

// The selected trading account as the accounts summary describes it.
FeedOpenAccount _openAccount(workspace::VelkStore& store);

// A closing time as "5 Mar 07:30" in the zone the text carries (UTC for "Z"
// or an offset); "" when the text is no ISO 8601 date-time.
QString _when(const QString& iso);

// A line of plain text that assistive technology reads out whenever it is
// given a new text; hidden while empty.
class FeedLiveLine final : public QWidget {
    Q_OBJECT
public:
    explicit FeedLiveLine(const QString& key, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    void setColour(const QColor& colour);

private:
    QLabel* _label;
};

// The property that marks a feed label's colour role ("ink" or "muted"), and
// the walk that colours every marked label under `root` for its theme.
inline constexpr const char* feedToneProperty = "feedTone";
void recolourFeedLabels(QWidget* root);
// A wrapping plain-text label named `key`, marked and coloured ink or muted.
QLabel* feedLabel(const QString& text, const QString& key, QWidget* parent, bool muted = false);

// "From <account>." with the switching sentence when the member has more
// than one account ("feed-picker-account").
QWidget* feedAccountLine(workspace::VelkStore& store, QWidget* parent);

// The sentence of a read without a selected account.
inline const QString feedNoAccountText = QStringLiteral("Open one of your trading accounts in the app first.");

// What both pickers share: the dialog they fill, the account and the member
// they read for (fixed when they open), the progress and error lines, and
// Retry and Cancel. An answer counts only while `_current()` holds.
class FeedAccountPicker : public ThemedWidget {
    Q_OBJECT
public:
    bool loading() const { return _loading; }
    QString error() const { return _error; }
    QPushButton* retry() const { return _retry; }
    ActionDialog* dialog() const { return _dialog; }
    virtual QCoro::Task<void> _load() = 0;

protected:
    FeedAccountPicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner, const QString& key);

    // The column under the account line.
    QVBoxLayout* column() const { return _column; }
    // Adds the progress bar and the error line at this point of the column.
    void addStatus();
    // Puts the picker in its dialog, with Retry and Cancel.
    void addActions();
    void applyTheme() override;
    // The progress, the error and Retry as the state says.
    void showStatus();
    bool _shown() const;
    bool _current() const;
    // Opens the dialog, starts the first read and completes with the
    // dialog's answer.
    QCoro::Task<int> run();
    // Without an account: the sentence and no read; true then.
    bool lacksAccount();
    struct Read {
        Json answer;
        std::exception_ptr failure;
    };
    // The feed read of `query` with the account; a failure is handed back.
    QCoro::Task<Read> read(workspace::Query query);

    QPointer<ActionDialog> _dialog;
    QPointer<workspace::VelkStore> _store;
    QString _owner;
    QString _account;
    QString _error;
    bool _loading = true;
    QPointer<QPushButton> _retry;

private:
    // Reads the accounts summary and names the account in the line.
    QCoro::Task<void> readAccounts();

    QVBoxLayout* _column;
    QProgressBar* _progress = nullptr;
    FeedLiveLine* _errorLine = nullptr;
};

// The open positions (`open`) or the recently closed trades of the selected
// account, one tappable row each. It fills `dialog`, which closes with the
// tapped trade map.
class _FeedTradePicker final : public FeedAccountPicker {
    Q_OBJECT
public:
    _FeedTradePicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner, bool open);

    // Opens the dialog, reads the list and completes with the tapped trade,
    // none when the member cancels.
    QCoro::Task<std::optional<Json>> result();
    QCoro::Task<void> _load() override;

    bool stale() const { return _stale; }
    const models::JsonList& trades() const { return _trades; }

protected:
    void applyTheme() override;

private:
    void _rebuild();
    QWidget* _choice(const Json& trade);

    bool _open;
    models::JsonList _trades;
    bool _stale = false;
    std::optional<Json> _chosen;
    QLabel* _staleLine;
    QLabel* _emptyLine;
    QWidget* _list;
    QVBoxLayout* _rows;
};

// Opens the trade picker over `context`.
QCoro::Task<std::optional<Json>> pickFeedTrade(QWidget* context, workspace::VelkStore& store, QString owner,
                                               bool open);

// What the P&L picker gives: the period of the preview, the preview with its
// amount, and whether the post shows the amount.
struct FeedPnlPick {
    QString period;
    workspace::FeedPnl preview;
    bool showAmount = true;
};

// The P&L of the selected account over one period, with the card readers
// will see. It fills `dialog`, which closes with the choice.
class _FeedPnlPicker final : public FeedAccountPicker {
    Q_OBJECT
public:
    _FeedPnlPicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner);

    QCoro::Task<std::optional<FeedPnlPick>> result();
    QCoro::Task<void> _load() override;
    // Chooses another period and reads it; the chosen one again does nothing.
    void choose(const QString& period);
    void setShowAmount(bool on);

    QString period() const { return _period; }
    const std::optional<workspace::FeedPnl>& preview() const { return _preview; }
    QPushButton* attach() const { return _attach; }

private:
    void _rebuild();

    QString _period = QStringLiteral("day");
    bool _showAmount = true;
    std::optional<workspace::FeedPnl> _preview;
    quint64 _generation = 0;
    QPointer<QPushButton> _attach;
    QWidget* _chips;
    QWidget* _previewBox;
    QVBoxLayout* _previewColumn;
};

QCoro::Task<std::optional<FeedPnlPick>> pickFeedPnl(QWidget* context, workspace::VelkStore& store, QString owner);

// The attached trade under the composer's post ("feed-picked-trade"). The
// amount switch row is left out for an idea.
struct FeedPickedTradeInputs {
    Json trade;
    QString topic;
    bool showAmount = false;
    bool publishing = false;
    std::function<void()> onRemove;
    std::function<void(bool)> onShowAmount;
};
QWidget* _pickedTrade(const FeedPickedTradeInputs& inputs, QWidget* parent);

// The attached P&L ("feed-picked-pnl").
QWidget* _pickedPnl(const FeedPnlPick& pnl, bool publishing, std::function<void()> onRemove, QWidget* parent);

} // namespace velk::ui
