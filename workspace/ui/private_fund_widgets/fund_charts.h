#pragma once

// The fund's two painted views: the bar chart of recent nightly results
// around a baseline, and the dark hero panel with its faint square grid.
// Painters are pure functions of immutable models; the widgets only hold
// them.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace velk::ui {

struct FundBarsModel {
    // Drawn left to right; shared, so an unchanged model is recognised by
    // its list.
    std::shared_ptr<const std::vector<qint64>> values;
    QColor positive; // bars of 0 or more
    QColor negative;
    QColor baseline;
};

class BarsPainter {
public:
    static constexpr qreal baselineShare = 0.62;
    static constexpr qreal gap = 5;
    static constexpr qreal radius = 2.5;
    static constexpr qreal least = 3;

    explicit BarsPainter(FundBarsModel model) : _model(std::move(model)) {}
    const FundBarsModel& model() const { return _model; }

    // The bars at a size, in value order; they may run past the right edge.
    std::vector<QRectF> bars(QSizeF size) const;
    void paint(QPainter& painter, QSizeF size) const;
    // Another list object, or any colour changed.
    bool shouldRepaint(const BarsPainter& previous) const;

private:
    FundBarsModel _model;
};

// The bars as wide as the space given and `height` high, named for
// assistive technology "The result of each of the last N nights".
class FundBars final : public QWidget {
    Q_OBJECT
public:
    FundBars(FundBarsModel model, int height, QWidget* parent = nullptr);
    const BarsPainter& painter() const { return _painter; }
    // Takes the new model and repaints when the painter says so.
    void setModel(FundBarsModel model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarsPainter _painter;
};

class HeroGrid {
public:
    static constexpr qreal spacing = 46;
    static constexpr qreal lineAlpha = 0.055;

    explicit HeroGrid(const QColor& fill) : _fill(fill) {}
    QColor fill() const { return _fill; }
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const HeroGrid& previous) const { return previous._fill != _fill; }

private:
    QColor _fill;
};

// The dark rounded panel (corners 26) behind a balance: slate when ended,
// else deep blue by the theme's brightness. The content is inset 20 at the
// left, top and right and 18 at the bottom, its text white.
class FundHero final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 26;
    FundHero(QWidget* content, bool ended, QWidget* parent = nullptr);

    static QColor fillFor(bool ended, bool dark);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _ended;
};

} // namespace velk::ui
