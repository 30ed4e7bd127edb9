#pragma once

// The details sheet of an order zone: a bottom sheet over the window, at most
// 520 wide and 85 % of the window high, with a drag handle. It is a child of
// the window that covers it with a scrim; tapping the scrim, pressing Escape,
// dragging the handle down or "Close" closes it. Nothing waits in a nested
// event loop: callers await `finished`.

#include "workspace/ui/native_orderblock/native_orderblock.h"

#include <QPointer>
#include <QWidget>

class QFrame;

namespace velk::ui {

class NativeOrderBlockSheet final : public QWidget {
    Q_OBJECT
public:
    NativeOrderBlockSheet(QWidget* window, const NativeOrderBlock& zone);
    ~NativeOrderBlockSheet() override;

    // The sheet itself (object name "native-orderblock-sheet").
    QFrame* panel() const { return _panel; }

    // The panel's size in a window of `window` size for content of `content`
    // height: width min(520, window width), height min(content, 85 % of the
    // window height).
    static QSize panelSize(const QSize& window, int contentHeight);

Q_SIGNALS:
    // Once, when the sheet closes (or goes away with its window).
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void place();
    void report();

    QPointer<QWidget> _window;
    QFrame* _panel = nullptr;
    QWidget* _content = nullptr;
    QWidget* _handle = nullptr;
    qreal _dragStart = -1;
    bool _reported = false;
};

} // namespace velk::ui
