/*
 * Checks who owns the process-wide chat hooks as owners come and go. Setting hooks returns a mark,
 * and that mark is later needed to ask about ownership or to clear them. The recording hooks write
 * the owner's letter into a shared list, so a test sees which owner's hooks a call reached. The
 * state outlives a test method, so it is reset before each one.
 */
#include "workspace/core/feed/feed_chat_hooks.h"

#include "tests/support/test_main.h"

#include <QStringList>
#include <QtTest>

using velk::Json;
using velk::workspace::FeedChatHooks;

// Hooks that record which owner answered.
FeedChatHooks recordingHooks(QStringList* calls, const QString& owner)
{
    // The lambdas keep the bare pointer, so the list must still exist whenever one of these hooks
    // is called.
    FeedChatHooks hooks;
    hooks.shareToChat = [calls, owner](QObject*, const Json&) { *calls << owner + QStringLiteral(":share"); };
    hooks.messageMember = [calls, owner](QObject*, const QString& member) {
        *calls << owner + QStringLiteral(":message:") + member;
    };
    hooks.openConversation = [calls, owner](QObject*, const QString& room, const QString& peer) {
        *calls << owner + QStringLiteral(":open:") + room + QLatin1Char('/') + peer;
    };
    return hooks;
}

// The process-wide chat hooks belong to the newest owner; an older owner's
// clearing never removes them.
class TestFeedChatHooks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { velk::workspace::resetFeedChatHooks(); }

    void emptyUntilSet()
    {
        QVERIFY(!velk::workspace::shareToChatHook());
        QVERIFY(!velk::workspace::messageMemberHook());
        QVERIFY(!velk::workspace::openConversationHook());
        // Zero is no owner's mark: it clears nothing and owns nothing, even while no hooks are
        // set.
        QVERIFY(!velk::workspace::clearFeedChatHooks(0));
        QVERIFY(!velk::workspace::ownsFeedChatHooks(0));
    }

    void newerOwnerTakesOverAndOlderClearsNothing()
    {
        QStringList calls;
        const quint64 older = velk::workspace::setFeedChatHooks(recordingHooks(&calls, QStringLiteral("a")));
        const quint64 newer = velk::workspace::setFeedChatHooks(recordingHooks(&calls, QStringLiteral("b")));
        QVERIFY(older != 0 && newer != older);
        QVERIFY(!velk::workspace::ownsFeedChatHooks(older));
        QVERIFY(velk::workspace::ownsFeedChatHooks(newer));

        // The refused clearing must leave the newer hooks working, which the three calls below
        // prove by their "b" prefix.
        QVERIFY(!velk::workspace::clearFeedChatHooks(older));
        velk::workspace::shareToChatHook()(nullptr, Json::object());
        velk::workspace::messageMemberHook()(nullptr, QStringLiteral("m1"));
        velk::workspace::openConversationHook()(nullptr, QStringLiteral("r1"), QString());
        // The empty peer leaves the bare slash at the end of "r1/".
        QCOMPARE(calls, (QStringList{QStringLiteral("b:share"), QStringLiteral("b:message:m1"),
                                     QStringLiteral("b:open:r1/")}));

        QVERIFY(velk::workspace::clearFeedChatHooks(newer));
        QVERIFY(!velk::workspace::shareToChatHook());
        QVERIFY(!velk::workspace::messageMemberHook());
        QVERIFY(!velk::workspace::openConversationHook());
        // Cleared once: the mark owns nothing afterwards, also after a new owner came.
        const quint64 later = velk::workspace::setFeedChatHooks(recordingHooks(&calls, QStringLiteral("c")));
        QVERIFY(!velk::workspace::clearFeedChatHooks(newer));
        QVERIFY(velk::workspace::ownsFeedChatHooks(later));
        QVERIFY(velk::workspace::shareToChatHook());
    }
};

VELK_TEST_GUILESS_MAIN(TestFeedChatHooks)

#include "test_feed_chat_hooks.moc"
