#pragma once

// Two small sections of the compact terminal: the account book (money
// figures, open positions with their close review, pending orders and whether
// the broker's book is complete) and, on narrow windows under the chart, the
// quote dock that leads to the ticket. Both only read the page state.

#include "workspace/core/models/json.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {
class FittedText;
}

namespace velk::app {

class TerminalPageState;

class TerminalBookCard final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalBookCard(TerminalPageState& state, QWidget* parent = nullptr);

    void refresh();

    static inline const QString noPositions = QStringLiteral("No open positions.");
    static inline const QString waitingForBook = QStringLiteral("Waiting for the complete broker book.");

    // The "Review close" buttons, one per listed position, in order.
    QList<QPushButton*> closeButtons() const { return _closes; }

private:
    // Lists the positions of the current snapshot again.
    void list(const Json& positions);

    TerminalPageState* _state;
    QWidget* _figures = nullptr;
    QList<QLabel*> _figureLabels;
    QLabel* _bookState = nullptr;
    QWidget* _entries = nullptr;
    QVBoxLayout* _entryColumn = nullptr;
    QList<QPushButton*> _closes;
    QLabel* _footer = nullptr;
    // The positions the entries show; a book load that brings the same ones
    // leaves the entries (and a pointer over them) alone.
    Json _listed;
};

class TerminalQuoteDock final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalQuoteDock(TerminalPageState& state, QWidget* parent = nullptr);

    void refresh();

private:
    TerminalPageState* _state;
    ui::FittedText* _bid = nullptr;
    ui::FittedText* _ask = nullptr;
    QToolButton* _open = nullptr;
};

} // namespace velk::app
