#include "fuzz/targets/targets.h"

#include "app/accounts/readiness.h"
#include "app/auth/auth_errors.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

namespace velk::fuzz {

int accountReaders(const std::uint8_t* data, std::size_t size)
{
    static const platform::ManualClock device;
    static const app::VelkClock clock(device);
    static const app::VelkAccount account(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live"),
                                          QStringLiteral("Broker"), true);
    Json reply;
    try {
        reply = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // The balance card reads the MT5 connection: a snapshot or none, never a
    // failure, and only of a fresh check.
    if (const auto snapshot = app::AccountBalanceSnapshot::read(account, reply, clock)) {
        const qint64 checkedAt = reply.at("checkedAt").get<qint64>();
        require(checkedAt >= clock.nowMillis() - 60'000 && checkedAt <= clock.nowMillis() + 5'000,
                "a balance snapshot of a stale check");
    }
    // Tessary's readiness: a state or the account reader's format error.
    try {
        const app::TessaryReadiness state = app::TessaryReadiness::parse(reply, clock);
        require(!state.confirmed || state.current, "an unconfirmed strategy counts as confirmed");
    } catch (const app::FormatError&) {
    }
    return 0;
}

} // namespace velk::fuzz
