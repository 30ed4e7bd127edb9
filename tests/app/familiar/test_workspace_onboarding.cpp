/*
 * Tests the free functions that decide whether the set-up path stands, which pages it offers, how
 * many seconds to wait between polls, which part of a reply is the journey and what title a link
 * gets. The functions get their input as arguments, so the tests need no fixture and share no
 * state. Apart from the page list, the tests are table-driven: a slot ending in _data fills the
 * rows, and the slot of the same name runs once per row.
 */
#include "app/familiar/workspace_onboarding.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"

#include <QtTest>

#include <optional>

using velk::Json;

// Lets the optional travel through QVariant, as a QTest column needs. It has to stand at global
// scope and before the first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(std::optional<velk::Json>)

// The set-up path's decisions: whether it stands, its pages and its pace.
class TestWorkspaceOnboarding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void standsInTheOrderOfItsTests_data()
    {
        QTest::addColumn<std::optional<Json>>("billing");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("exempt");
        QTest::addColumn<bool>("stands");
        const std::optional<Json> none;
        // On its own this billing makes the path stand, so in the first three rows the false can
        // only come from the flag that is set, even though shown is true.
        const std::optional<Json> unconnected = Json::parse(R"({"accounts":[{"connected":false}]})");
        QTest::newRow("left beats shown") << unconnected << true << false << true << false << false;
        QTest::newRow("preview beats shown") << unconnected << false << true << true << false << false;
        QTest::newRow("exempt beats shown") << unconnected << false << false << true << true << false;
        QTest::newRow("shown without billing") << none << false << false << true << false << true;
        // A connected account would otherwise end the path; shown outranks billing, whether
        // billing is absent or has a connected account.
        QTest::newRow("shown with a connected account")
            << std::optional<Json>(Json::parse(R"({"accounts":[{"connected":true}]})")) << false << false << true
            << false << true;
        QTest::newRow("no billing, not shown") << none << false << false << false << false << false;
        QTest::newRow("billing without accounts") << std::optional<Json>(Json::object()) << false << false << false
                                                  << false << true;
        // The value 1 would count inside a list row, but accounts given as an object hold no rows,
        // so nothing is connected and the path stands.
        QTest::newRow("accounts not a list") << std::optional<Json>(Json::parse(R"({"accounts":{"connected":1}})"))
                                             << false << false << false << false << true;
        QTest::newRow("no account connected") << unconnected << false << false << false << false << true;
    }

    void standsInTheOrderOfItsTests()
    {
        QFETCH(std::optional<Json>, billing);
        QFETCH(bool, left);
        QFETCH(bool, preview);
        QFETCH(bool, shown);
        QFETCH(bool, exempt);
        QFETCH(bool, stands);
        QCOMPARE(velk::app::setupPathStands(billing, left, preview, shown, exempt), stands);
    }

    void onlyNumberOneOrTrueCountsAsConnected_data()
    {
        QTest::addColumn<QByteArray>("connected");
        QTest::addColumn<bool>("counts");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        // The comparison is numeric, so a floating 1.0 equals 1, while 2 is not taken as true.
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("text true") << QByteArray(R"("true")") << false;
        QTest::newRow("text 1") << QByteArray(R"("1")") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }

    void onlyNumberOneOrTrueCountsAsConnected()
    {
        QFETCH(QByteArray, connected);
        QFETCH(bool, counts);
        // The connected row comes after one that is not, and after a row that
        // is no object at all.
        const Json billing = Json::parse(
            QByteArray(R"({"accounts":[7,{"connected":false},{"connected":)" + connected + "}]}").toStdString());
        QCOMPARE(velk::app::anyAccountConnected(billing), counts);
        // With the four flags off, billing alone decides, and the path stands exactly when no
        // account is connected. For 1.0 the check above gives true and this one false.
        QCOMPARE(velk::app::setupPathStands(billing, false, false, false, false), !counts);
    }

    void pagesEndWithChatOnlyWithAnOpener()
    {
        const auto without = velk::app::setupPathPages();
        QCOMPARE(without.size(), size_t(4));
        QStringList paths;
        for (const auto& page : without) {
            QVERIFY(!page.onOpen);
            paths << page.path.value_or(QString());
        }
        QCOMPARE(paths, QStringList({QStringLiteral("/app/terminal"), QStringLiteral("/app/order-flow"),
                                     QStringLiteral("/app/smart-calendar"), QStringLiteral("/app/feed")}));
        QCOMPARE(without.front().icon, char32_t(58536));

        int chats = 0;
        const auto with = velk::app::setupPathPages([&chats] { ++chats; });
        QCOMPARE(with.size(), size_t(5));
        QCOMPARE(with.back().title, QStringLiteral("Chat"));
        QVERIFY(!with.back().path);
        QCOMPARE(with.back().icon, char32_t(57622));
        // Brings the counter from 0 to 1, which also shows that building the list did not call the
        // opener.
        with.back().onOpen();
        QCOMPARE(chats, 1);
    }

    void pollDelay_data()
    {
        QTest::addColumn<QByteArray>("journey");
        QTest::addColumn<bool>("pageOpen");
        QTest::addColumn<int>("seconds");
        QTest::newRow("2 is held to 5") << QByteArray(R"({"pollAfter":2})") << false << 5;
        QTest::newRow("75 is held to 60") << QByteArray(R"({"pollAfter":75})") << false << 60;
        // Fractions are dropped, not rounded: 59.9 would round to 60.
        QTest::newRow("59.9 is cut to 59") << QByteArray(R"({"pollAfter":59.9})") << false << 59;
        QTest::newRow("12.9 is cut to 12") << QByteArray(R"({"pollAfter":12.9})") << false << 12;
        QTest::newRow("absent") << QByteArray("{}") << false << 30;
        QTest::newRow("a text is absent") << QByteArray(R"({"pollAfter":"10"})") << false << 30;
        // 1e300 does not fit an int, so the limit of 60 has to be applied before the conversion;
        // converting first would be undefined behaviour.
        QTest::newRow("huge") << QByteArray(R"({"pollAfter":1e300})") << false << 60;
        QTest::newRow("negative") << QByteArray(R"({"pollAfter":-4})") << false << 5;
        // The states needs_attention and action_required set a floor of 30: 10 becomes 30, while
        // 45 is kept. The state working has no such floor, so its 5 stays.
        QTest::newRow("needs attention, 10") << QByteArray(R"({"pollAfter":10,"state":"needs_attention"})") << false
                                             << 30;
        QTest::newRow("needs attention, 45") << QByteArray(R"({"pollAfter":45,"state":"needs_attention"})") << false
                                             << 45;
        QTest::newRow("action required, 5") << QByteArray(R"({"pollAfter":5,"state":"action_required"})") << false
                                            << 30;
        QTest::newRow("working, 5") << QByteArray(R"({"pollAfter":5,"state":"working"})") << false << 5;
        QTest::newRow("page open, 5") << QByteArray(R"({"pollAfter":5})") << true << 30;
        // An open page fixes the delay at 30 whatever the reply asks: 5 goes up, and 60 comes down
        // although needs_attention alone would leave it at 60.
        QTest::newRow("page open, 60") << QByteArray(R"({"pollAfter":60,"state":"needs_attention"})") << true << 30;
    }

    void pollDelay()
    {
        QFETCH(QByteArray, journey);
        QFETCH(bool, pageOpen);
        QFETCH(int, seconds);
        QCOMPARE(velk::app::setupPollSeconds(Json::parse(journey.toStdString()), pageOpen), seconds);
    }

    void journeyIsTheWholeReplyUnlessANonEmptyObject_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("journey");
        QTest::newRow("object") << QByteArray(R"({"journey":{"state":"working"},"x":1})")
                                << QByteArray(R"({"state":"working"})");
        // An empty journey is not unwrapped: the whole reply comes back with x in it, whereas the
        // first row loses x. A missing journey or a list falls back the same way.
        QTest::newRow("empty object") << QByteArray(R"({"journey":{},"x":1})") << QByteArray(R"({"journey":{},"x":1})");
        QTest::newRow("missing") << QByteArray(R"({"x":1})") << QByteArray(R"({"x":1})");
        QTest::newRow("a list") << QByteArray(R"({"journey":[1]})") << QByteArray(R"({"journey":[1]})");
    }

    void journeyIsTheWholeReplyUnlessANonEmptyObject()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, journey);
        QCOMPARE(velk::app::setupJourneyOf(Json::parse(reply.toStdString())), Json::parse(journey.toStdString()));
    }

    void linksAreJudgedByTheirPathPart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("accounts") << "/app/accounts" << "Trading accounts";
        // The part from ? or # on is cut before matching. What remains must match in full, so the
        // longer path in the last row gets no title.
        QTest::newRow("accounts with a query") << "/app/accounts?tab=add" << "Trading accounts";
        QTest::newRow("automation") << "/app/automation#mt5" << "MT5 Connection";
        QTest::newRow("fund") << "/app/fund" << "Private fund";
        QTest::newRow("overview") << "/app/overview" << "";
        QTest::newRow("a longer path") << "/app/accounts/extra" << "";
    }

    void linksAreJudgedByTheirPathPart()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        // Unknown paths give no title, which value_or turns into the empty text used in the rows.
        QCOMPARE(velk::app::setupPathPageTitle(path).value_or(QString()), title);
    }
};

VELK_TEST_GUILESS_MAIN(TestWorkspaceOnboarding)

#include "test_workspace_onboarding.moc"
