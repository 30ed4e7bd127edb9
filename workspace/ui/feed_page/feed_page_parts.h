#pragma once

// Small pieces of the feed page: the filter chips and the row they stand in,
// the empty-state card and the look of the new-posts button.

#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

#include <functional>

class QPushButton;
class QToolButton;

namespace velk::ui {

// A choice or filter chip: a rounded label, tinted while selected. With a
// delete tooltip it carries a small clear button that taps it too.
class FeedFilterChip final : public QAbstractButton {
    Q_OBJECT
public:
    FeedFilterChip(const QString& label, const QString& key, bool selected, std::function<void()> onTap,
                   QWidget* parent = nullptr);

    bool selected() const { return isChecked(); }
    void setDeleteTooltip(const QString& tooltip);
    QToolButton* deleteButton() const { return _delete; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _delete = nullptr;
};

// Wide: the chips wrap onto further lines. Narrow: one row that scrolls
// sideways.
QWidget* feedChipRow(const QList<QWidget*>& chips, bool wrap, QWidget* parent);

// A card with an icon and one centred line ("feed-empty").
QWidget* feedEmptyCard(const QString& text, QWidget* parent);

// The filled blue button with a white label.
void styleFeedFreshButton(QPushButton* button);

} // namespace velk::ui
