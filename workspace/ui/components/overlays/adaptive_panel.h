#pragma once

// Tool panels (settings editors, pickers, the member menu's sheets) open as
// a sized dialog over the workspace window. Nothing waits in a nested event
// loop: the caller awaits the panel's result.

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QToolButton;

namespace velk::ui {

// Accepted for callers written for touch layouts; they do not change the panel.
struct VelkPanelOptions {
    bool isScrollControlled = false;
    std::optional<bool> showDragHandle;
    bool useSafeArea = false;
};

// The dialog of a tool panel: key "desktop-tool-dialog", a close button
// "Close panel" at the top right, the builder's view under it.
class VelkPanel final : public QDialog {
    Q_OBJECT
public:
    // The panel's size for a window: width clamp(W − 56, 320, 920), height
    // clamp(H − 80, 300, 840).
    static QSize panelSize(const QSize& window);

    // The panel is a window of its own over `window`; it takes the theme of
    // `context`, the view that opens it (the window itself when none).
    explicit VelkPanel(QWidget* window, const QWidget* context = nullptr);
    ~VelkPanel() override;

    // Closes the panel with a value for the caller.
    void closeWith(const QVariant& value);
    QToolButton* closeButton() const { return _close; }
    QWidget* content() const { return _content; }
    void setContent(QWidget* content);

    void done(int result) override;

Q_SIGNALS:
    // Once, when the panel closes: the value it was closed with, or none.
    void panelClosed(std::optional<QVariant> value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void report();

    QToolButton* _close;
    QWidget* _content = nullptr;
    std::optional<QVariant> _value;
    bool _reported = false;
};

// Builds the panel's content; the panel is the content's parent and context.
using VelkPanelBuilder = std::function<QWidget*(VelkPanel& panel)>;

// Opens the panel over the window of `context` and returns it at once.
VelkPanel* openVelkPanel(QWidget* context, const VelkPanelBuilder& builder, const VelkPanelOptions& options = {});

// Opens the panel and completes, once it has closed, with the value it was
// closed with (none when closed by its close button or dismissed).
QCoro::Task<std::optional<QVariant>> showVelkPanel(QWidget* context, VelkPanelBuilder builder,
                                                   VelkPanelOptions options = {});

} // namespace velk::ui
