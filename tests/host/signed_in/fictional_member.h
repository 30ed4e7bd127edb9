#pragma once

// The fictional member of the signed-in program and the signed-in tour: who
// they are and what the service holds for them, as the service sends it.
// Every name, handle and figure here is made up.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QList>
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

namespace velk::testing {

// ---- the traders of the feed and the chat
struct FictionalTrader {
    QString id;
    QString name;
    QString handle;
    QString avatar;
    QString bio;
};
// The five traders the member can follow, the first three also in chat.
QList<FictionalTrader> fictionalTraders();
// The member's own feed identity.
FictionalTrader fictionalSelf();
// The member's creator profile with the public handle.
Json memberCreatorProfile();

// ---- notifications: read and unread updates of the activity inbox
Json memberNotifications();

// ---- the feed
// The timeline's posts, newest first, of every kind the feed shows; `now`
// dates them. The ids are "post-01" ... in that order.
Json memberFeedPosts(qint64 now);
// The replies to a post, oldest first (empty for most posts).
Json memberFeedReplies(const QString& postId, qint64 now);
// A timeline answer of `items` with the member's identity, the features and
// the media pass.
Json memberFeedAnswer(const Json& items);
Json memberStories(qint64 now);
// The profile read of one trader (`trader` = id), the member's own included.
Json memberTraderProfile(const QString& traderId, bool following);
// The public creator page of the trader with that handle; null for a handle
// nobody has.
Json memberTraderCreatorProfile(const QString& handle);
inline const QString memberMediaPass = QStringLiteral("fictional-media-pass");

// ---- chat
Json memberChatHome(qint64 now);
// The newest page of one conversation ("peer" or "room" and its id).
Json memberChatHistory(const QString& targetKey, const QString& targetId, qint64 now);
inline const QString memberChatPass = QStringLiteral("fictional-chat-pass");

// ---- the private fund at its dashboard
Json memberFundView();
// The id the service gives the fund picture of that name.
QString memberFundPictureId(const QString& name);
Json memberFundApplication(const QString& id);

// ---- academy, affiliates, scale-up
Json memberAcademy(qint64 now);
Json memberAffiliates(qint64 now);
Json memberPayoutDetails();
Json memberScaleUp();

// ---- order flow: one frame of the recorded gold stream at `now`
Json memberOrderFlowSnapshot(qint64 sequence, qint64 now);

// ---- media the fixtures make: pictures by key, the video clip, a voice clip
QByteArray memberPicture(const QString& key, bool thumbnail = false);
QByteArray memberVideoClip();
// A one-second voice clip made with ffmpeg, empty when it is not installed.
QByteArray memberVoiceClip();

} // namespace velk::testing
