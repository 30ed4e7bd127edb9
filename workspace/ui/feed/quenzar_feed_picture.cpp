/*
 * Turns a feed post into a PNG and hands it to a sharer. shareFeedPostPicture runs the whole path:
 * it names the picture, waits for the bytes, passes them to the sharer in use and shows the
 * resulting sentence in a snack bar. On the way feedPostPicture gives the author's photo a limited
 * time to load, and feedPictureBytes then builds a view that is never shown, lays it out by hand
 * and renders it in one synchronous call. The sharer lives in one shared slot, which is filled
 * with the file dialog version when it is empty.
 */
#include "workspace/ui/feed/quenzar_feed_picture.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QFileDialog>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QResizeEvent>
#include <QSaveFile>

#include <QCoroFuture>

#include <exception>

namespace velk::ui {

namespace {

// The longest a picture waits for the author's photo, three seconds; after that it is drawn with
// whatever is there.
constexpr qint64 pictureWarmMs = 3'000;
// Used for the view's palette and for the image's first fill; the two have to agree, or uncovered
// edges would show in another colour.
const QRgb pictureBackground = 0xFF131519;

// The logo of the footer, drawn at 15 × 15 from the full-size mark.
class PictureLogo final : public QWidget {
public:
    PictureLogo() { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without a logo image nothing is painted, but the fixed size still keeps its place in the
        // footer.
        if (velkLogoImage().isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintVelkLogo(painter, QRectF(rect()));
    }
};

// What showing a widget does to its tree, without showing it: every pending
// resize is delivered and every layout placed, parents before children.
void layOutHidden(QWidget* widget)
{
    // Qt holds back the resize event of a hidden widget and marks it as pending. It is sent by
    // hand here and the mark cleared, so that it is not delivered a second time.
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(widget->size(), QSize());
        QApplication::sendEvent(widget, &resize);
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    // Activating the layout gives the children their sizes, so it has to come before the walk down
    // to them.
    if (QLayout* layout = widget->layout())
        layout->activate();
    for (QObject* child : widget->children()) {
        auto* below = qobject_cast<QWidget*>(child);
        // A child hidden on purpose stays out, as showing would leave it.
        if (below && !below->isWindow()
            && !(below->testAttribute(Qt::WA_WState_ExplicitShowHide) && below->isHidden()))
            layOutHidden(below);
    }
}

// Completes when the picture of `identity` is ready or failed, or after the
// warm-up limit on `timers`, whichever comes first.
QCoro::Task<void> warmPicture(NetworkPictures& pictures, QString identity, QUrl url, platform::TimerFactory& timers)
{
    // Loading is asked for before the state is read, so a photo that is already there, or has
    // already failed, ends the wait at once.
    pictures.load(identity, url);
    const auto settled = [&pictures, identity] {
        const NetworkPictures::State state = pictures.state(identity);
        return state == NetworkPictures::State::ready || state == NetworkPictures::State::failed;
    };
    if (settled())
        co_return;
    // The promise is shared because both callbacks below hold it through their copies of finish.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const auto finish = [done] {
        // The timer and the picture's signal can both arrive; the first one finishes the promise
        // and the later one changes nothing.
        if (!done->future().isFinished())
            done->finish();
    };
    // Receiver of both connections: when the coroutine ends, its destruction cuts them, so a late
    // signal reaches nothing. The timer is declared after it and is therefore destroyed first,
    // while its parent object still exists.
    QObject scope;
    std::unique_ptr<platform::Timer> limit = timers.createTimer(&scope);
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, &scope, finish);
    QObject::connect(&pictures, &NetworkPictures::finished, &scope, [finish, identity](const QString& finished) {
        // The signal tells of other pictures too, so the identity is compared before the wait is
        // ended.
        if (finished == identity)
            finish();
    });
    limit->start(pictureWarmMs);
    QFuture<void> waiting = done->future();
    co_await waiting;
}

} // namespace

// --- The picture's view -------------------------------------------------------------

FeedPostPicture::FeedPostPicture(workspace::VelkStore* store, const Json& post, const Json& features,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-post-picture"));
    // Settings of its own: the desktop's reduced motion and text size never
    // reach what is drawn.
    new FakePlatformSettings(this);
    const VelkTheme& theme = velkTheme(true, true);
    applyVelkTheme(this, theme);
    QFont base = theme.font;
    base.setHintingPreference(QFont::PreferNoHinting);
    // Subpixel smoothing tints glyph edges for one kind of screen, which would be baked into a
    // picture seen on others.
    base.setStyleStrategy(QFont::NoSubpixelAntialias);
    setFont(base);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(pictureBackground));
    setPalette(palette);
    setFixedWidth(feedPictureWidth);

    FeedPostCardInputs inputs;
    inputs.post = post;
    inputs.store = store;
    // Tells the card that it is drawn for a picture instead of the live feed.
    inputs.picture = true;
    inputs.setFeatures(features);
    // The card is made in its place, so it is built once, in the dark theme.
    auto* motion = new FeedDecorMotion(nullptr, nullptr, nullptr, this);
    motion->layout()->addWidget(new FeedPostCard(std::move(inputs), motion));

    auto* foot = new QWidget;
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(0, 0, 0, 0);
    footRow->setSpacing(6);
    footRow->addStretch(1);
    footRow->addWidget(new PictureLogo, 0, Qt::AlignVCenter);
    auto* host = new ElidedText(QStringLiteral("Quenzar Velk \u00B7 ") + platform::ServiceOrigin::build().host());
    host->setObjectName(QStringLiteral("feed-picture-foot"));
    host->setFont(velkFont(theme, 12, 600));
    host->setColour(QColor::fromRgba(0xFF8A93A6));
    footRow->addWidget(host, 0, Qt::AlignVCenter);
    footRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(12);
    column->addWidget(motion);
    column->addWidget(foot);
}

FeedPostPicture::~FeedPostPicture() = default;

// Does by hand what showing the widget would do. It has to run before render(), which takes the
// image size from the height settled here.
void FeedPostPicture::layOut()
{
    ensurePolished();
    // The height of 900 is provisional; the first pass replaces it with the measured one.
    resize(feedPictureWidth, 900);
    // Twice: wrapped texts settle their heights once their widths are known.
    for (int pass = 0; pass < 2; ++pass) {
        layOutHidden(this);
        // A layout that does not depend on its width answers -1 here, and the maximum with its
        // minimum height then gives a usable value.
        const int height = layout()->totalHeightForWidth(feedPictureWidth);
        resize(feedPictureWidth, std::max(height, layout()->totalMinimumSize().height()));
    }
    // The last resize came after the last placing, so the children are placed once more for the
    // final height.
    layOutHidden(this);
}

QImage FeedPostPicture::render()
{
    // The height is rounded up so that a part row at the bottom is kept: at a ratio of 1.5, for
    // instance, a height of 301 gives 451.5 and so 452 rows.
    QImage image(QSize(int(feedPictureWidth * feedPictureRatio), int(std::ceil(height() * feedPictureRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set on the image, the widgets paint in their own units and are scaled to its
    // pixels.
    image.setDevicePixelRatio(feedPictureRatio);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn; this also
    // covers the rounded-up row.
    image.fill(QColor::fromRgba(pictureBackground));
    // The class name is needed because this render() hides the one of QWidget.
    QWidget::render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// Returns none when the view has no height, the PNG cannot be written or a standard exception is
// thrown, so the caller has a single case of failure to handle.
std::optional<QByteArray> feedPictureBytes(workspace::VelkStore* store, const Json& post, const Json& features)
{
    try {
        // Made, drawn and gone within this call: the view never outlives it.
        FeedPostPicture view(store, post, features);
        view.layOut();
        if (view.height() <= 0)
            return std::nullopt;
        const QImage image = view.render();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image))
            return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> feedPostPicture(QWidget* context, workspace::VelkStore& store, Json post,
                                                       Json features)
{
    // The wait for the photo can outlast the page or the store, so both are guarded here and
    // checked again before anything is drawn.
    QPointer<QWidget> guard(context);
    QPointer<workspace::VelkStore> storeGuard(&store);
    if (!context)
        co_return std::nullopt;
    // The logo is bundled: reading it once keeps it for every later picture.
    (void)velkLogoImage();
    // There is something to wait for only with the badges feature and a usable photo address;
    // otherwise the picture is drawn at once.
    if (workspace::feedCan(features, "badges")) {
        const QString photo = workspace::feedPhoto(post);
        if (const std::optional<QUrl> address = workspace::feedMemberPicture(store.api().origin(), photo)) {
            QCoro::Task<void> warming =
                warmPicture(NetworkPictures::of(store), photo, *address, store.api().timers());
            co_await std::move(warming);
        }
    }
    if (!guard || !storeGuard)
        co_return std::nullopt;
    co_return feedPictureBytes(&store, post, features);
}

// Keeps only a to z and 0 to 9 of the lowered symbol, so the name holds no separators: "XAU/USD"
// gives "quenzar-xauusd-" and the day. A symbol with none of these characters becomes "post".
QString feedPictureName(const Json& post, const platform::Clock& clock)
{
    QString market;
    for (const QChar c : workspace::feedString(post, "symbol").toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            market.append(c);
    }
    if (market.isEmpty())
        market = QStringLiteral("post");
    const qint64 created = workspace::feedCount(post, "createdAt");
    // A creation time below 1 counts as absent and today is used instead; both are taken in
    // Cambodian time, so the day does not follow the computer's zone.
    const QDateTime day = created >= 1 ? models::cambodiaFromMillis(double(created)) : models::cambodiaNow(clock);
    return QStringLiteral("quenzar-") + market + u'-' + day.toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".png");
}

// --- Sharers ------------------------------------------------------------------------------

QCoro::Task<QString> DeviceFeedPictureSharer::share(QWidget* context, QByteArray png, QString name,
                                                    std::optional<QRect> origin)
{
    Q_UNUSED(origin);
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, QStringLiteral("Save picture"));
    dialog->setObjectName(QStringLiteral("feed-picture-save"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG picture (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(name);
    QPointer<QFileDialog> guard(dialog);
    // Ends with the dialog's answer, or as cancelled when the dialog goes
    // away with its window unanswered.
    auto answered = std::make_shared<QPromise<int>>();
    answered->start();
    // Finishing and destruction can both report, as the dialog is deleted after its answer; only
    // the first result is kept.
    const auto answer = [answered](int result) {
        if (!answered->future().isFinished()) {
            answered->addResult(result);
            answered->finish();
        }
    };
    QObject::connect(dialog, &QDialog::finished, dialog, answer);
    // Connected without a receiver, and the callback owns a share of the promise, so a dialog
    // destroyed together with its window still ends the wait.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(QDialog::Rejected); });
    dialog->open();
    QFuture<int> waiting = answered->future();
    const int result = co_await waiting;
    QString path;
    if (guard) {
        if (result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
            path = guard->selectedFiles().constFirst();
        guard->deleteLater();
    }
    // Cancelling gives an empty sentence, for which the caller shows no message.
    if (path.isEmpty())
        co_return QString();
    // QSaveFile writes beside the target and replaces it only on commit, so a failed write leaves
    // an existing file as it was.
    QSaveFile file(path);
    // A short write counts as a failure too. The exception is caught in shareFeedPostPicture,
    // which shows a sentence of its own.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw std::runtime_error("The picture could not be written.");
    co_return QStringLiteral("Picture saved");
}

namespace {

// Returned by reference, so that setting, resetting and filling all act on the same pointer.
std::shared_ptr<FeedPictureSharer>& pictureSharerSlot()
{
    static std::shared_ptr<FeedPictureSharer> sharer;
    return sharer;
}

} // namespace

// The reference holds only until the slot is set or reset. Code that waits in between needs its
// own shared pointer, as shareFeedPostPicture takes.
FeedPictureSharer& feedPictureSharer()
{
    std::shared_ptr<FeedPictureSharer>& sharer = pictureSharerSlot();
    if (!sharer)
        sharer = std::make_shared<DeviceFeedPictureSharer>();
    return *sharer;
}

void setFeedPictureSharer(std::shared_ptr<FeedPictureSharer> sharer) { pictureSharerSlot() = std::move(sharer); }

// Empties the slot; the next share fills it with the file dialog sharer again.
void resetFeedPictureSharer() { pictureSharerSlot().reset(); }

// Does nothing for a post that is not the member's own.
QCoro::Task<void> shareFeedPostPicture(QWidget* context, workspace::VelkStore& store, Json post, Json features)
{
    if (!workspace::feedFlag(post, "mine") || !context)
        co_return;
    // The window is kept rather than the context, so the outcome can still be shown when the
    // widget that started the share is gone.
    QPointer<QWidget> area = context->window();
    std::optional<QRect> origin;
    // A hidden or empty widget has no useful place on the screen, so the sharer then gets no
    // origin.
    if (context->isVisible() && !context->size().isEmpty())
        origin = QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
    const auto say = [&area](const QString& text) {
        if (!area || text.isEmpty())
            return;
        // A message still showing is dismissed first, so the new one replaces it.
        if (VelkSnackBar* showing = VelkSnackBar::showing(area))
            showing->dismiss();
        VelkSnackBar::show(area, text);
    };
    // The name is made first because the post is moved away on the next line.
    const QString name = feedPictureName(post, store.clock());
    QCoro::Task<std::optional<QByteArray>> making = feedPostPicture(context, store, std::move(post), std::move(features));
    const std::optional<QByteArray> bytes = co_await std::move(making);
    if (!bytes) {
        say(QStringLiteral("The picture could not be made. Try again."));
        co_return;
    }
    // The sharer in use now stays alive for this share even when a test
    // replaces it meanwhile.
    std::shared_ptr<FeedPictureSharer> sharer = pictureSharerSlot();
    // An empty slot is filled by feedPictureSharer(), and the pointer is then read again to hold a
    // share of it.
    if (!sharer) {
        feedPictureSharer();
        sharer = pictureSharerSlot();
    }
    QString sentence;
    try {
        QCoro::Task<QString> sharing = sharer->share(area, *bytes, name, origin);
        sentence = co_await std::move(sharing);
    } catch (...) {
        // Whatever the sharer throws ends in this one sentence, so a failed share does not escape
        // to the caller.
        sentence = QStringLiteral("The picture could not be shared. Try again.");
    }
    say(sentence);
}

} // namespace velk::ui

#include "moc_quenzar_feed_picture.cpp"
