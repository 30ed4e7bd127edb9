#pragma once

// How to read the order-flow chart: one entry per chart element, each with a
// small drawing in the chart's own colours and shapes. The entries follow the
// main chart's settings (the stop-hunt ones only with the hunt view) and the
// theme: a theme switch rewrites the theme's words and repaints the drawings.

#include "workspace/core/order_flow/settings.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPainter;

namespace velk::order_flow {

// One 64 × 38 sample of a chart element. The kinds are "heat", "stops",
// "hunt", "lasting", "setup", "wall", "bubble", "profile", "lines" and
// "move" (any other kind draws as "move").
class FlowSamplePainter {
public:
    static constexpr int width = 64;
    static constexpr int height = 38;

    FlowSamplePainter(QString kind, bool dark, QColor buy, QColor sell, QColor ink);

    // Never throws.
    void paint(QPainter& painter) const;
    // The ink is the theme's and comes with the theme's flag: it is not compared.
    bool shouldRepaint(const FlowSamplePainter& previous) const;

    const QString& kind() const { return _kind; }
    bool dark() const { return _dark; }

private:
    void _paint(QPainter& painter) const;

    QString _kind;
    bool _dark;
    QColor _buy;
    QColor _sell;
    QColor _ink;
};

// The widget of one sample: keeps the newest painter and repaints only when
// that one looks different.
class FlowHelpSample final : public QWidget {
    Q_OBJECT
public:
    explicit FlowHelpSample(FlowSamplePainter painter, QWidget* parent = nullptr);

    void setPainter(FlowSamplePainter painter);
    const FlowSamplePainter& painter() const { return *_painter; }
    // How many times a new painter asked for a repaint.
    int repaints() const { return _repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<FlowSamplePainter> _painter;
    int _repaints = 0;
};

class FlowHelp final : public QWidget {
    Q_OBJECT
public:
    // `touch`: the moving-around entry speaks of pinching and holding.
    FlowHelp(const FlowSettings& settings, bool touch, QWidget* parent = nullptr);

    struct Entry {
        QString kind;
        QLabel* title = nullptr;
        QLabel* text = nullptr;
        FlowHelpSample* sample = nullptr;
    };
    const QList<Entry>& entries() const { return _entries; }

    static QString title(const QString& kind);
    static QString text(const QString& kind, bool dark, bool touch);

protected:
    void changeEvent(QEvent* event) override;

private:
    void _theme();

    qint64 _buyColor;
    qint64 _sellColor;
    bool _touch;
    std::optional<bool> _dark;
    QList<Entry> _entries;
};

} // namespace velk::order_flow
