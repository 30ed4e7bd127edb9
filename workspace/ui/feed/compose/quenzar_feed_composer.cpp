/*
 * Lets a member write, illustrate and publish one feed post, and hands the created post back to
 * whoever opened the composer. openFeedComposer shows the form on a full page and waits for its
 * result; showFeedQuote does the same with inputs made for quoting. The form's frame is built
 * once. After that, handlers change the shared _state and then either rebuild the affected row or
 * call refresh, which copies the state into the widgets that stay. The pickers and publishing are
 * coroutines that test the state flags before they wait and check that the composer still exists
 * afterwards. Publishing validates, uploads the media one by one, sends a single request and
 * closes the page, or returns the form for another try.
 */
#include "workspace/ui/feed/compose/quenzar_feed_composer.h"

#include "workspace/core/feed/feed_idea_record.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/compose/quenzar_feed_mentions.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::feedText;

namespace {

// The title and market limits are enforced by the line edits themselves. QPlainTextEdit has no
// such limit, so buildForm cuts the body in its textChanged handler.
constexpr int titleMost = 100;
constexpr int bodyMost = 2000;
constexpr int marketMost = 20;
// Shared by the tiles, the strip that scrolls them and tileWidth, so a change here also changes
// how wide the tiles come out.
constexpr int tileHeight = 84;

// The two topics that unlock extras. An idea can link an open position or carry typed price
// levels; a journal can attach a closed trade or a P&L. A question gets none of these.
const QString idea = QStringLiteral("idea");
const QString journal = QStringLiteral("journal");

// The key is what the request carries and what _state.topic is compared with; the label appears
// only on the chip.
struct ComposerTopic {
    QString key;
    QString label;
};

const QList<ComposerTopic>& composerTopics()
{
    static const QList<ComposerTopic> topics{{QStringLiteral("idea"), QStringLiteral("Trade idea")},
                                             {QStringLiteral("journal"), QStringLiteral("Trade journal")},
                                             {QStringLiteral("question"), QStringLiteral("Question")}};
    return topics;
}

// The same words serve as chip labels, as values in _state.timeframe and as the "timeframe" sent,
// so changing one here changes the request as well.
const QStringList& composerTimeframes()
{
    static const QStringList frames{QStringLiteral("1m"), QStringLiteral("5m"), QStringLiteral("15m"),
                                    QStringLiteral("1h"), QStringLiteral("4h"), QStringLiteral("1D")};
    return frames;
}


// The checked mark is set from the state when the chip is built, and a click toggles it on the
// widget alone. The callers therefore rebuild the chips after a click, so that the state decides
// which one looks chosen.
QPushButton* composerChip(const QString& label, const QString& key, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(label, parent);
    chip->setObjectName(key);
    chip->setCheckable(true);
    chip->setChecked(selected);
    // In a dialog Qt makes push buttons auto-default, and Enter could then press this chip instead
    // of acting on the field in use.
    chip->setAutoDefault(false);
    setButtonKind(chip, ButtonKind::chip);
    return chip;
}

// The label goes to QPushButton as it is, so a caller whose text holds "&" must double it first,
// as rebuildAttachments does for the P&L button.
QPushButton* composerOutlined(const QString& label, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setAutoDefault(false);
    setButtonKind(button, ButtonKind::outlined);
    return button;
}

// A field with its label above it.
QWidget* labelled(QLabel* label, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label->setParent(box);
    field->setParent(box);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

// The canonical text of a value inside the request identity: JSON written
// compactly in the order it was built, "null" for none.
QString canonical(const std::optional<Json>& value)
{
    return value ? QString::fromUtf8(models::encodeJson(*value)) : QStringLiteral("null");
}

// Used for both the request and its identity, so the two see the mentions in the same order. No
// texts give an empty array, not null.
Json textList(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

// Below 9e15 a double still holds every whole number exactly (the limit is 2^53, about 9.007e15),
// so the cast loses nothing. 1000.0 becomes 1000, while 1.0825 and larger values stay floating
// point.
Json priceJson(double value)
{
    // Whole prices go as integers, so 1000 is sent as 1000.
    if (std::abs(value) < 9e15 && std::floor(value) == value)
        return Json(static_cast<qint64>(value));
    return Json(value);
}

// The small ring that turns while media are prepared, or shows how far.
class PreparingRing final : public QWidget {
public:
    // The progress is fixed for the life of the ring: new progress needs a new ring, which is why
    // _pickMedia rebuilds the media row for each report. Without progress, or at zero, an endless
    // 900 ms turn is shown instead.
    explicit PreparingRing(std::optional<double> progress, QColor colour, QWidget* parent)
        : QWidget(parent), _progress(progress), _colour(std::move(colour))
    {
        setObjectName(QStringLiteral("feed-preparing-ring"));
        setFixedSize(16, 16);
        if (!_progress || *_progress <= 0) {
            auto* turn = new QVariantAnimation(this);
            turn->setStartValue(0.0);
            turn->setEndValue(360.0);
            turn->setDuration(900);
            turn->setLoopCount(-1);
            connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                _angle = value.toReal();
                update();
            });
            turn->start();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Qt does not support exceptions that leave an event handler, so they end here.
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
            painter.setPen(QPen(withAlpha(_colour, 0.2), 2));
            painter.drawEllipse(box);
            painter.setPen(QPen(_colour, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
            // is therefore the top, and the negative span fills clockwise: a progress of 0.25
            // spans -1440, a quarter turn from twelve to three. Without progress a fixed quarter
            // arc starts at the animated angle.
            if (_progress && *_progress > 0)
                painter.drawArc(box, 90 * 16, -int(std::clamp(*_progress, 0.0, 1.0) * 360 * 16));
            else
                painter.drawArc(box, int(-_angle * 16), 90 * 16);
        } catch (const std::exception&) {
            // A failed paint leaves the ring out for one frame.
        }
    }

private:
    std::optional<double> _progress;
    QColor _colour;
    qreal _angle = 0;
};

// One picked item: the preview cropped to fill, or a plain tile with the
// video icon; a video also carries the play mark.
class PickedTile final : public QWidget {
public:
    // Copies what it needs from the item, so the tile keeps no reference to it. Preview bytes that
    // cannot be decoded leave a null image, which paints as the plain tile, the same as having no
    // preview.
    PickedTile(const FeedComposerItem& item, int width, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(width, tileHeight);
        _video = item.picked.outgoing.kind == u"video";
        if (const std::optional<QByteArray> preview = item.picked.preview())
            _image = QImage::fromData(*preview);
        if (_video) {
            auto* mark = new FeedPlayMark(30, this);
            mark->setGeometry((width - 30) / 2, (tileHeight - 30) / 2, 30, 30);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 10, 10);
            // The clip rounds whatever is drawn next, both the plain fill and the picture that
            // overhangs the tile.
            painter.setClipPath(shape);
            const VelkTheme& theme = themeOf(this);
            if (_image.isNull()) {
                painter.fillRect(rect(), theme.scheme.surfaceContainerHighest);
                if (_video)
                    paintIcon(painter, QRectF(rect()), icons::play, FeedColours::of(theme.dark).muted, 22);
                return;
            }
            // Scales until the picture covers the tile and lets the excess fall outside on both
            // sides. A 1600 x 900 preview in a 132 x 84 tile becomes 149 x 84 and starts at x =
            // -8, so a thin strip is lost left and right.
            const QSize filled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                               filled.height());
            painter.drawImage(target, _image);
        } catch (const std::exception&) {
            // A failed paint leaves the tile blank for one frame.
        }
    }

private:
    QImage _image;
    bool _video = false;
};

// The round translucent remove button at a tile's corner.
// Not a QPushButton: the theme's button sizes would not let it be this small.
class TileRemove final : public QAbstractButton {
public:
    explicit TileRemove(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Remove"));
        setAccessibleName(QStringLiteral("Remove"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, underMouse() ? 170 : 140));
            painter.drawEllipse(QRectF(rect()));
            paintIcon(painter, QRectF(rect()), icons::x, Qt::white, 14);
        } catch (const std::exception&) {
            // A failed paint leaves the button blank for one frame.
        }
    }
};

} // namespace

// ---- FeedComposerMedia -------------------------------------------------------------

FeedComposerMedia FeedComposerMedia::standard()
{
    // Wires the real pickers, uploader and photo limit. They are plain functions so that a caller
    // can pass others, or none: an unset picker or uploader turns the media row off through
    // _canMedia.
    FeedComposerMedia media;
    media.photos = [](workspace::VelkStore& store, int most) { return workspace::pickFeedPhotos(store, most); };
    media.video = [](workspace::VelkStore& store, std::function<void(double)> onProgress) {
        return workspace::pickFeedVideo(store, std::move(onProgress), false);
    };
    media.upload = [](workspace::VelkApi& api, chat::ChatOutgoing outgoing, QString use,
                      std::function<void(double)> onProgress, std::function<bool()> cancelled) {
        return workspace::uploadFeedMedia(api, std::move(outgoing), std::move(use), std::move(onProgress),
                                          std::move(cancelled));
    };
    media.photoLimit = [](workspace::VelkStore& store) {
        // The clamp keeps the conversion to int in range and stops a negative limit from reaching
        // the room calculation in _pickMedia.
        return int(std::clamp<qint64>(workspace::FeedMediaBook::of(store).photos(), 0, 100));
    };
    return media;
}

// ---- FeedPickedStrip ---------------------------------------------------------------

int FeedPickedStrip::tileWidth(std::optional<int> width, std::optional<int> height)
{
    // A missing or zero side counts as square, which also avoids dividing by zero. 4:3 gives 84 *
    // 1.333 = 112 pixels; 16:9 would give 149 and is held at 132; 9:16 would give 47 and is raised
    // to 64. Without sizes the tile is 84 wide.
    double ratio = 1;
    if (width && height && *width >= 1 && *height >= 1)
        ratio = double(*width) / double(*height);
    return std::clamp(int(std::lround(tileHeight * ratio)), 64, 132);
}

// Builds its tiles once from the list it is given; a change of items needs a new strip, while
// setProgress can be called on the same one. An empty onRemove leaves out the remove buttons,
// which is how the composer locks the media while it is busy.
FeedPickedStrip::FeedPickedStrip(FeedComposerItems items,
                                 std::function<void(const std::shared_ptr<FeedComposerItem>&)> onRemove,
                                 std::optional<double> progress, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-picked-strip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(tileHeight);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                         " QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* row = new QWidget(scroll);
    auto* tiles = new QHBoxLayout(row);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::shared_ptr<FeedComposerItem>& item = items.at(i);
        const int width = tileWidth(item->picked.outgoing.width, item->picked.outgoing.height);
        auto* tile = new PickedTile(*item, width, row);
        tile->setObjectName(QStringLiteral("feed-picked-tile-") + QString::number(i));
        if (onRemove) {
            auto* remove = new TileRemove(tile);
            remove->setObjectName(QStringLiteral("feed-picked-remove-") + QString::number(i));
            remove->move(width - 22 - 3, 3);
            // Captures the item itself and not its index, so the click names the right one even
            // when the list has changed since the tile was built. The shared pointer also keeps
            // the item alive for the call.
            connect(remove, &QAbstractButton::clicked, this, [onRemove, item] { onRemove(item); });
        }
        tiles->addWidget(tile);
    }
    tiles->addStretch(1);
    // The row is filled before it is handed over. With a resizable widget the scroll area then
    // stretches it to the view, and the trailing stretch keeps a few tiles at the left.
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("feed-upload-progress"));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(3);
    column->addWidget(_bar);
    setProgress(progress);
}

// No value hides the bar. Zero or less turns it into Qt's busy indicator, which is what a range of
// 0 to 0 means, so the start of an upload shows movement. Anything else is shown in thousandths:
// 0.375 sets 375, and values above 1 stop at 1000.
void FeedPickedStrip::setProgress(std::optional<double> progress)
{
    _bar->setVisible(progress.has_value());
    if (!progress)
        return;
    if (*progress <= 0) {
        _bar->setRange(0, 0);
    } else {
        _bar->setRange(0, 1000);
        _bar->setValue(int(std::lround(std::clamp(*progress, 0.0, 1.0) * 1000)));
    }
}

// ---- _FeedComposer -----------------------------------------------------------------

_FeedComposer::_FeedComposer(workspace::VelkStore& store, FeedComposerInputs inputs, FeedComposerMedia media,
                             QWidget* parent)
    : ThemedWidget(parent), _store(&store), _in(std::move(inputs)), _media(std::move(media))
{
    // Set before the form is built and filled, because the topic decides which chip is checked and
    // which attachments and levels are offered.
    _state.topic = _in.topic;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _publishButton = new QPushButton(QStringLiteral("Publish post"));
    _publishButton->setObjectName(QStringLiteral("feed-publish"));
    _publishButton->setAutoDefault(false);
    setButtonKind(_publishButton, ButtonKind::filled);
    connect(_publishButton, &QPushButton::clicked, this, [this] { _publish(); });
    FeedFullPage::Parts parts;
    parts.title = _in.quote ? QStringLiteral("Quote post") : QStringLiteral("New post");
    parts.action = _publishButton;
    // The form must exist before the page that receives it, and both must exist before rebuildAll,
    // which ends in refresh and uses the page, the publish button and the fields.
    parts.body = buildForm();
    _page = new FeedFullPage(std::move(parts), this);
    _page->setObjectName(QStringLiteral("feed-composer"));
    layout->addWidget(_page);
    rebuildAll();
    applyTheme();
}

_FeedComposer::~_FeedComposer()
{
    // Done here because the mentioner works on _body, and the child widgets are deleted only
    // later, by the base class destructor.
    if (_mentioner)
        _mentioner->dispose();
}

// The test that the coroutines make after a wait, beside the check that the object still exists: a
// result that arrives for a hidden composer is dropped by the pickers. It also tells an upload
// when to give up.
bool _FeedComposer::_shown() const
{
    return isVisible();
}

// Without a store or a limit function the composer allows four photos. rebuildMedia uses the
// number for the button and _pickMedia for the room left, so both follow the same rule.
int _FeedComposer::_limit() const
{
    return _store && _media.photoLimit ? _media.photoLimit(*_store) : 4;
}

// All three functions are needed: items that could be picked but not uploaded would leave a post
// that cannot be sent. A quote takes no media, whatever the other inputs say.
bool _FeedComposer::_canMedia() const
{
    return _in.mediaOn && !_in.quote && _media.photos && _media.video && _media.upload;
}
// Linking needs the idea topic and attaching the journal topic, so at most one of _canLink and
// _canAttach holds at a time. rebuildAttachments relies on this when it has one trade button to
// label.
bool _FeedComposer::_canLink() const
{
    return _in.tradesOn && _state.topic == idea && !_in.quote;
}
bool _FeedComposer::_canAttach() const
{
    return _in.tradesOn && _state.topic == journal && !_in.quote;
}
bool _FeedComposer::_canShare() const
{
    return _in.pnlOn && _state.topic == journal && !_in.quote;
}
// A linked trade replaces the typed levels, so the box disappears as soon as one is picked and
// returns when it is removed. Quotes are not excluded here, unlike with the attachments.
bool _FeedComposer::_withLevels() const
{
    return _in.levelsOn && _state.topic == idea && !_state.trade;
}
// A direction or one non-blank price is enough to make the whole set required, as _publish then
// insists on a ratio. A timeframe on its own does not count and is not sent. Text left in the
// fields after the box is hidden is ignored, because _withLevels is asked first.
bool _FeedComposer::_levelsStarted() const
{
    if (!_withLevels())
        return false;
    return !_state.direction.isEmpty() || !_entry->text().trimmed().isEmpty() || !_stop->text().trimmed().isEmpty()
        || !_target->text().trimmed().isEmpty();
}
// Blank text alone cannot be published, nor can a title alone. Picked media may stand in for the
// text, which is why refresh then labels the field as optional.
bool _FeedComposer::_sayable() const
{
    return !_body->toPlainText().trimmed().isEmpty() || !_state.picked.isEmpty();
}
bool _FeedComposer::_hasVideo() const
{
    return std::any_of(_state.picked.begin(), _state.picked.end(),
                       [](const auto& item) { return item->picked.outgoing.kind == u"video"; });
}

// Reads with the C locale whatever the system language, after dropping commas as thousands marks:
// "1,234.50" gives 1234.5. A comma is thus never a decimal point, and "2,5" reads as 25. Empty
// text, words, zero, negatives and non-finite numbers give no price.
std::optional<double> _FeedComposer::_price(const QString& text)
{
    QString cleaned = text.trimmed();
    cleaned.remove(QLatin1Char(','));
    bool ok = false;
    const double value = QLocale::c().toDouble(cleaned, &ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// Reward divided by risk, and at the same time the validity test for the levels. Long with entry
// 100, stop 95 and target 115 risks 5 for 15 and gives 3. Short with 100, 104 and 90 risks 4 for
// 10 and gives 2.5.
std::optional<double> _FeedComposer::_ratio() const
{
    if (_state.direction.isEmpty())
        return std::nullopt;
    const std::optional<double> entry = _price(_entry->text());
    const std::optional<double> stop = _price(_stop->text());
    const std::optional<double> target = _price(_target->text());
    if (!entry || !stop || !target)
        return std::nullopt;
    const bool isLong = _state.direction == u"long";
    const double risk = isLong ? *entry - *stop : *stop - *entry;
    const double reward = isLong ? *target - *entry : *entry - *target;
    // A stop or target on the wrong side of the entry makes its distance negative, and one equal
    // to the entry makes it zero. Both are refused, which also keeps the division below from
    // dividing by zero.
    if (risk <= 0 || reward <= 0)
        return std::nullopt;
    return reward / risk;
}

// Creates the parts that last as long as the composer. The rows whose content depends on the state
// (topics, media, attachments, level chips) are only empty containers here, filled by their
// rebuild methods. Typed text lives in the fields themselves, so a rebuild of those rows does not
// lose it.
QWidget* _FeedComposer::buildForm()
{
    const VelkTheme& theme = themeOf(this);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("feed-composer-form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // 1. Who posts.
    if (!_in.author.isEmpty()) {
        auto* who = new QWidget(form);
        who->setObjectName(QStringLiteral("feed-composer-author"));
        auto* row = new QHBoxLayout(who);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new FeedFace(_store, _in.author, _in.ownerBadge, 40, _in.photo, QString(), std::nullopt, who));
        auto* name = new ElidedText(QStringLiteral("Posting as ") + _in.author, who);
        name->setObjectName(QStringLiteral("feed-composer-posting-as"));
        name->setFont(velkFont(theme, 14, 700));
        row->addWidget(name, 1);
        if (_in.ownerBadge)
            row->addWidget(new FeedOwnerBadge(17, who));
        column->addWidget(who);
    }

    // 2. Topics.
    _topics = new QWidget(form);
    _topics->setObjectName(QStringLiteral("feed-composer-topics"));
    new WrapLayout(_topics, 6);
    column->addWidget(_topics);

    // 3. Title.
    _title = new QLineEdit;
    _title->setObjectName(QStringLiteral("feed-composer-title"));
    _title->setMaxLength(titleMost);
    _title->setAccessibleName(QStringLiteral("Title (optional)"));
    connect(_title, &QLineEdit::textChanged, this, &_FeedComposer::refresh);
    column->addWidget(labelled(feedLabel(QStringLiteral("Title (optional)"), QString(), form), _title, form));

    // 4. The post.
    _body = new QPlainTextEdit;
    _body->setObjectName(QStringLiteral("feed-composer-body"));
    _body->setPlaceholderText(_in.quote ? QStringLiteral("What do you make of this post?")
                                        : QStringLiteral("What are you seeing in the market?"));
    // Tab moves on to the next field instead of putting a tab character in the post.
    _body->setTabChangesFocus(true);
    // Grows between 5 and 14 lines, plus 16 pixels. With a line spacing of 18 that is 106 to 268
    // pixels; longer text scrolls inside the field.
    const int line = QFontMetrics(_body->font()).lineSpacing();
    _body->setMinimumHeight(line * 5 + 16);
    _body->setMaximumHeight(line * 14 + 16);
    connect(_body, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _body->toPlainText();
        if (text.size() > bodyMost) {
            // Pasting past the limit keeps the first 2000 characters.
            QTextCursor cursor(_body->document());
            cursor.setPosition(bodyMost);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            // Removing the excess changes the text and so enters this handler again. That inner
            // run finds the text within the limit and calls refresh, so the outer one only
            // returns. After pasting 2150 characters the last 150 go.
            cursor.removeSelectedText();
            return;
        }
        refresh();
    });
    _bodyLabel = feedLabel(QStringLiteral("Post"), QStringLiteral("feed-composer-body-label"), form);
    auto* bodyBox = labelled(_bodyLabel, _body, form);
    _counter = feedLabel(QString(), QStringLiteral("feed-composer-counter"), bodyBox, true);
    _counter->setAlignment(Qt::AlignRight);
    // Relies on labelled having given its box a vertical layout, so the counter lands under the
    // field.
    bodyBox->layout()->addWidget(_counter);
    column->addWidget(bodyBox);

    // 5. Mentions.
    _mentioner = new FeedMentioner(*_store, _body, _in.mentionsOn, this);
    column->addWidget(new FeedMentionList(_mentioner, _store, form));

    // 6. Media.
    _mediaRow = new QWidget(form);
    _mediaRow->setObjectName(QStringLiteral("feed-media-row"));
    new QVBoxLayout(_mediaRow);
    _mediaRow->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_mediaRow);

    // 7. The quoted post.
    if (_in.quote) {
        auto* quote = new FeedQuoteCard(workspace::feedCardOf(*_in.quote), {}, _store, _store->clock(), form);
        quote->setObjectName(QStringLiteral("feed-composer-quote"));
        column->addWidget(quote);
    }

    // 8. Market.
    _market = new QLineEdit;
    _market->setObjectName(QStringLiteral("feed-composer-market"));
    _market->setPlaceholderText(QStringLiteral("XAUUSD"));
    _market->setMaxLength(marketMost);
    // Only hints to an on-screen keyboard. The text is not converted, and _publish sends it as it
    // stands in the field.
    _market->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    _market->setAccessibleName(QStringLiteral("Market (optional)"));
    connect(_market, &QLineEdit::textChanged, this, &_FeedComposer::refresh);
    column->addWidget(labelled(feedLabel(QStringLiteral("Market (optional)"), QString(), form), _market, form));

    // 9. The member's markets.
    _pills = new QWidget(form);
    _pills->setObjectName(QStringLiteral("feed-composer-markets"));
    if (!_in.markets.isEmpty()) {
        auto* pills = new WrapLayout(_pills, 6);
        QLabel* words = feedLabel(QStringLiteral("You trade"), QStringLiteral("feed-composer-you-trade"), _pills, true);
        words->setWordWrap(false);
        words->setFont(velkFont(theme, 11, 400));
        pills->addWidget(words);
        for (const QString& market : std::as_const(_in.markets)) {
            pills->addWidget(new FeedPill(icons::trendingUp, market, std::nullopt,
                                          [this, market] {
                                              if (!_state.publishing)
                                                  _market->setText(market);
                                          },
                                          QStringLiteral("feed-market-pill-") + market, _pills));
        }
    }
    _pills->setVisible(!_in.markets.isEmpty());
    column->addWidget(_pills);

    // 10. The attachment block.
    _attachments = new QWidget(form);
    _attachments->setObjectName(QStringLiteral("feed-composer-attachments"));
    new QVBoxLayout(_attachments);
    _attachments->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_attachments);

    // 11. The levels box.
    _levels = new QWidget(form);
    _levels->setObjectName(QStringLiteral("feed-composer-levels"));
    // Lets a plain QWidget draw the border that applyTheme gives it through a style sheet.
    _levels->setAttribute(Qt::WA_StyledBackground);
    auto* levels = new QVBoxLayout(_levels);
    levels->setContentsMargins(14, 12, 14, 12);
    levels->setSpacing(10);
    QLabel* heading = feedLabel(QStringLiteral("The trade (optional)"), QStringLiteral("feed-levels-heading"),
                                    _levels);
    heading->setFont(velkFont(theme, 13, 700));
    levels->addWidget(heading);
    _levelChips = new QWidget(_levels);
    new WrapLayout(_levelChips, 6);
    levels->addWidget(_levelChips);
    auto* prices = new QHBoxLayout;
    prices->setSpacing(8);
    // Each price field refreshes on every change, so the risk and reward line follows the typing.
    // The fields share the width equally through the stretch of 1.
    const auto priceField = [this, prices](const QString& label, const QString& key) {
        auto* field = new QLineEdit;
        field->setObjectName(key);
        field->setAccessibleName(label);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(field, &QLineEdit::textChanged, this, &_FeedComposer::refresh);
        prices->addWidget(labelled(feedLabel(label, QString(), _levels), field, _levels), 1);
        return field;
    };
    _entry = priceField(QStringLiteral("Entry"), QStringLiteral("feed-level-entry"));
    _stop = priceField(QStringLiteral("Stop"), QStringLiteral("feed-level-stop"));
    _target = priceField(QStringLiteral("Target"), QStringLiteral("feed-level-target"));
    levels->addLayout(prices);
    _ratioLine = plainLabel(QString(), _levels);
    _ratioLine->setObjectName(QStringLiteral("feed-levels-ratio"));
    levels->addWidget(_ratioLine);
    column->addWidget(_levels);

    // 12. The notice.
    _notice = new FeedLiveLine(QStringLiteral("feed-composer-notice"), form);
    column->addWidget(_notice);
    column->addStretch(1);
    return form;
}

// Also called by the constructor once the form is filled. It ends in refresh because the ratio
// line has its own font and colour, which depend on whether there is a ratio.
void _FeedComposer::applyTheme()
{
    const FeedColours colours = FeedColours::of(this);
    // The selector names the box, so the border does not spread to the labels and fields inside
    // it, as an unqualified rule would.
    if (_levels)
        _levels->setStyleSheet(QStringLiteral("#feed-composer-levels { border: 1px solid %1; border-radius: 12px; }")
                                   .arg(colours.line.name(QColor::HexArgb)));
    if (_notice)
        _notice->setColour(colours.loss);
    recolourFeedLabels(this);
    if (auto* name = findChild<ElidedText*>(QStringLiteral("feed-composer-posting-as")))
        name->setColour(colours.ink);
    refresh();
}

// Brings the lasting widgets in line with _state without creating any, so it is cheap enough for
// each keystroke and each upload report. It does not touch the media buttons or the attachments: a
// change of the preparing or publishing flag also needs their rebuild methods.
void _FeedComposer::refresh()
{
    // The ratio line is made near the end of buildForm, after the fields used below, so while it
    // is null there is nothing to fill.
    if (!_ratioLine)
        return;
    const bool editable = !_state.publishing;
    _publishButton->setText(_state.publishing ? QStringLiteral("Publishing…") : QStringLiteral("Publish post"));
    // Publishing waits for a running picker, as its items would otherwise be missing from the
    // post. _publish repeats these tests itself and does not depend on the button being disabled.
    _publishButton->setEnabled(!_state.publishing && !_state.preparing && _sayable());
    _page->setBusy(_state.publishing);
    // The fields are locked for the whole send, because _publish reads them again after the
    // uploads and they must still match the identity computed before.
    for (QWidget* field : std::initializer_list<QWidget*>{_title, _body, _market, _entry, _stop, _target})
        field->setEnabled(editable);
    for (QWidget* box : {_topics, _pills, _levelChips})
        box->setEnabled(editable);
    _bodyLabel->setText(_state.picked.isEmpty() ? QStringLiteral("Post") : QStringLiteral("Post (optional)"));
    _counter->setText(QString::number(_body->toPlainText().size()) + QLatin1Char('/') + QString::number(bodyMost));
    _levels->setVisible(_withLevels());
    const FeedColours colours = FeedColours::of(this);
    if (const std::optional<double> ratio = _ratio()) {
        // A ratio under 10 gets one decimal, a larger one none: 2.5 is shown as "Risk 1 : Reward
        // 2.5".
        _ratioLine->setText(QStringLiteral("Risk 1 : Reward ") + workspace::feedFixed(*ratio, *ratio < 10 ? 1 : 0));
        _ratioLine->setFont(velkFont(themeOf(this), 13, 700));
        setTextColour(_ratioLine, colours.ink);
    } else {
        _ratioLine->setText(QStringLiteral("Give a direction and the three prices to show risk against reward."));
        _ratioLine->setFont(velkFont(themeOf(this), 12, 400));
        setTextColour(_ratioLine, colours.muted);
    }
    // Must be worked out before the label takes the new text. Only a notice that differs from the
    // one on display scrolls the form, so typing under a standing notice does not move the view.
    const bool newNotice = !_state.notice.isEmpty() && _state.notice != _notice->text();
    _notice->setText(_state.notice);
    if (newNotice)
        revealNotice();
    // The strip shows upload progress only. Progress while preparing shares _state.progress but
    // belongs to the ring in the media row.
    if (_strip)
        _strip->setProgress(_state.publishing ? _state.progress : std::nullopt);
}

void _FeedComposer::revealNotice()
{
    // The notice ends the form, often below the fold: once laid out, the form
    // scrolls so that the member sees why nothing else happened.
    QTimer::singleShot(0, _notice, [notice = QPointer<FeedLiveLine>(_notice)] {
        if (!notice)
            return;
        // Climbs to the nearest scroll area around the notice and leaves 24 pixels of room above
        // and below it. Without such an ancestor nothing happens.
        for (QWidget* above = notice->parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(notice, 0, 24);
                return;
            }
        }
    });
}

void _FeedComposer::rebuildTopics()
{
    QLayout* layout = _topics->layout();
    clearLayout(layout);
    const QColor ink = FeedColours::of(this).ink;
    for (const ComposerTopic& topic : composerTopics()) {
        QPushButton* chip = composerChip(topic.label, QStringLiteral("feed-topic-") + topic.key,
                                         topic.key == _state.topic, _topics);
        chip->setIcon(glyphIcon(workspace::feedTopicStyle(topic.key).icon, ink));
        chip->setIconSize(QSize(14, 14));
        connect(chip, &QPushButton::clicked, this, [this, key = topic.key] {
            // _setTopic ignores a click on the topic already chosen, but the checkable chip has
            // unchecked itself by then. The rebuild that follows restores the mark and clears the
            // old one after a real change.
            _setTopic(key);
            rebuildTopics();
        });
        layout->addWidget(chip);
    }
    showLayout(layout);
}

// Recreates the strip, the two buttons and the preparing ring from the state. It must run whenever
// the items or the preparing or publishing flag change, since the new widgets take their enabled
// state and remove buttons from these once.
void _FeedComposer::rebuildMedia()
{
    QLayout* layout = _mediaRow->layout();
    clearLayout(layout);
    // The old strip goes with the cleared layout. Resetting the pointer keeps refresh from sending
    // progress to it when no new strip is made.
    _strip = nullptr;
    _mediaRow->setVisible(_canMedia());
    if (!_canMedia())
        return;
    const bool enabled = !_state.publishing && !_state.preparing;
    if (!_state.picked.isEmpty()) {
        std::function<void(const std::shared_ptr<FeedComposerItem>&)> onRemove;
        // While a picker or an upload runs the function stays empty, so the strip has no remove
        // buttons and the list cannot change under the work.
        if (enabled)
            onRemove = [this](const std::shared_ptr<FeedComposerItem>& item) { removeItem(item); };
        _strip = new FeedPickedStrip(_state.picked, std::move(onRemove),
                                     _state.publishing ? _state.progress : std::nullopt, _mediaRow);
        layout->addWidget(_strip);
    }
    auto* buttons = new QWidget(_mediaRow);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const int limit = _limit();
    const int count = int(_state.picked.size());
    const bool video = _hasVideo();
    QString photoLabel = QStringLiteral("Photo");
    // The count belongs to photos: two of four read "Photo 2/4". With nothing picked, or with a
    // video, the plain word stays.
    if (count > 0 && !video)
        photoLabel += QLatin1Char(' ') + QString::number(count) + QLatin1Char('/') + QString::number(limit);
    const QColor ink = FeedColours::of(this).ink;
    QPushButton* photo = composerOutlined(photoLabel, QStringLiteral("feed-attach-photo"), buttons);
    photo->setIcon(glyphIcon(icons::image, ink));
    // A post holds either photos up to the limit or a single video. Photos are thus closed once a
    // video is picked, and the video button below needs an empty selection. _pickMedia applies the
    // same rule again.
    photo->setEnabled(enabled && !video && count < limit);
    connect(photo, &QPushButton::clicked, this, [this] { _pickMedia(false); });
    row->addWidget(photo);
    QPushButton* film = composerOutlined(QStringLiteral("Video"), QStringLiteral("feed-attach-video"), buttons);
    film->setIcon(glyphIcon(icons::play, ink));
    film->setEnabled(enabled && count == 0);
    connect(film, &QPushButton::clicked, this, [this] { _pickMedia(true); });
    row->addWidget(film);
    if (_state.preparing) {
        const FeedColours colours = FeedColours::of(this);
        row->addWidget(new PreparingRing(_state.progress, colours.neutral, buttons));
        QLabel* text = feedLabel(QStringLiteral("Preparing…"), QStringLiteral("feed-preparing"), buttons, true);
        text->setWordWrap(false);
        text->setFont(velkFont(themeOf(this), 12, 400));
        setTextColour(text, colours.muted);
        row->addWidget(text);
    }
    row->addStretch(1);
    layout->addWidget(buttons);
    showLayout(layout);
}

// Shows the attached trade or P&L, the buttons for what may still be attached, and an explanation
// while nothing is attached. The trade and the P&L exclude each other, as each picker clears the
// other's result.
void _FeedComposer::rebuildAttachments()
{
    QLayout* layout = _attachments->layout();
    clearLayout(layout);
    const bool show = _canLink() || _canAttach() || _canShare();
    _attachments->setVisible(show);
    if (!show)
        return;
    // The cast holds because buildForm gives this container a QVBoxLayout; it is needed for
    // addSpacing. The general spacing is zero, so the gaps come only from those calls.
    auto* column = static_cast<QVBoxLayout*>(layout);
    column->setSpacing(0);
    const bool publishing = _state.publishing;
    if (_state.trade) {
        FeedPickedTradeInputs inputs;
        inputs.trade = *_state.trade;
        inputs.topic = _state.topic;
        inputs.showAmount = _state.showAmount;
        inputs.publishing = publishing;
        // Called from the card that the rebuild will remove, so the rebuild waits for the next
        // turn of the event loop and the card can finish its handler first. The amount choice goes
        // with the trade, so the next one starts hidden.
        inputs.onRemove = [this] {
            _state.trade.reset();
            _state.showAmount = false;
            QTimer::singleShot(0, this, [this] { rebuildAll(); });
        };
        // Only records the choice for _publish; nothing else in the form depends on it, so no
        // rebuild follows.
        inputs.onShowAmount = [this](bool on) { _state.showAmount = on; };
        column->addWidget(_pickedTrade(inputs, _attachments));
    } else if (_state.pnl) {
        column->addWidget(_pickedPnl(*_state.pnl, publishing,
                                     [this] {
                                         _state.pnl.reset();
                                         QTimer::singleShot(0, this, [this] { rebuildAll(); });
                                     },
                                     _attachments));
    }
    // In a journal the kind not yet attached remains on offer, worded as "instead", since picking
    // it replaces the present one. For an idea with a linked position neither button is left.
    const bool tradeButton = !_state.trade && (_canLink() || _canAttach());
    const bool pnlButton = !_state.pnl && _canShare();
    const bool attached = _state.trade || _state.pnl;
    if (tradeButton || pnlButton) {
        if (attached)
            column->addSpacing(6);
        auto* buttons = new QWidget(_attachments);
        auto* row = new WrapLayout(buttons, 8);
        if (tradeButton) {
            QPushButton* button = _canLink()
                ? composerOutlined(QStringLiteral("Link my open position"), QStringLiteral("feed-link-position"), buttons)
                : composerOutlined(_state.pnl ? QStringLiteral("Attach a closed trade instead")
                                              : QStringLiteral("Attach a closed trade"),
                                   QStringLiteral("feed-attach-trade"), buttons);
            button->setEnabled(!publishing);
            connect(button, &QPushButton::clicked, this, [this] { _pickTrade(); });
            row->addWidget(button);
        }
        if (pnlButton) {
            const QString label = _state.trade ? QStringLiteral("Share my P&L instead") : QStringLiteral("Share my P&L");
            // A button reads "&" as the mark of its shortcut letter.
            QPushButton* button = composerOutlined(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                                   QStringLiteral("feed-share-pnl"), buttons);
            // Set from the undoubled label, so a screen reader gets the plain "P&L".
            button->setAccessibleName(label);
            button->setEnabled(!publishing);
            connect(button, &QPushButton::clicked, this, [this] { _pickPnl(); });
            row->addWidget(button);
        }
        column->addWidget(buttons);
    }
    // The combined case is tested before the single ones; in another order a journal that offers
    // both would explain only one of them.
    if (!attached) {
        QString text;
        if (_canLink())
            text = QStringLiteral("Velk reads the position from your broker account, follows it live on the post and "
                                  "says how it ended.");
        else if (_canShare() && _canAttach())
            text = QStringLiteral("Velk reads the trade or your P&L from your broker account, so it shows as "
                                  "verified. Your account number is never shown.");
        else if (_canShare())
            text = QStringLiteral("Velk reads your P&L from your broker account, so it shows as verified. Your "
                                  "account number is never shown.");
        else if (_canAttach())
            text = QStringLiteral("Velk reads the trade from your broker account, so it shows as verified. Your "
                                  "account number is never shown.");
        if (!text.isEmpty()) {
            column->addSpacing(6);
            QLabel* label = feedLabel(text, QStringLiteral("feed-attach-explanation"), _attachments, true);
            label->setFont(velkFont(themeOf(this), 11, 400));
            setTextColour(label, FeedColours::of(this).muted);
            column->addWidget(label);
        }
    }
    showLayout(layout);
}

// Direction and timeframe chips share one row and one builder. The last argument tells which
// setter a click reaches, and the value is also the word that is stored and sent.
void _FeedComposer::rebuildLevels()
{
    QLayout* layout = _levelChips->layout();
    clearLayout(layout);
    const auto chip = [this, layout](const QString& label, const QString& value, bool selected, bool direction) {
        QPushButton* button = composerChip(label, QStringLiteral("feed-level-chip-") + value, selected, _levelChips);
        connect(button, &QPushButton::clicked, this, [this, value, direction] {
            if (direction)
                setDirection(value);
            else
                setTimeframe(value);
        });
        layout->addWidget(button);
    };
    chip(QStringLiteral("Long"), QStringLiteral("long"), _state.direction == u"long", true);
    chip(QStringLiteral("Short"), QStringLiteral("short"), _state.direction == u"short", true);
    for (const QString& frame : composerTimeframes())
        chip(frame, frame, _state.timeframe == frame, false);
    showLayout(layout);
}

// The full redraw for changes that touch several rows, such as the start and end of publishing. It
// replaces widgets, so callbacks that come from the trade or P&L card defer it with a zero timer.
void _FeedComposer::rebuildAll()
{
    rebuildTopics();
    rebuildMedia();
    rebuildAttachments();
    rebuildLevels();
    refresh();
}

// A second click on the same chip takes the choice back: "long" twice leaves no direction, and the
// ratio disappears. The rebuild is deferred because it replaces the very chip whose click is being
// handled.
void _FeedComposer::setDirection(const QString& direction)
{
    if (_state.publishing)
        return;
    _state.direction = _state.direction == direction ? QString() : direction;
    QTimer::singleShot(0, this, [this] {
        rebuildLevels();
        refresh();
    });
}

// Toggles like the direction, but the timeframe has no part in the ratio; it is sent only along
// with a complete set of levels.
void _FeedComposer::setTimeframe(const QString& timeframe)
{
    if (_state.publishing)
        return;
    _state.timeframe = _state.timeframe == timeframe ? QString() : timeframe;
    QTimer::singleShot(0, this, [this] {
        rebuildLevels();
        refresh();
    });
}

void _FeedComposer::removeItem(const std::shared_ptr<FeedComposerItem>& item)
{
    if (_state.publishing || _state.preparing)
        return;
    // Compares shared pointers, so just this item goes, even if the same picture was picked twice.
    // The remaining items keep their serials and any finished upload.
    _state.picked.removeAll(item);
    // The strip that asked is rebuilt once its click has ended.
    QTimer::singleShot(0, this, [this] {
        rebuildMedia();
        refresh();
    });
}

// Drops the attachment, because an idea links an open position and a journal holds a closed trade
// or P&L, and neither fits the other topic. Text, market, media and typed levels are kept. The
// media row needs no rebuild, as it does not depend on the topic.
void _FeedComposer::_setTopic(const QString& topic)
{
    if (topic == _state.topic || _state.publishing)
        return;
    _state.topic = topic;
    _state.trade.reset();
    _state.showAmount = false;
    _state.pnl.reset();
    rebuildAttachments();
    rebuildLevels();
    refresh();
}

void _FeedComposer::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. The flag keeps the requested pickers
    // from opening a second time and the focus from being pulled back to the text.
    if (_started)
        return;
    _started = true;
    // After the first frame, so that a picker opens over a composer in view.
    QTimer::singleShot(0, this, [this] { start(); });
    _body->setFocus(Qt::OtherFocusReason);
}

// Opens whatever the caller asked for at the start. The tasks are not awaited, and a QCoro task
// begins at once, so a media picker and a trade or P&L picker may both be started here. A start
// word the topic does not allow is ignored.
void _FeedComposer::start()
{
    if (!_shown())
        return;
    // "video" asks for a video; any other non-empty word asks for photos. _pickMedia then checks
    // the rest of the conditions.
    if (!_in.attach.isEmpty() && _in.mediaOn && !_in.quote)
        _pickMedia(_in.attach == u"video");
    if (_in.start == u"pnl" && _canShare())
        _pickPnl();
    else if (_in.start == u"trade" && (_canLink() || _canAttach()))
        _pickTrade();
}

// Lets the member choose an open position for an idea or a closed trade for a journal, then makes
// it the only attachment. Cancelling changes nothing, since the state is written only after a
// result has arrived.
QCoro::Task<void> _FeedComposer::_pickTrade()
{
    if (_state.publishing || !_store)
        co_return;
    QPointer<_FeedComposer> self(this);
    QCoro::Task<std::optional<Json>> picking = pickFeedTrade(this, *_store, _in.owner, _state.topic == idea);
    const std::optional<Json> trade = co_await std::move(picking);
    // The order matters: the composer may have been deleted during the wait, so the guarded
    // pointer is tested before _shown or another member is used.
    if (!self || !_shown() || !trade || !_store)
        co_return;
    _state.trade = *trade;
    // Kept so that _publish can tell when the member has switched accounts since, and then refuse
    // a trade that belongs to the earlier one.
    _state.accountId = _store->accountId();
    _state.showAmount = false;
    _state.pnl.reset();
    _state.notice.clear();
    // For an idea the linked position takes the place of the typed levels, so these are emptied
    // and do not come back if the position is removed later.
    if (_state.topic == idea) {
        _state.direction.clear();
        _state.timeframe.clear();
        for (QLineEdit* field : {_entry, _stop, _target})
            field->clear();
    }
    // A market the member has typed wins; the trade's symbol fills only a blank field.
    if (_market->text().trimmed().isEmpty())
        _market->setText(workspace::feedMarketOf(feedText(*trade, "symbol")));
    rebuildAll();
}

// Works like _pickTrade with the roles exchanged: the P&L replaces an attached trade. It names no
// single market, so that field is left alone.
QCoro::Task<void> _FeedComposer::_pickPnl()
{
    if (_state.publishing || !_store)
        co_return;
    QPointer<_FeedComposer> self(this);
    QCoro::Task<std::optional<FeedPnlPick>> picking = pickFeedPnl(this, *_store, _in.owner);
    const std::optional<FeedPnlPick> pnl = co_await std::move(picking);
    if (!self || !_shown() || !pnl || !_store)
        co_return;
    _state.pnl = *pnl;
    _state.accountId = _store->accountId();
    _state.trade.reset();
    _state.showAmount = false;
    _state.notice.clear();
    rebuildAll();
}

// Runs one picker at a time and appends its results. The preparing flag is raised before the first
// wait, which shuts out a second picker, removals and publishing until the end of the method
// lowers it.
QCoro::Task<void> _FeedComposer::_pickMedia(bool video)
{
    if (_state.publishing || _state.preparing || !_canMedia() || !_store)
        co_return;
    // With a limit of 4 and 3 photos picked the room is 1. A video needs an empty selection;
    // photos need room and no video among the items.
    const int room = _limit() - int(_state.picked.size());
    if (video ? !_state.picked.isEmpty() : (_hasVideo() || room <= 0))
        co_return;
    QPointer<_FeedComposer> self(this);
    _state.preparing = true;
    _state.progress.reset();
    _state.notice.clear();
    rebuildMedia();
    refresh();
    try {
        workspace::FeedPicks picks;
        if (video) {
            // The picker may report after the composer has gone, so the callback holds a guarded
            // pointer, not this. It rebuilds the row because the ring takes its progress only on
            // construction.
            std::function<void(double)> onProgress = [self](double fraction) {
                if (self && self->_shown()) {
                    self->_state.progress = fraction;
                    self->rebuildMedia();
                }
            };
            QCoro::Task<workspace::FeedPicks> picking = _media.video(*_store, std::move(onProgress));
            picks = co_await std::move(picking);
        } else {
            picks = co_await _media.photos(*_store, room);
        }
        if (!self || !_shown())
            co_return;
        // A picker that returns more than was asked for is cut to the room, so the limit holds
        // whatever it delivers.
        const qsizetype take = video ? 1 : room;
        for (qsizetype i = 0; i < picks.picked.size() && i < take; ++i) {
            auto item = std::make_shared<FeedComposerItem>();
            item->picked = picks.picked.at(i);
            // Numbers are not reused within a composer, so removing a photo and picking it again
            // counts as a new item in the request's identity.
            item->serial = ++_serials;
            _state.picked.append(item);
        }
        _state.notice = picks.notice;
    } catch (...) {
        if (!self || !_shown())
            co_return;
        _state.notice = QStringLiteral("That could not be opened. Try again.");
    }
    _state.preparing = false;
    _state.progress.reset();
    rebuildMedia();
    refresh();
}

// Checks the accounts and levels, builds the optional parts, settles the request's identity,
// uploads and then posts. Each refused check returns before the publishing flag is set, so the
// form stays editable. Later failures land in the catch block and the form is opened again below
// it.
QCoro::Task<void> _FeedComposer::_publish()
{
    if (_state.publishing || _state.preparing || !_sayable() || !_store || _store->owner() != _in.owner)
        co_return;
    QPointer<_FeedComposer> self(this);
    workspace::VelkStore& store = *_store;
    // The trade was chosen under the account recorded by the picker. If another one is open now,
    // it is dropped and the member is asked again, so no request pairs a trade with the wrong
    // account. The P&L gets the same check next.
    if (_state.trade && store.accountId() != _state.accountId) {
        _state.trade.reset();
        _state.showAmount = false;
        _state.notice = QStringLiteral("You opened another trading account. Choose the trade again.");
        rebuildAll();
        co_return;
    }
    if (_state.pnl && store.accountId() != _state.accountId) {
        _state.pnl.reset();
        _state.notice = QStringLiteral("You opened another trading account. Choose the P&L again.");
        rebuildAll();
        co_return;
    }
    const bool withLevels = _levelsStarted();
    const std::optional<double> ratio = _ratio();
    // Levels once begun must be complete and consistent. The missing direction is reported first,
    // because without it the correct sides of stop and target cannot be named.
    if (withLevels && !ratio) {
        _state.notice = _state.direction.isEmpty()
            ? QStringLiteral("Choose Long or Short for the prices, or clear them.")
            : _state.direction == u"long" ? QStringLiteral("For a long idea the stop is below the entry and the target above it.")
                                          : QStringLiteral("For a short idea the stop is above the entry and the target below it.");
        refresh();
        co_return;
    }

    // The parts of the request.
    std::optional<Json> levels;
    if (withLevels) {
        Json value = Json::object();
        value["direction"] = _state.direction.toStdString();
        // Dereferencing is sound in this block: withLevels together with the check above means
        // _ratio succeeded, and it does so only when all three prices can be read.
        value["entry"] = priceJson(*_price(_entry->text()));
        value["stop"] = priceJson(*_price(_stop->text()));
        value["target"] = priceJson(*_price(_target->text()));
        if (!_state.timeframe.isEmpty())
            value["timeframe"] = _state.timeframe.toStdString();
        levels = std::move(value);
    }
    std::optional<Json> trade;
    if (_state.trade) {
        Json value = Json::object();
        value["accountId"] = _state.accountId.toStdString();
        value["ticket"] = feedText(*_state.trade, "ticket").toStdString();
        // Left out unless the member chose it, and limited to the journal topic. The P&L below
        // differs: it always states showAmount, true or false.
        if (_state.topic == journal && _state.showAmount)
            value["showAmount"] = true;
        trade = std::move(value);
    }
    std::optional<Json> pnl;
    if (_state.pnl) {
        Json value = Json::object();
        value["accountId"] = _state.accountId.toStdString();
        value["period"] = _state.pnl->period.toStdString();
        value["showAmount"] = _state.pnl->showAmount;
        pnl = std::move(value);
    }
    const std::optional<QString> quoteOf = _in.quote ? std::optional<QString>(feedText(*_in.quote, "id"))
                                                     : std::nullopt;
    const QStringList mentions = _mentioner->ids();

    // The identity stays while the inputs stay.
    QStringList parts{_state.topic, _market->text(), _title->text(), _body->toPlainText(), canonical(levels),
                      canonical(trade), canonical(pnl),
                      quoteOf ? QString::fromUtf8(models::encodeJson(models::jsonText(*quoteOf)))
                              : QStringLiteral("null"),
                      QString::fromUtf8(models::encodeJson(textList(mentions)))};
    // The serial stands for the item, so the identity does not depend on whether an upload has
    // finished. Storing an uploaded key thus does not make a retry look like a different post.
    for (const auto& item : std::as_const(_state.picked))
        parts << QStringLiteral("media:") + QString::number(item->serial);
    // The zero character keeps neighbouring parts apart: a title "ab" with body "c" must not give
    // the same text as "a" with "bc".
    const QString fingerprint = parts.join(QChar(0));
    // A retry with nothing changed, say after a lost connection, sends the same id as the first
    // attempt. Any edit, down to one added space, makes a new one.
    if (_state.fingerprint != fingerprint) {
        _state.fingerprint = fingerprint;
        _state.sendId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // The flag goes up before rebuildAll so that the new buttons and strip are created locked.
    // With media the progress starts at 0.0, which the bar shows as busy; without media there is
    // no bar.
    _state.publishing = true;
    _state.notice.clear();
    _state.progress = _state.picked.isEmpty() ? std::nullopt : std::optional<double>(0.0);
    rebuildAll();

    // A separate list over the same shared items: the loop is unaffected by changes to
    // _state.picked, while the keys stored on the items are still there for the next attempt.
    const FeedComposerItems items = _state.picked;
    try {
        const qsizetype count = items.size();
        for (qsizetype i = 0; i < count; ++i) {
            const std::shared_ptr<FeedComposerItem>& item = items.at(i);
            // Uploaded in an earlier attempt. If the second of three photos failed, the retry
            // begins with the second and does not send the first again.
            if (item->picked.uploaded)
                continue;
            // The callbacks are named before the wait: a temporary with a
            // destructor inside a co_await expression is not safe with this compiler.
            std::function<void(double)> onProgress = [self, i, count](double fraction) {
                if (self && self->_shown()) {
                    // Every item has an equal share of the bar, whatever its size. Halfway through
                    // the second of four gives (1 + 0.5) / 4 = 0.375.
                    self->_state.progress = (double(i) + fraction) / double(count);
                    self->refresh();
                }
            };
            // Holds the guarded pointer by value, so it can still be asked after the composer is
            // deleted, and then answers true.
            std::function<bool()> cancelled = [self] { return !self || !self->_shown(); };
            QCoro::Task<QString> uploading = _media.upload(store.api(), item->picked.outgoing, QStringLiteral("post"),
                                                           std::move(onProgress), std::move(cancelled));
            const QString key = co_await std::move(uploading);
            if (!self)
                co_return;
            // Stored as soon as it is known, so a failure of a later item or of the post itself
            // does not cost this upload.
            item->picked.uploaded = key;
        }
        // The fields and the topic are read here, after the uploads. They still equal what the
        // identity was computed from, as the inputs are disabled and _setTopic refuses changes
        // while publishing.
        Json body = Json::object();
        body["action"] = "post";
        body["id"] = _state.sendId.toStdString();
        body["topic"] = _state.topic.toStdString();
        body["symbol"] = _market->text().toStdString();
        body["title"] = _title->text().toStdString();
        body["body"] = _body->toPlainText().toStdString();
        // The levels are spread over the top level of the request, beside "symbol" and "title",
        // whereas the trade and the P&L stay nested under their own names.
        if (levels) {
            for (const auto& [key, value] : levels->items())
                body[key] = value;
        }
        if (trade)
            body["trade"] = *trade;
        if (pnl)
            body["pnl"] = *pnl;
        if (quoteOf)
            body["quoteOf"] = quoteOf->toStdString();
        if (!mentions.isEmpty())
            body["mentions"] = textList(mentions);
        if (!items.isEmpty()) {
            Json keys = Json::array();
            // By now each item has its key, either from the loop above or from an earlier attempt.
            // The order is that of the strip.
            for (const auto& item : items)
                keys.push_back(item->picked.uploaded.value_or(QString()).toStdString());
            body["media"] = std::move(keys);
        }
        QCoro::Task<Json> sending = store.api().post(workspace::feedPath, std::move(body));
        const Json answer = co_await std::move(sending);
        if (!self)
            co_return;
        // Closes only for the owner the composer was opened for. If the store has another owner by
        // now, the form is unlocked below and no post is handed back.
        if (_shown() && _store && _store->owner() == _in.owner) {
            _state.publishing = false;
            _state.progress.reset();
            close(models::object(answer, "post"));
            co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        // Takes in failures of the uploads as well as of the post. The text, the items and the id
        // stay in place, so publishing again resumes from here.
        if (_shown())
            _state.notice = failureSentence(std::current_exception());
    }
    if (_shown()) {
        _state.publishing = false;
        _state.progress.reset();
        rebuildAll();
    }
}

// The page carries its result as a QVariant, which openFeedComposer unpacks. The publishing flag
// is lowered before this call, since refresh uses it to mark the page as busy.
void _FeedComposer::close(const Json& post)
{
    _page->finish(QVariant::fromValue(post));
}

// ---- Openers -------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> openFeedComposer(QWidget* context, workspace::VelkStore& store,
                                                  FeedComposerInputs inputs, FeedComposerMedia media)
{
    // The store may be destroyed while the page is open, so it is watched, and after the wait a
    // result without a store is dropped.
    QPointer<workspace::VelkStore> guard(&store);
    // std::function needs a copyable callable and may call it more than once, so the inputs and
    // media are copied into the composer, not moved out of the lambda.
    std::function<QWidget*(QWidget*)> builder = [&store, inputs = std::move(inputs),
                                                 media = std::move(media)](QWidget* parent) -> QWidget* {
        return new _FeedComposer(store, inputs, media, parent);
    };
    QCoro::Task<QVariant> opening = openFeedFull(context, std::move(builder));
    const QVariant result = co_await std::move(opening);
    // A page closed without publishing yields no Json value, so the caller receives nothing and
    // can tell it from a published post.
    if (!guard || !result.canConvert<Json>())
        co_return std::nullopt;
    co_return result.value<Json>();
}

// Opens the composer on a quoted post, which is taken by value so that the coroutine owns it. A
// quote gets no media, trade or P&L, as those checks all refuse one; levels remain possible, so
// their feature is looked up here.
QCoro::Task<std::optional<Json>> showFeedQuote(QWidget* context, workspace::VelkStore& store, Json post)
{
    const workspace::FeedSelf& self = workspace::FeedSelf::of(store);
    // One feature governs both the photo and the founder badge. Without it the face falls back to
    // its base avatar.
    const bool badges = workspace::feedCan(self.features(), "badges");
    FeedComposerInputs inputs;
    inputs.owner = store.owner();
    inputs.author = self.author();
    inputs.photo = badges ? self.photo() : QString();
    inputs.ownerBadge = badges && self.ownerBadge();
    const QString topic = workspace::feedString(post, "topic");
    // The quote starts on the topic of the quoted post if the composer has a chip for it, else on
    // the trade idea. It is read before the post is moved into the inputs.
    inputs.topic = topic == u"idea" || topic == u"journal" || topic == u"question" ? topic : idea;
    inputs.levelsOn = workspace::feedCan(self.features(), "levels");
    inputs.mentionsOn = self.mentions();
    inputs.quote = std::move(post);
    // The media functions are left empty on purpose of the quote: _canMedia is false for it in any
    // case, so none of them is called.
    QCoro::Task<std::optional<Json>> composing = openFeedComposer(context, store, std::move(inputs), FeedComposerMedia{});
    co_return co_await std::move(composing);
}

} // namespace velk::ui

#include "moc_quenzar_feed_composer.cpp"
