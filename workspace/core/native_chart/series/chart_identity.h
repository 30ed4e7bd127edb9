#pragma once

// The exact identity of one chart. Everything a chart keeps per chart (layout
// files, study results, live broker positions and overlays) is keyed by it,
// and results read for one identity are never applied to another.

#include <QHashFunctions>
#include <QString>

namespace velk::workspace {

// The account id of a chart of the member's own that belongs to no broker
// account.
inline constexpr QStringView ownerAnalysisAccount = u"@quenzar-owner-analysis";

// Seven texts, validated on construction and never changed. Lengths count
// UTF-16 code units; a control character is U+0000 to U+001F (U+007F is
// allowed).
class NativeChartIdentity {
public:
    // Throws ChartArgumentError "Exact chart identity required" when owner,
    // accountId, instrument or timeframe is empty, longer than 300 or holds a
    // control character, and then "Invalid chart session/broker identity"
    // when session, login or server is longer than 300 or holds one.
    NativeChartIdentity(QString owner, QString accountId, QString instrument, QString timeframe, QString session,
                        QString login = QString(), QString server = QString());

    // The chart terminal's analysis chart: an empty accountId becomes the
    // owner-analysis marker; no broker binding. Fails as the constructor.
    static NativeChartIdentity analysis(const QString& owner, const QString& instrument, const QString& timeframe,
                                        const QString& accountId, const QString& session);

    const QString& owner() const { return _owner; }
    const QString& accountId() const { return _accountId; }
    const QString& instrument() const { return _instrument; }
    const QString& timeframe() const { return _timeframe; }
    // An opaque chart-session text of the caller; may be empty.
    const QString& session() const { return _session; }
    // The MT5 login and server of a live broker binding, or empty.
    const QString& login() const { return _login; }
    const QString& server() const { return _server; }

    // Bound to one live broker login: a session, a server, and a login of 1
    // to 30 ASCII digits.
    bool hasLiveScope() const;
    // The member's own analysis chart: the marker account and no login or
    // server, whatever the session.
    bool ownerOnlyAnalysis() const;
    // Compact JSON ["session","login","server"]: the part of a cache key that
    // keeps results of different sessions and broker bindings apart.
    QString cacheScope() const;

    friend bool operator==(const NativeChartIdentity&, const NativeChartIdentity&) = default;

private:
    QString _owner;
    QString _accountId;
    QString _instrument;
    QString _timeframe;
    QString _session;
    QString _login;
    QString _server;
};

inline size_t qHash(const NativeChartIdentity& identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.owner(), identity.accountId(), identity.instrument(), identity.timeframe(),
                      identity.session(), identity.login(), identity.server());
}

} // namespace velk::workspace
