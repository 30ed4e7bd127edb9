#pragma once

// The cards that show a post's broker trade (workspace/core/feed/
// feed_trade_record.h): the verified trade card, its live pulse and the
// one-line trade summary, with the colours every feed card paints with.

#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"

#include <QColor>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QVariantAnimation;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

// The colour of the verification seals.
QColor feedSealTone(bool dark);
QColor feedSealTone(const QWidget* context);

// The colours every feed card paints with, for the theme above a widget.
struct FeedColours {
    bool dark = false;
    QColor ink, muted, line, surface;
    QColor profit, loss, neutral;

    static FeedColours of(const QWidget* context);
    static FeedColours of(bool dark);
};

// The pulsing dot of the live head: a 14 × 14 box with a halo whose opacity
// eases between 0.32 and 0 over 700 ms, flipped every 1,100 ms while the
// pulse is shown.
class FeedLivePulse final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 flipMs = 1'100;

    FeedLivePulse(const QColor& colour, int dotSize, platform::TimerFactory& timers, QWidget* parent = nullptr);
    ~FeedLivePulse() override;

    bool on() const { return _on; }
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void flip();

    QColor _colour;
    int _dotSize;
    bool _on = true;
    qreal _halo = 0.32;
    std::unique_ptr<platform::Timer> _timer;
    QVariantAnimation* _animation;
};

// What the price track paints; a pure function of these values.
struct FeedTrackFrame {
    qreal entry = 0; // e: 0 is the stop, 1 the target
    qreal now = 0;   // n, clamped to 0..1
    QColor tone, profit, loss, line, surface;

    bool operator==(const FeedTrackFrame&) const = default;
    // e and n of a trade, when its track can be drawn: an open trade with a
    // price, a stop and a target, its entry strictly between the two.
    static std::optional<std::pair<qreal, qreal>> positions(const workspace::FeedTrade& trade);
};
void paintFeedTrack(QPainter& painter, const QSizeF& size, const FeedTrackFrame& frame);

class FeedTrackStrip final : public QWidget {
    Q_OBJECT
public:
    explicit FeedTrackStrip(QWidget* parent = nullptr);
    const FeedTrackFrame& frame() const { return _frame; }
    // Repaints only when a value differs.
    void setFrame(const FeedTrackFrame& frame);
    int paints() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FeedTrackFrame _frame;
    int _paints = 0;
};

// The verified trade card: a live form for an open trade, a result form for
// a closed one, both ending in the verification seal. The clock gives the
// age of a stale reading; the pulse takes its timer from `timers`.
class FeedVerifiedTrade final : public FeedThemedCard {
    Q_OBJECT
public:
    // Cells share a row from this window width.
    static constexpr int oneRowWidth = 560;

    FeedVerifiedTrade(workspace::FeedTrade trade, const platform::Clock& clock, platform::TimerFactory& timers,
                      QWidget* parent = nullptr);

    const workspace::FeedTrade& trade() const { return _trade; }
    // The colour of the frame, the live head and the moving parts of the track.
    QColor tone() const { return _tone; }
    // Cells per row of the number grid at the current window width.
    int cellsPerRow() const { return _perRow; }

    // The tone of a trade for a theme.
    static QColor toneOf(const workspace::FeedTrade& trade, const FeedColours& colours);

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCells();
    void watchWindow();

    workspace::FeedTrade _trade;
    const platform::Clock& _clock;
    platform::TimerFactory& _timers;
    QColor _tone;
    QPointer<QWidget> _head;
    QPointer<QWidget> _seal;
    QPointer<FeedCellRow> _grid;
    QPointer<FeedTrackStrip> _track;
    QPointer<QWidget> _window;
    int _perRow = 0;
};

// A one-line trade summary: the side tag, title and subtitle, and an
// optional trailing value. With an action the subtitle is tappable and
// named `subtitleKey`.
class FeedTradeLine final : public FeedThemedCard {
    Q_OBJECT
public:
    struct Inputs {
        bool buy = true;
        QString title;
        QString subtitle;
        std::optional<QString> trailing;
        std::optional<QColor> trailingColour;
        std::function<void()> onSubtitle;
        QString subtitleKey;
    };

    explicit FeedTradeLine(Inputs inputs, QWidget* parent = nullptr);

protected:
    void build(QWidget* body) override;

private:
    Inputs _inputs;
};

} // namespace velk::ui
