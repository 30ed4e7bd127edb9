#pragma once

// The frame every chart tool sheet opens in (saved layouts, chart alerts, the
// trade sheets) and the one-line text prompt the sheets and the chart
// terminal ask names and numbers with. Nothing waits in a nested event loop:
// callers await the outcome.

#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/view/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace velk::ui::chart_tools {

// The share of the panel's height the sheet's content is given.
inline constexpr double sheetContentShare = 0.92;

// Holds a sheet's content at the top, sized to sheetContentShare of its own
// height, as the home page of a navigator of the sheet's own: a page the
// content pushes (the ticket's Risk Manager, its pending orders) opens in the
// sheet over the content and goes back to it. The sheet is a window of its
// own, so the workspace's navigator is not above its content.
class SheetFrame final : public QWidget {
    Q_OBJECT
public:
    explicit SheetFrame(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return _content; }
    Navigator* navigator() const { return _navigator; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _content;
    Navigator* _navigator;
};

// The sheet that holds `content` (key "chart-tool-sheet"), or none.
VelkPanel* sheetOf(const QWidget* content);

// Shows the built content in the workspace's tool panel over the window of
// `context` and completes once the panel has closed.
QCoro::Task<void> sheet(QWidget* context, VelkPanelBuilder content);

// What the prompt's field is for; only an input-method hint on the desktop.
enum class PromptKeyboard { text, number, decimal };

// A dialog (key "prompt-text-dialog") with one field labelled `label`, focused
// and prefilled with `value`, and "Cancel" and "Save". Completes with the
// field's text trimmed on Save, none on Cancel, Escape or dismissal. Enter
// saves nothing: neither button is a default button.
QCoro::Task<std::optional<QString>> promptText(QWidget* context, QString title, QString label,
                                               PromptKeyboard keyboard = PromptKeyboard::text,
                                               QString value = {});

} // namespace velk::ui::chart_tools
