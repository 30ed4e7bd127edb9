/*
 * Encodes queries, waits on one-time completions and decodes reply bodies for the client's
 * coroutines. Large bodies are parsed on a worker task and smaller ones on the calling thread,
 * both through one helper, so malformed JSON gives a null pointer on either route.
 */
#include "workspace/core/service/service_io.h"

#include "workspace/core/platform/signal_wait.h"

#include <QtConcurrent>

#include <QCoroFuture>

namespace velk::workspace {

namespace {

std::shared_ptr<const Json> decodeOrNothing(const QByteArray& bytes)
{
    try {
        return std::make_shared<const Json>(models::decodeJson(bytes));
    } catch (const models::JsonDecodeError&) {
        return nullptr;
    }
}

} // namespace

QUrlQuery encodedQuery(const QueryItems& items)
{
    QString text;
    for (const auto& [key, value] : items) {
        if (!text.isEmpty()) {
            text += QLatin1Char('&');
        }
        // Each part is encoded before joining, so key "a&b" with value "1+1" becomes a%26b=1%2B1.
        text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return QUrlQuery(text);
}

QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion> completion)
{
    // The flag is tested before waiting because a signal emitted earlier would not come again.
    while (!completion->isDone()) {
        co_await platform::SignalWait(completion.get(), &Completion::finished);
    }
}

QCoro::Task<std::shared_ptr<const Json>> decodeReplyBody(QByteArray bytes, qint64 workerBytes)
{
    if (bytes.size() > workerBytes) {
        bool workerFailed = false;
        std::shared_ptr<const Json> decoded;
        try {
            QFuture<std::shared_ptr<const Json>> future = QtConcurrent::run(&decodeOrNothing, bytes);
            decoded = co_await future;
        } catch (...) {
            // The worker could not run or ran out of memory; the calling thread tries once more.
            workerFailed = true;
        }
        // A null from a worker that ran means malformed JSON, so it is returned without a second
        // parse.
        if (!workerFailed) {
            co_return decoded;
        }
    }
    co_return decodeOrNothing(bytes);
}

} // namespace velk::workspace

#include "moc_service_io.cpp"
