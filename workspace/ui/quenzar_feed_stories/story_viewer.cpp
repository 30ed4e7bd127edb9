/*
 * Runs the full-screen story viewer and the list of people who watched a story. openFeedStories
 * pushes a route holding the viewer, which flattens the book's groups into one list, _all, and
 * keeps pages built for the story at _at and its direct neighbours. A step goes through _go, which
 * syncs the pages, slides them and calls _shown to mark the story watched and restart its
 * progress. Photos and drawn stories advance on FeedStoryStill, videos on their stage's own
 * callbacks. _held and _over pause both kinds. The menu and dialog coroutines check a QPointer
 * after waiting, because the viewer can be destroyed meanwhile.
 */
#include "workspace/ui/quenzar_feed_stories/story_viewer.h"

#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using feed_stories::_muted;

namespace {

const QColor likeRed = QColor::fromRgba(0xFFFF5A76);

// The fit of a photo or video: cover when it is portrait (narrower than
// 3 : 4), whole otherwise; a missing side counts as 1.
FeedFit storyFit(const workspace::FeedMedia& media)
{
    // 1080 x 1920 gives 0.5625 and is cropped to cover; 1080 x 1440 gives exactly 0.75 and is
    // shown whole. With only the height missing, 1080 / 1 is shown whole as well.
    const qreal width = media.width > 0 ? qreal(media.width) : 1;
    const qreal height = media.height > 0 ? qreal(media.height) : 1;
    return width / height < 0.75 ? FeedFit::cover : FeedFit::contain;
}

// Darkens the top fifth and the bottom 38 percent of a page, which keeps the white bars, names and
// caption readable over a bright picture. It lies above the picture and below the controls.
class PageShade final : public QWidget {
public:
    explicit PageShade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor::fromRgba(0x99000000));
        shade.setColorAt(0.2, Qt::transparent);
        shade.setColorAt(0.62, Qt::transparent);
        shade.setColorAt(1, QColor::fromRgba(0xB3000000));
        painter.fillRect(rect(), shade);
    }
};

} // namespace

// One bar per story of the page's group.
class StoryBars final : public QWidget {
public:
    StoryBars(int count, int index, QWidget* parent) : QWidget(parent), _count(count), _index(index)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(3);
    }
    void setProgress(double progress)
    {
        // Repaints only for a new value, so the repeated zero that setCurrent sends to the
        // neighbour pages costs nothing.
        if (progress != _progress) {
            _progress = progress;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The bars share what is left after 3 between neighbours and 4 at the right end. At a
        // width of 380 with 4 stories each bar is (380 - 4 - 9) / 4 = 91.75 wide, and the last one
        // ends at 376. The max keeps a count of zero from dividing by zero.
        const qreal width = (this->width() - 4 - 3.0 * (_count - 1)) / std::max(1, _count);
        for (int i = 0; i < _count; ++i) {
            const QRectF bar(i * (width + 3), 0, width, 2.5);
            // Stories before the current one are solid. The current bar starts dim like the later
            // ones and gets its filled part drawn on top.
            painter.setBrush(i < _index ? QColor(Qt::white) : withAlpha(Qt::white, 0.3));
            painter.drawRoundedRect(bar, 2, 2);
            if (i == _index && _progress > 0) {
                painter.setBrush(Qt::white);
                // The clamp keeps a reported progress above 1 from running into the next bar.
                painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * std::clamp(_progress, 0.0, 1.0), 2.5)),
                                        2, 2);
            }
        }
    }

private:
    int _count;
    int _index;
    double _progress = 0;
};

namespace {

// Makes a round icon button: the radius is half the side, and dim is the opacity of the black disc
// behind the icon. A dim of 0.38 becomes an alpha of 97 out of 255, and 0 leaves the icon without
// a disc.
QToolButton* roundButton(QWidget* parent, char32_t glyph, int iconSize, const QString& tooltip, int side, qreal dim,
                         const QColor& colour = Qt::white)
{
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(glyphIcon(glyph, colour));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(side, side);
    button->setCursor(Qt::PointingHandCursor);
    // Keyboard focus has to stay with the viewer, whose keyPressEvent handles the arrows and
    // Escape; a click on a button must not take it away.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:%1px;background:rgba(0,0,0,%2);}")
                              .arg(side / 2)
                              .arg(qRound(255 * dim)));
    return button;
}

// The parent also supplies the theme for the font, so it has to be given. A lineHeight or shadow
// of 0 is the default for the plain one-line labels.
StoryText* whiteText(const QString& text, qreal size, int weight, int lines, QWidget* parent, qreal lineHeight = 0,
                     qreal shadow = 0, qreal alpha = 1)
{
    StoryText::Look look;
    look.font = storyFont(themeOf(parent), size, weight);
    look.colour = withAlpha(Qt::white, alpha);
    look.lines = lines;
    look.lineHeight = lineHeight;
    look.shadowBlur = shadow;
    return new StoryText(text, look, parent);
}

// The symbol chip of the bottom block.
class SymbolChip final : public QWidget {
public:
    SymbolChip(const QString& symbol, QWidget* parent) : QWidget(parent), _symbol(symbol)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _font = storyFont(themeOf(this), 12.5, 700);
        const QFontMetricsF metrics(_font);
        // The width is 10 of padding on both sides, a 14 icon, a gap of 6 and the text. A symbol
        // 43.2 wide gives 83.2, rounded up to 84 so that the last letter is not cut.
        setFixedSize(int(std::ceil(20 + 14 + 6 + metrics.horizontalAdvance(symbol))),
                     int(std::ceil(std::max<qreal>(14, metrics.height()) + 10)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withAlpha(Qt::white, 0.3), 1));
        painter.setBrush(withAlpha(Qt::black, 0.45));
        // The half pixel inset keeps the whole 1 wide outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintIcon(painter, QRectF(10, (height() - 14) / 2.0, 14, 14), story_icons::symbol, Qt::white, 14);
        painter.setFont(_font);
        painter.setPen(Qt::white);
        // The text starts at 30, which is the padding, icon and gap of the constructor's sum, and
        // ends 10 before the right edge. Change these numbers together with the fixed size.
        painter.drawText(QRectF(30, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         _symbol);
    }

private:
    QString _symbol;
    QFont _font;
};

} // namespace

// The touch surface: a tap steps, a long press holds.
class StorySurface final : public QWidget {
public:
    // A press starts a single-shot timer, and whichever comes first decides: if the timer fires,
    // the press becomes a hold and pauses the viewer; if the button is released earlier, it counts
    // as a tap.
    StorySurface(FeedStoryViewer* viewer, platform::TimerFactory& timers, QWidget* parent)
        : QWidget(parent), _viewer(viewer), _timer(timers.createTimer(this))
    {
        _timer->setSingleShot(true);
        connect(_timer.get(), &platform::Timer::timeout, this, [this] {
            _holding = true;
            _viewer->setHeld(true);
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        _holding = false;
        _timer->start(FeedStoryViewer::holdAfterMs);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // Stopped before anything else, or a quick tap would turn into a hold after the finger is
        // already up, with no release left to end it.
        _timer->stop();
        // Ending a hold only resumes the story; it must not step as well.
        if (_holding) {
            _holding = false;
            _viewer->setHeld(false);
            return;
        }
        // The step may take this page away: nothing of it is used afterwards.
        _viewer->tapAt(event->position().x(), width());
    }

private:
    FeedStoryViewer* _viewer;
    std::unique_ptr<platform::Timer> _timer;
    bool _holding = false;
};

namespace {

} // namespace

// The author row: the face and the names, one button.
class AuthorRow final : public QAbstractButton {
public:
    AuthorRow(workspace::VelkStore* store, const workspace::FeedStoryGroup& group, const workspace::FeedStory& story,
              const platform::Clock& clock, QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* face = new FeedFace(store, group.author, group.owner, 36, group.authorPhoto, group.authorAvatar,
                                  std::nullopt, this);
        // Lets a press on the face reach the button underneath, so the whole row acts as one.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(face);
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        const QString name = group.mine ? QStringLiteral("Your story") : group.author;
        names->addWidget(whiteText(name, 14, 700, 1, this));
        // The age is worded when the page is built.
        names->addWidget(whiteText(workspace::feedAgo(story.createdAt, clock), 11.5, 400, 1, this, 0, 0, 0.7));
        row->addLayout(names, 1);
        setAccessibleName(name);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it needs a body; the face and the labels
    // draw themselves as children.
    void paintEvent(QPaintEvent*) override {}
};

namespace {

} // namespace

// --- One page -------------------------------------------------------------------

class FeedStoryPage final : public QWidget {
public:
    // Creation order is stacking order here: picture, shade, touch surface, then bars, author row
    // and buttons. The surface covers the whole page, so a control created before it would lie
    // underneath and get no clicks. The page starts without a parent, and _syncPages puts it under
    // _pages.
    FeedStoryPage(FeedStoryViewer* viewer, workspace::VelkStore& store, const FeedStoryViewer::Pair& pair,
                  const VideoPlayerFactory& makePlayer, bool canMessage)
        : QWidget(nullptr), _viewer(viewer), _group(pair.first), _story(pair.second)
    {
        setObjectName(QStringLiteral("feed-story-page"));
        setAttribute(Qt::WA_NoSystemBackground);
        const workspace::FeedStory& story = *_story;
        if (story.video()) {
            FeedVideoStageOptions options;
            // The stage starts inactive because pages are also built for neighbours; setCurrent
            // switches it on when its story is shown.
            options.active = false;
            options.controls = false;
            options.fit = storyFit(*story.media);
            options.makePlayer = makePlayer;
            options.onProgress = [this](double value) {
                // A neighbour's stage must not move the progress of the story on screen, so
                // reports are passed on only while this page is current. The same guard keeps its
                // end from stepping the viewer.
                if (_current) {
                    _viewer->videoProgress(value);
                }
            };
            options.onEnd = [this] {
                if (_current) {
                    _viewer->next();
                }
            };
            _video = new FeedVideoStage(store, *story.media, std::move(options), this);
            _video->setObjectName(QStringLiteral("feed-story-video-") + story.id);
            _layer = _video;
        } else if (story.media) {
            _layer = new FeedMediaImage(store, *story.media, false, storyFit(*story.media), this);
        } else {
            _layer = new FeedStoryPicture(store, _story, false, this);
        }
        _layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        _shade = new PageShade(this);
        _surface = new StorySurface(viewer, store.timers(), this);

        const int index = int(_group->items.indexOf(_story));
        _bars = new StoryBars(int(_group->items.size()), index, this);
        _author = new AuthorRow(&store, *_group, story, store.clock(), this);
        QObject::connect(_author, &QAbstractButton::clicked, viewer, [viewer] { viewer->openProfile(); });
        _more = roundButton(this, story_icons::more, 20, QStringLiteral("More"), 36, 0);
        QObject::connect(_more, &QToolButton::clicked, viewer, [viewer] { viewer->openMore(); });
        _close = roundButton(this, story_icons::close, 22, QStringLiteral("Close"), 36, 0);
        QObject::connect(_close, &QToolButton::clicked, viewer, [viewer] { viewer->close(); });

        if (!story.symbol.isEmpty()) {
            _chips << new SymbolChip(story.symbol, this);
        }
        if (!story.mood.isEmpty()) {
            _chips << new FeedStoryMood(story.mood, true, this);
        }
        // The text of a take gets no caption here; for other stories it is shown in up to five
        // lines.
        if (!story.take() && !story.text.isEmpty()) {
            _caption = whiteText(story.text, 14.5, 400, 5, this, 1.4, 6);
        }
        _canMessage = canMessage;
        // Has to come last: it ends in layoutParts, which uses the layer, shade, surface, bars,
        // author row and both top buttons without checking them.
        refreshActions();
    }


    // Keys name the parts of the page on screen only.
    void setCurrent(bool current, bool over, bool held)
    {
        // Called again on each change of hold or cover as well as on a step, so it sets the full
        // state each time. The names are cleared on neighbours, which keeps a lookup such as the
        // one in openMore from meeting the same name on two pages.
        _current = current;
        const QString id = _story->id;
        _surface->setObjectName(current ? QStringLiteral("feed-story-surface") : QString());
        _author->setObjectName(current ? QStringLiteral("feed-story-author") : QString());
        _more->setObjectName(current ? QStringLiteral("feed-story-more") : QString());
        _close->setObjectName(current ? QStringLiteral("feed-story-close") : QString());
        if (_video) {
            // A menu or dialog over the viewer makes the stage inactive, while a long press is
            // passed on separately as held.
            _video->setActive(current && !over);
            _video->setHeld(held);
        }
        if (!current) {
            // A page that is left empties its bar, so returning to it does not flash the old
            // progress.
            _bars->setProgress(0);
        }
    }
    void setProgress(double progress) { _bars->setProgress(progress); }

    // Builds the action column anew from the story's present counts and liked state, and runs for
    // every built page when the book changes. The member's own story shows its views and, above
    // zero, its likes. Another member's story shows the like button, and the message button only
    // if a messenger was given and the author has an id.
    void refreshActions()
    {
        qDeleteAll(_actions);
        _actions.clear();
        const workspace::FeedStory& story = *_story;
        const QString id = story.id;
        if (_group->mine) {
            // An absent view count is shown as 0, so this button keeps a label in any case.
            addAction(story_icons::views, QStringLiteral("Who watched it"), QStringLiteral("feed-story-viewers-") + id,
                      QString::number(story.viewCount.value_or(0)), Qt::white, [viewer = _viewer] { viewer->openViewers(); });
            if (story.likeCount > 0) {
                addAction(story_icons::like, QStringLiteral("Likes"), QStringLiteral("feed-story-likes-") + id,
                          QString::number(story.likeCount), likeRed, [viewer = _viewer] { viewer->openViewers(); });
            }
        } else {
            addAction(story_icons::like, story.liked ? QStringLiteral("Unlike") : QStringLiteral("Like"),
                      QStringLiteral("feed-story-like-") + id,
                      story.likeCount >= 1 ? QString::number(story.likeCount) : QString(),
                      story.liked ? likeRed : QColor(Qt::white), [viewer = _viewer] { viewer->like(); });
            if (_canMessage && !_group->authorId.isEmpty()) {
                addAction(story_icons::message, QStringLiteral("Message ") + _group->author,
                          QStringLiteral("feed-story-message-") + id, QString(), Qt::white,
                          [viewer = _viewer] { viewer->message(); });
            }
        }
        layoutParts();
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutParts(); }

private:
    // Appends the button and then its label, if there is one. layoutParts relies on that order to
    // set the label directly below its button.
    void addAction(char32_t glyph, const QString& tooltip, const QString& key, const QString& label, const QColor& colour,
                   std::function<void()> action)
    {
        auto* button = roundButton(this, glyph, 22, tooltip, 46, 0.38, colour);
        button->setObjectName(key);
        QObject::connect(button, &QToolButton::clicked, _viewer, std::move(action));
        // A child added to a page that is already visible stays hidden until it is shown
        // explicitly, and this runs again on visible pages.
        button->show();
        _actions << button;
        if (!label.isEmpty()) {
            StoryText* text = whiteText(label, 11.5, 700, 1, this, 0, 4);
            text->setObjectName(key + QStringLiteral("-label"));
            text->show();
            _actions << text;
        }
    }

    // Places every part by hand from the page's size. It runs on a resize and after the actions
    // change, possibly before the page has its final size, which is why the widths are kept from
    // going below zero.
    void layoutParts()
    {
        const QRect area = rect();
        _layer->setGeometry(area);
        _shade->setGeometry(area);
        _surface->setGeometry(area);
        // The top block: 12 from the left, 10 from the top, 8 from the right.
        const int topWidth = std::max(0, area.width() - 20);
        _bars->setGeometry(12, 10, topWidth, 3);
        const int rowTop = 10 + 3 + 10;
        // The row is placed from the right. On a page 390 wide the close button is at 346, the
        // more button at 310, and the author row gets 310 - 12 - 8 = 290.
        _close->move(area.width() - 8 - _close->width(), rowTop);
        _more->move(_close->x() - _more->width(), rowTop);
        _author->setGeometry(12, rowTop, std::max(0, _more->x() - 12 - 8), 36);

        // The action column at the right, bottom aligned, 18 from the bottom.
        int bottom = area.height() - 18;
        int columnWidth = 46;
        // The column is at least as wide as a button and grows with a wide label. The left block
        // is measured from the column's edge, so a long count also narrows the caption.
        for (QWidget* part : std::as_const(_actions)) {
            columnWidth = std::max(columnWidth, part->sizeHint().width());
        }
        const int columnX = area.width() - 12 - columnWidth;
        // Walks upwards from the last part. On a page 800 high the first bottom is 782: a label 14
        // high lands at 768, its button 46 high at 765 - 46 = 719, and the part above ends at 705.
        for (qsizetype i = _actions.size() - 1; i >= 0; --i) {
            QWidget* part = _actions.at(i);
            const bool label = qobject_cast<StoryText*>(part);
            // Buttons have a fixed size; labels have none yet, so their hint is used.
            const QSize size = label ? part->sizeHint() : part->size();
            part->setGeometry(columnX + (columnWidth - size.width()) / 2, bottom - size.height(), size.width(),
                              size.height());
            // A label sits 3 under its button; each item 14 under the one above.
            bottom = part->y() - (label ? 3 : 14);
        }
        // The left block, 16 from the left, 10 from the action column.
        const int leftWidth = std::max(0, columnX - 10 - 16);
        int leftBottom = area.height() - 18;
        if (_caption) {
            // The caption is anchored at the bottom and grows upwards with its wrapped lines;
            // leftBottom then carries its top edge on to the chips.
            const int height = _caption->heightForWidth(leftWidth);
            _caption->setGeometry(16, leftBottom - height, leftWidth, height);
            leftBottom = _caption->y();
        }
        if (!_chips.isEmpty()) {
            leftBottom -= _caption ? 8 : 0;
            // The chips wrap, 6 apart both ways.
            QList<QList<QWidget*>> rows(1);
            int used = 0;
            for (QWidget* chip : std::as_const(_chips)) {
                // A chip opens a new row only if the present one already holds something, so a
                // chip wider than the space gets a row of its own and no row stays empty. With 306
                // available, chips of 200 and 100 need exactly 306 and share a row; 200 and 101 do
                // not.
                if (!rows.last().isEmpty() && used + 6 + chip->width() > leftWidth) {
                    rows.append(QList<QWidget*>());
                    used = 0;
                }
                used += (rows.last().isEmpty() ? 0 : 6) + chip->width();
                rows.last() << chip;
            }
            // Rows are placed from the last one upwards, so the first row ends on top, and lower
            // chips are centred in the height of their row.
            for (qsizetype r = rows.size() - 1; r >= 0; --r) {
                int height = 0;
                for (QWidget* chip : std::as_const(rows[r])) {
                    height = std::max(height, chip->height());
                }
                int x = 16;
                for (QWidget* chip : std::as_const(rows[r])) {
                    chip->move(x, leftBottom - height + (height - chip->height()) / 2);
                    x += chip->width() + 6;
                }
                leftBottom -= height + 6;
            }
        }
    }

    FeedStoryViewer* _viewer;
    workspace::FeedStoryGroupRef _group;
    workspace::FeedStoryRef _story;
    bool _current = false;
    bool _canMessage = false;
    QWidget* _layer = nullptr;
    FeedVideoStage* _video = nullptr;
    QWidget* _shade = nullptr;
    StorySurface* _surface = nullptr;
    StoryBars* _bars = nullptr;
    AuthorRow* _author = nullptr;
    QToolButton* _more = nullptr;
    QToolButton* _close = nullptr;
    QList<QWidget*> _chips;
    StoryText* _caption = nullptr;
    QList<QWidget*> _actions;
};

// --- The still timer ---------------------------------------------------------------

FeedStoryStill::FeedStoryStill(platform::TimerFactory& timers, QObject* parent)
    : QObject(parent), _timer(timers.createTimer(this))
{
    // Progress is counted in ticks, not read from a clock, so time spent stopped adds nothing. The
    // min makes the last tick land exactly on lengthMs even if that is no multiple of tickMs.
    connect(_timer.get(), &platform::Timer::timeout, this, [this] {
        _elapsed = std::min(lengthMs, _elapsed + tickMs);
        Q_EMIT ticked(value());
        if (_elapsed >= lengthMs) {
            // The timer stops before completed goes out, because the receiver steps on and may
            // start this same timer for the next story. Stopping afterwards would freeze that run.
            _timer->stop();
            Q_EMIT completed();
        }
    });
}

FeedStoryStill::~FeedStoryStill() = default;

bool FeedStoryStill::running() const
{
    return _timer->isActive();
}

void FeedStoryStill::forward()
{
    // Resumes from the elapsed time. A running timer is left alone, as a restart would delay its
    // next tick, and a finished one stays still until reset is called.
    if (!_timer->isActive() && _elapsed < lengthMs) {
        _timer->start(tickMs);
    }
}

void FeedStoryStill::stop()
{
    // Keeps the elapsed time, so forward continues where the story paused.
    _timer->stop();
}

void FeedStoryStill::reset()
{
    // Leaves the timer stopped; _shown follows this with _run, which decides whether it may start.
    _timer->stop();
    _elapsed = 0;
}

// --- The viewer -------------------------------------------------------------------

FeedStoryViewer::FeedStoryViewer(workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                 workspace::FeedStoryGroupRef group, FeedStoryProfileOpener onProfile,
                                 FeedStoryMessenger onMessage, VideoPlayerFactory makePlayer, QWidget* parent)
    : QWidget(parent),
      _store(&store),
      _stories(&stories),
      _onProfile(std::move(onProfile)),
      _onMessage(std::move(onMessage)),
      _makePlayer(std::move(makePlayer)),
      _still(std::make_unique<FeedStoryStill>(store.timers()))
{
    setObjectName(QStringLiteral("feed-story-viewer"));
    setFocusPolicy(Qt::StrongFocus);
    // The list is taken once, in the book's order. Later changes of the book refresh the actions
    // but add no stories here; _gone takes single ones out.
    for (const workspace::FeedStoryGroupRef& each : stories.groups()) {
        for (const workspace::FeedStoryRef& story : each->items) {
            _all.append({each, story});
        }
    }
    // Opens at the story that the group's next() returns, wherever it stands in the flat list, and
    // at the first story if it is not found. Without a group _at keeps its initial value.
    if (group) {
        const workspace::FeedStoryRef first = group->next();
        const auto found = std::find_if(_all.cbegin(), _all.cend(), [&first](const Pair& pair) { return pair.second == first; });
        _at = found != _all.cend() ? int(found - _all.cbegin()) : 0;
    }
    // _offset is the slide position in pages. Starting it equal to _at puts the first page in
    // place without a slide.
    _offset = _at;

    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("feed-story-card"));
    _pages = new QWidget(_card);
    _pages->setObjectName(QStringLiteral("feed-story-pages"));
    _slide = new QVariantAnimation(this);
    _slide->setDuration(stepMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { _placePages(value.toDouble()); });

    _steps = new QWidget(this);
    auto* column = new QVBoxLayout(_steps);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Both steps begin with an empty action; _refreshSteps fills them in once the position is
    // known.
    _up = new _StoryStep(story_icons::up, QStringLiteral("Previous story"), {}, _steps);
    _up->setObjectName(QStringLiteral("feed-story-up"));
    _down = new _StoryStep(story_icons::down, QStringLiteral("Next story"), {}, _steps);
    _down->setObjectName(QStringLiteral("feed-story-down"));
    column->addWidget(_up);
    column->addWidget(_down);
    _steps->setFixedSize(44, 44 * 2 + 10);

    _noticeLabel = new QLabel(this);
    _noticeLabel->setObjectName(QStringLiteral("feed-story-notice"));
    _noticeLabel->setTextFormat(Qt::PlainText);
    _noticeLabel->setWordWrap(true);
    _noticeLabel->setAlignment(Qt::AlignCenter);
    _noticeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _noticeLabel->setFont(storyFont(themeOf(this), 13));
    _noticeLabel->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(0,0,0,222);border-radius:10px;padding:9px 14px;}"));
    _noticeLabel->hide();

    // Ticks are ignored for a video, whose stage reports its own progress through videoProgress.
    connect(_still.get(), &FeedStoryStill::ticked, this, [this](double value) {
        const Pair* shown = now();
        if (shown && !shown->second->video()) {
            _setProgress(value);
        }
    });
    connect(_still.get(), &FeedStoryStill::completed, this, [this] { next(); });
    connect(&stories, &workspace::FeedStoryBook::changed, this, &FeedStoryViewer::_refreshActions);
    // Comes after the card, the pages widget and the step buttons exist, since it uses all of
    // them. Playing and marking as watched wait for the first showEvent.
    _syncPages();
}

FeedStoryViewer::~FeedStoryViewer()
{
    // Set first, so that _go, _shown and _say return early if something still calls them during
    // teardown. The slide and both timers are then ended while the viewer's members are still
    // alive.
    _closing = true;
    _slide->stop();
    _noticeTimer.reset();
    _still.reset();
}

const FeedStoryViewer::Pair* FeedStoryViewer::now() const
{
    // Null for an empty list or an index outside it, so callers test the result. The pointer leads
    // into _all and does not outlast a removal, so a coroutine must copy what it needs before it
    // waits.
    return _at >= 0 && _at < _all.size() ? &_all.at(_at) : nullptr;
}

QWidget* FeedStoryViewer::currentPage() const
{
    return _page();
}

FeedStoryPage* FeedStoryViewer::_page() const
{
    // Can be null even with a story present, if its page could not be built because the store is
    // gone.
    const Pair* shown = now();
    return shown ? _built.value(shown->second.get()) : nullptr;
}

void FeedStoryViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // Only the first show starts the story; being hidden and shown again does not restart it or
    // mark it again.
    if (!_started) {
        _started = true;
        // After the first frame, as the page is on screen.
        QMetaObject::invokeMethod(this, [this] { _shown(); }, Qt::QueuedConnection);
    }
}

void FeedStoryViewer::close()
{
    if (_closing) {
        return;
    }
    // Once set, the flag stays set: later steps, notices and repeated calls do nothing. The viewer
    // does not remove itself; the listener of closeRequested pops its route.
    _closing = true;
    _still->stop();
    Q_EMIT closeRequested();
}

void FeedStoryViewer::_go(int index)
{
    if (index < 0 || _closing) {
        return;
    }
    // Moving past the last story closes the viewer, while a step before the first is ignored
    // above.
    if (index >= _all.size()) {
        close();
        return;
    }
    if (index == _at) {
        return;
    }
    // The index changes first so that _syncPages builds the target's neighbours while the pages
    // still stand at the old offset. The slide then starts from _offset, wherever an interrupted
    // one left it: going back to 0 at 0.4 on the way to 1 runs from 0.4 to 0 without a jump.
    _at = index;
    _syncPages();
    _slide->stop();
    _slide->setStartValue(_offset);
    _slide->setEndValue(qreal(_at));
    _slide->start();
    _shown();
}

// Begins the story at _at: reports it to the book as watched and restarts its progress. It does
// not wait for the slide, so the time of a story includes its entrance.
void FeedStoryViewer::_shown()
{
    const Pair* shown = now();
    if (!shown || _closing) {
        return;
    }
    if (_stories) {
        _stories->watched(*shown->first, *shown->second);
    }
    _setProgress(0);
    // The reset has to precede _run, because forward resumes from the elapsed time and would
    // otherwise continue with the previous story's.
    _still->reset();
    _run();
}

// Applies _held and _over to whatever is on screen. It is called after each change of either flag
// and may run repeatedly, since pausing keeps the elapsed time and forward ignores a running
// timer.
void FeedStoryViewer::_run()
{
    const Pair* shown = now();
    if (FeedStoryPage* page = _page()) {
        page->setCurrent(true, _over, _held);
    }
    // A video is paused and resumed through setCurrent above, so the still timer stays out of it.
    if (!shown || shown->second->video()) {
        return;
    }
    if (_held || _over || _closing) {
        _still->stop();
    } else {
        _still->forward();
    }
}

void FeedStoryViewer::_setProgress(double value)
{
    _progress = value;
    if (FeedStoryPage* page = _page()) {
        page->setProgress(value);
    }
}

void FeedStoryViewer::videoProgress(double value)
{
    _setProgress(value);
}

void FeedStoryViewer::setHeld(bool held)
{
    if (held != _held) {
        _held = held;
        _run();
    }
}

void FeedStoryViewer::_setOver(bool over)
{
    // A flag, not a count: the first release resumes the story. openMore therefore clears it after
    // the menu, and _report or _remove sets it again for its dialog.
    _over = over;
    _run();
}

void FeedStoryViewer::tapAt(qreal x, qreal width)
{
    // The left 30 percent goes back and the rest goes on: at a width of 400, a tap at 119 steps
    // back and one at 121 steps forward.
    if (x < 0.3 * width) {
        previous();
    } else {
        next();
    }
}

void FeedStoryViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        next();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        previous();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void FeedStoryViewer::paintEvent(QPaintEvent*)
{
    // Black in either theme, whatever palette a theme puts on it.
    QPainter(this).fillRect(rect(), Qt::black);
}

void FeedStoryViewer::resizeEvent(QResizeEvent*)
{
    _layout();
}

void FeedStoryViewer::_layout()
{
    const qreal w = width();
    const qreal h = height();
    const bool wide = w >= wideFrom;
    QRect card = rect();
    if (wide) {
        // The card is 9 : 16 with 16 free above and below, but leaves at least 160 of the width
        // free. If a window of 1280 x 800 counts as wide, the height is 768, the card 432 wide and
        // its left edge at 424.
        const qreal cardWidth = std::min(9.0 / 16.0 * (h - 32), w - 160);
        const QRectF box((w - cardWidth) / 2, 16, cardWidth, h - 32);
        card = box.toRect();
        // The geometry is rounded to whole pixels; these properties keep the exact size.
        _card->setProperty("exactWidth", cardWidth);
        _card->setProperty("exactHeight", h - 32);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), card.size()), 18, 18);
        _card->setGeometry(card);
        // The mask also clips the child widgets, so pages sliding through the card stay inside its
        // rounded corners.
        _card->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        // Places the steps to the right of the card by its width. In a window 1280 wide with a
        // card of 432, along is 542 / 1280 = 0.423 and x is 618 * 1.423, rounded to 880, which is
        // 24 past the card's edge at 856.
        const qreal along = (cardWidth + 110) / w;
        _steps->move(int(std::round((w - _steps->width()) / 2 * (1 + along))), int((h - _steps->height()) / 2));
        _steps->show();
        _steps->raise();
    } else {
        _card->setGeometry(card);
        // Without this, a window that becomes narrow would keep the rounded clip of its former
        // size.
        _card->clearMask();
        _card->setProperty("exactWidth", w);
        _card->setProperty("exactHeight", h);
        _steps->hide();
    }
    // Page positions are multiples of the card's height, so they are worked out again at the same
    // offset, even in the middle of a slide.
    _placePages(_offset);
    if (_noticeLabel->isVisible()) {
        // Saying the notice again fits it to the new width and centres it; this also starts its
        // display time over.
        _say(_notice);
    }
    _refreshSteps();
}

void FeedStoryViewer::_refreshSteps()
{
    // An empty function marks a direction without a story. At the end of the list the down step
    // has none, although a tap, a key or a finished story still goes on through next().
    _up->setAction(_at >= 1 ? std::function<void()>([this] { previous(); }) : std::function<void()>());
    _down->setAction(_at + 1 < _all.size() ? std::function<void()>([this] { next(); }) : std::function<void()>());
}

void FeedStoryViewer::_placePages(qreal offset)
{
    _offset = offset;
    const QSize size = _card->size();
    _pages->setGeometry(QRect(QPoint(0, 0), size));
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
        const auto index = std::find_if(_all.cbegin(), _all.cend(), [story = it.key()](const Pair& pair) {
            return pair.second.get() == story;
        });
        const int i = int(index - _all.cbegin());
        // Each page sits its distance from the offset times the card height. At a height of 768
        // and an offset of 1.25, page 1 is at -192 and page 2 at 576. The index is looked up
        // afresh because a removal shifts it.
        it.value()->setGeometry(0, int(std::round((i - offset) * size.height())), size.width(), size.height());
    }
}

// Keeps at most three pages, the current one and its neighbours: at index 0 of 5 stories those are
// 0 and 1, at index 3 they are 2, 3 and 4. Pages are keyed by story, not by index, so they survive
// a removal earlier in the list.
void FeedStoryViewer::_syncPages()
{
    QHash<const workspace::FeedStory*, FeedStoryPage*> kept;
    for (int i = std::max(0, _at - 1); i <= std::min(int(_all.size()) - 1, _at + 1); ++i) {
        const Pair& pair = _all.at(i);
        // take removes the page from _built, so after the loop _built holds just the pages that
        // are no longer wanted. Reading it without removing would delete the kept pages too.
        FeedStoryPage* page = _built.take(pair.second.get());
        if (!page && _store) {
            page = new FeedStoryPage(this, *_store, pair, _makePlayer, bool(_onMessage));
            page->setParent(_pages);
            // A widget that is given a new parent is hidden until it is shown again.
            page->show();
        }
        if (page) {
            kept.insert(pair.second.get(), page);
            // Neighbours are told as well, which makes their videos inactive and clears their
            // names.
            page->setCurrent(i == _at, _over, _held);
        }
    }
    // Pages further away go; a page whose own button led here goes later.
    for (FeedStoryPage* page : std::as_const(_built)) {
        page->hide();
        page->deleteLater();
    }
    // The new set has to be in place before _placePages, which positions whatever _built holds.
    _built = kept;
    _placePages(_offset);
    _refreshSteps();
}

void FeedStoryViewer::_refreshActions()
{
    for (FeedStoryPage* page : std::as_const(_built)) {
        page->refreshActions();
    }
}

QCoro::Task<void> FeedStoryViewer::openMore()
{
    const Pair* shown = now();
    FeedStoryPage* page = _page();
    if (!shown || !page || !_stories) {
        co_return;
    }
    // A copy, because the list can change while the menu is open and shown would then point at
    // another entry or none.
    const Pair pair = *shown;
    QList<PopupMenuItem> items;
    if (pair.first->mine) {
        items << PopupMenuItem{.value = QStringLiteral("delete"), .text = QStringLiteral("Delete story")};
    } else {
        items << PopupMenuItem{.value = QStringLiteral("report"), .text = QStringLiteral("Report story")};
        // Moderators get the removal entry on other members' stories; on their own they already
        // have the delete entry.
        if (_stories->canModerate()) {
            items << PopupMenuItem{.value = QStringLiteral("remove"), .text = QStringLiteral("Remove for everyone")};
        }
    }
    QWidget* more = page->findChild<QWidget*>(QStringLiteral("feed-story-more"));
    // The menu opens under the button, or at the viewer's centre if the button is not found.
    const QPoint at = more ? more->mapToGlobal(QPoint(0, more->height())) : mapToGlobal(rect().center());
    QPointer<FeedStoryViewer> self(this);
    _setOver(true);
    QCoro::Task<std::optional<QString>> menu = showPopupMenu(this, at, items);
    const std::optional<QString> chosen = co_await std::move(menu);
    // The viewer may have been destroyed while the menu was open, so no member may be touched
    // before this check. The same holds after each wait in the coroutines below.
    if (!self) {
        co_return;
    }
    _setOver(false);
    if (!chosen || _closing) {
        co_return;
    }
    if (*chosen == u"report") {
        co_await _report(pair.second);
    } else if (*chosen == u"delete" || *chosen == u"remove") {
        // Both choices remove the story in the same way; the flag only selects the wording.
        co_await _remove(pair.second, *chosen == u"delete");
    }
}

QCoro::Task<void> FeedStoryViewer::_report(workspace::FeedStoryRef story)
{
    QPointer<FeedStoryViewer> self(this);
    auto* dialog = new ActionDialog(this, QStringLiteral("Report this story"));
    const QList<std::pair<QString, QString>> reasons = {{QStringLiteral("Spam or scam"), QStringLiteral("spam")},
                                                        {QStringLiteral("Harassment"), QStringLiteral("harassment")},
                                                        {QStringLiteral("Personal information"), QStringLiteral("privacy")},
                                                        {QStringLiteral("Other"), QStringLiteral("other")}};
    for (int i = 0; i < reasons.size(); ++i) {
        auto* option = new QPushButton(reasons.at(i).first, dialog);
        option->setObjectName(QStringLiteral("feed-story-reason-") + reasons.at(i).second);
        setButtonKind(option, ButtonKind::text);
        dialog->body()->addWidget(option);
        // Answers are the index plus one, which leaves 0 to mean no choice. Harassment is at index
        // 1, finishes the dialog with 2 and is read back below as reasons.at(1).
        connect(option, &QPushButton::clicked, dialog, [dialog, answer = i + 1] { dialog->done(answer); });
    }
    _setOver(true);
    const int answer = co_await awaitActionDialog(dialog);
    if (!self) {
        co_return;
    }
    _setOver(false);
    // The viewer may have begun to close or the book may have gone while the dialog was open, and
    // then nothing is sent.
    if (answer < 1 || answer > reasons.size() || _closing || !_stories) {
        co_return;
    }
    QCoro::Task<QString> reporting = _stories->report(story, reasons.at(answer - 1).second);
    const QString failure = co_await std::move(reporting);
    if (!self || _closing) {
        co_return;
    }
    // An empty string means success; any other text is shown to the member as it is, and the story
    // stays.
    if (!failure.isEmpty()) {
        _say(failure);
        co_return;
    }
    // A reported story leaves this viewer at once. If it was the last one, _gone closes the viewer
    // and the thanks below are dropped, because _say does nothing while closing.
    _gone(story);
    _say(QStringLiteral("Thanks. The team will look at it."));
}

QCoro::Task<void> FeedStoryViewer::_remove(workspace::FeedStoryRef story, bool asOwner)
{
    QPointer<FeedStoryViewer> self(this);
    auto* dialog = new ActionDialog(this, asOwner ? QStringLiteral("Delete this story?") : QStringLiteral("Remove this story?"));
    dialog->addText(asOwner ? QStringLiteral("It disappears for everyone now.")
                            : QStringLiteral("It disappears for every member. Use this for a story that breaks the rules."));
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("feed-story-cancel"), 0);
    dialog->addAction(asOwner ? QStringLiteral("Delete") : QStringLiteral("Remove"), QStringLiteral("feed-story-confirm"), 1,
                      true);
    _setOver(true);
    const int answer = co_await awaitActionDialog(dialog);
    if (!self) {
        co_return;
    }
    _setOver(false);
    // Only the confirm action answers 1; any other result leaves the story alone.
    if (answer != 1 || _closing || !_stories) {
        co_return;
    }
    QCoro::Task<QString> removing = _stories->remove(story);
    const QString failure = co_await std::move(removing);
    if (!self || _closing) {
        co_return;
    }
    if (!failure.isEmpty()) {
        _say(failure);
        co_return;
    }
    _gone(story);
}

void FeedStoryViewer::_gone(const workspace::FeedStoryRef& story)
{
    const auto found = std::find_if(_all.cbegin(), _all.cend(), [&story](const Pair& pair) { return pair.second == story; });
    if (found == _all.cend()) {
        return;
    }
    // The last story is not taken out of the list; the viewer closes instead, so the code below
    // can count on at least one remaining.
    if (_all.size() == 1) {
        close();
        return;
    }
    _all.removeAt(found - _all.cbegin());
    // When the shown story goes, _at stays and the next story moves into its place. At the end of
    // the list it steps back: with 3 stories and _at 2, two remain and _at becomes 1.
    if (_at >= _all.size()) {
        _at = int(_all.size()) - 1;
    }
    _slide->stop();
    // The indexes have shifted, so the pages jump to their places instead of sliding from an
    // offset that meant another story.
    _offset = _at;
    _syncPages();
    _shown();
}

// Shows one notice at a time; a new text replaces the old one, and an empty text hides the label.
// It is also called from _layout to place a visible notice again.
void FeedStoryViewer::_say(const QString& text)
{
    if (_closing) {
        return;
    }
    _notice = text;
    _noticeLabel->setText(text);
    _noticeLabel->setVisible(!text.isEmpty());
    // Leaves 24 free on both sides, so a viewer 400 wide allows 352. Longer text wraps, and the
    // height is then taken for that width.
    const int width = std::max(0, this->width() - 48);
    _noticeLabel->setMaximumWidth(width);
    _noticeLabel->adjustSize();
    const int height = _noticeLabel->heightForWidth(std::min(width, _noticeLabel->sizeHint().width()));
    const QSize size(std::min(width, _noticeLabel->sizeHint().width()), std::max(height, _noticeLabel->sizeHint().height()));
    // The factor 1.55 moves the notice below the middle: 40 high in a viewer of 800, its top is at
    // 380 * 1.55 = 589 instead of 380.
    _noticeLabel->setGeometry(QRect(QPoint((this->width() - size.width()) / 2,
                                           int((this->height() - size.height()) / 2.0 * 1.55)),
                                    size));
    _noticeLabel->raise();
    if (!_store || text.isEmpty()) {
        return;
    }
    // Replacing the timer drops the previous one, so an earlier notice's timeout cannot hide this
    // one too soon.
    _noticeTimer = _store->timers().createTimer(this);
    _noticeTimer->setSingleShot(true);
    connect(_noticeTimer.get(), &platform::Timer::timeout, this, [this] {
        _notice.clear();
        _noticeLabel->hide();
    });
    _noticeTimer->start(noticeMs);
}

QCoro::Task<void> FeedStoryViewer::openViewers()
{
    const Pair* shown = now();
    if (!shown || !_store) {
        co_return;
    }
    QPointer<FeedStoryViewer> self(this);
    _setOver(true);
    // The failure is held until _over is cleared; if it left directly from the wait, the story
    // would stay paused. It is passed on even when the viewer is gone.
    std::exception_ptr failure;
    try {
        co_await showFeedStoryViewers(this, *_store, shown->second);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _setOver(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> FeedStoryViewer::openProfile()
{
    const Pair* shown = now();
    // The member's own story works without an author id and hands the opener an empty one; another
    // member's story needs its id.
    if (!shown || !_onProfile || (!shown->first->mine && shown->first->authorId.isEmpty())) {
        co_return;
    }
    const QString id = shown->first->mine ? QString() : shown->first->authorId;
    QPointer<FeedStoryViewer> self(this);
    _setOver(true);
    std::exception_ptr failure;
    try {
        co_await _onProfile(this, id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The story resumes either way; the failure is the opener's to show.
    if (self) {
        _setOver(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Closes the viewer first and opens the conversation from the navigator. The id, the messenger and
// the navigator are copied out before close(), because its listener pops the route and the viewer
// may not be used afterwards.
void FeedStoryViewer::message()
{
    const Pair* shown = now();
    if (!shown || !_onMessage || shown->first->authorId.isEmpty()) {
        return;
    }
    const QString id = shown->first->authorId;
    const FeedStoryMessenger messenger = _onMessage;
    QPointer<Navigator> navigator = Navigator::of(this);
    close();
    messenger(navigator ? static_cast<QWidget*>(navigator.data()) : nullptr, id);
}

void FeedStoryViewer::like()
{
    const Pair* shown = now();
    if (shown && _stories) {
        // Nothing is redrawn here; the heart and its count follow when the book announces the
        // change and _refreshActions runs.
        _stories->like(shown->second);
    }
}

// Finishes when the viewer's route gives its result, or at once if the context has no root
// navigator.
QCoro::Task<void> openFeedStories(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                  FeedStoryProfileOpener onProfile, FeedStoryMessenger onMessage,
                                  workspace::FeedStoryGroupRef group)
{
    Navigator* navigator = Navigator::rootOf(context);
    if (!navigator) {
        co_return;
    }
    QPointer<workspace::VelkStore> heldStore(&store);
    QPointer<workspace::FeedStoryBook> heldBook(&stories);
    Route* route = navigator->push(workspaceViewerRoute(
        context,
        [heldStore, heldBook, onProfile, onMessage, group](QWidget* parent) -> QWidget* {
            // The route builds its page through this function, so the store and the book are held
            // weakly and checked when it runs. If either is gone, the route gets an empty widget.
            if (!heldStore || !heldBook) {
                return new QWidget(parent);
            }
            auto* viewer = new FeedStoryViewer(*heldStore, *heldBook, group, onProfile, onMessage, {}, parent);
            QObject::connect(viewer, &FeedStoryViewer::closeRequested, viewer, [viewer] { popRouteOf(viewer, QVariant()); });
            return viewer;
        },
        ViewerOptions{.fadeIn = 180, .fadeOut = 140, .grows = true}));
    co_await routeResult(route);
}

// --- Who watched ----------------------------------------------------------------

_StoryViewers::_StoryViewers(workspace::VelkStore& store, workspace::FeedStoryRef story, QWidget* parent)
    : QWidget(parent), _store(&store), _story(std::move(story))
{
    setObjectName(QStringLiteral("feed-story-viewers"));
    // A fixed size keeps the dialog from changing shape between the spinner, the message and the
    // list.
    setFixedSize(360, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 0);
    _rebuild();
}

// Reads one page of watchers and appends it to those already shown. The first call sends no
// cursor; each later one sends the cursor of the previous answer. _rebuild runs before the request
// to show the loading state and again after it.
QCoro::Task<void> _StoryViewers::load()
{
    if (!_store) {
        co_return;
    }
    _loading = true;
    _error.clear();
    _rebuild();
    workspace::Query query{{QStringLiteral("storyViewers"), _story->id}};
    if (!_cursor.isEmpty()) {
        query.insert(QStringLiteral("before"), _cursor);
    }
    QPointer<_StoryViewers> self(this);
    try {
        QCoro::Task<Json> reading = _store->api().get(workspace::feedPath, query);
        const Json answer = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        for (Json& viewer : models::objects(answer, "items")) {
            _viewers.push_back(std::move(viewer));
        }
        // An empty cursor means there is nothing further, and _rebuild then leaves out the More
        // button. After a failure the old cursor stays, so the next try asks for the same page.
        _cursor = models::textValue(answer, "nextCursor", QString());
    } catch (...) {
        // The text is made from the exception alone, before the check, so it needs nothing from
        // this widget.
        const QString text = workspace::requestFailure(std::current_exception(), workspace::feedPath).message();
        if (!self) {
            co_return;
        }
        _error = text;
    }
    _loading = false;
    _rebuild();
}

void _StoryViewers::_rebuild()
{
    if (_content) {
        // The old content is hidden now and deleted later, because this can run from a click on
        // the More button, which is part of that content.
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget(this);
    layout()->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    // With no rows there is either the spinner or a message: the failure if there was one, else
    // that nobody has watched. Once rows exist they stay on screen while more are loading.
    if (_viewers.empty()) {
        if (_loading) {
            auto* spinner = new QProgressBar(_content);
            spinner->setObjectName(QStringLiteral("feed-story-viewers-loading"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(120, 4);
            column->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            auto* text = plainLabel(_error.isEmpty() ? QStringLiteral("No one has watched it yet.") : _error, _content);
            text->setObjectName(QStringLiteral("feed-story-viewers-empty"));
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            setTextColour(text, _muted(this));
            column->addWidget(text);
        }
        return;
    }
    auto* scroll = new QScrollArea(_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const Json& viewer : _viewers) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("feed-story-viewer-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(12);
        const QString name = models::textValue(viewer, "name", QStringLiteral("Trader"));
        const QString photo = workspace::feedMediaPath(viewer, "photo");
        line->addWidget(new FeedFace(_store, name, models::isText(models::field(viewer, "badge"), "owner"), 34, photo,
                                     models::textValue(viewer, "avatar", QString()), std::nullopt, row));
        auto* label = plainLabel(name, row);
        line->addWidget(label, 1);
        if (models::isTrue(viewer, "liked")) {
            auto* heart = new IconGlyph(story_icons::like, 16, likeRed, row);
            heart->setObjectName(QStringLiteral("feed-story-viewer-liked"));
            line->addWidget(heart);
        }
        rows->addWidget(row);
    }
    if (!_cursor.isEmpty()) {
        auto* more = new QPushButton(QStringLiteral("More"), list);
        more->setObjectName(QStringLiteral("feed-story-viewers-more"));
        // Disabled during a request, so a second click cannot ask for the same page twice.
        more->setEnabled(!_loading);
        // The task is not kept: a QCoro task starts when it is called and runs on without its
        // handle.
        connect(more, &QPushButton::clicked, this, [this] { load(); });
        rows->addWidget(more);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
    // The scroll area takes ownership of the list, which was created without a parent.
    scroll->setWidget(list);
    column->addWidget(scroll);
}

QCoro::Task<void> showFeedStoryViewers(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryRef story)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Watched by"));
    dialog->setObjectName(QStringLiteral("feed-story-viewers-dialog"));
    auto* viewers = new _StoryViewers(store, std::move(story), dialog);
    dialog->body()->addWidget(viewers);
    dialog->addAction(QStringLiteral("Close"), QStringLiteral("feed-story-viewers-close"), 0);
    QCoro::Task<int> answer = awaitActionDialog(dialog);
    // The load runs beside the open dialog and is not awaited, so closing the dialog ends this
    // function without waiting for the request. If the list is destroyed first, load notices
    // through its QPointer and stops.
    viewers->load();
    co_await std::move(answer);
}

} // namespace velk::ui

#include "moc_story_viewer.cpp"
