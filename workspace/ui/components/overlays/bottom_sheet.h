#pragma once

// A sheet that rises from the bottom edge of the window: a child of the window
// that covers it with a scrim, the sheet itself centred at the bottom in the
// theme's `bottomSheet` look (colour, rounded top corners, drag handle).
// Tapping the scrim, pressing Escape or dragging the handle down closes it.
// Nothing waits in a nested event loop: callers await `finished` (or
// `untilBottomSheetCloses`).

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QScrollArea;

namespace velk::ui {

struct VelkBottomSheetOptions {
    // Object name of the sheet; its handle is named key + "-handle" and its
    // scrolling area key + "-scroll".
    QString key = QStringLiteral("velk-bottom-sheet");
    // At most this wide (0: the window's width).
    int maxWidth = 640;
    // Height rule: at most `heightFraction` of the window's height and, when
    // `maxHeight` is above 0, at most `maxHeight` pixels. The sheet takes its
    // content's height within that, or all of it when `fillHeight` is on.
    qreal heightFraction = 0.85;
    int maxHeight = 0;
    bool fillHeight = false;
    // A drag handle at the top, shown only where the theme's sheets have one.
    bool dragHandle = true;
    // The content sits in a vertical scrolling area; off, it is laid out to
    // the sheet's height and scrolls itself where it needs to.
    bool scrolls = true;
};

class VelkBottomSheet : public QWidget {
    Q_OBJECT
public:
    // Over the window of `context` (alone at a common window size when there
    // is none). It shows itself at once; give it its content with setContent.
    explicit VelkBottomSheet(QWidget* context, VelkBottomSheetOptions options = {});
    ~VelkBottomSheet() override;

    // The sheet's size in a window of `window` size for content of
    // `contentHeight` (handle included), by the width and height rules.
    static QSize panelSize(const QSize& window, int contentHeight, const VelkBottomSheetOptions& options);

    const VelkBottomSheetOptions& options() const { return _options; }
    // The sheet itself, the drag handle (none without one) and the content.
    QFrame* panel() const { return _panel; }
    QWidget* handle() const { return _handle; }
    QWidget* content() const { return _content; }
    QScrollArea* scrollArea() const { return _scroll; }
    // True once the sheet has closed.
    bool hasFinished() const { return _reported; }

    // Puts `content` in the sheet, replacing (and deleting) the content it
    // had; a scrolling sheet keeps its scroll position across the swap, so a
    // sheet rebuilt while it is open does not jump.
    void setContent(QWidget* content);
    // Lays the sheet out again after its content changed height.
    void place();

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
    void report();

    VelkBottomSheetOptions _options;
    QPointer<QWidget> _window;
    QFrame* _panel = nullptr;
    QWidget* _handle = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    qreal _dragStart = -1;
    bool _reported = false;
};

// Completes once `sheet` has closed (at once when it is already gone). The
// sheet may be deleted in the same breath as it closes.
QCoro::Task<> untilBottomSheetCloses(VelkBottomSheet* sheet);

} // namespace velk::ui
