/*
 * Builds labels and buttons that carry their theme role or kind and their look-up key from the
 * start.
 */
#include "workspace/ui/components/support/role_label.h"

#include "workspace/ui/components/support/component_support.h"

#include <QLabel>
#include <QPushButton>

namespace velk::ui {

QLabel* roleLabel(const QString& text, TextRole role, const QString& key, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    if (!key.isEmpty()) {
        label->setObjectName(key);
    }
    return label;
}

QPushButton* keyedButton(const QString& text, ButtonKind kind, const QString& key)
{
    // Created without a parent: the caller owns the button until a layout or parent takes it.
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    setButtonKind(button, kind);
    return button;
}

} // namespace velk::ui
