#pragma once

// The compact terminal's payload fixtures (compiled in as ":/terminal/...")
// and a rig with a device clock and a service clock 60 s ahead of it, set at
// the instant the fixtures were taken (2026-01-01T00:00:00Z service time).

#include "app/accounts/account_api.h"
#include "app/auth/velk_clock.h"
#include "app/terminal/terminal_state.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QTest>

#include <map>
#include <string>

namespace velk::testing {

inline constexpr qint64 fixtureServiceTime = 1'767'225'600'000;
inline constexpr qint64 serviceOffset = 60'000;

inline Json terminalFixture(const QString& name)
{
    const std::optional<Json> value = models::readJsonObjectFile(QStringLiteral(":/terminal/") + name + u".json");
    if (!value) {
        qFatal("The terminal fixture %s is missing", qPrintable(name));
    }
    return *value;
}

// Applies changes written as JSON text: a list of [payload, JSON pointer,
// value] to set a value, or [payload, JSON pointer] to remove a key.
inline void applyChanges(const std::map<std::string, Json*>& payloads, const QString& changes)
{
    const Json list = models::decodeJson(changes.toUtf8());
    for (const Json& change : list) {
        Json& payload = *payloads.at(change.at(0).get<std::string>());
        // Tests name the symbol's terms "/terms"; the payload keeps them under the service's key.
        std::string path = change.at(1).get<std::string>();
        if (path == "/terms" || path.starts_with("/terms/")) {
            path = "/" + std::string(app::symbolTermsKey) + path.substr(6);
        }
        const Json::json_pointer pointer(path);
        if (change.size() == 2) {
            payload.at(pointer.parent_pointer()).erase(pointer.back());
        } else {
            payload[pointer] = change.at(2);
        }
    }
}

struct TerminalRig {
    platform::ManualClock device{fixtureServiceTime - serviceOffset};
    app::VelkClock clock{device};
    app::VelkAccount account{QStringLiteral("acc-7f3a2c"), QStringLiteral("51234567"),
                             QStringLiteral("Exness-MT5Real8"), QStringLiteral("Exness"), true};
    Json trading = terminalFixture(QStringLiteral("trading"));
    Json tessary = terminalFixture(QStringLiteral("tessary"));
    Json bots = terminalFixture(QStringLiteral("bots"));

    TerminalRig()
    {
        // The service's Date header stamps whole seconds; the clock adds one.
        clock.observe(QStringLiteral("Wed, 31 Dec 2025 23:59:59 GMT"), device.nowMillis());
    }

    app::TerminalState state() const
    {
        return app::TerminalState::parse(account, QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"), trading,
                                         tessary, bots, clock);
    }

    void apply(const QString& changes)
    {
        applyChanges({{"trading", &trading}, {"tessary", &tessary}, {"bots", &bots}}, changes);
    }
};

// The message of the FormatError that `run` throws; fails the test when it
// throws nothing or something else.
template <typename Run>
std::optional<QString> formatErrorOf(Run&& run)
{
    try {
        run();
    } catch (const app::FormatError& error) {
        return QString::fromStdString(error.what());
    }
    return std::nullopt;
}

} // namespace velk::testing
