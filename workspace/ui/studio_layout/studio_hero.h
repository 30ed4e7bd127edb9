#pragma once

// The banner at the top of a studio page: an eyebrow, a title and a line of
// text on a blue-to-teal gradient, with the page's action at the top right.

#include "workspace/ui/components/support/component_support.h"

class QLabel;

namespace velk::ui {

class StudioHero final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int radius = 20;
    static constexpr int padding = 24;
    static constexpr int actionGap = 18;

    // Takes `action` (may be none).
    StudioHero(const QString& title, const QString& text, const QString& eyebrow, QWidget* action,
               QWidget* parent = nullptr);

    QLabel* eyebrowLabel() const { return _eyebrow; }
    QLabel* titleLabel() const { return _title; }
    QLabel* textLabel() const { return _text; }
    QWidget* action() const { return _action; }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _eyebrow;
    QLabel* _title;
    QLabel* _text;
    QWidget* _action;
};

} // namespace velk::ui
