#pragma once

// The small mark after a Quenzar team member's name, in the chat and on
// profiles.

#include <QWidget>

namespace velk::ui {

// The verified mark of the service's own team: 14 points in the primary
// colour, 5 points from what precedes it, the tooltip "Quenzar team".
class ChatTeamMark final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 14;

    explicit ChatTeamMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velk::ui
