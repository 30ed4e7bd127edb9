#pragma once

// The collapsible strip under the chart of the desktop terminal: two tabs,
// the open positions and the closed trades the trade dock reported, and per
// open position the shortcuts "SL / TP" and "Close", which it hands to the
// terminal's position action. It shows what it is given and reads nothing
// from the service.
//
// It is made once and kept while hidden, so its tab, its collapsed state and
// both scroll positions survive hiding and new inputs.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::ui::chart_terminal {

struct DesktopPositionBlotterInputs {
    // Position maps as the trade dock reports them.
    models::JsonList positions;
    // Closed-trade maps with the same keys.
    models::JsonList history;
    // The sample workspace's data: "Sample data" shows and the shortcuts are off.
    bool sample = false;
    // Adopted until the member presses a tab or the collapse button.
    bool collapsedAtStart = false;
    // With a position and "modify" or "close".
    std::function<void(const Json& position, const QString& action)> positionAction;
};

// One of the two tabs: its text in the accent colour at weight 600 when
// selected, else in the secondary colour at weight 400.
class BlotterTab final : public QAbstractButton {
    Q_OBJECT
public:
    explicit BlotterTab(const QString& key, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    QColor colour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected = false;
};

class DesktopPositionBlotter final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int collapsedHeight = 38;
    static constexpr int tallHeight = 184;
    static constexpr int shortHeight = 148;
    // A window at least this high gets the tall strip.
    static constexpr int tallScreen = 780;
    static constexpr int headerHeight = 37;
    static constexpr int tableHeaderHeight = 30;
    static constexpr int rowHeight = 36;
    static constexpr int narrowestTable = 840;
    static constexpr int actionWidth = 160;

    explicit DesktopPositionBlotter(DesktopPositionBlotterInputs inputs, QWidget* parent = nullptr);

    void setInputs(DesktopPositionBlotterInputs inputs);
    const DesktopPositionBlotterInputs& inputs() const { return _inputs; }

    bool historySelected() const { return _history; }
    bool collapsed() const { return _collapsed; }
    bool memberChosen() const { return _memberChosen; }
    // The sideways scroll of the table and the scroll of its rows.
    QScrollArea* tableScroll() const { return _tableScroll; }
    QScrollArea* rowsScroll() const { return _rowsScroll; }

    // Cell texts: a volume or lots, a price level above 0, a result with its currency.
    static QString lotsText(const Json& position);
    static QString levelText(const Json& value);
    static QString resultText(const Json& position);
    // The result as a number: `profit`, else `pnl`; none when it is not a number.
    static std::optional<double> result(const Json& position);

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void selectTab(bool history);
    void toggleCollapsed();
    // Height, header texts and which part of the body shows.
    void present();
    void rebuildRows(bool force = false);
    QWidget* makeRow(const Json& item, int index, bool positions);

    DesktopPositionBlotterInputs _inputs;
    bool _history = false;
    bool _collapsed = false;
    bool _memberChosen = false;
    QString _rowsKey;
    QPointer<QWidget> _watchedWindow;

    QScrollArea* _tabsScroll = nullptr;
    BlotterTab* _positionsTab = nullptr;
    BlotterTab* _historyTab = nullptr;
    QLabel* _sample = nullptr;
    QToolButton* _collapse = nullptr;
    QWidget* _body = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _tableScroll = nullptr;
    QWidget* _table = nullptr;
    QWidget* _tableHeader = nullptr;
    QWidget* _actionHeading = nullptr;
    QScrollArea* _rowsScroll = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
};

} // namespace velk::ui::chart_terminal
