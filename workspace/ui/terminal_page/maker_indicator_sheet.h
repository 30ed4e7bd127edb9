#pragma once

// The sheet of the maker's own indicators on the chart terminal: one card per
// indicator to add it, show or hide it, create an alert from it, open its
// settings or remove it, and the Tessary chart switch. It holds nothing of
// its own: every action changes the terminal's preferences and the sheet
// rebuilds its body from them in place.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QVBoxLayout;

namespace velk::ui {
class VelkPanel;
}

namespace velk::ui::chart_terminal {

class TerminalPageState;

class MakerIndicatorSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 640;
    static constexpr double maxHeightShare = 0.78;

    MakerIndicatorSheet(TerminalPageState* state, VelkPanel* panel);

    // Rebuilds the body from the terminal's preferences.
    void refresh();
    // The height that shows everything without scrolling.
    int wantedHeight() const;

private:
    QWidget* card(const QString& key, const QString& name, const QString& description);
    QCoro::Task<void> openSettings(QString key, QString name);
    void openAlerts(const QString& key);

    QPointer<TerminalPageState> _state;
    QPointer<VelkPanel> _panel;
    QVBoxLayout* _holder = nullptr;
    QWidget* _body = nullptr;
};

// Carries the sheet panel's closing to the coroutine that waits for it, even
// when the panel is deleted in the same breath as it closes.
class MakerIndicatorSheetClosing final : public QObject {
    Q_OBJECT
public:
    explicit MakerIndicatorSheetClosing(VelkPanel* panel);

Q_SIGNALS:
    void closed();
};

// The panel's size and place over a window of `window` size: at most 640
// wide and 78 % of the height, `wanted` high when that is less, on the
// bottom edge and centred.
QRect makerSheetFrame(const QRect& window, int wantedHeight);

} // namespace velk::ui::chart_terminal
