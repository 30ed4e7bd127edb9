#include "workspace/ui/view/keyed_slot.h"

#include <QVBoxLayout>

namespace velk::ui {

KeyedSlot::KeyedSlot(Builder builder, QWidget* parent)
    : QWidget(parent), _builder(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void KeyedSlot::setKey(const QVariant& key)
{
    if (_built && key == _key && key.isValid() == _key.isValid())
        return;
    _key = key;
    rebuild();
}

void KeyedSlot::rebuild()
{
    _built = true;
    if (_child) {
        // Out of the layout and out of view now; deleted once the events
        // already addressed to it are done.
        layout()->removeWidget(_child);
        _child->hide();
        _child->setParent(nullptr);
        _child->deleteLater();
    }
    _child = _builder ? _builder(this) : nullptr;
    if (_child) {
        if (_child->parentWidget() != this)
            _child->setParent(this);
        layout()->addWidget(_child);
        _child->show();
    }
    Q_EMIT rebuilt(_child);
}

} // namespace velk::ui

#include "moc_keyed_slot.cpp"
