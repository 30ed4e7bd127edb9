#pragma once

// The service's end of the trading command channel on the loopback fake
// service, misbehaving by a seed. For every account it answers the socket at
// /api/trading/commands as the service would (ready frame, pongs, renewals,
// command results, execution frames) and, drawn from the seed, per connection
// and per command: refuses the upgrade; closes the socket before a command
// arrives, after it arrives or after its reply; stalls a reply within or past
// the client's result limit; replies twice, late on the next connection, under
// another command's or another account's request id; refuses the ready frame
// or a renewal; sends malformed, foreign and repeated frames. It records every
// request id it received and on which connection, and every frame it sent,
// marked with what it means by the channel's rules, so that a test can hold
// the client's outcomes against what the service really did.
//
// Draws are taken from one generator per account, so that frames of
// different accounts arriving in a different order leave each account's
// script unchanged. The script acts when a frame arrives and when the test
// calls it; stalled replies wait for release() at their time of the clock.
// Header only: only tests that link the trading areas include it.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace velk::testing {

class FaultScript {
public:
    struct Account {
        QString id;
        QString login;
        QString server;
    };

    // What a result frame means for the command whose request id it carries.
    struct Answer {
        bool ok = false;
        Json order; // ok: {"order": value, "_timing": _timing}
        QString message; // a refusal's sentence and status
        int status = 0;
    };

    enum class Kind { ready, pong, renewed, result, execution, noise };

    // One frame the service sent on a connection, in order.
    struct Sent {
        QString text;
        bool binary = false;
        Kind kind = Kind::noise;
        // A well-formed result frame: the request id it carries, the command
        // it was made for and what it means.
        QString carries;
        QString meantFor;
        std::optional<Answer> answer;
        // An execution frame the client must publish: a new sequence with the
        // connection's identity.
        bool fresh = false;
    };

    struct Connection {
        int account = 0;
        int ordinal = 0; // among the account's connections
        QPointer<FakeSocket> socket;
        QString generation;
        qint64 lifetimeMs = 0;
        bool readyAccepted = false; // a valid ready frame went out
        bool silent = false; // pings stay unanswered
        bool closedByService = false;
        bool peerClosed = false;
        qint64 sequence = 0;
        int lastFresh = -1; // index in `sent`
        int received = 0; // text frames
        QList<Sent> sent;
        QList<qint64> acks; // sequences the client acknowledged, in order
    };

    // A command frame that reached the service.
    struct Command {
        QString requestId;
        int connection = 0; // index in connections()
        qint64 receivedAt = 0;
        // Taken as lost on its way: the service closed instead of reading it.
        bool dropped = false;
    };

    FaultScript(FakeService& service, platform::Clock& clock, quint64 seed, QList<Account> accounts)
        : _clock(clock)
        , _accounts(std::move(accounts))
    {
        for (qsizetype i = 0; i < _accounts.size(); ++i) {
            std::seed_seq sequence {quint64(seed), quint64(i), quint64(0x5eed)};
            _draws.emplace_back(sequence);
            _late.emplace_back();
            _finished.emplace_back();
        }
        QObject::connect(
            &service, &FakeService::socketOpened, &_context, [this](FakeSocket* socket) { opened(socket); });
        service.refuseUpgrades([this](const RecordedRequest& handshake) { return upgradeRefusal(handshake); });
    }

    const QList<Connection>& connections() const { return _connections; }
    // Every command frame received, under its request id, in order of arrival.
    const QMap<QString, QList<Command>>& commands() const { return _commands; }
    // How often each fault was injected.
    const QMap<QString, int>& faults() const { return _faults; }

    // The connections of one account, in order of opening.
    QList<int> connectionsOf(int account) const
    {
        QList<int> found;
        for (qsizetype i = 0; i < _connections.size(); ++i) {
            if (_connections[i].account == account) {
                found.append(int(i));
            }
        }
        return found;
    }

    // The time of the next stalled reply, if any.
    std::optional<qint64> nextRelease() const
    {
        std::optional<qint64> next;
        for (const Held& held : _held) {
            if (!next || held.at < *next) {
                next = held.at;
            }
        }
        return next;
    }

    // Sends the stalled replies that are due; those of a closed connection are lost with it.
    void release()
    {
        const qint64 now = _clock.elapsedMillis();
        std::vector<Held> due;
        std::vector<Held> kept;
        for (Held& held : _held) {
            (held.at <= now ? due : kept).push_back(std::move(held));
        }
        _held = std::move(kept);
        for (Held& held : due) {
            if (live(held.connection)) {
                send(held.connection, std::move(held.frame));
            }
        }
    }

    // The service reports an execution on the account's live connection, now
    // and then a repeated, stale, foreign or malformed one instead.
    void pushExecution(int account)
    {
        const std::optional<int> index = liveOf(account);
        if (!index || !_connections[*index].readyAccepted) {
            return;
        }
        Connection& connection = _connections[*index];
        const int draw = below(account, 100);
        if (draw < 10 && connection.lastFresh >= 0) {
            count("repeated execution");
            Sent again = connection.sent[connection.lastFresh];
            again.fresh = false;
            send(*index, std::move(again));
            return;
        }
        if (draw < 15 && connection.sequence > 1) {
            count("stale execution");
            send(*index,
                noise(execution(*index, connection.sequence - 1 - below(account, int(connection.sequence - 1)))));
            return;
        }
        if (draw < 25) {
            count("malformed execution");
            Json frame = execution(*index, connection.sequence + 1);
            switch (below(account, 5)) {
            case 0:
                frame["sequence"] = std::to_string(connection.sequence + 1);
                break;
            case 1:
                frame["execution"]["history"] = Json::object();
                break;
            case 2:
                frame["generation"] = "g-foreign";
                break;
            case 3:
                frame["login"] = models::jsonText(otherAccount(account).login);
                break;
            default:
                frame["sequence"] = double(connection.sequence + 1);
                break;
            }
            send(*index, noise(frame));
            return;
        }
        connection.sequence += 1 + below(account, 3);
        pushFresh(*index);
    }

    // The service drops the account's live connection without a word, so
    // that whatever the client sends next meets a dead socket.
    void dropConnection(int account)
    {
        if (const std::optional<int> index = liveOf(account)) {
            count("connection dropped as a command goes out");
            close(*index, false);
        }
    }

    // A renewal grant of the account's latest connection, as the service's
    // HTTPS endpoint gives it after `delayMs`; none when the fetch fails.
    struct Grant {
        std::optional<QString> grant;
        qint64 delayMs = 0;
    };
    Grant grantFor(const QString& accountId)
    {
        const int account = accountIndex(accountId);
        const QList<int> mine = account < 0 ? QList<int>() : connectionsOf(account);
        if (mine.isEmpty()) {
            return {};
        }
        Grant given;
        if (below(account, 100) < 20) {
            count("grant fetch slow");
            given.delayMs = 1 + below(account, 12'000);
        }
        if (below(account, 100) < 8) {
            count("grant fetch fails");
            return given;
        }
        given.grant = grantText(mine.last());
        return given;
    }

    // Renew frames that carried the grant of another connection: a renewal
    // that outlived its connection and acted on the next one.
    int staleRenewals() const { return _staleRenewals; }

private:
    struct Held {
        qint64 at = 0;
        int connection = 0;
        Sent frame;
    };

    int below(int account, int bound)
    {
        if (bound <= 1) {
            return 0;
        }
        return int(_draws[account]() % quint64(bound));
    }

    void count(const char* fault) { ++_faults[QString::fromUtf8(fault)]; }

    int accountIndex(const QString& id) const
    {
        for (qsizetype i = 0; i < _accounts.size(); ++i) {
            if (_accounts[i].id == id) {
                return int(i);
            }
        }
        return -1;
    }

    const Account& otherAccount(int account) const { return _accounts[(account + 1) % _accounts.size()]; }

    bool live(int index) const
    {
        const Connection& connection = _connections[index];
        return !connection.closedByService && !connection.peerClosed && connection.socket
            && connection.socket->isOpen();
    }

    std::optional<int> liveOf(int account) const
    {
        const QList<int> mine = connectionsOf(account);
        if (mine.isEmpty() || !live(mine.last())) {
            return std::nullopt;
        }
        return mine.last();
    }

    static QString text(const Json& frame) { return QString::fromUtf8(models::encodeJson(frame)); }

    static Sent noise(const Json& frame)
    {
        Sent sent;
        sent.text = text(frame);
        return sent;
    }

    void send(int index, Sent frame)
    {
        Connection& connection = _connections[index];
        if (!connection.socket) {
            return;
        }
        if (frame.binary) {
            connection.socket->sendBinary(frame.text.toUtf8());
        } else {
            connection.socket->sendText(frame.text);
        }
        if (frame.kind == Kind::execution && frame.fresh) {
            connection.lastFresh = int(connection.sent.size());
        }
        connection.sent.append(std::move(frame));
    }

    void close(int index, bool politely)
    {
        Connection& connection = _connections[index];
        if (connection.closedByService) {
            return;
        }
        connection.closedByService = true;
        finishAll(index);
        if (connection.socket) {
            if (politely) {
                connection.socket->close(1011, QStringLiteral("service restarting"));
            } else {
                connection.socket->abort();
            }
        }
    }

    // Every command of a connection that has gone is settled for its client.
    void finishAll(int index)
    {
        const int account = _connections[index].account;
        for (auto it = _commands.cbegin(); it != _commands.cend(); ++it) {
            for (const Command& command : it.value()) {
                if (command.connection == index) {
                    _finished[account].append(it.key());
                }
            }
        }
    }

    // Now and then the service turns the socket away before it opens.
    int upgradeRefusal(const RecordedRequest& handshake)
    {
        const int account = accountIndex(handshake.queryValue(QStringLiteral("accountId")));
        if (account < 0 || below(account, 100) >= 3) {
            return 0;
        }
        count("upgrade refused");
        return below(account, 2) == 0 ? 401 : 503;
    }

    void opened(FakeSocket* socket)
    {
        const int account = accountIndex(socket->handshake().queryValue(QStringLiteral("accountId")));
        if (account < 0) {
            return;
        }
        const int index = int(_connections.size());
        Connection connection;
        connection.account = account;
        connection.ordinal = int(connectionsOf(account).size());
        connection.socket = socket;
        connection.generation = QStringLiteral("g-%1-%2").arg(account).arg(connection.ordinal);
        connection.lifetimeMs = 5'000 + below(account, 295'001);
        connection.silent = below(account, 100) < 3;
        if (connection.silent) {
            count("silent pongs");
        }
        _connections.append(std::move(connection));
        QObject::connect(socket, &FakeSocket::textReceived, &_context,
            [this, index](const QString& frame) { received(index, frame); });
        QObject::connect(socket, &FakeSocket::closed, &_context, [this, index] {
            _connections[index].peerClosed = true;
            finishAll(index);
        });

        // Replies held back for the next connection go out before or after its ready frame.
        const bool lateFirst = below(account, 2) == 0;
        if (lateFirst) {
            sendLate(index);
        }
        sendReady(index);
        if (!lateFirst) {
            sendLate(index);
        }
    }

    void sendLate(int index)
    {
        const int account = _connections[index].account;
        for (Sent& frame : _late[account]) {
            send(index, std::move(frame));
        }
        _late[account].clear();
    }

    // The connection's ready frame, naming `account`'s MT5 login and server.
    Json readyFrame(int index, const Account& account) const
    {
        const Connection& connection = _connections[index];
        const qint64 now = _clock.nowMillis();
        return Json {{"type", "command-ready"}, {"login", models::jsonText(account.login)},
            {"server", models::jsonText(account.server)}, {"generation", models::jsonText(connection.generation)},
            {"expiresAt", now + connection.lifetimeMs}, {"serverTime", now}};
    }

    void sendReady(int index)
    {
        Connection& connection = _connections[index];
        const qint64 now = _clock.nowMillis();
        Json ready = readyFrame(index, _accounts[connection.account]);
        const int draw = below(connection.account, 100);
        if (draw < 3) {
            count("no ready frame");
            return;
        }
        if (draw < 11) {
            count("refused ready frame");
            switch (below(connection.account, 6)) {
            case 0:
                ready["login"] = models::jsonText(otherAccount(connection.account).login);
                break;
            case 1:
                ready["server"] = "Other-MT5";
                break;
            case 2:
                ready["expiresAt"] = now;
                break;
            case 3:
                ready["expiresAt"] = now + 300'001;
                break;
            case 4:
                ready["generation"] = 7;
                break;
            default:
                ready.erase("serverTime");
                break;
            }
            Sent refused = noise(ready);
            refused.kind = Kind::ready;
            send(index, std::move(refused));
            return;
        }
        connection.readyAccepted = true;
        Sent sent = noise(ready);
        sent.kind = Kind::ready;
        send(index, std::move(sent));
    }

    void received(int index, const QString& frameText)
    {
        Connection& connection = _connections[index];
        ++connection.received;
        Json frame;
        try {
            frame = models::decodeJson(frameText.toUtf8());
        } catch (const models::JsonDecodeError&) {
            return;
        }
        if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) {
            return;
        }
        const std::string type = frame["type"].get<std::string>();
        if (connection.closedByService) {
            // Read by nobody, but still a command that went out once.
            if (type == "command" && frame.contains("requestId") && frame["requestId"].is_string()) {
                _commands[models::qText(frame["requestId"].get<std::string>())].append(Command {
                    models::qText(frame["requestId"].get<std::string>()), index, _clock.elapsedMillis(), true});
            }
            return;
        }
        if (type == "ping") {
            if (!connection.silent) {
                Sent pong
                    = noise(Json {{"type", "command-pong"}, {"generation", models::jsonText(connection.generation)}});
                pong.kind = Kind::pong;
                send(index, std::move(pong));
            }
        } else if (type == "ack" && frame.contains("sequence") && frame["sequence"].is_number_integer()) {
            connection.acks.append(frame["sequence"].get<qint64>());
        } else if (type == "renew") {
            renew(index, frame.value("grant", Json()));
        } else if (type == "command" && frame.contains("requestId") && frame["requestId"].is_string()) {
            command(index, models::qText(frame["requestId"].get<std::string>()), frame.value("request", Json()));
        }
    }

    static QString grantText(int index) { return QStringLiteral("grant-of-connection-%1").arg(index); }

    void renew(int index, const Json& grant)
    {
        if (grant != models::jsonText(grantText(index))) {
            ++_staleRenewals;
            return;
        }
        Connection& connection = _connections[index];
        const qint64 now = _clock.nowMillis();
        Json renewed {{"type", "command-renewed"}, {"generation", models::jsonText(connection.generation)},
            {"expiresAt", now + connection.lifetimeMs}, {"serverTime", now}};
        const int draw = below(connection.account, 100);
        if (draw < 10) {
            count("refused renewal: no answer");
            return;
        }
        if (draw < 15) {
            count("refused renewal: another generation");
            renewed["generation"] = "g-foreign";
            send(index, noise(renewed));
            return;
        }
        if (draw < 18) {
            count("refused renewal: no lifetime");
            renewed["expiresAt"] = now;
            send(index, noise(renewed));
            return;
        }
        Sent sent = noise(renewed);
        sent.kind = Kind::renewed;
        send(index, std::move(sent));
    }

    // A genuine reply to one command: most succeed, some are refused in the
    // forms the service uses.
    Sent reply(int account, const QString& requestId, const Json& request, int serial)
    {
        Json frame {{"type", "command-result"}, {"requestId", models::jsonText(requestId)}};
        Answer answer;
        const int draw = below(account, 100);
        if (draw < 75) {
            const Json value {
                {"ticket", serial}, {"action", request.value("action", Json())}, {"for", frame["requestId"]}};
            frame["ok"] = true;
            frame["value"] = value;
            Json timing = nullptr;
            if (draw < 50) {
                timing = Json {{"serviceMs", serial % 97}};
                frame["_timing"] = timing;
            }
            answer.ok = true;
            answer.order = Json {{"order", value}, {"_timing", timing}};
        } else {
            answer.message = QStringLiteral("The trading command was rejected.");
            answer.status = 503;
            switch (below(account, 6)) {
            case 0:
                frame["ok"] = false;
                frame["error"] = "Not enough free margin.";
                frame["status"] = 409;
                answer.message = QStringLiteral("Not enough free margin.");
                answer.status = 409;
                break;
            case 1:
                frame["ok"] = false;
                frame["error"] = "The market is closed.";
                frame["status"] = 422.9;
                answer.message = QStringLiteral("The market is closed.");
                answer.status = 422;
                break;
            case 2:
                frame["ok"] = false;
                break;
            case 3:
                frame["ok"] = "true";
                frame["value"] = serial;
                break;
            case 4:
                frame["error"] = "";
                frame["status"] = "409";
                break;
            default:
                frame["ok"] = 1;
                frame["status"] = 1e300;
                break;
            }
        }
        Sent sent = noise(frame);
        sent.kind = Kind::result;
        sent.carries = requestId;
        sent.meantFor = requestId;
        sent.answer = answer;
        return sent;
    }

    // A request id that no open command of this account's client can carry:
    // one already settled for it, or one it never sent.
    QString settledId(int account)
    {
        const QStringList& finished = _finished[account];
        if (!finished.isEmpty() && below(account, 4) != 0) {
            return finished[below(account, int(finished.size()))];
        }
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(below(account, 1'000'000), 12, 10, QLatin1Char('0'));
    }

    QString otherAccountsId(int account)
    {
        QStringList theirs;
        for (auto it = _commands.cbegin(); it != _commands.cend(); ++it) {
            if (_connections[it.value().first().connection].account != account) {
                theirs.append(it.key());
            }
        }
        if (theirs.isEmpty()) {
            return settledId(account);
        }
        return theirs[below(account, int(theirs.size()))];
    }

    // A frame that must change nothing, now and then shaped like this command's result.
    Sent malformed(int account, const QString& requestId)
    {
        const Json result {
            {"type", "command-result"}, {"requestId", models::jsonText(requestId)}, {"ok", true}, {"value", "forged"}};
        const QString whole = text(result);
        Sent sent;
        switch (below(account, 12)) {
        case 0:
            sent.text = whole.chopped(1);
            break;
        case 1:
            sent.text = QStringLiteral("[\"command-result\",\"%1\"]").arg(requestId);
            break;
        case 2:
            sent.text = text(Json {{"type", "command-result"}, {"requestId", 7}, {"ok", true}});
            break;
        case 3: {
            Json untyped = result;
            untyped.erase("type");
            sent.text = text(untyped);
            break;
        }
        case 4: {
            Json listed = result;
            listed["type"] = Json::array({"command-result"});
            sent.text = text(listed);
            break;
        }
        case 5: {
            // One character over the frame limit.
            Json padded = result;
            padded["pad"] = "";
            const qsizetype fill = 70'001 - text(padded).size();
            padded["pad"] = std::string(std::size_t(fill), 'x');
            sent.text = text(padded);
            break;
        }
        case 6:
            sent.text = whole;
            sent.binary = true;
            break;
        case 7:
            sent.text = QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']'));
            break;
        case 8:
            sent.text = whole + QChar(0);
            break;
        case 9: {
            Json shouted = result;
            shouted["requestId"] = models::jsonText(requestId.toUpper());
            sent.text = text(shouted);
            break;
        }
        case 10:
            sent.text = QString();
            break;
        default:
            sent.text = text(Json {{"type", "command-pong"}, {"generation", "g-foreign"}});
            break;
        }
        return sent;
    }

    void hold(qint64 at, int index, Sent frame) { _held.push_back(Held {at, index, std::move(frame)}); }

    void command(int index, const QString& requestId, const Json& request)
    {
        const int account = _connections[index].account;
        const qint64 now = _clock.elapsedMillis();
        Command arrived {requestId, index, now, false};
        const int serial = ++_serial;
        const int draw = below(account, 1000);
        if (draw < 30) {
            count("close before the command arrives");
            arrived.dropped = true;
            _commands[requestId].append(arrived);
            close(index, false);
            return;
        }
        _commands[requestId].append(arrived);
        Sent genuine = reply(account, requestId, request, serial);
        if (draw < 70) {
            count("close after the command arrives");
            close(index, below(account, 2) == 0);
        } else if (draw < 110) {
            count("close after the reply");
            send(index, std::move(genuine));
            close(index, true);
        } else if (draw < 160) {
            count("reply stalled within the limit");
            const qint64 stall = below(account, 10) == 0
                ? trading::TradingCommandHub::resultLimitMs - 1
                : 1 + below(account, trading::TradingCommandHub::resultLimitMs - 1);
            hold(now + stall, index, std::move(genuine));
        } else if (draw < 210) {
            count("reply stalled past the limit");
            const qint64 stall = below(account, 10) == 0
                ? trading::TradingCommandHub::resultLimitMs
                : trading::TradingCommandHub::resultLimitMs + below(account, 5'001);
            hold(now + stall, index, std::move(genuine));
        } else if (draw < 260) {
            count("reply sent twice");
            Sent second = reply(account, requestId, request, -serial);
            send(index, std::move(genuine));
            if (below(account, 2) == 0) {
                send(index, std::move(second));
            } else {
                hold(now + 1 + below(account, 12'000), index, std::move(second));
            }
        } else if (draw < 290) {
            count("reply late on the next connection");
            _late[account].append(std::move(genuine));
            close(index, below(account, 2) == 0);
        } else if (draw < 340) {
            count("reply under another command's request id");
            foreign(index, genuine, settledId(account), false);
        } else if (draw < 390) {
            count("reply under another account's request id");
            foreign(index, genuine, otherAccountsId(account), true);
        } else if (draw < 440) {
            count("malformed frame");
            send(index, malformed(account, requestId));
            send(index, std::move(genuine));
        } else if (draw < 450) {
            // The service announces another MT5 account on this socket, which
            // ends it for the client with the command still open.
            count("ready frame of another account mid-connection");
            send(index, noise(readyFrame(index, otherAccount(account))));
            send(index, std::move(genuine));
        } else {
            send(index, std::move(genuine));
        }
        if (!_connections[index].closedByService && _commands[requestId].size() == 1
            && _connections[index].sent.size() > 0 && _connections[index].sent.last().carries == requestId) {
            _finished[account].append(requestId);
            // An order that went through shows up among the executions.
            if (_connections[index].sent.last().answer->ok && below(account, 2) == 0) {
                pushExecution(account);
            }
        }
    }

    // This command's answer under a request id that is not its own, with or
    // without its own reply after it.
    void foreign(int index, Sent genuine, const QString& otherId, bool otherAccount)
    {
        const int account = _connections[index].account;
        Json frame = models::decodeJson(genuine.text.toUtf8());
        frame["requestId"] = models::jsonText(otherId);
        if (otherAccount) {
            frame["login"] = models::jsonText(this->otherAccount(account).login);
            frame["server"] = models::jsonText(this->otherAccount(account).server);
        }
        Sent misdirected = genuine;
        misdirected.text = text(frame);
        misdirected.carries = otherId;
        send(index, std::move(misdirected));
        if (below(account, 2) == 0) {
            send(index, std::move(genuine));
        }
    }

    Json execution(int index, qint64 sequence)
    {
        const Connection& connection = _connections[index];
        const Account& account = _accounts[connection.account];
        return Json {{"type", "execution"}, {"sequence", sequence}, {"login", models::jsonText(account.login)},
            {"server", models::jsonText(account.server)}, {"generation", models::jsonText(connection.generation)},
            {"execution",
                {{"history", Json::array({{{"ticket", _serial}, {"sequence", sequence}}})},
                    {"manual", {{"enabled", true}}}}},
            {"serverTime", _clock.nowMillis()}};
    }

    void pushFresh(int index)
    {
        Sent sent = noise(execution(index, _connections[index].sequence));
        sent.kind = Kind::execution;
        sent.fresh = true;
        send(index, std::move(sent));
    }

    platform::Clock& _clock;
    QList<Account> _accounts;
    QObject _context;
    std::vector<std::mt19937_64> _draws;
    QList<Connection> _connections;
    QMap<QString, QList<Command>> _commands;
    QMap<QString, int> _faults;
    std::vector<Held> _held;
    // Replies kept for each account's next connection.
    std::vector<QList<Sent>> _late;
    // Request ids of each account whose outcome its client has settled.
    std::vector<QStringList> _finished;
    int _serial = 0;
    int _staleRenewals = 0;
};

} // namespace velk::testing
