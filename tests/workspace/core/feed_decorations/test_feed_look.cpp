/*
 * Checks how a decoration look, and the set of looks worn together, are read from JSON, compared,
 * hashed and written back. Input goes through FeedLook::of or FeedWear::of, which give nothing
 * when it cannot be used; the tests then check the fields, or feed the output of toJson to the
 * same reader and expect an equal value. The tests share only the tagJson builder and hold no
 * state, so their order does not matter.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::workspace::FeedDecorKind;
using velk::workspace::FeedLook;
using velk::workspace::FeedWear;

namespace {

Json tagJson(const char* id, const char* text, const char* effect = "glow")
{
    // One colour is given for three slots, so the second and third are left to the reader's
    // fallback.
    return Json{{"id", id}, {"effect", effect}, {"colors", Json::array({"#ABCDEF"})}, {"text", text}};
}

} // namespace

class TestFeedLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksNeedAnIdAnEffectAndColours_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        // An empty colour list is enough to be read: the colours must be a list, but none has to
        // be in it.
        QTest::newRow("whole") << QByteArray(R"({"id":"gold","effect":"ring","colors":[]})") << true;
        QTest::newRow("empty id") << QByteArray(R"({"id":"","effect":"ring","colors":[]})") << false;
        QTest::newRow("numeric id") << QByteArray(R"({"id":7,"effect":"ring","colors":[]})") << false;
        QTest::newRow("no effect") << QByteArray(R"({"id":"gold","colors":[]})") << false;
        QTest::newRow("colours not a list") << QByteArray(R"({"id":"gold","effect":"ring","colors":"gold"})") << false;
        QTest::newRow("not a map") << QByteArray(R"(["gold"])") << false;
    }

    void looksNeedAnIdAnEffectAndColours()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QCOMPARE(FeedLook::of(velk::models::decodeJson(json)).has_value(), read);
    }

    void badColoursTakeTheFallback()
    {
        // Seven digits, and a name without "#", are no colours. They cost only their own slot, and
        // the look is still read.
        const velk::Json colours{"#ffd700", "#FFD7000", "red"};
        const auto look = FeedLook::of(velk::Json{{"id", "gold"}, {"name", "Gold"}, {"effect", "ring"}, {"colors", colours}, {"text", 5}});
        QVERIFY(look);
        // The six digits get a full alpha byte in front: "#ffd700" becomes 0xFFFFD700.
        QCOMPARE(look->colours[0], 0xFFFFD700u);
        QCOMPARE(look->colours[1], FeedLook::fallbackColour);
        QCOMPARE(look->colours[2], FeedLook::fallbackColour);
        QCOMPARE(look->name, QStringLiteral("Gold"));
        // Text of the wrong type reads as empty, unlike a wrong id or effect, which refuses the
        // whole look.
        QCOMPARE(look->text, QString());
    }

    void looksWriteBackWhatTheyRead()
    {
        const auto look = FeedLook::of(Json{{"id", "a"}, {"effect", "ring"}, {"colors", Json::array({"#0a0B0c"})}});
        QVERIFY(look);
        const Json written = look->toJson();
        // Three colours are written even when one was read: the digits come back in lower case and
        // the free slots hold the fallback.
        QCOMPARE(written["colors"], (Json::array({"#0a0b0c", "#5a5cf0", "#5a5cf0"})));
        // Comparing the dumped text also fixes the order of the keys, which a comparison of values
        // might let through.
        QCOMPARE(QString::fromStdString(written.dump()),
                 QStringLiteral(R"({"id":"a","name":"","effect":"ring","colors":["#0a0b0c","#5a5cf0","#5a5cf0"],"text":""})"));
        QCOMPARE(FeedLook::of(written), look);
        QVERIFY(!FeedLook::of(Json{{"id", "a"}, {"effect", 5}, {"colors", Json::array()}}));
    }

    void effectsAreReadPerKind_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<bool>("moves");
        // The kind travels as an int and is cast back in the test. A ring has no form as a tag, so
        // it is drawn plain.
        QTest::newRow("ring as tag") << "ring" << int(FeedDecorKind::tag) << "plain" << false;
        QTest::newRow("ring as frame") << "ring" << int(FeedDecorKind::frame) << "ring" << false;
        // An effect a kind cannot draw gives way to that kind's own default, and movement agrees
        // with what is drawn: glitch as a frame becomes a still ring.
        QTest::newRow("glitch as frame") << "glitch" << int(FeedDecorKind::frame) << "ring" << false;
        QTest::newRow("flame as skin") << "flame" << int(FeedDecorKind::skin) << "ice" << true;
        QTest::newRow("flame as tag") << "flame" << int(FeedDecorKind::tag) << "flame" << true;
        QTest::newRow("empty as skin") << "" << int(FeedDecorKind::skin) << "ice" << true;
        QTest::newRow("scope as frame") << "scope" << int(FeedDecorKind::frame) << "scope" << true;
    }

    void effectsAreReadPerKind()
    {
        QFETCH(QString, effect);
        QFETCH(int, kind);
        QFETCH(QString, drawn);
        QFETCH(bool, moves);
        FeedLook look;
        // Filled by hand and not through FeedLook::of, so that the row with an empty effect does
        // not depend on what the reader accepts.
        look.id = QStringLiteral("x");
        look.effect = effect;
        QCOMPARE(look.effectAs(FeedDecorKind(kind)), drawn);
        QCOMPARE(look.movesAs(FeedDecorKind(kind)), moves);
    }

    void looksCompareEveryField()
    {
        const auto a = FeedLook::of(tagJson("a", "Pro"));
        auto b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(*a), qHash(*b));
        b->name = QStringLiteral("Other");
        QVERIFY(a != b);
        auto c = a;
        // Only the last colour slot differs, which a comparison that stopped at the first slots
        // would miss.
        c->colours[2] = 0xFF000000;
        QVERIFY(a != c);
    }

    void wearsKeepFiveReadableTags()
    {
        // Of nine entries, "2" has blank text, the second "1" repeats an id and the last is no
        // map. The cap of five counts kept tags only, so "6" still fits and "7" does not.
        Json tags = Json::array({tagJson("1", "one"), tagJson("2", "  "), tagJson("3", "three"), tagJson("4", "four"),
                                 tagJson("1", "again"), tagJson("5", "five"), tagJson("6", "six"), tagJson("7", "seven"),
                                 Json("bad")});
        const auto wear = FeedWear::of(Json{{"tags", tags}});
        QVERIFY(wear);
        QStringList ids;
        for (const FeedLook& tag : wear->tags)
            ids << tag.id;
        QCOMPARE(ids, (QStringList{u"1"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));

        QCOMPARE(FeedWear::of(Json{{"tag", tagJson("s", "single")}})->tags.size(), std::size_t(1));
        // A "tags" list that is present wins even when empty: the single "tag" beside it is not
        // consulted, and nothing is left to wear.
        QVERIFY(!FeedWear::of(Json{{"tags", Json::array()}, {"tag", tagJson("s", "single")}}));
        // Parts of the wrong type are dropped one by one. With no part left there is no wear at
        // all, not an empty one.
        QVERIFY(!FeedWear::of(Json{{"frame", "gold"}, {"skin", 3}}));
        QVERIFY(!FeedWear::of(Json::array()));
    }

    void wearsWriteBackWhatTheyRead()
    {
        const Json frame{{"id", "f"}, {"effect", "scope"}, {"colors", Json::array({"#FF0000", "#00FF00", "#0000FF"})}};
        const auto wear = FeedWear::of(
            Json{{"frame", frame}, {"tags", Json::array({tagJson("1", "one"), tagJson("2", "two"), tagJson("3", "three")})}});
        QVERIFY(wear);
        QVERIFY(!wear->skin);
        const Json written = wear->toJson();
        // The first tag is also written by itself under "tag", next to the list.
        QCOMPARE(written["tag"]["id"], Json("1"));
        // An absent part is written as an explicit null. Since written is const, the lookup cannot
        // add the key itself.
        QCOMPARE(written["skin"], Json());
        QCOMPARE(written["frame"]["colors"][0], Json("#ff0000"));
        const auto back = FeedWear::of(written);
        QCOMPARE(back, wear);
        QCOMPARE(qHash(*back), qHash(*wear));
        // Indexing by the tag kind gives the first tag of the list, the same one that is written
        // under "tag".
        QCOMPARE((*wear)[FeedDecorKind::tag]->id, QStringLiteral("1"));
        QCOMPARE((*wear)[FeedDecorKind::frame]->effect, QStringLiteral("scope"));
    }
};

VELK_TEST_GUILESS_MAIN(TestFeedLook)

#include "test_feed_look.moc"
