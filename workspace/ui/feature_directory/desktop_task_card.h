#pragma once

// A task card of the desktop pages: an icon tile, a title, a one-line
// description and a text button that runs the card's action.

#include "workspace/ui/components/cards.h"

#include <functional>

class QLabel;
class QPushButton;

namespace velk::ui {

class DesktopTaskCard final : public GlassCard {
    Q_OBJECT
public:
    DesktopTaskCard(const QString& title, const QString& description, const QString& actionLabel, char32_t icon,
                    std::function<void()> action, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* descriptionLabel() const { return _description; }
    QPushButton* actionButton() const { return _action; }
    char32_t icon() const { return _icon; }

protected:
    void applyTheme() override;

private:
    char32_t _icon;
    QLabel* _title = nullptr;
    QLabel* _description = nullptr;
    QPushButton* _action = nullptr;
};

} // namespace velk::ui
