#include "workspace/ui/feed/quenzar_feed_thread.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

_FeedThread::_FeedThread(FeedThreadInputs inputs, QWidget* parent)
    : ThemedWidget(parent)
    , _inputs(std::move(inputs))
    , _headBox(new QWidget(this))
{
    setObjectName(QStringLiteral("feed-thread"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* headColumn = new QVBoxLayout(_headBox);
    headColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_headBox);
    auto* note = new QLabel(notAvailable, this);
    note->setObjectName(QStringLiteral("feed-thread-note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    column->addStretch(1);
    if (_inputs.headSource)
        connect(_inputs.headSource, &FeedRevision::changed, this, &_FeedThread::buildHead);
    buildHead();
}

void _FeedThread::buildHead()
{
    if (_head)
        _head->deleteLater();
    _head = nullptr;
    if (_inputs.headCard)
        _head = _inputs.headCard(_headBox, {});
    if (_head)
        _headBox->layout()->addWidget(_head);
}

} // namespace velk::ui

#include "moc_quenzar_feed_thread.cpp"
