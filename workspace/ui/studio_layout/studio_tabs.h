#pragma once

// An underlined row of tabs over a page's sections. It keeps no state of its
// own: the owner passes the selected index and follows the change action.

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QStringList>

#include <functional>

namespace velk::ui {

// One tab: its label over a 2-px line, both in the toned blue when selected.
class StudioTab final : public QAbstractButton {
    Q_OBJECT
public:
    StudioTab(const QString& label, bool selected, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    bool _selected;
};

class StudioTabs final : public QScrollArea {
    Q_OBJECT
public:
    // An index outside the labels selects no tab.
    StudioTabs(const QStringList& labels, int selected, std::function<void(int)> changed,
               QWidget* parent = nullptr);

    QList<StudioTab*> tabs() const { return _tabs; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QList<StudioTab*> _tabs;
};

} // namespace velk::ui
