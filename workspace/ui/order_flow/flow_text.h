#pragma once

// One line of text of the order-flow panels: drawn in its own font and
// colour, aligned as asked, and cut with an ellipsis (or shrunk, for figures
// that must stay whole) when the column is too narrow. Its width follows its
// column, never its text, so table columns keep their shares.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velk::order_flow {

class FlowText final : public QWidget {
    Q_OBJECT
public:
    enum class Fit { elide, shrink };
    // The theme's text colours, read when painting, so a theme applied or
    // switched later shows at once.
    enum class Tone { ink, muted };

    FlowText(const QString& text, const QColor& colour, const QFont& font, QWidget* parent = nullptr,
             Qt::Alignment alignment = Qt::AlignLeft, Fit fit = Fit::elide);
    FlowText(const QString& text, Tone tone, const QFont& font, QWidget* parent = nullptr,
             Qt::Alignment alignment = Qt::AlignLeft, Fit fit = Fit::elide);

    QString text() const { return _text; }
    void setText(const QString& text);
    // The colour drawn with now.
    QColor colour() const;
    Qt::Alignment alignment() const { return _alignment; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _colour;
    std::optional<Tone> _tone;
    Qt::Alignment _alignment;
    Fit _fit;
};

// A panel that fills itself again from new widgets waits while a mouse
// button is held down over `area`, so the press and the release of a tap meet
// the same row: true when it must wait, and then `again` runs once, 100 ms
// later (`waiting` keeps it to one).
bool flowDeferWhilePressed(QWidget* area, bool& waiting, std::function<void()> again);

// A font of the panels at a pixel size and weight (400, 500, 600, 700);
// `family` empty is the application's.
QFont flowFont(int pixelSize, int weight = 400, const QString& family = {});
// The panels' monospace face.
QFont flowMonoFont(int pixelSize, bool strong = false);

} // namespace velk::order_flow
