#pragma once

// How the chart lays out and measures text: the Roboto font of axes, labels
// and drawings, one laid-out block of text that the caller paints, the
// measured size of a drawing text (cached, since projection and hit testing
// ask for every label on every paint), and a readable ink for a drawing
// colour over the chart's canvas.
//
// Texts of drawings come from members, also on other devices: they are laid
// out as plain text over the string itself, never guessed as rich text.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

namespace velk::ui {

// "Roboto" at `size` logical pixels (rounded to whole pixels, at least 1).
QFont nativeChartFont(double size, QFont::Weight weight = QFont::Normal);

// One laid-out text: left to right, in one colour, its top-left corner at the
// origin. Move-only; blocks of the same text may share one layout.
class NativeTextBlock {
public:
    NativeTextBlock(std::unique_ptr<QTextLayout> layout, QColor color, QSizeF size);
    NativeTextBlock(std::shared_ptr<const QTextLayout> layout, QColor color, QSizeF size);
    NativeTextBlock(NativeTextBlock&&) noexcept;
    NativeTextBlock& operator=(NativeTextBlock&&) noexcept;
    ~NativeTextBlock();

    // The laid-out width (the widest line) and height (all lines).
    QSizeF size() const { return _size; }
    const QColor& color() const { return _color; }
    int lineCount() const;
    // The text as laid out (the elided text for one line with an ellipsis).
    QString text() const;
    // Paints the text with its top-left corner at `topLeft`; the painter's
    // pen is left as it was.
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    // Shared with the layout cache of the UI thread, which never changes it.
    std::shared_ptr<const QTextLayout> _layout;
    QColor _color;
    QSizeF _size;
};

// A drawing text in Roboto at `size`: with `maxWidth` one line, cut with "…"
// where it does not fit (a text of several lines shows its first line and
// "…"); without it every line, wrapped at 600 px. The layouts come from a
// bounded cache keyed by (text, size, width), so that a chart repainting the
// same labels every frame shapes each text once: the UI thread's, else a
// smaller one of the calling thread's own (a layout holds the font engines of
// the thread that shaped it, which end with that thread). Under the UI
// thread's NativeUiTextCachesLoan a thread also finds the UI thread's layouts.
NativeTextBlock nativeDrawingText(const QString& text, const QColor& color, double size,
                                  std::optional<double> maxWidth = std::nullopt);

// The laid-out size of nativeDrawingText(text, black, size) without a width
// limit. Answers come from a bounded cache keyed by (text, size): the UI
// thread's (also under its loan), else the calling thread's own.
QSizeF measureNativeDrawingText(const QString& text, double size);

// Lets the thread it lives on use the UI thread's text caches above while
// `standIn` holds: for a paint job that the UI thread waits for (see
// paintInline), so that the frame it paints finds the labels shaped by the
// frames before. The UI thread touches the caches again only once the job has
// ended, so one thread at a time uses them.
class NativeUiTextCachesLoan {
public:
    explicit NativeUiTextCachesLoan(bool standIn);
    ~NativeUiTextCachesLoan();
    NativeUiTextCachesLoan(const NativeUiTextCachesLoan&) = delete;
    NativeUiTextCachesLoan& operator=(const NativeUiTextCachesLoan&) = delete;

private:
    bool _before;
};

// The relative luminance of a colour (WCAG 2: sRGB channels linearised,
// weighted 0.2126, 0.7152, 0.0722); alpha is not considered.
double nativeRelativeLuminance(const QColor& color);

// The drawing colour when its contrast with the background is at least 3;
// otherwise #111820 over a light background (luminance above 0.179) and
// #E8EDF5 over a dark one.
QColor nativeDrawingInk(const QColor& drawing, const QColor& background);

} // namespace velk::ui
