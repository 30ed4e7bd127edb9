#pragma once

// The frame's navigation entries: the sidebar and bottom-bar item, and the
// icon button of the compact rail. Both are announced to assistive technology
// as buttons with their selected state, and both are inert without a tap action.

#include <QAbstractButton>
#include <QColor>
#include <QPointF>
#include <QString>

#include <functional>

class QVariantAnimation;

namespace velk::app {

class NavigationEntryButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QColor selectedColour = QColor(0x28, 0x64, 0xED);
    static inline const QColor idleColour = QColor(0x66, 0x70, 0x85);
    static constexpr int iconSize = 21;
    static constexpr qreal cornerRadius = 12;

    NavigationEntryButton(const QString& label, char32_t icon, bool selected, std::function<void()> onTap,
                          QWidget* parent = nullptr);

    QString label() const { return _label; }
    char32_t icon() const { return _icon; }
    bool selected() const { return _selected; }
    bool hasTap() const { return bool(_onTap); }
    // Icon and label colour: blue when selected, grey otherwise.
    QColor colour() const { return _selected ? selectedColour : idleColour; }
    // The fill behind the entry: blue at 8 % when selected, none otherwise.
    QColor background() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Draws the entry's content over the background and the ink.
    virtual void paintContent(QPainter& painter) = 0;

private:
    QString _label;
    char32_t _icon;
    bool _selected;
    std::function<void()> _onTap;
    // The touch ripple: grows from the press point, fades after release.
    QPointF _inkCentre;
    qreal _inkGrowth = 0;
    qreal _inkOpacity = 0;
    QVariantAnimation* _inkGrow;
    QVariantAnimation* _inkFade;
};

// Sidebar form (horizontal): icon, 12 gap, label 13, inset 12 on every side.
// Bar form: icon, 4 gap, label 11 in a column 37 high, inset 4 left and right
// and 12 above and below. The label is one line cut with an ellipsis.
class NavigationItem final : public NavigationEntryButton {
    Q_OBJECT
public:
    NavigationItem(const QString& label, char32_t icon, bool selected, bool horizontal, std::function<void()> onTap,
                   QWidget* parent = nullptr);

    bool horizontal() const { return _horizontal; }
    QFont labelFont() const;
    // The label as drawn at the current width.
    QString shownLabel() const;
    // Where the icon and the label are drawn.
    QRect iconRect() const;
    QRect labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    bool _horizontal;
};

// The compact rail's entry: an icon button with the label as its tooltip.
class NavigationRailButton final : public NavigationEntryButton {
    Q_OBJECT
public:
    NavigationRailButton(const QString& label, char32_t icon, bool selected, std::function<void()> onTap,
                         QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
};

} // namespace velk::app
