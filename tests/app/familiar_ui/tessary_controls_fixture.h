#pragma once

// The account app's Tessary control API for hosted-workspace tests: its own
// transport to the fixture's fake service, journals in the fixture's folder
// and a session check that always holds; and the Tessary service's account
// (acc-1, 5001 on Broker-Live) as a trading account.

#include "app/accounts/account_api.h"
#include "app/auth/velk_transport.h"
#include "app/tessary/action_journal.h"
#include "app/tessary/tessary_control_api.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/tessary_evidence.h"

#include <memory>

namespace velk::testing {

struct TessaryControls {
    std::unique_ptr<platform::NetworkHttpClient> http;
    std::unique_ptr<app::VelkTransport> transport;
    std::unique_ptr<app::FileTessaryJournal> activationJournal;
    std::unique_ptr<app::FileTessaryJournal> testJournal;
    std::unique_ptr<app::VelkTessaryControlApi> api;

    explicit TessaryControls(FamiliarFixture& f)
        : http(std::make_unique<platform::NetworkHttpClient>(*f.clock)),
          transport(std::make_unique<app::VelkTransport>(*http, *f.velkClock,
                                                         *platform::ServiceOrigin::parse(f.fake.origin()))),
          activationJournal(std::make_unique<app::FileTessaryJournal>(f.folder->path())),
          testJournal(std::make_unique<app::FileTessaryJournal>(app::FileTessaryJournal::signalTests(f.folder->path()))),
          api(std::make_unique<app::VelkTessaryControlApi>(
              *transport, [](const app::AuthSession&) { return true; }, *activationJournal, *testJournal, *f.clock))
    {
    }

    static app::VelkAccount account()
    {
        return app::VelkAccount(QString::fromLatin1(TessaryEvidence::accountId),
                                QString::fromLatin1(TessaryEvidence::login),
                                QString::fromLatin1(TessaryEvidence::server), QStringLiteral("Velk Markets"), true);
    }
};

} // namespace velk::testing
