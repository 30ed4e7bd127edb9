/*
 * Builds the list rows for the member's messages that are still being sent or have failed.
 * chatPendingEntry turns a pending record into a list entry: a key, a stamp of what the row shows,
 * and closures that build or measure a ChatPendingRow. The row puts either the attachment stack of
 * chatOutgoing or a plain bubble under an opacity effect, with the status line below it. Upload
 * progress is shown as the thumbnail's or file row's bar and as the percentage in the status, and
 * both feed the stamp. Retry and discard go back to the thread by the pending id.
 */
#include "workspace/ui/chat/thread/chat_pending_rows.h"

#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/thread/chat_attachment_views.h"
#include "workspace/ui/chat/thread/chat_quote.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// 11.5-px texts at the nearest whole pixel.
constexpr int pendingStatusPx = 12;

// The thumbnail of an outgoing picture or video, covering its box with
// corners of radius 12, and the upload's 3-px bar along the bottom edge
// while it is sending.
class PendingThumb final : public QWidget {
public:
    // Decodes the bytes once, here. Bytes that cannot be decoded leave a null image, which
    // paintEvent replaces with a placeholder. The progress is fixed for the widget's life, so a
    // new value needs a new widget; without a value no bar is drawn.
    PendingThumb(const QByteArray& bytes, QSizeF size, std::optional<double> progress, QWidget* parent)
        : QWidget(parent)
        , _picture(QImage::fromData(bytes))
        , _size(size.toSize())
        , _progress(progress)
    {
        setObjectName(QStringLiteral("chat-pending-thumb"));
        // Fixed both ways, with the same hint and minimum, so a layout neither stretches nor
        // squeezes the box.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return _size; }
    QSize minimumSizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        QPainterPath clip;
        clip.addRoundedRect(box, 12, 12);
        painter.setClipPath(clip);
        if (_picture.isNull()) {
            // The placeholder is given the corner radius itself, so the clip is lifted for it and
            // set again afterwards to keep the bar inside the rounded corners.
            painter.setClipping(false);
            paintChatPlaceholder(painter, box, this, chatKindIcon(QStringLiteral("image")), 12);
            painter.setClipPath(clip);
        } else {
            // Cover: the picture scaled to fill the box, its middle kept.
            const QSizeF scaled = QSizeF(_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            // The crop is worked out in scaled pixels and converted back to picture pixels. A
            // 400x200 picture in a 100x100 box scales to 200x100; the overhang of 100 is halved to
            // 50, which is 100 in the picture, so the source is the 200x200 square starting at x =
            // 100, y = 0.
            const QRectF source((scaled.width() - box.width()) / 2 * _picture.width() / scaled.width(),
                (scaled.height() - box.height()) / 2 * _picture.height() / scaled.height(),
                box.width() * _picture.width() / scaled.width(), box.height() * _picture.height() / scaled.height());
            painter.drawImage(box, _picture, source);
        }
        // Drawn last, so the bar lies over the picture or the placeholder.
        if (_progress) {
            const VelkTheme& theme = themeOf(this);
            const QRectF track(0, box.height() - 3, box.width(), 3);
            painter.fillRect(track, withAlpha(Qt::black, 0.25));
            // Clamped so that a progress outside 0 to 1 cannot fill past the track or backwards.
            // At 0.25 a 200-px box gets 50 px of fill.
            painter.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * std::clamp(*_progress, 0.0, 1.0), 3)),
                theme.scheme.primary);
        }
    }

private:
    QImage _picture;
    QSize _size;
    std::optional<double> _progress;
};

// "Try again" and "Discard": a word that answers taps.
class PendingLink final : public QAbstractButton {
public:
    // QAbstractButton supplies the click and key handling; this class adds only the size and the
    // painting. With TabFocus the keyboard can reach the word, while a click leaves the focus
    // where it was.
    PendingLink(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QAbstractButton(parent)
        , _colour(colour)
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Two pixels more than the text in each direction, so the centred word has one to spare on
        // each side.
        return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(_colour);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor _colour;
};

// Ends in one of two forms: the status text alone while sending, or the error with its two links
// after a failure. The leading stretch pushes either form to the right.
QWidget* pendingStatusLine(const ChatRowContext& context, const chat::ChatPending& pending, QWidget* parent)
{
    const VelkTheme& theme = themeOf(parent);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("chat-pending-line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(4);
    row->addStretch(1);
    const QFont font = velkFont(theme, pendingStatusPx);
    if (!pending.failed) {
        QLabel* status = plainLabel(chatPendingStatus(pending), line);
        status->setObjectName(QStringLiteral("chat-pending-status"));
        status->setFont(font);
        setTextColour(status, theme.muted());
        row->addWidget(status);
        return line;
    }
    auto* error = new ClampedText(pending.error, 3, line);
    error->setObjectName(QStringLiteral("chat-pending-error"));
    error->setFont(font);
    error->setColour(theme.scheme.error);
    row->addWidget(error, 0, Qt::AlignVCenter);
    // The click handlers outlive this call and its references, so they hold a guarded pointer to
    // the thread and a copy of the id. A click after the thread is gone does nothing.
    const QPointer<chat::ChatThread> thread = context.thread;
    const QString id = pending.id;
    auto* retry = new PendingLink(
        QStringLiteral("Try again"), velkFont(theme, pendingStatusPx, 700), theme.scheme.primary, line);
    retry->setObjectName(QStringLiteral("chat-pending-retry"));
    // The line is the connection's context, so the connection ends when the row is deleted.
    QObject::connect(retry, &QAbstractButton::clicked, line, [thread, id] {
        if (thread) {
            (void)thread->retry(id);
        }
    });
    row->addWidget(retry, 0, Qt::AlignVCenter);
    auto* discard = new PendingLink(QStringLiteral("Discard"), font, theme.muted(), line);
    discard->setObjectName(QStringLiteral("chat-pending-discard"));
    QObject::connect(discard, &QAbstractButton::clicked, line, [thread, id] {
        if (thread) {
            thread->discard(id);
        }
    });
    row->addWidget(discard, 0, Qt::AlignVCenter);
    return line;
}

// Returns null when the message answers nothing or the thread is gone; callers must accept that.
// The thread has to be checked here because chatQuote takes it by reference. The empty key and tap
// leave the quote with its default name and no response to taps.
QWidget* pendingQuote(const ChatRowContext& context, const chat::ChatPending& pending, QWidget* parent)
{
    if (!pending.reply || !context.thread) {
        return nullptr;
    }
    return chatQuote(*context.thread, *pending.reply, 2, {}, {}, parent);
}

} // namespace

QString chatPendingStatus(const chat::ChatPending& pending)
{
    if (!pending.outgoing) {
        return QStringLiteral("Sending…");
    }
    // Rounded to the nearest whole number: 0.456 reads 46%, and 0.996 already reads 100% while the
    // message is still pending.
    const long percent = std::lround(std::clamp(pending.progress, 0.0, 1.0) * 100);
    return QStringLiteral("Sending… ") + QString::number(percent) + QLatin1Char('%');
}

// Requires pending.outgoing to be set, since it is dereferenced without a check; ChatPendingRow
// tests it before calling.
QWidget* chatOutgoing(const ChatRowContext& context, const chat::ChatPending& pending, QWidget* parent)
{
    const chat::ChatOutgoing& outgoing = *pending.outgoing;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("chat-outgoing"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (QWidget* quote = pendingQuote(context, pending, box)) {
        column->addWidget(chatQuoteOver(quote, true), 0, Qt::AlignRight);
    }
    // A failed upload has no bar at all, whereas a progress of 0 still draws the empty track.
    const std::optional<double> bar = pending.failed ? std::nullopt : std::optional<double>(pending.progress);
    const bool picture = outgoing.kind == QLatin1String("image") || outgoing.kind == QLatin1String("video");
    // A picture or video without a thumbnail falls through to the file row.
    if (picture && outgoing.thumbnail) {
        const QSizeF size = chatPictureSize(outgoing.width ? std::optional<qint64>(*outgoing.width) : std::nullopt,
            outgoing.height ? std::optional<qint64>(*outgoing.height) : std::nullopt);
        column->addWidget(new PendingThumb(*outgoing.thumbnail, size, bar, box), 0, Qt::AlignRight);
    } else {
        // A voice message shows a fixed title in place of its file name.
        const QString title = outgoing.kind == QLatin1String("voice") ? QStringLiteral("Voice message") : outgoing.name;
        column->addWidget(new ChatFileRow(chat::chatSizeLabel(outgoing.size()), chatKindIcon(outgoing.kind), true,
                              title, {}, bar, box),
            0, Qt::AlignRight);
    }
    if (!pending.body.isEmpty()) {
        column->addSpacing(3);
        // No quote is passed to the caption bubble, because the reply already stands above the
        // attachment.
        column->addWidget(new ChatMessageBubble(chatWords(context, pending.body, pending.mentions), nullptr, true, box),
            0, Qt::AlignRight);
    }
    return box;
}

// The record is moved into the member first, so the body must read _pending and not the parameter.
// A reply's quote sits above an attachment but inside a plain bubble, hence the two branches.
ChatPendingRow::ChatPendingRow(const ChatRowContext& context, chat::ChatPending pending, QWidget* parent)
    : QWidget(parent)
    , _pending(std::move(pending))
{
    setObjectName(QStringLiteral("chat-pending-") + _pending.id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 2);
    column->setSpacing(0);
    if (_pending.outgoing) {
        _content = chatOutgoing(context, _pending, this);
    } else {
        _content = new ChatMessageBubble(
            chatWords(context, _pending.body, _pending.mentions), pendingQuote(context, _pending, this), true, this);
    }
    // The effect covers the content and its children but not the status line, so the error and its
    // links keep their full strength.
    auto* faint = new QGraphicsOpacityEffect(_content);
    faint->setOpacity(contentOpacity);
    _content->setGraphicsEffect(faint);
    column->addWidget(_content, 0, Qt::AlignRight);
    column->addSpacing(2);
    column->addWidget(pendingStatusLine(context, _pending, this));
}

// The stamp has to list whatever the row shows: a value left out of it could change without the
// stamp changing.
ChatMessageEntry chatPendingEntry(const ChatRowContext& context, const chat::ChatPending& pending)
{
    QStringList stamp{pending.body, QString::number(pending.failed), pending.error};
    for (const chat::ChatMention& mention : pending.mentions) {
        stamp << mention.id + QLatin1Char('@') + mention.name;
    }
    if (pending.reply) {
        stamp << pending.reply->name << pending.reply->line() << QString::number(pending.reply->deleted);
    }
    // Progress is stamped only for attachments. Going from 0.451 to 0.453 leaves the text at 45%,
    // yet the three decimals still give a new stamp.
    if (pending.outgoing) {
        stamp << pending.outgoing->kind << pending.outgoing->name << QString::number(pending.outgoing->size())
              << chatPendingStatus(pending);
        // The bar moves with every stored part, finer than the percentage.
        stamp << QString::number(pending.progress, 'f', 3);
    }
    ChatMessageEntry entry;
    entry.key = QStringLiteral("chat-pending-") + pending.id;
    // The separator keeps neighbouring fields apart: a quoted name "Ann" with the line "Lee" must
    // not give the same stamp as the name "AnnLee" with an empty line.
    entry.stamp = stamp.join(QChar(0x1F));
    // The context is held by address and must outlive the entry's closures; the pending record is
    // copied into both.
    const ChatRowContext* held = &context;
    entry.build = [held, pending](QWidget* parent) -> QWidget* { return new ChatPendingRow(*held, pending, parent); };
    // Lays out a temporary row without a parent and asks for its height, so build and measure
    // share one construction path. Each call costs a whole row, destroyed on return.
    entry.measure = [held, pending](int width) {
        ChatPendingRow aside(*held, pending);
        QLayout* layout = aside.layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : aside.sizeHint().height();
    };
    return entry;
}

} // namespace velk::ui

#include "moc_chat_pending_rows.cpp"
