#pragma once

// The small building blocks of every workspace page: the card that holds each
// panel, labels, pills, headings, summary and metric tiles, the page
// background and the broker mark. All of them show only their inputs and the
// theme (themeOf), and follow a theme switch above them.

#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QMargins>
#include <QString>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velk::ui {

struct GlassCardOptions {
    // Carried for callers (a tile's colour); the card itself does not draw it.
    std::optional<QColor> accent;
    // The fill; the theme's surface colour when none.
    std::optional<QColor> color;
    // The card's key (its objectName).
    QString key;
    QMargins padding{18, 18, 18, 18};
    qreal radius = 8;
};

// The card that holds every panel: a rounded box in the fill colour with a
// one-pixel hairline border around its child. The default padding of 18 on
// every side is drawn as 16; any other padding is used as given.
class GlassCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit GlassCard(QWidget* child = nullptr, const GlassCardOptions& options = {}, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Replaces the child (the old one is deleted).
    void setChild(QWidget* child);

    const GlassCardOptions& options() const { return _options; }
    std::optional<QColor> accent() const { return _options.accent; }
    void setColor(std::optional<QColor> color);
    // The padding as given, and as drawn.
    QMargins padding() const { return _options.padding; }
    QMargins drawnPadding() const { return drawnPadding(_options.padding); }
    static QMargins drawnPadding(const QMargins& given);
    qreal radius() const { return _options.radius; }
    // The fill and border that the card paints with now.
    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlassCardOptions _options;
    QVBoxLayout* _layout;
    QWidget* _child = nullptr;
};

// The small capital label above titles: upper case, 10 px, weight 600,
// letter spacing 1.8, muted.
class Eyebrow final : public ThemedWidget {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return _label; }

protected:
    void applyTheme() override;

private:
    QLabel* _label;
};

// A status pill: the colour at 9 % alpha behind an optional 12-px icon and an
// 11-px label in the toned colour. As narrow as its content; the label wraps
// inside the pill when space is short.
class Pill final : public ThemedWidget {
    Q_OBJECT
public:
    Pill(const QString& label, const QColor& colour, std::optional<char32_t> icon = std::nullopt,
         QWidget* parent = nullptr);

    QLabel* label() const { return _label; }
    IconGlyph* icon() const { return _icon; }
    QColor colour() const { return _colour; }

    // The label on one line: a wrapping label alone asks for a fraction of a
    // long line and would wrap (and, in a row, clip) a short text.
    QSize sizeHint() const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _colour;
    IconGlyph* _icon = nullptr;
    QLabel* _label;
};

// The dynamic property by which a page scaffold says whether it shows an app
// bar (a bool); the nearest ancestor that carries it decides.
inline constexpr const char* pageAppBarProperty = "velkPageHasAppBar";
// Whether the widget lies on a page whose scaffold shows an app bar.
bool hasEnclosingAppBar(const QWidget* widget);

// A page's title and subtitle. The title shows only where nothing else shows
// it: on a page without an app bar, outside the workspace shell (no
// WorkspaceNavigation above). The 6-px gap and the subtitle always show.
class PageHeading final : public ThemedWidget {
    Q_OBJECT
public:
    PageHeading(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
                QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QWidget* trailing() const { return _trailing; }
    // Whether the title is shown where the heading sits now.
    bool showsTitle() const;

protected:
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* _title;
    QLabel* _subtitle;
    QWidget* _trailing;
};

// The desktop page header: a 25-px title, a subtitle under it and an optional
// action button on the right.
class DesktopPageIntro final : public ThemedWidget {
    Q_OBJECT
public:
    DesktopPageIntro(const QString& title, const QString& subtitle, QWidget* action = nullptr,
                     QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QWidget* action() const { return _action; }

protected:
    void applyTheme() override;

private:
    QLabel* _title;
    QLabel* _subtitle;
    QWidget* _action;
};

// A summary card: a label, a large value in the toned colour (ink without
// one) and an optional caption.
class DesktopSummary final : public GlassCard {
    Q_OBJECT
public:
    DesktopSummary(const QString& label, const QString& value, const QString& caption = {},
                   std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);

    QLabel* labelLabel() const { return _label; }
    QLabel* valueLabel() const { return _value; }
    QLabel* captionLabel() const { return _caption; }

protected:
    void applyTheme() override;

private:
    std::optional<QColor> _colour;
    QLabel* _label;
    QLabel* _value;
    QLabel* _caption = nullptr;
};

// A rounded chip with a glyph: the fill around the icon at a padding.
class IconChip final : public ThemedWidget {
    Q_OBJECT
public:
    // `colour` is toned for the glyph; the fill is `colour` as given at `fillAlpha`.
    IconChip(char32_t icon, int iconSize, int padding, qreal radius, const QColor& colour, qreal fillAlpha,
             QWidget* parent = nullptr);

    QColor glyphColour() const;
    QColor fillColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
    int _iconSize;
    int _padding;
    qreal _radius;
    QColor _colour;
    qreal _fillAlpha;
};

// A metric tile: an icon chip and upper-case label, a large value (toned
// when the colour is the green or the red accent), an optional trailing view
// after the value, and a caption.
class OrvaneMetricTile final : public ThemedWidget {
    Q_OBJECT
public:
    OrvaneMetricTile(const QString& label, const QString& value, const QString& caption, char32_t icon,
                     const QColor& colour, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QLabel* labelLabel() const { return _label; }
    FittedText* valueText() const { return _value; }
    QLabel* captionLabel() const { return _caption; }
    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _colour;
    QLabel* _label;
    FittedText* _value;
    QLabel* _caption;
};

// A feature header: a blue icon beside a title and a caption.
class OrvaneFeatureHeader final : public ThemedWidget {
    Q_OBJECT
public:
    OrvaneFeatureHeader(const QString& title, const QString& caption, char32_t icon, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* captionLabel() const { return _caption; }

protected:
    void applyTheme() override;

private:
    IconGlyph* _icon;
    QLabel* _title;
    QLabel* _caption;
};

// The page background: the theme's page colour around the child.
class Aurora final : public ThemedWidget {
    Q_OBJECT
public:
    explicit Aurora(QWidget* child = nullptr, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _child;
};

// The broker's mark, 32 × 32 with corners of 9: the broker's vector logo for
// brokers that have one bundled, a generic broker icon otherwise.
class BrokerMark final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int side = 32;
    static constexpr qreal cornerRadius = 9;
    static constexpr int logoPadding = 6;

    explicit BrokerMark(const QString& broker, QWidget* parent = nullptr);

    // The bundled logo's resource path for the broker, or empty.
    static QString logoFor(const QString& broker);
    QString logo() const { return _logo; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _logo;
};

} // namespace velk::ui
