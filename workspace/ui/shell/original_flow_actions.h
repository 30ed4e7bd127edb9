#pragma once

// The account app's own flows, offered to the workspace pages below the
// account app's workspace host. A page that finds the scope sends these flows
// to the account app; in the sample workspace there is none and pages run
// their own flows.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace velk::ui {

class OriginalFlowActions final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Opens the account app's set-up page.
        std::function<void()> openSetup;
        // Reviews and starts the Tessary bot; completes when the review ends.
        std::function<QCoro::Task<void>()> reviewTessaryStart;
        // Reviews stopping the bot of the account about to be replaced or removed.
        std::function<QCoro::Task<void>(const QString& botId)> reviewBotReplacement;
    };

    OriginalFlowActions(QWidget* host, Actions actions);

    const Actions& actions() const { return _actions; }
    // The host's current actions. Always announced, so that every page holds
    // the host's latest actions.
    void setActions(Actions actions);

    void openSetup() const;
    // Complete at once when the host gave no such action.
    QCoro::Task<void> reviewTessaryStart() const;
    QCoro::Task<void> reviewBotReplacement(const QString& botId) const;

    // The nearest flow actions above the widget, or none.
    static OriginalFlowActions* of(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    Actions _actions;
};

} // namespace velk::ui
