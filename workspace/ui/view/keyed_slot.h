#pragma once

// A place in a layout whose one child is built from a builder and built anew
// whenever its identity key changes (another account, another member): the old
// child goes with all of its state instead of being updated in place.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace velk::ui {

class KeyedSlot final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    explicit KeyedSlot(Builder builder, QWidget* parent = nullptr);

    // Builds the child when there is none yet or when `key` differs from the
    // key it was built with; otherwise keeps it.
    void setKey(const QVariant& key);
    QVariant key() const { return _key; }

    // Builds the child anew with the current key.
    void rebuild();

    QWidget* child() const { return _child; }

Q_SIGNALS:
    // A new child is in place (the previous one is already out of view).
    void rebuilt(QWidget* child);

private:
    Builder _builder;
    QVariant _key;
    bool _built = false;
    QPointer<QWidget> _child;
};

} // namespace velk::ui
