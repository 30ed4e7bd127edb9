/*
 * Keeps values and flags as child objects of a host widget and finds them again by walking up from
 * any widget below. Setters store first and then signal, so a slot that reads the scope sees the
 * new value.
 */
#include "workspace/ui/view/scope.h"

namespace velk::ui {

ValueScope::ValueScope(QWidget* host, const QString& name, QVariant value)
    : QObject(host), _value(std::move(value))
{
    setObjectName(name);
}

void ValueScope::setValue(const QVariant& value)
{
    // Validity is compared too, so a switch between no value and a value is announced.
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
    // The fallback stands in for a missing scope only; a scope holding an invalid variant returns
    // that.
    return scope ? scope->value() : fallback;
}

OnboardingExempt::OnboardingExempt(QWidget* host, bool exempt) : QObject(host), _exempt(exempt) {}

void OnboardingExempt::setExempt(bool exempt)
{
    if (exempt == _exempt)
        return;
    _exempt = exempt;
    Q_EMIT changed();
}

OnboardingExempt* OnboardingExempt::maybeOf(const QWidget* widget)
{
    return scopeOf<OnboardingExempt>(widget);
}

bool OnboardingExempt::of(const QWidget* widget)
{
    const OnboardingExempt* scope = maybeOf(widget);
    // The nearest flag decides: a false one hides a true one farther up.
    return scope && scope->exempt();
}

} // namespace velk::ui

#include "moc_scope.cpp"
