/*
 * Paints and assembles the small parts of a feed card that show who is posting: round faces, the
 * founder's seal and badge, label pills and a wrapper that makes a child tappable. FeedFace ties
 * the faces together: it shows a photo when there is an address for one, and otherwise, or when
 * loading fails, an avatar with initials. Photos come through NetworkPictures, whose finished
 * signal makes a face repaint or fall back. The size hints of the chip and the pill add up the
 * same distances that their paint code uses, so the two must change together.
 */
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <exception>
#include <numbers>

namespace velk::ui {

namespace {

// The person glyph ("user") of the bundled icon font, whose 0xE06C is a check
// mark.
constexpr char32_t facePersonIcon = 0xE19F;
constexpr QRgb founderFrom = 0xFF2F6FED;
constexpr QRgb founderTo = 0xFF7B3FE4;
constexpr QRgb founderRing = 0xFF5A5CF0;

// Rounds to whole pixels but not below 1, since Qt does not accept a pixel size of zero. A face of
// 40 with factor 0.34 gives 13.6 and so 14; a face of 1 gives 0 and is raised to 1.
QFont faceFont(const QWidget* widget, qreal pixelSize, int weight)
{
    return velkFont(themeOf(widget), std::max(1, qRound(pixelSize)), weight);
}

void drawCentredText(QPainter& painter, const QRectF& box, const QString& text)
{
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// The photo of a face, cropped to its circle; empty while it loads.
class FeedFacePhoto final : public QWidget {
public:
    // The cache is held through a QPointer, so a photo that outlives it paints nothing and does
    // not reach into freed memory.
    FeedFacePhoto(NetworkPictures& pictures, QString identity, int size, bool ring, QWidget* parent)
        : QWidget(parent), _pictures(&pictures), _identity(std::move(identity)), _ring(ring)
    {
        setObjectName(QStringLiteral("feed-face-photo"));
        setFixedSize(size, size);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_pictures)
            return;
        // The picture is looked up on each paint and not stored here, so a plain update() is
        // enough to show it once it has loaded.
        const std::optional<QImage> picture = _pictures->picture(_identity);
        if (!picture || picture->isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = QRectF(rect());
        QPainterPath circle;
        circle.addEllipse(box);
        painter.setClipPath(circle);
        // Cover the circle: scale the shorter side to the size, centred.
        const QSizeF source = picture->size();
        // The larger of the two ratios fills the circle without gaps. A picture of 200 by 100 in a
        // box of 40 has ratios 0.2 and 0.4; it is drawn at 80 by 40 and loses 20 on the left and
        // right.
        const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF drawn = source * scale;
        painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), *picture);
        if (_ring) {
            // The ring is drawn without the photo's clip. Its pen is 2 wide and its centre line
            // lies 1 inside the box, so the outer edge just touches the box.
            painter.setClipping(false);
            painter.setPen(QPen(QColor::fromRgba(founderRing), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        }
    }

private:
    QPointer<NetworkPictures> _pictures;
    QString _identity;
    bool _ring;
};

} // namespace

// Runs from the top left to the bottom right corner of the given box, so each shape passes its own
// bounds to get the full range of colour.
QLinearGradient feedFounderGradient(const QRectF& box)
{
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(founderFrom));
    gradient.setColorAt(1, QColor::fromRgba(founderTo));
    return gradient;
}

// ---- FeedAvatar ----------------------------------------------------------------

const QRgb FeedAvatar::palette[8] = {0xFF2864ED, 0xFF8154D2, 0xFF1495A0, 0xFFBF8A39,
                                     0xFFC3465B, 0xFF087D74, 0xFFD9732B, 0xFF64748B};

// Gives the same name the same palette slot every time. If the last word, cut to its final six
// characters, reads as a hexadecimal number, that number decides; otherwise a hash over the whole
// name does. "Bo" is not hexadecimal and hashes to 8884, slot 4, while "ab" is read as 171, slot
// 3.
int FeedAvatar::paletteIndex(const QString& name)
{
    qint64 hash = 7;
    // The remainder keeps the hash below 2^30, so multiplying by 31 cannot overflow 64 bits. An
    // empty name leaves 7 and gets slot 7.
    for (const QChar unit : name)
        hash = (hash * 31 + unit.unicode()) % (qint64(1) << 30);
    // split returns at least one entry even for an empty name, so constLast has something to
    // return.
    QString last = name.split(u' ').constLast();
    if (last.size() > 6)
        last = last.right(6);
    static const QRegularExpression hexadecimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9A-Fa-f]+")));
    qint64 source = hash;
    // Requires at least one digit and allows nothing but a sign before it, so an empty last word
    // or one with a "0x" prefix goes to the hash.
    if (hexadecimal.match(last).hasMatch()) {
        bool read = false;
        const qint64 value = last.toLongLong(&read, 16);
        if (read)
            source = value;
    }
    // In C++ the remainder of a negative number is negative or zero. A last word "-3" gives -3,
    // then 5 after adding 8, which is a valid index.
    return int(((source % 8) + 8) % 8);
}

// A given colour wins; without one the name picks from the palette.
FeedAvatar::FeedAvatar(const QString& name, int size, std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), _initials(workspace::feedInitials(name)),
      _colour(colour ? *colour : QColor::fromRgba(palette[paletteIndex(name)]))
{
    setObjectName(QStringLiteral("feed-avatar"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FeedAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(faceFont(this, 0.34 * width(), 700));
    drawCentredText(painter, QRectF(rect()), _initials);
}

// ---- FeedOwnerAvatar -----------------------------------------------------------

QString FeedOwnerAvatar::initialsOf(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // Cuts at a grapheme boundary and not after one QChar, so a letter with a combining accent
        // or a character made of two code units stays whole.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, words[i]);
        const qsizetype end = finder.toNextBoundary();
        // If no boundary is found the whole word is taken. Capitals can be longer than the letter
        // they come from, as "ß" turns into "SS".
        initials += words[i].left(end > 0 ? end : words[i].size()).toUpper();
    }
    return initials;
}

FeedOwnerAvatar::FeedOwnerAvatar(int size, const QString& name, QWidget* parent)
    : QWidget(parent), _initials(initialsOf(name))
{
    setObjectName(QStringLiteral("feed-owner-avatar"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FeedOwnerAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(feedFounderGradient(box));
    painter.drawEllipse(box);
    if (_initials.isEmpty()) {
        paintIcon(painter, box, facePersonIcon, Qt::white, width() / 2.0);
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(faceFont(this, 0.36 * width(), 700));
    drawCentredText(painter, box, _initials);
}

// ---- FeedOwnerSeal -------------------------------------------------------------

void paintFeedOwnerSeal(QPainter& painter, const QRectF& box)
{
    const qreal s = std::min(box.width(), box.height());
    // An empty box has nothing to show and would leave the gradient without any extent.
    if (s <= 0)
        return;
    const qreal r = s / 2;
    const QPointF c = box.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One gradient spans the whole seal, so the disc and the circles blend without visible seams
    // where they overlap.
    const QBrush shader(feedFounderGradient(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shader);
    painter.drawEllipse(c, 0.8 * r, 0.8 * r);
    // The circles sit 30 degrees apart. Their centres lie at 0.76 of the radius and they are 0.24
    // of it in size, so they reach exactly 1.0 and stay inside the box.
    for (int k = 0; k < 12; ++k) {
        const qreal angle = k * std::numbers::pi / 6;
        painter.drawEllipse(c + QPointF(std::cos(angle), std::sin(angle)) * 0.76 * r, 0.24 * r, 0.24 * r);
    }
    QPainterPath check;
    check.moveTo(c + QPointF(-0.19 * s, 0.01 * s));
    check.lineTo(c + QPointF(-0.05 * s, 0.15 * s));
    check.lineTo(c + QPointF(0.20 * s, -0.13 * s));
    painter.setBrush(Qt::NoBrush);
    // The stroke scales with the seal: at 20 pixels it is 2.2 wide.
    painter.setPen(QPen(Qt::white, 0.11 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
    painter.restore();
}

FeedOwnerSeal::FeedOwnerSeal(std::optional<int> size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-owner-seal"));
    setAttribute(Qt::WA_TranslucentBackground);
    // With a size the seal is fixed; without one it fills whatever room its layout gives it.
    if (size)
        setFixedSize(*size, *size);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FeedOwnerSeal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFeedOwnerSeal(painter, QRectF(rect()));
}

// ---- FeedOwnerBadge ------------------------------------------------------------

namespace {

// The chip of the badge: tinted and outlined in the seal tone.
class FounderChip final : public QWidget {
public:
    FounderChip(const QColor& tone, const VelkTheme& theme, QWidget* parent) : QWidget(parent), _tone(tone)
    {
        setObjectName(QStringLiteral("feed-founder-badge"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFont(velkFont(theme, 11, 700));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Adds up, from left to right, the margin of 6, the mark of 14, the gap of 5, the word and the
    // margin of 8. paintEvent uses the same offsets, and the fixed size policy makes this hint the
    // actual size, so a mismatch would cut off the word.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(6 + 14 + 5 + _advance.of(font(), word()) + 8)),
                int(std::ceil(std::max<qreal>(14, metrics.height()) + 4))};
    }

    static QString word() { return QStringLiteral("Founder"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving in by half a pixel puts the 1 pixel outline in the middle of a pixel row, where
        // it is drawn sharp and not cut at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(withAlpha(_tone, 0.35), 1));
        painter.setBrush(withAlpha(_tone, 0.12));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QRectF mark(6, (height() - 14) / 2.0, 14, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(feedFounderGradient(mark));
        painter.drawRoundedRect(mark, 4, 4);
        painter.setPen(Qt::white);
        painter.setFont(velkFont(themeOf(this), 10, 900));
        drawCentredText(painter, mark, QStringLiteral("Q"));
        painter.setPen(_tone);
        // The mark's letter was painted in another font, so the chip's own font, the one sizeHint
        // measured, is set again for the word.
        painter.setFont(font());
        painter.drawText(QRectF(mark.right() + 5, 0, width() - mark.right() - 5, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, word());
    }

private:
    QColor _tone;
    TextAdvance _advance;
};

} // namespace

FeedOwnerBadge::FeedOwnerBadge(int sealSize, QWidget* parent) : ThemedWidget(parent)
{
    setToolTip(QStringLiteral("Verified \u00B7 Founder of Quenzar Velk"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* seal = new FeedOwnerSeal(sealSize, this);
    seal->setAccessibleName(QStringLiteral("Verified"));
    row->addWidget(seal, 0, Qt::AlignVCenter);
    // Runs after the row holds the seal, because applyTheme uses the layout and appends the chip
    // at its end.
    applyTheme();
}

// The chip keeps the tone it was made with, so a new tone means a new chip. If the tone is
// unchanged the present chip stays, and repeated theme calls cost nothing.
void FeedOwnerBadge::applyTheme()
{
    const QColor tone = feedSealTone(this);
    if (_chip && _chipTone == tone)
        return;
    if (_chip) {
        // The old chip is taken out and deleted at once, so the row does not hold two chips for a
        // moment.
        layout()->removeWidget(_chip);
        delete _chip;
    }
    _chipTone = tone;
    _chip = new FounderChip(tone, themeOf(this), this);
    static_cast<QHBoxLayout*>(layout())->addWidget(_chip, 0, Qt::AlignVCenter);
}

// ---- FeedPill ------------------------------------------------------------------

namespace {

constexpr int pillIcon = 12;
constexpr int pillPadX = 9;
constexpr int pillPadY = 4;
constexpr int pillGap = 5;

} // namespace

FeedPill::FeedPill(char32_t glyph, const QString& label, std::optional<QColor> tone, std::function<void()> onTap,
                   const QString& key, QWidget* parent)
    : ThemedWidget(parent), _glyph(glyph), _label(label), _tone(std::move(tone)), _onTap(std::move(onTap))
{
    if (!key.isEmpty())
        setObjectName(key);
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum lets a narrow row squeeze the pill below its size hint, down to minimumSizeHint;
    // paintEvent then shortens the label.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Without an action the pill is plain decoration: it takes no keyboard focus and keeps the
    // normal cursor.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
    }
    applyTheme();
}

void FeedPill::applyTheme()
{
    // 11.5-point semibold, on the whole pixels the theme's fonts take.
    setFont(velkFont(themeOf(this), 12, 600));
    // The size hint depends on the font, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// A given tone is adapted to the current theme for the glyph and label. The outline and fill in
// paintEvent use the raw tone at low opacity instead.
QColor FeedPill::ink() const
{
    return _tone ? velkTone(this, *_tone) : FeedColours::of(this).muted;
}

// The width is two paddings of 9, the icon of 12, the gap of 5 and the label, so a label 40 wide
// needs 75. The height is the taller of icon and text plus 8.
QSize FeedPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(2 * pillPadX + pillIcon + pillGap + _advance.of(font(), _label))),
            int(std::ceil(std::max<qreal>(pillIcon, metrics.height()) + 2 * pillPadY))};
}

QSize FeedPill::minimumSizeHint() const
{
    // The smallest pill is 30 wide, just the icon between its paddings, at the same height as the
    // full one.
    return {2 * pillPadX + pillIcon, sizeHint().height()};
}

void FeedPill::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor ink = this->ink();
        if (_tone) {
            painter.setPen(QPen(withAlpha(*_tone, 0.28), 1));
            painter.setBrush(withAlpha(*_tone, 0.09));
        } else {
            painter.setPen(QPen(FeedColours::of(this).line, 1));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintIcon(painter, QRectF(pillPadX, (height() - pillIcon) / 2.0, pillIcon, pillIcon), _glyph, ink, pillIcon);
        const qreal x = pillPadX + pillIcon + pillGap;
        // In a pill squeezed to its minimum, the room for the label would come out negative, so it
        // is held at zero.
        const QRectF text(x, 0, std::max<qreal>(0, width() - x - pillPadX), height());
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(_label, Qt::ElideRight, int(text.width())));
    } catch (const std::exception&) {
        // A failed paint leaves the pill blank for one frame.
    }
}

void FeedPill::mouseReleaseEvent(QMouseEvent* event)
{
    // The action runs on release, and only inside the pill, so a press can be called off by
    // dragging away. The method returns straight after the call and touches no member, since the
    // action may have removed the pill.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    ThemedWidget::mouseReleaseEvent(event);
}

void FeedPill::keyPressEvent(QKeyEvent* event)
{
    // Space, Return and Enter do the same as a click. Other keys, and every key on a pill without
    // an action, go to the base class.
    if (_onTap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        _onTap();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

// ---- FeedFace ------------------------------------------------------------------

FeedFace::FeedFace(workspace::VelkStore* store, const QString& name, bool owner, int size, const QString& photo,
                   const QString& avatarWord, std::optional<workspace::FeedLook> frameLook, QWidget* parent)
    : QWidget(parent), _name(name), _owner(owner), _size(size), _avatarWord(avatarWord)
{
    setObjectName(QStringLiteral("feed-face"));
    setFixedSize(size, size);
    // A decor frame takes the place of the founder's ring, so a face does not wear both.
    const bool ring = owner && !frameLook;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (frameLook) {
        // The frame paints its look around a box that holds the avatar.
        _box = new QWidget;
        _box->setFixedSize(size, size);
        auto* inner = new QVBoxLayout(_box);
        inner->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new FeedDecorFrame(std::move(frameLook), size, _box, this));
    } else {
        // Without a look the frame and its box would draw nothing, and a
        // timeline shows a face on every card: each widget less is one less
        // to make, polish under the page's style sheet and lay out.
        _box = this;
    }

    const std::optional<QUrl> address
        = store ? workspace::feedMemberPicture(store->api().origin(), photo) : std::nullopt;
    // No store, or a photo that gives no address, means there is nothing to load, and the avatar
    // is final.
    if (!address) {
        showBase();
        return;
    }
    NetworkPictures& pictures = NetworkPictures::of(*store);
    // The photo widget goes in before the picture is there. It paints nothing while loading, but
    // already holds the place in the layout.
    _shown = new FeedFacePhoto(pictures, photo, size, ring, _box);
    _box->layout()->addWidget(_shown);
    // A picture that is already in memory is drawn by the first paint, so neither a connection nor
    // a request is needed.
    if (pictures.state(photo) == NetworkPictures::State::ready)
        return;
    // The connection goes with the face: a face removed while its picture
    // loads hears nothing.
    connect(&pictures, &NetworkPictures::finished, this, [this, photo, loader = &pictures](const QString& identity) {
        // The signal reports every picture that finishes, so those of other faces are skipped.
        if (identity != photo)
            return;
        if (loader->state(photo) == NetworkPictures::State::ready) {
            if (_shown)
                _shown->update();
        } else {
            showBase();
        }
    });
    // The connection is made before this call, so a result reported while load is still running is
    // not missed.
    pictures.load(photo, *address);
    // A picture already known to be refused or broken is not asked for again.
    if (pictures.state(photo) == NetworkPictures::State::failed)
        showBase();
}

// Returns an avatar without a parent; adding it to the layout in showBase gives it one. The
// founder's avatar ignores the avatar word. For others the word picks the colour, and an empty
// word leaves it to the name.
QWidget* FeedFace::baseAvatar() const
{
    if (_owner)
        return new FeedOwnerAvatar(_size, _name);
    const std::optional<QColor> colour
        = _avatarWord.isEmpty() ? std::nullopt : std::optional<QColor>(chatAvatarColor(_avatarWord));
    return new FeedAvatar(_name, _size, colour);
}

void FeedFace::showBase()
{
    // The object name tells whether the photo is still in place. Once the avatar is shown, a
    // second call changes nothing, which matters because both the signal and the check after load
    // can lead here.
    if (_shown && _shown->objectName() != QStringLiteral("feed-face-photo"))
        return;
    if (_shown) {
        // deleteLater keeps the photo alive until control returns to the event loop. Hiding it
        // frees its place in the layout at once, and clearing its name stops a search by name from
        // finding it.
        _shown->hide();
        _shown->setObjectName(QString());
        _shown->deleteLater();
    }
    _shown = baseAvatar();
    _box->layout()->addWidget(_shown);
}

// ---- FeedTap -------------------------------------------------------------------

FeedTap::FeedTap(QWidget* child, bool round, qreal radius, const QString& key, const QString& label,
                 std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _round(round), _radius(radius)
{
    setObjectName(key);
    setAccessibleName(label);
    // Hover repaints by itself.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The wrapper copies the child's policy, so it stretches or stays fixed in a row just as the
    // child would alone. The child has to be set up before it is wrapped.
    setSizePolicy(child->sizePolicy());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The clicked signal covers mouse and keyboard alike. An exception from the action is caught
    // here because Qt does not support exceptions passing through its signal and event handling.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        try {
            if (onTap)
                onTap();
        } catch (const std::exception&) {
            // Nothing opens.
        }
    });
}

QSize FeedTap::sizeHint() const { return layout()->sizeHint(); }

QSize FeedTap::minimumSizeHint() const { return layout()->minimumSize(); }

void FeedTap::paintEvent(QPaintEvent*)
{
    // At rest nothing is painted. The highlight appears under the pointer, while pressed or with
    // keyboard focus.
    if (!underMouse() && !isDown() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A widget paints before its children, so this wash lies behind the child and shows where the
    // child is transparent. Pressing doubles its strength.
    painter.setBrush(withAlpha(themeOf(this).ink(), isDown() ? 0.12 : 0.06));
    if (_round)
        painter.drawEllipse(QRectF(rect()));
    else
        painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

} // namespace velk::ui

#include "moc_quenzar_feed_widgets.cpp"
