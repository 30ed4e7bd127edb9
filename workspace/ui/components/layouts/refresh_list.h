#pragma once

// A vertical list that always scrolls and refreshes on the desktop gesture
// for "pull down": scrolling up past the top by a threshold (wheel or
// touchpad), or F5 / Ctrl+R while focus is inside it. A thin bar at the top
// moves until the refresh ends; a second request while one runs is ignored.

#include <QCoroTask>
#include <QScrollArea>

#include <functional>

class QProgressBar;

namespace velk::ui {

class RefreshList final : public QScrollArea {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    // Wheel degrees past the top (three notches) that start a refresh.
    static constexpr int wheelThreshold = 360;

    // The list takes `content` as its scrolled widget.
    RefreshList(QWidget* content, Action action, QWidget* parent = nullptr);

    // Runs the action unless one is running; false when ignored.
    bool trigger();
    bool refreshing() const { return _running; }
    QProgressBar* progressBar() const { return _bar; }

Q_SIGNALS:
    void refreshEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> run();
    bool atTop() const;
    bool isRefreshKey(const QKeyEvent& event) const;

    Action _action;
    QProgressBar* _bar;
    bool _running = false;
    int _wheel = 0;
};

} // namespace velk::ui
