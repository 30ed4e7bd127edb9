/*
 * Feeds JSON to the chat record readers and checks what they make of missing, null, mistyped and
 * extreme values. Most tests are table-driven: a _data method fills rows, and the method of the
 * same name runs once for each, decodes the JSON and compares the record with the columns. Records
 * that need an identity come back as an empty optional when it is missing, while the others fall
 * back to defaults. Further tests cover what is derived from records: labels, initials, previews,
 * keys, and the changed copies made by copyWith, reacted and summary. The tests share no state, so
 * their order doesn't matter.
 */
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/models/json.h"

#include <QtTest>

#include <limits>

using namespace velk;
using namespace velk::chat;

Q_DECLARE_METATYPE(velk::Json)

namespace {

// For JSON written inline as a literal. Reading stops at the first zero byte, as with any C
// string.
Json parse(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

} // namespace

class ChatRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Null counts as missing throughout. A whole number is read only from a JSON number and loses
    // its fraction (7.9 gives 7), while a text field also accepts numbers and booleans (42 gives
    // "42", true gives "true"). Arrays and objects fall back to the default. Only a real true sets
    // deleted; 1 doesn't.
    void messageReadingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("hasReplyTo");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("empty") << QByteArray("{}") << qint64(0) << QString() << QStringLiteral("text") << QString()
                               << false << false;
        QTest::newRow("nulls") << QByteArray(R"({"seq":null,"id":null,"kind":null,"body":null,"replyTo":null,"deleted":null})")
                               << qint64(0) << QString() << QStringLiteral("text") << QString() << false << false;
        QTest::newRow("numbers for texts") << QByteArray(R"({"seq":7.9,"id":42,"kind":"image","body":1.5,"replyTo":3.2})")
                                           << qint64(7) << QStringLiteral("42") << QStringLiteral("image")
                                           << QStringLiteral("1.5") << true << false;
        QTest::newRow("wrong types") << QByteArray(R"({"seq":"5","id":true,"kind":[],"body":{},"replyTo":"4","deleted":1})")
                                     << qint64(0) << QStringLiteral("true") << QStringLiteral("text") << QString()
                                     << false << false;
        // 1e300 is far beyond 64 bits. It has to end at the largest qint64, because converting
        // such a double directly is undefined in C++.
        QTest::newRow("huge seq") << QByteArray(R"({"seq":1e300,"id":"","deleted":true})")
                                  << std::numeric_limits<qint64>::max() << QString() << QStringLiteral("text")
                                  << QString() << false << true;
        // The default "text" replaces a missing or mistyped kind, not an empty one.
        QTest::newRow("empty text stays empty") << QByteArray(R"({"kind":""})") << qint64(0) << QString() << QString()
                                                << QString() << false << false;
    }
    void messageReadingRules()
    {
        QFETCH(QByteArray, json);
        const ChatMessage message = ChatMessage::from(models::decodeJson(json));
        // QTEST compares with the column of that name in the current row, so these columns need no
        // QFETCH.
        QTEST(message.seq, "seq");
        QTEST(message.id, "id");
        QTEST(message.kind, "kind");
        QTEST(message.body, "body");
        QTEST(message.replyTo.has_value(), "hasReplyTo");
        QTEST(message.deleted, "deleted");
        QVERIFY(!message.media && !message.reply && !message.share && !message.fundApplication);
    }

    // One message with every optional part, each holding a mix of good and bad values. A bad value
    // costs only its own field or list entry, never the whole message.
    void messageParts()
    {
        const ChatMessage message = ChatMessage::from(parse(R"({ "seq": 3, "kind": "fund", "fund": {"application": "app-9"}, "media": {"key": 5, "bytes": 2048.7, "width": "9", "height": 40, "thumb": "yes"}, "mentions": [{"id": "a", "name": "Ann"}, {"id": "", "name": "x"}, {"id": 4, "name": "n"}, 7, {"id": "b", "name": "Bo"}], "reactions": [{"emoji": "👍", "count": 2, "mine": true}, "x", {"emoji": 1, "count": -1}] })"));
        QVERIFY(message.media);
        QCOMPARE(message.media->key, QStringLiteral("5"));
        QCOMPARE(message.media->name, QStringLiteral("file"));
        QCOMPARE(message.media->bytes, qint64(2048));
        // The width came as the text "9", which isn't taken for a number; the height of 40 is. An
        // absent size stays distinct from 0.
        QCOMPARE(message.media->width, std::nullopt);
        QCOMPARE(message.media->height, std::optional<qint64>(40));
        QVERIFY(!message.media->thumb);
        QCOMPARE(message.media->sizeLabel(), QStringLiteral("2 KB"));
        QCOMPARE(message.fundApplication, std::optional<QString>(QStringLiteral("app-9")));
        // Of the five entries only "a" and "b" stay. The empty id, the numeric id 4 and the bare 7
        // are dropped, so a mention's id must be a real text, unlike the id of a message.
        QCOMPARE(message.mentions.size(), 2);
        QCOMPARE(message.mentions.at(1).name, QStringLiteral("Bo"));
        // Reactions stay as they come, a count below 1 included.
        QCOMPARE(message.reactions.size(), 2);
        QCOMPARE(message.reactions.at(1).emoji, QStringLiteral("1"));
        QCOMPARE(message.reactions.at(1).count, qint64(-1));
    }

    // The application is read only when the kind is "fund" and the value is a non-empty text. A
    // number isn't converted here, although the message id and the media key accept one.
    void fundApplication_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::newRow("fund") << QByteArray(R"({"kind":"fund","fund":{"application":"a1"}})") << true;
        QTest::newRow("no application") << QByteArray(R"({"kind":"fund","fund":{}})") << false;
        QTest::newRow("number") << QByteArray(R"({"kind":"fund","fund":{"application":12}})") << false;
        QTest::newRow("empty") << QByteArray(R"({"kind":"fund","fund":{"application":""}})") << false;
        QTest::newRow("fund not object") << QByteArray(R"({"kind":"fund","fund":"a1"})") << false;
        QTest::newRow("other kind") << QByteArray(R"({"kind":"text","fund":{"application":"a1"}})") << false;
    }
    void fundApplication()
    {
        QFETCH(QByteArray, json);
        QTEST(ChatMessage::from(models::decodeJson(json)).fundApplication.has_value(), "present");
    }

    // A reply needs an object with a seq that isn't 0, and a missing seq reads as 0. The line
    // shown puts "Message removed" before the preview, and without a preview it names the kind.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("line");
        QTest::newRow("not object") << QByteArray(R"([1])") << false << false << QString();
        QTest::newRow("seq 0") << QByteArray(R"({"seq":0,"preview":"x"})") << false << false << QString();
        QTest::newRow("no seq") << QByteArray(R"({"preview":"x"})") << false << false << QString();
        // With no kind this is a text reply, and a text without a preview counts as deleted. The
        // photo in the next row has no preview either but stays present, since its kind already
        // says what it was.
        QTest::newRow("empty text") << QByteArray(R"({"seq":2})") << true << true << QStringLiteral("Message removed");
        QTest::newRow("photo") << QByteArray(R"({"seq":2,"kind":"image"})") << true << false << QStringLiteral("Photo");
        QTest::newRow("unknown kind") << QByteArray(R"({"seq":2,"kind":"poll"})") << true << false
                                      << QStringLiteral("Message");
        QTest::newRow("preview") << QByteArray(R"({"seq":2.5,"preview":"hi"})") << true << false << QStringLiteral("hi");
        QTest::newRow("deleted") << QByteArray(R"({"seq":2,"preview":"hi","deleted":true})") << true << true
                                 << QStringLiteral("Message removed");
    }
    void replies()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        const std::optional<ChatReply> reply = ChatReply::from(models::decodeJson(json));
        QCOMPARE(reply.has_value(), present);
        // Rows without a reply stop here, so their deleted and line columns are never compared.
        if (reply) {
            QCOMPARE(reply->name, QStringLiteral("Member"));
            QTEST(reply->deleted, "deleted");
            QTEST(reply->line(), "line");
        }
    }

    // The preview joins runs of white space into single spaces, trims the ends and keeps at most
    // 80 UTF-16 units: 100 letters give 80.
    void replyOf_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("preview");
        const QString letters(100, QLatin1Char('a'));
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("white space") << QStringLiteral("  one\n\n  two \t") << QStringLiteral("one two");
        QTest::newRow("100 letters") << letters << letters.left(80);
        // An emoji across units 80 and 81 goes whole rather than in half.
        QTest::newRow("emoji at the cut") << letters.left(79) + emoji + letters << letters.left(79);
        // An emoji of this kind takes two units. After 78 letters it fills units 79 and 80 and
        // just fits; after 79 letters it would need unit 81, so the preview stops at 79.
        QTest::newRow("emoji before the cut") << letters.left(78) + emoji + letters << letters.left(78) + emoji;
    }
    void replyOf()
    {
        QFETCH(QString, body);
        ChatMessage message;
        message.seq = 9;
        message.sender = QStringLiteral("m1");
        message.body = body;
        const ChatReply reply = ChatReply::of(message, QStringLiteral("Ann"));
        QTEST(reply.preview, "preview");
        QCOMPARE(reply.replyTo, qint64(9));
        QCOMPARE(reply.name, QStringLiteral("Ann"));
        // Half an emoji would leave a lone surrogate, which makes the string invalid UTF-16.
        QVERIFY(reply.preview.isValidUtf16());
    }

    // A share needs an object with a non-empty postId, and a number is accepted for it (12 gives
    // "12"). An empty author becomes "Member", while a photo that isn't a text is simply absent.
    void shares()
    {
        QVERIFY(!ChatShare::from(parse(R"({"author":"x"})")));
        QVERIFY(!ChatShare::from(parse(R"({"postId":""})")));
        QVERIFY(!ChatShare::from(parse(R"("p1")")));
        const std::optional<ChatShare> share
            = ChatShare::from(parse(R"({"postId":12,"authorId":7,"author":"","authorPhoto":3,"entry":1.25,"verified":"true"})"));
        QVERIFY(share);
        QCOMPARE(share->postId, QStringLiteral("12"));
        QCOMPARE(share->author, QStringLiteral("Member"));
        QCOMPARE(share->authorAvatar, QStringLiteral("blue"));
        QCOMPARE(share->authorPhoto, std::nullopt);
        QCOMPARE(share->entry, QStringLiteral("1.25"));
        QVERIFY(!share->verified);
        QCOMPARE(share->filler(), QStringLiteral("Shared a post from Member"));
        const ChatProfile author = share->authorProfile();
        QCOMPARE(author.id, QStringLiteral("7"));
        QCOMPARE(author.name, QStringLiteral("Member"));

        // The filler is the body text that stands for a share. words() gives nothing when the body
        // is exactly that filler and returns any other body as it is, so only what the member
        // wrote comes through.
        ChatMessage message;
        message.share = share;
        message.body = share->filler();
        QCOMPARE(message.words(), QString());
        message.body = QStringLiteral("look");
        QCOMPARE(message.words(), QStringLiteral("look"));
    }

    // Marking a message deleted empties what it said: body, mentions, reactions, media, share and
    // fund application. What places it in the conversation stays, including the reply it quotes.
    // The kind stays "fund" too, so that kind doesn't guarantee an application.
    void copyWithDeleted()
    {
        const ChatMessage message = ChatMessage::from(parse(R"({ "seq": 4, "at": 1000, "id": "m", "sender": "s", "kind": "fund", "body": "hi", "replyTo": 2, "reply": {"seq": 2, "preview": "q"}, "media": {"key": "k"}, "share": {"postId": "p"}, "fund": {"application": "a"}, "mentions": [{"id": "a", "name": "A"}], "reactions": [{"emoji": "x", "count": 1}]})"));
        const ChatMessage gone = message.copyWith(true);
        QVERIFY(gone.deleted);
        QCOMPARE(gone.seq, qint64(4));
        QCOMPARE(gone.at, qint64(1000));
        QCOMPARE(gone.id, QStringLiteral("m"));
        QCOMPARE(gone.sender, QStringLiteral("s"));
        QCOMPARE(gone.kind, QStringLiteral("fund"));
        QCOMPARE(gone.replyTo, std::optional<qint64>(2));
        QVERIFY(gone.reply);
        QVERIFY(gone.body.isEmpty() && gone.mentions.isEmpty() && gone.reactions.isEmpty());
        QVERIFY(!gone.media && !gone.share && !gone.fundApplication);
        // An empty optional leaves the deletion as it is, so nothing is cleared.
        QCOMPARE(message.copyWith(std::nullopt).body, QStringLiteral("hi"));
    }

    // The second argument adds or withdraws the emoji, and the third tells whether the member did
    // it. A member holds one reaction at a time: adding "A" takes "B" from 2 to 1, clears its mine
    // flag and appends "A" with a count of 1. The result is a new message; the one it was called
    // on keeps its reactions.
    void reacted()
    {
        ChatMessage message;
        message.reactions = {ChatReaction{QStringLiteral("B"), 2, true}};
        const ChatMessage added = message.reacted(QStringLiteral("A"), true, true);
        QCOMPARE(added.reactions.size(), 2);
        QCOMPARE(added.reactions.at(0).emoji, QStringLiteral("B"));
        QCOMPARE(added.reactions.at(0).count, qint64(1));
        QVERIFY(!added.reactions.at(0).mine);
        QCOMPARE(added.reactions.at(1).emoji, QStringLiteral("A"));
        QCOMPARE(added.reactions.at(1).count, qint64(1));
        QVERIFY(added.reactions.at(1).mine);

        // "A" falls from 1 to 0 and leaves the list, as entries don't stay at zero. Withdrawing
        // doesn't bring back an earlier choice.
        const ChatMessage withdrawn = added.reacted(QStringLiteral("A"), false, true);
        QCOMPARE(withdrawn.reactions.size(), 1);
        QCOMPARE(withdrawn.reactions.at(0).emoji, QStringLiteral("B"));

        // Someone else's reaction leaves the member's own alone; a member's
        // only reaction withdrawn by adding another disappears.
        ChatMessage single;
        single.reactions = {ChatReaction{QStringLiteral("B"), 1, true}};
        const ChatMessage other = single.reacted(QStringLiteral("A"), true, false);
        QCOMPARE(other.reactions.size(), 2);
        QVERIFY(other.reactions.at(0).mine);
        QVERIFY(!other.reactions.at(1).mine);
        const ChatMessage moved = single.reacted(QStringLiteral("A"), true, true);
        QCOMPARE(moved.reactions.size(), 1);
        QCOMPARE(moved.reactions.at(0).emoji, QStringLiteral("A"));
        // Withdrawing an absent emoji adds nothing.
        QCOMPARE(single.reacted(QStringLiteral("C"), false, false).reactions.size(), 1);
    }

    // Initials are the first characters of the first two words in upper case, so "  ann   bo  cy "
    // gives "AB" while the name keeps its spaces. A missing name becomes "Member", but a blank one
    // stays blank and shows "?". Only a real false takes away canSend; null, 0 and the text
    // "false" leave it true.
    void profiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<bool>("canSend");
        QTest::newRow("empty") << QByteArray("{}") << QStringLiteral("Member") << QStringLiteral("M") << true;
        QTest::newRow("three words") << QByteArray(R"({"name":"  ann   bo  cy ","canSend":false})")
                                     << QStringLiteral("  ann   bo  cy ") << QStringLiteral("AB") << false;
        QTest::newRow("spaces") << QByteArray(R"({"name":"   ","canSend":null})") << QStringLiteral("   ")
                                << QStringLiteral("?") << true;
        // The two JSON escapes are the surrogate pair of one emoji. The initial has to take both
        // halves, or the result wouldn't be valid UTF-16.
        QTest::newRow("emoji name") << QByteArray(R"({"name":"\ud83d\ude00 zed","canSend":"false"})")
                                    << QStringLiteral("\U0001F600 zed") << QStringLiteral("\U0001F600Z") << true;
        QTest::newRow("number name") << QByteArray(R"({"name":12,"canSend":0})") << QStringLiteral("12")
                                     << QStringLiteral("1") << true;
    }
    void profiles()
    {
        QFETCH(QByteArray, json);
        const ChatMe me = ChatMe::from(models::decodeJson(json));
        QTEST(me.profile.name, "name");
        QTEST(me.profile.initials(), "initials");
        QTEST(me.canSend, "canSend");
        QVERIFY(me.profile.initials().isValidUtf16());
        QCOMPARE(me.profile.avatar, QStringLiteral("blue"));
        QVERIFY(!me.profile.photo && !me.profile.team);
    }

    // A color is a hash and exactly six hex digits in either case. The result gets a full alpha
    // byte in front: "#aB12Cd" gives 0xFFAB12CD. Anything else gives no color rather than a
    // default.
    void topicColors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<quint32>>("color");
        QTest::newRow("mixed case") << QByteArray("{\"color\":\"#aB12Cd\"}") << std::optional<quint32>(0xFFAB12CDu);
        QTest::newRow("no hash") << QByteArray(R"({"color":"aB12Cd"})") << std::optional<quint32>();
        QTest::newRow("five") << QByteArray("{\"color\":\"#aB12C\"}") << std::optional<quint32>();
        QTest::newRow("seven") << QByteArray("{\"color\":\"#aB12Cd0\"}") << std::optional<quint32>();
        // The JSON escape decodes to a real line feed at the end of the text. A pattern that ends
        // in a plain $ would accept it, so the match has to cover the whole text.
        QTest::newRow("newline") << QByteArray("{\"color\":\"#aB12Cd\\n\"}") << std::optional<quint32>();
        QTest::newRow("not hex") << QByteArray("{\"color\":\"#aB12Cg\"}") << std::optional<quint32>();
        QTest::newRow("number") << QByteArray(R"({"color":123456})") << std::optional<quint32>();
    }
    void topicColors()
    {
        QFETCH(QByteArray, json);
        QTEST(ChatTopic::from(models::decodeJson(json)).color, "color");
    }

    // Topics are kept in order, one for each room. "t2" has an empty room, "t3" repeats room "a",
    // which "t1" already took, and 5 isn't an object, so "t1" and "t4" remain.
    void groups()
    {
        QVERIFY(!ChatGroup::from(parse("[]")));
        const std::optional<ChatGroup> group = ChatGroup::from(parse(R"({"topics":[ {"key":"t1","room":"a"}, {"key":"t2","room":""}, {"key":"t3","room":"a"}, 5, {"key":"t4","room":"b"}]})"));
        QVERIFY(group);
        QCOMPARE(group->title, QStringLiteral("Quenzar Chatroom"));
        QCOMPARE(group->topics.size(), 2);
        QCOMPARE(group->topics.at(0).key, QStringLiteral("t1"));
        QCOMPARE(group->topics.at(1).key, QStringLiteral("t4"));
        QCOMPARE(group->topics.at(1).title, QStringLiteral("Topic"));
    }

    void roomsAndItems()
    {
        const ChatRoom room = ChatRoom::from(parse(R"({"id":"r1","members":3.9,"policy":"announce","joined":"true"})"));
        QCOMPARE(room.title, QStringLiteral("Room"));
        QCOMPARE(room.members, qint64(3));
        QVERIFY(room.announce());
        QVERIFY(!room.joined);
        // summary returns a copy with new last-message fields; everything else, such as the id,
        // carries over.
        const ChatRoom later = room.summary(8, 900, QStringLiteral("hi"), QStringLiteral("s"));
        QCOMPARE(later.lastSeq, qint64(8));
        QCOMPARE(later.lastPreview, QStringLiteral("hi"));
        QCOMPARE(later.id, QStringLiteral("r1"));

        // Without a kind the item is "direct" and its key comes from the peer, even though a room
        // is given. For kind "room" the key comes from the room. The prefix keeps a peer and a
        // room with the same id apart.
        const ChatInboxItem direct = ChatInboxItem::from(parse(R"({"peer":{"id":"p9"},"room":"ignored","unread":2})"));
        QCOMPARE(direct.kind, QStringLiteral("direct"));
        QCOMPARE(direct.key(), QStringLiteral("peer:p9"));
        const ChatInboxItem roomItem = ChatInboxItem::from(parse(R"({"kind":"room","room":"r1","peer":"p9","muted":true})"));
        QCOMPARE(roomItem.key(), QStringLiteral("room:r1"));
        // A peer has to be an object, so the plain text "p9" gives none.
        QVERIFY(!roomItem.peer);
        QVERIFY(roomItem.muted);
        QCOMPARE(ChatInboxItem::from(parse(R"({"kind":"room","room":4})")).room, std::nullopt);
    }

    // Sizes below 1,048,576 bytes show in whole KB, larger ones in MB with one decimal. One byte
    // shows as 1 KB rather than 0. One byte under the limit is 1023.999 KB and reads "1024 KB",
    // because the unit is chosen before rounding. A negative size counts as 0.
    void sizeLabels_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 KB");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("2 KB");
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024 KB");
        QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1572864") << qint64(1572864) << QStringLiteral("1.5 MB");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 KB");
    }
    void sizeLabels()
    {
        QFETCH(qint64, bytes);
        QTEST(chatSizeLabel(bytes), "label");
    }

    // The topic uses the 16 lower-case hex digits after "r_" in the conversation. If that doesn't
    // match, the room id is tried, which must be just 16 such digits. When neither fits there is
    // no topic.
    void pushTopics_data()
    {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("topic");
        const QString digits = QStringLiteral("0123456789abcdef");
        QTest::newRow("conversation") << QStringLiteral("r_") + digits << QStringLiteral("x")
                                      << std::optional<QString>(QStringLiteral("chat-room-") + digits);
        QTest::newRow("upper case tries the id") << QStringLiteral("r_") + digits.toUpper() << QStringLiteral("fedcba9876543210")
                                                 << std::optional<QString>(QStringLiteral("chat-room-fedcba9876543210"));
        // Both candidates miss narrowly: the conversation has upper-case digits and the id has 17
        // characters instead of 16.
        QTest::newRow("neither") << QStringLiteral("r_") + digits.toUpper() << digits + QStringLiteral("0")
                                 << std::optional<QString>();
        QTest::newRow("trailing newline") << QStringLiteral("r_") + digits + QStringLiteral("\n") << QString()
                                          << std::optional<QString>();
    }
    void pushTopics()
    {
        QFETCH(QString, conversation);
        QFETCH(QString, id);
        ChatRoom room;
        room.conversation = conversation;
        room.id = id;
        QTEST(chatPushTopic(room), "topic");
    }
};

VELK_TEST_GUILESS_MAIN(ChatRecordsTest)
#include "test_chat_records.moc"
