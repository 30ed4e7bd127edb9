#pragma once

// The research page's trades section: the filtered, paged table of the
// simulated trades with its set-up buttons, the trade tile of the calendar's
// day panel and the trade detail panel, and the review request that opens a
// trade's set-up in the set-up terminal.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace velk::workspace {
class ResearchPageState;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class VelkPanel;

// Opens the set-up terminal for a prepared review and completes when the
// member leaves it.
using OpenSetupTerminal = std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, Json setup)>;

inline constexpr int researchTradesPerPage = 20;
inline const QStringList& researchTradeFilters()
{
    static const QStringList filters{QStringLiteral("All"), QStringLiteral("Long"), QStringLiteral("Short"),
                                     QStringLiteral("Closed"), QStringLiteral("Open")};
    return filters;
}

// The report's trades newest first that pass `filter` (an unknown filter keeps none).
std::vector<const Json*> researchShownTrades(const Json& result, const QString& filter);
// At least one page.
int researchTradePageCount(std::size_t shown);

// The review of one trade and the opening of its set-up, for one page. Lives
// as long as the page; every step after a reply checks that the page is
// still there.
class ResearchSetupOpener final : public QObject {
    Q_OBJECT
public:
    static QString failurePrefix() { return QStringLiteral("Could not open setup: "); }

    // `page` is where the terminal is pushed and the snack bar shows.
    ResearchSetupOpener(workspace::ResearchPageState& state, QWidget* page, OpenSetupTerminal open,
                        QObject* parent = nullptr);

    workspace::ResearchPageState* state() const;
    // Page still shown: neither destroyed nor closed.
    bool pageShown() const;
    // The service's review of `trade`, copied, with the run's instrument and
    // the strategy's name: the map the set-up terminal opens. Throws the
    // request's failure.
    QCoro::Task<Json> review(Json trade);
    // The table's action: one set-up at a time; the row's trade is the
    // opening trade until the member leaves the terminal. A failure shows in
    // a snack bar.
    QCoro::Task<void> openFromTable(Json trade);
    // Opens the terminal for a prepared review without waiting for it.
    void openPrepared(Json setup);

private:
    QPointer<workspace::ResearchPageState> _state;
    QPointer<QWidget> _page;
    OpenSetupTerminal _open;
};

// The failure's text: a service failure's sentence, else the research's
// sentence for an unreachable service.
QString researchFailureText(std::exception_ptr failure);

// The trades card of the state's result.
class ResearchTradesCard final : public QWidget {
    Q_OBJECT
public:
    static QString emptyText() { return QStringLiteral("No trades met these rules in the selected period."); }

    ResearchTradesCard(workspace::ResearchPageState& state, ResearchSetupOpener* opener, QWidget* parent = nullptr);

    // The table's rows of the shown page (widgets named "research-trade-row").
    int shownRows() const { return _rows; }

private:
    int _rows = 0;
};

// A trade of the day panel: its side, signal, times, R and result; a press
// opens the trade detail over the tile.
class ResearchTradeTile final : public QWidget {
    Q_OBJECT
public:
    ResearchTradeTile(const Json& trade, ResearchSetupOpener* opener, QWidget* parent = nullptr);

    const Json& trade() const { return _trade; }

Q_SIGNALS:
    void pressed();

private:
    Json _trade;
};

// The trade detail panel's content: the facts, the partial closes, the set-up
// button with its failure line, the rule trace and the confirmed signals.
class ResearchTradeDetail final : public QWidget {
    Q_OBJECT
public:
    ResearchTradeDetail(const Json& trade, ResearchSetupOpener* opener, VelkPanel* panel, QWidget* parent = nullptr);

    QPushButton* setupButton() const { return _button; }
    QLabel* failureLabel() const { return _failure; }
    // Sends the review; on success closes the panel and opens the terminal.
    QCoro::Task<void> openSetup();

private:
    void refresh();

    Json _trade;
    QPointer<ResearchSetupOpener> _opener;
    QPointer<VelkPanel> _panel;
    QPushButton* _button = nullptr;
    QLabel* _failure = nullptr;
    bool _opening = false;
    std::optional<QString> _failureText;
};

// Opens the trade detail panel over `context` and completes when it closes.
QCoro::Task<void> openResearchTradeDetail(QWidget* context, Json trade, QPointer<ResearchSetupOpener> opener);

} // namespace velk::ui
