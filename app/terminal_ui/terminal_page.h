#pragma once

// The account app's own trading screen for one approved account: the market
// selector, the chart card, the quick-trade ticket, the account book and the
// quote dock in two columns on a wide window and behind three tabs on a narrow
// one. It is not a page of the workspace shell: the account workspace shows it
// for the terminal route.

#include "app/terminal_ui/terminal_page_state.h"
#include "app/terminal_ui/terminal_review_dialog.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::app {

class CompactChartCard;
class TerminalBookCard;
class TerminalQuoteDock;
class TerminalTicket;
class VelkWorkspaceScaffold;

// Widgets of the page carry these keys as their objectName.
namespace terminal_page_keys {
inline constexpr const char* marketSelector = "terminal-market-selector";
inline constexpr const char* badge = "terminal-badge";
inline constexpr const char* refresh = "terminal-refresh";
inline constexpr const char* tabs = "terminal-tabs";
inline constexpr const char* chartCard = "terminal-chart-card";
inline constexpr const char* chartText = "terminal-chart-text";
inline constexpr const char* bookCard = "terminal-book-card";
inline constexpr const char* bookBand = "terminal-book-band";
inline constexpr const char* ticket = "terminal-ticket";
inline constexpr const char* ticketColumn = "terminal-ticket-column";
inline constexpr const char* ticketNotice = "terminal-ticket-notice";
inline constexpr const char* ticketError = "terminal-ticket-error";
inline constexpr const char* quoteDock = "terminal-quote-dock";
inline constexpr const char* lots = "terminal-field-lots";
inline constexpr const char* stopDistance = "terminal-field-stop";
inline constexpr const char* takeProfit = "terminal-field-take-profit";
inline constexpr const char* allowance = "terminal-field-allowance";
inline constexpr const char* ticketConnection = "terminal-ticket-connection";
inline constexpr const char* ticketBid = "terminal-ticket-bid";
inline constexpr const char* ticketAsk = "terminal-ticket-ask";
inline constexpr const char* executionSettings = "terminal-execution-settings";
inline constexpr const char* marketLine = "terminal-market-line";
inline constexpr const char* reviewSell = "terminal-review-sell";
inline constexpr const char* reviewBuy = "terminal-review-buy";
inline constexpr const char* ticketProgress = "terminal-ticket-progress";
inline constexpr const char* pendingNotice = "terminal-pending-notice";
inline constexpr const char* requestBlock = "terminal-request";
inline constexpr const char* requestStatus = "terminal-request-status";
inline constexpr const char* requestMessage = "terminal-request-message";
inline constexpr const char* requestId = "terminal-request-id";
inline constexpr const char* openReview = "terminal-open-review";
inline constexpr const char* cancelReview = "terminal-cancel-review";
inline constexpr const char* refreshResult = "terminal-refresh-result";
inline constexpr const char* ticketFooter = "terminal-ticket-footer";
inline constexpr const char* bookTitle = "terminal-book-title";
inline constexpr const char* bookFigures = "terminal-book-figures";
inline constexpr const char* bookState = "terminal-book-state";
inline constexpr const char* bookEntry = "terminal-book-entry";
inline constexpr const char* reviewClose = "terminal-review-close";
inline constexpr const char* bookFooter = "terminal-book-footer";
inline constexpr const char* dockBid = "terminal-dock-bid";
inline constexpr const char* dockAsk = "terminal-dock-ask";
inline constexpr const char* openQuickTrade = "terminal-open-quick-trade";
} // namespace terminal_page_keys

class TerminalPage final : public ui::ThemedWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 1000;
    static constexpr int bookBandHeight = 170;
    static constexpr int ticketWidth = 316;
    static constexpr qreal surfaceRadius = 18;
    static constexpr int surfaceInset = 18;
    static inline const QColor sellColour = QColor(0xD9, 0x3F, 0x3F);
    static inline const QColor buyColour = QColor(0x1E, 0x9E, 0x5A);
    static inline const QString checkingAccount = QStringLiteral("Checking the broker account\u2026");
    static inline const QString loadingChart = QStringLiteral("Loading completed chart history\u2026");

    // `api` must outlive the page.
    TerminalPage(VelkTerminalApi& api, TerminalPageInputs inputs, TerminalPageServices services = {},
                 QWidget* parent = nullptr);
    ~TerminalPage() override;

    void setInputs(TerminalPageInputs inputs);

    TerminalPageState& state() const { return *_state; }
    VelkWorkspaceScaffold* scaffold() const { return _scaffold; }
    // Two columns: the window is at least `wideFrom` wide.
    bool wide() const { return _wide; }
    QList<QToolButton*> tabButtons() const { return _tabs; }
    TerminalTicket* ticket() const { return _ticket; }
    TerminalBookCard* bookCard() const { return _bookCard; }
    CompactChartCard* chartCard() const { return _chartCardBody; }
    // The open broker review, or none.
    TerminalReviewDialog* reviewDialog() const { return _reviewDialog; }

    // Opens the broker review of the held request and confirms from it; does
    // nothing while one is open or the state refuses a review.
    QCoro::Task<void> review();

    // A section on the white rounded panel of the account app.
    static QWidget* surface(QWidget* child, QWidget* parent = nullptr);
    // The price cell of the ticket and the quote dock: a small bold caption
    // over the price in the market's precision ("—" for no number), both in
    // `colour`; the price shrinks to fit.
    static QWidget* price(const QString& caption, std::optional<double> value, int precision, const QColor& colour,
                          QWidget* parent = nullptr);
    // The price text of a cell.
    static QString priceText(std::optional<double> value, int precision);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void applyTheme() override;

private:
    void build();
    void arrange(bool wide);
    // Brings every shown widget up to the state; creates nothing that holds
    // the member's input.
    void refresh();
    void chooseMarket(int index);

    TerminalPageState* _state;
    VelkWorkspaceScaffold* _scaffold = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _arrangement = nullptr;
    QComboBox* _market = nullptr;
    QLabel* _badge = nullptr;
    QToolButton* _refresh = nullptr;
    QWidget* _tabRow = nullptr;
    QList<QToolButton*> _tabs;
    QWidget* _chartCard = nullptr;
    CompactChartCard* _chartCardBody = nullptr;
    TerminalBookCard* _bookCard = nullptr;
    TerminalTicket* _ticket = nullptr;
    TerminalQuoteDock* _quoteDockBody = nullptr;
    QWidget* _quoteDock = nullptr;
    QPointer<TerminalReviewDialog> _reviewDialog;
    QScrollArea* _bookScroll = nullptr;
    QScrollArea* _ticketScroll = nullptr;
    bool _wide = false;
    bool _arranged = false;
    int _styledTab = -1;
};

} // namespace velk::app
