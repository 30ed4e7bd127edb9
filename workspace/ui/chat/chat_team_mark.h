#pragma once

// The small mark after a Quenzar team member's name.

#include <QWidget>

namespace velk::ui {

// A 14-px glyph in the theme's primary colour with the tooltip "Quenzar team".
class ChatTeamMark final : public QWidget {
    Q_OBJECT
public:
    explicit ChatTeamMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velk::ui
