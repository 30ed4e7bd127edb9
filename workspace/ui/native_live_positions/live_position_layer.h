#pragma once

// The live broker position over a chart's price plot: the entry, stop-loss
// and take-profit lines of one selected open position with a label card
// each at the right edge, a picker for up to 25 positions, and stop-loss and
// take-profit cards that can be dragged to propose a new price on the tick
// grid. Nothing is sent from here: a finished drag, the edit and close
// buttons and taps on level cards only hand the position to the host's
// callbacks for review.

#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/ui/native_live_positions/broker_position.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QToolButton;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class NativeBrokerCard;

// The plot's projection state; only compared, never read.
struct NativeLivePositionViewport {
    QString scaleMode;
    bool inverted = false;
    std::vector<double> transform;
    double reference = 0;
    double plotHeight = 0;
    double plotWidth = 0;
    double leftOffset = 0;

    friend bool operator==(const NativeLivePositionViewport&, const NativeLivePositionViewport&) = default;
};

// Everything the chart view hands the layer for one build.
struct NativeLivePositionInputs {
    explicit NativeLivePositionInputs(workspace::NativeChartIdentity chartIdentity)
        : identity(std::move(chartIdentity))
    {
    }

    workspace::NativeChartIdentity identity;
    NativeLivePositionViewport viewport;
    std::vector<NativeBrokerPosition> brokerPositions;
    double width = 1;
    double height = 1;
    std::function<double(double)> priceToY;
    std::function<double(double)> yToPrice;
    double low = 0;
    double high = 0;
    bool dark = false;
    bool interactive = false;
    int precision = 2;
    std::function<void(const NativeProtectionReview&)> onReviewProtection;
    std::function<void(const NativeBrokerPosition&)> onReviewClose;
    std::function<void(const NativeBrokerPosition&)> onReviewEdit;
    std::function<void(const NativeBrokerPosition&)> onPositionSelected;
    std::optional<NativeProtectionDraft> brokerDraft;
};

// One line as the painter draws it.
struct NativePositionLine {
    double y = 0;
    double cardCentre = 0;
    QColor color;
    bool faded = false;

    friend bool operator==(const NativePositionLine&, const NativePositionLine&) = default;
};

// The dashed lines with their connectors to the cards, in plot coordinates.
void paintNativePositionLines(QPainter& painter, const std::vector<NativePositionLine>& lines, double width,
                              double height);

// The fixed colours of one appearance.
struct NativeLivePositionColors {
    QColor card;
    QColor text;
    QColor entry;
    QColor loss;
    QColor profit;

    static NativeLivePositionColors of(bool dark);
};

class NativeLivePositionLayer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxPositions = 25;
    static constexpr double minWidth = 150;
    static constexpr double minHeight = 170;
    static constexpr double cardsTop = 38;
    static constexpr double cardGap = 4;
    static constexpr double edge = 8;
    // The position picker's place: clear of the chart's drawing rail on the
    // left and below the price legend, which it would cut and cover higher up.
    static constexpr int pickerLeft = 56;
    static constexpr int pickerTop = 30;

    // `clock` and `timers` must outlive the layer.
    NativeLivePositionLayer(NativeLivePositionInputs inputs, const platform::Clock& clock,
                            platform::TimerFactory& timers, QWidget* parent = nullptr);
    ~NativeLivePositionLayer() override;

    // The chart view's new inputs for its next build.
    void setInputs(NativeLivePositionInputs inputs);
    const NativeLivePositionInputs& inputs() const { return _inputs; }

    // --- Derived values ----------------------------------------------------------
    std::vector<NativeBrokerPosition> positions() const;
    std::optional<NativeBrokerPosition> position() const;
    bool editable() const;
    bool canClose() const;
    double levelPrice(const NativeBrokerPosition& position, NativeProtectionLevel level) const;
    static QString money(const NativeBrokerPosition& position);

    // --- Drags, driven by the chart view -------------------------------------------
    bool beginFromGlobal(QPointF global);
    void updateFromGlobal(QPointF global);
    void finishManagedDrag();
    void cancelManagedDrag();

    // --- What the last build laid out ------------------------------------------------
    // Nothing is laid out below 150 × 170 or without a position.
    bool laidOut() const { return _laidOut; }
    const std::vector<NativePositionLine>& lines() const { return _lines; }
    // Hit rectangles of the level cards, in the sorted row order.
    const std::vector<std::pair<NativeProtectionLevel, QRectF>>& handles() const { return _handles; }
    std::optional<NativeProtectionLevel> dragLevel() const { return _dragLevel; }
    std::optional<double> dragPrice() const { return _dragPrice; }
    double cardWidth() const;
    double cardHeight() const;
    QString pickerText() const;
    // The picker's menu, one line per position ("BUY 1.0 · #8812").
    QStringList menuLines() const;
    // What a pick in the menu does.
    void selectTicket(const QString& ticket);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class NativeBrokerCard;
    struct Row {
        QColor color;
        QString id;
        std::optional<NativeProtectionLevel> level;
        double price = 0;
    };

    double brokerLevel(const NativeBrokerPosition& position, NativeProtectionLevel level) const;
    void rebuild();
    void clearDrag();
    void forgetPointers();
    void recheckFreshness();
    void trackPointers(QEvent* event);
    void openMenu();
    // A card's own pointer: press, move and release in global coordinates.
    void cardPressed(NativeBrokerCard* card, QPointF global);
    void cardMoved(QPointF global);
    void cardReleased(NativeBrokerCard* card);
    void editPressed(const QString& terms);
    void closePressed(const QString& terms);

    NativeLivePositionInputs _inputs;
    const platform::Clock& _clock;
    std::unique_ptr<platform::Timer> _freshness;
    std::optional<QString> _selectedTicket;
    std::optional<NativeProtectionLevel> _dragLevel;
    std::optional<double> _dragPrice;
    std::optional<QString> _dragTerms;
    double _dragStartY = 0;
    double _dragLineY = 0;
    std::map<qint64, QPointF> _pointers;
    std::vector<std::pair<NativeProtectionLevel, QRectF>> _handles;
    bool _fresh = false;
    bool _laidOut = false;
    std::vector<NativePositionLine> _lines;

    // The card pointer that may become a drag or a tap.
    std::optional<QPointF> _cardPress;
    bool _cardMoved = false;
    bool _cardDragging = false;

    QToolButton* _picker = nullptr;
    NativeBrokerCard* _entryCard = nullptr;
    NativeBrokerCard* _stopCard = nullptr;
    NativeBrokerCard* _targetCard = nullptr;

    // Painted pieces kept between frames: a dashed line and the cards' shadow
    // cost far more to rasterise than to copy.
    struct PaintedLine {
        double width = 0;
        double offset = 0;
        QRgb color = 0;
        bool faded = false;
        qreal ratio = 1;
        QImage image;
    };
    void paintLinesCached(QPainter& painter);
    const QImage& cardShadow(QSize card, qreal ratio);
    std::vector<PaintedLine> _paintedLines;
    QImage _paintedShadow;
    QSize _paintedShadowCard;
    bool _paintedShadowDark = false;
};

} // namespace velk::ui
