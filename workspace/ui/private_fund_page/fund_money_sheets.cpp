/*
 * Holds the two sheets with which a member adds money or asks for it back. Both work the same way:
 * the constructor builds the fixed parts, and follow() then derives the figures and the send
 * button from the current choice, again after each edit. The typed text and ticks are kept in a
 * choice object given by the page, so a rebuilt sheet starts from them. Amounts are whole cents
 * throughout, and a button gets its action only when the amount and the other conditions hold, so
 * follow() is where a new condition takes effect.
 */
#include "workspace/ui/private_fund_page/fund_money_sheets.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QVBoxLayout* sheetColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Puts `rows` in place of what `column` held.
void replaceRows(QVBoxLayout* column, QWidget* rows)
{
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so both are deleted here, the widget first while the item still knows it.
    while (QLayoutItem* item = column->takeAt(0)) {
        // Rows hold no focus or pending call, so they go at once.
        delete item->widget();
        delete item;
    }
    column->addWidget(rows);
    // A child that joins a parent already on screen starts hidden, so it has to be shown
    // explicitly.
    rows->show();
}

// An empty or blank field is not wrong, just unfinished, so the member sees no complaint before
// typing.
bool wrongText(const QString& text, bool acceptable)
{
    return !text.trimmed().isEmpty() && !acceptable;
}

// One half of the Part / All chooser: a button that reports whether it is
// the chosen one.
class ChoiceHalf final : public QAbstractButton {
public:
    // The chosen state is set once here. Since nextCheckState() does nothing, a click leaves it as
    // it is, and the chooser shows the other half by being built again.
    ChoiceHalf(const QString& label, bool chosen)
    {
        setText(label);
        setCheckable(true);
        setChecked(chosen);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(38);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {80, 38}; }
    // A minimum width of zero lets the two halves share a narrow strip; the label then shrinks in
    // paintEvent() instead of forcing the sheet wider.
    QSize minimumSizeHint() const override { return {0, 38}; }

protected:
    // The caller decides what a tap changes; the half never unchecks itself.
    void nextCheckState() override {}
    // Return and Enter press the half like a click. Other keys, Space among them, keep the base
    // class's handling.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves the strip visible around the chosen half, and its half pixel puts a one
        // pixel outline on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        if (isChecked()) {
            painter.setPen(QPen(fundOutlineVariant(theme), 1));
            painter.setBrush(theme.scheme.surface);
            painter.drawRoundedRect(box, 8, 8);
        }
        if (hasFocus()) {
            painter.setPen(QPen(theme.scheme.primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 8, 8);
        }
        QFont font = fundFont(theme, 14, 700);
        const QFontMetricsF metrics(font);
        // Six pixels stay free on each side of the label. A half 80 wide has a box of 73 and room
        // for 61.
        const qreal room = box.width() - 12;
        const qreal wide = metrics.horizontalAdvance(text());
        // Scaled down, never up, to fit its half.
        if (wide > room && room > 0)
            font.setPointSizeF(font.pointSizeF() * room / wide);
        painter.setFont(font);
        painter.setPen(isChecked() ? theme.scheme.onSurface : fundMuted(theme));
        painter.drawText(box, Qt::AlignCenter, text());
    }
};

// The rounded strip behind the two halves.
class ChoiceStrip final : public ThemedWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(fundOutlineVariant(theme), 1));
        painter.setBrush(theme.scheme.dark ? QColor(255, 255, 255, 13) : QColor::fromRgba(0xFFF6F7FB));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }
};

} // namespace

// Writes cents as plain text without a currency sign or grouping: 150000 gives "1500", 150050
// gives "1500.50" and 150005 gives "1500.05", where the padding keeps the zero. The amount must
// not be negative, as the remainder would carry a sign of its own.
QString fundTyped(qint64 cents)
{
    const qint64 whole = cents / 100;
    const qint64 part = cents % 100;
    return part == 0 ? QString::number(whole)
                     : QString::number(whole) + u'.' + QStringLiteral("%1").arg(part, 2, 10, QChar(u'0'));
}

// ---- FundAddMoney -----------------------------------------------------------------

FundAddMoney::FundAddMoney(PrivateFundPage& page, const workspace::FundView& view, FundAddChoice& choice,
                           QWidget* parent)
    : QWidget(parent), _page(page), _contract(*view.contract), _rules(view.rules), _choice(choice),
      _rows(new QWidget), _bottom(new QWidget)
{
    // The initialiser list above reads the view's contract without a test, so this sheet may be
    // built only for a view that has one.
    setObjectName(QStringLiteral("fund-add-sheet"));
    FundFieldOptions amount;
    amount.money = true;
    amount.message = wrongAmount;
    amount.error = true;
    _amount = new FundField(QStringLiteral("fund-add-amount"), QStringLiteral("Amount to add"), _choice.amount,
                            [this](const QString& now) {
                                // The text is stored before follow() runs, because follow() reads
                                // the amount from the choice and not from the field.
                                _choice.amount = now;
                                follow();
                            },
                            amount);
    // This layout has to exist before the first follow(), which fills it. The rows sit in their
    // own widget so that replacing them leaves the amount field, and the cursor in it, alone.
    _rowsColumn = sheetColumn(_rows, 0);
    auto* fields = new QWidget;
    QVBoxLayout* fieldColumn = sheetColumn(fields, 8);
    fieldColumn->addWidget(_amount);
    fieldColumn->addWidget(_rows);

    // The new lock is counted from the view's today. With 6 lock months, a today of 10 March gives
    // 10 September.
    const QString newLock = workspace::fundLongDay(workspace::fundAddMonths(view.today, int(_contract.lockMonths)));
    QList<FundSpan> spans{{QStringLiteral("The ") + QString::number(_contract.lockMonths)
                               + QStringLiteral(" months start again. "),
                           true}};
    // Without a current lock date there is nothing to compare with, so the text names the new date
    // alone.
    if (!_contract.lockUntil)
        spans << FundSpan{QStringLiteral("After adding, your money can be taken out from "), false};
    else
        spans << FundSpan{QStringLiteral("Today your money can be taken out from ")
                              + workspace::fundLongDay(*_contract.lockUntil) + QStringLiteral(". After adding, from "),
                          false};
    spans << FundSpan{newLock, true} << FundSpan{QStringLiteral("."), false};
    auto* dates = new FundWarn(icons::calendar, spans);
    dates->setObjectName(QStringLiteral("fund-add-dates"));

    // The callback uses `_tick` itself, which works because it runs on a later tap, when the
    // assignment has been made.
    _tick = new FundTick(_choice.understood,
                         [this](bool now) {
                             _choice.understood = now;
                             _tick->setTicked(now);
                             follow();
                         },
                         QStringLiteral("I understand the new date."));
    _tick->setObjectName(QStringLiteral("fund-add-tick"));

    QVBoxLayout* column = sheetColumn(this, 14);
    column->addWidget(new FundCard(fields));
    column->addWidget(dates);
    column->addWidget(_tick);
    QVBoxLayout* bottomColumn = sheetColumn(_bottom, 10);
    bottomColumn->addWidget(
        new FundSmallPrint(QStringLiteral("Then the same steps: transfer, upload the screenshot, Quenzar confirms.")));
    // Comes last, since it needs the field, the rows' layout and the bottom's layout.
    follow();
}

// The amount as cents if it may be added, else nothing. It must be at least 100 cents, and the
// total may reach the maximum but not pass it: with 950000 invested and a maximum of 1000000,
// 50000 is accepted and 50001 is not. Text that is no amount gives nothing as well.
std::optional<qint64> FundAddMoney::acceptable() const
{
    const std::optional<qint64> cents = workspace::fundCentsOf(_choice.amount);
    if (!cents || *cents < 100 || _contract.investedCents + *cents > _rules.maximumCents)
        return std::nullopt;
    return cents;
}

void FundAddMoney::follow()
{
    const std::optional<qint64> cents = acceptable();
    _amount->setMessage(wrongAmount, wrongText(_choice.amount, cents.has_value()), true);
    // The fallback of zero just keeps the sum defined. Without an acceptable amount the rows below
    // show a dash in place of this figure.
    const qint64 after = _contract.investedCents + cents.value_or(0);
    FundKvOptions afterKey;
    afterKey.valueKey = QStringLiteral("fund-add-after");
    FundKvOptions limitKey;
    limitKey.valueKey = QStringLiteral("fund-add-limit");
    const QString none = QStringLiteral("—");
    replaceRows(_rowsColumn,
                new FundRows({new FundKv(QStringLiteral("Invested today"), fundMoney(_contract.investedCents)),
                              new FundKv(QStringLiteral("Invested after"), cents ? fundMoney(after) : none, afterKey),
                              new FundKv(QStringLiteral("Loss limit after: ends under"),
                                         cents ? fundMoney(workspace::fundEndsUnder(after, _contract.lossLimitBps)) : none,
                                         limitKey)}));
    FundAction action;
    // All three conditions are checked at each rebuild of the button, and the action keeps the
    // amount checked here, so a later edit cannot slip into it.
    if (cents && _choice.understood && !_page.state().busy())
        action = [page = &_page, amount = *cents] {
            // The amount is stored before the step changes, so that it is already in place when
            // the payment step is shown.
            page->state().setAddCents(amount);
            page->state().go(FundStep::addPayment);
        };
    auto* button = new FundButton(QStringLiteral("Continue to payment"), action);
    button->setObjectName(QStringLiteral("fund-add-continue"));
    // A button's action is fixed when it is built, so a change of amount or tick puts a new button
    // in the old one's place.
    fundSwapButton(_bottom, _continue, button, 0);
}

// ---- FundTakeOut ------------------------------------------------------------------

FundTakeOut::FundTakeOut(PrivateFundPage& page, const workspace::FundView& view, FundTakeChoice& choice,
                         QWidget* parent)
    : QWidget(parent), _page(page), _contract(*view.contract), _today(view.today), _choice(choice),
      _rows(new QWidget), _bottom(new QWidget)
{
    setObjectName(QStringLiteral("fund-take-sheet"));
    QVBoxLayout* column = sheetColumn(this, 14);
    // A locked contract gets a notice but keeps the rest of the sheet, so the member can still see
    // the figures; canSend() is what withholds the request.
    if (!_contract.canTakeOut) {
        auto* locked = new FundAlert(QString(), QStringLiteral("Money stays at least ")
                                                    + QString::number(_contract.lockMonths)
                                                    + QStringLiteral(" months. You can ask from ")
                                                    + workspace::fundLongDay(_contract.lockUntil.value_or(QString()))
                                                    + u'.');
        locked->setObjectName(QStringLiteral("fund-take-locked"));
        column->addWidget(locked);
    }
    column->addWidget(chooser());

    auto* content = new QWidget;
    QVBoxLayout* contentColumn = sheetColumn(content, 8);
    // Taking everything needs no amount, so `_amount` is not created then, and follow() has to
    // test it before use.
    if (!_choice.everything) {
        FundFieldOptions amount;
        amount.money = true;
        amount.message = QStringLiteral("At least ") + fundRoundMoney(_contract.minimumCents)
                         + QStringLiteral(" must stay invested, or choose All.");
        _amount = new FundField(QStringLiteral("fund-take-amount"), QStringLiteral("Amount to take out"),
                                _choice.amount,
                                [this](const QString& now) {
                                    _choice.amount = now;
                                    follow();
                                },
                                amount);
        contentColumn->addWidget(_amount);
    }
    _rowsColumn = sheetColumn(_rows, 0);
    contentColumn->addWidget(_rows);
    column->addWidget(new FundCard(content));

    // A request cannot be sent without a bank, so the way to save one stands here. It is given
    // this sheet's step, unlike the prompt on the dashboard, which gets the main one.
    if (!_contract.bank)
        column->addWidget(fundBankPrompt(page.state(), FundStep::takeOut));
    const QString ahead = QStringLiteral("Requests are made ") + QString::number(_contract.noticeDays)
                          + QStringLiteral(" days ahead. ");
    auto* note = new FundNote(icons::info, ahead + (_choice.everything
                                                        ? QStringLiteral("You are paid your whole balance as it stands "
                                                                         "after that night's report, and the contract "
                                                                         "ends.")
                                                        : QStringLiteral("Until it is paid, this money still takes part "
                                                                         "in each night's result.")));
    note->setObjectName(QStringLiteral("fund-take-note"));
    column->addWidget(note);
    // The button that follow() makes goes into this layout, so it is set up first.
    sheetColumn(_bottom, 0);
    follow();
}

QWidget* FundTakeOut::chooser()
{
    auto* strip = new ChoiceStrip;
    strip->setObjectName(QStringLiteral("fund-take-choice"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const bool all : {false, true}) {
        auto* half = new ChoiceHalf(all ? QStringLiteral("All") : QStringLiteral("Part"), _choice.everything == all);
        half->setObjectName(all ? QStringLiteral("fund-take-all") : QStringLiteral("fund-take-part"));
        // A click on the half already chosen changes nothing and returns early. Otherwise the page
        // builds the sheet again, because the amount field, the note and the checked half all
        // depend on the choice and are set at construction.
        connect(half, &QAbstractButton::clicked, this, [this, all] {
            if (_choice.everything == all)
                return;
            _choice.everything = all;
            _page.refresh();
        });
        row->addWidget(half, 1);
    }
    return strip;
}

// The part that may be taken out, else nothing. It must be under the whole balance, as taking all
// of it is the other choice: of 500000 cents, 499999 passes this first test and 500000 does not.
// What then stays invested must still reach the contract's minimum, and exactly the minimum is
// enough.
std::optional<qint64> FundTakeOut::acceptablePart() const
{
    const std::optional<qint64> cents = workspace::fundCentsOf(_choice.amount);
    if (!cents || *cents < 1 || *cents >= _contract.balanceCents)
        return std::nullopt;
    if (workspace::fundStaysInvested(*cents, _contract.balanceCents, _contract.investedCents) < _contract.minimumCents)
        return std::nullopt;
    return cents;
}

// Everything needs no amount, but both choices need a saved bank, a contract that allows taking
// out and no request in progress.
bool FundTakeOut::canSend() const
{
    return (_choice.everything || acceptablePart()) && _contract.bank && _contract.canTakeOut && !_page.state().busy();
}

void FundTakeOut::follow()
{
    const std::optional<qint64> part = acceptablePart();
    // The field's own text is passed back, so the minimum worded in the constructor stays and just
    // the wrong state changes.
    if (_amount)
        _amount->setMessage(_amount->message()->text(), wrongText(_choice.amount, part.has_value()), false);
    QList<QWidget*> rows;
    rows << new FundKv(QStringLiteral("Invested today"), fundMoney(_contract.investedCents));
    if (_choice.everything)
        rows << new FundKv(QStringLiteral("Balance today"), fundMoney(_contract.balanceCents));
    FundKvOptions staysKey;
    staysKey.valueKey = QStringLiteral("fund-take-stays");
    // Taking everything leaves zero; a part that is not acceptable shows a dash, so no figure
    // appears for a request that cannot be sent.
    const QString stays = _choice.everything ? fundMoney(0)
                          : part ? fundMoney(workspace::fundStaysInvested(*part, _contract.balanceCents,
                                                                          _contract.investedCents))
                                 : QStringLiteral("—");
    rows << new FundKv(QStringLiteral("Stays invested"), stays, staysKey);
    rows << new FundKv(QStringLiteral("Asked on"), workspace::fundDay(_today, true, true));
    FundKvOptions dueKey;
    dueKey.valueKey = QStringLiteral("fund-take-due");
    // The due day is the view's today plus the notice: asked on 10 March with 7 days' notice, it
    // is 17 March.
    rows << new FundKv(QStringLiteral("Paid after the report of"),
                       workspace::fundDay(workspace::fundAddDays(_today, _contract.noticeDays), true, true), dueKey);
    if (_contract.bank)
        rows << new FundKv(QStringLiteral("To your bank QR"), _contract.bank->name);
    replaceRows(_rowsColumn, new FundRows(rows));

    FundAction action;
    if (canSend()) {
        const bool everything = _choice.everything;
        // `part` is worked out from the stored text whichever half is chosen, so with everything
        // set this may be an earlier amount or zero. The flag travels with it to tell the two
        // requests apart.
        const qint64 cents = part.value_or(0);
        action = [page = &_page, everything, cents] { (void)page->takeOut(everything, cents); };
    }
    FundButtonOptions options;
    // While a request runs the button is marked busy, and canSend() has already left its action
    // empty, so a second tap sends nothing.
    options.busy = _page.state().busy();
    options.icon = icons::send;
    auto* button = new FundButton(QStringLiteral("Send request"), action, options);
    button->setObjectName(QStringLiteral("fund-take-send"));
    fundSwapButton(_bottom, _send, button, 0);
}

} // namespace velk::ui

#include "moc_fund_money_sheets.cpp"
