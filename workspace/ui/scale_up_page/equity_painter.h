#pragma once

// The planner's equity chart: a pure painter of an immutable model (the three
// balance paths of a phase and its target) and the thin widget that shows it.

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QPainter;

namespace velk::ui::scale_up {

inline constexpr QRgb recordedColour = 0xFF19BA8E;
inline constexpr QRgb winsColour = 0xFF839DFB;
inline constexpr QRgb lossesColour = 0xFFDF7891;
inline constexpr QRgb targetColour = 0xFFC59252;

struct EquityModel {
    // Recorded balance, all wins, all losses; shared so that an unchanged
    // model is recognised by its list.
    std::shared_ptr<const QList<QList<double>>> series;
    bool compare = false;
    QColor muted;
    double target = 0;
};

class EquityPainter {
public:
    static constexpr qreal left = 52;
    static constexpr qreal rightInset = 12;
    static constexpr qreal top = 10;
    static constexpr qreal bottomInset = 25;

    explicit EquityPainter(EquityModel model) : _model(std::move(model)) {}
    const EquityModel& model() const { return _model; }

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const EquityPainter& previous) const;

private:
    EquityModel _model;
};

class EquityChart final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 175;
    explicit EquityChart(EquityModel model, QWidget* parent = nullptr);
    const EquityPainter& painter() const { return _painter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EquityPainter _painter;
};

} // namespace velk::ui::scale_up
