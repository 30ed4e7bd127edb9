/*
 * Checks the identity of one read of bars and the answer that comes back, so later code can use
 * both without checking them again. A request tests its texts and range, then hashes them into the
 * key by which equal reads are recognised. A window throws for malformed bars, but for sound bars
 * with doubtful coverage it only records a reason. That reason becomes an error when
 * requireCompleteBars is called.
 */
#include "workspace/core/native_chart/profiles/profile_data.h"

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace velk::workspace {

namespace profile_data_detail {

constexpr qsizetype profileDataTextLimit = 300;

bool profileDataExactText(const QString& text)
{
    return !text.isEmpty() && text.size() <= profileDataTextLimit
        && std::none_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x20; });
}

bool profileDataExactTexts(std::initializer_list<const QString*> texts)
{
    return std::all_of(texts.begin(), texts.end(), [](const QString* text) { return profileDataExactText(*text); });
}

bool profileDataRange(qint64 start, qint64 end)
{
    return start >= 0 && start <= end && end <= maxProfileDataTime;
}

bool profileDataBar(const Bar& bar, qint64 start, qint64 end, const Bar* previous)
{
    // Tested on its own because an infinite high or volume would pass the comparisons below.
    const bool finite = std::isfinite(bar.time()) && std::isfinite(bar.open()) && std::isfinite(bar.high())
        && std::isfinite(bar.low()) && std::isfinite(bar.close()) && std::isfinite(bar.volume());
    // The spacing test also enforces order and uniqueness: after a bar at 120, one at 180 passes
    // with a gap of exactly 60, while 179, a second 120 or an earlier time fails. The first bar
    // has no predecessor and skips it.
    return finite && bar.time() == std::floor(bar.time()) && bar.time() >= double(start)
        && bar.time() <= double(end) && (!previous || bar.time() - previous->time() >= 60) && bar.volume() >= 0
        && bar.high() >= std::max(bar.open(), bar.close()) && bar.low() <= std::min(bar.open(), bar.close())
        && bar.low() <= bar.high();
}

} // namespace profile_data_detail

NativeProfileDataRequest::NativeProfileDataRequest(QString owner, QString accountId, QString login, QString server,
                                                   QString instrument, QString revision, qint64 start, qint64 end)
    : _owner(std::move(owner))
    , _accountId(std::move(accountId))
    , _login(std::move(login))
    , _server(std::move(server))
    , _instrument(std::move(instrument))
    , _revision(std::move(revision))
    , _start(start)
    , _end(end)
{
    using namespace profile_data_detail;
    // The parameters have been moved from by now, so the checks read the members.
    if (!profileDataExactTexts({&_owner, &_accountId, &_login, &_server, &_instrument, &_revision})
        || !profileDataRange(_start, _end)) {
        throw ChartArgumentError(QStringLiteral("Exact identity, revision and lower-bar range required"));
    }
    // An array keeps the borders between fields, so the texts "ab", "c" and "a", "bc" give
    // different keys. Start and end take part too, so a read with other bounds is another read
    // even if the two overlap.
    const Json identity = Json::array({models::jsonText(_owner), models::jsonText(_accountId),
                                       models::jsonText(_login), models::jsonText(_server),
                                       models::jsonText(source()), models::jsonText(_instrument),
                                       models::jsonText(_revision), _start, _end, intervalSeconds, "tick"});
    const QByteArray digest = QCryptographicHash::hash(models::encodeJson(identity), QCryptographicHash::Sha256);
    _key = QString::fromLatin1(digest.toHex());
}

NativeProfileBarWindow::NativeProfileBarWindow(BarList bars, qint64 start, qint64 end, bool complete,
                                               bool emptyConfirmed, NativeProfileDataRequest request)
    : _request(std::move(request))
    , _bars(std::move(bars))
    , _start(start)
    , _end(end)
    , _complete(complete)
    , _emptyConfirmed(emptyConfirmed)
{
    using namespace profile_data_detail;
    if (!profileDataRange(_start, _end) || _bars.size() > NativeVolumeProfile::maximumBars) {
        throw ChartArgumentError(QStringLiteral("Bounded lower-bar coverage required"));
    }
    const Bar* previous = nullptr;
    for (const Bar& bar : std::as_const(_bars)) {
        if (!profileDataBar(bar, _start, _end, previous)) {
            throw ChartArgumentError(QStringLiteral("Unique ordered non-overlapping OHLCV bars required"));
        }
        previous = &bar;
    }

    // A request for 600 to 1200 with coverage from 660 is incomplete even if the reader says
    // complete. Returning here keeps this reason from being replaced by the one below.
    if (!_complete || _request.start() < _start || _end < _request.end()) {
        _incompleteReason = QStringLiteral("Lower-bar coverage is incomplete");
        return;
    }
    const double first = double(_request.start());
    const double last = double(_request.end());
    // Coverage may be wider than the request, so a non-empty list is not enough: with a request
    // for 600 to 1200, a lone bar at 1800 still counts as empty.
    const bool barInRange =
        std::any_of(_bars.cbegin(), _bars.cend(), [&](const Bar& bar) { return bar.time() >= first && bar.time() <= last; });
    if (!barInRange && !_emptyConfirmed) {
        _incompleteReason = QStringLiteral("An empty lower-bar range has not been confirmed");
    }
}

const BarList& NativeProfileBarWindow::requireCompleteBars() const
{
    if (_incompleteReason) {
        throw ChartStateError(*_incompleteReason);
    }
    return _bars;
}

} // namespace velk::workspace
