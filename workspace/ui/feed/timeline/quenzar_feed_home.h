#pragma once

// The top of the feed page: the hero banner with its scrolling chart art,
// the pulse of the loaded posts (counters, live trades, verified results),
// the live strip of open trades and the live mark. Everything is counted
// from the posts loaded on the page; nothing here asks the service.

#include "workspace/core/feed/feed_clock.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/native_plot_painter/inline_frame.h"
#include "workspace/ui/quenzar_feed_decor/feed_motion.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace velk::platform {
class AppLifecycle;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// "1 post", "0 posts", "12 posts".
QString feedMany(qint64 count, const QString& one, const QString& many);

// One counter chip of the hero.
struct FeedCounter {
    char32_t icon = 0;
    QString key;
    QString text;
    bool operator==(const FeedCounter&) const = default;
};

// The counts over the loaded post maps.
struct FeedPulse {
    qint64 posts = 0;
    qint64 live = 0;
    qint64 wins = 0;
    qint64 losses = 0;
    qint64 even = 0;
    qint64 pnl = 0;
    qint64 likes = 0;
    qint64 replies = 0;
    bool more = false;

    FeedPulse() = default;
    // `pnlOn` and `tradesOn` are the feed's "pnl" and "trades" switches.
    FeedPulse(const std::vector<Json>& posts, bool more, bool pnlOn, bool tradesOn);

    qint64 verified() const { return wins + losses + even + pnl; }
    // At most three chips: posts, live, results, likes, replies, each only
    // above 0, in that order.
    std::vector<FeedCounter> counters(bool compact) const;
};

// The candle art, drawn from the clock's seconds alone: an endless series
// of candles computed from their index, scrolling left by 5 px a second.
// `left` is where the chart begins as a share of the width, `top` the share
// of the height kept free above it.
class FeedChartArtPainter {
public:
    static constexpr qreal slot = 18;

    static double wave(double x);
    static double smooth(double x);
    // The art straight onto the painter.
    static void paint(QPainter& painter, const QSizeF& size, double clock, double left, double top);
    // The art as its widget shows it, 25 times a second: painted into a kept
    // frame at the painter's resolution on one pool thread, starting from the
    // glow and grid painted once for the size and placement, its corners cut
    // round to `cornerRadius`, then drawn 1:1. A paint at the same clock time
    // draws the kept frame again.
    void paintKept(QPainter& painter, const QSizeF& size, double clock, double left, double top, qreal cornerRadius);

private:
    InlineFrame _still;
    InlineFrame _frame;
    QSizeF _size;
    qreal _scale = 0;
    double _left = -1;
    double _top = -1;
    qreal _cornerRadius = -1;
    std::optional<double> _clock;
};

// The chart art as a layer of its own: it repaints on its clock alone, so
// whatever it lies under is not repainted with it. Without `timers` (or
// with `moving` false) it shows its frame at clock time 0.
class FeedChartArt final : public QWidget {
    Q_OBJECT
public:
    FeedChartArt(platform::TimerFactory* timers, platform::AppLifecycle* lifecycle, bool moving, double left,
                 double top, QWidget* parent = nullptr);
    ~FeedChartArt() override;

    void setPlacement(bool moving, double left, double top);
    // Keeps the art inside the rounded corners of the card it lies on.
    void setCornerRadius(qreal radius);
    const workspace::FeedClock& clock() const { return *_clock; }
    int paints() const { return _paints; }
    // What a tick repaints.
    QRect movingRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void runClock();

    workspace::FeedClock* _clock;
    // Ended with the art itself: see the destructor.
    FeedMotionWatch* _motion;
    FeedChartArtPainter _painter;
    bool _moving;
    double _left;
    double _top;
    qreal _cornerRadius = 0;
    int _paints = 0;
};

// The ring around a live author's face: a faint circle and a bright arc
// that turns by 1.5 radians per clock second, starting at `phase`.
struct FeedRingPainter {
    static void paint(QPainter& painter, qreal side, double clock, const QColor& colour, double phase);
};

// An open trade of the page with the post it came from.
using FeedLiveTrade = std::pair<Json, workspace::FeedTrade>;

// The scrolling row of open trades, at most 12, 60 high.
class FeedLiveStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxItems = 12;
    static constexpr int rowHeight = 60;
    static constexpr int itemMaxWidth = 232;

    // `store` gives face photos, timers and the lifecycle; `onAuthor` may be
    // empty when the member cannot open profiles.
    FeedLiveStrip(workspace::VelkStore* store, const std::vector<FeedLiveTrade>& trades,
                  std::function<void(const Json&)> onOpen, std::function<void(const Json&)> onAuthor, bool badges,
                  bool keyed, QWidget* parent = nullptr);
    ~FeedLiveStrip() override;

    const workspace::FeedClock& clock() const { return *_clock; }
    // The item pills, left to right.
    const std::vector<QWidget*>& items() const { return _items; }

private:
    workspace::FeedClock* _clock;
    // Ended with the strip itself: see the destructor.
    FeedMotionWatch* _motion;
    std::vector<QWidget*> _items;
};

// "Live" with its dot, on the dark hero or in a light head line.
class FeedLiveMark final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FeedLiveMark(bool onDark, QWidget* parent = nullptr);

    QColor colour() const;
    QSize sizeHint() const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _onDark;
};

// One of the page's action buttons on the hero.
struct FeedHeroAction {
    char32_t icon = 0;
    QString tooltip;
    std::function<void()> onTap;
    bool enabled = true;
    QString key;
};

// The banner at the top of the feed without stories.
class FeedHero final : public ThemedWidget {
    Q_OBJECT
public:
    FeedHero(workspace::VelkStore* store, const FeedPulse& pulse, bool live, const std::vector<FeedHeroAction>& actions,
             bool compact, QWidget* parent = nullptr);

    FeedChartArt* art() const { return _art; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FeedChartArt* _art;
};

// The card of live trades and verified results under the compose bar.
class FeedPulseCard final : public GlassCard {
    Q_OBJECT
public:
    // The inner width from which the two sections stand side by side.
    static constexpr int sideBySideWidth = 560;
    static constexpr int resultsWidth = 236;

    FeedPulseCard(workspace::VelkStore* store, const FeedPulse& pulse, const std::vector<FeedLiveTrade>& trades,
                  std::function<void(const Json&)> onOpen, bool badges, bool keyed,
                  std::function<void(const Json&)> onAuthor, QWidget* parent = nullptr);

    // Whether the sections stand side by side now.
    bool sideBySide() const;
    // The sections' holder inside the card (its width is the inner width).
    QWidget* body() const { return _body; }

private:
    QWidget* _body;
};

// The split of wins and losses under the tally: up part, 2-px gap, down part.
class FeedTallyBar final : public QWidget {
    Q_OBJECT
public:
    FeedTallyBar(qint64 wins, qint64 losses, QWidget* parent = nullptr);
    // The widths of the two parts at the current width.
    std::pair<qreal, qreal> parts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 _wins;
    qint64 _losses;
};

} // namespace velk::ui
