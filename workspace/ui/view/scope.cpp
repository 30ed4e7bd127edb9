#include "workspace/ui/view/scope.h"

namespace velk::ui {

ValueScope::ValueScope(QWidget* host, const QString& name, QVariant value)
    : QObject(host), _value(std::move(value))
{
    setObjectName(name);
}

void ValueScope::setValue(const QVariant& value)
{
    if (value == _value && value.isValid() == _value.isValid())
        return;
    _value = value;
    Q_EMIT changed();
}

ValueScope* ValueScope::of(const QWidget* widget, const QString& name)
{
    return scopeOf<ValueScope>(widget, name);
}

QVariant ValueScope::valueOf(const QWidget* widget, const QString& name, const QVariant& fallback)
{
    const ValueScope* scope = of(widget, name);
    return scope ? scope->value() : fallback;
}

} // namespace velk::ui

#include "moc_scope.cpp"
