#pragma once

// Scoped look-ups: values handed down the widget tree without globals.
//
// A scope is a QObject made with its host widget as QObject parent; every
// widget at or below the host finds it by walking up the parent chain. A
// nearer scope of the same type shadows a farther one, and a widget placed
// somewhere else in the tree (a page pushed on an outer navigator) does not
// see scopes of the branch it was opened from.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace velk::ui {

// The nearest scope of type T attached to the widget or one of its ancestors,
// or none. With a name, only scopes with that objectName count.
template <class T>
T* scopeOf(const QWidget* widget, const QString& name = QString())
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<T*>(name, Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

// As scopeOf, but the walk ends before `boundary` (the boundary's own scopes
// and those above it are not seen). A null boundary walks to the top.
template <class T>
T* scopeBelow(const QWidget* widget, const QWidget* boundary, const QString& name = QString())
{
    for (const QWidget* w = widget; w && w != boundary; w = w->parentWidget()) {
        if (auto* scope = w->findChild<T*>(name, Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

// The nearest widget of type T among the widget's ancestors (the widget itself
// included), or none.
template <class T>
T* ancestorOf(const QWidget* widget)
{
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* match = qobject_cast<T*>(w))
            return match;
    }
    return nullptr;
}

// The farthest widget of type T among the widget's ancestors, or none.
template <class T>
T* outermostAncestorOf(const QWidget* widget)
{
    T* found = nullptr;
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* match = qobject_cast<T*>(w))
            found = match;
    }
    return found;
}

// A named plain value as a scope, for flags and small settings that need no
// type of their own. It announces only real changes.
class ValueScope final : public QObject {
    Q_OBJECT
public:
    ValueScope(QWidget* host, const QString& name, QVariant value = QVariant());

    QVariant value() const { return _value; }
    void setValue(const QVariant& value);

    // The nearest scope with this name, or none.
    static ValueScope* of(const QWidget* widget, const QString& name);
    // Its value, or `fallback` without one.
    static QVariant valueOf(const QWidget* widget, const QString& name, const QVariant& fallback = QVariant());

Q_SIGNALS:
    void changed();

private:
    QVariant _value;
};

// Whether the hosted workspace below skips its onboarding prompts: the
// enrolment gate sets it for administrators and chat-team members, who need
// no onboarding. Dependents hear of it only when the flag really changes.
class OnboardingExempt final : public QObject {
    Q_OBJECT
public:
    explicit OnboardingExempt(QWidget* host, bool exempt = false);

    bool exempt() const { return _exempt; }
    void setExempt(bool exempt);

    // The nearest flag above the widget (the widget's own included), or none.
    static OnboardingExempt* maybeOf(const QWidget* widget);
    // The nearest flag's value; false with none above.
    static bool of(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    bool _exempt;
};

} // namespace velk::ui
