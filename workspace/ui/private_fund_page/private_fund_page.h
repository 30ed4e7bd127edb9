#pragma once

// The one page of the private-fund programme: it reads the member's fund
// view, sends the fund's actions, and draws the screen of the fund state or
// of the step the member opened, inside the page's frame (header with back,
// title and the read-again button, the applicant's step line, the problem
// alert, then the screen). Built from the state on every change.

#include "workspace/ui/components/component_support.h"
#include "workspace/ui/private_fund_page/fund_page_state.h"
#include "workspace/ui/private_fund_widgets/fund_picture_view.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// What a screen puts in the frame.
struct FundFrame {
    QList<QWidget*> children;
    QString title;
    std::function<void()> back;
    QList<QWidget*> bottom;
    std::optional<int> path; // the applicant's step, 1 to 4
};

class PrivateFundPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 580;

    // `files` chooses pictures (the system's dialogs when none); `saver`
    // saves them (the device's save dialog when none).
    explicit PrivateFundPage(workspace::VelkStore& store, PresetFileDialogs* files = nullptr,
                             FundPictureSaver* saver = nullptr, QWidget* parent = nullptr);
    ~PrivateFundPage() override;

    FundPageState& state() { return _state; }
    workspace::VelkStore* store() const { return _state.store(); }
    FundPictureSaver& saver() const { return *_saver; }

    // The frame around a screen.
    QWidget* frame(const FundFrame& frame);
    // The centred muted line of an empty state (key "fund-line").
    QWidget* _calm(const QString& text);
    // Leaves the page: the shell's back action when the page is one of its
    // extra pages, else the route holding it is popped.
    void leave();
    // A yes/no question over the page: "Keep it" answers no, and so does
    // closing it.
    QCoro::Task<bool> _confirm(QString title, QString body, QString action);

protected:
    void applyTheme() override;

private:
    void rebuild();
    QWidget* build();
    // The screen of a step, or of the fund state on the main step.
    QWidget* screen(const QList<QWidget*>& leading);
    QWidget* flatActions();

    FundPageState _state;
    std::unique_ptr<FundPictureSaver> _ownSaver;
    FundPictureSaver* _saver;
    QScrollArea* _scroll;
};

} // namespace velk::ui
