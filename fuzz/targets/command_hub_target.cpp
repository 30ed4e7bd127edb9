/*
 * Plays the input as a script of service events and own commands against a TradingCommandHub on a
 * scripted service and clock. The execution handler checks each published frame at the moment it
 * arrives, while observe records how each command ended. After the script the clock passes the
 * result limit, and only then must every command have settled. The frames kept by the sockets are
 * read last, after dispose, to check acknowledgements and request ids over all connections.
 */
#include "fuzz/targets/hub_script.h"

#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QCoroTask>

#include <memory>
#include <set>

// The command channel's rules under any frames: acknowledgements rise, an
// execution is published right after its acknowledgement, no command goes out
// twice, and every command settles once, as an order, a refusal or uncertain.
// Own commands: "send" sends an order command; "warm" binds the hub again.
namespace velk::fuzz {

namespace command_hub_detail {

struct Settled {
    int times = 0;
    bool documented = false;
};

// The record is shared because this coroutine can still be waiting after the "send" line that
// started it has returned. The count rises on every way out, but an exception of another type
// leaves documented false, which the final check reports.
QCoro::Task<void> observe(QCoro::Task<Json> task, std::shared_ptr<Settled> settled)
{
    try {
        co_await std::move(task);
        settled->documented = true;
    } catch (const trading::CommandFailure&) {
        settled->documented = true;
    } catch (const trading::CommandUncertain&) {
        settled->documented = true;
    } catch (...) {
    }
    ++settled->times;
}

// Request ids a script can name: 00000000-0000-4000-8000-000000000001 and on.
trading::CommandHubBuild countedIds()
{
    trading::CommandHubBuild build = trading::CommandHubBuild::workspace();
    // The counter sits behind a shared pointer, so copies of the function keep counting together
    // and no id is given twice by one build.
    auto next = std::make_shared<int>(0);
    build.requestId = [next] {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(++*next, 12, 10, QLatin1Char('0'));
    };
    return build;
}

} // namespace command_hub_detail

int commandHub(const std::uint8_t* data, std::size_t size)
{
    using command_hub_detail::Settled;
    ensureApplication();
    freeReleased();
    testing::ScriptedService service;
    platform::AppLifecycle lifecycle;
    QString current = QStringLiteral("acc-1");
    // The lambdas hold references to service and current, and the hub is declared after them so
    // that it is destroyed first.
    trading::TradingCommandHub hub(
        [&service](QString accountId) { return service.open<trading::CommandConnection>(std::move(accountId)); },
        [&current] { return current; },
        [&service](QString accountId) { return service.grant(std::move(accountId)); }, lifecycle, service.clock,
        service.clock, command_hub_detail::countedIds(), [](int) { return 0; });
    QList<std::shared_ptr<Settled>> commands;
    int published = 0;
    QObject::connect(&hub, &trading::TradingCommandHub::execution, &hub, [&service, &published](const Json& frame) {
        // Published synchronously right after its acknowledgement went out.
        const testing::ScriptedSocket* socket = service.socket();
        require(socket && !socket->sent.isEmpty(), "an execution is published without an acknowledgement");
        const Json& last = socket->sent.last().second;
        // An execution with sequence 7 passes only if the newest frame on the socket is an ack
        // with sequence 7.
        require(last.value("type", "") == "ack" && frame.contains("sequence") && last["sequence"] == frame["sequence"],
                "an execution is published before its acknowledgement");
        ++published;
    });

    const auto warm = [&hub] {
        hub.warm(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"));
    };
    warm();
    testing::settlePosted();
    playHubScript(data, size, service, lifecycle, [&](QByteArrayView line) {
        if (line == "send") {
            std::optional<QCoro::Task<Json>> task =
                hub.send(Json{{"action", "submit"}, {"symbol", "XAUUSD"}, {"volume", 0.1}});
            // An empty result means the hub did not take the command, so there is nothing to
            // watch.
            if (task) {
                auto settled = std::make_shared<Settled>();
                commands.append(settled);
                (void)command_hub_detail::observe(std::move(*task), settled);
            }
            return true;
        }
        if (line == "warm") {
            warm();
            return true;
        }
        return false;
    });
    // A command may still be open here, so zero is allowed; after the limit exactly one is
    // required.
    for (const auto& settled : commands) {
        require(settled->times <= 1, "a command settles twice");
    }
    // Whatever the service did, no command is left open once the result limit passed.
    service.clock.advance(trading::TradingCommandHub::resultLimitMs + 1);
    testing::settlePosted();
    for (const auto& settled : commands) {
        require(settled->times == 1, "a command is still open after the result limit");
        require(settled->documented, "a command fails with an undocumented error");
    }
    hub.dispose();
    testing::settlePosted();

    requireRisingAcks(service);
    // Ids are gathered over all sockets, so a command repeated on a later connection is found too:
    // two frames with one id give a set of 1 against a count of 2.
    std::set<std::string> ids;
    qsizetype sent = 0;
    for (const auto& socket : service.sockets) {
        for (const Json& frame : socket->framesOf("command")) {
            ids.insert(frame.value("requestId", ""));
            ++sent;
        }
    }
    require(qsizetype(ids.size()) == sent, "a command went out twice");
    require(sent <= commands.size(), "a command went out that nobody sent");
    return 0;
}

} // namespace velk::fuzz
