#pragma once

// Small controls of the member menu and its glass panel: the menu's tappable
// row (the segmented choice is a common component).

#include "workspace/ui/components/controls/segmented_choice.h"

#include <QAbstractButton>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velk::ui {

// One row of the member menu: a leading widget, a title with an optional
// subtitle, and an optional trailing widget. With an action the whole row is
// pressable; `tint` fills it behind the content.
class MenuRow final : public QWidget {
    Q_OBJECT
public:
    MenuRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
            QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);
    QWidget* leading() const { return _leading; }
    QWidget* trailing() const { return _trailing; }
    void setTint(const QColor& tint);
    QColor tint() const { return _tint; }
    void setPressable(bool on);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* _row;
    QWidget* _leading = nullptr;
    QWidget* _trailing = nullptr;
    QLabel* _title;
    QLabel* _subtitle;
    QColor _tint = Qt::transparent;
    bool _pressable = true;
    bool _hover = false;
    bool _down = false;
};

} // namespace velk::ui
