#pragma once

// The research page's run inputs: the market, timeframe and period choices
// and the "From "/"Through " date buttons. Every change goes through the page
// state, which marks a shown result stale and remembers the view; the
// controls follow the state on each of its changes and rest while a research
// runs.

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class QComboBox;
class QPushButton;
class QWidget;

namespace velk::workspace {
class ResearchPageState;
}

namespace velk::ui {

class ResearchInputControls final : public QObject {
    Q_OBJECT
public:
    static QString customDatesText() { return QStringLiteral("Custom dates"); }

    // The controls are made as children of `parent`, which places them and
    // is where the date picker opens. `state` must outlive them.
    ResearchInputControls(workspace::ResearchPageState& state, QWidget* parent);

    QComboBox* market() const { return _market; }
    QComboBox* timeframe() const { return _timeframe; }
    QComboBox* period() const { return _period; }
    QPushButton* from() const { return _from; }
    QPushButton* through() const { return _through; }

    // The period choice the dates match: its months, or none for custom dates.
    std::optional<int> matchedPeriod() const;
    // Opens the date picker on the start (true) or end date; a picked date
    // replaces it, a cancel changes nothing.
    QCoro::Task<void> pickDate(bool start);
    // Shows the state's current inputs.
    void refresh();

private:
    QPointer<workspace::ResearchPageState> _state;
    QPointer<QWidget> _context;
    QComboBox* _market = nullptr;
    QComboBox* _timeframe = nullptr;
    QComboBox* _period = nullptr;
    QPushButton* _from = nullptr;
    QPushButton* _through = nullptr;
};

} // namespace velk::ui
