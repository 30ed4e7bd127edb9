#pragma once

// Helpers shared by the request and the stream side of the workspace client.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <memory>

namespace velk::workspace {

using QueryItems = QList<QPair<QString, QString>>;

// A query whose keys and values are percent-encoded in full, so that "&", "=",
// "+", "%" and "#" in a caller's text reach the service as that text.
QUrlQuery encodedQuery(const QueryItems& items);

// Something that happens once; waiters wait for `finished`.
class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return _done; }
    void finish()
    {
        if (_done) {
            return;
        }
        _done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool _done = false;
};

// Completes when `completion` has finished (at once when it already has).
QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion> completion);

// Decodes a reply body (strict UTF-8, then JSON): bodies above `workerBytes`
// on a worker task, with the calling thread as the fallback when the worker
// itself fails. Nothing when the bytes are not a JSON document.
QCoro::Task<std::shared_ptr<const Json>> decodeReplyBody(QByteArray bytes, qint64 workerBytes);

} // namespace velk::workspace
