#pragma once

// The member's phased scale-up planner ("/app/scale-up"): edits a draft of
// the four-phase plan, has the service calculate and save it, and draws what
// the service returns.

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/scale_up_page/scale_up_state.h"

#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::ui {
class CentredColumn;
}

namespace velk::ui::scale_up {


class ScaleUpPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 1080;

    // Loads the saved plan at once.
    explicit ScaleUpPage(workspace::VelkApi& api, QWidget* parent = nullptr);

    workspace::VelkApi* api() const { return _api; }
    ScaleUpPageState& state() { return _state; }

    // For a workspace without a member (the sample): the page says in one
    // sentence that it needs a signed-in account, with no retry that could
    // not succeed.
    void showSignInNeeded();
    static inline const QString signInSentence =
        QStringLiteral("Sign in to plan your scale-up from your own account.");

protected:
    void applyTheme() override;

private:
    void refresh();
    bool _signInNeeded = false;
    // The input fields are made afresh only when the draft was replaced, a
    // trade came or went, or another phase was chosen, so that a field being
    // typed in keeps its focus and cursor.
    void rebuildInputs();
    void refillHeader();
    void refillEquity();
    void refillAddArea();
    void refillTradeTops();
    void refreshBottomBar();
    void orderTabs();

    QPointer<workspace::VelkApi> _api;
    ScaleUpPageState _state;
    bool _built = false;

    QWidget* _waiting = nullptr;
    QLabel* _waitingText = nullptr;
    QProgressBar* _spinner = nullptr;
    QPushButton* _retry = nullptr;

    QWidget* _planned = nullptr;
    QScrollArea* _scroll = nullptr;
    CentredColumn* _column = nullptr;
    QWidget* _header = nullptr;
    QWidget* _settings = nullptr;
    QWidget* _equity = nullptr;
    QWidget* _addArea = nullptr;
    QWidget* _tradeList = nullptr;
    QList<QWidget*> _tradeTops;
    QList<QWidget*> _inputs;
    QString _inputsKey;
    bool _instrumentOpen = false;

    QPushButton* _calculate = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _reset = nullptr;
    QProgressBar* _busyBar = nullptr;
    QLabel* _status = nullptr;
    QWidget* _errorRow = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _reload = nullptr;
};

} // namespace velk::ui::scale_up
