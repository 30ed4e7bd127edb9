#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>
#include <QThreadStorage>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velk::ui {

namespace drawing_style_detail {

constexpr double wrapWidth = 600;
constexpr qsizetype measureCacheEntries = 4096;
constexpr qsizetype layoutCacheEntries = 2048;

struct MeasureKey {
    QString text;
    double size = 0;

    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

size_t qHash(const MeasureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.size);
}

// A laid-out text; the width is NaN for an unlimited one, which never equals
// another key, so those are keyed apart by `limited`.
struct LayoutKey {
    QString text;
    double size = 0;
    bool limited = false;
    double width = 0;

    friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

size_t qHash(const LayoutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.size, key.limited, key.width);
}

struct LaidOutText {
    std::shared_ptr<const QTextLayout> layout;
    QSizeF size;
};

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The text's own line breaks as the layout's forced breaks ("\r\n" counts once).
QString withForcedBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        out.append(isLineBreak(c) ? QChar(QChar::LineSeparator) : c);
    }
    return out;
}

std::unique_ptr<QTextLayout> plainLayout(const QString& text, const QFont& font)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

QSizeF layOutLines(QTextLayout& layout, double width, int maxLines)
{
    double widest = 0;
    double y = 0;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        if (lines == maxLines) {
            break;
        }
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return QSizeF(widest, y);
}

QSizeF measureUncached(const QString& text, double size)
{
    return nativeDrawingText(text, Qt::black, size).size();
}

// Set on a thread while it paints for the UI thread, which waits.
thread_local bool uiTextCachesLent = false;

bool onOwnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool onUiThread()
{
    return uiTextCachesLent || onOwnUiThread();
}

// The caches of a thread other than the UI thread (the pool thread a frame
// is painted on while the UI thread waits for it): layouts it shaped hold its
// own font engines, which are drawn through by no other thread and end with
// it. Smaller than the UI thread's, for the
// few labels of one frame. Held in thread storage made at the first such
// paint, long after the font and FreeType storage: a thread's storage ends in
// the reverse order it was made, so the layouts end while their font engines
// still work.
struct ThreadTextCaches {
    QCache<LayoutKey, LaidOutText> layouts{512};
    QCache<MeasureKey, QSizeF> measures{1024};
};

ThreadTextCaches& threadTextCaches()
{
    static QThreadStorage<ThreadTextCaches*> storage;
    if (!storage.hasLocalData()) {
        storage.setLocalData(new ThreadTextCaches);
    }
    return *storage.localData();
}

double linearChannel(double value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace drawing_style_detail

QFont nativeChartFont(double size, QFont::Weight weight)
{
    QFont font(QStringLiteral("Roboto"));
    const double pixels = std::isfinite(size) ? std::round(size) : 1;
    font.setPixelSize(int(std::clamp(pixels, 1.0, 4096.0)));
    font.setWeight(weight);
    return font;
}

NativeTextBlock::NativeTextBlock(std::unique_ptr<QTextLayout> layout, QColor color, QSizeF size)
    : _layout(std::shared_ptr<const QTextLayout>(std::move(layout)))
    , _color(color)
    , _size(size)
{
}

NativeTextBlock::NativeTextBlock(std::shared_ptr<const QTextLayout> layout, QColor color, QSizeF size)
    : _layout(std::move(layout))
    , _color(color)
    , _size(size)
{
}

NativeTextBlock::NativeTextBlock(NativeTextBlock&&) noexcept = default;
NativeTextBlock& NativeTextBlock::operator=(NativeTextBlock&&) noexcept = default;
NativeTextBlock::~NativeTextBlock() = default;

int NativeTextBlock::lineCount() const
{
    return _layout ? _layout->lineCount() : 0;
}

QString NativeTextBlock::text() const
{
    return _layout ? _layout->text() : QString();
}

void NativeTextBlock::paint(QPainter& painter, QPointF topLeft) const
{
    if (!_layout) {
        return;
    }
    const QPen pen = painter.pen();
    painter.setPen(_color);
    _layout->draw(&painter, topLeft);
    painter.setPen(pen);
}

namespace drawing_style_detail {

std::pair<std::unique_ptr<QTextLayout>, QSizeF> layOutDrawingText(const QString& text, double size,
                                                                  std::optional<double> maxWidth)
{
    const QFont font = nativeChartFont(size);
    if (maxWidth) {
        const double width = std::isfinite(*maxWidth) ? std::max(*maxWidth, 0.0) : wrapWidth;
        const qsizetype breakAt = std::find_if(text.begin(), text.end(), isLineBreak) - text.begin();
        QString first = text.left(breakAt);
        if (breakAt < text.size()) {
            first.append(QChar(0x2026));
        }
        const QString shown = QFontMetricsF(font).elidedText(first, Qt::ElideRight, width);
        auto layout = plainLayout(shown, font);
        const QSizeF laidOut = layOutLines(*layout, width, 1);
        return {std::move(layout), laidOut};
    }
    auto layout = plainLayout(withForcedBreaks(text), font);
    const QSizeF laidOut = layOutLines(*layout, wrapWidth, -1);
    return {std::move(layout), laidOut};
}

} // namespace drawing_style_detail

NativeTextBlock nativeDrawingText(const QString& text, const QColor& color, double size,
                                  std::optional<double> maxWidth)
{
    using namespace drawing_style_detail;
    // Shaping is most of a label's cost, and a chart frame repaints the same
    // labels; a cached layout is drawn as it is, only in the caller's colour.
    // A layout holds the font engines of the thread that shaped it, which end
    // with that thread: a thread the UI thread lends its caches to reads the
    // layouts the UI thread shaped, and keeps those it shapes in its own.
    static QCache<LayoutKey, LaidOutText> uiCache(layoutCacheEntries);
    const bool ui = onOwnUiThread();
    LayoutKey key{text, size, maxWidth.has_value(), maxWidth.value_or(0)};
    if (ui || uiTextCachesLent) {
        if (const LaidOutText* known = uiCache.object(key)) {
            return NativeTextBlock(known->layout, color, known->size);
        }
    }
    QCache<LayoutKey, LaidOutText>& cache = ui ? uiCache : threadTextCaches().layouts;
    if (!ui) {
        if (const LaidOutText* known = cache.object(key)) {
            return NativeTextBlock(known->layout, color, known->size);
        }
    }
    auto [layout, laidOut] = layOutDrawingText(text, size, maxWidth);
    std::shared_ptr<const QTextLayout> shared(std::move(layout));
    cache.insert(std::move(key), new LaidOutText{shared, laidOut});
    return NativeTextBlock(std::move(shared), color, laidOut);
}

QSizeF measureNativeDrawingText(const QString& text, double size)
{
    static QCache<drawing_style_detail::MeasureKey, QSizeF> uiCache(drawing_style_detail::measureCacheEntries);
    QCache<drawing_style_detail::MeasureKey, QSizeF>& cache =
        drawing_style_detail::onUiThread() ? uiCache : drawing_style_detail::threadTextCaches().measures;
    drawing_style_detail::MeasureKey key{text, size};
    if (const QSizeF* known = cache.object(key)) {
        return *known;
    }
    const QSizeF measured = drawing_style_detail::measureUncached(text, size);
    cache.insert(std::move(key), new QSizeF(measured));
    return measured;
}

NativeUiTextCachesLoan::NativeUiTextCachesLoan(bool standIn)
    : _before(drawing_style_detail::uiTextCachesLent)
{
    drawing_style_detail::uiTextCachesLent = _before || standIn;
}

NativeUiTextCachesLoan::~NativeUiTextCachesLoan()
{
    drawing_style_detail::uiTextCachesLent = _before;
}

double nativeRelativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * drawing_style_detail::linearChannel(rgb.red()) +
           0.7152 * drawing_style_detail::linearChannel(rgb.green()) +
           0.0722 * drawing_style_detail::linearChannel(rgb.blue());
}

QColor nativeDrawingInk(const QColor& drawing, const QColor& background)
{
    const double l1 = nativeRelativeLuminance(drawing);
    const double l2 = nativeRelativeLuminance(background);
    const double contrast = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
    if (contrast >= 3) {
        return drawing;
    }
    return l2 > 0.179 ? QColor(0x11, 0x18, 0x20) : QColor(0xE8, 0xED, 0xF5);
}

} // namespace velk::ui
