#include "tests/support/test_main.h"
#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::workspace::FeedLook;

class TestFeedLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksNeedAnIdAnEffectAndColours_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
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
        const velk::Json colours{"#ffd700", "#FFD7000", "red"};
        const auto look = FeedLook::of(velk::Json{{"id", "gold"}, {"name", "Gold"}, {"effect", "ring"}, {"colors", colours}, {"text", 5}});
        QVERIFY(look);
        QCOMPARE(look->colours[0], 0xFFFFD700u);
        QCOMPARE(look->colours[1], FeedLook::fallbackColour);
        QCOMPARE(look->colours[2], FeedLook::fallbackColour);
        QCOMPARE(look->name, QStringLiteral("Gold"));
        QCOMPARE(look->text, QString());
    }
};

VELK_TEST_GUILESS_MAIN(TestFeedLook)

#include "test_feed_look.moc"
