#include "workspace/ui/feed/quenzar_feed_post_sliver.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/quenzar_feed_widgets.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace velk::ui {

namespace {

QColor sliverMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// One post: the author's face and name (opening the author's profile unless
// the list is theirs), the age and the words.
class SliverCard final : public QWidget {
public:
    SliverCard(workspace::VelkStore& store, const Json& post, bool opens, bool flat, std::function<void()> open,
               QWidget* parent)
        : QWidget(parent), _flat(flat), _open(opens ? std::move(open) : std::function<void()>())
    {
        const VelkTheme& theme = themeOf(parent);
        setObjectName(QStringLiteral("feed-post-") + workspace::feedText(post, "id"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        const QString name = models::textValue(post, "authorName", QStringLiteral("Trader"));
        head->addWidget(new FeedFace(&store, name, workspace::feedOwner(post), 36, workspace::feedPhoto(post),
                                     workspace::feedAvatarWord(post), std::nullopt, this));
        auto* author = plainLabel(name, this);
        author->setFont(velkFont(theme, 14, 700));
        setTextColour(author, theme.scheme.onSurface);
        head->addWidget(author);
        const QString ago = workspace::feedAgo(models::whole(post, "createdAt").value_or(0), store.clock());
        if (!ago.isEmpty()) {
            auto* age = plainLabel(ago, this);
            age->setFont(velkFont(theme, 12));
            setTextColour(age, sliverMuted(theme));
            head->addWidget(age);
        }
        head->addStretch(1);
        column->addLayout(head);
        const QString words = workspace::feedText(post, "body");
        if (!words.isEmpty()) {
            auto* body = plainLabel(words, this);
            body->setObjectName(QStringLiteral("feed-post-body"));
            body->setWordWrap(true);
            body->setFont(velkFont(theme, 14));
            setTextColour(body, theme.scheme.onSurface);
            column->addWidget(body);
        }
        if (_open)
            author->setCursor(Qt::PointingHandCursor);
        _author = author;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        const QColor line = QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB);
        if (_flat) {
            painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
            return;
        }
        painter.setPen(QPen(line, 1));
        painter.setBrush(theme.scheme.surfaceContainerLow);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (_open && event->button() == Qt::LeftButton && _author
            && _author->geometry().contains(event->position().toPoint()))
            _open();
    }

private:
    bool _flat;
    std::function<void()> _open;
    QPointer<QLabel> _author;
};

} // namespace

FeedPostSliver::FeedPostSliver(workspace::VelkStore& store, workspace::FeedPostBook& book, QString currentAuthor,
                               QWidget* empty, Filter filter, bool flat, TraderLinks links,
                               std::function<void()> afterBlock, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _book(&book), _currentAuthor(std::move(currentAuthor)), _empty(empty),
      _filter(std::move(filter)), _flat(flat), _links(std::move(links)), _afterBlock(std::move(afterBlock))
{
    setObjectName(QStringLiteral("feed-post-sliver"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(flat ? 0 : 10);
    if (_empty)
        _empty->setParent(this);
    connect(&book, &workspace::FeedPostBook::changed, this, &FeedPostSliver::rebuild);
    rebuild();
}

bool FeedPostSliver::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watch();
    return ThemedWidget::event(event);
}

void FeedPostSliver::watch()
{
    QScrollArea* scroll = nullptr;
    for (QWidget* w = parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    if (scroll == _scroll)
        return;
    if (_scroll)
        disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    _scroll = scroll;
    if (_scroll)
        connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &FeedPostSliver::near);
}

void FeedPostSliver::near()
{
    if (!_scroll || !_book)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    const int offset = bar->value();
    if (offset == _lastOffset || bar->maximum() - offset >= pageAhead)
        return;
    if (!_book->loaded() || _book->loading() || _book->before().isEmpty() || !_book->error().isEmpty())
        return;
    _lastOffset = offset;
    QPointer<workspace::FeedPostBook> book = _book;
    QTimer::singleShot(0, this, [book] {
        if (book)
            book->load(true);
    });
}

void FeedPostSliver::rebuild()
{
    if (!_book)
        return;
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (item->widget() && item->widget() != _empty)
            delete item->widget();
        delete item;
    }
    if (_empty)
        _empty->hide();
    _cards = 0;
    const VelkTheme& theme = themeOf(this);
    for (const Json& post : _book->items()) {
        if (_filter && !_filter(post))
            continue;
        const QString author = workspace::feedText(post, "authorId");
        QPointer<FeedPostSliver> self(this);
        auto open = [self, author] {
            if (self && self->_store)
                openTraderProfileWith(self, *self->_store, author, self->_links);
        };
        _column->addWidget(new SliverCard(*_store, post, !author.isEmpty() && author != _currentAuthor, _flat,
                                          std::move(open), this));
        ++_cards;
    }
    auto note = [&](const QString& text, const QString& key) {
        auto* label = plainLabel(text, this);
        label->setObjectName(key);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(16, 16, 16, 16);
        label->setFont(velkFont(theme, 13));
        setTextColour(label, sliverMuted(theme));
        _column->addWidget(label);
        return label;
    };
    if (!_book->error().isEmpty()) {
        note(QStringLiteral("The posts could not be read. ") + _book->error(), QStringLiteral("feed-posts-error"));
        auto* again = new QPushButton(QStringLiteral("Try again"), this);
        again->setObjectName(QStringLiteral("feed-posts-retry"));
        QPointer<workspace::FeedPostBook> book = _book;
        const bool append = _cards > 0;
        connect(again, &QPushButton::clicked, this, [book, append] {
            if (book && !book->loading())
                book->load(append);
        });
        _column->addWidget(again, 0, Qt::AlignHCenter);
    } else if (_book->loading() && _cards == 0) {
        note(QStringLiteral("Reading the posts\u2026"), QStringLiteral("feed-posts-loading"));
    } else if (_book->loaded() && _cards == 0 && _empty) {
        _column->addWidget(_empty);
        _empty->show();
    } else if (!_book->before().isEmpty() && _cards > 0) {
        auto* older = new QPushButton(QStringLiteral("Older posts"), this);
        older->setObjectName(QStringLiteral("feed-posts-older"));
        older->setEnabled(!_book->loading());
        QPointer<workspace::FeedPostBook> book = _book;
        connect(older, &QPushButton::clicked, this, [book] {
            if (book && !book->loading())
                book->load(true);
        });
        _column->addWidget(older, 0, Qt::AlignHCenter);
    }
    _lastOffset = -1;
}

} // namespace velk::ui

#include "moc_quenzar_feed_post_sliver.cpp"
