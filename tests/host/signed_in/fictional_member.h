#pragma once

// The fictional member of the signed-in program and the signed-in tour: who
// they are and what the service holds for them, as the service sends it.
// Every name, handle and figure here is made up.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

namespace velk::testing {

struct FictionalMember {
    inline static const QString id = QStringLiteral("member-orla-venn");
    inline static const QString name = QStringLiteral("Orla Venn");
    inline static const QString email = QStringLiteral("orla.venn@example.com");
    inline static const QString password = QStringLiteral("fictional-passphrase");
    inline static const QString handle = QStringLiteral("orlavenn");
    // The account that is ready, and the one still being set up.
    inline static const QString readyAccount = QStringLiteral("acc-1");
    inline static const QString readyLogin = QStringLiteral("5001");
    inline static const QString readyServer = QStringLiteral("Broker-Live");
    inline static const QString pendingAccount = QStringLiteral("acc-2");
    inline static const QString pendingLogin = QStringLiteral("5002");
    inline static const QString pendingServer = QStringLiteral("Broker-Demo");
    inline static const QString broker = QStringLiteral("Velk Markets");
};

// ---- sign-in and the member record
Json memberSignInSettings();
// The session check's answer, valid for a day from `now` (ms since the epoch).
Json memberSession(qint64 now);
Json memberAccountRecord();
// The account list of the member's two accounts, stamped `now`.
Json memberAccountList(qint64 now);
Json memberBilling();

// ---- the ready account's readiness reads, stamped `now`
Json memberSetup(const QString& accountId);
Json memberMt5(const QString& accountId, qint64 now);
Json memberBots(qint64 now);
Json memberTessary(const QString& accountId, qint64 now);

} // namespace velk::testing
