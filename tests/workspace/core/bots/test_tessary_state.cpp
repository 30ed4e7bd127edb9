/*
 * Checks how a Tessary progress payload is kept current and shown: merging a fresh read into a
 * cached one, applying a push, judging whether a pause is confirmed, and choosing the label and
 * sentences. Payloads are written as JSON text and decoded for each call. Revision numbers decide
 * which side is newer, and a ranking of test states keeps a late answer from taking a test
 * backwards. The functions get all they need as arguments, including the clock, so the tests share
 * nothing and need no set order.
 */
#include "workspace/core/bots/tessary_state.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::Json;
using velk::workspace::mergeTessaryProgress;
namespace ws = velk::workspace;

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
        // Login and server name the terminal. Rows built on this base describe the same one, which
        // is what makes their revisions comparable.
        const QByteArray base = R"("login":"7","server":"S")";
        // The cached payload is kept whole: `a` stays 1, so no field of the older read slips in.
        QTest::newRow("older revision keeps the cache")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})") << QByteArray("{" + base + R"(,"revision":4,"a":2})")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})");
        QTest::newRow("newer revision wins")
            << QByteArray("{" + base + R"(,"revision":5,"a":1})") << QByteArray("{" + base + R"(,"revision":6,"a":2})")
            << QByteArray("{" + base + R"(,"revision":6,"a":2})");
        // The login differs, so revision 1 replaces revision 5. Revisions of two terminals say
        // nothing about each other.
        QTest::newRow("other terminal wins even when older")
            << QByteArray(R"({"login":"7","server":"S","revision":5})")
            << QByteArray(R"({"login":"8","server":"S","revision":1})")
            << QByteArray(R"({"login":"8","server":"S","revision":1})");
        // "4" replaces "5" because the revisions are texts. Without two numbers there is no
        // comparison, and the fresh read is taken.
        QTest::newRow("text revisions are not compared")
            << QByteArray("{" + base + R"(,"revision":"5"})") << QByteArray("{" + base + R"(,"revision":"4","a":2})")
            << QByteArray("{" + base + R"(,"revision":"4","a":2})");
        // Equal revisions take the fresh payload, so `a` becomes 2, but the test is judged apart
        // from it. It has the same id and had already ended as rejected, so a later "filled" does
        // not change it.
        QTest::newRow("ended test is kept")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"rejected"}})")
            << QByteArray("{" + base + R"(,"revision":5,"a":2,"test":{"id":"t","state":"filled"}})")
            << QByteArray("{" + base + R"(,"revision":5,"a":2,"test":{"id":"t","state":"rejected"}})");
        // submitted comes after preview in the ranking, so a fresh read that still says preview is
        // behind and the cached test stays.
        QTest::newRow("test never moves back")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"submitted"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"preview"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"submitted"}})");
        QTest::newRow("test moves forward")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"preview"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"expired"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"expired"}})");
        // The ranking applies within one test id. A new id replaces even a filled test, although
        // checking is an early state.
        QTest::newRow("another test replaces")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"filled"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"u","state":"checking"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"u","state":"checking"}})");
        // A state that is not known ranks even below checking, so it cannot push out a known one.
        QTest::newRow("unknown state ranks lowest")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"checking"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"odd"}})")
            << QByteArray("{" + base + R"(,"revision":5,"test":{"id":"t","state":"checking"}})");
        // The empty cache has no login, server or revision to compare, so the fresh read is taken
        // as it is.
        QTest::newRow("empty cache") << QByteArray("{}") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
    }

    void merge()
    {
        QFETCH(QByteArray, cached);
        QFETCH(QByteArray, fresh);
        QFETCH(QByteArray, expected);
        QCOMPARE(mergeTessaryProgress(json(cached), json(fresh)), json(expected));
    }

    void pauseConfirmed_data()
    {
        // The rows hold a payload, the lowest revision the caller will accept, and whether the
        // pause counts as confirmed. The first row is the complete good case, and the failing ones
        // each break one condition of it.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<qint64>("minRevision");
        QTest::addColumn<bool>("confirmed");
        // The clock stands at 100000.
        const QByteArray paused = R"("revision":5,"enabled":false,"pending":false,"status":{"revision":5,"entriesEnabled":false})";
        // 100000 - 55100 = 44900 ms, just under the limit of 45 seconds.
        QTest::newRow("seen 44.9 s ago") << QByteArray("{" + paused + R"(,"lastSeen":55100})") << qint64(5) << true;
        // The age is exactly 45000 ms here and already too old, so the limit itself is excluded.
        QTest::newRow("seen 45 s ago") << QByteArray("{" + paused + R"(,"lastSeen":55000})") << qint64(5) << false;
        // A time slightly in the future is tolerated, up to and including 5000 ms. The next row is
        // 1 ms beyond that.
        QTest::newRow("seen 5 s ahead") << QByteArray("{" + paused + R"(,"lastSeen":105000})") << qint64(5) << true;
        QTest::newRow("seen 5.001 s ahead") << QByteArray("{" + paused + R"(,"lastSeen":105001})") << qint64(5) << false;
        // A payload without lastSeen is not confirmed, however well the rest fits.
        QTest::newRow("never seen") << QByteArray("{" + paused + "}") << qint64(5) << false;
        // Seen just now and paused, but revision 5 is below the wanted 6, so the payload may
        // describe the time before the change the caller waits for.
        QTest::newRow("below the wanted revision") << QByteArray("{" + paused + R"(,"lastSeen":100000})") << qint64(6) << false;
        // The outer revision is high enough, but the status still reports revision 4. Both have to
        // reach the wanted revision.
        QTest::newRow("status behind")
            << QByteArray(R"({"revision":5,"enabled":false,"pending":false,"status":{"revision":4,"entriesEnabled":false},"lastSeen":100000})")
            << qint64(5) << false;
        // A missing `pending` is not read as false; the payload has to say outright that nothing
        // is pending.
        QTest::newRow("pending missing")
            << QByteArray(R"({"revision":5,"enabled":false,"status":{"revision":5,"entriesEnabled":false},"lastSeen":100000})")
            << qint64(5) << false;
        // 5.0 equals 5 in value but is a real number in JSON, and a revision has to be a
        // whole-number type. The row relies on decodeJson keeping the two apart.
        QTest::newRow("real revision")
            << QByteArray(R"({"revision":5.0,"enabled":false,"pending":false,"status":{"revision":5.0,"entriesEnabled":false},"lastSeen":100000})")
            << qint64(5) << false;
    }

    void pauseConfirmed()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qint64, minRevision);
        // A clock that stands still makes the one-millisecond limits above exact, whatever time
        // the test itself takes.
        const velk::platform::ManualClock clock(100'000);
        // QTEST reads the expected value from the named column, which is why that column is not
        // fetched above.
        QTEST(ws::tessaryPauseConfirmed(json(payload), minRevision, clock), "confirmed");
    }

    void entryLabel_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("label");
        // Configured, ready and at revision 3: the rows built on this differ only in the entry
        // mode and in what the status confirms.
        const QByteArray ready = R"("configuration":{"symbol":"XAUUSD"},"ready":true,"revision":3)";
        QTest::newRow("empty") << QByteArray("{}") << "CHECKING";
        // The rows follow the order in which the label is decided. Here both flags are set, and
        // blocked wins over pending.
        QTest::newRow("blocked beats pending") << QByteArray(R"({"blocked":true,"pending":true})") << "NEEDS ATTENTION";
        QTest::newRow("pending") << QByteArray(R"({"pending":true})") << "CONFIRMING";
        // A configuration object without content counts as not set up, even when the payload says
        // it is ready.
        QTest::newRow("not configured") << QByteArray(R"({"ready":true,"configuration":{}})") << "SET UP";
        QTest::newRow("not ready") << QByteArray(R"({"configuration":{"symbol":"XAUUSD"}})") << "CONNECTING";
        // Both sides agree that entries are off, but the status speaks for revision 2 while the
        // payload is at 3. The label does not claim PAUSED until the revisions match.
        QTest::newRow("revision not confirmed")
            << QByteArray("{" + ready + R"(,"enabled":false,"status":{"revision":2,"entriesEnabled":false}})") << "CONFIRMING";
        // The revisions match, but entries are wanted and the status still says they are off, so
        // the change is not confirmed yet.
        QTest::newRow("entry mode not confirmed")
            << QByteArray("{" + ready + R"(,"enabled":true,"status":{"revision":3,"entriesEnabled":false}})") << "CONFIRMING";
        QTest::newRow("auto on") << QByteArray("{" + ready + R"(,"enabled":true,"status":{"revision":3,"entriesEnabled":true}})")
                                 << "AUTO ON";
        QTest::newRow("paused") << QByteArray("{" + ready + R"(,"enabled":false,"status":{"revision":3,"entriesEnabled":false}})")
                                << "PAUSED";
    }

    void entryLabel()
    {
        QFETCH(QByteArray, payload);
        QTEST(ws::tessaryEntryLabel(json(payload)), "label");
    }

    void sentences()
    {
        QCOMPARE(ws::tessaryStatusText(Json("SPREAD_LIMIT")),
                 QStringLiteral("Setup skipped while the spread exceeds your saved limit."));
        QCOMPARE(ws::tessaryStatusText(Json("MAINTENANCE_RESET")),
                 QStringLiteral("Save a new paused strategy snapshot for this account after maintenance."));
        // A code without a sentence of its own, and a null code in the next check, both fall back
        // to this general text, so a code added later still shows something readable.
        QCOMPARE(ws::tessaryStatusText(Json("NEW_CODE")), QStringLiteral("Checking the account’s Bot status."));
        QCOMPARE(ws::tessaryStatusText(Json()), QStringLiteral("Checking the account’s Bot status."));

        // In the review-symbol state a configurationIssue is shown word for word. The next check
        // has an empty one, which counts as absent and gives the standard sentence.
        QCOMPARE(ws::tessaryConnectionHelp(json(R"({"connectionState":"review-symbol","configurationIssue":"Use XAUUSD.m"})")),
                 QStringLiteral("Use XAUUSD.m"));
        QCOMPARE(ws::tessaryConnectionHelp(json(R"({"connectionState":"review-symbol","configurationIssue":""})")),
                 QStringLiteral("Review the exact broker symbol and save the paused snapshot."));
        QCOMPARE(ws::tessaryConnectionHelp(json(R"({"connectionState":"reconnect"})")),
                 QStringLiteral("The Bot has stopped confirming its status. Open MT5 Connection to restore this account’s "
                                "connection."));
        // A state without help text gives an empty string, and so does a payload with no state at
        // all.
        QCOMPARE(ws::tessaryConnectionHelp(json(R"({"connectionState":"elsewhere"})")), QString());
        QCOMPARE(ws::tessaryConnectionHelp(json("{}")), QString());
    }

    void pushes_data()
    {
        // The rows hold the payload at hand, the push, and the payload expected after applying it.
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("push");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray base = R"("login":"7","server":"S","revision":5)";
        // Before the first read there is no login or revision to match the push against, so it is
        // dropped and no partial payload is built from it.
        QTest::newRow("before the first read") << QByteArray("{}") << QByteArray(R"({"status":{"revision":5}})")
                                               << QByteArray("{}");
        // The status answers for the current revision but reports entries on while the payload has
        // them off. That mismatch turns pending on.
        QTest::newRow("entries on while paused")
            << QByteArray("{" + base + R"(,"enabled":false,"pending":false})")
            << QByteArray(R"({"status":{"revision":5,"entriesEnabled":true}})")
            << QByteArray("{" + base + R"(,"enabled":false,"pending":true,"status":{"revision":5,"entriesEnabled":true}})");
        // The same mismatch gives the opposite result under review-symbol: pending is cleared,
        // though the status is still stored.
        QTest::newRow("entries on under review-symbol")
            << QByteArray("{" + base + R"(,"enabled":false,"pending":true,"connectionState":"review-symbol"})")
            << QByteArray(R"({"status":{"revision":5,"entriesEnabled":true}})")
            << QByteArray("{" + base
                          + R"(,"enabled":false,"pending":false,"connectionState":"review-symbol","status":{"revision":5,"entriesEnabled":true}})");
        // Revision and entry mode both agree now, so pending is cleared. The pushed status
        // replaces the old one, code included.
        QTest::newRow("confirmed mode clears pending")
            << QByteArray("{" + base + R"(,"enabled":true,"pending":true,"status":{"revision":4}})")
            << QByteArray(R"({"status":{"revision":5,"entriesEnabled":true,"code":"WAITING_SETUP"}})")
            << QByteArray("{" + base + R"(,"enabled":true,"pending":false,"status":{"revision":5,"entriesEnabled":true,"code":"WAITING_SETUP"}})");
        // Status revision 4 is behind the held 5, so it is ignored as a whole: the old status
        // stays and pending is not judged again.
        QTest::newRow("older status keeps status and pending")
            << QByteArray("{" + base + R"(,"enabled":true,"pending":true,"status":{"revision":5,"code":"PAUSED"}})")
            << QByteArray(R"({"status":{"revision":4,"entriesEnabled":true}})")
            << QByteArray("{" + base + R"(,"enabled":true,"pending":true,"status":{"revision":5,"code":"PAUSED"}})");
        // The receipt's word "ready" becomes the test state "preview", and the receipt itself is
        // kept inside the test. The push has no status and the payload had none, which leaves an
        // empty status object.
        QTest::newRow("receipt ready reads preview")
            << QByteArray("{" + base + R"(,"test":{"id":"t","state":"checking"}})")
            << QByteArray(R"({"testReceipt":{"revision":5,"id":"t","status":"ready"}})")
            << QByteArray("{" + base
                          + R"(,"test":{"id":"t","state":"preview","receipt":{"revision":5,"id":"t","status":"ready"}},"status":{}})");
        // submitted ranks below filled, so the state stays. The late receipt is not stored either.
        QTest::newRow("receipt never moves a test back")
            << QByteArray("{" + base + R"(,"test":{"id":"t","state":"filled"}})")
            << QByteArray(R"({"testReceipt":{"revision":5,"id":"t","status":"submitted"}})")
            << QByteArray("{" + base + R"(,"test":{"id":"t","state":"filled"},"status":{}})");
        // The receipt is for test u while the payload holds t, so it changes nothing about the
        // test, even though it says filled.
        QTest::newRow("receipt of another test")
            << QByteArray("{" + base + R"(,"test":{"id":"t","state":"checking"}})")
            << QByteArray(R"({"testReceipt":{"revision":5,"id":"u","status":"filled"}})")
            << QByteArray("{" + base + R"(,"test":{"id":"t","state":"checking"},"status":{}})");
    }

    void pushes()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, push);
        QFETCH(QByteArray, expected);
        const Json applied = ws::applyTessaryPush(json(current), json(push));
        // The encoded result is passed as the failure text, so a failing row shows the payload
        // that was really produced.
        QVERIFY2(velk::models::sameJson(applied, json(expected)), velk::models::encodeJson(applied).constData());
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTessaryState)
#include "test_tessary_state.moc"
