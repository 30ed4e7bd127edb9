/*
 * Builds a row of checkable buttons in an exclusive group, which holds the selection; no separate
 * copy of it is kept. A segment's index serves as its button's group id and as its place in both
 * lists, so a click leads from id to value and is announced through chosen.
 */
#include "workspace/ui/components/controls/segmented_choice.h"

#include "workspace/ui/theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace velk::ui {

SegmentedChoice::SegmentedChoice(const QList<Segment>& segments, const QVariant& selected, QWidget* parent)
    : QWidget(parent), _segments(segments), _group(new QButtonGroup(this))
{
    _group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < segments.size(); ++i) {
        auto* button = new QPushButton(segments[i].second, this);
        setButtonKind(button, ButtonKind::segmented);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The explicit id ties the button to _segments[i]; selected() and the click handler rely
        // on it.
        _group->addButton(button, i);
        _buttons.append(button);
        row->addWidget(button);
    }
    setSelected(selected);
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < _segments.size())
            Q_EMIT chosen(_segments[id].first);
    });
}

QVariant SegmentedChoice::selected() const
{
    const int id = _group->checkedId();
    // The group reports -1 while nothing is checked, which gives an invalid QVariant.
    return id >= 0 && id < _segments.size() ? _segments[id].first : QVariant();
}

// The first segment with an equal value wins; an unknown value leaves the selection as it was.
// setChecked() does not raise idClicked, so chosen stays silent.
void SegmentedChoice::setSelected(const QVariant& value)
{
    for (int i = 0; i < _segments.size(); ++i) {
        if (_segments[i].first == value) {
            _buttons[i]->setChecked(true);
            return;
        }
    }
}

QPushButton* SegmentedChoice::button(const QVariant& value) const
{
    for (int i = 0; i < _segments.size(); ++i) {
        if (_segments[i].first == value)
            return _buttons[i];
    }
    return nullptr;
}

} // namespace velk::ui

#include "moc_segmented_choice.cpp"
