/*
 * Turns a choice in the file dialog into media handed to a chat thread, or into a sentence in the
 * snack bar. pick() and pickVideo() are the outer coroutines: they turn a call away while an
 * attachment is being prepared, turn exceptions into notices, clear the attaching state and speak
 * the result. attachFile() and attachVideo() do the steps between and both end in handOver(),
 * which empties the composer last. The object or the thread may go during a wait, so a weak
 * pointer is checked afterwards before a member is touched. ChatVideoBar draws the same state, led
 * by the changed and progressed signals.
 */
#include "workspace/ui/chat/thread/chat_attach.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_media.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/chat/chat_worker.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"
#include "workspace/ui/theme/theme.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <QCoroFuture>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::ui {

namespace {

// Multiplies without overflow: a limit above the largest qint64 divided by the factor gives that
// largest value. With a factor of 8, a limit of 10,000,000 gives 80,000,000. The factor must not
// be zero, since it divides.
qint64 timesLimit(qint64 limit, qint64 factor)
{
    return limit > std::numeric_limits<qint64>::max() / factor ? std::numeric_limits<qint64>::max() : limit * factor;
}

// The start has to end with a space, because the size label follows it directly.
QString limitNotice(const QString& start, qint64 limit)
{
    return start + chat::chatSizeLabel(limit) + QLatin1Char('.');
}

// The lower-case forms come first, then the upper-case ones: mp4 and mov give mp4, mov, MP4, MOV.
QStringList bothCases(std::initializer_list<const char*> extensions)
{
    QStringList all;
    for (const char* extension : extensions) {
        all << QString::fromLatin1(extension);
    }
    for (const char* extension : extensions) {
        all << QString::fromLatin1(extension).toUpper();
    }
    return all;
}

} // namespace

const QStringList& ChatAttach::pictureExtensions()
{
    // Built at the first call and kept from then on, so the returned reference stays valid.
    static const QStringList all = bothCases({"jpg", "jpeg", "png", "webp", "gif"});
    return all;
}

const QStringList& ChatAttach::videoExtensions()
{
    static const QStringList all = bothCases({"mp4", "mov", "m4v"});
    return all;
}

ChatAttach::ChatAttach(QWidget* host, chat::ChatThread& thread, QObject* parent)
    : QObject(parent), _host(host), _thread(&thread), _chooser(std::make_shared<DialogFeedFileChooser>())
{
}

ChatAttach::~ChatAttach() = default;

// An empty sentence and a host that has gone are both silent, so callers pass their result on
// without looking at it.
void ChatAttach::say(const std::optional<QString>& sentence)
{
    if (sentence && _host) {
        VelkSnackBar::show(_host, *sentence);
    }
}

// Both values are set before the signal, so a slot reads a matching pair. A progress of 0.0 means
// a video has just begun; an empty one means no video is being prepared.
void ChatAttach::setAttaching(bool attaching, std::optional<double> progress)
{
    _attaching = attaching;
    _videoProgress = progress;
    Q_EMIT changed();
}

QCoro::Task<void> ChatAttach::pick(QString kind)
{
    if (kind == QLatin1String("video")) {
        QCoro::Task<void> video = pickVideo();
        co_await std::move(video);
        co_return;
    }
    // The menu is disabled meanwhile; a call from elsewhere waits its turn too.
    if (_attaching || !_thread) {
        co_return;
    }
    // The coroutine can outlive this object, so the weak pointer is taken before the first wait.
    const QPointer<ChatAttach> self(this);
    std::optional<QString> notice;
    try {
        QCoro::Task<std::optional<QString>> attaching = attachFile(kind == QLatin1String("photo"));
        notice = co_await std::move(attaching);
    } catch (...) {
        notice = failed;
    }
    if (!self) {
        co_return;
    }
    // A cancelled dialog comes back before attachFile() raised the flag; then there is nothing to
    // reset and no signal to send.
    if (_attaching) {
        setAttaching(false, std::nullopt);
    }
    say(notice);
}

QCoro::Task<std::optional<QString>> ChatAttach::attachFile(bool photo)
{
    const QPointer<ChatAttach> self(this);
    // This hold keeps the chooser alive while its dialog is open, even if setChooser() swaps it or
    // this object is deleted meanwhile.
    const std::shared_ptr<FeedFileChooser> chooser = _chooser;
    FeedFileAsk ask;
    ask.title = photo ? QStringLiteral("Attach a photo") : QStringLiteral("Attach a file");
    if (photo) {
        ask.group = QStringLiteral("Pictures");
        ask.extensions = pictureExtensions();
    }
    QCoro::Task<QStringList> choosing = chooser->choose(std::move(ask));
    const QStringList chosen = co_await std::move(choosing);
    // An empty list is a cancelled dialog and ends without a notice.
    if (chosen.isEmpty() || !self || !_thread) {
        co_return std::nullopt;
    }
    const QString path = chosen.constFirst();
    const QString name = QFileInfo(path).fileName();
    const qint64 limit = photo ? _thread->controller().imageBytes() : _thread->controller().fileBytes();
    // The limit is meant for the prepared photo, so the picked one may be larger: a limit of
    // 5,000,000 bytes lets 40,000,000 be read. The prepared size is checked again below.
    const qint64 most = photo ? timesLimit(limit, photoPickFactor) : limit;
    setAttaching(true, std::nullopt);
    // Only a regular file is read, and never more than one byte past the
    // limit: a FIFO would hold the reader for ever, and a file that grows
    // after its size was read is refused like one that was too large.
    std::function<workspace::FeedFileRead()> reading = [path, most] { return workspace::readFeedFile(path, most, true); };
    // The closure owns copies of the path and the bound, so the reading needs nothing of this
    // object.
    workspace::FeedFileRead file = (co_await chat::onChatWorker(std::move(reading))).take();
    if (!self || !_thread) {
        co_return std::nullopt;
    }
    // The notice names the limit itself, not the eightfold reading bound of a photo.
    if (file.outcome == workspace::FeedFileRead::Outcome::tooLarge) {
        co_return limitNotice(QStringLiteral("This ") + (photo ? QStringLiteral("photo") : QStringLiteral("file"))
                                  + QStringLiteral(" is too large to send. The limit is "),
                              limit);
    }
    if (file.outcome != workspace::FeedFileRead::Outcome::read) {
        co_return failed;
    }
    chat::ChatOutgoing prepared;
    if (photo) {
        try {
            QCoro::Task<chat::ChatOutgoing> preparing = chat::prepareChatPhoto(std::move(file.bytes), name);
            prepared = co_await std::move(preparing);
        } catch (const workspace::FormatError&) {
            // Said only while the view is there (the caller checks).
            co_return pictureUnreadable;
        }
        if (!self || !_thread) {
            co_return std::nullopt;
        }
    } else {
        prepared = chat::chatFile(std::move(file.bytes), name);
    }
    // The limit follows the kind of the prepared media, not what was asked for: should a photo
    // come back as something other than an image, the file limit counts.
    const qint64 preparedLimit = prepared.kind == QLatin1String("image") ? _thread->controller().imageBytes()
                                                                          : _thread->controller().fileBytes();
    if (prepared.size() > preparedLimit) {
        co_return limitNotice(QStringLiteral("This is too large to send. The limit is "), preparedLimit);
    }
    co_return handOver(std::move(prepared));
}

// Runs like pick(), but a FormatError gets its own sentence; its handler must stand before the one
// that catches everything.
QCoro::Task<void> ChatAttach::pickVideo()
{
    if (_attaching || !_thread) {
        co_return;
    }
    const QPointer<ChatAttach> self(this);
    std::optional<QString> notice;
    try {
        QCoro::Task<std::optional<QString>> attaching = attachVideo();
        notice = co_await std::move(attaching);
    } catch (const workspace::FormatError&) {
        notice = videoUnpreparable;
    } catch (...) {
        notice = failed;
    }
    if (!self) {
        co_return;
    }
    if (_attaching) {
        setAttaching(false, std::nullopt);
    }
    say(notice);
}

QCoro::Task<std::optional<QString>> ChatAttach::attachVideo()
{
    const QPointer<ChatAttach> self(this);
    const std::shared_ptr<FeedFileChooser> chooser = _chooser;
    QCoro::Task<QStringList> choosing
        = chooser->choose(FeedFileAsk{QStringLiteral("Attach a video"), QStringLiteral("Videos"), videoExtensions(), false});
    const QStringList chosen = co_await std::move(choosing);
    if (chosen.isEmpty() || !self || !_thread) {
        co_return std::nullopt;
    }
    const QString path = chosen.constFirst();
    // The preparer opens the file itself: only a regular file may reach it.
    struct stat facts {};
    // stat() follows symbolic links, so a link to a regular file passes, while a directory, a
    // device or a missing path is refused.
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        co_return failed;
    }
    const qint64 limit = _thread->controller().videoBytes();
    // A wide gate before the preparation: with a limit of 10,000,000 bytes the picked video may
    // have 160,000,000. The result is held to the limit itself afterwards.
    if (qint64(facts.st_size) > timesLimit(limit, videoPickFactor)) {
        co_return videoTooLarge;
    }
    setAttaching(true, 0.0);
    std::function<void(double)> onProgress = [self](double fraction) {
        // A report that comes after the run has ended finds no progress and is dropped, so it
        // cannot bring the bar back.
        if (self && self->_videoProgress) {
            self->_videoProgress = std::clamp(fraction, 0.0, 1.0);
            Q_EMIT self->progressed();
        }
    };
    QCoro::Task<chat::ChatOutgoing> preparing
        = chat::chatVideoPreparer().prepare(path, QFileInfo(path).fileName(), std::move(onProgress));
    chat::ChatOutgoing prepared = co_await std::move(preparing);
    if (!self || !_thread) {
        co_return std::nullopt;
    }
    if (prepared.size() > limit) {
        co_return limitNotice(QStringLiteral("This video is too large to send. The limit is "), limit);
    }
    co_return handOver(std::move(prepared));
}

std::optional<QString> ChatAttach::handOver(chat::ChatOutgoing prepared)
{
    // The thread drops media it may no longer take (writing or media turned
    // off while the member picked or waited) without a word: the caption,
    // the reply target and the mentions stay for another try.
    if (!_thread || _thread->disposed() || !_thread->canWrite() || !_thread->controller().mediaEnabled()) {
        return failed;
    }
    // Taking empties the composer, so it waits until the checks above have passed. Without a take
    // function the media goes out with no caption, reply or mentions.
    Handover given = take ? take() : Handover{};
    (void)_thread->sendAttachment(std::move(prepared), std::move(given.reply), std::move(given.caption),
                                  std::move(given.mentions));
    Q_EMIT handedOver();
    return std::nullopt;
}

// --- The preparation bar -------------------------------------------------------------

ChatVideoBar::ChatVideoBar(ChatAttach& attach, QWidget* parent) : QWidget(parent), _attach(&attach)
{
    setObjectName(QStringLiteral("chat-video-bar"));
    const VelkTheme& theme = themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 6, 14, 4);
    column->setSpacing(4);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("chat-video-preparing"));
    _text->setTextFormat(Qt::PlainText);
    _text->setFont(theme.text.bodySmall.font);
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.muted().name(QColor::HexArgb)));
    column->addWidget(_text);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("chat-video-progress"));
    // Thousandths, so the bar moves in tenths of a percent while the text shows whole ones.
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(3);
    column->addWidget(_bar);
    connect(&attach, &ChatAttach::changed, this, [this] { refresh(); });
    connect(&attach, &ChatAttach::progressed, this, [this] { refresh(); });
    refresh();
}

// A progress of 0.426 reads as 43% and sets the bar to 426. With no progress, or with the
// ChatAttach gone, the bar hides and keeps its last text.
void ChatVideoBar::refresh()
{
    const std::optional<double> progress = _attach ? _attach->videoProgress() : std::nullopt;
    setVisible(progress.has_value());
    if (!progress) {
        return;
    }
    _text->setText(QStringLiteral("Preparing video… ") + QString::number(std::lround(*progress * 100)) + QLatin1Char('%'));
    _bar->setValue(int(std::lround(*progress * 1000)));
}

} // namespace velk::ui

#include "moc_chat_attach.cpp"
