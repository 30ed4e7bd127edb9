/*
 * Turns received JSON values into display text or finite numbers, and builds and updates the
 * labels that show them, keeping no state between calls.
 */
#include "app/terminal_ui/terminal_parts.h"

#include "app/accounts/account_api.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAccessible>
#include <QLabel>

#include <cmath>

namespace velk::app::terminal_parts {

QLabel* textLine(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    ui::setTextColour(label, colour);
    return label;
}

QString receivedText(const Json& value)
{
    if (value.is_null()) {
        return QStringLiteral("\u2014");
    }
    // Handled before dump(), which would add quotes and escapes: the text EURUSD stays EURUSD.
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    // dump() throws on invalid UTF-8, for example in a text nested inside an object.
    try {
        return QString::fromStdString(value.dump());
    } catch (...) {
        return QStringLiteral("\u2014");
    }
}

std::optional<double> numberOf(const Json& map, const char* key)
{
    const Json& value = account_api::member(map, key);
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

void announce(QLabel* label, const QString& text)
{
    // Repeated refreshes with the same text stay silent. Clearing the label raises no event
    // either, but lets the same text be announced again later.
    if (label->text() == text) {
        return;
    }
    label->setText(text);
    label->setAccessibleName(text);
    if (!text.isEmpty()) {
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace velk::app::terminal_parts
