/*
 * Builds and paints a creator's own page: a head with cover, avatar and actions, a tab row, and a
 * body that tells about the creator, or else the host's private settings. CreatorFullPage::sync
 * compares a key of what the page shows with the last one and, when it differs, throws the old
 * content away and has the build methods make a new tree. The small widgets above it take their
 * values when made, so a change of data or theme reaches them through a rebuild; pictures arrive
 * later by a repaint. The settings box alone outlives a rebuild, so sync must take it out of the
 * old content first.
 */
#include "workspace/ui/creator_profile/creator_profile_page.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/components/support/originals_names.h"
#include "workspace/ui/creator_profile/creator_profile.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

const QColor creatorBlue(0xFF2864ED);
const QColor creatorRed(0xFFC3465B);
const QColor creatorTeal(0xFF087D74);

// Gives "Q", which CreatorAvatar draws when there are no initials, as with a name made of spaces
// only.
QString creatorProductLetter() { return QStringLiteral("Quenzar").left(1); }

// An image scaled to cover a box, centred.
void paintCovering(QPainter& painter, const QRectF& box, const QImage& image)
{
    // The larger ratio fills the box both ways and lets the rest hang over. A 400 by 400 image in
    // a 1000 by 200 box has ratios 2.5 and 0.5, is drawn 1000 by 1000, and reaches 400 past the
    // top and the bottom. The caller must therefore have set a clip, and the image must have a
    // size, since its width and height are divisors.
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF drawn = QSizeF(image.size()) * scale;
    painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
}

// A member picture loaded through the member-picture check; a path that
// fails it is never asked for.
class CreatorPictureSource {
public:
    // Checks the path and starts the load for the widget that will paint the picture. When the
    // store is missing, the path is empty or the check gives no address, _path stays empty and
    // ready() returns nothing for good, so the owner keeps its gradient.
    CreatorPictureSource(QWidget* owner, workspace::VelkStore* store, const QString& path) : _store(store)
    {
        const std::optional<QUrl> address
            = store && !path.isEmpty() ? workspace::feedMemberPicture(store->api().origin(), path) : std::nullopt;
        if (!address)
            return;
        _path = path;
        NetworkPictures& pictures = NetworkPictures::of(*store);
        // Connected before load() is called, so a finish reported during that call is not missed.
        // The signal comes for other pictures as well, hence the comparison with the path. With
        // owner as the context the connection ends when the widget does, which keeps the captured
        // pointer valid.
        QObject::connect(&pictures, &NetworkPictures::finished, owner, [owner, path](const QString& identity) {
            if (identity == path)
                owner->update();
        });
        pictures.load(path, *address);
    }

    // Asks the shared picture store afresh at each paint and keeps no copy, so nothing here has to
    // be told when the state changes. A store that has gone counts the same as a picture that is
    // not ready.
    std::optional<QImage> ready() const
    {
        if (_path.isEmpty() || !_store || NetworkPictures::of(*_store).state(_path) != NetworkPictures::State::ready)
            return std::nullopt;
        std::optional<QImage> image = NetworkPictures::of(*_store).picture(_path);
        // A null image has no width or height and would make paintCovering divide by zero.
        if (image && image->isNull())
            return std::nullopt;
        return image;
    }

private:
    // Guarded, because the store may be deleted before the widget that paints from it.
    QPointer<workspace::VelkStore> _store;
    QString _path;
};

// The banner at the top of the head. It paints in layers: the gradient from the avatar colour, the
// picture if it is ready, the curved lines, then the icon and wordmark, so the lines and the
// wordmark stay visible over a photo.
class CreatorCover final : public QWidget {
public:
    // The picture source gets this widget as its owner while the members are still being set up.
    // That works because the QWidget base is already complete, and the owner is needed only for
    // the connection and for update().
    CreatorCover(workspace::VelkStore* store, QColor avatar, const QString& path, bool wide, QWidget* parent)
        : QWidget(parent), _avatar(avatar), _wide(wide), _picture(this, store, path)
    {
        setObjectName(QStringLiteral("creator-cover"));
        setFixedHeight(CreatorFullPage::coverHeight);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    // Uses the same test as paintEvent, so it tells whether a paint done now would include the
    // picture.
    bool showingPicture() const { return _picture.ready().has_value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Qt does not support an exception leaving an event handler, so a standard one ends here
        // and the widget stays as far as it was painted.
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            QPainterPath shape;
            // Runs up the left side, around two 20 px corners, along the top and down the right;
            // the bottom stays square where the lower part of the head joins. Each arc is a
            // quarter of a 40 px circle: from 180 degrees, a sweep of -90 goes clockwise from the
            // left side to the top. The radius matches the rounded page that CreatorFullPage
            // paints behind it.
            shape.moveTo(box.bottomLeft());
            shape.lineTo(box.left(), box.top() + 20);
            shape.arcTo(QRectF(box.left(), box.top(), 40, 40), 180, -90);
            shape.lineTo(box.right() - 20, box.top());
            shape.arcTo(QRectF(box.right() - 40, box.top(), 40, 40), 90, -90);
            shape.lineTo(box.bottomRight());
            shape.closeSubpath();
            // The clip holds for everything painted after it, including the parts of the picture
            // and of the line ellipses that reach past the cover.
            painter.setClipPath(shape);
            QLinearGradient ground(box.topLeft(), box.bottomRight());
            ground.setColorAt(0, creatorMixed(_avatar, Qt::black, 0.43));
            ground.setColorAt(0.5, _avatar);
            ground.setColorAt(1, creatorMixed(_avatar, Qt::white, 0.38));
            painter.fillRect(box, ground);
            // Until the picture is ready the gradient stands alone; the source calls update() when
            // the load finishes, and this test then passes.
            if (const std::optional<QImage> picture = _picture.ready()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                paintCovering(painter, box, *picture);
            }
            paintCreatorCoverLines(painter, box.size());
            const QPointF at = _wide ? QPointF(30, 26) : QPointF(20, 21);
            paintIcon(painter, QRectF(at, QSizeF(14, 14)), icons::stars, Qt::white, 14);
            QFont font = velkFont(themeOf(this), 9, 500, 2.0);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(at.x() + 22, at.y() - 2, box.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("QUENZAR VELK"));
        } catch (const std::exception&) {
        }
    }

private:
    QColor _avatar;
    bool _wide;
    CreatorPictureSource _picture;
};

// The round portrait: a plain disc, a gradient face inside it, and on the face either the photo or
// the initials. buildHead makes it in two sizes, 112 and 80 px, and lays it over the lower edge of
// the cover.
class CreatorAvatar final : public QWidget {
public:
    CreatorAvatar(workspace::VelkStore* store, QColor avatar, QString initials, const QString& path, int size,
                  QWidget* parent)
        : QWidget(parent), _avatar(avatar), _initials(std::move(initials)), _picture(this, store, path)
    {
        setObjectName(QStringLiteral("creator-avatar"));
        setFixedSize(size, size);
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0x12, 0x2B, 0x5D, 0x14));
        shadow->setOffset(0, 6);
        shadow->setBlurRadius(20);
        setGraphicsEffect(shadow);
    }

    // The text for the face while no photo is ready. It is never empty, since the product letter
    // stands in for missing initials.
    QString shownText() const { return _initials.isEmpty() ? creatorProductLetter() : _initials; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            painter.setPen(Qt::NoPen);
            painter.setBrush(themeOf(this).dark ? QColor(0xFF162338) : QColor(0xFFF7FAFF));
            painter.drawEllipse(box);
            // The face is 4 px smaller on each side than the disc, which leaves the disc visible
            // as a ring: a 112 px avatar has a 104 px face. The clip set below is the face, so the
            // photo cannot cover the ring.
            const QRectF face = box.adjusted(4, 4, -4, -4);
            QPainterPath circle;
            circle.addEllipse(face);
            painter.setClipPath(circle);
            QLinearGradient fill(face.topLeft(), face.bottomRight());
            fill.setColorAt(0, creatorMixed(_avatar, Qt::white, 0.12));
            fill.setColorAt(1, creatorMixed(_avatar, Qt::black, 0.18));
            painter.fillRect(face, fill);
            if (const std::optional<QImage> photo = _picture.ready()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                paintCovering(painter, face, *photo);
                // Leaves before the text is drawn, so the initials never lie over a photo.
                return;
            }
            // The 112 px avatar takes the 38 size and the 80 px one the 27 size.
            painter.setFont(velkFont(themeOf(this), width() >= 112 ? 38 : 27, 500, -1.0));
            painter.setPen(Qt::white);
            painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, shownText());
        } catch (const std::exception&) {
        }
    }

private:
    QColor _avatar;
    QString _initials;
    CreatorPictureSource _picture;
};

// A tab with its icon, label and the 3-px bar whose colour moves over 180 ms.
class CreatorTab final : public QAbstractButton {
public:
    CreatorTab(char32_t icon, const QString& label, bool selected, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _label(label), _selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setFixedHeight(44);
        _bar = new QVariantAnimation(this);
        _bar->setDuration(180);
        _bar->setStartValue(QColor(Qt::transparent));
        _bar->setEndValue(creatorBlue);
        connect(_bar, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // Moves the bar's colour from the last tab's state to this one's.
    void fadeFrom(bool wasSelected)
    {
        if (wasSelected == _selected)
            return;
        _bar->setStartValue(wasSelected ? creatorBlue : QColor(Qt::transparent));
        _bar->setEndValue(_selected ? creatorBlue : QColor(Qt::transparent));
        _bar->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool dark = themeOf(this).dark;
            const QColor tone = _selected ? velkTone(dark, creatorBlue) : CreatorPalette::of(dark).muted;
            QFont font = velkFont(themeOf(this), 12, _selected ? 600 : 500);
            const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
            // Centres the icon, the gap and the label as one group: 16 for the icon, 8 for the
            // gap, then the text. In a tab 155 wide with a label 75 wide, 56 px are left over, so
            // the icon starts at 28 and the text at 52.
            const qreal start = (width() - (16 + 8 + textWidth)) / 2.0;
            // The 3 px of the bar are taken off the height first, so the icon and text are centred
            // in the space above it. At the fixed height of 44 the icon's top lies at 12.5.
            paintIcon(painter, QRectF(start, (height() - 3 - 16) / 2.0, 16, 16), _icon, tone, 15);
            painter.setFont(font);
            painter.setPen(tone);
            painter.drawText(QRectF(start + 24, 0, width() - start - 24, height() - 3), Qt::AlignLeft | Qt::AlignVCenter,
                             _label);
            const QColor bar = _bar->state() == QAbstractAnimation::Running ? _bar->currentValue().value<QColor>()
                                                                            : (_selected ? creatorBlue
                                                                                         : QColor(Qt::transparent));
            painter.fillRect(QRectF(0, height() - 3, width(), 3), bar);
        } catch (const std::exception&) {
        }
    }

private:
    char32_t _icon;
    QString _label;
    bool _selected;
    QVariantAnimation* _bar;
};

// A link row of the About section: opens only an https link.
class CreatorLinkRow final : public QWidget {
public:
    // The hand cursor is chosen with the same test that mouseReleaseEvent applies, so a row that
    // will not open does not look as if it would. Such a row is still shown with its label.
    CreatorLinkRow(const QString& link, const QColor& tone, QWidget* parent) : QWidget(parent), _link(link)
    {
        setObjectName(QStringLiteral("creator-link"));
        setCursor(creatorLinkOpens(link) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        auto* globe = new QLabel(this);
        globe->setPixmap(iconPixmap(icons::link, 14, tone, devicePixelRatioF()));
        row->addWidget(globe);
        _label = plainLabel(creatorLinkLabel(link), this);
        _label->setFont(velkFont(themeOf(parent), 12));
        setTextColour(_label, tone);
        row->addWidget(_label);
        auto* out = new QLabel(this);
        out->setPixmap(iconPixmap(icons::arrowUpRight, 12, tone, devicePixelRatioF()));
        row->addWidget(out);
        row->addStretch(1);
    }

    QString label() const { return _label->text(); }
    QString link() const { return _link; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left button let go inside the row opens the link, so dragging off the row cancels
        // the click. The link is tested again here, because the cursor alone does not stop a
        // click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !creatorLinkOpens(_link))
            return;
        // The opener is looked up from the widget's place in the tree at the time of the click;
        // where none is found the click does nothing.
        if (platform::UrlOpener* opener = UrlOpenerScope::of(this))
            opener->openUrl(QUrl(_link, QUrl::StrictMode));
    }

private:
    QString _link;
    QLabel* _label;
};

// Makes the page's wrapping labels. The font comes from the theme of the parent, so the parent
// must already be the widget the label belongs to.
QLabel* creatorText(const QString& text, int size, const QColor& colour, QWidget* parent, int weight = 400,
                    qreal spacing = 0)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(velkFont(themeOf(parent), size, weight, spacing));
    setTextColour(label, colour);
    return label;
}

QLabel* creatorKicker(const QString& text, const CreatorPalette& colours, QWidget* parent)
{
    return creatorText(text, 9, colours.muted, parent, 600, 1.8);
}

// A card of the page: the surface fill, a 1-px line, radius 16 and, in the
// light theme, a soft shadow.
class CreatorSurface final : public QWidget {
public:
    // The column has no spacing of its own; whoever fills the card adds the gaps, or sets a
    // spacing as the error card does. Only the light theme gets the shadow, so dark has to be the
    // flag the colours were chosen with.
    CreatorSurface(const CreatorPalette& colours, bool dark, int padding, QWidget* parent)
        : QWidget(parent), _fill(colours.surface), _line(colours.line)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(padding, padding, padding, padding);
        _column->setSpacing(0);
        if (!dark) {
            auto* shadow = new QGraphicsDropShadowEffect(this);
            shadow->setColor(QColor(0x12, 0x2D, 0x5C, 0x03));
            shadow->setOffset(0, 10);
            shadow->setBlurRadius(30);
            setGraphicsEffect(shadow);
        }
    }

    QVBoxLayout* column() const { return _column; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_line, 1));
        painter.setBrush(_fill);
        // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the whole
        // line inside the widget, where it would otherwise lose its outer half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    QColor _fill;
    QColor _line;
    QVBoxLayout* _column;
};

// Makes the page's filled (primary) and outlined buttons. The enabled state is fixed when the
// button is made, and a change reaches it through a rebuild of the page.
QPushButton* creatorAction(const QString& label, char32_t icon, bool enabled, bool primary, bool dark,
                           const CreatorPalette& colours, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setMinimumHeight(42);
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    const QColor content = primary ? QColor(Qt::white) : velkTone(dark, creatorBlue);
    QColor disabled = colours.muted;
    disabled.setAlphaF(0.5);
    // The disabled rule in the style sheet recolours the text only, so the icon gets its colour
    // here from the enabled flag. Calling setEnabled on the button later would leave the icon in
    // the old colour.
    button->setIcon(glyphIcon(icon, enabled ? content : disabled));
    button->setIconSize(QSize(14, 14));
    const QString fill = primary ? QStringLiteral("#2864ED")
                                 : (dark ? QStringLiteral("#18283F") : QStringLiteral("rgba(255,255,255,0.7)"));
    const QString border = primary ? QStringLiteral("#2864ED") : colours.line.name(QColor::HexArgb);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;color:%3;"
                                         "padding:0 14px;font-weight:600;}"
                                         "QPushButton:disabled{color:%4;}")
                              .arg(fill, border, content.name(QColor::HexArgb), disabled.name(QColor::HexArgb)));
    return button;
}

QWidget* creatorBadge(char32_t icon, const QString& label, const CreatorPalette& colours, QWidget* parent)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("creator-badge"));
    QColor fill = creatorBlue;
    fill.setAlphaF(0.025);
    // The rule is bound to the object name, so the two labels inside do not get the fill and
    // border too. HexArgb keeps the alpha of the 2.5 % fill; the plain name() would drop it and
    // give solid blue.
    chip->setStyleSheet(QStringLiteral("#creator-badge{background:%1;border:1px solid %2;border-radius:6px;}")
                            .arg(fill.name(QColor::HexArgb), colours.line.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 9, 4);
    row->setSpacing(5);
    auto* glyph = new QLabel(chip);
    glyph->setPixmap(iconPixmap(icon, 11, colours.muted, chip->devicePixelRatioF()));
    row->addWidget(glyph);
    QLabel* text = plainLabel(label, chip);
    text->setFont(velkFont(themeOf(parent), 9, 500));
    setTextColour(text, colours.muted);
    row->addWidget(text);
    return chip;
}

} // namespace

// Turns the stored colour word into its colour. Blue is also the answer for an empty or unknown
// word, so a profile without a colour still gets one.
QColor creatorAvatarColour(const QString& word)
{
    if (word == u"violet")
        return QColor(0xFF8154D2);
    if (word == u"teal")
        return QColor(0xFF1495A0);
    if (word == u"amber")
        return QColor(0xFFBF8A39);
    return creatorBlue;
}

// The words a creator can have as avatar colour. A word added here also needs its case in
// creatorAvatarColour, or it shows as blue.
const QStringList& creatorAvatarWords()
{
    static const QStringList words{QStringLiteral("blue"), QStringLiteral("violet"), QStringLiteral("teal"),
                                   QStringLiteral("amber")};
    return words;
}

// Moves each channel, alpha included, the given part of the way from one colour to the other. The
// red of creatorBlue is 40: mixed 0.43 towards black it becomes 22.8, rounded to 23, and mixed
// 0.12 towards white it becomes 65.8, rounded to 66. A fraction outside 0 to 1 is held to the
// range 0 to 255.
QColor creatorMixed(const QColor& from, const QColor& to, double fraction)
{
    auto channel = [fraction](int a, int b) { return qBound(0, int(std::lround(a + (b - a) * fraction)), 255); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()),
                  channel(from.alpha(), to.alpha()));
}

// Takes the first letter of the first two words in upper case: "north star desk" gives "NS" and
// "north" gives "N". Runs of spaces count as one break, and an empty or blank name gives an empty
// string, which the avatar replaces.
QString creatorInitials(const QString& name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(spaces, Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        initials += words[i].left(1);
    return initials.toUpper();
}

// Shows only the host, so a long path or query does not fill the row. Text that does not parse
// strictly, or has no scheme, gets a neutral label in place of the raw text.
QString creatorLinkLabel(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("Public link");
    return url.host();
}

// The one rule for what may be opened, used for both the cursor and the click. QUrl gives the
// scheme in lower case, so a link written with HTTPS passes, while http, a bare host name or an
// https link without a host does not.
bool creatorLinkOpens(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// Reads the links in their stored order. A missing or non-array field gives an empty list, and an
// entry that is not text is passed over, since get<std::string>() would throw on it.
QStringList creatorLinks(const Json& profile)
{
    QStringList links;
    const Json& list = models::field(profile, "links");
    if (!list.is_array())
        return links;
    for (const Json& entry : list) {
        if (entry.is_string())
            links.append(QString::fromStdString(entry.get<std::string>()));
    }
    return links;
}

// Draws two thin ellipses around one tilted centre near the right end of the cover. Both axes come
// from the width alone, so the shape stays the same at any height: a width of 1000 gives 850 by
// 1200 and, at factor 1.42, 1207 by 1704. They reach far beyond the given size, and it is the
// painter's clip that cuts them off.
void paintCreatorCoverLines(QPainter& painter, const QSizeF& size)
{
    const qreal w = size.width();
    painter.save();
    painter.translate(0.79 * w, 0.16 * size.height());
    // The tilt is 0.3 radians; QPainter wants degrees, so this comes to about -17.2, which turns
    // anticlockwise.
    painter.rotate(-0.3 * 180.0 / M_PI);
    QColor stroke(Qt::white);
    stroke.setAlphaF(0.14);
    painter.setPen(QPen(stroke, 0.65));
    painter.setBrush(Qt::NoBrush);
    for (const qreal factor : {1.0, 1.42}) {
        const qreal across = 0.85 * w * factor;
        const qreal high = 1.2 * w * factor;
        painter.drawEllipse(QRectF(-across / 2, -high / 2, across, high));
    }
    // Gives the caller back its own origin, pen and brush; the wordmark painted next would
    // otherwise be moved and tilted.
    painter.restore();
}

CreatorPalette CreatorPalette::of(bool dark)
{
    if (dark)
        return {QColor(0xFFE2EAFB), QColor(0xFF9EAFC9), QColor(0xFF34445C), QColor(0xFF162338)};
    // The light surface lets 28 % of the page's gradient through, while the dark one above is
    // solid.
    QColor surface(Qt::white);
    surface.setAlphaF(0.72);
    return {QColor(0xFF152C4D), QColor(0xFF6A6D78), QColor(0xFFDCE5F2), surface};
}

// Builds the settings box once, then draws the page for the first time through applyTheme. The
// content is made by sync, so nothing that depends on the profile is placed here.
CreatorFullPage::CreatorFullPage(NativeCreatorProfile* owner, QList<QWidget*> settings, QWidget* parent)
    : ThemedWidget(parent), _owner(owner)
{
    setObjectName(QStringLiteral("creator-full-page"));
    setAttribute(Qt::WA_TranslucentBackground);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 24);
    _column->setSpacing(0);
    // The host's pieces live as long as the page, across every redraw; a
    // page heading among them stays out, as the page has its own.
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("creator-profile-private"));
    QList<QWidget*> shown;
    for (QWidget* piece : settings) {
        if (!piece)
            continue;
        _settings.append(piece);
        // A heading is kept in _settings with the other pieces but is hidden and left out of the
        // sections. Null entries in the list are passed over.
        if (qobject_cast<PageHeading*>(piece))
            piece->hide();
        else
            shown.append(piece);
    }
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->addWidget(new DesktopSections(shown, box));
    box->hide();
    // This must be set before applyTheme, because sync returns at once while there is no settings
    // box.
    _settingsBox = box;
    applyTheme();
}

// Hides QWidget::palette(), so a plain palette() inside this class gives the creator colours and
// not a QPalette.
CreatorPalette CreatorFullPage::palette() const { return CreatorPalette::of(themeOf(this).dark); }

// Falls back from the profile's name to the signed-in member's, then to fixed words. Before
// anything is loaded the avatar can thus show "YP", the initials of "Your profile". Only a page
// whose owner has gone gives an empty name.
QString CreatorFullPage::displayName() const
{
    if (!_owner)
        return {};
    const QString own = models::textValue(_owner->profile(), "name", QString());
    if (!own.isEmpty())
        return own;
    workspace::VelkStore* store = _owner->store();
    const QString member
        = store && store->member() ? models::textValue(*store->member(), "name", QString()) : QString();
    return member.isEmpty() ? QStringLiteral("Your profile") : member;
}

// Without a handle the line depends on loaded(): a profile that was read invites the creator to
// make one, and one still unread says that it is loading.
QString CreatorFullPage::handleLine() const
{
    if (!_owner)
        return {};
    const QString handle = models::textValue(_owner->profile(), "handle", QString());
    if (!handle.isEmpty())
        return QStringLiteral("@") + handle;
    return _owner->loaded() ? QStringLiteral("Trader \u00b7 Create your creator identity")
                            : QStringLiteral("Loading creator profile\u2026");
}

QString CreatorFullPage::initials() const { return creatorInitials(displayName()); }

// Forced, because the theme is not part of the key; with unchanged data sync would otherwise keep
// the content in the old colours.
void CreatorFullPage::applyTheme() { sync(true); }

void CreatorFullPage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Rebuilds only when the width crosses wideFrom, not at each step of a resize. No force is
    // needed, as the key holds the same comparison and so differs after a crossing.
    if ((width() >= wideFrom) != _wide)
        sync();
}

void CreatorFullPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = themeOf(this).dark;
    QLinearGradient ground(QPointF(0, 0), QPointF(width(), height()));
    ground.setColorAt(0, dark ? QColor(0xFF142239) : QColor(0xFFF2F6FC));
    ground.setColorAt(1, dark ? QColor(0xFF101C2D) : QColor(0xFFF7FAFF));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

// Holds what the rebuild is decided by, so a new value drawn on the page needs a place here or its
// changes will not show. Of the member only the name and role are taken; changes to other member
// fields cause no redraw. The owner must exist, which sync checks before the call.
Json CreatorFullPage::shownKey() const
{
    workspace::VelkStore* store = _owner->store();
    const Json member = store && store->member() ? *store->member() : Json::object();
    return Json{{"profile", _owner->profile()},
                {"loaded", _owner->loaded()},
                {"error", _owner->error().toStdString()},
                {"notice", _owner->notice().toStdString()},
                {"settings", _owner->showSettings()},
                {"name", models::field(member, "name")},
                {"role", models::field(member, "role")},
                {"wide", width() >= wideFrom}};
}

// Redraws the page if the key changed or if forced. The order matters: record the key and width
// class, rescue the settings box, drop the old content, then build the new. It may be called at
// any time, and does nothing once the owner has gone.
void CreatorFullPage::sync(bool force)
{
    if (!_owner || !_settingsBox)
        return;
    // The store reports every change of its own; the page is drawn again
    // only when something it shows changed, so focus and motion survive.
    Json key = shownKey();
    if (!force && _content && key == _shownKey)
        return;
    _shownKey = std::move(key);
    // Set before any build method runs, since they choose their sizes and layout by it.
    _wide = width() >= wideFrom;
    // The settings box leaves the old content before it goes.
    _settingsBox->hide();
    // The box may be a child of the old content, and deleting that would delete the host's
    // settings widgets with it. Taking it back to the page first keeps it alive; it stays hidden
    // here unless buildSettingsTab takes it again.
    _settingsBox->setParent(this);
    if (_content) {
        _content->hide();
        // The call may have come from a click on a button inside this very content, so it is
        // deleted only once control is back in the event loop. Hiding it first takes it out of
        // view and out of the layout's space until then.
        _content->deleteLater();
    }
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("creator-page-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The settings take the place of the head, tabs and body together, which is why that view has
    // its own way back.
    if (_owner->showSettings()) {
        column->addWidget(buildSettingsTab(content));
    } else {
        const CreatorPalette colours = palette();
        column->addWidget(buildHead(content));
        column->addWidget(buildTabs(content));
        auto* body = new QWidget(content);
        auto* inner = new QVBoxLayout(body);
        const int side = _wide ? 30 : 18;
        inner->setContentsMargins(side, 20, side, 0);
        inner->setSpacing(14);
        // The error is a card above the body and does not replace it, so whatever is known of the
        // profile stays visible while the creator retries.
        if (!_owner->error().isEmpty()) {
            auto* card = new CreatorSurface(colours, themeOf(this).dark, 20, body);
            card->setObjectName(QStringLiteral("creator-error-card"));
            card->column()->setSpacing(12);
            QLabel* text = creatorText(_owner->error(), 12, velkTone(this, creatorRed), card);
            text->setObjectName(QStringLiteral("creator-error"));
            card->column()->addWidget(text);
            QPointer<NativeCreatorProfile> owner = _owner;
            QPushButton* retry = creatorAction(QStringLiteral("Retry profile"), icons::refreshCw, true, false,
                                               themeOf(this).dark, colours, card);
            retry->setObjectName(QStringLiteral("creator-retry"));
            // Nothing waits for load() here; its outcome shows when a later sync finds a changed
            // profile, error or loaded flag. The guarded pointer covers an owner that goes before
            // the card does.
            connect(retry, &QPushButton::clicked, card, [owner] {
                if (owner) {
                    auto reading = owner->load();
                    Q_UNUSED(reading);
                }
            });
            card->column()->addWidget(retry, 0, Qt::AlignLeft);
            inner->addWidget(card);
        }
        if (!_owner->notice().isEmpty()) {
            QLabel* notice = creatorText(_owner->notice(), 12, velkTone(this, creatorTeal), body);
            notice->setObjectName(QStringLiteral("creator-notice"));
            inner->addWidget(notice);
        }
        // A wide page has a fixed 250 px column with the about and privacy parts, and the toolkit
        // takes the rest. A narrow page stacks all three and puts privacy last, after the toolkit.
        if (_wide) {
            auto* row = new QHBoxLayout;
            row->setSpacing(32);
            auto* left = new QVBoxLayout;
            left->setSpacing(24);
            left->addWidget(buildAbout(body));
            left->addWidget(buildPrivacy(body));
            left->addStretch(1);
            auto* leftBox = new QWidget(body);
            leftBox->setFixedWidth(250);
            // Both parts were made as children of body; setting the layout moves them into
            // leftBox, which then owns them and holds them to its width.
            leftBox->setLayout(left);
            left->setContentsMargins(0, 0, 0, 0);
            row->addWidget(leftBox, 0, Qt::AlignTop);
            row->addWidget(buildToolkit(body), 1, Qt::AlignTop);
            inner->addLayout(row);
        } else {
            inner->addWidget(buildAbout(body));
            inner->addSpacing(12);
            inner->addWidget(buildToolkit(body));
            inner->addSpacing(10);
            inner->addWidget(buildPrivacy(body));
        }
        column->addWidget(body);
    }
    // The page is as tall as what it shows; a taller place is left below it.
    column->addStretch(1);
    _column->addWidget(content);
    _content = content;
    update();
}

// Builds the cover, the name and actions beneath it, and the avatar across both. The avatar
// belongs to no layout, so the figures below keep room for it by hand and must change together
// with its size and place.
QWidget* CreatorFullPage::buildHead(QWidget* parent)
{
    const bool dark = themeOf(this).dark;
    const CreatorPalette colours = palette();
    const Json& profile = _owner->profile();
    const QColor avatar = creatorAvatarColour(models::textValue(profile, "avatar", QString()));
    const QString handle = models::textValue(profile, "handle", QString());
    // A cover or photo that is not text, such as null, becomes an empty path, and for that the
    // picture source loads nothing.
    const QString cover = models::field(profile, "cover").is_string() ? models::textValue(profile, "cover", QString())
                                                                      : QString();
    const QString photo = models::field(profile, "photo").is_string() ? models::textValue(profile, "photo", QString())
                                                                      : QString();
    auto* head = new QWidget(parent);
    head->setObjectName(QStringLiteral("creator-head"));
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new CreatorCover(_owner->store(), avatar, cover, _wide, head));

    const int size = _wide ? 112 : 80;
    // Leaves the text clear of the avatar. On a wide page that ends at 30 + 112 = 142, so 164
    // leaves a gap of 22; on a narrow one it ends at 18 + 80 = 98, and 112 leaves 14.
    const int inset = _wide ? 164 : 112;
    auto* lower = new QWidget(head);
    auto* lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(inset, 12, _wide ? 30 : 18, 16);
    lowerColumn->setSpacing(6);
    // Keeps the head tall enough for the avatar, which starts 80 px from the top. A 112 px one
    // ends at 192, so cover and lower part together must reach 208, with 16 px to spare, even when
    // the text is short.
    lower->setMinimumHeight(80 + size - CreatorFullPage::coverHeight + 16);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(18);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    QLabel* name = creatorText(displayName(), _wide ? 29 : 22, colours.ink, lower, 500, -0.8);
    name->setObjectName(QStringLiteral("creator-name"));
    // Room for two lines and a little more, so a very long name is cut off and does not push the
    // actions down.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 4);
    nameBlock->addWidget(name);
    QLabel* handleLabel = creatorText(handleLine(), 11, colours.muted, lower);
    handleLabel->setObjectName(QStringLiteral("creator-handle-line"));
    nameBlock->addWidget(handleLabel);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    workspace::VelkStore* store = _owner->store();
    const bool admin = store && store->member() && models::isText(models::field(*store->member(), "role"), "admin");
    badges->addWidget(creatorBadge(icons::verified, admin ? QStringLiteral("Administrator") : QStringLiteral("Velk member"),
                                   colours, lower));
    if (!handle.isEmpty())
        badges->addWidget(creatorBadge(icons::link, QStringLiteral("Trader profile"), colours, lower));
    badges->addStretch(1);
    nameBlock->addSpacing(4);
    nameBlock->addLayout(badges);

    QPointer<NativeCreatorProfile> owner = _owner;
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    QPushButton* publicButton
        = creatorAction(_wide ? QStringLiteral("View public profile") : QStringLiteral("Public profile"),
                        icons::arrowUpRight, !handle.isEmpty(), false, dark, colours, lower);
    publicButton->setObjectName(QStringLiteral("creator-view-public"));
    // The handle is captured by value, so the click opens the profile this head was drawn for.
    // Without a handle the button is disabled and its slot does not run.
    connect(publicButton, &QPushButton::clicked, lower, [owner, handle] {
        if (owner)
            owner->viewPublic(handle);
    });
    QPushButton* editButton = creatorAction(QStringLiteral("Edit profile"), icons::notebookPen, _owner->loaded(),
                                            true, dark, colours, lower);
    editButton->setObjectName(QStringLiteral("creator-edit"));
    // editAction() is called now, and what it returns is run at each click. The button stays
    // disabled until the profile has been loaded.
    connect(editButton, &QPushButton::clicked, lower, _owner->editAction());
    actions->addWidget(publicButton, 1);
    actions->addWidget(editButton, 1);
    if (_wide) {
        nameRow->addLayout(nameBlock, 1);
        auto* actionBox = new QWidget(lower);
        // Gives the two buttons a fixed share of the row; the name block takes what is left. On a
        // narrow page they go below the badges at full width.
        actionBox->setFixedWidth(350);
        actionBox->setLayout(actions);
        actions->setContentsMargins(0, 0, 0, 0);
        nameRow->addWidget(actionBox, 0, Qt::AlignBottom);
        lowerColumn->addLayout(nameRow);
    } else {
        lowerColumn->addLayout(nameBlock);
        lowerColumn->addSpacing(10);
        lowerColumn->addLayout(actions);
    }
    if (handle.isEmpty()) {
        QLabel* hint = creatorText(QStringLiteral("Create a public handle in Edit profile to enable your creator page."),
                                   11, colours.muted, lower);
        hint->setObjectName(QStringLiteral("creator-handle-hint"));
        lowerColumn->addWidget(hint);
    }
    column->addWidget(lower);

    auto* picture = new CreatorAvatar(store, avatar, initials(), photo, size, head);
    // Set by hand because it overlaps the cover and the block beneath, which a column layout would
    // keep apart. The left offset equals the side margin of the body, and raise() keeps it above
    // both neighbours.
    picture->move(_wide ? 30 : 18, 80);
    picture->raise();
    return head;
}

QWidget* CreatorFullPage::buildTabs(QWidget* parent)
{
    const CreatorPalette colours = palette();
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(_wide ? 30 : 18, 0, _wide ? 30 : 18, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    const bool settings = _owner->showSettings();
    QPointer<NativeCreatorProfile> owner = _owner;
    // On a narrow page each tab takes half the width less 36, but at least 80: a page 400 wide
    // gives 164 each, and one 200 wide gives 80 where the sum would be 64.
    const int tabWidth = _wide ? 155 : qMax(80, width() / 2 - 36);
    for (const bool forSettings : {false, true}) {
        auto* tab = new CreatorTab(forSettings ? icons::lock : icons::user2,
                                   forSettings ? QStringLiteral("Account settings") : QStringLiteral("Profile"),
                                   settings == forSettings, box);
        tab->setObjectName(forSettings ? QStringLiteral("creator-tab-settings") : QStringLiteral("creator-tab-profile"));
        tab->setFixedWidth(tabWidth);
        if (_tabsShown)
            tab->fadeFrom(*_tabsShown == forSettings);
        connect(tab, &QAbstractButton::clicked, box, [owner, forSettings] {
            if (owner)
                owner->setShowSettings(forSettings);
        });
        row->addWidget(tab);
    }
    _tabsShown = settings;
    row->addStretch(1);
    column->addLayout(row);
    auto* divider = new QFrame(box);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(colours.line.name(QColor::HexArgb)));
    column->addWidget(divider);
    return box;
}

// Shows the bio and links as the profile has them. An empty bio is replaced by a prompt, and the
// same condition adds the button that opens the editor, so the two appear and go together.
QWidget* CreatorFullPage::buildAbout(QWidget* parent)
{
    const CreatorPalette colours = palette();
    const QColor tone = velkTone(this, creatorBlue);
    auto* about = new QWidget(parent);
    about->setObjectName(QStringLiteral("creator-about"));
    auto* column = new QVBoxLayout(about);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(creatorKicker(QStringLiteral("ABOUT"), colours, about));
    column->addSpacing(12);
    column->addWidget(creatorText(QStringLiteral("A little about you"), 16, colours.ink, about, 500, -0.3));
    column->addSpacing(10);
    const QString bio = models::textValue(_owner->profile(), "bio", QString());
    QLabel* bioLabel = creatorText(bio.isEmpty() ? QStringLiteral("Share your approach to the markets, what you build, "
                                                                  "and what others can learn from your work.")
                                                 : bio,
                                   12, colours.muted, about);
    bioLabel->setObjectName(QStringLiteral("creator-bio"));
    column->addWidget(bioLabel);
    // Each link gets a row, even one that cannot be opened; the row itself decides what a click
    // does.
    for (const QString& link : creatorLinks(_owner->profile())) {
        column->addSpacing(12);
        column->addWidget(new CreatorLinkRow(link, tone, about));
    }
    if (bio.isEmpty()) {
        column->addSpacing(8);
        auto* add = new QPushButton(QStringLiteral("Add a short bio  \u203a"), about);
        add->setObjectName(QStringLiteral("creator-add-bio"));
        add->setFlat(true);
        add->setEnabled(_owner->loaded());
        add->setCursor(Qt::PointingHandCursor);
        add->setFont(velkFont(themeOf(this), 12, 500));
        QColor off = colours.muted;
        off.setAlphaF(0.5);
        add->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;text-align:left;"
                                          "padding:0;}QPushButton:disabled{color:%2;}")
                               .arg(tone.name(QColor::HexArgb), off.name(QColor::HexArgb)));
        connect(add, &QPushButton::clicked, about, _owner->editAction());
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    return about;
}

// The same for every creator: it reads nothing from the profile, and only the theme changes how it
// looks. The button is therefore enabled even before the profile has loaded.
QWidget* CreatorFullPage::buildToolkit(QWidget* parent)
{
    const bool dark = themeOf(this).dark;
    const CreatorPalette colours = palette();
    auto* card = new CreatorSurface(colours, dark, 20, parent);
    card->setObjectName(QStringLiteral("creator-toolkit"));
    QVBoxLayout* column = card->column();
    column->addWidget(creatorKicker(QStringLiteral("YOUR TOOLKIT"), colours, card));
    column->addSpacing(12);
    column->addWidget(creatorText(QStringLiteral("Quenzar originals"), 22, colours.ink, card, 600));
    column->addSpacing(8);
    column->addWidget(creatorText(
        QStringLiteral("Original chart tools and Tessary for Life, available in your Velk workspace."), 12,
        colours.muted, card));
    column->addSpacing(16);
    for (const QString& name : {originals::conceptIndicator, originals::orderFlowIndicator}) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(12);
        auto* glyph = new QLabel(card);
        glyph->setPixmap(iconPixmap(icons::candlestickChart, 18, velkTone(dark, creatorBlue), card->devicePixelRatioF()));
        row->addWidget(glyph);
        row->addWidget(creatorText(name, 14, colours.ink, card, 500), 1);
        column->addLayout(row);
    }
    column->addSpacing(12);
    QPushButton* open = creatorAction(QStringLiteral("Open Quenzar toolkit"), icons::arrowUpRight, true, false, dark,
                                      colours, card);
    open->setObjectName(QStringLiteral("creator-studio"));
    QPointer<NativeCreatorProfile> owner = _owner;
    // The card is the context, so the connection goes with it at the next rebuild, and the guarded
    // owner covers the opposite case.
    connect(open, &QPushButton::clicked, card, [owner] {
        if (owner)
            owner->studio();
    });
    column->addWidget(open, 0, Qt::AlignLeft);
    return card;
}

// Fixed text only; it states a promise about what the public profile shows, so a change to what is
// published has to be matched here.
QWidget* CreatorFullPage::buildPrivacy(QWidget* parent)
{
    const bool dark = themeOf(this).dark;
    const CreatorPalette colours = palette();
    auto* card = new CreatorSurface(colours, dark, 18, parent);
    card->setObjectName(QStringLiteral("creator-privacy"));
    QVBoxLayout* column = card->column();
    auto* glyph = new QLabel(card);
    glyph->setPixmap(iconPixmap(icons::shield, 20, velkTone(dark, creatorBlue), card->devicePixelRatioF()));
    column->addWidget(glyph);
    column->addSpacing(9);
    column->addWidget(creatorText(QStringLiteral("You control what is public"), 12, colours.ink, card, 600));
    column->addSpacing(7);
    column->addWidget(creatorText(QStringLiteral("Your name, avatar, bio and links appear on your public profile. "
                                                 "Broker accounts, balances and payments stay private."),
                                  11, colours.muted, card));
    return card;
}

// Puts the long-lived settings box into a fresh frame with a heading, a note on privacy and the
// way back. The box is only lent to this frame: the next sync takes it out again before the frame
// is deleted.
QWidget* CreatorFullPage::buildSettingsTab(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("creator-settings-tab"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(0);
    auto* back = new QPushButton(glyphIcon(icons::user2, palette().ink), QStringLiteral("Back to profile"));
    back->setObjectName(QStringLiteral("creator-settings-back"));
    back->setIconSize(QSize(17, 17));
    setButtonKind(back, ButtonKind::outlined);
    QPointer<NativeCreatorProfile> owner = _owner;
    // Asks the owner to leave the settings; this page changes no state of its own, and the profile
    // view returns with the sync that finds the flag changed.
    connect(back, &QPushButton::clicked, box, [owner] {
        if (owner)
            owner->setShowSettings(false);
    });
    column->addWidget(new DesktopPageIntro(QStringLiteral("Private account settings"),
                                           QStringLiteral("Manage your sign-in identity, appearance and account access."),
                                           back, box));
    GlassCardOptions options;
    options.radius = 8;
    options.padding = QMargins(18, 18, 18, 18);
    QLabel* sentence = plainLabel(
        QStringLiteral("Only you can see these settings. Your trading accounts, balances and payments stay private."));
    sentence->setWordWrap(true);
    column->addWidget(new GlassCard(sentence, options, box));
    column->addSpacing(20);
    _settingsBox->setParent(box);
    column->addWidget(_settingsBox);
    // Needed because sync hid the box explicitly and a change of parent hides a widget as well; a
    // child hidden that way does not appear along with its parent.
    _settingsBox->show();
    return box;
}

} // namespace velk::ui

#include "moc_creator_profile_page.cpp"
