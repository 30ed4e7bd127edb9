#pragma once

// The section opener that the account workspace publishes above all of its
// pages. A page frame below finds it by walking up the widget tree and is
// rebuilt when the scope gets an opener that is really another one.

#include "app/frame/velk_section.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>

class QWidget;

namespace velk::app {

// A callback that opens a section, with an identity: two openers are equal
// when they run the same operation of the same owner (or are copies of one
// opener made from a plain function). The empty opener opens nothing.
class VelkSectionOpener {
public:
    VelkSectionOpener() = default;

    // The owner's operation. A QObject owner that is gone makes the call a no-op.
    template <class Owner>
    VelkSectionOpener(Owner* owner, void (Owner::*operation)(VelkSection))
        : _identity(memberIdentity(owner, operation))
    {
        if constexpr (std::is_base_of_v<QObject, Owner>) {
            QPointer<Owner> guard(owner);
            _open = [guard, operation](VelkSection section) {
                if (guard)
                    (guard.data()->*operation)(section);
            };
        } else {
            _open = [owner, operation](VelkSection section) { (owner->*operation)(section); };
        }
    }

    // A plain callback; it has an identity of its own that its copies share.
    explicit VelkSectionOpener(std::function<void(VelkSection)> open);

    explicit operator bool() const { return bool(_open); }
    void operator()(VelkSection section) const
    {
        if (_open)
            _open(section);
    }

    bool operator==(const VelkSectionOpener& other) const { return _identity == other._identity; }

private:
    template <class Owner, class Operation>
    static QByteArray memberIdentity(Owner* owner, Operation operation)
    {
        QByteArray identity("m:");
        identity.append(typeid(Operation).name());
        identity.append(':');
        const void* address = owner;
        identity.append(reinterpret_cast<const char*>(&address), sizeof(address));
        char bytes[sizeof(Operation)];
        std::memcpy(bytes, &operation, sizeof(Operation));
        identity.append(bytes, sizeof(Operation));
        return identity;
    }

    QByteArray _identity; // empty for the empty opener
    std::function<void(VelkSection)> _open;
};

// The scope: made with the widget above the pages as its QObject parent. It
// announces `changed` only when it gets an opener unequal to the one it has.
class VelkWorkspaceNavigation final : public QObject {
    Q_OBJECT
public:
    VelkWorkspaceNavigation(QWidget* host, VelkSectionOpener onOpenSection);

    const VelkSectionOpener& onOpenSection() const { return _onOpenSection; }
    void setOnOpenSection(VelkSectionOpener onOpenSection);

    // The nearest navigation at or above the widget, or none. Widgets that
    // depend on it watch `changed` and look again when they move in the tree.
    static VelkWorkspaceNavigation* of(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    VelkSectionOpener _onOpenSection;
};

} // namespace velk::app
