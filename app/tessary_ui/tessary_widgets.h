#pragma once

// The Tessary screens' wrapping texts and keyed buttons, one look for the
// control panel, the settings page and the signal test.

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace velk::app {

// A wrapping plain-text label in `role`, keyed by `key` when given.
inline QLabel* tessaryLabel(const QString& text, ui::TextRole role, QWidget* parent, const char* key = nullptr)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setWordWrap(true);
    ui::setTextRole(label, role);
    if (key) {
        label->setObjectName(QString::fromLatin1(key));
    }
    return label;
}

// A keyed button of `kind` that takes the keyboard focus in reading order.
inline QPushButton* tessaryButton(const QString& text, const char* key, ui::ButtonKind kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(key));
    ui::setButtonKind(button, kind);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace velk::app
