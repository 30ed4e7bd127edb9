/*
 * Lets a member pick a GIF or meme picture by shelf, typed words or kind, and reports one answer
 * through the `answered` signal. Words go through `_ask`, while kind, retry and scrolling go
 * straight to `_start`. Both lead to `_load`, which searches one page, appends it to `_picks` and
 * calls `_rebuild` to bring the widgets in line with the window's state. A generation counter
 * makes an overtaken search drop its result. Ways out meet in `answer`, with the destructor as the
 * last resort, and `showFeedGifPicker` turns the signal into an awaitable result.
 */
#include "workspace/ui/quenzar_feed_reply_media/feed_gif_picker.h"

#include "workspace/core/platform/clock.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/controls/segmented_choice.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

constexpr char32_t folderOpenGlyph = 57927;
// An upper bound, not the usual width: the grid adds columns until its tiles are no wider than
// this, then shares out the room evenly.
constexpr int widestTile = 170;
constexpr int tileGap = 6;
constexpr int gridSide = 14;

// One result in the grid: its small rendition covering a rounded tile.
class FeedGifTile final : public QAbstractButton {
public:
    // Connects before asking for the picture, so a finish reported during `load` is not missed.
    // Without `pictures` nothing is requested and the tile stays plain.
    FeedGifTile(NetworkPictures* pictures, workspace::FeedGifPick pick, int index, QWidget* parent)
        : QAbstractButton(parent), _pictures(pictures), _pick(std::move(pick))
    {
        setObjectName(QStringLiteral("feed-gif-%1").arg(index));
        setAccessibleName(_pick.title.isEmpty() ? QStringLiteral("GIF") : _pick.title);
        setToolTip(_pick.title);
        setCursor(Qt::PointingHandCursor);
        if (_pictures) {
            connect(_pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
                // The signal tells of pictures by identity, so a tile repaints only for its own.
                if (identity == this->identity()) {
                    update();
                }
            });
            _pictures->load(identity(), QUrl(_pick.tile, QUrl::StrictMode));
        }
    }
    const workspace::FeedGifPick& pick() const { return _pick; }
    // The key for loading, for matching the finished signal and for fetching the picture to paint.
    // All three must use the same one, or the tile would never show its picture.
    QString identity() const { return QStringLiteral("klipy-tile:") + _pick.tile; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        // Painted before the picture, so the tile has a visible shape while it is still loading,
        // and a press shows as a darker wash.
        painter.fillPath(shape, withAlpha(themeOf(this).ink(), isDown() ? 0.12 : 0.06));
        // A picture that failed to load leaves the tile plain.
        if (const std::optional<QImage> picture = _pictures ? _pictures->picture(identity()) : std::nullopt) {
            // A covering picture can reach past the tile where the proportions differ; the clip
            // cuts that off and rounds the corners.
            painter.setClipPath(shape);
            painter.drawImage(feedFitted(picture->size(), box, FeedFit::cover), *picture);
        }
        if (hasFocus()) {
            // The ring must not be cut by the picture's clip. It is drawn 1 inside the edge
            // because half of the 2 wide pen falls on either side of the line.
            painter.setClipping(false);
            painter.setPen(QPen(themeOf(this).scheme.primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
    }

private:
    // Becomes null if the picture source goes before the tile, and painting then falls back to the
    // plain tile.
    QPointer<NetworkPictures> _pictures;
    workspace::FeedGifPick _pick;
};

} // namespace

// The grid of results: tiles at most 170 wide, 4:3, 6 apart, laid out for
// the width it is given.
class FeedGifGrid final : public QWidget {
public:
    explicit FeedGifGrid(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("feed-gif-grid")); }

    // Matches tiles to picks by count alone and never compares contents. Between calls the list
    // may therefore only grow at its end or be emptied first; replacing picks in place would leave
    // old tiles standing. `_load` keeps to this: a fresh load clears `_picks` and rebuilds before
    // new results arrive.
    void showPicks(const QList<workspace::FeedGifPick>& picks, NetworkPictures* pictures, const std::function<void(int)>& chosen)
    {
        // Tiles already made stay: a further page only adds to them.
        while (_tiles.size() > picks.size()) {
            delete _tiles.takeLast();
        }
        for (qsizetype i = _tiles.size(); i < picks.size(); ++i) {
            auto* tile = new FeedGifTile(pictures, picks.at(i), int(i), this);
            // Each tile keeps its own copy of the callback and its index from the call that made
            // it; later calls do not replace them.
            QObject::connect(tile, &QAbstractButton::clicked, this, [chosen, i] { chosen(int(i)); });
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
            _tiles.append(tile);
        }
        place();
    }
    QList<FeedGifTile*> tiles() const { return _tiles; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Sets every tile's place from the current width, and the grid's height from the number of
    // rows. At a width of 520 the room is 492, which gives ceil(498 / 176) = 3 columns of (492 -
    // 12) / 3 = 160 by 120. Seven tiles then take 3 rows and a height of 2 + 360 + 12 + 10 = 384.
    void place()
    {
        const int room = std::max(width() - 2 * gridSide, 1);
        // Three tiles have only two gaps between them, so one gap is added to the room to let
        // every column count as tile plus gap. Rounding up keeps tiles within the widest size.
        const int columns = std::max(1, int(std::ceil(double(room + tileGap) / double(widestTile + tileGap))));
        const int tileWidth = std::max(1, (room - tileGap * (columns - 1)) / columns);
        const int tileHeight = tileWidth * 3 / 4;
        for (qsizetype i = 0; i < _tiles.size(); ++i) {
            const int row = int(i) / columns;
            const int column = int(i) % columns;
            _tiles.at(i)->setGeometry(gridSide + column * (tileWidth + tileGap), 2 + row * (tileHeight + tileGap),
                                      tileWidth, tileHeight);
        }
        // Rounds up, so a last row that is only partly filled still gets its height.
        const int rows = int((_tiles.size() + columns - 1) / columns);
        const int height = rows == 0 ? 0 : 2 + rows * tileHeight + (rows - 1) * tileGap + 10;
        // The minimum height is what makes the scroll area scroll. Changing it can resize the grid
        // and bring control back here, so an equal height is left alone and the layout settles.
        if (minimumHeight() != height) {
            setMinimumHeight(height);
        }
    }

    QList<FeedGifTile*> _tiles;
};

// Built once and shared. The window makes its chips in this order and `_rebuild` pairs them by
// index. A shelf is recognised by its words, so two shelves with the same words would light up
// together.
const QList<FeedGifShelf>& feedGifShelves()
{
    static const QList<FeedGifShelf> shelves{
        {QStringLiteral("Memes"), QStringLiteral("meme")},
        {QStringLiteral("Trending"), QString()},
        {QStringLiteral("Funny"), QStringLiteral("funny")},
        {QStringLiteral("Reactions"), QStringLiteral("reaction")},
        {QStringLiteral("Trading"), QStringLiteral("trading meme")},
        {QStringLiteral("Stonks"), QStringLiteral("stonks")},
        {QStringLiteral("To the moon"), QStringLiteral("to the moon")},
        {QStringLiteral("Rekt"), QStringLiteral("rekt")},
        {QStringLiteral("Crypto"), QStringLiteral("crypto meme")},
        {QStringLiteral("Money"), QStringLiteral("money")},
        {QStringLiteral("Win"), QStringLiteral("winning")},
        {QStringLiteral("Fail"), QStringLiteral("fail")},
        {QStringLiteral("Bull"), QStringLiteral("bull market")},
        {QStringLiteral("Bear"), QStringLiteral("bear market")},
        {QStringLiteral("Profit"), QStringLiteral("profit")},
        {QStringLiteral("Loss"), QStringLiteral("loss")},
        {QStringLiteral("Diamond hands"), QStringLiteral("diamond hands")},
        {QStringLiteral("Patience"), QStringLiteral("waiting")},
        {QStringLiteral("Coffee"), QStringLiteral("coffee")},
        {QStringLiteral("Cats"), QStringLiteral("cat meme")},
        {QStringLiteral("Dogs"), QStringLiteral("dog meme")},
    };
    return shelves;
}

// Leaves a margin on each side, smaller on narrow screens. 1440 by 900 gives 520 by 640, both at
// their upper limits; 400 by 600 gives 380 by 552. The height never goes below 320, even on a
// shorter screen.
QSize feedGifWindowSize(const QSize& screen)
{
    const bool narrow = screen.width() < 600;
    const int width = std::min(520, screen.width() - 2 * (narrow ? 10 : 40));
    const int height = std::clamp(screen.height() - (narrow ? 48 : 80), 320, 640);
    return QSize(std::max(width, 1), height);
}

// Builds every widget before the closing `_rebuild`, which touches nearly all of them, and then
// starts the first search with the default shelf's words.
FeedGifWindow::FeedGifWindow(QWidget* context, workspace::FeedGifLibrary library, FeedGifWindowOptions options)
    : QDialog(context ? context->window() : nullptr), _library(std::move(library)), _options(std::move(options))
{
    setObjectName(QStringLiteral("feed-gif-window"));
    setWindowTitle(QStringLiteral("GIFs"));
    setModal(true);
    const VelkTheme& theme = themeOf(context ? context : this);
    applyVelkTheme(this, theme);
    // The window's own clock is kept in a member declared before `_debounce`, so the timer is
    // destroyed before the clock that made it.
    if (!_options.timers) {
        _ownTimers = std::make_unique<platform::SystemClock>();
        _options.timers = _ownTimers.get();
    }
    _debounce = _options.timers->createTimer(this);
    _debounce->setSingleShot(true);
    // Reads the field when the pause ends, not when the key was pressed. Blank text means going
    // back to the chosen shelf.
    connect(_debounce.get(), &platform::Timer::timeout, this, [this] {
        const QString text = _search->text();
        _ask(text.trimmed().isEmpty() ? _shelfWords : text);
    });

    const QSize screen = context && context->window() ? context->window()->size() : QSize(1440, 900);
    const bool narrow = screen.width() < 600;
    resize(feedGifWindowSize(screen));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setContentsMargins(14, 0, 8, 0);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("feed-gif-search"));
    _search->setPlaceholderText(QStringLiteral("Search KLIPY"));
    _search->addAction(glyphIcon(icons::search, theme.muted()), QLineEdit::LeadingPosition);
    _clear = new QToolButton(this);
    _clear->setObjectName(QStringLiteral("feed-gif-clear"));
    _clear->setToolTip(QStringLiteral("Clear"));
    _clear->setAccessibleName(QStringLiteral("Clear"));
    _clear->setIcon(glyphIcon(icons::x, theme.muted()));
    _clear->setAutoRaise(true);
    _clear->hide();
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("feed-gif-close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(glyphIcon(icons::x, theme.ink()));
    close->setAutoRaise(true);
    top->addWidget(_search, 1);
    top->addWidget(_clear);
    top->addWidget(close);
    column->addLayout(top);
    // `textEdited` reports only the user's own edits. `clear()` called from code does not start
    // the typing pause, which is why the clear button and the shelves call `_rebuild` themselves.
    connect(_search, &QLineEdit::textEdited, this, [this] { _typed(); });
    // Enter searches at once; `_ask` stops the running pause so the same text is not handled
    // again.
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        const QString text = _search->text();
        _ask(text.trimmed().isEmpty() ? _shelfWords : text);
    });
    // `_ask` does nothing when the shelf's words are already the ones asked, so `_rebuild` is
    // needed to hide the clear button and light the chip again.
    connect(_clear, &QToolButton::clicked, this, [this] {
        _search->clear();
        _ask(_shelfWords);
        _rebuild();
    });
    connect(close, &QToolButton::clicked, this, [this] { answer(std::nullopt); });

    _kinds = new SegmentedChoice({{QVariant(int(workspace::FeedGifKind::gifs)), QStringLiteral("GIFs")},
                                  {QVariant(int(workspace::FeedGifKind::memes)), QStringLiteral("Meme pictures")}},
                                 QVariant(int(_kind)), this);
    _kinds->setObjectName(QStringLiteral("feed-gif-kinds"));
    _kinds->buttons().at(0)->setObjectName(QStringLiteral("feed-gif-kind-gifs"));
    _kinds->buttons().at(1)->setObjectName(QStringLiteral("feed-gif-kind-memes"));
    connect(_kinds, &SegmentedChoice::chosen, this,
            [this](const QVariant& value) { _chooseKind(workspace::FeedGifKind(value.toInt())); });
    auto* kindsRow = new QHBoxLayout();
    kindsRow->setContentsMargins(14, 0, 14, 0);
    kindsRow->addWidget(_kinds);
    kindsRow->addStretch(1);
    column->addLayout(kindsRow);

    auto* shelves = new QScrollArea(this);
    shelves->setObjectName(QStringLiteral("feed-gif-shelves"));
    shelves->setFixedHeight(46);
    shelves->setFrameShape(QFrame::NoFrame);
    // The chips keep the size their layout fixes, so the row can be wider than the viewport and
    // has something to scroll.
    shelves->setWidgetResizable(false);
    shelves->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shelves->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One line of chips: the wheel moves it sideways.
    shelves->viewport()->installEventFilter(this);
    _shelves = shelves;
    auto* chips = new QWidget(shelves);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setSizeConstraint(QLayout::SetFixedSize);
    chipRow->setContentsMargins(14, 4, 14, 4);
    chipRow->setSpacing(6);
    chips->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 2px 10px; min-height: 26px; max-height: 30px; color: %2;"
                                        " background: transparent; }"
                                        " QPushButton:checked { background: %3; color: %4; border-color: %3; }")
                             .arg(theme.hairline().name(), theme.ink().name(), theme.scheme.secondaryContainer.name(),
                                  theme.scheme.onSecondaryContainer.name()));
    for (const FeedGifShelf& shelf : feedGifShelves()) {
        auto* chip = new QPushButton(shelf.label, chips);
        chip->setObjectName(QStringLiteral("feed-gif-shelf-") + shelf.label);
        // A click flips the chip by itself. The `_rebuild` at the end of `_chooseShelf` sets all
        // chips again, so clicking the lit one leaves it lit.
        chip->setCheckable(true);
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, shelf] { _chooseShelf(shelf); });
        chipRow->addWidget(chip);
        _shelfChips.append(chip);
    }
    shelves->setWidget(chips);
    column->addWidget(shelves);

    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("feed-gif-progress"));
    // An empty range makes this a busy bar with no percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    column->addWidget(_progress);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("feed-gif-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width, which decides its columns, while its minimum height
    // decides how far it scrolls.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid = new FeedGifGrid(_scroll);
    _scroll->setWidget(_grid);
    // The grid lies on the window's own ground.
    for (QWidget* ground : {shelves->viewport(), chips, _scroll->viewport(), static_cast<QWidget*>(_grid)}) {
        ground->setAutoFillBackground(false);
        ground->setAttribute(Qt::WA_TranslucentBackground);
    }
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _scrolled(); });

    _empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->addStretch(1);
    _emptyText = new QLabel(_empty);
    _emptyText->setObjectName(QStringLiteral("feed-gif-empty"));
    // The label also shows messages from failed searches; these must appear as written and not be
    // read as rich text.
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    setTextColour(_emptyText, theme.muted());
    emptyColumn->addWidget(_emptyText);
    _retry = new QPushButton(QStringLiteral("Try again"), _empty);
    _retry->setObjectName(QStringLiteral("feed-gif-retry"));
    _retry->setFlat(true);
    // Starts directly, because `_ask` would refuse words that have not changed.
    connect(_retry, &QPushButton::clicked, this, [this] { _start(true); });
    emptyColumn->addWidget(_retry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(_empty, 1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("feed-gif-footer"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 6, 14, 8);
    auto* device = new QPushButton(glyphIcon(folderOpenGlyph, theme.scheme.primary), QStringLiteral("From this device"), footer);
    device->setObjectName(QStringLiteral("feed-gif-device"));
    device->setFlat(true);
    connect(device, &QPushButton::clicked, this, [this] { answer(FeedGifChoice{true, std::nullopt}); });
    auto* powered = new QLabel(QStringLiteral("Powered by KLIPY"), footer);
    powered->setObjectName(QStringLiteral("feed-gif-powered"));
    powered->setFont(velkFont(theme, 11.5));
    setTextColour(powered, theme.muted());
    footerRow->addWidget(device);
    footerRow->addStretch(1);
    footerRow->addWidget(powered);
    footer->setStyleSheet(QStringLiteral("#feed-gif-footer { border-top: 1px solid %1; }").arg(theme.hairline().name()));
    column->addWidget(footer);

    if (!narrow) {
        _search->setFocus();
    }
    _rebuild();
    // `_asked` already holds the first words, so `_ask` would return without searching.
    _start(true);
}

// A window destroyed before it answered, for instance together with its parent, still reports
// none, so a caller awaiting `answered` is not left waiting.
FeedGifWindow::~FeedGifWindow()
{
    if (!_closed) {
        _closed = true;
        Q_EMIT answered(std::nullopt);
    }
}

// Only the first call counts. `_closed` is set before the signal goes out, so a handler that calls
// back in returns at once and a running load finds itself outdated.
void FeedGifWindow::answer(std::optional<FeedGifChoice> choice)
{
    if (_closed) {
        return;
    }
    _closed = true;
    _debounce->stop();
    Q_EMIT answered(std::move(choice));
    // Calls the base class directly, since this class's `reject` leads back here. The dialog's
    // result code is therefore the same for every answer; the choice travels only in the signal.
    QDialog::reject();
}

// Uses the sideways movement if there is one, otherwise the vertical. A notch down of -120 moves
// the row 120 to the right, and the scroll bar keeps the value within its range. Returning true
// stops the viewport from handling the wheel as well.
bool FeedGifWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (_shelves && watched == _shelves->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar* bar = _shelves->horizontalScrollBar();
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape and closing the window arrive here, so they too give an answer.
void FeedGifWindow::reject()
{
    answer(std::nullopt);
}

void FeedGifWindow::_start(bool fresh)
{
    workspace::AsyncStep::start(_load(fresh));
}

// Loads one page: the first when `fresh`, otherwise the one after the last page loaded. Everything
// up to the await runs on the window's current state; after it, the window may have closed, been
// deleted or begun another search.
QCoro::Task<void> FeedGifWindow::_load(bool fresh)
{
    // Lets the code after the await notice a deleted window. It must be tested before `_closed` or
    // `_generation`, which belong to the window.
    const QPointer<FeedGifWindow> self(this);
    // Taking a new number outdates every earlier load still waiting, so a slow answer to old words
    // cannot mix with newer results.
    const quint64 generation = ++_generation;
    const QString words = _asked;
    const workspace::FeedGifKind kind = _kind;
    _loading = true;
    _error.clear();
    if (fresh) {
        _picks.clear();
        _pages = 0;
        _more = false;
    }
    // Comes after the old results are cleared, so the sentence stands alone and not beside tiles
    // from before.
    if (!searchSetUp()) {
        _loading = false;
        _error = notSetUpSentence;
        _rebuild();
        co_return;
    }
    // Shows the loading state before the wait. For a fresh load this also removes the old tiles,
    // as `showPicks` requires.
    _rebuild();
    // Only the newest load of a window still open may change anything.
    const auto current = [&] { return self && !_closed && generation == _generation; };
    try {
        QCoro::Task<workspace::FeedGifPage> asking =
            workspace::searchFeedGifs(_library, words, kind, _pages + 1, _options.hosts, _options.apiHost);
        workspace::FeedGifPage page = co_await std::move(asking);
        // An outdated load leaves without touching `_loading`, which by now belongs to the load
        // that replaced it.
        if (!current()) {
            co_return;
        }
        // Raised only once a page has arrived, so after a failure the same page number is asked
        // again.
        ++_pages;
        // An empty page ends the paging even if the service reports more; otherwise scrolling
        // could go on asking without adding a tile.
        _more = page.more && !page.picks.isEmpty();
        _picks.append(page.picks);
    } catch (const workspace::FormatError& failure) {
        if (!current()) {
            co_return;
        }
        _error = failure.message();
    }
    if (!current()) {
        co_return;
    }
    _loading = false;
    _rebuild();
}

// Searches only when the trimmed words differ from the last ones asked, so adding a space to "cat"
// loads nothing. The pause is stopped in either case, since this call settles what it was waiting
// for.
void FeedGifWindow::_ask(const QString& words)
{
    _debounce->stop();
    const QString trimmed = words.trimmed();
    if (trimmed == _asked) {
        return;
    }
    _asked = trimmed;
    _start(true);
}

// Each key restarts the pause, so keys at 0, 200 and 400 ms lead to one search at 850 ms. The
// rebuild shows the clear button and unlights the chips without waiting.
void FeedGifWindow::_typed()
{
    _debounce->stop();
    _debounce->start(typingPauseMs);
    _rebuild();
}

// Asks for the next page shortly before the end: with a maximum of 1000, once the value passes
// 680. The `_loading` test matters because another load would outdate the one under way, and
// steady scrolling would keep discarding pages.
void FeedGifWindow::_scrolled()
{
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (_more && !_loading && bar->value() > bar->maximum() - pagingMargin) {
        _start(false);
    }
}

// The words stay as they are and only the kind changes, so this goes to `_start`; `_ask` would see
// equal words and return.
void FeedGifWindow::_chooseKind(workspace::FeedGifKind kind)
{
    _debounce->stop();
    if (kind == _kind) {
        return;
    }
    _kind = kind;
    _start(true);
}

// Empties the field first, because typed text keeps every chip unlit. The words are also
// remembered as what a blank field falls back to.
void FeedGifWindow::_chooseShelf(const FeedGifShelf& shelf)
{
    _search->clear();
    _shelfWords = shelf.words;
    _ask(shelf.words);
    _rebuild();
}

// Derives what is shown from the window's state alone, so it can be called after any change and
// repeated freely. With picks the grid shows; with none, the busy bar while loading, and
// afterwards a sentence with or without the retry button.
void FeedGifWindow::_rebuild()
{
    const bool typed = !_search->text().isEmpty();
    _clear->setVisible(typed);
    const QList<FeedGifShelf>& shelves = feedGifShelves();
    for (qsizetype i = 0; i < _shelfChips.size(); ++i) {
        // Typed text unlights all chips, though `_shelfWords` still remembers the shelf for when
        // the field is emptied.
        _shelfChips.at(i)->setChecked(!typed && shelves.at(i).words == _shelfWords);
    }
    _kinds->setSelected(QVariant(int(_kind)));
    _progress->setVisible(_loading && _picks.isEmpty());
    const bool grid = !_picks.isEmpty();
    // The index is looked up in `_picks` at the time of the click and checked against its size.
    // The answer carries a copy of the pick, so it does not depend on the window living on.
    _grid->showPicks(_picks, _options.pictures, [this](int index) {
        if (index >= 0 && index < _picks.size()) {
            answer(FeedGifChoice{false, _picks.at(index)});
        }
    });
    _scroll->setVisible(grid);
    _empty->setVisible(!grid);
    _emptyText->setVisible(!grid && !_loading);
    // Offered only after an error that another try could mend; a search that simply found nothing
    // gets the sentence alone.
    _retry->setVisible(!grid && !_loading && !_error.isEmpty() && searchSetUp());
    if (!_error.isEmpty()) {
        _emptyText->setText(_error);
    } else {
        _emptyText->setText(_kind == workspace::FeedGifKind::memes ? QStringLiteral("No memes for these words.")
                                                                   : QStringLiteral("No GIFs for these words."));
    }
}

// `open()` returns at once and the coroutine sleeps until `answered`. Closing by any way yields
// none, so the caller always gets to continue.
QCoro::Task<std::optional<FeedGifChoice>> showFeedGifPicker(QWidget* context, workspace::FeedGifLibrary library,
                                                            FeedGifWindowOptions options)
{
    auto* window = new FeedGifWindow(context, std::move(library), std::move(options));
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FeedGifWindow> guard(window);
    window->open();
    std::optional<FeedGifChoice> choice = co_await qCoro(window, &FeedGifWindow::answered);
    // The window may already have been deleted on closing. Deletion is left to the event loop
    // because the coroutine can resume while `answer` is still sending its signal.
    if (guard) {
        guard->deleteLater();
    }
    co_return choice;
}

} // namespace velk::ui

#include "moc_feed_gif_picker.cpp"
