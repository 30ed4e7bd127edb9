/*
 * Turns icon font code points, and one SVG drawing, into direct painting, pixmaps and QIcons of
 * any colour. The font is registered when its family is first asked for, and paintIcon then draws
 * a code point as centred text in it. The QIcons made here carry an engine holding a painting
 * function and a colour, which repaints for each requested size instead of scaling a stored
 * bitmap; iconPixmap takes the same route. Both the font and the SVG path register the resources
 * before reading them. The application object must exist before the font is first used.
 */
#include "workspace/ui/theme/icons.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSvgRenderer>

#include <functional>

// Resources of a static library are registered only when something refers to
// them, so the first use of the icons does.
static void initThemeResources() { Q_INIT_RESOURCE(velk_theme); }

namespace velk::ui {
namespace {

const QString kFontPath = QStringLiteral(":/velk/theme/fonts/lucide.ttf");
const QString kGraphicEqPath = QStringLiteral(":/velk/theme/icons/graphic_eq.svg");

// Returns the first family in the font file, or an empty string if the font cannot be loaded or
// names none.
QString registerIconFont()
{
    initThemeResources();
    const int id = QFontDatabase::addApplicationFont(kFontPath);
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QColor disabledColour(QColor colour)
{
    // Scales the alpha the colour already has: opaque becomes 0.38, and 0.5 becomes 0.19.
    colour.setAlphaF(colour.alphaF() * 0.38);
    return colour;
}

using GlyphPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Paints a glyph at whatever size and device pixel ratio the icon is asked for.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(GlyphPainter paint, QColor colour) : _paint(std::move(paint)), _colour(colour) {}

    // Only the disabled mode changes the colour; active, selected and the on/off state look like
    // normal.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        _paint(*painter, rect, mode == QIcon::Disabled ? disabledColour(_colour) : _colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (size.isEmpty())
            return {};
        // The image is sized in device pixels while painting stays in logical ones: size 24x24 at
        // scale 2 gives 48x48 pixels, still painted as a 24x24 box because the ratio is set before
        // the painter opens.
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A new QImage has undefined contents, so it must be cleared before a glyph is laid over
        // it.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is moved into the pixmap.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(_paint, _colour); }
    QString key() const override { return QStringLiteral("velk-glyph"); }

private:
    GlyphPainter _paint;
    QColor _colour;
};

// The list behind namedIcons(). Painting does not consult it, so a code point missing here can
// still be drawn.
constexpr char32_t kNamed[] = {
    icons::activity,
    icons::arrowRight,
    icons::arrowUpRight,
    icons::award,
    icons::bell,
    icons::bookOpen,
    icons::calendar,
    icons::barChart,
    icons::check,
    icons::chevronLeft,
    icons::chevronRight,
    icons::circle,
    icons::circleHelp,
    icons::clock,
    icons::copy,
    icons::crosshair,
    icons::download,
    icons::eye,
    icons::eyeOff,
    icons::flag,
    icons::flame,
    icons::flaskConical,
    icons::gift,
    icons::languages,
    icons::layoutGrid,
    icons::link,
    icons::loader2,
    icons::lock,
    icons::logOut,
    icons::mail,
    icons::messageCircle,
    icons::minus,
    icons::plus,
    icons::moon,
    icons::refreshCw,
    icons::save,
    icons::search,
    icons::square,
    icons::sun,
    icons::trendingUp,
    icons::triangleExclamationPoint,
    icons::volume2,
    icons::volumeX,
    icons::x,
    icons::zap,
    icons::bot,
    icons::layoutDashboard,
    icons::rotateCcwClock,
    icons::shieldCheck,
    icons::wallet,
    icons::chevronsUpDown,
    icons::sidebarClose,
    icons::sidebarOpen,
    icons::imagePlus,
    icons::image,
    icons::imageOff,
    icons::qrCode,
    icons::checkCircle2,
    icons::graduationCap,
    icons::verified,
    icons::slidersHorizontal,
    icons::barChart3,
    icons::lineChart,
    icons::calendarCheck,
    icons::calendarDays,
    icons::newspaper,
    icons::checkCheck,
    icons::stars,
    icons::listFilter,
    icons::user2,
    icons::candlestickChart,
    icons::cable,
    icons::lockKeyhole,
    icons::messageCircleMore,
    icons::vault,
    icons::notebookPen,
    icons::chartNoAxesCombined,
    icons::send,
    icons::keyRound,
    icons::server,
    icons::userCheck,
    icons::terminal,
    icons::play,
    icons::pause,
    icons::info,
    icons::circleCheckBig,
    icons::hourglass,
    icons::landmark,
    icons::lifeBuoy,
    icons::shield,
    icons::mailCheck,
    icons::database,
    icons::circleDashed,
    icons::ellipsisVertical,
    icons::mic,
    icons::paperclip,
    icons::smile,
    icons::reply,
};

} // namespace

QString iconFontFamily()
{
    // Registered once, on the first call. A failure is kept too: the family then stays empty and
    // registration is not tried again.
    static const QString family = registerIconFont();
    return family;
}

QFont iconFont(qreal pixelSize)
{
    QFont font(iconFontFamily());
    // QFont needs a pixel size above zero, so 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Keeps Qt from taking a missing glyph out of some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool hasIconGlyph(char32_t codePoint)
{
    // With an empty family Qt would pick a default font, and the answer would be about that font.
    if (iconFontFamily().isEmpty())
        return false;
    const QRawFont raw = QRawFont::fromFont(iconFont(24));
    return raw.isValid() && raw.supportsCharacter(uint(codePoint));
}

void paintIcon(QPainter& painter, const QRectF& box, char32_t codePoint, const QColor& colour, qreal pixelSize)
{
    if (box.isEmpty())
        return;
    // A size of zero or less means fit the box: 32x20 gives a 20 pixel glyph.
    const qreal size = pixelSize > 0 ? pixelSize : qMin(box.width(), box.height());
    const char32_t text[] = {codePoint};
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(colour);
    // The length is passed because the array has no terminating zero.
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(text, 1));
    painter.restore();
}

QPixmap iconPixmap(char32_t codePoint, qreal pixelSize, const QColor& colour, qreal devicePixelRatio)
{
    return glyphIcon(codePoint, colour).pixmap(QSize(qRound(pixelSize), qRound(pixelSize)), devicePixelRatio);
}

QIcon glyphIcon(char32_t codePoint, const QColor& colour)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(
        [codePoint](QPainter& painter, const QRectF& box, const QColor& c) { paintIcon(painter, box, codePoint, c); },
        colour));
}

void paintGraphicEq(QPainter& painter, const QRectF& box, const QColor& colour)
{
    if (box.isEmpty())
        return;
    initThemeResources();
    QSvgRenderer renderer(kGraphicEqPath);
    // Drawn as a mask first so the glyph takes any colour.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Measured in device pixels: a 20x20 box at ratio 1.5 gives 30x30. The 1x1 minimum keeps a
    // tiny box from producing a null image, which cannot be painted on.
    QImage mask((box.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(mask.width(), mask.height());
        // Centres the largest square that fits, so the drawing is not stretched: in a 40x30 mask
        // it is 30 wide, starting at x 5.
        renderer.render(&p, QRectF((mask.width() - side) / 2, (mask.height() - side) / 2, side, side));
        // SourceIn keeps the drawn shape's alpha and replaces its colour; the colour's own alpha
        // multiplies in, so disabled icons fade as well.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), colour);
    }
    // Set only now, because the steps above work in raw pixels; with it the 30x30 mask covers
    // 20x20 logical units when drawn.
    mask.setDevicePixelRatio(dpr);
    painter.drawImage(box.topLeft(), mask);
}

QIcon graphicEqIcon(const QColor& colour)
{
    return QIcon(new GlyphIconEngine(&paintGraphicEq, colour));
}

// The span points at a static array, so it stays valid for the life of the program.
std::span<const char32_t> namedIcons() { return kNamed; }

} // namespace velk::ui
