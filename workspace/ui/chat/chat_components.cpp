/*
 * Draws the chat's count badge and round avatar, and opens the profile dialog that shows the
 * user's own avatar and name. An avatar keeps one look: setting it runs a rebuild that works out
 * the geometry, replaces the badge, keeps or replaces the topic icon and asks for the photo, and
 * painting then reads only what the rebuild left. Photos come from the store's NetworkPictures,
 * whose finished signal triggers a repaint. The dialog is a coroutine that shows itself, waits for
 * an answer and then disposes of the dialog.
 */
#include "workspace/ui/chat/chat_components.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/chat/chat_inbox_rows.h"
#include "workspace/ui/chat/chat_topic_icon.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Lucide's users and megaphone: the room and announcement looks.
constexpr char32_t roomIcon = 0xE1A4;
constexpr char32_t announceIcon = 0xE235;

constexpr QRgb countRed = 0xFFD64545;
constexpr int countSide = 18;
constexpr int countPadding = 5;
constexpr int badgeOverhang = 4;

// Measuring and painting both take the font from here; if they differed, the text would no longer
// fit the badge's fixed size.
QFont countFont(const QWidget* widget)
{
    return velkFont(themeOf(widget), 11, QFont::Bold);
}

// A name of at most `lines` lines at the label's width, the last one cut
// with an ellipsis; plain text.
class ChatNameLines final : public QWidget {
public:
    ChatNameLines(const QString& text, const QFont& font, int lines, QWidget* parent)
        : QWidget(parent), _text(text), _lines(lines)
    {
        // The font lives on the widget, so the line height, the layout and the painting all use
        // the same one.
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAccessibleName(text);
    }

    const QString& text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same layout as the painting, so the height matches the lines drawn; an empty text
    // takes no height.
    int heightForWidth(int width) const override { return int(std::ceil(laidOut(width).size())) * lineHeight(); }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {0, lineHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QStringList shown = laidOut(width());
        for (qsizetype i = 0; i < shown.size(); ++i)
            painter.drawText(QRect(0, int(i) * lineHeight(), width(), lineHeight()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
    }

private:
    int lineHeight() const { return QFontMetrics(font()).height(); }

    // Breaks the text into the lines to show. The cap needs _lines to be at least 1: with 0 the
    // test for the last line never matches and every line is kept.
    QStringList laidOut(int width) const
    {
        QStringList shown;
        if (width <= 0 || _text.isEmpty())
            return shown;
        // One character replaces one character, and the line offsets below index this flat copy.
        const QString flat = QString(_text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        QTextLayout layout(flat, font());
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // On the last allowed line the whole remaining text is taken, not just what fits, so
            // the ellipsis appears only when something is really cut. With two lines, this happens
            // once one line is stored.
            if (shown.size() == _lines - 1) {
                const QString rest = flat.mid(line.textStart());
                shown.append(QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width));
                break;
            }
            shown.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return shown;
    }

    QString _text;
    int _lines;
};

// Closes a dialog on a press anywhere outside it.
class OutsidePress final : public QObject {
public:
    // Filters the whole application's events, since presses outside never reach the dialog itself.
    // The dialog is the parent, so the filter goes away with it.
    explicit OutsidePress(QDialog* dialog) : QObject(dialog), _dialog(dialog) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !_dialog || !_dialog->isVisible())
            return false;
        // Watched objects that are not widgets pass through. Another top-level window counts as
        // outside, even one opened from the dialog.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != _dialog) {
            _dialog->reject();
            // Swallows the press, so the click that closes the dialog does not also press what
            // lies under it.
            return true;
        }
        return false;
    }

private:
    QPointer<QDialog> _dialog;
};

} // namespace

// ---- ChatCount ---------------------------------------------------------------

ChatCount::ChatCount(qint64 count, QWidget* parent) : QWidget(parent), _text(label(count))
{
    setObjectName(QStringLiteral("chat-count"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(_text);
    // The size is fixed once from the text; a new count needs a new badge, which is what the
    // avatar's rebuild makes.
    setFixedSize(sizeHint());
}

QString ChatCount::label(qint64 count)
{
    // 99 still shows as a number; 100 is the first to show as 99+.
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QSize ChatCount::sizeHint() const
{
    const int text = QFontMetrics(countFont(this)).horizontalAdvance(_text);
    // Text 8 wide needs 18 and gives a circle; text 20 wide gives a pill of 30.
    return {std::max(countSide, text + 2 * countPadding), countSide};
}

void ChatCount::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(countRed));
    const QRectF box = QRectF(rect());
    const qreal radius = std::min<qreal>(9, box.height() / 2);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(Qt::white);
    painter.setFont(countFont(this));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, _text);
}

// ---- ChatAvatar --------------------------------------------------------------

ChatAvatar::ChatAvatar(workspace::VelkStore* store, Look look, QWidget* parent)
    : QWidget(parent), _store(store), _look(std::move(look))
{
    setObjectName(QStringLiteral("chat-avatar"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (_store) {
        // The connection goes with the avatar: one removed while its picture
        // loads hears nothing.
        connect(&NetworkPictures::of(*_store), &NetworkPictures::finished, this, [this](const QString& identity) {
            if (identity == _photo || identity == _previousPhoto)
                update();
        });
    }
    // Comes after the connection, so a load started here cannot finish unheard.
    rebuild();
}

void ChatAvatar::setLook(Look look)
{
    _look = std::move(look);
    rebuild();
    // A new look can keep the same size, and then the rebuild's resize alone would cause no
    // repaint.
    update();
}

// A room's purple wins over a profile's own colour; a look with neither is blue.
QColor ChatAvatar::accent() const
{
    if (_look.room)
        return QColor::fromRgba(chatRoomPurple);
    return chatAvatarColor(_look.profile ? _look.profile->avatar : QStringLiteral("blue"));
}

QString ChatAvatar::initials() const
{
    return _look.profile ? _look.profile->initials() : QStringLiteral("?");
}

void ChatAvatar::rebuild()
{
    // Rounds a fractional size up, so 35.5 takes 36 pixels; a negative size becomes 0.
    const int side = std::max(0, qCeil(_look.size));
    // The test of _badge further down relies on the pointer reading null after this delete when
    // the count is 0.
    if (_badge)
        delete _badge.data();
    int left = 0;
    int top = 0;
    int right = 0;
    if (_look.count > 0) {
        _badge = new ChatCount(_look.count, this);
        // The badge's top-right corner stands 4 above and 4 right of the
        // avatar's; a badge wider than that reaches further left.
        top = badgeOverhang;
        right = badgeOverhang;
        // With a side of 16 and a badge 30 wide, 10 extra pixels go on the left; with a side of 40
        // and a badge of 18, none.
        left = std::max(0, _badge->width() - side - badgeOverhang);
    }
    // The avatar may sit off the widget's origin, so painting and the topic icon use this
    // rectangle, not the widget's own.
    _avatar = QRect(left, top, side, side);
    setFixedSize(left + side + right, top + side);
    if (_badge) {
        // QRect's right() is the last pixel inside, hence the 1. In the example of side 16 and
        // badge 30 this gives 25 + 1 + 4 - 30 = 0, the widget's left edge.
        _badge->move(_avatar.right() + 1 + badgeOverhang - _badge->width(), _avatar.top() - badgeOverhang);
        _badge->raise();
        // A child made after the avatar was shown stays hidden unless told.
        _badge->show();
    }

    // The icon is remade only for a changed size; a new glyph or colour is set on the existing one
    // below.
    if (_topicIcon && (!_look.topic || _topicIcon->size() != _avatar.size()))
        delete _topicIcon.data();
    if (_look.topic) {
        // The same icon keeps its painted image unless its look changed.
        if (!_topicIcon)
            _topicIcon = ChatTopicIcon::topic(*_look.topic, _look.size, this);
        else
            _topicIcon->setLook(chatGlyphFor(_look.topic->icon), ChatTopicIcon::colourOf(*_look.topic));
        // Needed for a kept icon too, as a badge that comes or goes shifts the avatar. Lowering it
        // keeps the badge on top.
        _topicIcon->move(_avatar.topLeft());
        _topicIcon->lower();
        _topicIcon->show();
    }
    requestPhoto();
}

void ChatAvatar::requestPhoto()
{
    // Topic and room looks want no photo, even when a profile is set.
    const QString wanted = !_look.topic && !_look.room && _look.profile && _look.profile->photo ? *_look.profile->photo
                                                                                                 : QString();
    if (wanted == _photo)
        return;
    // The photo on screen stays while the new one loads.
    if (_store && !_photo.isEmpty() && NetworkPictures::of(*_store).state(_photo) == NetworkPictures::State::ready)
        _previousPhoto = _photo;
    // Cleared before the checks, so a missing store or a refused address leaves no photo and the
    // initials are painted.
    _photo.clear();
    if (!_store || wanted.isEmpty())
        return;
    // Only the service's own member media, never another host or path.
    const std::optional<QUrl> address = workspace::feedMemberPicture(_store->api().origin(), wanted);
    if (!address)
        return;
    // Set before the load starts, because the finished handler compares against it.
    _photo = wanted;
    NetworkPictures::of(*_store).load(_photo, *address);
}

// The wanted photo comes first; the previous one stands in only while the new one loads. After a
// failed load nothing is returned and the initials show.
std::optional<QImage> ChatAvatar::photoToPaint() const
{
    if (!_store || _photo.isEmpty())
        return std::nullopt;
    const NetworkPictures& pictures = NetworkPictures::of(*_store);
    if (std::optional<QImage> picture = pictures.picture(_photo); picture && !picture->isNull())
        return picture;
    if (pictures.state(_photo) == NetworkPictures::State::loading && !_previousPhoto.isEmpty())
        return pictures.picture(_previousPhoto);
    return std::nullopt;
}

bool ChatAvatar::showsPhoto() const
{
    return !_look.topic && !_look.room && photoToPaint().has_value();
}

void ChatAvatar::paintEvent(QPaintEvent*)
{
    // The child icon paints itself, so a topic gets no circle and no online dot here.
    if (_look.topic)
        return;
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = QRectF(_avatar);
        const qreal size = box.width();
        const QColor tone = accent();
        painter.setPen(QPen(withAlpha(tone, 0.45), 1));
        painter.setBrush(withAlpha(tone, 0.16));
        // Half a pixel inwards keeps the one-pixel outline inside the box.
        painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));

        if (_look.room) {
            paintIcon(painter, box, _look.announce ? announceIcon : roomIcon, tone, 0.46 * size);
        } else if (const std::optional<QImage> picture = photoToPaint()) {
            // The restore lifts the circular clip again, or it would cut the online dot, which
            // reaches into the box's corner.
            painter.save();
            QPainterPath circle;
            circle.addEllipse(box);
            painter.setClipPath(circle);
            // Cover the circle: the shorter side fills it, centred.
            const QSizeF source = picture->size();
            // A 200 by 100 picture in a box of 40 scales by 0.4 to 80 by 40, and the clip hides 20
            // on each side.
            const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
            const QSizeF drawn = source * scale;
            painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                              *picture);
            painter.restore();
        } else {
            QFont font = velkFont(themeOf(this), std::max(1, qRound(0.36 * size)), QFont::Bold);
            painter.setFont(font);
            painter.setPen(tone);
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, initials());
        }

        if (_look.online) {
            const qreal dot = 0.28 * size;
            const QRectF disc(box.right() - dot, box.bottom() - dot, dot, dot);
            // The ring in the surface colour sets the dot apart from the picture behind it.
            painter.setPen(QPen(themeOf(this).scheme.surface, 1.5));
            painter.setBrush(QColor::fromRgba(chatOnlineGreen));
            painter.drawEllipse(disc);
        }
    } catch (const std::exception&) {
        // A failed paint leaves the avatar as far as it got.
    }
}

// ---- chatListTime ------------------------------------------------------------

QString chatListTime(const platform::Clock& clock, qint64 millis)
{
    return ChatListTimes(clock).label(millis);
}

// The limit counts UTF-16 units, and no ellipsis is added.
QString chatCutText(const QString& text, int limit)
{
    if (text.size() <= limit) {
        return text;
    }
    int end = std::max(0, limit);
    // Never leaves half a surrogate pair: one letter followed by a pair, cut at 2, gives just the
    // letter.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}

// ---- showChatProfileDialog ---------------------------------------------------

QCoro::Task<void> showChatProfileDialog(QWidget* context, chat::ChatController& controller)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("You in chat"), 360 + 44);
    dialog->setObjectName(QStringLiteral("chat-profile-dialog"));
    const VelkTheme& theme = themeOf(dialog);

    auto* identity = new QWidget;
    auto* identityColumn = new QVBoxLayout(identity);
    identityColumn->setContentsMargins(0, 0, 0, 0);
    dialog->body()->addWidget(identity);
    // The dialog stays open while other code runs, so the controller may go before it; the rebuild
    // checks this pointer each time.
    QPointer<chat::ChatController> source(&controller);
    const auto showIdentity = [identity, identityColumn, source, &theme] {
        // Taking an item from a layout does not delete its widget, so both are deleted by hand.
        while (QLayoutItem* item = identityColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (!source || !source->me())
            return;
        const chat::ChatProfile& profile = source->me()->profile;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 14);
        line->setSpacing(12);
        line->addWidget(new ChatAvatar(&source->store(), {.profile = profile, .size = 44}), 0, Qt::AlignVCenter);
        auto* name = new ChatNameLines(profile.name, theme.text.titleMedium.font, 2, row);
        name->setObjectName(QStringLiteral("chat-profile-name"));
        line->addWidget(name, 1, Qt::AlignVCenter);
        identityColumn->addWidget(row);
    };
    showIdentity();
    bindRebuild(identity, &controller, showIdentity, false);

    auto* sentence = new QLabel(QStringLiteral("Chat shows the name and picture of your profile. Change them in My "
                                               "Account and chat follows. Your email is never shown."));
    sentence->setObjectName(QStringLiteral("chat-profile-sentence"));
    sentence->setTextFormat(Qt::PlainText);
    sentence->setWordWrap(true);
    sentence->setFont(theme.text.bodySmall.font);
    dialog->body()->addWidget(sentence);
    dialog->body()->addStretch(1);
    dialog->addAction(QStringLiteral("Got it"), QStringLiteral("chat-profile-close"), 1, true);

    // A press outside closes it, so it does not block the window behind it.
    QPointer<ActionDialog> guard(dialog);
    // Made before the dialog is shown, so no answer can come before there is something to wait on.
    DialogAnswer relay(dialog);
    new OutsidePress(dialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    co_await qCoro(&relay, &DialogAnswer::answered);
    // The dialog may be destroyed during the wait; from here only the guarded pointer may be used.
    if (guard) {
        guard->hide();
        // Deferred, since the coroutine may be resuming from inside the dialog's own signal.
        guard->deleteLater();
    }
}

} // namespace velk::ui

#include "moc_chat_components.cpp"
