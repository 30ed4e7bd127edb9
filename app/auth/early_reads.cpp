/*
 * Fetches GET replies before they are wanted and hands each to one matching request. ask() files
 * an entry under cookie and address and starts a coroutine, whose end stamps the entry, arms its
 * expiry and wakes a waiting taker. take() removes the entry from the table before it waits, so no
 * second request can get it. The generation counter and the closed flag tell a resumed taker that
 * forget() or close() came in between. send() and the lent clients try take() first and then use a
 * real client.
 */
#include "app/auth/early_reads.h"

#include "workspace/core/platform/signal_wait.h"

namespace velk::app {

namespace {

constexpr qint64 prefetchTimeoutMs = 20'000;
constexpr qint64 prefetchLimit = 1024 * 1024;

// One prefetched reply. The date stays behind: a served copy must not move the
// service clock with a time that was true when it was fetched.
struct Answer {
    int status = 0;
    platform::HttpHeaders headers;
    QByteArray body;
    QByteArray reasonPhrase;
};

std::unique_ptr<platform::HttpReply> noReply()
{
    return {};
}

// Sends the request and reads its whole reply; nothing on any failure.
QCoro::Task<std::optional<Answer>> readAhead(platform::HttpClient* inner, platform::HttpRequest request)
{
    try {
        const std::unique_ptr<platform::HttpReply> reply = co_await inner->send(std::move(request), prefetchTimeoutMs);
        QByteArray body;
        for (;;) {
            // The limit is given to each chunk anew, so a slow but steady reply may take longer
            // than 20 seconds in all.
            const std::optional<QByteArray> chunk = co_await reply->readChunk(prefetchTimeoutMs);
            if (!chunk) {
                break;
            }
            // Tested before appending, so the buffer never grows past the limit; a body of exactly
            // 1,048,576 bytes is still kept.
            if (body.size() + chunk->size() > prefetchLimit) {
                reply->abort();
                co_return std::nullopt;
            }
            body.append(*chunk);
        }
        platform::HttpHeaders headers = reply->headers();
        headers.remove("date");
        co_return Answer{reply->status(), std::move(headers), std::move(body), reply->reasonPhrase()};
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// One prefetch, shared by the table, the running coroutine and its taker, so it survives its
// removal from the table. `done` without an `answer` means that the prefetch failed.
class EarlyEntry final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<Answer> answer;
    // Clock time of the arrival, empty while in flight; the age counts from here and not from the
    // request.
    std::optional<qint64> fetchedAt;
    std::unique_ptr<platform::Timer> timer;

Q_SIGNALS:
    // The answer arrived, or the owner forgot its entries.
    void changed();
};

EarlyReads::EarlyReads(platform::HttpClient& inner, const platform::Clock& clock, platform::TimerFactory& timers,
                       platform::ServiceOrigin origin, qint64 maximumAgeMs, ClientFactory lentClients,
                       QObject* parent)
    : QObject(parent), _inner(&inner), _clock(&clock), _timers(&timers), _origin(std::move(origin)),
      _maximumAge(maximumAgeMs), _lentClients(std::move(lentClients))
{
    if (!_lentClients) {
        // The default factory keeps the address of `timers`, which must therefore outlive the
        // clients it makes as well.
        _lentClients = [timers = &timers] { return std::make_unique<platform::NetworkHttpClient>(*timers); };
    }
}

EarlyReads::~EarlyReads()
{
    // Releases joined takers. One that resumes at once sees the changed generation; one that
    // resumes later finds its guarded pointer null.
    forget();
}

QString EarlyReads::keyOf(const QString& cookieHeader, const QUrl& url) const
{
    // A fully encoded address holds no space, so the last space of a key separates the two parts
    // without doubt.
    return cookieHeader + u' ' + url.toString(QUrl::FullyEncoded);
}

bool EarlyReads::expired(const EarlyEntry& entry) const
{
    if (!entry.fetchedAt) {
        return false;
    }
    const qint64 now = _clock->nowMillis();
    // A clock that was set back makes the age unknowable, so the entry counts as expired. With a
    // maximum of 12,000, a reply stamped 50,000 is served at 62,000 but not at 62,001.
    return now < *entry.fetchedAt || now - *entry.fetchedAt > _maximumAge;
}

int EarlyReads::inFlightCount() const
{
    return int(std::count_if(_entries.begin(), _entries.end(), [](const auto& entry) { return !entry->done; }));
}

void EarlyReads::ask(const SessionCredential& credential, const QStringList& paths)
{
    if (_closed || !credential.valid()) {
        return;
    }
    for (const QString& path : paths) {
        const QUrl url = _origin.url(path);
        const QString key = keyOf(credential.header(), url);
        if (const auto existing = _entries.value(key)) {
            // A finished entry can be too old and still be in the table, because its timer may
            // fire late or the clock may have jumped.
            if (!existing->done || !expired(*existing)) {
                continue;
            }
            if (existing->timer) {
                existing->timer->stop();
            }
        }
        platform::HttpRequest request;
        request.url = url;
        // take() compares a request's headers with these, so the two places must change together.
        request.headers.append("Accept", "application/json");
        request.headers.append("Origin", _origin.header().toUtf8());
        request.headers.append("Cookie", credential.header().toUtf8());
        auto entry = std::make_shared<EarlyEntry>();
        // Each entry passes the owner's signal on as its own, so a taker waits on its entry alone.
        // This also reaches entries that have already left the table.
        connect(this, &EarlyReads::forgotten, entry.get(), &EarlyEntry::changed);
        // Filed before the prefetch starts, because the coroutine runs at once up to its first
        // wait. Were it to finish without waiting, arrived() would not find the entry and would
        // treat it as replaced.
        _entries.insert(key, entry);
        prefetch(this, entry, key, _inner, _timers, std::move(request));
    }
}

// Static, so that after the wait the owner is reached only through the guarded pointer.
QCoro::Task<void> EarlyReads::prefetch(QPointer<EarlyReads> self, std::shared_ptr<EarlyEntry> entry, QString key,
                                       platform::HttpClient* inner, platform::TimerFactory*,
                                       platform::HttpRequest request)
{
    std::optional<Answer> answer = co_await readAhead(inner, std::move(request));
    entry->answer = std::move(answer);
    entry->done = true;
    if (self) {
        self->arrived(entry, key);
    }
    // Sent after a failure too, and when the owner is gone; otherwise a joined taker would wait
    // on. The fields are set first because the taker tests `done` again on waking.
    Q_EMIT entry->changed();
}

void EarlyReads::arrived(const std::shared_ptr<EarlyEntry>& entry, const QString& key)
{
    // Stamped before the table is looked at, because a taker that has already removed the entry
    // still tests its age.
    entry->fetchedAt = _clock->nowMillis();
    if (_entries.value(key) != entry) {
        return; // taken, forgotten or replaced meanwhile
    }
    if (!entry->answer) {
        _entries.remove(key);
        return;
    }
    entry->timer = _timers->createTimer();
    entry->timer->setSingleShot(true);
    // The entry owns the timer, so the handler holds it weakly; a strong reference would form a
    // cycle. Comparing the entries keeps a late timeout from removing a newer one under the same
    // key.
    connect(entry->timer.get(), &platform::Timer::timeout, this,
            [this, key, weak = std::weak_ptr<EarlyEntry>(entry)] {
                const auto current = _entries.value(key);
                if (current && current == weak.lock()) {
                    _entries.remove(key);
                }
            });
    entry->timer->start(_maximumAge);
}

QCoro::Task<std::unique_ptr<platform::HttpReply>> EarlyReads::take(platform::HttpRequest request, qint64 waitMs)
{
    if (_closed || request.method != "GET" || request.body) {
        co_return noReply();
    }
    const QString path = request.url.path();
    const bool accountHeaderAllowed = path == QLatin1String("/api/account") || path == QLatin1String("/api/billing");
    // A prefetched reply answers only a request that asks for nothing more than
    // the prefetch did; any other header might change the service's answer.
    std::optional<QByteArray> cookie;
    for (const auto& [rawName, value] : request.headers.fields()) {
        const QByteArray name = rawName.toLower();
        bool fits = false;
        if (name == "cookie") {
            // A second Cookie header is refused, since the key is built from one.
            fits = !cookie;
            cookie = value;
        } else if (name == "accept") {
            fits = value == "application/json";
        } else if (name == "origin") {
            fits = value == _origin.header().toUtf8();
        } else if (name == "x-velk-account-id") {
            fits = accountHeaderAllowed;
        }
        if (!fits) {
            co_return noReply();
        }
    }
    if (!cookie) {
        co_return noReply();
    }
    const QString key = keyOf(QString::fromUtf8(*cookie), request.url);
    // Leaves the table before any wait, so a second identical request goes to the network rather
    // than sharing the reply.
    const std::shared_ptr<EarlyEntry> entry = _entries.take(key);
    if (!entry) {
        co_return noReply();
    }
    if (entry->timer) {
        entry->timer->stop();
    }
    if (expired(*entry)) {
        co_return noReply();
    }

    // This object may be destroyed while the coroutine is suspended, so what is needed afterwards
    // is copied now.
    const QPointer<EarlyReads> self(this);
    const quint64 generation = _generation;
    platform::TimerFactory* timers = _timers;
    std::unique_ptr<platform::Timer> deadline;
    // One timer covers the whole loop, so waking early does not extend the limit.
    if (waitMs >= 0 && !entry->done) {
        deadline = timers->createTimer();
        deadline->setSingleShot(true);
        deadline->start(waitMs);
    }
    // The signal means either an arrival or a forget(), so the conditions are read again after
    // each wake.
    while (!entry->done && self && !self->_closed && self->_generation == generation) {
        const platform::WaitResult waited = co_await platform::SignalWait(entry.get(), &EarlyEntry::changed,
                                                                          deadline.get());
        // A reply that arrives together with the deadline still wins.
        if (waited == platform::WaitResult::timedOut && !entry->done) {
            throw platform::HttpError(platform::HttpError::Kind::timeout,
                                      QStringLiteral("The prefetched reply did not arrive in time."), request.url);
        }
    }
    if (!self || self->_closed || self->_generation != generation || !entry->answer || self->expired(*entry)) {
        co_return noReply();
    }
    Answer& answer = *entry->answer;
    co_return std::make_unique<platform::HttpReply>(std::move(request), answer.status, answer.reasonPhrase,
                                                    answer.headers, answer.body, *timers);
}

QCoro::Task<std::unique_ptr<platform::HttpReply>> EarlyReads::send(platform::HttpRequest request,
                                                                   qint64 headTimeoutMs)
{
    const QPointer<EarlyReads> self(this);
    platform::HttpClient* inner = _inner;
    const platform::Clock* clock = _clock;
    const qint64 started = clock->elapsedMillis();
    // Works on a copy, because the request is still needed for the inner client if nothing is
    // taken.
    std::unique_ptr<platform::HttpReply> taken = co_await take(request, headTimeoutMs);
    if (taken) {
        co_return taken;
    }
    if (!self) {
        // The inner client need not outlive this object, so it is not asked.
        throw platform::clientClosed(request.url);
    }
    qint64 remaining = headTimeoutMs;
    if (headTimeoutMs >= 0) {
        // A limit of 20,000 with 3,000 spent on joining leaves 17,000. The floor of 0 matters
        // because a negative value stands for no limit.
        remaining = std::max<qint64>(0, headTimeoutMs - (clock->elapsedMillis() - started));
    }
    std::unique_ptr<platform::HttpReply> reply = co_await inner->send(std::move(request), remaining);
    co_return reply;
}

void EarlyReads::forget()
{
    // Raised before the signal, so a taker woken by it already sees that its entry is void.
    ++_generation;
    // The table is empty before anyone reacts to the signal, while the local copy keeps the
    // entries alive until it has reached them.
    const auto entries = std::exchange(_entries, {});
    for (const auto& entry : entries) {
        if (entry->timer) {
            entry->timer->stop();
        }
    }
    Q_EMIT forgotten();
}

void EarlyReads::close()
{
    // Set first, so that code woken by forget() cannot start a new prefetch.
    _closed = true;
    forget();
    _inner->close();
}

namespace {

// A borrowed client: served from the owner's prefetches first, otherwise
// through its own client, made when first needed.
class LentClient final : public platform::HttpClient {
public:
    LentClient(QPointer<EarlyReads> owner, EarlyReads::ClientFactory makeClient)
        : _owner(std::move(owner)), _makeClient(std::move(makeClient))
    {
    }
    ~LentClient() override { close(); }

    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request,
                                                           qint64 headTimeoutMs) override
    {
        if (_closed) {
            throw platform::clientClosed(request.url);
        }
        // The borrower owns this client for as long as it sends through it.
        std::shared_ptr<bool> alive = _alive;
        if (_owner) {
            std::unique_ptr<platform::HttpReply> taken = co_await _owner->take(request, headTimeoutMs);
            if (taken) {
                co_return taken;
            }
        }
        // The client may have been closed or destroyed while take() waited. The shared flag can
        // still be read then; the members cannot.
        if (!*alive) {
            throw platform::clientClosed(request.url);
        }
        // A borrower served wholly from prefetches never causes a client to be made.
        if (!_inner) {
            _inner = _makeClient();
        }
        std::unique_ptr<platform::HttpReply> reply = co_await _inner->send(std::move(request), headTimeoutMs);
        co_return reply;
    }

    void close() override
    {
        _closed = true;
        *_alive = false;
        if (_inner) {
            _inner->close();
        }
    }

private:
    QPointer<EarlyReads> _owner;
    EarlyReads::ClientFactory _makeClient;
    std::unique_ptr<platform::HttpClient> _inner;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _closed = false;
};

} // namespace

std::unique_ptr<platform::HttpClient> EarlyReads::lend()
{
    // The lent client holds only a guarded pointer, so once this object is gone it simply uses its
    // own client.
    return std::make_unique<LentClient>(this, _lentClients);
}

} // namespace velk::app

#include "early_reads.moc"

#include "moc_early_reads.cpp"
