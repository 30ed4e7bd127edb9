/*
 * Tests a page that reads an offer to change the trading server, lets the user search and pick
 * another one, and sends the change. A page test fills a ChangeScript with replies or failures
 * first, then changePage() builds the page around callbacks that play the script and log each
 * request. The page starts its first read by itself, so tests wait for the offer or for a view to
 * appear before they act. Script and callbacks share one object, which lets a test compare what
 * was asked with what is on screen. The parsing of the offer is also tested alone, from a table of
 * JSON replies.
 */
#include "tests/support/test_main.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/account/change_server_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <initializer_list>

#include <memory>
#include <stdexcept>

using namespace velk;
using namespace velk::ui;

namespace {

QStringList changeTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Scripted read and change actions with a log of what the page asked.
struct ChangeScript {
    // Handed out from the front, one per read; once the list is empty, a read answers with an
    // empty object.
    QList<Json> reads;
    // While set, every read throws this text and leaves the queued replies untouched.
    std::optional<QString> readFailure;
    std::optional<Json> changeReply;
    std::optional<workspace::VelkApiError> changeFailure;
    int readCalls = 0;
    QStringList changes;
    int accountsOpened = 0;
};

// The page comes back already shown, which changeText() depends on because it ignores labels that
// are not visible. The refused flag goes straight to the page and stands for a sign-in that was
// turned down.
std::unique_ptr<ChangeServerPage> changePage(const std::shared_ptr<ChangeScript>& script, bool refused = false)
{
    // QCoro tasks start running at once and neither coroutine awaits anything, so each body
    // finishes within the call. That matters because captures live in the lambda object and not in
    // the coroutine frame: with a co_await added, the script would be reachable afterwards only
    // while the page still keeps the callback.
    auto page = std::make_unique<ChangeServerPage>(
        [script]() -> QCoro::Task<Json> {
            // Counted before the throw, so failed reads are included.
            ++script->readCalls;
            if (script->readFailure)
                throw workspace::VelkApiError(*script->readFailure, 503);
            const Json reply = script->reads.isEmpty() ? Json::object() : script->reads.takeFirst();
            co_return reply;
        },
        [script](ServerChangeOffer offer, QString server) -> QCoro::Task<Json> {
            // Logged before the failure is thrown, so a refused attempt still leaves an entry such
            // as "51234567@Exness-MT5Real2". The check against retries relies on this.
            script->changes.append(offer.login + u'@' + server);
            if (script->changeFailure)
                throw *script->changeFailure;
            co_return script->changeReply.value_or(Json::object());
        },
        [script] { ++script->accountsOpened; }, refused);
    page->resize(600, 700);
    page->show();
    return page;
}

// Wraps the offer under the key where ServerChangeOffer::fromVelk() looks for it.
Json changeOffer(const char* text) { return Json{{"serverChange", Json::parse(text)}}; }

// Of the six entries, the empty name and the number 7 are dropped when read, and the first is the
// current server, so three candidates remain: Real2, Real20 and Real3. The login is a number here
// and is shown as text.
const char* const changeAllowed =
    R"({"allowed":true,"broker":"Exness","login":51234567,"server":"Exness-MT5Real",)"
    R"("servers":["Exness-MT5Real","Exness-MT5Real2","Exness-MT5Real20","",7,"Exness-MT5Real3"]})";

// A missing label and a hidden one both give an empty string, so comparing with QString() means
// "not on screen".
QString changeText(QWidget* page, const QString& key)
{
    auto* label = page->findChild<QLabel*>(key);
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

// There is no shared fixture: each test makes its own script and page, so no reply or count
// carries over to the next.
class TestChangeServerPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theOfferIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("login");
        QTest::newRow("missing") << QByteArray("{}") << QStringList{} << false << "";
        QTest::newRow("not a map") << QByteArray(R"({"serverChange":[1]})") << QStringList{} << false << "";
        // The flag alone is not enough: [""] leaves no usable name, so allowed comes out false.
        QTest::newRow("allowed without servers")
            << QByteArray(R"({"serverChange":{"allowed":true,"servers":[""]}})") << QStringList{} << false << "";
        // The text "yes" does not count as true, yet the servers and the login are still read.
        QTest::newRow("allowed must be true")
            << QByteArray(R"({"serverChange":{"allowed":"yes","servers":["A"],"login":"77"}})") << changeTexts({"A"})
            << false << "77";
        // The login 5 turns into "5", while the 2 among the servers is dropped and not turned into
        // a name.
        QTest::newRow("number login") << QByteArray(R"({"serverChange":{"allowed":true,"servers":["A",2],"login":5}})")
                                      << changeTexts({"A"}) << true << "5";
    }

    void theOfferIsReadLeniently()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, servers);
        QFETCH(bool, allowed);
        QFETCH(QString, login);
        const ServerChangeOffer offer = ServerChangeOffer::fromVelk(Json::parse(reply.toStdString()));
        QCOMPARE(offer.servers, servers);
        QCOMPARE(offer.allowed, allowed);
        QCOMPARE(offer.login, login);
    }

    void pickingLeavesOutTheCurrentServerAndSearches()
    {
        auto script = std::make_shared<ChangeScript>();
        script->reads = {changeOffer(changeAllowed)};
        auto page = changePage(script);
        // Runs the event loop until the offer has arrived; the labels checked next depend on it.
        QTRY_VERIFY(page->offer());
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-account")), QStringLiteral("Exness · #51234567"));
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-current")),
                 QStringLiteral("Server now: Exness-MT5Real"));
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-refused")), QString());
        QCOMPARE(page->candidates(), (changeTexts({"Exness-MT5Real2", "Exness-MT5Real20", "Exness-MT5Real3"})));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("change-server-Exness-MT5Real")));

        // Blanks at the ends and letter case are ignored and the text may match anywhere in the
        // name, so this finds Real2 and Real20 but not Real3.
        QTest::keyClicks(page->searchField(), QStringLiteral(" mt5REAL2 "));
        QCOMPARE(page->candidates(), (changeTexts({"Exness-MT5Real2", "Exness-MT5Real20"})));
        page->searchField()->setText(QStringLiteral("nothing"));
        QTRY_COMPARE(changeText(page.get(), QStringLiteral("change-server-empty")),
                 QStringLiteral("No server of Exness matches. Check the spelling in MT5."));
        // Without clearing the search, the list would stay empty and there would be no Real3
        // button to click.
        page->searchField()->clear();

        auto* use = page->findChild<QPushButton*>(QStringLiteral("change-server-use"));
        QCOMPARE(use->text(), QStringLiteral("Choose a server"));
        QVERIFY(!use->isEnabled());
        page->findChild<QPushButton*>(QStringLiteral("change-server-Exness-MT5Real3"))->click();
        // Looked up again because the page may replace its buttons when the selection changes,
        // which would leave the earlier pointer dangling.
        use = page->findChild<QPushButton*>(QStringLiteral("change-server-use"));
        QCOMPARE(use->text(), QStringLiteral("Use Exness-MT5Real3"));
        page->findChild<QPushButton*>(QStringLiteral("change-server-accounts"))->click();
        QCOMPARE(script->accountsOpened, 1);
    }

    void theChangeShowsItsResult_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("body");
        QTest::newRow("service message") << QByteArray(R"({"message":"Moved"})") << "Moved";
        // With no message in the reply, the page writes its own sentence from the server that was
        // picked.
        QTest::newRow("no message") << QByteArray("{}") << "Your trading server is now Exness-MT5Real2.";
    }

    void theChangeShowsItsResult()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, body);
        auto script = std::make_shared<ChangeScript>();
        script->reads = {changeOffer(changeAllowed)};
        script->changeReply = Json::parse(reply.toStdString());
        auto page = changePage(script);
        QTRY_VERIFY(page->offer());
        // Picks directly on the page, without going through the search or the server buttons.
        page->select(QStringLiteral("Exness-MT5Real2"));
        page->findChild<QPushButton*>(QStringLiteral("change-server-use"))->click();
        QTRY_COMPARE(changeText(page.get(), QStringLiteral("change-server-done-title")), QStringLiteral("Server changed"));
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-done-body")), body);
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("change-server-done-button"))->text(),
                 QStringLiteral("Back to your setup"));
        // One entry means one request, and it joins the login from the offer with the picked
        // server, not the current one.
        QCOMPARE(script->changes, QStringList{QStringLiteral("51234567@Exness-MT5Real2")});
    }

    void aFailedChangeKeepsTheSelectionAndIsNotRetried()
    {
        auto script = std::make_shared<ChangeScript>();
        script->reads = {changeOffer(changeAllowed)};
        script->changeFailure = workspace::VelkApiError(QStringLiteral("The broker is busy."), 503);
        auto page = changePage(script);
        QTRY_VERIFY(page->offer());
        page->select(QStringLiteral("Exness-MT5Real20"));
        page->findChild<QPushButton*>(QStringLiteral("change-server-use"))->click();
        QTRY_COMPARE(changeText(page.get(), QStringLiteral("change-server-error")), QStringLiteral("The broker is busy."));
        QCOMPARE(page->selected(), std::optional<QString>(QStringLiteral("Exness-MT5Real20")));
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("change-server-use"))->text(),
                 QStringLiteral("Use Exness-MT5Real20"));
        // Keeps the event loop running for a moment, so that an automatic retry would have time to
        // add a second entry.
        QTest::qWait(50);
        QCOMPARE(script->changes.size(), 1);
    }

    // The card column tells whether the line about the refused sign-in is expected to show.
    void closedViewsNameTheReason_data()
    {
        QTest::addColumn<QByteArray>("offer");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("card");
        QTest::newRow("refused with reason")
            << QByteArray(R"({"allowed":false,"reason":"Ask support first.","broker":"Exness","login":"9","server":"S"})")
            << "Ask support first." << true;
        // The offer says allowed, but its only server name is empty, so the page closes all the
        // same and falls back to its own reason.
        QTest::newRow("no usable server, no login")
            << QByteArray(R"({"allowed":true,"servers":[""]})")
            << "Open Trading accounts to change the account or its server." << false;
    }

    void closedViewsNameTheReason()
    {
        QFETCH(QByteArray, offer);
        QFETCH(QString, reason);
        QFETCH(bool, card);
        auto script = std::make_shared<ChangeScript>();
        script->reads = {Json{{"serverChange", Json::parse(offer.toStdString())}}};
        auto page = changePage(script, true);
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("change-server-closed")));
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-closed-title")),
                 QStringLiteral("The server cannot be changed here now"));
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-reason")), reason);
        // Both rows open the page with the refused flag set, yet the line must show only in the
        // first, whose offer names an account.
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-refused")).isEmpty(), !card);
        page->findChild<QPushButton*>(QStringLiteral("change-server-accounts"))->click();
        QCOMPARE(script->accountsOpened, 1);
    }

    void refusedSignInShowsWhilePicking()
    {
        auto script = std::make_shared<ChangeScript>();
        script->reads = {changeOffer(changeAllowed)};
        auto page = changePage(script, true);
        QTRY_VERIFY(page->offer());
        // The same label is empty in the picking test, where the flag is left at false.
        QCOMPARE(changeText(page.get(), QStringLiteral("change-server-refused")), ChangeServerPage::refusedLine);
    }

    void aBadServerListFailsTheReadAndTryAgainReadsAgain()
    {
        auto script = std::make_shared<ChangeScript>();
        // The inner braces build the object {"a":"b"} where a list is expected. That fails the
        // whole read, whereas a bad entry inside a proper list is merely dropped.
        script->reads = {Json{{"serverChange", Json{{"allowed", true}, {"servers", Json{{"a", "b"}}}}}},
                         changeOffer(changeAllowed)};
        auto page = changePage(script);
        QTRY_COMPARE(changeText(page.get(), QStringLiteral("change-server-failed-title")),
                     QStringLiteral("Your servers could not be read"));
        QVERIFY(!page->offer());
        page->findChild<QPushButton*>(QStringLiteral("change-server-failed-button"))->click();
        QTRY_VERIFY(page->offer());
        // One read came from opening the page and one from the button, which took the second
        // queued reply.
        QCOMPARE(script->readCalls, 2);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("change-server-pick")));

        // A thrown service error ends in the same failed view, with its own text as the body.
        auto failing = std::make_shared<ChangeScript>();
        failing->readFailure = QStringLiteral("Velk is offline.");
        auto second = changePage(failing);
        QTRY_COMPARE(changeText(second.get(), QStringLiteral("change-server-failed-body")), QStringLiteral("Velk is offline."));
    }
};

VELK_TEST_MAIN(TestChangeServerPage)

#include "test_change_server_page.moc"
