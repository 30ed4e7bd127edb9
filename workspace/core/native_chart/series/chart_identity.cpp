/*
 * Checks the texts that name a chart once, in the constructor, and answers questions from them
 * afterwards. The four naming texts must be present and bounded, while session, login and server
 * may be empty. The queries then tell a live broker binding from an own analysis chart and build
 * the part of a cache key that separates sessions and bindings.
 */
#include "workspace/core/native_chart/series/chart_identity.h"

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

namespace velk::workspace {

namespace {

constexpr qsizetype maxIdentityLength = 300;

// An empty text passes, so the constructor tests for emptiness separately. A text of 300 units
// passes and one of 301 is refused.
bool boundedText(const QString& text)
{
    return text.size() <= maxIdentityLength
        && std::none_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x20; });
}

bool allBounded(std::initializer_list<const QString*> texts)
{
    return std::all_of(texts.begin(), texts.end(), [](const QString* text) { return boundedText(*text); });
}

} // namespace

NativeChartIdentity::NativeChartIdentity(QString owner, QString accountId, QString instrument, QString timeframe,
                                         QString session, QString login, QString server)
    : _owner(std::move(owner))
    , _accountId(std::move(accountId))
    , _instrument(std::move(instrument))
    , _timeframe(std::move(timeframe))
    , _session(std::move(session))
    , _login(std::move(login))
    , _server(std::move(server))
{
    // Reads the members, not the parameters, because the parameters have already been moved from.
    const bool named = !_owner.isEmpty() && !_accountId.isEmpty() && !_instrument.isEmpty() && !_timeframe.isEmpty()
        && allBounded({&_owner, &_accountId, &_instrument, &_timeframe});
    if (!named) {
        throw ChartArgumentError(QStringLiteral("Exact chart identity required"));
    }
    if (!allBounded({&_session, &_login, &_server})) {
        throw ChartArgumentError(QStringLiteral("Invalid chart session/broker identity"));
    }
}

NativeChartIdentity NativeChartIdentity::analysis(const QString& owner, const QString& instrument,
                                                  const QString& timeframe, const QString& accountId,
                                                  const QString& session)
{
    // Login and server keep their empty defaults, so hasLiveScope() is false for the result.
    return NativeChartIdentity(owner, accountId.isEmpty() ? ownerAnalysisAccount.toString() : accountId,
                               instrument, timeframe, session);
}

bool NativeChartIdentity::hasLiveScope() const
{
    // Anchoring makes the whole login match; otherwise "12a" would pass on its leading digits.
    static const QRegularExpression loginDigits(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,30}")));
    return !_session.isEmpty() && !_server.isEmpty() && loginDigits.match(_login).hasMatch();
}

bool NativeChartIdentity::ownerOnlyAnalysis() const
{
    return _accountId == ownerAnalysisAccount && _login.isEmpty() && _server.isEmpty();
}

QString NativeChartIdentity::cacheScope() const
{
    // JSON quoting keeps the borders between the texts, so a comma or quote inside one cannot make
    // two different triples look alike.
    const Json scope = Json::array({models::jsonText(_session), models::jsonText(_login), models::jsonText(_server)});
    return QString::fromUtf8(models::encodeJson(scope));
}

} // namespace velk::workspace
