#pragma once

// What a volume profile reads: the exact identity of one read of one-minute
// lower-timeframe bars, and the reader's answer with the coverage it vouches
// for. Both are immutable values, validated on construction.

#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velk::workspace {

// The largest time of a read: 2^53 − 1, the last whole number every JSON
// reader keeps exactly.
inline constexpr qint64 maxProfileDataTime = 9'007'199'254'740'991;

// One read of one-minute bars: the data's owner, account, broker login and
// server, instrument and revision, and the closed range of UTC seconds.
class NativeProfileDataRequest {
public:
    static constexpr int intervalSeconds = 60;

    // Throws ChartArgumentError "Exact identity, revision and lower-bar range
    // required" unless every text has 1 to 300 UTF-16 code units and none
    // below U+0020, and 0 ≤ start ≤ end ≤ 2^53 − 1.
    NativeProfileDataRequest(QString owner, QString accountId, QString login, QString server, QString instrument,
                             QString revision, qint64 start, qint64 end);

    const QString& owner() const { return _owner; }
    const QString& accountId() const { return _accountId; }
    const QString& login() const { return _login; }
    const QString& server() const { return _server; }
    // Always "fictional": the only reader serves the planning review's bars.
    QString source() const { return QStringLiteral("fictional"); }
    const QString& instrument() const { return _instrument; }
    const QString& revision() const { return _revision; }
    qint64 start() const { return _start; }
    qint64 end() const { return _end; }
    NativeVolumeKind volumeKind() const { return NativeVolumeKind::tick; }

    // SHA-256, as 64 lower-case hexadecimal digits, of the compact JSON
    // [owner, accountId, login, server, source, instrument, revision, start,
    // end, 60, "tick"]: requests with one key ask for the same bars.
    const QString& key() const { return _key; }

private:
    QString _owner;
    QString _accountId;
    QString _login;
    QString _server;
    QString _instrument;
    QString _revision;
    qint64 _start;
    qint64 _end;
    QString _key;
};

// A reader's answer: the bars of a request, oldest first, and the span of UTC
// seconds the reader has coverage for, with whether it vouches that the
// coverage has no holes and that the requested range holds no bars at all.
class NativeProfileBarWindow {
public:
    // Throws ChartArgumentError "Bounded lower-bar coverage required" unless
    // 0 ≤ start ≤ end ≤ 2^53 − 1 and there are at most 120,000 bars, then
    // "Unique ordered non-overlapping OHLCV bars required" for a bar that is
    // not finite, not on a whole second, outside the coverage, less than 60 s
    // after the previous one, or with a negative volume or a high and low that
    // do not enclose open, close and each other.
    NativeProfileBarWindow(BarList bars, qint64 start, qint64 end, bool complete, bool emptyConfirmed,
                           NativeProfileDataRequest request);

    const NativeProfileDataRequest& request() const { return _request; }
    const BarList& bars() const { return _bars; }
    qint64 start() const { return _start; }
    qint64 end() const { return _end; }
    bool complete() const { return _complete; }
    bool emptyConfirmed() const { return _emptyConfirmed; }

    // Why no profile may be drawn from this window: "Lower-bar coverage is
    // incomplete" when coverage is not vouched for or does not enclose the
    // request, else "An empty lower-bar range has not been confirmed" when no
    // bar lies in the requested range and that is not vouched for either.
    const std::optional<QString>& incompleteReason() const { return _incompleteReason; }
    bool canCalculate() const { return !_incompleteReason; }
    // The bars; throws ChartStateError with the incomplete reason.
    const BarList& requireCompleteBars() const;

private:
    NativeProfileDataRequest _request;
    BarList _bars;
    qint64 _start;
    qint64 _end;
    bool _complete;
    bool _emptyConfirmed;
    std::optional<QString> _incompleteReason;
};

} // namespace velk::workspace
