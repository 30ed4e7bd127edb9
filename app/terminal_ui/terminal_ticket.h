#pragma once

// The compact terminal's quick-trade ticket: the broker quote, the order
// fields, what blocks an order, the two review buttons and the request the
// page follows, with its review and cancel controls. It only shows the page
// state and starts the state's steps; the broker review dialog is the page's.

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {
class FittedText;
}

namespace velk::app {

class TerminalPageState;

class TerminalTicket final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalTicket(TerminalPageState& state, QWidget* parent = nullptr);

    // Brings every control up to the state; the fields keep the member's
    // cursor and focus.
    void refresh();

    static inline const QString footer =
        QStringLiteral("Every order has a separate broker review. No automatic order retry.");
    static inline const QString pendingSentence = QStringLiteral(
        "An existing request needs its broker result. Refresh to follow it. It will not be resent.");

Q_SIGNALS:
    // "Open broker review" was pressed.
    void reviewRequested();

private:
    QLineEdit* field(const char* key, const QString& label, QVBoxLayout* into, QWidget* parent);

    TerminalPageState* _state;
    QLabel* _connection = nullptr;
    ui::FittedText* _bid = nullptr;
    ui::FittedText* _ask = nullptr;
    QLineEdit* _lots = nullptr;
    QLineEdit* _stop = nullptr;
    QLineEdit* _takeProfit = nullptr;
    QLineEdit* _allowance = nullptr;
    QToolButton* _execution = nullptr;
    QWidget* _executionBody = nullptr;
    QLabel* _marketLine = nullptr;
    QLabel* _notice = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _sell = nullptr;
    QPushButton* _buy = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _pending = nullptr;
    QWidget* _request = nullptr;
    QLabel* _status = nullptr;
    QLabel* _message = nullptr;
    QLabel* _id = nullptr;
    QPushButton* _openReview = nullptr;
    QPushButton* _cancelReview = nullptr;
    QPushButton* _refreshResult = nullptr;
};

} // namespace velk::app
