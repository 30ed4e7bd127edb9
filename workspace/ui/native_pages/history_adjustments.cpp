/*
 * Shows a broker's account adjustments as a paged card, newest entry of the reply's order reversed
 * to the top, with a notice when the list is incomplete. setInputs takes the reply apart and
 * stores it, and rebuild then creates the card from the stored items and page index, or leaves the
 * widget empty when there is nothing to tell. The pager buttons call showPage, which runs the same
 * rebuild. The requested page is stored as given and brought into range by shownPage whenever it
 * is used.
 */
#include "workspace/ui/native_pages/history_adjustments.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

QLabel* adjustmentsText(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

} // namespace

HistoryAdjustments::HistoryAdjustments(Json reply, QString currency, QString resetKey, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("history-adjustments"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stored before the call below, so that setInputs sees an unchanged key. The key must also be
    // copied here, since the next line moves it away.
    _resetKey = resetKey;
    setInputs(std::move(reply), std::move(currency), std::move(resetKey));
}

void HistoryAdjustments::setInputs(Json reply, QString currency, QString resetKey)
{
    // A new key means a different list, which starts at its first page. With the same key the
    // reader keeps the current page across a refresh.
    if (resetKey != _resetKey) {
        _pageIndex = 0;
    }
    _reply = std::move(reply);
    _currency = std::move(currency);
    _resetKey = std::move(resetKey);
    _items = models::objects(_reply, "adjustments");
    // The last entry of the reply comes first on page one. Reversing once here lets rebuild slice
    // pages by plain index.
    std::reverse(_items.begin(), _items.end());
    rebuild();
}

int HistoryAdjustments::shownPage() const
{
    // Needed for the clamp below: without items there would be 0 pages and an upper bound of -1,
    // and std::clamp is undefined when the upper bound lies under the lower one.
    if (_items.empty()) {
        return 0;
    }
    const int pages = (int(_items.size()) + pageSize - 1) / pageSize;
    // The stored index is left alone. With 3 pages a request for 7 shows page 2, and -1 shows page
    // 0, both counted from zero.
    return std::clamp(_pageIndex, 0, pages - 1);
}

void HistoryAdjustments::showPage(int index)
{
    _pageIndex = index;
    rebuild();
}

// Gives each row of the current page as kind, detail and amount joined by a bar. A label that is
// not found adds an empty part, so the positions stay fixed.
QStringList HistoryAdjustments::rowTexts() const
{
    QStringList texts;
    for (const QWidget* row : _rows) {
        QStringList parts;
        for (const char* name : {"adjustment-kind", "adjustment-detail", "adjustment-amount"}) {
            const auto* label = row->findChild<QLabel*>(QLatin1String(name));
            parts << (label ? label->text() : QString());
        }
        texts << parts.join(QLatin1Char('|'));
    }
    return texts;
}

void HistoryAdjustments::rebuild()
{
    // When a pager button triggered the rebuild, that button sits inside this card and is still
    // emitting its signal. Deleting the card directly would destroy the sender in the middle of
    // the call, so it goes through retireWidget.
    if (_card) {
        layout()->removeWidget(_card);
        retireWidget(_card);
        _card = nullptr;
    }
    _rows.clear();
    _incomplete = nullptr;
    _pagerLabel = nullptr;
    _previous = nullptr;
    _next = nullptr;

    const bool complete = models::isTrue(_reply, "adjustmentsComplete");
    // An empty list is hidden only when it is known to be complete. An empty but incomplete one
    // still gets its card, because the notice is then the information.
    if (!_reply.is_object() || !_reply.contains("adjustments") || (_items.empty() && complete)) {
        updateGeometry();
        return;
    }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(adjustmentsText(QStringLiteral("Broker adjustments"), body, TextRole::titleMedium));
    column->addWidget(adjustmentsText(
        QStringLiteral("Credits, corrections and broker charges are separate from trading P&L and deposits."), body,
        TextRole::bodySmall));
    if (!complete) {
        _incomplete = adjustmentsText(QStringLiteral("The broker adjustment list is incomplete. Choose a shorter "
                                                     "period or refresh after synchronization."),
                                      body, TextRole::bodySmall);
        _incomplete->setObjectName(QStringLiteral("adjustments-incomplete"));
        column->addWidget(_incomplete);
    }
    const int page = shownPage();
    const int count = int(_items.size());
    const int first = page * pageSize;
    // The last page may be short. With 21 items and, say, 10 per page, page 2 starts at 20 and
    // ends at 21 instead of 30.
    const int last = std::min(count, first + pageSize);
    for (int i = first; i < last; ++i) {
        const Json& item = _items.at(std::size_t(i));
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("adjustment-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* kind = adjustmentsText(models::textValue(item, "kind"), row);
        kind->setObjectName(QStringLiteral("adjustment-kind"));
        texts->addWidget(kind);
        QLabel* detail = adjustmentsText(
            models::textValue(item, "day") + QStringLiteral(" · #") + models::textValue(item, "ticket"), row,
            TextRole::bodySmall);
        detail->setObjectName(QStringLiteral("adjustment-detail"));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        // Unlike the texts beside it this label does not wrap, and the texts take the stretch, so
        // the amount stays in one piece at the right edge.
        QLabel* amount = plainLabel(money(models::number(item, "amount"), _currency), row);
        amount->setObjectName(QStringLiteral("adjustment-amount"));
        setTextRole(amount, TextRole::titleSmall);
        line->addWidget(amount, 0, Qt::AlignVCenter);
        column->addWidget(row);
        _rows << row;
    }
    // Rounds up, so 21 items at 10 per page make 3 pages. An empty list makes 0 and gets no pager.
    const int pages = (count + pageSize - 1) / pageSize;
    if (pages > 1) {
        auto* pager = new QHBoxLayout;
        _previous = new QPushButton(QStringLiteral("Previous"), body);
        _previous->setObjectName(QStringLiteral("adjustments-previous"));
        _previous->setEnabled(page > 0);
        _previous->setAutoDefault(true);
        setButtonKind(_previous, ButtonKind::text);
        // Captures the page actually shown, not the stored index, so a step starts from what the
        // reader sees even if the stored index was out of range.
        connect(_previous, &QPushButton::clicked, this, [this, page] { showPage(page - 1); });
        // Counts from one for the reader: first is an index from zero and gets 1 added, while last
        // is already one past the final index. The middle page of the example reads 11 to 20 of
        // 21.
        _pagerLabel = plainLabel(QStringLiteral("%1\u2013%2 of %3").arg(first + 1).arg(last).arg(count), body);
        _pagerLabel->setObjectName(QStringLiteral("adjustments-range"));
        _pagerLabel->setAlignment(Qt::AlignCenter);
        _next = new QPushButton(QStringLiteral("Next"), body);
        _next->setObjectName(QStringLiteral("adjustments-next"));
        _next->setEnabled(page < pages - 1);
        _next->setAutoDefault(true);
        setButtonKind(_next, ButtonKind::text);
        connect(_next, &QPushButton::clicked, this, [this, page] { showPage(page + 1); });
        pager->addWidget(_previous);
        pager->addWidget(_pagerLabel, 1);
        pager->addWidget(_next);
        column->addLayout(pager);
    }
    _card = new GlassCard(body, GlassCardOptions{.key = QStringLiteral("history-adjustments-card")}, this);
    layout()->addWidget(_card);
    // Needed on later rebuilds, when this widget is already visible and Qt does not show a new
    // child by itself.
    _card->show();
    updateGeometry();
}

} // namespace velk::ui

#include "moc_history_adjustments.cpp"
