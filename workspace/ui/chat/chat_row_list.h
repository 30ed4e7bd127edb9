#pragma once

// The scrolling lists of the chat panel (the inbox, search results, Chatroom
// topics): only the rows in or near the view exist as widgets. Each entry
// names what it shows by a stamp; a new list of entries rebuilds a row only
// when its stamp changed, so a notification about one conversation leaves
// every other row, shown or not, alone.

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

struct VelkTheme;

// One row that reacts as a whole: a click opens it, a secondary click or a
// long press opens its menu at the pointer.
class ChatRowFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;

    ChatRowFrame(std::function<void()> onTap, std::function<void(QPoint globalPosition)> onMenu,
                 platform::TimerFactory* timers, QWidget* parent = nullptr);
    ~ChatRowFrame() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onTap;
    std::function<void(QPoint)> _onMenu;
    std::unique_ptr<platform::Timer> _longPress;
    QPoint _pressedAt;
    bool _pressed = false;
    bool _menuShown = false;
    bool _hovered = false;
};

class ChatRowList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Entry {
        // The row's objectName.
        QString key;
        // Fixed height; 0 makes the row a measured one, built at once and kept.
        int height = 64;
        // What the row shows: the row is rebuilt when this changes.
        QString stamp;
        // Makes the row as a child of `parent`, whose theme it takes.
        std::function<QWidget*(QWidget* parent)> build;
        // Enter on the current row; none for rows the keyboard passes over.
        std::function<void()> open;
        // The height at a width, worked out without building the row (kept
        // per stamp and width); in place of `height` when set.
        std::function<int(int width)> measure;
    };

    // Rows this far beyond either edge of the view are built ahead.
    static constexpr int aheadPx = 160;

    explicit ChatRowList(QWidget* parent = nullptr);

    void setEntries(QList<Entry> entries);
    // The built row of a key, none while it is out of view.
    QWidget* row(const QString& key) const;
    // Every row built so far, for tests that prove rows are not rebuilt.
    int rowsBuilt() const { return _rowsBuilt; }
    int rowsAlive() const { return int(_rows.size()); }
    // The keyboard's row, -1 without one.
    int current() const { return _current; }
    void setCurrent(int index);
    // The height all rows take together.
    int contentHeight() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Built {
        QPointer<QWidget> widget;
        QString stamp;
        int height = 0;
    };

    struct Measured {
        QString stamp;
        int width = -1;
        int height = 0;
    };

    int heightOf(int index) const;
    void place();
    void step(int direction);
    Built& built(int index);
    void paintCurrent();

    QList<Entry> _entries;
    QList<int> _tops;
    QHash<QString, Built> _rows;
    mutable QHash<QString, Measured> _measured;
    int _rowsBuilt = 0;
    int _current = -1;
    // The theme the rows were built in: rows take their colours when built.
    const VelkTheme* _theme = nullptr;
};

} // namespace velk::ui
