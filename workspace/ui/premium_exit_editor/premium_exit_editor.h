#pragma once

// The page on which the member chooses how the premium strategy takes profit
// in three steps: whether TP1 and TP2 close partially, and which share of the
// opening size each closes. The levels themselves follow the premium
// indicator's inputs. The strategy research page opens it with
// editPremiumExits and stores what comes back.

#include "workspace/core/models/json.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velk::ui {

class ToggleSwitch;

class PremiumExitEditor final : public QWidget {
    Q_OBJECT
public:
    // `exits`: the current exit settings; `inputs`: the indicator's inputs.
    PremiumExitEditor(Json exits, Json inputs, QWidget* parent = nullptr);

    bool partialEnabled() const;
    // The last validation sentence; empty when none.
    QString error() const { return _error; }
    // The TP3 card's remainder line.
    QString remainderText() const;

    // Checks the plan and, when it holds, emits `saved` with the new settings.
    void save();

Q_SIGNALS:
    void saved(const velk::Json& exits);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* targetCard(int step);
    void refresh();

    Json _exits;
    Json _inputs;
    QString _error;
    ToggleSwitch* _switch = nullptr;
    QLineEdit* _first = nullptr;
    QLineEdit* _second = nullptr;
    QLabel* _remainder = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _save = nullptr;
};

// Pushes the editor as a workspace page over `context` and yields the edited
// exit settings once it closes after "Save partial exits", or nothing when the
// member left it any other way (or there is no navigator to push on).
QCoro::Task<std::optional<Json>> editPremiumExits(QWidget* context, Json exits, Json inputs);

} // namespace velk::ui
