#pragma once

// The views that draw a member's worn decorations, and the clock area whose
// one resting clock moves every decoration below it. Frames draw their
// effects; skins and name tags show what they wrap for now.

#include "workspace/core/feed/feed_clock.h"
#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor_paint.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace velk::platform {
class AppLifecycle;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class FeedMotionWatch;

// The area whose decorations share one resting clock. The clock runs while
// motion is allowed here (feedMoves), the application is in front and some
// decoration of the area painted within the last 12 ticks.
class FeedDecorMotion final : public QWidget {
    Q_OBJECT
public:
    FeedDecorMotion(QWidget* child, platform::TimerFactory* timers, platform::AppLifecycle* lifecycle,
                    QWidget* parent = nullptr);
    ~FeedDecorMotion() override;

    // The nearest area up the parent chain, or none.
    static FeedDecorMotion* areaOf(const QWidget* widget);
    // The clock of the nearest area, or none without an area or while
    // motion is not allowed there.
    static workspace::FeedClock* clockOf(const QWidget* widget);

    bool allowed() const { return _allowed; }
    workspace::FeedClock& clock() const { return *_clock; }

Q_SIGNALS:
    // Announced only when what clockOf gives below switches between the
    // clock and none; ticks never announce it.
    void clockChanged();

private:
    void recheck();

    workspace::FeedClock* _clock;
    // Ended with the area itself: see the destructor.
    FeedMotionWatch* _motion;
    bool _allowed = false;
};

// Follows the clock FeedDecorMotion::clockOf gives `owner`, calling
// `onClock` whenever that clock object changes (also to none). It goes with
// the owner.
class FeedDecorClockWatch final : public QObject {
    Q_OBJECT
public:
    FeedDecorClockWatch(QWidget* owner, std::function<void(workspace::FeedClock*)> onClock);

    workspace::FeedClock* clock() const { return _clock; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resolve();
    void update();

    QWidget* _owner;
    std::function<void(workspace::FeedClock*)> _onClock;
    QPointer<FeedDecorMotion> _area;
    QMetaObject::Connection _areaConnection;
    QPointer<workspace::FeedClock> _clock;
};

// A decoration's own paint layer, reaching `grow` beyond its anchor on
// every side. Qt clips a child to its parent, so the layer lives in the
// nearest ancestor of the anchor that has room for it, just under the
// anchor's branch, and follows the anchor on move, resize, show and hide.
// Transparent for the mouse and hidden from accessibility.
class FeedDecorLayer : public QWidget {
    Q_OBJECT
public:
    FeedDecorLayer(QWidget* anchor, qreal grow, bool over = false);
    ~FeedDecorLayer() override;

    int paints() const { return _paints; }
    QWidget* anchor() const { return _anchor; }
    // Places the layer again (the anchor or an ancestor moved).
    void place();

protected:
    virtual void paintLayer(QPainter& painter, const QSizeF& size) = 0;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchChain();

    QPointer<QWidget> _anchor;
    qreal _grow;
    bool _over;
    std::vector<QPointer<QWidget>> _watched;
    int _paints = 0;
    bool _placing = false;
};

// The painted layer of a frame.
class FeedFrameLayer final : public FeedDecorLayer {
    Q_OBJECT
public:
    FeedFrameLayer(QWidget* anchor, qreal grow, FeedFramePainter painter);

    const FeedFramePainter& painter() const { return _painter; }
    // Repaints only when the new painter differs (effect, clock, colours).
    void setPainter(FeedFramePainter painter);
    void setClock(workspace::FeedClock* clock);

protected:
    void paintLayer(QPainter& painter, const QSizeF& size) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow(workspace::FeedClock* clock);

    FeedFramePainter _painter;
    FeedFrameKept _kept;
    QMetaObject::Connection _tick;
};

// The frame around an avatar of `size`: the avatar keeps its size × size
// footprint while the frame draws over a square 1.5 times as large, centred
// on it. Without a look it is the avatar alone; a look's name is its tooltip.
class FeedDecorFrame final : public QWidget {
    Q_OBJECT
public:
    FeedDecorFrame(std::optional<workspace::FeedLook> look, int size, QWidget* avatar, QWidget* parent = nullptr);
    ~FeedDecorFrame() override;

    // The painted layer, none without a look.
    FeedFrameLayer* layer() const { return _layer; }

private:
    QPointer<FeedFrameLayer> _layer;
};

// One layer of a card skin; `over` stacks it above the card, else below.
class FeedSkinLayer final : public FeedDecorLayer {
    Q_OBJECT
public:
    FeedSkinLayer(QWidget* anchor, qreal grow, FeedSkinPainter painter);

    const FeedSkinPainter& painter() const { return _painter; }
    // Repaints only when the new painter differs.
    void setPainter(FeedSkinPainter painter);
    const FeedBlurCache& blurs() const { return _blur; }

protected:
    void paintLayer(QPainter& painter, const QSizeF& size) override;

private:
    FeedSkinPainter _painter;
    FeedBlurCache _blur;
    qreal _grow;
    QMetaObject::Connection _tick;
};

// A card's skin: a glow behind the card ("ember", "neon"), the card, and
// its outline. Without a look it is the card alone.
class FeedDecorSkin final : public QWidget {
    Q_OBJECT
public:
    FeedDecorSkin(std::optional<workspace::FeedLook> look, QWidget* child, qreal radius, QWidget* parent = nullptr);
    ~FeedDecorSkin() override;

    // The inner layer a card puts inside itself ("ember" and "ice" only):
    // it fills its parent and lets the mouse through.
    static QWidget* inside(const std::optional<workspace::FeedLook>& look, qreal radius, QWidget* parent = nullptr);

    FeedSkinLayer* around() const { return _around; }
    FeedSkinLayer* edge() const { return _edge; }

private:
    QPointer<FeedSkinLayer> _around;
    QPointer<FeedSkinLayer> _edge;
};

// A worn name tag: the trimmed words in a pill painted with the tag's
// effect, in its own layer so a tick repaints the pill and never lays the
// words out again. Spaces only give a zero-size tag.
class FeedDecorTag final : public QWidget {
    Q_OBJECT
public:
    FeedDecorTag(workspace::FeedLook look, bool large, QWidget* parent = nullptr);
    ~FeedDecorTag() override;

    QString words() const { return _words; }
    const FeedTagStyle& style() const { return _style; }
    QString effect() const { return _effect; }
    const FeedDecorColours& colours() const { return _colours; }
    workspace::FeedClock* clock() const { return _clock; }
    // Whether it listens to its clock now (only while shown).
    bool listening() const { return bool(_tick); }
    QWidget* layer() const;
    int paints() const;

    // A rebuild with a new look: each part repaints only when it changed.
    void setLook(const workspace::FeedLook& look);
    void setEffect(const QString& effect);
    void setColours(const FeedDecorColours& colours);
    void setClock(workspace::FeedClock* clock);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    class Layer;
    void listen();

    QString _words;
    FeedTagStyle _style;
    QString _effect;
    FeedDecorColours _colours;
    QPointer<workspace::FeedClock> _clock;
    QMetaObject::Connection _tick;
    QPointer<Layer> _layer;
    bool _moves = false;
};

} // namespace velk::ui
