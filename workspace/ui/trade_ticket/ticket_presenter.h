#pragma once

// The questions the trade ticket asks the member, behind one presenter so
// that the ticket state holds no widget: the screens hand down the dialog
// presenter, tests may answer with their own. Every question is awaited;
// none opens a nested event loop.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace velk::ui {

// The position-change dialog of one position and action.
struct PositionChangeQuestion {
    // "Review partial close", "Review break-even", "Review position close" or "Change SL / TP".
    QString title;
    // "#login · symbol · volume lots", a line break, "Position #ticket".
    QString heading;
    // "close", "partial", "modify" or "breakeven".
    QString action;
    QString stopText;
    QString targetText;
    QString percentText = QStringLiteral("50");
    int allowance = 20;
};

// The member's answer; none when the dialog was cancelled or dismissed.
struct PositionChangeAnswer {
    QString stopText;
    QString targetText;
    QString percentText;
    int allowance = 20;
};

class TicketPresenter {
public:
    virtual ~TicketPresenter() = default;
    // True only when the member pressed the confirming button.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString button) = 0;
    virtual QCoro::Task<std::optional<PositionChangeAnswer>> positionChange(PositionChangeQuestion question) = 0;
};

// The allowances a close may be given, in broker points.
inline constexpr int positionChangeAllowances[] = {20, 100, 500, 1000};

// The ticket's dialogs over the window of a widget: the workspace's
// confirmation and the position-change dialog (object names
// "position-change-dialog", "-stop", "-target", "-percent", "-allowance",
// "-cancel", "-confirm"). Escape answers Cancel; the confirming button is not
// the default button, so Enter in a field sends nothing.
class DialogTicketPresenter final : public TicketPresenter {
public:
    explicit DialogTicketPresenter(QWidget* context) : _context(context) {}

    QCoro::Task<bool> confirm(QString title, QString message, QString button) override;
    QCoro::Task<std::optional<PositionChangeAnswer>> positionChange(PositionChangeQuestion question) override;

private:
    QPointer<QWidget> _context;
};

} // namespace velk::ui
