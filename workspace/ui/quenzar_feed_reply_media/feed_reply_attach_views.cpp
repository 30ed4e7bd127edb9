/*
 * Draws the controls that attach a GIF or a voice note to a reply and passes their clicks to a
 * FeedReplyAttach, which holds the state. The buttons and the row keep a weak pointer to that
 * object and redraw from it when it signals a change, so the result of a click comes back through
 * the signal. The row shows at most one line at a time, for a recording, a preparation or a
 * finished draft, with the notice below it. The GIF button runs a function given by its creator.
 * attachFeedGif() waits for a picker and checks afterwards that the attach object still exists.
 */
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_attach_views.h"

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_media_view.h"
#include "workspace/ui/theme/icons.h"

#include <QAccessible>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr char32_t micGlyph = 57624;
constexpr char32_t trashGlyph = 57742;
// The height of an attached GIF, from the disk or from the library. The width limits 38 and 228
// used with it are half of it and three times it, so the three numbers have to change together.
constexpr int attachedHeight = 76;

// The GIF button's icon: the word in a rounded box.
QIcon gifWordIcon(const VelkTheme& theme, const QColor& colour)
{
    // The pixmap has 60 by 40 real pixels at a ratio of 2, so the painter works in 30 by 20 units,
    // which is also the icon size set on the GIF button.
    QPixmap pixmap(QSize(30, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4));
    painter.drawRoundedRect(QRectF(1, 2, 28, 16), 5, 5);
    painter.setFont(velkFont(theme, 10.5, 800, 0.4));
    painter.drawText(QRectF(1, 2, 28, 16), Qt::AlignCenter, QStringLiteral("GIF"));
    // Painting ends before the pixmap is copied into the icon, because a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// A thin rounded bar of a value from 0 to 1.
class FeedThinBar final : public QWidget {
public:
    // The value is clamped here so that paintEvent() can multiply the width by it and the fill
    // cannot run past the track: 1.2 is kept as 1.0.
    FeedThinBar(double value, QColor fill, QColor track, QWidget* parent)
        : QWidget(parent), _value(std::clamp(value, 0.0, 1.0)), _fill(std::move(fill)), _track(std::move(track))
    {
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double value() const { return _value; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_track);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
        painter.setBrush(_fill);
        // Painted after the track, so it lies on top. At a width of 200 a value of 0.25 fills 50.
        painter.drawRoundedRect(QRectF(0, 0, width() * _value, height()), 2, 2);
    }

private:
    double _value;
    QColor _fill;
    QColor _track;
};

// A small round mark that something is under way.
class FeedBusyMark final : public QWidget {
public:
    explicit FeedBusyMark(QColor colour, QWidget* parent) : QWidget(parent), _colour(std::move(colour))
    {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_colour, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // arc starts at the top and runs 270 degrees clockwise to nine o'clock, which leaves the
        // upper left quarter open. The inset of 1 keeps the pen, 2 wide, inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    }

private:
    QColor _colour;
};

// The disk GIF's own bytes, played where they are; the placeholder when
// they do not decode.
class FeedDiskGif final : public QWidget {
public:
    FeedDiskGif(const QByteArray& bytes, QWidget* parent) : QWidget(parent), _bytes(bytes)
    {
        setObjectName(QStringLiteral("feed-reply-disk-gif"));
        setAccessibleName(QStringLiteral("GIF"));
        setFixedHeight(attachedHeight);
        // The data goes in before the buffer is opened, since QBuffer ignores setData() while it
        // is open.
        _buffer.setData(_bytes);
        _buffer.open(QIODevice::ReadOnly);
        _movie = new QMovie(&_buffer, QByteArray("gif"), this);
        if (_movie->isValid()) {
            // The empty qOverload picks the update() without arguments, so the frame number sent
            // by the signal is dropped.
            connect(_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
            _movie->start();
            // start() reads the first frame at once, so its size is already known here.
            const QSize frame = _movie->currentImage().size();
            if (!frame.isEmpty()) {
                // Multiplying before dividing keeps the ratio in whole numbers. A frame of 480 by
                // 270 gives 76 * 480 / 270 = 135, while one of 100 by 400 gives 19 and is held at
                // 38.
                setFixedWidth(std::clamp(attachedHeight * frame.width() / std::max(frame.height(), 1), 38, 228));
            }
        } else {
            setFixedWidth(attachedHeight);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The current frame is read again at each paint. A movie that is not valid, or one without
        // a decoded frame, gives a null image and so the placeholder.
        const QImage frame = _movie->isValid() ? _movie->currentImage() : QImage();
        if (frame.isNull()) {
            paintGifUnshown(painter, rect(), themeOf(this));
            return;
        }
        painter.drawImage(feedFitted(frame.size(), rect(), FeedFit::contain), frame);
    }

private:
    QByteArray _bytes;
    // The movie reads its frames from this buffer while it plays, so it is a member and not a
    // local of the constructor.
    QBuffer _buffer;
    QMovie* _movie;
};

} // namespace

QCoro::Task<void> attachFeedGif(QWidget* context, workspace::FeedReplyAttach& attach, FeedGifWindowOptions options)
{
    // The attach object can be destroyed while the picker is open. After that wait only this
    // guarded pointer is used, not the reference.
    const QPointer<workspace::FeedReplyAttach> held(&attach);
    workspace::FeedMediaBook* book = attach.book();
    const std::optional<workspace::FeedGifLibrary> library = book ? workspace::FeedReplyLimits::gifs(*book)
                                                                  : std::nullopt;
    // No book and no library end up here alike. Nothing of the attach object is touched after the
    // wait, so this branch needs no second check.
    if (!library) {
        QCoro::Task<void> picking = attach.gifFromDevice();
        co_await std::move(picking);
        co_return;
    }
    // Pictures and timers set by the caller are kept. Only empty ones are filled from the store,
    // and without a store they stay empty.
    if (!options.pictures && attach.store()) {
        options.pictures = &NetworkPictures::of(*attach.store());
    }
    if (!options.timers && attach.store()) {
        options.timers = &attach.store()->timers();
    }
    QCoro::Task<std::optional<FeedGifChoice>> showing = showFeedGifPicker(context, *library, std::move(options));
    const std::optional<FeedGifChoice> choice = co_await std::move(showing);
    // Without a choice the draft is left as it was.
    if (!held || !choice) {
        co_return;
    }
    // The device wins over a pick if a choice carries both.
    if (choice->device) {
        QCoro::Task<void> picking = held->gifFromDevice();
        co_await std::move(picking);
    } else if (choice->pick) {
        held->choose(*choice->pick);
    }
}

// ---- FeedReplyAttachButtons ---------------------------------------------------------

FeedReplyAttachButtons::FeedReplyAttachButtons(workspace::FeedReplyAttach& attach, bool enabled,
                                               std::function<void()> gifAction, QWidget* parent)
    : ThemedWidget(parent), _attach(&attach), _flag(enabled), _gif(new QToolButton(this)), _voice(new QToolButton(this))
{
    setObjectName(QStringLiteral("feed-reply-attach-buttons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _gif->setObjectName(QStringLiteral("feed-reply-gif"));
    _gif->setToolTip(QStringLiteral("Reply with a GIF"));
    _gif->setAccessibleName(_gif->toolTip());
    _gif->setIconSize(QSize(30, 20));
    _gif->setAutoRaise(true);
    _voice->setObjectName(QStringLiteral("feed-reply-voice"));
    _voice->setToolTip(QStringLiteral("Record a voice note"));
    _voice->setAccessibleName(_voice->toolTip());
    _voice->setIconSize(QSize(19, 19));
    _voice->setAutoRaise(true);
    row->addWidget(_gif);
    row->addWidget(_voice);
    // The function is copied into the connection. An empty one leaves the button without effect
    // instead of throwing on the call.
    connect(_gif, &QToolButton::clicked, this, [gifAction] {
        if (gifAction) {
            gifAction();
        }
    });
    connect(_voice, &QToolButton::clicked, this, [this] {
        if (_attach) {
            workspace::AsyncStep::start(_attach->record());
        }
    });
    connect(&attach, &workspace::FeedReplyAttach::changed, this, &FeedReplyAttachButtons::_refresh);
    // Gives the buttons their first icons and enabled state through _refresh(), without waiting
    // for a signal.
    applyTheme();
}

void FeedReplyAttachButtons::setFlag(bool enabled)
{
    _flag = enabled;
    _refresh();
}

void FeedReplyAttachButtons::applyTheme()
{
    _refresh();
}

void FeedReplyAttachButtons::_refresh()
{
    // Both buttons are off during a recording or a preparation, so a second attachment cannot be
    // started from here meanwhile. They also go off at the next refresh after the attach object is
    // gone.
    const bool on = _flag && _attach && !_attach->recording() && !_attach->preparing();
    const VelkTheme& theme = themeOf(this);
    const QColor colour = on ? theme.muted() : withAlpha(theme.ink(), 0.3);
    _gif->setEnabled(on);
    _voice->setEnabled(on);
    _gif->setIcon(gifWordIcon(theme, colour));
    // The disabled look is the same 30 % colour in both modes of the icon.
    QIcon mic;
    // Without a pixmap of its own for the disabled mode, Qt would derive a greyed one from the
    // normal pixmap.
    mic.addPixmap(iconPixmap(micGlyph, 19, colour, devicePixelRatioF()), QIcon::Normal);
    mic.addPixmap(iconPixmap(micGlyph, 19, colour, devicePixelRatioF()), QIcon::Disabled);
    _voice->setIcon(mic);
}

// ---- FeedReplyAttachRow -------------------------------------------------------------

FeedReplyAttachRow::FeedReplyAttachRow(workspace::FeedReplyAttach& attach, bool enabled, QWidget* parent)
    : ThemedWidget(parent), _attach(&attach), _flag(enabled), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("feed-reply-attach-row"));
    _column->setContentsMargins(2, 0, 2, 8);
    _column->setSpacing(6);
    _notice = new QLabel(this);
    _notice->setObjectName(QStringLiteral("feed-reply-attach-notice"));
    _notice->setTextFormat(Qt::PlainText);
    _notice->setWordWrap(true);
    _column->addWidget(_notice);
    connect(&attach, &workspace::FeedReplyAttach::changed, this, &FeedReplyAttachRow::_rebuild);
    // The notice label has to exist by now, because applyTheme() sets its font and _rebuild() its
    // text.
    applyTheme();
}

void FeedReplyAttachRow::setFlag(bool enabled)
{
    _flag = enabled;
    // The flag is read when the remove button is built, so a change needs a new line.
    _rebuild();
}

void FeedReplyAttachRow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _notice->setFont(velkFont(theme, 12.5));
    setTextColour(_notice, theme.scheme.error);
    // The lines take their fonts and colours while they are built, so a new theme reaches them
    // only through a rebuild.
    _rebuild();
}

// Needs a living attach object, which _rebuild() checks before the call. The time and the bar are
// fixed at this moment and move on only when a later change builds the line again.
QWidget* FeedReplyAttachRow::_recordingLine()
{
    const VelkTheme& theme = themeOf(this);
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("feed-reply-recording"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* dot = new QLabel(line);
    dot->setFixedSize(9, 9);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(theme.scheme.error.name()));
    auto* time = new QLabel(workspace::feedVoiceLength(_attach->elapsedMs()) + QStringLiteral(" / ")
                                + workspace::feedVoiceLength(_attach->limitMs()),
                            line);
    time->setObjectName(QStringLiteral("feed-reply-recording-time"));
    time->setFont(velkFont(theme, 13, 600));
    // A limit of 0 gives an empty bar instead of a division by zero. With 15000 of 60000 ms the
    // value is 0.25.
    const double value = _attach->limitMs() > 0 ? double(_attach->elapsedMs()) / double(_attach->limitMs()) : 0.0;
    auto* bar = new FeedThinBar(value, theme.scheme.error, withAlpha(theme.ink(), 0.1), line);
    auto* cancel = new QToolButton(line);
    cancel->setObjectName(QStringLiteral("feed-reply-voice-cancel"));
    cancel->setToolTip(QStringLiteral("Throw the recording away"));
    cancel->setAccessibleName(cancel->toolTip());
    cancel->setIcon(glyphIcon(trashGlyph, theme.muted()));
    cancel->setAutoRaise(true);
    auto* done = new QPushButton(glyphIcon(icons::check, theme.scheme.onSecondaryContainer), QStringLiteral("Done"), line);
    done->setObjectName(QStringLiteral("feed-reply-voice-stop"));
    // The handlers hold their own guarded copy, so a click after the attach object is gone does
    // nothing.
    const QPointer<workspace::FeedReplyAttach> attach = _attach;
    connect(cancel, &QToolButton::clicked, this, [attach] {
        if (attach) {
            workspace::AsyncStep::start(attach->cancel());
        }
    });
    connect(done, &QPushButton::clicked, this, [attach] {
        if (attach) {
            workspace::AsyncStep::start(attach->stop());
        }
    });
    row->addWidget(dot);
    row->addWidget(time);
    row->addWidget(bar, 1);
    row->addWidget(cancel);
    row->addWidget(done);
    return line;
}

QWidget* FeedReplyAttachRow::_preparingLine()
{
    const VelkTheme& theme = themeOf(this);
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("feed-reply-preparing"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* text = new QLabel(QStringLiteral("Getting it ready\u2026"), line);
    text->setFont(velkFont(theme, 12.5));
    setTextColour(text, theme.muted());
    row->addWidget(new FeedBusyMark(theme.scheme.primary, line));
    row->addWidget(text);
    row->addStretch(1);
    return line;
}

// Needs a draft that is set, as _rebuild() makes sure. A voice note is tested first because it
// also uses the outgoing data, which otherwise means a GIF from the disk.
QWidget* FeedReplyAttachRow::_attachedLine()
{
    const VelkTheme& theme = themeOf(this);
    const workspace::FeedReplyDraft& draft = *_attach->draft();
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("feed-reply-attached"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QPointer<workspace::FeedReplyAttach> attach = _attach;
    if (draft.voice()) {
        // The clip key ties the line to the shared voice player. A missing duration counts as 0.
        row->addWidget(new FeedVoiceLine(workspace::FeedReplyAttach::draftClip, draft.outgoing->durationMs.value_or(0),
                                         [attach] {
                                             if (attach) {
                                                 workspace::AsyncStep::start(attach->hear());
                                             }
                                         },
                                         line),
                       1, Qt::AlignLeft);
    } else if (draft.outgoing) {
        row->addWidget(new FeedDiskGif(draft.outgoing->bytes, line));
    } else if (draft.pick) {
        NetworkPictures* pictures = _attach->store() ? &NetworkPictures::of(*_attach->store()) : nullptr;
        const workspace::FeedReplyMedia media = draft.pick->media();
        FeedGifPicture* picture = FeedGifPicture::library(pictures, media, attachedHeight, workspace::feedGifMediaHosts(), line);
        // The same width rule as for a GIF from the disk. A height of 0 counts as 1 to avoid
        // dividing by zero, and a width of 0 ends at 38.
        picture->setFixedWidth(std::clamp(int(attachedHeight * media.width / std::max<qint64>(media.height, 1)), 38, 228));
        picture->setRadius(8);
        row->addWidget(picture);
    }
    auto* remove = new QToolButton(line);
    remove->setObjectName(QStringLiteral("feed-reply-attached-remove"));
    remove->setToolTip(draft.voice() ? QStringLiteral("Remove the voice note") : QStringLiteral("Remove the GIF"));
    remove->setAccessibleName(remove->toolTip());
    remove->setIcon(glyphIcon(icons::x, theme.muted()));
    remove->setAutoRaise(true);
    remove->setEnabled(_flag);
    connect(remove, &QToolButton::clicked, this, [attach] {
        if (attach) {
            attach->clear();
        }
    });
    // The voice line already takes the spare width through its stretch of 1. A picture has a fixed
    // width, so an empty stretch pushes the remove button to the right edge.
    if (!draft.voice()) {
        row->addStretch(1);
    }
    row->addWidget(remove, 0, Qt::AlignTop);
    return line;
}

void FeedReplyAttachRow::_rebuild()
{
    // The old line goes first in every case, so none is left over when the attach object is gone
    // or has nothing to show.
    if (_line) {
        // Later: the press that led here may still be running in a button of it.
        _line->hide();
        _line->deleteLater();
        _line = nullptr;
    }
    if (!_attach || _attach->disposed()) {
        hide();
        return;
    }
    // The order decides what is seen: a recording hides a preparation, and both hide a draft.
    if (_attach->recording()) {
        _line = _recordingLine();
    } else if (_attach->preparing()) {
        _line = _preparingLine();
    } else if (_attach->draft()) {
        _line = _attachedLine();
    }
    if (_line) {
        // Position 0 keeps the line above the notice, which stays in the column for good.
        _column->insertWidget(0, _line);
        _line->show();
    }
    const QString notice = _attach->notice();
    _notice->setText(notice);
    _notice->setVisible(!notice.isEmpty());
    // The row is rebuilt on every change, so the last text is remembered to announce a notice
    // once. An empty notice is remembered too, and the same words coming back after it are
    // announced again.
    if (notice != _shownNotice) {
        _shownNotice = notice;
        if (!notice.isEmpty()) {
            // Qt 6.4 has no live regions: an alert makes assistive technology read it.
            QAccessibleEvent alert(_notice, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
    }
    // With neither a line nor a notice the whole row is hidden and takes no room in the layout
    // around it.
    setVisible(_line || !notice.isEmpty());
}

} // namespace velk::ui

#include "moc_feed_reply_attach_views.cpp"
