#pragma once

// A small titled dialog with a scrolling body and a row of actions, shared by
// the screens' questions. Dialogs open without a nested event loop; callers
// await their answer.

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace velk::ui {

// A titled dialog with a scrolling body and a row of actions. Each action
// closes it with its answer; Escape or closing it otherwise answers 0.
class ActionDialog final : public QDialog {
    Q_OBJECT
public:
    ActionDialog(QWidget* context, const QString& title, int width = 0);

    // The scrolling column under the title.
    QVBoxLayout* body() const { return _body; }
    // Adds a body text shown as plain text.
    void addText(const QString& text, const QString& objectName = {});
    // Adds an action that closes the dialog with `answer`; the filled one is
    // the main action.
    QPushButton* addAction(const QString& label, const QString& objectName, int answer, bool filled = false);
    // Actions whose answer this refuses do nothing (an empty field, say).
    void setAcceptCheck(std::function<bool(int answer)> check) { _acceptCheck = std::move(check); }

private:
    QVBoxLayout* _body;
    QWidget* _actions;
    std::function<bool(int)> _acceptCheck;
};

// Opens the dialog (never exec) and completes with its answer once it has
// closed, 0 when dismissed or deleted. The dialog is deleted afterwards.
QCoro::Task<int> awaitActionDialog(ActionDialog* dialog);

// Carries a dialog's answer to the awaiting caller, also when the dialog is
// deleted without one.
class DialogAnswer final : public QObject {
    Q_OBJECT
public:
    explicit DialogAnswer(QDialog* dialog);

Q_SIGNALS:
    void answered(int answer);

private:
    void report(int answer);
    bool _reported = false;
};

} // namespace velk::ui
