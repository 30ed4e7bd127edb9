#pragma once

// The card of a post author's profit-and-loss summary over one period
// (workspace/core/feed/feed_pnl_record.h) and its win-rate ring.

#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"

#include <QColor>
#include <QPointer>
#include <QString>

class QPainter;

namespace velk::platform {
class Clock;
}

namespace velk::ui {

// What the win-rate ring paints: an arc from the top, clockwise, over the
// fraction of a turn, above a full track.
struct FeedPnlRingFrame {
    qreal fraction = 0;
    QColor fill, track;
    bool operator==(const FeedPnlRingFrame&) const = default;
};
void paintFeedPnlRing(QPainter& painter, const QSizeF& size, const FeedPnlRingFrame& frame);

class FeedPnlRing final : public QWidget {
    Q_OBJECT
public:
    explicit FeedPnlRing(QWidget* parent = nullptr);
    const FeedPnlRingFrame& frame() const { return _frame; }
    // Repaints only when a value differs.
    void setFrame(const FeedPnlRingFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FeedPnlRingFrame _frame;
};

class FeedPnlCard final : public FeedThemedCard {
    Q_OBJECT
public:
    FeedPnlCard(workspace::FeedPnl pnl, const platform::Clock& clock, QWidget* parent = nullptr);

    const workspace::FeedPnl& pnl() const { return _pnl; }
    QColor tone() const { return _tone; }

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;

private:
    workspace::FeedPnl _pnl;
    const platform::Clock& _clock;
    QColor _tone;
    QPointer<QWidget> _band;
    QPointer<QWidget> _seal;
};

} // namespace velk::ui
