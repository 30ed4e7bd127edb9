#pragma once

// What the tray and the viewer draw for a story: a text story on its painted
// ground (a gradient with a small candle chart whose trend follows the mood),
// a photo or video story through its media; and the small parts around it:
// the mood badge, the ringed author face, the viewer's step button and the
// drift line of a live-trade tile. Painters are pure functions of their
// inputs; the widgets repaint only when those inputs change.

#include "workspace/core/feed_stories/feed_story_records.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <utility>

class QPainter;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

struct VelkTheme;

namespace feed_stories {
// The on-surface colour.
QColor _ink(const QWidget* context);
// The on-surface-variant colour, or the on-surface one when the scheme has none.
QColor _muted(const QWidget* context);
// The hairline: 0xFF2A2E39 on a dark theme, 0xFFE0E3EB on a light one.
QColor _line(const QWidget* context);
} // namespace feed_stories

// Lucide code points of the stories.
namespace story_icons {
inline constexpr char32_t plus = 57661;
inline constexpr char32_t play = 57660;
inline constexpr char32_t bull = 57745;  // trending-up
inline constexpr char32_t bear = 57744;  // trending-down
inline constexpr char32_t hint = 58386;  // sparkles
inline constexpr char32_t views = 57530; // eye
inline constexpr char32_t like = 57586;  // heart
inline constexpr char32_t message = 57622;
inline constexpr char32_t more = 57526; // ellipsis
inline constexpr char32_t close = 57778;
inline constexpr char32_t symbol = 57583; // hash
inline constexpr char32_t up = 57456;
inline constexpr char32_t down = 57453;
inline constexpr char32_t photo = 57590;
inline constexpr char32_t video = 57765;
inline constexpr char32_t take = 57648; // pen-line
} // namespace story_icons

// A font of the theme's family at a size in logical pixels, halves included
// (11.5). The workspace runs at 96 dots per inch, where a point is 4/3 pixel.
QFont storyFont(const VelkTheme& theme, qreal pixels, int weight = 400, qreal letterSpacing = 0);

// The top and bottom colours of a text story's ground; a style outside the
// six takes the "night" pair.
std::pair<QColor, QColor> storyGroundColours(const QString& style);

// The size of a text story's words: 11.5 in a tile; in the viewer by their
// length in UTF-16 code units, 30 up to 59, 24 up to 139, else 19.
qreal storyTextSize(const QString& text, bool small);

// The ground of a text story on a canvas of `size`.
class _GroundPainter {
public:
    _GroundPainter(QColor top, QColor bottom, QString mood);

    // The close of candle i (0 to 17) on a canvas `height` high.
    static qreal close(int i, qreal height, const QString& mood);
    void paint(QPainter& painter, const QSizeF& size) const;
    // A new painter paints anything different only for another pair or mood.
    bool shouldRepaint(const _GroundPainter& old) const;

private:
    QColor _top;
    QColor _bottom;
    QString _mood;
};

// The drift line of a live-trade tile.
class _DriftPainter {
public:
    _DriftPainter(QColor colour, bool rising);

    static QList<QPointF> points(const QSizeF& size, bool rising);
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const _DriftPainter& old) const;

private:
    QColor _colour;
    bool _rising;
};

// A painted canvas that keeps its last picture and paints again only for a
// new size or a painter that says it must.
class StoryCanvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintCanvas(QPainter& painter, const QSizeF& size) const = 0;
    // Drops the kept picture.
    void repaintCanvas();

private:
    QPixmap _kept;
};

class FeedStoryGround final : public StoryCanvas {
    Q_OBJECT
public:
    FeedStoryGround(const QString& style, const QString& mood, QWidget* parent = nullptr);

    void setLook(const QString& style, const QString& mood);
    // How many times the ground was painted (not merely shown again).
    int paints() const { return _paints; }

protected:
    void paintCanvas(QPainter& painter, const QSizeF& size) const override;

private:
    _GroundPainter _painter;
    mutable int _paints = 0;
};

class StoryDrift final : public StoryCanvas {
public:
    StoryDrift(const QColor& colour, bool rising, QWidget* parent = nullptr);

protected:
    void paintCanvas(QPainter& painter, const QSizeF& size) const override;

private:
    _DriftPainter _painter;
};

// A text as the stories show it: painted, never read as markup, wrapped at
// words to at most `lines` lines (the last one cut with an ellipsis), with a
// line height and an optional soft shadow.
class StoryText final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        QColor colour;
        int lines = 1;
        qreal lineHeight = 0; // a factor of the font's size; 0 for the font's own spacing
        Qt::Alignment align = Qt::AlignLeft;
        qreal shadowBlur = 0;
        // Shrinks the font until one line fits the width.
        bool shrink = false;
    };

    StoryText(const QString& text, Look look, QWidget* parent = nullptr);

    QString text() const { return _text; }
    const Look& look() const { return _look; }
    void setText(const QString& text);
    void setColour(const QColor& colour);
    // The lines painted at `width`.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _fontAt(int width) const;
    qreal _lineStep(const QFont& font) const;

    QString _text;
    Look _look;
};

// The bull or bear badge; `large` in the viewer, with its word.
class FeedStoryMood final : public QWidget {
    Q_OBJECT
public:
    FeedStoryMood(const QString& mood, bool large, QWidget* parent = nullptr);

    QColor colour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _mood;
    bool _large;
};

// A story's picture: its media (the thumbnail in the small form when the
// service holds one), or its words on its ground.
class FeedStoryPicture final : public QWidget {
    Q_OBJECT
public:
    FeedStoryPicture(workspace::VelkStore& store, workspace::FeedStoryRef story, bool small, QWidget* parent = nullptr);

    // The words of a text story; none for media.
    StoryText* words() const { return _words; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    workspace::FeedStoryRef _story;
    bool _small;
    QWidget* _media = nullptr;
    FeedStoryGround* _ground = nullptr;
    StoryText* _words = nullptr;
};

// An author face inside a ring, lit while the group has unseen stories.
class _RingFace final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 36;

    _RingFace(workspace::VelkStore* store, const QString& name, const QString& photo, const QString& avatarWord,
              bool owner, bool lit, QWidget* parent = nullptr);

    bool lit() const { return _lit; }
    QColor ring() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _lit;
};

// The viewer's previous and next buttons: 44 × 44 on 12 % white, disabled
// without an action.
class _StoryStep final : public QToolButton {
    Q_OBJECT
public:
    _StoryStep(char32_t icon, const QString& tooltip, std::function<void()> onPress, QWidget* parent = nullptr);

    void setAction(std::function<void()> onPress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
    std::function<void()> _onPress;
};

} // namespace velk::ui
