#pragma once

// A broker trade that the service read from a post author's account, in its
// checked form, with the text formats that every feed view uses for prices,
// moves, amounts, held times and R multiples, and the cards that show it:
// the verified trade card, its live pulse and the one-line trade summary.
//
// Views parse the post's `trade` object with FeedTrade::of each time they
// build and show nothing when it gives none; none of them reads the raw
// object.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/component_support.h"
#include "workspace/ui/feed/feed_card_parts.h"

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

struct FeedTrade {
    bool open = false;   // "open"; false for "closed"
    bool linked = false; // posted while the trade was still open
    bool buy = false;
    QString symbol; // as the broker names it
    double entry = 0;
    std::optional<double> stop;
    std::optional<double> target;
    std::optional<double> price; // the latest price of an open trade
    std::optional<double> close; // the close price of a closed one
    QString result;              // "win", "loss", "even" or ""
    std::optional<double> move;  // percent, as the service worked it out
    std::optional<double> r;     // result in multiples of the initial risk
    std::optional<qint64> heldSeconds;
    std::optional<double> net;
    QString currency;
    bool real = true; // false only for an account the service calls "demo"
    QString broker;
    qint64 checkedAt = 0; // ms since the epoch of the service's last reading
    bool stale = false;   // that reading is out of date

    // None unless `value` is a map with a known state and side and an open
    // price above 0. Prices that are not above 0 count as absent.
    static std::optional<FeedTrade> of(const Json& value);

    // The service's move when it sent one, else the move from the entry to
    // the price that fits the state; none without such a price.
    std::optional<double> shownMove() const;
    // "Verified by Quenzar Velk · <broker> · Real account".
    QString seal() const;
};

// Fixed-point texts round halves away from zero on the number's shortest
// decimal form and never group thousands.

// 12.34 → "+12.3%", -0.456 → "-0.46%"; no sign when the text reads as zero.
QString feedMove(double percent);
// The leading run of 3 to 12 upper-case ASCII letters and digits
// ("XAUUSD.m" → "XAUUSD"), else the whole symbol upper-cased.
QString feedMarketOf(const QString& symbol);
// Two decimals, signed by the raw value, then the currency: "-0.00 USD".
QString feedAmount(double amount, const QString& currency);
// 2, 3 or 5 decimals by size, trailing zeros dropped: 2345.5, 1.085, 150.
QString feedPrice(double price);
// "59s", "45m", "1h 1m", "1d 1h"; a negative count reads "0s".
QString feedHeld(qint64 seconds);
// 2.345 → "+2.3R", 12.6 → "+13R"; no sign when the text reads as zero.
QString feedMultiple(double r);
// The colour of the verification seals.
QColor feedSealTone(bool dark);
QColor feedSealTone(const QWidget* context);
// The age of a reading (ms since the epoch) at `nowMillis`: "a moment ago",
// "5 min ago", "3 h ago", "2 d ago"; "a while ago" for no reading or one
// from the future. The trade card's own wording.
QString feedSince(qint64 checkedAt, qint64 nowMillis);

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
    static std::optional<std::pair<qreal, qreal>> positions(const FeedTrade& trade);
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

    FeedVerifiedTrade(FeedTrade trade, const platform::Clock& clock, platform::TimerFactory& timers,
                      QWidget* parent = nullptr);

    const FeedTrade& trade() const { return _trade; }
    // The colour of the frame, the live head and the moving parts of the track.
    QColor tone() const { return _tone; }
    // Cells per row of the number grid at the current window width.
    int cellsPerRow() const { return _perRow; }

    // The tone of a trade for a theme.
    static QColor toneOf(const FeedTrade& trade, const FeedColours& colours);

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCells();
    void watchWindow();

    FeedTrade _trade;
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
