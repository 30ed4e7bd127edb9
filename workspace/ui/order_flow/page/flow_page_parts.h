#pragma once

// The small pieces the order-flow screen lays out with: the 44 px bars, the
// compact icon controls, the dividers that resize the side columns, the band
// that puts a strip under a hairline, the separator between groups of
// controls, the compact choices of the chart bar and the lines under the body.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace velk::order_flow {

// Code points of the icon font the screen draws with.
namespace flow_icons {
inline constexpr char32_t back = 57454; // chevron-left
inline constexpr char32_t nearMe = 57635; // navigation
inline constexpr char32_t fullScreen = 57618; // maximize
inline constexpr char32_t exitFullScreen = 57626; // minimize
inline constexpr char32_t help = 57474; // circle-help
inline constexpr char32_t tune = 58010; // sliders-horizontal
inline constexpr char32_t close = 57778; // x
} // namespace flow_icons

// The outline-variant colour of the widget's theme (on-background where the theme has none).
QColor flowHairline(const QWidget* context);

// A bar 44 px high with a hairline under it; its row is `layout()`.
class FlowStudioBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 44;
    explicit FlowStudioBar(int spacing, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return _row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* _row;
};

// Return and Enter press the focused button as Space does.
void flowEnterPresses(QAbstractButton* button);

// A compact 38 × 38 icon control with a 19 px glyph in the theme's ink.
QToolButton* flowStudioIconButton(const QString& tooltip, char32_t icon, std::function<void()> action, const QString& key,
                            QWidget* parent);
QToolButton* flowStudioIconButton(const QString& tooltip, const QIcon& icon, std::function<void()> action,
                            const QString& key, QWidget* parent);

// A 7 px drag handle with a centred hairline and the column-resize pointer;
// each horizontal drag step reports the distance moved.
class FlowDivider final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 7;
    FlowDivider(std::function<void(double dx)> onDrag, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(double)> _onDrag;
    std::optional<double> _last;
};

// The strip under a one-pixel hairline.
QWidget* flowBand(QWidget* strip, QWidget* parent);

// A vertical hairline 1 × 20 px with 8 px on either side.
QWidget* flowSeparator(QWidget* parent);

// A compact choice of the chart bar (a mode or a timeframe): checked when
// chosen, without a check mark.
QAbstractButton* flowChoice(const QString& label, const QString& key, QWidget* parent);

// A one-line label over a fill: the large-trade notice. Its text is cut
// with an ellipsis.
class FlowFilledLabel final : public QWidget {
    Q_OBJECT
public:
    explicit FlowFilledLabel(const QString& key, QWidget* parent = nullptr);
    void setLine(const QString& text, const QColor& fill);
    const QString& text() const { return _text; }
    const QColor& fill() const { return _fill; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font() const;

    QString _text;
    QColor _fill;
};

// The screen's title: its name (14 px, weight 600) followed by the market
// words in the small body style, on one line cut with an ellipsis.
class FlowTitleLabel final : public QWidget {
    Q_OBJECT
public:
    FlowTitleLabel(const QString& name, const QString& suffix, QWidget* parent = nullptr);
    QString text() const { return _name + _suffix; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    QString _suffix;
};

// The status line: a 6 px dot and up to two lines of 10 px text in the
// state colour, over the colour at 6 % with a hairline of it at 14 %.
class FlowStatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit FlowStatusLine(QWidget* parent = nullptr);
    void setLine(const QString& text, const QColor& colour);
    QString text() const;
    const QColor& colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _label;
    QColor _colour;
};

} // namespace velk::order_flow
