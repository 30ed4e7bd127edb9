#pragma once

// The card of broker adjustments under a history reply: credits, corrections
// and charges that belong neither to the trading result nor to the deposits.
// Newest first, fifty a page; a new history (reset key) starts at the first page.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

class QLabel;
class QPushButton;

namespace velk::ui {

class HistoryAdjustments final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    HistoryAdjustments(Json reply, QString currency, QString resetKey, QWidget* parent = nullptr);

    // A new reply keeps the page (limited to the pages that exist); a new
    // reset key returns to the first.
    void setInputs(Json reply, QString currency, QString resetKey);

    // Whether the card shows at all.
    bool shown() const { return _card != nullptr; }
    int pageIndex() const { return _pageIndex; }
    // The page on screen: the page index limited to the pages that exist.
    int shownPage() const;
    int itemCount() const { return int(_items.size()); }
    // "<kind>|<day> · #<ticket>|<amount>" of each row shown.
    QStringList rowTexts() const;
    QLabel* incompleteLabel() const { return _incomplete; }
    QLabel* pagerLabel() const { return _pagerLabel; }
    QPushButton* previousButton() const { return _previous; }
    QPushButton* nextButton() const { return _next; }

    void showPage(int index);

private:
    void rebuild();

    Json _reply;
    QString _currency;
    QString _resetKey;
    std::vector<Json> _items;
    int _pageIndex = 0;

    QWidget* _card = nullptr;
    QList<QWidget*> _rows;
    QLabel* _incomplete = nullptr;
    QLabel* _pagerLabel = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
};

} // namespace velk::ui
