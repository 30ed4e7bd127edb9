/*
 * Keeps the academy's list, its media pass and the member's positions in step with the service. A
 * load replaces the list and takes the pass, which the address builders then put into each media
 * address. A turn is recorded locally at once and restarts a timer; when that runs out, flush
 * hands the pending positions to send. Renewals and sends run as shared steps that several callers
 * can wait for. The coroutines hold the library through a QPointer and test it after waiting,
 * since it may be destroyed while they are suspended.
 */
#include "workspace/core/academy/academy_library.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <algorithm>

namespace velk::workspace::academy {

AcademyLibrary::AcademyLibrary(VelkApi& api, QObject* parent)
    : QObject(parent), _api(&api), _clock(api.clock()), _timers(api.timers())
{
}

AcademyLibrary::~AcademyLibrary()
{
    dispose();
}

VelkApi* AcademyLibrary::api() const
{
    return _api;
}

QCoro::Task<void> AcademyLibrary::load()
{
    if (_disposed || !_api)
        co_return;
    // Each load takes a new number. If load 1 answers after load 2 has begun, the numbers differ
    // and load 1 changes nothing, not even _loading, which by then belongs to load 2.
    const quint64 generation = ++_generation;
    _loading = true;
    _error.reset();
    Q_EMIT changed();

    QPointer<AcademyLibrary> self(this);
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
        reply = co_await _api->get(QStringLiteral("/api/academy"));
    } catch (const VelkApiError& error) {
        failure = error.message();
    } catch (...) {
        failure = openFailure;
    }
    // self is tested first: once the library is gone, reading any member would be invalid.
    if (!self || self->_disposed || self->_generation != generation)
        co_return;

    if (reply) {
        QList<AcademyBook> books;
        for (const Json& item : models::objects(*reply, "books")) {
            // An entry that fails its checks is skipped alone, so the rest of the list still
            // loads.
            if (std::optional<AcademyBook> book = AcademyBook::from(item))
                books.append(*std::move(book));
        }
        _books = std::move(books);
        // A reply without a usable pass marks the academy closed, but the pass held before stays,
        // because takePass writes nothing when it answers false.
        _closed = !takePass(models::object(*reply, "media"));
        // A local position gives way to the one the service just sent, unless its report is still
        // pending. Dropping a pending one would move the member back to an older page.
        for (auto it = _places.begin(); it != _places.end();) {
            if (pendingOf(it.key()))
                ++it;
            else
                it = _places.erase(it);
        }
    } else {
        // The list from an earlier load is left in place beside the error.
        _error = failure;
    }
    _loading = false;
    Q_EMIT changed();
}

bool AcademyLibrary::takePass(const Json& media)
{
    if (!media.is_object())
        return false;
    const auto pass = media.find("pass");
    const auto expires = media.find("passExpiresAt");
    // Both parts are checked before either is stored, so a pass is never paired with another
    // pass's expiry.
    if (pass == media.end() || !pass->is_string() || pass->get<std::string>().empty() || expires == media.end()
        || !models::number(*expires))
        return false;
    _pass = QString::fromStdString(pass->get<std::string>());
    _passExpiresAt = lenientInteger(*expires);
    return true;
}

bool AcademyLibrary::passFresh() const
{
    // Exactly freshMarginMs left already counts as stale: 300,001 ms is fresh, 300,000 ms is not.
    return _pass && _passExpiresAt - _clock.nowMillis() > freshMarginMs;
}

QCoro::Task<bool> AcademyLibrary::renewPass(bool force)
{
    if (!force && passFresh())
        co_return true;
    if (_disposed || !_api)
        co_return passFresh();
    // Only the first caller starts a request; later ones, forced or not, join the one in flight.
    if (!_renewing)
        _renewing = AsyncStep::start(renewal(QPointer<AcademyLibrary>(this), _api));
    // The local copy keeps the step alive, because another waiter may resume first and reset
    // _renewing.
    const std::shared_ptr<AsyncStep> flight = _renewing;
    QPointer<AcademyLibrary> self(this);
    co_await AsyncStep::settle(flight);
    if (!self)
        co_return false;
    // Cleared only if it is still this step, so a newer renewal started meanwhile is not
    // forgotten.
    if (self->_renewing == flight)
        self->_renewing.reset();
    co_return self->passFresh();
}

QCoro::Task<void> AcademyLibrary::renewal(QPointer<AcademyLibrary> self, QPointer<VelkApi> api)
{
    if (!api)
        co_return;
    Query query;
    query.insert(QStringLiteral("pass"), QStringLiteral("1"));
    try {
        const Json reply = co_await api->get(QStringLiteral("/api/academy"), query);
        if (self && !self->_disposed)
            self->takePass(models::object(reply, "media"));
    } catch (...) {
        // A failed renewal keeps the old pass; the callers read passFresh.
    }
}

QUrl AcademyLibrary::picture(const AcademyBook& book, const QString& name) const
{
    // The pass is read at the time of the call, so an address built before a renewal keeps the
    // older pass and has to be built again.
    const platform::ServiceOrigin origin = _api ? _api->origin() : platform::ServiceOrigin::build();
    return origin.url(QStringLiteral("/api/academy/media"),
                      platform::encodedQuery({{QStringLiteral("k"), book.media + QLatin1Char('/') + name},
                                              {QStringLiteral("t"), _pass.value_or(QString())}}));
}

QUrl AcademyLibrary::pageUri(const AcademyBook& book, int page) const
{
    return picture(book, QStringLiteral("p") + QString::number(page));
}

QUrl AcademyLibrary::coverUri(const AcademyBook& book) const
{
    return picture(book, QStringLiteral("cover"));
}

QUrl AcademyLibrary::videoUri(const AcademyBook& book) const
{
    return picture(book, QStringLiteral("video"));
}

std::optional<int> AcademyLibrary::pendingOf(const QString& id) const
{
    for (const auto& [key, value] : _pending) {
        if (key == id)
            return value;
    }
    return std::nullopt;
}

int AcademyLibrary::placeOf(const AcademyBook& book) const
{
    const auto place = _places.constFind(book.id);
    // The local position wins over the service's. The clamp matters when the two disagree on
    // length: a place of 12 in a book of 10 pages gives 10.
    const int position = place != _places.constEnd() ? place->page : book.page;
    return std::clamp(position, 0, book.pages);
}

std::optional<AcademyBook> AcademyLibrary::current() const
{
    if (!_books)
        return std::nullopt;
    std::optional<AcademyBook> best;
    qint64 bestAt = 0;
    for (const AcademyBook& book : *_books) {
        const int position = placeOf(book);
        // In progress means neither untouched nor finished: for 10 pages, positions 1 to 9
        // qualify, while 0 and 10 do not.
        if (position < 1 || position >= book.pages)
            continue;
        const auto place = _places.constFind(book.id);
        const qint64 at = place != _places.constEnd() ? place->at : book.readAt;
        // The strict comparison leaves the earlier list entry in front when two times are equal.
        if (!best || at > bestAt) {
            best = book;
            bestAt = at;
        }
    }
    return best;
}

void AcademyLibrary::turned(const AcademyBook& book, int position)
{
    if (_disposed || position < 1 || position > book.pages)
        return;
    // The known position is the pending one, else the local place, else the service's. Turning to
    // it again neither renews the time nor restarts the timer.
    int known = book.page;
    if (const std::optional<int> pending = pendingOf(book.id))
        known = *pending;
    else if (const auto place = _places.constFind(book.id); place != _places.constEnd())
        known = place->page;
    if (position == known)
        return;
    _places.insert(book.id, Place{_clock.nowMillis(), position});
    const auto entry = std::find_if(_pending.begin(), _pending.end(),
                                    [&book](const auto& item) { return item.first == book.id; });
    // An item has at most one entry, updated in place: turning to 3, 4 and 5 within the wait
    // reports only 5.
    if (entry != _pending.end())
        entry->second = position;
    else
        _pending.append({book.id, position});

    // Assigning the new timer destroys the previous one, so each recorded turn starts the full
    // wait again.
    _debounce = _timers.createTimer();
    _debounce->setSingleShot(true);
    connect(_debounce.get(), &platform::Timer::timeout, this, [this] {
        // The timer is dropped by flush; keep it alive until its signal returns.
        QCoro::Task<void> task = flush();
        Q_UNUSED(task);
    });
    _debounce->start(debounceMs);
    Q_EMIT changed();
}

QCoro::Task<void> AcademyLibrary::flush()
{
    if (_debounce) {
        _debounce->stop();
        // Deleted later: flush may run inside the timer's own signal.
        _debounce.release()->deleteLater();
    }
    QPointer<AcademyLibrary> self(this);
    if (_sending) {
        // The running send may remove entries, so _pending is looked at only after it has settled.
        const std::shared_ptr<AsyncStep> running = _sending;
        co_await AsyncStep::settle(running);
        if (!self)
            co_return;
    }
    if (self->_pending.isEmpty() || self->_disposed || !self->_api)
        co_return;
    // The copy fixes which items this send covers; one first turned later waits for another flush.
    const std::shared_ptr<AsyncStep> step = AsyncStep::start(send(self, self->_api, self->_pending));
    self->_sending = step;
    co_await AsyncStep::settle(step);
    if (self && self->_sending == step)
        self->_sending.reset();
}

void AcademyLibrary::settlePending(const QString& id, int sent)
{
    const auto entry =
        std::find_if(_pending.begin(), _pending.end(), [&id](const auto& item) { return item.first == id; });
    // Removed only if the position is still the one sent. If 5 was sent and the member reached 6
    // during the request, the entry stays and 6 is reported by a later flush.
    if (entry != _pending.end() && entry->second == sent)
        _pending.erase(entry);
}

QCoro::Task<void> AcademyLibrary::send(QPointer<AcademyLibrary> self, QPointer<VelkApi> api, Pending pending)
{
    // Read once before any wait, to tell a library that disappears during the sending from the
    // last send, which never had one.
    const bool owned = bool(self);
    for (const auto& [id, copied] : pending) {
        int position = copied;
        if (owned) {
            if (!self)
                co_return;
            const std::optional<int> now = self->pendingOf(id);
            if (!now)
                continue;
            // Takes the newest position rather than the copied one, which may have aged while
            // earlier entries were sent.
            position = *now;
        }
        if (!api)
            co_return;
        Json body = Json::object();
        body["action"] = "progress";
        body["book"] = id.toStdString();
        body["page"] = position;
        bool taken = false;
        try {
            co_await api->request(QStringLiteral("POST"), QStringLiteral("/api/academy"), body);
            taken = true;
        } catch (const VelkApiError& error) {
            // These two answers settle the entry, so it is not sent again. Any other failure
            // leaves it pending for the next flush.
            taken = error.status() == 400 || error.status() == 404;
        } catch (...) {
        }
        if (owned && self && taken)
            self->settlePending(id, position);
    }
}

void AcademyLibrary::dispose()
{
    if (_disposed)
        return;
    // Set before anything else, so that calls resuming later drop their results.
    _disposed = true;
    if (_debounce) {
        _debounce->stop();
        _debounce.reset();
    }
    if (!_pending.isEmpty() && _api) {
        // The last send keeps only copies: the library may be gone when it resumes.
        QCoro::Task<void> last = send(QPointer<AcademyLibrary>(), _api, _pending);
        // Letting go of a QCoro task does not cancel it; the coroutine runs on by itself.
        Q_UNUSED(last);
    }
}

} // namespace velk::workspace::academy

#include "moc_academy_library.cpp"
