/*
 * Shows a view's nightly reports for one month and lets the member switch to another. The free
 * functions turn nights into month keys, labels and short notes; FundNights uses the keys to
 * filter the nights, hands the matches to a FundNightsBody and puts that body and the month
 * control into a section. A pick goes from the button through a popup menu to choose(), which
 * writes the key into an optional held by the caller and builds a new section. The body presents
 * the same nights as lines or as a table of weighted rows. Months are compared as text, by the
 * first seven characters of a date.
 */
#include "workspace/ui/private_fund_page/fund_nights.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_ledger.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QVBoxLayout* nightsColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    // Zero margins replace the style's defaults, so a caller that wants padding sets it on the
    // returned layout, such as 0, 8, 0, 8 around a line.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Result colours of the table: teal from a cent up, red below 0.
QColor tableResultColour(const VelkTheme& theme, qint64 cents)
{
    if (cents >= 1)
        return velkTone(theme, QColor::fromRgba(0xFF087D74));
    if (cents < 0)
        return velkTone(theme, QColor::fromRgba(0xFFC3465B));
    // A result of exactly 0 is neither gain nor loss and keeps the ordinary text colour.
    return theme.scheme.onSurface;
}

// A one-line figure scaled down to its cell and placed by `alignment`.
FundFit* cellText(const QString& text, const QFont& font, const QColor& colour, Qt::Alignment alignment)
{
    return new FundFit(fundFittedText(text, font, colour), alignment | Qt::AlignVCenter);
}

// The month control: a quiet pill that opens the month menu.
class MonthButton final : public QAbstractButton {
public:
    explicit MonthButton(const QString& name)
    {
        setObjectName(QStringLiteral("fund-nights-month"));
        setToolTip(QStringLiteral("Choose a month"));
        setAccessibleName(QStringLiteral("Choose a month: ") + name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* pill = new FundPill(name, FundTone::quiet, icons::chevronsUpDown);
        // The pill covers the whole button, so without this it would be the widget under the
        // pointer and take the clicks meant for the button.
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        nightsColumn(this, 0)->addWidget(pill);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves painting to its subclass; nothing is drawn here because the child
    // pill paints itself.
    void paintEvent(QPaintEvent*) override {}
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base class already handles Space. Return and Enter are added here and end in the
        // same clicked signal as the mouse, then return so that the base does not handle the key
        // as well.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

} // namespace

FundNightWords fundNightWords(const workspace::FundNight& night)
{
    // Anything under one cent counts as no payout. The refill case is asked before the loss case,
    // and a night that is neither gets an empty long form, which leaves its note in the table
    // blank.
    if (night.payoutCents < 1) {
        if (night.refillOnly())
            return {QStringLiteral("Refills the loss, no payout"), QStringLiteral("Refills the loss: no fee, no payout")};
        if (night.resultCents < 0)
            return {QStringLiteral("No payout"), QStringLiteral("Loss: no payout")};
        return {QStringLiteral("No payout"), QString()};
    }
    // What the night's profit refilled before the fee and the payout were taken.
    const qint64 taken = night.feeCents + night.payoutCents;
    // The part of the profit that went to neither fee nor payout. With a result of 10,000 cents, a
    // fee of 2,000 and a payout of 5,000, taken is 7,000 and refilled is 3,000. When fee and
    // payout use up the whole result, refilled is 0 and the long form stays empty.
    const qint64 refilled = taken > 0 && taken < night.resultCents ? night.resultCents - taken : 0;
    return {QStringLiteral("Paid out ") + fundMoney(night.payoutCents),
            refilled >= 1 ? fundMoney(refilled) + QStringLiteral(" refilled the loss first") : QString()};
}

QString fundMonthKey(const QString& date)
{
    return date.size() >= 7 ? date.left(7) : QString();
}

QStringList fundMonths(const workspace::FundView& view)
{
    QStringList months;
    for (const workspace::FundNight& night : view.nights) {
        const QString key = fundMonthKey(night.date);
        // Keys keep the order of their first night, so the first key is the newest month only as
        // long as the view lists its nights newest first.
        if (!months.contains(key))
            months << key;
    }
    return months;
}

QString fundSelectedMonth(const workspace::FundView& view, const std::optional<QString>& chosen)
{
    const QStringList months = fundMonths(view);
    if (months.isEmpty())
        return {};
    // A chosen month without nights is passed over but not cleared, so the choice counts again if
    // a later view has nights in that month.
    return chosen && months.contains(*chosen) ? *chosen : months.first();
}

QString fundMonthLabel(const QString& key, const QString& today)
{
    QString name = workspace::fundMonthName(key);
    const QString year = key.left(4);
    // With today in 2024, the key "2023-12" gets " 2023" after its name, while "2024-01" shows the
    // name alone.
    if (!year.isEmpty() && year != today.left(4))
        name += u' ' + year;
    return name;
}

// ---- FundWeightedRow ----------------------------------------------------------

FundWeightedRow::FundWeightedRow(const QList<QWidget*>& cells, const QList<int>& weights, int gap, QWidget* parent)
    : QWidget(parent), _cells(cells), _weights(weights), _gap(gap)
{
    // Taking the cells as children gives the row ownership of them; their places are set by hand
    // in resizeEvent, without a layout.
    for (QWidget* cell : _cells)
        cell->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Splits the width left after the gaps by weight, rounding down. For the nights table at 700 wide,
// six gaps of 10 leave 640 and the weights add up to 99: the first six cells get 84, 51, 77, 58,
// 64 and 96, and the last gets the remaining 210 instead of 206. A cell with no weight in the list
// counts as 0, and if the total is 0 the last cell gets all the room.
QList<int> FundWeightedRow::widthsAt(int width) const
{
    int total = 0;
    for (int weight : _weights)
        total += weight;
    const int room = qMax(0, width - _gap * int(qMax<qsizetype>(0, _cells.size() - 1)));
    QList<int> widths;
    int given = 0;
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        // The last cell takes what rounding left, so the row ends at the edge.
        const int share = i + 1 == _cells.size() ? room - given : total > 0 ? room * _weights.value(i) / total : 0;
        widths << share;
        given += share;
    }
    return widths;
}

int FundWeightedRow::heightForWidth(int width) const
{
    const QList<int> widths = widthsAt(width);
    int tallest = 0;
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        const QWidget* cell = _cells.at(i);
        // A cell whose text wraps is measured at the share it will really get; the others give a
        // fixed height through their size hint.
        const int height = cell->hasHeightForWidth() ? cell->heightForWidth(widths.at(i)) : cell->sizeHint().height();
        tallest = qMax(tallest, height);
    }
    return tallest;
}

QSize FundWeightedRow::sizeHint() const
{
    int wide = 0;
    for (const QWidget* cell : _cells)
        wide += cell->sizeHint().width();
    // The height is measured at the present width when that exceeds the cells' wishes, so a row
    // already stretched by its parent is not judged at a narrower width.
    return {wide, heightForWidth(qMax(wide, width()))};
}

QSize FundWeightedRow::minimumSizeHint() const
{
    // A minimum width of 0 lets the row shrink with its column instead of holding the page open.
    return {0, heightForWidth(width())};
}

void FundWeightedRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QList<int> widths = widthsAt(width());
    int x = 0;
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        _cells.at(i)->setGeometry(x, 0, widths.at(i), height());
        x += widths.at(i) + _gap;
    }
    // A new width can change how the cells wrap. The parent layout is asked again only when the
    // height it gave differs from the one now needed, so a settled row makes no further requests.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

// ---- FundNightsBody -----------------------------------------------------------

FundNightsBody::FundNightsBody(PrivateFundPage& page, const workspace::FundView& view,
                               std::vector<workspace::FundNight> nights, QWidget* parent)
    : AdaptiveWidget(parent), _page(page), _nights(std::move(nights)),
      _feeBps(view.contract ? view.contract->feeBps : 0)
{
    // Only the table reads this set, to show "To be paid" in place of a note. Payouts of another
    // kind, paid ones and those without a report date are left out.
    for (const workspace::FundPayout& payout : view.payouts)
        if (!payout.paid() && payout.kind == u"profit" && payout.reportDate)
            _toBePaid.insert(*payout.reportDate);
    // The nights, the fee and the unpaid days must be in place by now, since arrange() and its
    // helpers read them. Called from this constructor's body, a virtual call already reaches this
    // class's arrange().
    rearrange(true);
}

void FundNightsBody::arrange(int arrangement)
{
    delete _shown;
    QList<QWidget*> lines;
    if (arrangement == 1) {
        _shown = tableOf();
    } else {
        for (const workspace::FundNight& night : _nights)
            lines << line(night);
        _shown = new FundRows(lines);
    }
    _shown->setParent(this);
    nightsColumn(this, 0)->addWidget(_shown);
    // Changing a widget's parent hides it, so the new content is shown explicitly.
    _shown->show();
}

QWidget* FundNightsBody::line(const workspace::FundNight& night)
{
    const VelkTheme& theme = themeOf(&_page);
    const QColor muted = fundMuted(theme);
    const QFont bold = fundFont(theme, 14, 700);
    const QFont small = fundFont(theme, 12.5, 400);

    auto* left = new QWidget;
    QVBoxLayout* leftColumn = nightsColumn(left, 2);
    leftColumn->addWidget(fundFittedText(workspace::fundDay(night.date), bold, theme.scheme.onSurface));
    leftColumn->addWidget(
        fundFittedText(QStringLiteral("Balance after ") + fundMoney(night.balanceAfterCents), small, muted));

    auto* right = new QWidget;
    QVBoxLayout* rightColumn = nightsColumn(right, 2);
    rightColumn->addWidget(cellText(workspace::fundPercent(night.bps) + QStringLiteral(" · ")
                                        + fundMoney(night.resultCents, true),
                                    bold, fundResultColor(&_page, night.resultCents), Qt::AlignRight));
    rightColumn->addWidget(cellText(fundNightWords(night).shortForm, small, muted, Qt::AlignRight));

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("fund-night-") + night.date);
    auto* box = nightsColumn(row, 0);
    box->setContentsMargins(0, 8, 0, 8);
    box->addWidget(new FundEnds(left, right, 0.56, 12));
    return row;
}

QWidget* FundNightsBody::tableOf()
{
    // One weight per column, in the order of the headings. The header and the rows share this list
    // and the gap of 10, which keeps the columns aligned at equal widths. A new column needs a
    // weight here, a heading and a cell in the rows.
    static const QList<int> weights{13, 8, 12, 9, 10, 15, 32};
    const VelkTheme& theme = themeOf(&_page);
    const QColor ink = theme.scheme.onSurface;
    const QColor muted = fundMuted(theme);
    const QFont figure = fundFont(theme, 13, 400);
    const QFont bold = fundFont(theme, 13, 700);

    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("fund-nights-table"));
    QVBoxLayout* column = nightsColumn(table, 0);
    const auto header = [](const QString& text, Qt::Alignment alignment) {
        return new FundFit(new FundEyebrow(text, 10), alignment | Qt::AlignVCenter);
    };
    QList<QWidget*> headings{header(QStringLiteral("Night"), Qt::AlignLeft),
                             header(QStringLiteral("Result"), Qt::AlignRight),
                             header(QStringLiteral("In dollars"), Qt::AlignRight),
                             header(QStringLiteral("Fee ") + workspace::fundShare(_feeBps), Qt::AlignRight),
                             header(QStringLiteral("Paid out"), Qt::AlignRight),
                             header(QStringLiteral("Balance after"), Qt::AlignRight),
                             header(QStringLiteral("Note"), Qt::AlignLeft)};
    auto* head = new QWidget;
    auto* headBox = nightsColumn(head, 0);
    headBox->setContentsMargins(0, 8, 0, 8);
    headBox->addWidget(new FundWeightedRow(headings, weights, 10));
    column->addWidget(head);
    column->addWidget(new FundLine);

    QList<QWidget*> rows;
    for (const workspace::FundNight& night : _nights) {
        const QColor result = tableResultColour(theme, night.resultCents);
        QWidget* note = nullptr;
        // An unpaid profit payout takes precedence over the words about the night, so a refill
        // note is not shown in the table until the payout is no longer pending.
        if (_toBePaid.contains(night.date)) {
            note = new FundFit(new FundPill(QStringLiteral("To be paid"), FundTone::due), Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            auto* words = new FundClampedText(fundNightWords(night).longForm, 2);
            words->setFont(fundFont(theme, 12.5, 400));
            words->setColour(muted);
            note = words;
        }
        // The cells follow the order of the headings. A fee or payout under one cent shows a dash,
        // and the payout is bold only when there is one.
        QList<QWidget*> cells{
            cellText(workspace::fundDay(night.date), bold, ink, Qt::AlignLeft),
            cellText(workspace::fundPercent(night.bps), figure, result, Qt::AlignRight),
            cellText(fundMoney(night.resultCents, true), figure, result, Qt::AlignRight),
            cellText(night.feeCents < 1 ? QStringLiteral("—") : fundMoney(night.feeCents), figure, ink, Qt::AlignRight),
            cellText(night.payoutCents < 1 ? QStringLiteral("—") : fundMoney(night.payoutCents),
                     night.payoutCents < 1 ? figure : bold, ink, Qt::AlignRight),
            cellText(fundMoney(night.balanceAfterCents), figure, ink, Qt::AlignRight),
            note};
        auto* row = new FundWeightedRow(cells, weights, 10);
        // The same name as in line(), so a night can be found by its date in either arrangement.
        row->setObjectName(QStringLiteral("fund-night-") + night.date);
        rows << row;
    }
    auto* body = new QWidget;
    QVBoxLayout* bodyColumn = nightsColumn(body, 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Lines go between rows only; the one above the first row already belongs to the header.
        if (i > 0)
            bodyColumn->addWidget(new FundLine);
        auto* padded = new QWidget;
        auto* box = nightsColumn(padded, 0);
        box->setContentsMargins(0, 9, 0, 9);
        box->addWidget(rows.at(i));
        bodyColumn->addWidget(padded);
    }
    column->addWidget(body);
    return table;
}

// ---- FundNights ---------------------------------------------------------------

FundNights::FundNights(PrivateFundPage& page, const workspace::FundView& view, std::optional<QString>& chosen,
                       QWidget* parent)
    : QWidget(parent), _page(page), _view(view), _chosen(chosen)
{
    // Installed once and before build(), which adds each new section through layout().
    nightsColumn(this, 0);
    build();
}

void FundNights::choose(const QString& key)
{
    // Writes through the reference into the caller's optional, so the choice outlives this widget;
    // the optional itself must outlive it too.
    _chosen = key;
    build();
}

void FundNights::build()
{
    if (_section) {
        // The month button that asked for this may still be on the stack.
        _section->hide();
        // Deletion waits for the event loop. Until then the hidden section takes no room in the
        // layout beside its replacement.
        _section->deleteLater();
    }
    const QString month = selected();
    std::vector<workspace::FundNight> nights;
    for (const workspace::FundNight& night : _view.nights)
        if (night.date.startsWith(month))
            nights.push_back(night);
    QWidget* body = nullptr;
    if (nights.empty()) {
        QLabel* empty = plainLabel(emptyText);
        empty->setObjectName(QStringLiteral("fund-nights-empty"));
        empty->setWordWrap(true);
        setTextColour(empty, fundMuted(themeOf(&_page)));
        auto* padded = new QWidget;
        auto* box = nightsColumn(padded, 0);
        box->setContentsMargins(0, 8, 0, 8);
        box->addWidget(empty);
        body = padded;
    } else {
        body = new FundNightsBody(_page, _view, std::move(nights));
    }
    auto* section = new FundSection(QStringLiteral("Nightly reports"), body, control());
    section->setObjectName(QStringLiteral("fund-nights"));
    _section = section;
    layout()->addWidget(section);
    section->show();
}

QWidget* FundNights::control()
{
    const QStringList months = fundMonths(_view);
    if (months.isEmpty())
        return nullptr;
    const QString name = fundMonthLabel(selected(), _view.today);
    // With a single month there is nothing to choose, so a plain pill shows its name and no menu
    // is offered.
    if (months.size() == 1)
        return new FundPill(name, FundTone::quiet);
    auto* button = new MonthButton(name);
    // The returned task is dropped on purpose: the coroutine carries on by itself until the menu
    // has closed.
    connect(button, &QAbstractButton::clicked, this, [this, button] { (void)pickMonth(button); });
    return button;
}

QCoro::Task<void> FundNights::pickMonth(QWidget* button)
{
    // While the menu is open the page may rebuild its content and destroy this widget. The guarded
    // pointer lives in the coroutine, so it can be checked after the wait before any member is
    // touched.
    const QPointer<FundNights> self(this);
    QList<PopupMenuItem> items;
    for (const QString& key : fundMonths(_view))
        items << PopupMenuItem{.value = key, .text = fundMonthLabel(key, _view.today)};
    // The button's lower left corner on the screen. It is worked out before the wait, and the
    // button is not used afterwards, when it may be gone.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    QCoro::Task<std::optional<QString>> menu = showPopupMenu(this, at, std::move(items), selected());
    const std::optional<QString> picked = co_await std::move(menu);
    // Closing the menu without a pick leaves both the choice and the section as they were.
    if (!self || !picked)
        co_return;
    choose(*picked);
}

} // namespace velk::ui

#include "moc_fund_nights.cpp"
