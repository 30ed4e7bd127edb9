#include "workspace/ui/quenzar_feed_decor/feed_decor.h"

#include <QBoxLayout>

namespace velk::ui {

namespace {

// The child fills the wrapper.
void wrapChild(QWidget* wrapper, QWidget* child)
{
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

} // namespace

FeedDecorFrame::FeedDecorFrame(std::optional<workspace::FeedLook> look, int size, QWidget* avatar, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    wrapChild(this, avatar);
    if (look && !look->name.isEmpty())
        setToolTip(look->name);
}

FeedDecorSkin::FeedDecorSkin(std::optional<workspace::FeedLook>, QWidget* child, qreal, QWidget* parent)
    : QWidget(parent)
{
    wrapChild(this, child);
}

QWidget* FeedDecorSkin::inside(const std::optional<workspace::FeedLook>&, qreal, QWidget*)
{
    return nullptr;
}

FeedDecorMotion::FeedDecorMotion(QWidget* child, QWidget* parent) : QWidget(parent)
{
    wrapChild(this, child);
}

FeedDecorTag::FeedDecorTag(workspace::FeedLook, bool, QWidget* parent) : QWidget(parent)
{
    setFixedSize(0, 0);
    setVisible(false);
}

} // namespace velk::ui

#include "moc_feed_decor.cpp"
