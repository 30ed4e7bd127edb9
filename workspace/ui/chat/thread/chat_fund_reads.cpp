/*
 * Reads fund applications for a thread's cards and keeps the answers by id. read() stores an empty
 * entry and starts the coroutine fetch(), which fills that entry and announces it through
 * finished() on a later turn of the event loop. follow() clears the entries and raises
 * _generation, the number by which a fetch can tell that its thread was left.
 */
#include "workspace/ui/chat/thread/chat_fund_reads.h"

#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QStringList>

namespace velk::ui {

ChatFundReads::ChatFundReads(QObject* parent)
    : QObject(parent)
{
}

void ChatFundReads::follow(workspace::VelkStore* store, const QString& threadKey)
{
    if (store == _store && threadKey == _threadKey) {
        return;
    }
    _store = store;
    _threadKey = threadKey;
    ++_generation;
    _reads.clear();
}

ChatFundReads::Read ChatFundReads::read(const QString& id)
{
    const auto found = _reads.constFind(id);
    if (found != _reads.cend()) {
        return *found;
    }
    // The entry must be in place before fetch() starts, because fetch() drops its answer when the
    // id is absent.
    _reads.insert(id, Read{});
    (void)fetch(id, _generation);
    // A read that could not even start has ended already.
    return _reads.value(id);
}

std::optional<ChatFundReads::Read> ChatFundReads::peek(const QString& id) const
{
    const auto found = _reads.constFind(id);
    return found == _reads.cend() ? std::nullopt : std::optional<Read>(*found);
}

QCoro::Task<void> ChatFundReads::fetch(QString id, int generation)
{
    const QPointer<ChatFundReads> self(this);
    std::optional<workspace::FundApplication> application;
    if (_store) {
        try {
            QCoro::Task<Json> reading = _store->api().get(QStringLiteral("/api/fund"),
                {{QStringLiteral("view"), QStringLiteral("application")}, {QStringLiteral("id"), id}});
            const Json reply = co_await std::move(reading);
            const auto held = reply.is_object() ? reply.find("application") : reply.end();
            if (held != reply.end() && held->is_object()) {
                application = workspace::FundApplication::from(*held);
            }
        } catch (...) {
            // Any failure is an answer of none, shown as the heading alone.
            application.reset();
        }
    }
    // This object may be gone after the await, so self is tested before any member is touched. If
    // follow() moved _generation from 3 to 4 meanwhile, an answer asked for under 3 ends here.
    if (!self || generation != _generation || !_reads.contains(id)) {
        co_return;
    }
    _reads[id] = Read{.done = true, .application = std::move(application)};
    // Told on a later turn: a read that ends at once must not rebuild the
    // rows while one of them is being built.
    QMetaObject::invokeMethod(
        this,
        [this, id, generation] {
            // follow() may have run between the queueing and this call.
            if (generation == _generation) {
                Q_EMIT finished(id);
            }
        },
        Qt::QueuedConnection);
}

QString chatFundStamp(const std::optional<ChatFundReads::Read>& read)
{
    if (!read || !read->done) {
        return QStringLiteral("reading");
    }
    if (!read->application) {
        return QStringLiteral("none");
    }
    const workspace::FundApplication& it = *read->application;
    // The separator keeps neighbouring fields apart, so text moving from one to the next still
    // changes the stamp.
    return QStringList{it.name, QString::number(it.amountCents), it.phone, it.telegram, it.status}.join(QChar(0x1F));
}

} // namespace velk::ui

#include "moc_chat_fund_reads.cpp"
