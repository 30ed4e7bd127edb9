#include "workspace/core/bots/tessary_state.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::Json;
using velk::workspace::mergeTessaryProgress;

namespace {

Json json(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

class TestTessaryState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void merge_data()
    {
        QTest::addColumn<QByteArray>("cached");
        QTest::addColumn<QByteArray>("fresh");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray base = R"("login":"7","server":"S")";
        QTest::newRow("older revision keeps the cache")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})") << QByteArray("{" + base + R"(,"revision":4,"a":2})")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})");
        QTest::newRow("newer revision wins")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})") << QByteArray("{" + base + R"(,"revision":6,"a":2})")
            << QByteArray("{" + base + R"(,"revision":6,"a":2})");
        QTest::newRow("other terminal wins even when older")
            << QByteArray(R"({"login":"7","server":"S","revision":5})")
            << QByteArray(R"({"login":"8","server":"S","revision":1})")
            << QByteArray(R"({"login":"8","server":"S","revision":1})");
        QTest::newRow("text revisions are not compared")
            << QByteArray("{" + base + R"(,"revision":"5"})") << QByteArray("{" + base + R"(,"revision":"4","a":2})")
            << QByteArray("{" + base + R"(,"revision":"4","a":2})");
        QTest::newRow("ended test is kept")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"rejected"}})")
            << QByteArray("{" + base + R"(,"revision":5,"a":2,"test":{"id":"t","state":"filled"}})")
            << QByteArray("{" + base + R"(,"revision":5,"a":2,"test":{"id":"t","state":"rejected"}})");
        QTest::newRow("test never moves back")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"submitted"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"preview"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"submitted"}})");
        QTest::newRow("test moves forward")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"preview"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"expired"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"expired"}})");
        QTest::newRow("another test replaces")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"filled"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"u","state":"checking"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"u","state":"checking"}})");
        QTest::newRow("unknown state ranks lowest")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"checking"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"odd"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"checking"}})");
        QTest::newRow("empty cache") << QByteArray("{}") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
    }

    void merge()
    {
        QFETCH(QByteArray, cached);
        QFETCH(QByteArray, fresh);
        QFETCH(QByteArray, expected);
        QCOMPARE(mergeTessaryProgress(json(cached), json(fresh)), json(expected));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTessaryState)
#include "test_tessary_state.moc"
