/*
 * Supplies small building blocks for panels: themed palettes, plain-text labels, switch rows, an
 * error line and a button that shortens its text to fit. The makers return widgets owned by the
 * given parent, and all but the switch row leave placing them to the caller.
 * applyNativePanelPalette visits only widgets that already exist, so it belongs after the panel is
 * built.
 */
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"

#include "workspace/ui/components/controls/toggle_switch.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

namespace velk::ui {

void applyNativePanelPalette(QWidget* root)
{
    if (!root) {
        return;
    }
    const QPalette& palette = themeOf(root).palette;
    root->setPalette(palette);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        // Fields and buttons are coloured by the style sheet itself.
        if (child->styleSheet().isEmpty()) {
            child->setPalette(palette);
        }
    }
}

ToggleSwitch* nativePanelSwitch(const QString& title, QBoxLayout* into, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = nativePanelLabel(title, TextRole::bodyLarge, parent);
    // Ignoring the text's width lets a long title give way instead of widening the panel; the
    // stretch below keeps the switch at the far end.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    auto* toggle = new ToggleSwitch(QSize(44, 24), parent);
    toggle->setAccessibleName(title);
    label->setBuddy(toggle);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    into->addLayout(row);
    return toggle;
}

QLabel* nativePanelLabel(const QString& text, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, role);
    return label;
}

QLabel* nativePanelErrorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setObjectName(QStringLiteral("panel-error-line"));
    setTextRole(line, TextRole::bodyMedium);
    // This style sheet also makes applyNativePanelPalette pass the line over, so the error colour
    // stays.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(themeOf(parent).scheme.error.name()));
    line->hide();
    return line;
}

// An absent error clears and hides the line; a present but empty string still shows it.
void showNativePanelError(QLabel* line, const std::optional<QString>& error)
{
    line->setText(error.value_or(QString()));
    line->setVisible(error.has_value());
}

// _fullText keeps the whole text because text() may hold a shortened form; the accessible name
// stays complete.
NativePanelElidedButton::NativePanelElidedButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , _fullText(text)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize NativePanelElidedButton::minimumSizeHint() const
{
    // Narrow enough for an ellipsis alone; the text never sets the width.
    return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) + 24, QPushButton::minimumSizeHint().height()};
}

void NativePanelElidedButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    elide();
}

void NativePanelElidedButton::elide()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QString shown = fontMetrics().elidedText(_fullText, Qt::ElideRight, std::max(0, content.width() - 8));
    // Setting text requests a new layout, so unchanged text is left alone. Eliding starts from
    // _fullText each time, which lets the words return when the button widens.
    if (shown != text()) {
        setText(shown);
    }
}

} // namespace velk::ui
