/*
 * Builds a card as one column: icon chip, wrapping title, wrapping description and a text button
 * that runs the given action. The constructor creates the widgets and their spacing, while
 * applyTheme() sets the labels' fonts and colours and the button's icon, so that these can be
 * renewed when the theme changes.
 */
#include "workspace/ui/feature_directory/desktop_task_card.h"

#include "workspace/ui/theme/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QColor taskCardBlue = QColor::fromRgba(0xFF2864ED);

} // namespace

DesktopTaskCard::DesktopTaskCard(const QString& title, const QString& description, const QString& actionLabel,
                                 char32_t icon, std::function<void()> action, QWidget* parent)
    : GlassCard(nullptr, GlassCardOptions{.padding = QMargins(18, 18, 18, 18)}, parent), _icon(icon)
{
    setObjectName(QStringLiteral("desktop-task-card"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new IconChip(icon, 21, 10, 12, taskCardBlue, 0.08, content), 0, Qt::AlignLeft);
    column->addSpacing(15);
    _title = plainLabel(title, content);
    _title->setWordWrap(true);
    column->addWidget(_title);
    column->addSpacing(8);
    _description = plainLabel(description, content);
    _description->setWordWrap(true);
    column->addWidget(_description);
    column->addSpacing(12);
    _action = new QPushButton(actionLabel, content);
    _action->setObjectName(QStringLiteral("desktop-task-action"));
    _action->setIconSize(QSize(15, 15));
    setButtonKind(_action, ButtonKind::text);
    connect(_action, &QPushButton::clicked, this, [action = std::move(action)] {
        // A card may be given no action; its button then does nothing, where calling an empty
        // std::function would throw.
        if (action) {
            action();
        }
    });
    column->addWidget(_action, 0, Qt::AlignLeft);
    // Takes up the spare height when the card is taller than its content, so the column stays at
    // the top.
    column->addStretch(1);
    setChild(content);
    // Any earlier call returned without effect because _action was still null, so the first
    // styling happens here.
    applyTheme();
}

void DesktopTaskCard::applyTheme()
{
    if (!_action) {
        return; // still being built
    }
    const VelkTheme& theme = themeOf(this);
    _title->setFont(velkFont(theme, 16, 600));
    setTextColour(_title, theme.scheme.onSurface);
    _description->setFont(velkFont(theme, 12));
    setTextColour(_description, theme.muted());
    _action->setIcon(glyphIcon(icons::arrowUpRight, theme.textButton.foreground));
}

} // namespace velk::ui

#include "moc_desktop_task_card.cpp"
