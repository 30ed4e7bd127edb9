#pragma once

// Small controls of the member menu and its glass panel: a segmented choice
// and the menu's tappable row.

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

// A row of segments of which one is selected; choosing one announces its
// value. The selected segment shows no check mark.
class SegmentedChoice final : public QWidget {
    Q_OBJECT
public:
    using Segment = QPair<QVariant, QString>;

    SegmentedChoice(const QList<Segment>& segments, const QVariant& selected, QWidget* parent = nullptr);

    QVariant selected() const;
    // Selects without announcing.
    void setSelected(const QVariant& value);
    QList<QPushButton*> buttons() const { return _buttons; }
    // The segment of a value, or none.
    QPushButton* button(const QVariant& value) const;

Q_SIGNALS:
    void chosen(const QVariant& value);

private:
    QList<Segment> _segments;
    QList<QPushButton*> _buttons;
    QButtonGroup* _group;
};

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
