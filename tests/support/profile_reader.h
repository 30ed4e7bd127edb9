#pragma once

// A lower-bar reader for tests of the volume profile: it records every read,
// holds each answer until the test releases it, and answers with whatever
// `respond` makes of the request (by default a complete window of one-minute
// bars over the requested range), so that a test can also answer for another
// request, with an incomplete window or with a failure.

#include "tests/support/scripted_connection.h"
#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/profiles/profile_repository.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QList>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace velk::testing {

// `count` bars one minute apart from `start`, each 1 wide around a price that
// climbs by 0.25 a bar, with volume 10 (every third bar closing down).
inline workspace::BarList profileTestBars(qint64 start, qsizetype count)
{
    workspace::BarList bars;
    bars.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double middle = 100 + 0.25 * double(i % 400);
        const bool down = i % 3 == 2;
        bars.append(workspace::Bar(double(start + 60 * i), down ? middle + 0.25 : middle - 0.25, middle + 0.5,
                                   middle - 0.5, down ? middle - 0.25 : middle + 0.25, 10));
    }
    return bars;
}

// A bar every minute of the request's range (at most 120,000), with the
// range as coverage; complete, the empty range not vouched for.
inline workspace::NativeProfileBarWindow profileTestWindow(const workspace::NativeProfileDataRequest& request,
                                                           bool complete = true)
{
    const qsizetype count = std::min<qint64>((request.end() - request.start()) / 60 + 1, 120'000);
    return workspace::NativeProfileBarWindow(profileTestBars(request.start(), count), request.start(), request.end(),
                                             complete, false, request);
}

// The same request under another data revision.
inline workspace::NativeProfileDataRequest profileTestOtherRevision(const workspace::NativeProfileDataRequest& request)
{
    return workspace::NativeProfileDataRequest(request.owner(), request.accountId(), request.login(),
                                               request.server(), request.instrument(),
                                               request.revision() + QStringLiteral("-other"), request.start(),
                                               request.end());
}

class ProfileTestReader {
public:
    using Respond = std::function<workspace::NativeProfileBarWindow(const workspace::NativeProfileDataRequest&)>;

    struct Read {
        workspace::NativeProfileDataRequest request;
        workspace::NativeProfileReadCancellation token;
        ScriptedGate gate;
        bool released = false;
    };

    // The answer made when a read is released; throwing fails the read.
    void setRespond(Respond respond) { _shared->respond = std::move(respond); }
    // Off: every read answers as soon as it is called.
    void setHold(bool hold) { _shared->hold = hold; }

    // The callback for the cache; it shares this reader's record of reads.
    workspace::NativeProfileReader reader()
    {
        const std::shared_ptr<Shared> shared = _shared;
        return [shared](workspace::NativeProfileDataRequest request, workspace::NativeProfileReadCancellation token) {
            auto read = std::make_shared<Read>(Read{std::move(request), std::move(token), {}, false});
            shared->reads.append(read);
            return answer(shared, read);
        };
    }

    // Reads the cache has started, in order.
    int reads() const { return int(_shared->reads.size()); }
    Read& read(int index) { return *_shared->reads.at(index); }
    void release(int index)
    {
        Read& held = read(index);
        held.released = true;
        held.gate.release();
    }
    void releaseAll()
    {
        for (int i = 0; i < reads(); ++i) {
            release(i);
        }
    }

private:
    struct Shared {
        QList<std::shared_ptr<Read>> reads;
        Respond respond = [](const workspace::NativeProfileDataRequest& request) {
            return profileTestWindow(request);
        };
        bool hold = true;
    };

    static QCoro::Task<workspace::NativeProfileBarWindow> answer(std::shared_ptr<Shared> shared,
                                                                 std::shared_ptr<Read> read)
    {
        if (shared->hold && !read->released) {
            const QFuture<void> gate = read->gate.wait();
            auto waiting = qCoro(gate);
            QCoro::Task<void> held = waiting.waitForFinished();
            co_await std::move(held);
        }
        workspace::NativeProfileBarWindow window = shared->respond(read->request);
        co_return window;
    }

    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

} // namespace velk::testing
