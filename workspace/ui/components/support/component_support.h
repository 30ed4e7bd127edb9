#pragma once

// Small pieces that the common components are made of, also free for pages:
// a widget base that follows theme switches, one-line texts that fit or cut
// themselves, an icon glyph, a sized box and the two wrappers through which
// the desktop layouts still recognise a card.

#include "workspace/ui/theme/theme.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace velk::ui {

class PlatformSettings;

// The theme's font family at a pixel size, weight (100..900) and letter
// spacing in pixels.
QFont velkFont(const VelkTheme& theme, int pixelSize, int weight = 400, qreal letterSpacing = 0);
// Paints a label's text in the colour, also across theme switches.
void setTextColour(QWidget* widget, const QColor& colour);
// A label for text that the service or a member wrote: shown as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The lines of `text` wrapped at words (anywhere inside a word too long for
// a line) to `width` in `font`, at most `lines` of them: the last one allowed
// takes the whole rest, cut with an ellipsis. None for a width of 0 or less.
QStringList clampedLines(const QString& text, const QFont& font, int width, int lines);

// The advance of one text in one font, measured again only when either
// changed: layouts ask a widget for its size hint many times while a page is
// built, and every measure shapes the text anew.
class TextAdvance {
public:
    // As QFontMetricsF::horizontalAdvance.
    qreal of(const QFont& font, const QString& text) const;
    // As QFontMetrics::horizontalAdvance, in whole pixels.
    int pixelsOf(const QFont& font, const QString& text) const;

private:
    qreal measured(const QFont& font, const QString& text, bool whole) const;

    mutable QFont _font;
    mutable QString _text;
    mutable qreal _advance = -1;
    mutable bool _whole = false;
};

// A widget that re-reads the theme (themeOf) when it may have changed: when a
// theme is applied above it and when it moves to another parent. Subclasses
// call applyTheme() once at the end of their constructor.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    virtual void applyTheme() {}
    bool event(QEvent* event) override;

private:
    bool _applying = false;
};

// A widget whose arrangement of children depends on the width it is given.
// The arrangement is decided again at every resize from the width alone; the
// layout is rebuilt only when the decision changes. Subclasses call
// rearrange(true) at the end of their constructor.
class AdaptiveWidget : public ThemedWidget {
    Q_OBJECT
public:
    using ThemedWidget::ThemedWidget;

    // The arrangement in force (as decided by arrangementFor).
    int arrangement() const { return _arrangement; }

protected:
    // The arrangement for a width.
    virtual int arrangementFor(int width) const = 0;
    // Builds the layout for an arrangement; the old layout is already gone.
    virtual void arrange(int arrangement) = 0;
    // Decides again at the current width; rebuilds when the decision changed
    // or when forced.
    void rearrange(bool force = false);
    void resizeEvent(QResizeEvent* event) override;

    // Whether a caller hid the widget on purpose (not just not shown yet).
    static bool explicitlyHidden(const QWidget* widget);

    // The text scale of the platform settings above (1 without any). The
    // arrangement is decided again when those settings change, so a decision
    // that depends on it stays current.
    qreal textScale() const;
    bool event(QEvent* event) override;

private:
    void followSettings();

    int _arrangement = -1;
    QPointer<PlatformSettings> _settings;
    QMetaObject::Connection _settingsConnection;
};

// One line of text drawn at its font's size, or scaled down until it fits the
// width; aligned left and vertically centred.
class FittedText final : public QWidget {
    Q_OBJECT
public:
    explicit FittedText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    QColor colour() const { return _colour; }
    void setColour(const QColor& colour);
    // The factor the text is drawn with at the current width (1 when it fits).
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString _text;
    QColor _colour;
    TextAdvance _advance;
};

// One line of text cut with an ellipsis when the width is short.
class ElidedText final : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    QColor colour() const { return _colour; }
    void setColour(const QColor& colour);
    // Line height as a multiple of the font size; 0 for the font's own.
    void setLineHeight(qreal multiple);
    // What fits at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lineHeight() const;
    QString _text;
    QColor _colour;
    qreal _lineHeight = 0;
    TextAdvance _advance;
};

// A glyph of the icon font in a square of `size` pixels.
class IconGlyph final : public QWidget {
    Q_OBJECT
public:
    IconGlyph(char32_t codePoint, int size, const QColor& colour = {}, QWidget* parent = nullptr);

    char32_t codePoint() const { return _codePoint; }
    QColor colour() const { return _colour; }
    void setColour(const QColor& colour);
    void setCodePoint(char32_t codePoint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _codePoint;
    int _size;
    QColor _colour;
};

// A box of a fixed width and/or height, with an optional child filling it.
// Without a child and without a width it is a vertical gap, which the desktop
// layouts treat as a spacer.
class SizedBox final : public QWidget {
    Q_OBJECT
public:
    SizedBox(std::optional<int> width, std::optional<int> height, QWidget* child = nullptr,
             QWidget* parent = nullptr);
    // A vertical gap of `height` pixels.
    static SizedBox* gap(int height, QWidget* parent = nullptr);

    std::optional<int> boxWidth() const { return _width; }
    std::optional<int> boxHeight() const { return _height; }
    QWidget* child() const { return _child; }
    // No child and no width.
    bool isSpacer() const { return !_child && !_width; }

private:
    std::optional<int> _width;
    std::optional<int> _height;
    QWidget* _child;
};

// Insets its one child by a padding.
class PaddingBox final : public QWidget {
    Q_OBJECT
public:
    PaddingBox(const QMargins& padding, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

private:
    QWidget* _child;
};

// Makes its one child pressable: a hover and press ink over the child, and
// `pressed` on a click.
class InkResponseBox final : public QWidget {
    Q_OBJECT
public:
    explicit InkResponseBox(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    void setRadius(qreal radius);

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateInk();
    QWidget* _child;
    class Ink;
    Ink* _ink;
    bool _hover = false;
    bool _down = false;
};

} // namespace velk::ui
