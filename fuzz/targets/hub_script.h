#pragma once

// A fuzz input for a trading hub is a script: one step a line, played against
// the hub over in-memory sockets on a manual clock. Lines that are not
// commands arrive as text frames on the socket opened last, so a corpus of
// recorded frames mutates into the frames a hostile or broken service sends.
//   +<ms>     advance the clock (at most 400,000 ms a step)
//   !<text>   <text> arrives as a binary frame
//   end       the service ends the socket
//   pause     the application goes to the background; resume brings it back
//   refuse    the next openings fail; accept lets them succeed again
//   <name>    a target's own command (see the target)
//   <text>    <text> arrives as a text frame

#include "fuzz/targets/event_loop.h"
#include "fuzz/targets/targets.h"
#include "tests/support/scripted_connection.h"
#include "workspace/core/platform/lifecycle.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <functional>

namespace velk::fuzz {

// Plays `data` line by line; `own` takes a target's own commands and says
// whether it took the line.
inline void playHubScript(const std::uint8_t* data, std::size_t size, testing::ScriptedService& service,
                          platform::AppLifecycle& lifecycle, const std::function<bool(QByteArrayView)>& own)
{
    constexpr qint64 maxStepMs = 400'000;
    const QByteArrayView script(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype start = 0;
    while (start <= script.size()) {
        qsizetype stop = script.indexOf('\n', start);
        if (stop < 0) {
            stop = script.size();
        }
        const QByteArrayView line = script.sliced(start, stop - start);
        start = stop + 1;
        if (line.isEmpty()) {
            continue;
        }
        testing::ScriptedSocket* socket = service.socket();
        if (line.startsWith('+')) {
            qint64 ms = 0;
            const auto [end, error] = std::from_chars(line.data() + 1, line.data() + line.size(), ms);
            if (error == std::errc() && end == line.data() + line.size() && ms >= 0) {
                service.clock.advance(std::min(ms, maxStepMs));
            }
        } else if (line.startsWith('!')) {
            if (socket) {
                socket->receiveBinary(line.sliced(1).toByteArray());
            }
        } else if (line == "end") {
            if (socket) {
                socket->end();
            }
        } else if (line == "pause") {
            lifecycle.setState(platform::AppLifecycle::State::paused);
        } else if (line == "resume") {
            lifecycle.setState(platform::AppLifecycle::State::resumed);
        } else if (line == "refuse") {
            service.openFails = true;
        } else if (line == "accept") {
            service.openFails = false;
        } else if (!own(line) && socket) {
            socket->receiveText(QString::fromUtf8(line));
        }
        testing::settlePosted();
    }
}

// Objects a hub let go of with deleteLater() are freed only by a deferred-delete
// pass, which a bare sendPostedEvents() never runs. Without it every input
// leaves its sockets and subscriptions queued, and the queue each later
// settle walks grows with every input the fuzzer runs. Called as an input
// starts, it frees what the previous input's hub released while it was torn
// down.
inline void freeReleased()
{
    testing::settlePosted();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Acknowledgements on every socket rise strictly.
inline void requireRisingAcks(const testing::ScriptedService& service)
{
    for (const auto& socket : service.sockets) {
        const QList<qint64> acks = socket->acks();
        for (qsizetype i = 1; i < acks.size(); ++i) {
            require(acks[i] > acks[i - 1], "an acknowledgement does not rise");
        }
    }
}

} // namespace velk::fuzz
