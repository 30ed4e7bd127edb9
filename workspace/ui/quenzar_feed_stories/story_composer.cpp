/*
 * Builds the form for a new story and carries it from picking an item to publishing. Handlers
 * change plain fields and then call _refresh, which sets the controls from those fields and
 * rebuilds the preview; words and market live in their own text boxes. The flags _picking and
 * _sharing keep pick, share and a change of kind from overlapping while a coroutine waits, and
 * each coroutine checks a guarded pointer after its wait, since the form may be gone by then.
 * showFeedStoryComposer puts the form into a full page and returns the page's result.
 */
#include "workspace/ui/quenzar_feed_stories/story_composer.h"

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/controls/segmented_choice.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

using feed_stories::_ink;
using feed_stories::_line;
using feed_stories::_muted;

namespace {

// Portrait, close to 9 by 16. The mask, the content and the placement of its parts all derive from
// it.
constexpr QSize previewSize(158, 280);

QString capitalised(const QString& word)
{
    return word.left(1).toUpper() + word.mid(1);
}

// One round swatch of a ground's two colours.
class StyleSwatch final : public QAbstractButton {
public:
    StyleSwatch(const QString& style, QWidget* parent) : QAbstractButton(parent), _style(style)
    {
        // The name does real work: _refresh compares it with the chosen style to decide which
        // swatch is checked.
        setObjectName(QStringLiteral("feed-story-style-") + style);
        setToolTip(capitalised(style));
        setAccessibleName(capitalised(style));
        // A click toggles the swatch by itself, even the chosen one. setStyle then runs _refresh,
        // which sets the check from _style again.
        setCheckable(true);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto [top, bottom] = storyGroundColours(_style);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        const qreal border = isChecked() ? 2.5 : 1;
        painter.setPen(QPen(isChecked() ? velkTone(this, accent::blue) : _line(this), border));
        painter.setBrush(fill);
        // Insetting by half the border keeps the outline inside the 28 pixels: 1.25 when checked,
        // 0.5 otherwise.
        painter.drawEllipse(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }

private:
    QString _style;
};

// The picked item's preview bytes on black: covering when it is portrait,
// whole otherwise.
class PickedPicture final : public QWidget {
public:
    PickedPicture(QImage image, FeedFit fit, QWidget* parent) : QWidget(parent), _image(std::move(image)), _fit(fit)
    {
        setObjectName(QStringLiteral("feed-story-picked"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Worked out from the current rect at each call, so it follows a resize. Without an image
    // there is no size to fit, hence the empty rect.
    QRectF placed() const { return _image.isNull() ? QRectF() : feedFitted(_image.size(), QRectF(rect()), _fit); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The black shows as bars around an image fitted whole, and fills the picture alone when
        // there is no image.
        painter.fillRect(rect(), Qt::black);
        if (!_image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // A covering image reaches past the widget's edges on one axis.
            painter.setClipRect(rect());
            painter.drawImage(placed(), _image);
        }
    }

private:
    QImage _image;
    FeedFit _fit;
};

// The panel that starts a pick while nothing is picked.
class PickPanel final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const ColorScheme& scheme = themeOf(this).scheme;
        painter.fillRect(rect(), scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface);
    }
};

StoryText* composerText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, int lines = 1)
{
    StoryText::Look look;
    look.font = font;
    look.colour = colour;
    look.lines = lines;
    look.align = Qt::AlignHCenter;
    return new StoryText(text, look, parent);
}

} // namespace

FeedStoryComposer::FeedStoryComposer(workspace::VelkStore& store, workspace::FeedStoryBook& stories, QStringList markets,
                                     QString kind, QWidget* parent)
    : QWidget(parent),
      _store(&store),
      _stories(&stories),
      _markets(std::move(markets)),
      _kind(std::move(kind)),
      _id(workspace::FeedStoryBook::newId())
{
    setObjectName(QStringLiteral("feed-story-composer-body"));
    const VelkTheme& theme = themeOf(this);
    // The content stands in the middle, at most 460 wide (resizeEvent).
    _inner = new QWidget(this);
    auto* column = new QVBoxLayout(_inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _kinds = new SegmentedChoice({{QStringLiteral("image"), QStringLiteral("Photo")},
                                  {QStringLiteral("video"), QStringLiteral("Video")},
                                  {QStringLiteral("text"), QStringLiteral("Take")}},
                                 _kind, this);
    _kinds->setObjectName(QStringLiteral("feed-story-kind"));
    connect(_kinds, &SegmentedChoice::chosen, this, [this](const QVariant& value) { setKind(value.toString()); });
    column->addWidget(_kinds);

    _preview = new QWidget(this);
    _preview->setObjectName(QStringLiteral("feed-story-preview"));
    _preview->setFixedSize(previewSize);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(previewSize)), 16, 16);
    // The mask also clips the children, so the content rebuilt inside later gets the rounded
    // corners without doing anything for them.
    _preview->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    column->addWidget(_preview, 0, Qt::AlignHCenter);

    _swatches = new QWidget(this);
    auto* swatchRow = new QHBoxLayout(_swatches);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(8);
    swatchRow->addStretch(1);
    for (const QString& style : workspace::FeedStory::styles) {
        auto* swatch = new StyleSwatch(style, _swatches);
        // The style is captured by value, as the loop variable is only a reference.
        connect(swatch, &QAbstractButton::clicked, this, [this, style] { setStyle(style); });
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    column->addWidget(_swatches);

    _wordsLabel = new QLabel(this);
    column->addWidget(_wordsLabel);
    _words = new QPlainTextEdit(this);
    _words->setObjectName(QStringLiteral("feed-story-words"));
    // Tab moves on to the next control and isn't typed into the text.
    _words->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(_words->font()).lineSpacing();
    _words->setMinimumHeight(lineHeight + 16);
    // The box grows from one line to four, with 16 for its margins: a line spacing of 17 allows 33
    // to 84.
    _words->setMaximumHeight(4 * lineHeight + 16);
    connect(_words, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _words->toPlainText();
        if (text.size() > mostWords) {
            // Over the limit: the text is cut back, the cursor kept at the end.
            const QSignalBlocker quiet(_words);
            // Setting the text would emit textChanged and enter this handler again, so signals are
            // blocked meanwhile. The _refresh below still runs once, for the shortened text.
            _words->setPlainText(text.left(mostWords));
            _words->moveCursor(QTextCursor::End);
        }
        _refresh();
    });
    column->addWidget(_words);
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("feed-story-counter"));
    _counter->setAlignment(Qt::AlignRight);
    setTextColour(_counter, _muted(this));
    column->addWidget(_counter);

    auto* marketLabel = new QLabel(QStringLiteral("Market (optional)"), this);
    column->addWidget(marketLabel);
    _market = new QLineEdit(this);
    _market->setObjectName(QStringLiteral("feed-story-symbol"));
    _market->setPlaceholderText(QStringLiteral("XAUUSD"));
    // The limit also holds for text set from code, so a market pill can't exceed it.
    _market->setMaxLength(mostMarket);
    _market->setInputMethodHints(Qt::ImhUppercaseOnly);
    column->addWidget(_market);

    auto* moods = new QHBoxLayout;
    moods->setSpacing(8);
    for (const auto& [value, label] : {std::pair{QStringLiteral("bull"), QStringLiteral("Bullish")},
                                       std::pair{QStringLiteral("bear"), QStringLiteral("Bearish")}}) {
        auto* chip = new QPushButton(label, this);
        chip->setObjectName(QStringLiteral("feed-story-mood-") + value);
        chip->setCheckable(true);
        setButtonKind(chip, ButtonKind::chip);
        // Pressing the chosen mood again clears it, so the two chips allow one mood or none.
        connect(chip, &QPushButton::clicked, this, [this, value] { setMood(_mood == value ? QString() : value); });
        moods->addWidget(chip);
        _moods << chip;
    }
    moods->addStretch(1);
    column->addLayout(moods);

    if (!_markets.isEmpty()) {
        auto* pills = new QHBoxLayout;
        pills->setSpacing(6);
        for (const QString& market : std::as_const(_markets)) {
            auto* pill = new FeedPill(story_icons::symbol, market, std::nullopt, [this, market] {
                // While a share is waiting, its draft already holds the old market; changing the
                // field would show something that isn't being sent.
                if (!_sharing) {
                    _market->setText(market);
                }
            }, QStringLiteral("feed-story-market-") + market, this);
            pills->addWidget(pill);
            _pills << pill;
        }
        pills->addStretch(1);
        column->addLayout(pills);
    }

    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("feed-story-progress"));
    _bar->setFixedHeight(3);
    _bar->setTextVisible(false);
    column->addWidget(_bar);

    _noticeLabel = plainLabel(QString(), this);
    _noticeLabel->setObjectName(QStringLiteral("feed-story-notice"));
    _noticeLabel->setWordWrap(true);
    _noticeLabel->setFont(storyFont(theme, 12.5));
    setTextColour(_noticeLabel, theme.scheme.error);
    column->addWidget(_noticeLabel);

    auto* note = new QLabel(QStringLiteral("Every member can watch it for 24 hours."), this);
    setTextColour(note, _muted(this));
    column->addWidget(note);
    column->addStretch(1);

    // Has no parent and stays out of the column, because showFeedStoryComposer hands it to the
    // page as the action.
    _share = new QPushButton(QStringLiteral("Share story"));
    _share->setObjectName(QStringLiteral("feed-story-share"));
    setButtonKind(_share, ButtonKind::filled);
    connect(_share, &QPushButton::clicked, this, [this] { share(); });
    // Has to come last, since _refresh touches the controls made above.
    _refresh();
}

FeedStoryComposer::~FeedStoryComposer() = default;

QSize FeedStoryComposer::sizeHint() const
{
    return {maxWidth, _inner->sizeHint().height()};
}

// Asks for the content's full height, not its minimum, so a layout that honours it can't squash
// the form; only the width may go below the maximum.
QSize FeedStoryComposer::minimumSizeHint() const
{
    return {std::min(maxWidth, _inner->minimumSizeHint().width()), _inner->sizeHint().height()};
}

void FeedStoryComposer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switch recolours the glyphs and the preview's parts.
    if (event->type() == QEvent::PaletteChange && _share) {
        // A palette change can arrive while the constructor is still running. The button is the
        // last control created, so once it exists _refresh finds all the others.
        _refresh();
    }
}

void FeedStoryComposer::resizeEvent(QResizeEvent*)
{
    const int width = std::min(maxWidth, this->width());
    // In a width of 700 the 460 wide content starts at 120; in a narrower widget it starts at 0
    // and takes the full width.
    _inner->setGeometry((this->width() - width) / 2, 0, width, height());
}

void FeedStoryComposer::setPage(FeedFullPage* page)
{
    _page = page;
    // Passes the present busy state on to the page, which was unknown to earlier refreshes.
    _refresh();
}

// Photo and video are held apart, so switching between the kinds and back keeps both picks. A text
// story has none.
std::shared_ptr<workspace::FeedPicked> FeedStoryComposer::picked() const
{
    return _kind == u"image" ? _photo : _kind == u"video" ? _video : nullptr;
}

// A take needs something other than white space, while the caption of a photo or video may stay
// empty. It is false during a share, which also stops a second one from starting.
bool FeedStoryComposer::ready() const
{
    if (_sharing || _picking) {
        return false;
    }
    return _kind == u"text" ? !_words->toPlainText().trimmed().isEmpty() : bool(picked());
}

qreal FeedStoryComposer::previewTextSize() const
{
    // Drops at the same length, from 59 to 60 units, at which storyTextSize goes from 30 to 24 for
    // the viewer.
    return _words->toPlainText().size() >= 60 ? 13.5 : 17;
}

void FeedStoryComposer::setKind(const QString& kind)
{
    if (_sharing || _picking || kind == _kind) {
        // A refused choice puts the control back on the kind that is still in force.
        _kinds->setSelected(_kind);
        return;
    }
    _kind = kind;
    _notice.clear();
    // Another kind makes this a different story, so it gets a new id. Sharing again after a
    // failure keeps the old one, because share() doesn't renew it.
    _id = workspace::FeedStoryBook::newId();
    _refresh();
}

void FeedStoryComposer::setStyle(const QString& style)
{
    if (!_sharing) {
        _style = style;
    }
    // Runs even when the change was refused, because a clicked swatch has already toggled its own
    // check.
    _refresh();
}

// An empty mood means none: both chips are unchecked, the media preview has no badge and the chart
// on the ground has no slope.
void FeedStoryComposer::setMood(const QString& mood)
{
    if (!_sharing) {
        _mood = mood;
    }
    _refresh();
}

// Lets the member choose one photo or video and keeps it for its kind. It runs across a wait,
// during which _picking blocks a second pick, a share and a change of kind.
QCoro::Task<void> FeedStoryComposer::pick()
{
    if (_sharing || _picking || !_store || _kind == u"text") {
        co_return;
    }
    const QString kind = _kind;
    // Set before the wait begins, so a second click finds it and returns.
    _picking = true;
    _progress.reset();
    _notice.clear();
    _refresh();
    // The form may be closed while the picker is open. After the wait, self must be tested before
    // any member is touched.
    QPointer<FeedStoryComposer> self(this);
    try {
        workspace::FeedPicks picks;
        if (kind == u"video") {
            // The callback holds the guarded pointer and not a bare this, so a report that comes
            // after the form is gone does nothing.
            std::function<void(double)> onProgress = [self](double value) {
                if (self) {
                    self->_progress = value;
                    self->_refresh();
                }
            };
            QCoro::Task<workspace::FeedPicks> picking = workspace::pickFeedVideo(*_store, onProgress, true);
            picks = co_await std::move(picking);
        } else {
            QCoro::Task<workspace::FeedPicks> picking = workspace::pickFeedPhotos(*_store, 1);
            picks = co_await std::move(picking);
        }
        if (!self) {
            co_return;
        }
        _notice = picks.notice;
        // An empty result, as after a cancelled choice, keeps the earlier item and its id; the
        // notice is taken over either way.
        if (!picks.picked.isEmpty()) {
            auto item = std::make_shared<workspace::FeedPicked>(picks.picked.first());
            (kind == u"video" ? _video : _photo) = std::move(item);
            // A new item makes a new story, so the id must not be that of an earlier try.
            _id = workspace::FeedStoryBook::newId();
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        // The click handlers don't await this task, so a failure is turned into a notice here
        // instead of being passed on.
        _notice = pickFailure;
    }
    // Reached after success and failure alike. If the flag stayed set, ready() would remain false
    // and no other kind could be chosen.
    _picking = false;
    _progress.reset();
    _refresh();
}

// Publishes the form's present content and closes the page on success. On failure the sentence is
// shown and the form unlocked with its content and id kept, so pressing the button again repeats
// the same story.
QCoro::Task<void> FeedStoryComposer::share()
{
    if (!ready() || !_store || !_stories) {
        co_return;
    }
    // The story belongs to the member who first tried to share it.
    if (!_owner) {
        _owner = _store->owner();
    } else if (_store->owner() != *_owner) {
        // The store now has another owner than at the first try, so nothing is sent and the form
        // stays as it is.
        co_return;
    }
    // Held across the wait, so the item lives until publishing ends even if the form doesn't.
    const std::shared_ptr<workspace::FeedPicked> item = picked();
    _sharing = true;
    _notice.clear();
    // Zero makes the bar run as busy until the first real value arrives. Without an item there is
    // no progress, and the bar stays hidden.
    _progress = item ? std::optional<double>(0) : std::nullopt;
    _refresh();
    QPointer<FeedStoryComposer> self(this);
    // The draft takes its values now, so it doesn't depend on the form during the wait. The named
    // initialisers must follow the order in which the struct declares its members.
    workspace::FeedStoryDraft draft{.id = _id,
                                    .kind = _kind,
                                    .mood = _mood,
                                    .onProgress =
                                        [self](double value) {
                                            if (self) {
                                                self->_progress = value;
                                                self->_refresh();
                                            }
                                        },
                                    .picked = item,
                                    .style = _style,
                                    .symbol = _market->text(),
                                    .text = _words->toPlainText()};
    try {
        QCoro::Task<void> publishing = _stories->publish(std::move(draft));
        co_await std::move(publishing);
        if (!self) {
            co_return;
        }
        // The flag is cleared and passed on by _refresh first, so the page is no longer marked
        // busy when it is told to finish.
        _sharing = false;
        _progress.reset();
        _refresh();
        if (_page) {
            _page->finish(true);
        }
        co_return;
    } catch (...) {
        // Built before the check of self, which is possible because it uses no member.
        const QString sentence = workspace::requestFailure(std::current_exception(), workspace::feedPath).message();
        if (!self) {
            co_return;
        }
        _notice = sentence;
    }
    _sharing = false;
    _progress.reset();
    _refresh();
}

// Brings the controls in line with the fields, so a handler only changes a field and calls this.
// It runs on each keystroke and each progress report. It must not change the words themselves,
// because their textChanged signal leads back here.
void FeedStoryComposer::_refresh()
{
    const bool text = _kind == u"text";
    _kinds->setSelected(_kind);
    _kinds->setEnabled(!_sharing && !_picking);
    _swatches->setVisible(text);
    _swatches->setEnabled(!_sharing);
    for (auto* swatch : _swatches->findChildren<QAbstractButton*>()) {
        // setChecked doesn't emit clicked, so this can't loop back into setStyle.
        swatch->setChecked(swatch->objectName() == QStringLiteral("feed-story-style-") + _style);
    }
    _wordsLabel->setText(text ? QStringLiteral("Your take") : QStringLiteral("Caption (optional)"));
    _words->setPlaceholderText(text ? QStringLiteral("Gold holds 2,650 or we see 2,620") : QStringLiteral("Say something about it"));
    _words->setReadOnly(_sharing);
    _words->setEnabled(!_sharing);
    _counter->setText(QStringLiteral("%1/%2").arg(_words->toPlainText().size()).arg(mostWords));
    _market->setEnabled(!_sharing);
    for (QPushButton* chip : std::as_const(_moods)) {
        // The icon is made anew each time, so it takes the ink of the current theme.
        chip->setIcon(glyphIcon(chip->objectName().endsWith(u"bull") ? story_icons::bull : story_icons::bear, _ink(this)));
        // With no mood the bare prefix matches neither name, so both chips end up unchecked.
        chip->setChecked(chip->objectName() == QStringLiteral("feed-story-mood-") + _mood);
        chip->setEnabled(!_sharing);
    }
    for (QWidget* pill : std::as_const(_pills)) {
        pill->setEnabled(!_sharing);
    }
    // Only a share with an item shows the bar; a take has nothing to report on.
    _bar->setVisible(_sharing && picked());
    if (!_progress || *_progress <= 0) {
        // A range from 0 to 0 is Qt's busy indicator, used until there is a value above zero.
        // After that 0.25 becomes 250 of 1000.
        _bar->setRange(0, 0);
    } else {
        _bar->setRange(0, 1000);
        _bar->setValue(int(std::lround(*_progress * 1000)));
    }
    _noticeLabel->setText(_notice);
    _noticeLabel->setVisible(!_notice.isEmpty());
    _share->setText(_sharing ? QStringLiteral("Sharing\u2026") : QStringLiteral("Share story"));
    _share->setEnabled(ready());
    if (_page) {
        _page->setBusy(_sharing);
    }
    _rebuildPreview();
}

// Builds the whole preview again from the fields, in one of three forms: a take on its ground, the
// picked item, or the panel that starts a pick.
void FeedStoryComposer::_rebuildPreview()
{
    if (_previewContent) {
        _previewContent->hide();
        // The call may come from a button inside the old content, whose click is still being
        // handled, so deletion waits for the event loop. Hiding it first keeps the old and new
        // content from showing together.
        _previewContent->deleteLater();
    }
    _previewContent = new QWidget(_preview);
    _previewContent->setGeometry(QRect(QPoint(0, 0), previewSize));
    const VelkTheme& theme = themeOf(this);
    const QRect box(QPoint(0, 0), previewSize);
    if (_kind == u"text") {
        auto* ground = new FeedStoryGround(_style, _mood, _previewContent);
        ground->setGeometry(box);
        const QString words = _words->toPlainText().trimmed();
        StoryText::Look look;
        look.font = storyFont(theme, previewTextSize(), 800);
        // The hint is paler than real words, so the two can be told apart.
        look.colour = words.isEmpty() ? withAlpha(Qt::white, 0.54) : QColor(Qt::white);
        look.lines = 8;
        look.lineHeight = 1.25;
        look.align = Qt::AlignHCenter;
        auto* shown = new StoryText(words.isEmpty() ? QStringLiteral("Your take shows here") : words, look, _previewContent);
        shown->setObjectName(QStringLiteral("feed-story-preview-words"));
        const int width = box.width() - 28;
        // Three lines at 17 pixels step by 21.25 and take 64 in all, which puts them at y 108 of
        // 280. The cap keeps a tall text from starting above the preview.
        const int height = std::min(box.height(), shown->heightForWidth(width));
        shown->setGeometry(14, (box.height() - height) / 2, width, height);
    } else if (const std::shared_ptr<workspace::FeedPicked> item = picked()) {
        const workspace::FeedPicked& held = *item;
        const std::optional<QByteArray> bytes = held.preview();
        const int w = held.outgoing.width.value_or(0);
        const int h = held.outgoing.height.value_or(0);
        // Covers only when the item is clearly portrait: 1080 by 1920 gives 0.5625 and covers,
        // while 1200 by 1600 gives exactly 0.75 and is shown whole. An unknown side counts as 0,
        // which also shows it whole and avoids dividing by zero.
        const FeedFit fit = w >= 1 && h >= 1 && qreal(w) / h < 0.75 ? FeedFit::cover : FeedFit::contain;
        auto* picture = new PickedPicture(bytes ? QImage::fromData(*bytes) : QImage(), fit, _previewContent);
        picture->setGeometry(box);
        if (held.outgoing.kind == u"video") {
            auto* mark = new FeedPlayMark(40, _previewContent);
            mark->setGeometry((box.width() - 40) / 2, (box.height() - 40) / 2, 40, 40);
        }
        if (!_mood.isEmpty()) {
            auto* badge = new FeedStoryMood(_mood, false, _previewContent);
            // The badge fixes its size in its constructor, so its height is known here without a
            // layout: 280 - 8 - 17 puts it at y 255.
            badge->move(8, box.height() - 8 - badge->height());
        }
        // The draft already holds this item while sharing, so no other can be chosen.
        if (!_sharing) {
            auto* again = new QToolButton(_previewContent);
            again->setObjectName(QStringLiteral("feed-story-repick"));
            again->setToolTip(QStringLiteral("Choose another"));
            again->setAccessibleName(QStringLiteral("Choose another"));
            again->setIcon(glyphIcon(_kind == u"video" ? story_icons::video : story_icons::photo, Qt::white));
            again->setFixedSize(30, 30);
            // A radius of 15 on a button of 30 makes it a circle.
            again->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:15px;background:rgba(0,0,0,140);}"));
            again->move(box.width() - 6 - 30, 6);
            connect(again, &QToolButton::clicked, this, [this] { pick(); });
        }
    } else {
        auto* panel = new PickPanel(_previewContent);
        panel->setObjectName(QStringLiteral("feed-story-pick"));
        panel->setGeometry(box);
        panel->setCursor(Qt::PointingHandCursor);
        // One pick at a time: the panel can't be pressed while it shows the progress of the
        // current one.
        panel->setEnabled(!_picking);
        connect(panel, &QAbstractButton::clicked, this, [this] { pick(); });
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        column->addStretch(1);
        const bool video = _kind == u"video";
        if (_picking) {
            auto* spinner = new QProgressBar(panel);
            spinner->setObjectName(QStringLiteral("feed-story-preparing"));
            spinner->setTextVisible(false);
            spinner->setFixedSize(60, 4);
            if (!_progress || *_progress <= 0) {
                spinner->setRange(0, 0);
            } else {
                spinner->setRange(0, 1000);
                spinner->setValue(int(std::lround(*_progress * 1000)));
            }
            column->addWidget(spinner, 0, Qt::AlignHCenter);
            column->addWidget(composerText(QStringLiteral("Preparing\u2026"), storyFont(theme, 13, 700), _ink(this), panel));
        } else {
            column->addWidget(new IconGlyph(video ? story_icons::video : story_icons::photo, 30,
                                            velkTone(this, accent::blue), panel),
                              0, Qt::AlignHCenter);
            column->addWidget(composerText(video ? QStringLiteral("Choose a video") : QStringLiteral("Choose a photo"),
                                           storyFont(theme, 13, 700), _ink(this), panel));
            if (video && _store) {
                // Whole seconds, rounded down, so 30500 milliseconds would read as 30.
                const qint64 seconds = workspace::FeedMediaBook::of(*_store).storyVideoMs() / 1000;
                column->addWidget(composerText(QStringLiteral("Up to ") + QString::number(seconds) + QStringLiteral(" seconds"),
                                               storyFont(theme, 11.5), _muted(this), panel));
            }
        }
        column->addStretch(1);
        for (QWidget* part : panel->findChildren<QWidget*>()) {
            // The parts cover much of the panel, and it is the panel that takes the click. This
            // has to follow the adding of all parts, since it only reaches those that exist.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    // A child made after its parent became visible stays hidden until shown; this shows the parts
    // inside it as well.
    _previewContent->show();
}

QCoro::Task<bool> showFeedStoryComposer(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                        QStringList markets)
{
    // The page is built by a callback, so the store and the book are held through guarded pointers
    // and tested when it runs.
    QPointer<workspace::VelkStore> heldStore(&store);
    QPointer<workspace::FeedStoryBook> heldBook(&stories);
    std::function<QWidget*(QWidget*)> build = [heldStore, heldBook, markets](QWidget* parent) -> QWidget* {
        if (!heldStore || !heldBook) {
            // The builder has to return a widget, so an empty one stands in when the store or the
            // book is gone.
            return new QWidget(parent);
        }
        auto* composer = new FeedStoryComposer(*heldStore, *heldBook, markets);
        FeedFullPage::Parts parts;
        parts.title = QStringLiteral("New story");
        parts.action = composer->shareButton();
        parts.body = composer;
        auto* page = new FeedFullPage(parts, parent);
        page->setObjectName(QStringLiteral("feed-story-composer"));
        // Page and form need each other: the page takes the form as its body, so the form learns
        // of the page only once it exists.
        composer->setPage(page);
        return page;
    };
    const QVariant result = co_await openFeedFull(context, std::move(build));
    // An invalid result converts to false, so a page that ends without a value counts as not
    // shared.
    co_return result.toBool();
}

} // namespace velk::ui

#include "moc_story_composer.cpp"
