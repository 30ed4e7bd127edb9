#pragma once

// A broker position as a live chart sees it, and the stop-loss/take-profit
// changes proposed on it. Widget-free values, shared freely between the
// terminal page, the chart view and the live position layer. A position is
// accepted only for exactly the chart's broker scope and with sane numbers,
// so a chart never offers to edit a position of another login, server or
// market.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_identity.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace velk::ui {

enum class NativeProtectionLevel { stopLoss, takeProfit };

// "stopLoss" or "takeProfit": row identifiers and control keys.
QString nativeProtectionLevelName(NativeProtectionLevel level);

class NativeBrokerPosition {
public:
    // The age limits of a book a chart may act on.
    static constexpr qint64 freshAheadMs = 5'000;
    static constexpr qint64 freshLimitMs = 20'000;
    static constexpr double priceLimit = 1e12;

    // The position of `record` (one entry of the terminal's position list) for
    // `identity`, or none when the record fails a rule. Never throws.
    static std::optional<NativeBrokerPosition> read(const Json& record, const workspace::NativeChartIdentity& identity);

    const workspace::NativeChartIdentity& identity() const { return _identity; }
    // The read copy of the record; later changes of the source never reach it.
    const Json& record() const { return *_record; }

    QString ticket() const;
    // "buy" or "sell".
    QString side() const;
    double entry() const;
    double volume() const;
    // 0 when the broker has no such level.
    double stop() const;
    double target() const;
    std::optional<double> tick() const;
    std::optional<double> profit() const;
    QString currency() const;
    // Milliseconds since the epoch at which the client received the book; 0 when unknown.
    qint64 observedAt() const;
    // What makes a draft, drag or review of this position valid: identifier,
    // ticket, symbol, side, entry, volume, stop, target and tick as one JSON
    // text. Only ever compared with other terms.
    const QString& terms() const { return _terms; }

    // The book is recent enough to act on at `nowMillis` (or at `at`).
    bool fresh(qint64 nowMillis) const;
    bool fresh(const QDateTime& at) const { return fresh(at.toMSecsSinceEpoch()); }

private:
    NativeBrokerPosition(workspace::NativeChartIdentity identity, std::shared_ptr<const Json> record);

    workspace::NativeChartIdentity _identity;
    std::shared_ptr<const Json> _record;
    QString _terms;
};

// A pending, unconfirmed protection change of one position. A null level
// proposes nothing for it; 0 removes it.
struct NativeProtectionDraft {
    NativeBrokerPosition position;
    std::optional<double> stop;
    std::optional<double> target;

    // Made for this very position (same chart identity) in this very state (same terms).
    bool matches(const NativeBrokerPosition& other) const;
    // The proposed price of `level` when the draft matches `other`.
    std::optional<double> value(const NativeBrokerPosition& other, NativeProtectionLevel level) const;
};

// One finished drag, handed to the host for confirmation; `price` lies on the tick grid.
struct NativeProtectionReview {
    NativeBrokerPosition position;
    NativeProtectionLevel level;
    double price;
};

} // namespace velk::ui
