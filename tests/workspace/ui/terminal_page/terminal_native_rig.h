#pragma once

// A terminal page state of a signed-in member with a live broker login
// ("billing" row of account acc-1 with login and server), on the store
// fixture's manual clock, its layout files in a temporary folder. Positions
// are the service's book rows for that login, observed at a time the test
// chooses.

#include "tests/support/store_fixture.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace velk::testing {

inline const std::string nativeRigLogin = "5001";
inline const std::string nativeRigServer = "Demo-MT5";

// The account's billing row, with or without its broker login.
inline void nativeRigBilling(workspace::VelkStore& store, bool live = true, const QString& accountId = QStringLiteral("acc-1"))
{
    Json row{{"id", accountId.toStdString()}};
    if (live) {
        row["login"] = nativeRigLogin;
        row["server"] = nativeRigServer;
    }
    store.updateResource(QStringLiteral("billing"), Json{{"accounts", Json::array({row})}});
}

// One open gold position of the rig's login, observed at `observedAt` (epoch ms).
inline Json nativeRigPosition(const std::string& ticket, qint64 observedAt, double stopLoss = 2330, double takeProfit = 2370,
                              double tickSize = 0.01)
{
    return Json{{"login", nativeRigLogin},
                {"server", nativeRigServer},
                {"chartInstrument", "XAU_USD"},
                {"identifier", "id-" + ticket},
                {"ticket", ticket},
                {"side", "buy"},
                {"symbol", "XAUUSD"},
                {"openPrice", 2350.0},
                {"volume", 0.5},
                {"stopLoss", stopLoss},
                {"takeProfit", takeProfit},
                {"tickSize", tickSize},
                {"chartBookObservedAt", observedAt}};
}

class NativeTerminalRig {
public:
    explicit NativeTerminalRig(StoreFixture& fixture) : f(fixture) { QStandardPaths::setTestModeEnabled(true); }

    // An active state attached to the screen, with shown positions and history.
    std::unique_ptr<ui::chart_terminal::TerminalPageState> make(bool active = true)
    {
        auto state = std::make_unique<ui::chart_terminal::TerminalPageState>(
            ui::chart_terminal::TerminalPageInputs{f.store.get(), std::nullopt, active}, f.lifecycle.get());
        // No candle archive unless a test gives the state a root of its own.
        state->_archiveRoot.clear();
        state->firstShow();
        state->_prefs["manual"] = Json{{"showPositions", true}, {"showHistory", true}};
        state->_layoutRepository = std::make_shared<workspace::NativeLayoutRepository>(layoutRoot.path());
        return state;
    }

    qint64 now() const { return f.clock->nowMillis(); }

    StoreFixture& f;
    QTemporaryDir layoutRoot;
};

} // namespace velk::testing
