#pragma once

// A row of segments of which one is selected (the member menu's voice and
// glass rows, the account settings card's voice row).

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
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

} // namespace velk::ui
