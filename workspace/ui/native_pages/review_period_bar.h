#pragma once

// The row of four period buttons with which the member picks the span the
// home dashboard sums up. It holds no state: the owner passes the chosen
// period and rebuilds the bar when it changes.

#include "workspace/core/member/review_period.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QPushButton>

#include <functional>

namespace velk::ui {

// One pill of the bar: also acts on Enter and Return, not only Space.
class ReviewPeriodButton final : public QPushButton {
    Q_OBJECT
public:
    ReviewPeriodButton(workspace::ReviewPeriod period, bool chosen, QWidget* parent = nullptr);
    workspace::ReviewPeriod period() const { return _period; }
    bool chosen() const { return _chosen; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    workspace::ReviewPeriod _period;
    bool _chosen;
};

// A left-aligned rounded outline box, lightly tinted blue and only as wide as
// its buttons: Today, Week, Month and Year, all of one width. The chosen one
// is white on blue and reads as checked to assistive technology. Every press
// calls `onSelect`, the chosen button's too.
class ReviewPeriodBar final : public ThemedWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(workspace::ReviewPeriod)>;
    static constexpr int buttonWidth = 78;
    static constexpr int buttonHeight = 34;
    static constexpr int inset = 4;

    ReviewPeriodBar(workspace::ReviewPeriod selected, OnSelect onSelect, QWidget* parent = nullptr);

    workspace::ReviewPeriod selected() const { return _selected; }
    // The outlined box around the buttons.
    QWidget* box() const { return _box; }
    const QList<ReviewPeriodButton*>& buttons() const { return _buttons; }
    ReviewPeriodButton* button(workspace::ReviewPeriod period) const;

protected:
    void applyTheme() override;

private:
    workspace::ReviewPeriod _selected;
    OnSelect _onSelect;
    QWidget* _box;
    QList<ReviewPeriodButton*> _buttons;
};

} // namespace velk::ui
