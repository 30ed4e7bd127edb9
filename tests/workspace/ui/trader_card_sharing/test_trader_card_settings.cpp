/*
 * Drives the trader card settings page, and the summary that opens it, against a fake server,
 * checking both what the user sees and the exact bytes that are posted. Tests of the page queue
 * their replies first, open the page, wait until the asynchronous read has landed and only then
 * touch its controls. A save is a POST to the address the read came from, and the page hands the
 * server's reply on through its finished signal. One fixture holds the store, the fake server and
 * the sign-in for the whole class, so it is reset before each test.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/trader_card_sharing/trader_card_parts.h"
#include "workspace/ui/trader_card_sharing/trader_card_settings.h"
#include "workspace/ui/trader_card_sharing/trader_card_sharing.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::testing::ScriptedReply;
using velk::ui::TraderCardSettingsPage;
using velk::ui::TraderCardSharing;

namespace {

// The parts are offered as markets, broker, activity, which is not the order the page shows them
// in, so a test can tell the two orders apart. The one account has the id that init signs in with.
const QByteArray offerRead = R"({"parts":["markets","broker","activity"],"published":false,"show":[],)"
                             R"("accounts":[{"id":"a9","kind":"demo","login":"55"}]})";

// Returns the part keys in the order findChildren meets the switches, by cutting a fixed number of
// characters off each object name: trader-card-show-markets gives markets. The prefix itself is
// not checked, so a toggle named otherwise would give a mangled key.
QStringList switchesIn(const QWidget* page)
{
    QStringList keys;
    for (const velk::ui::ToggleSwitch* toggle : page->findChildren<velk::ui::ToggleSwitch*>())
        keys << toggle->objectName().mid(QStringLiteral("trader-card-show-").size());
    return keys;
}

// Each call makes a new object, even for equal text. aSaveHoldsUntilAnotherRead relies on this to
// tell two reads with the same contents apart.
std::shared_ptr<const velk::Json> readOf(const char* json)
{
    return std::make_shared<const velk::Json>(velk::models::decodeJson(json));
}

} // namespace

class TraderCardSettingsTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // The window is the page's parent, so the page is deleted when the test's local window goes
    // out of scope. No layout sizes the page, so it is given the window's size by hand.
    TraderCardSettingsPage* openPage(QWidget& window)
    {
        auto* page = new TraderCardSettingsPage(*f.store, true, &window);
        window.resize(520, 760);
        page->resize(window.size());
        window.show();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test runs this before each test slot. A test that needs a different sign-in has to reset
    // the fixture again itself.
    void init()
    {
        f.reset();
        f.signIn(u"a9"_s);
    }

    void choosingAndSavingAPublishedCard()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, offerRead));
        // The two POST replies are used in the order they were queued: the first save is refused
        // with 403, the second succeeds.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(403, R"({"error":"Card settings are closed."})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"published":true,"show":["markets"]})"));
        QWidget window;
        TraderCardSettingsPage* page = openPage(window);
        QSignalSpy closing(page, &TraderCardSettingsPage::finished);
        QVERIFY(QTest::qWaitFor([&] { return page->reply().has_value(); }));
        QCOMPARE(page->findChild<QLabel*>(u"trader-card-account"_s)->text(), u"Account \u00B7 55"_s);
        QCOMPARE(page->findChild<QLabel*>(u"trader-card-account-kind"_s)->text(), u"Demo"_s);
        // The switches keep the page's own order, whatever order the read offered the parts in.
        QCOMPARE(switchesIn(page), (QStringList{u"activity"_s, u"markets"_s, u"broker"_s}));
        // While the card is private its switches are locked, and Save stays off because no choice
        // differs from the read yet.
        for (const velk::ui::ToggleSwitch* toggle : page->findChildren<velk::ui::ToggleSwitch*>())
            QVERIFY(!toggle->isEnabled());
        auto* save = page->findChild<QPushButton*>(u"trader-card-save"_s);
        QCOMPARE(save->text(), u"Save"_s);
        QVERIFY(!save->isEnabled());

        QTest::mouseClick(page->findChild<QWidget*>(u"trader-card-choose-published"_s), Qt::LeftButton);
        QVERIFY(page->publish());
        page->findChild<velk::ui::ToggleSwitch*>(u"trader-card-show-markets"_s)->click();
        page->findChild<velk::ui::ToggleSwitch*>(u"trader-card-show-activity"_s)->click();
        QCOMPARE(save->text(), u"Publish trader card"_s);
        QVERIFY(save->isEnabled());

        // A refusal keeps the page and every choice.
        save->click();
        QVERIFY(QTest::qWaitFor([&] { return !page->refusal().isEmpty(); }));
        QCOMPARE(page->findChild<QLabel*>(u"trader-card-refusal"_s)->text(), u"Card settings are closed."_s);
        QCOMPARE(closing.size(), 0);
        QVERIFY(page->publish());
        QCOMPARE(page->show(), (QSet<QString>{u"markets"_s, u"activity"_s}));

        save->click();
        QVERIFY(QTest::qWaitFor([&] { return closing.size() == 1; }));
        const auto posts = f.fake.requestsTo("/api/quenzar-feed");
        // The bytes are compared, so key order and spacing count. The parts go out as markets,
        // activity, the order of the offer, although the page lists activity first.
        QCOMPARE(posts.last().body,
                 QByteArray(R"({"action":"card-settings","published":true,"account":"a9","show":["markets","activity"]})"));
        // The signal carries what the server answered, not what was chosen: two parts were sent,
        // but only markets came back.
        QCOMPARE(closing.first().first().value<std::optional<velk::Json>>()->dump(),
                 std::string(R"({"published":true,"show":["markets"]})"));
    }

    // Without a selected account the save sends a JSON null and publishing
    // waits for an account, while making a card private works.
    void withoutAnAccountOnlyPrivateSaves()
    {
        // Undoes the sign-in from init, which had selected account a9.
        f.reset();
        f.signIn();
        // The accountId here is a number and there is no accounts list, and the page must still
        // treat the account as not selected.
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"parts":["curve"],"published":true,"show":["curve"],"accountId":7})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"published":false,"show":["curve"]})"));
        QWidget window;
        TraderCardSettingsPage* page = openPage(window);
        QSignalSpy closing(page, &TraderCardSettingsPage::finished);
        QVERIFY(QTest::qWaitFor([&] { return page->reply().has_value(); }));
        QVERIFY(page->findChild<QLabel*>(u"trader-card-no-account"_s));
        auto* save = page->findChild<QPushButton*>(u"trader-card-save"_s);
        // For a card that is already published the idle button reads "Save changes", where a
        // private one has "Save". It stays off until choose(false) makes a difference to save.
        QCOMPARE(save->text(), u"Save changes"_s);
        QVERIFY(!save->isEnabled());
        page->choose(false);
        QCOMPARE(save->text(), u"Make private"_s);
        QVERIFY(save->isEnabled());
        save->click();
        QVERIFY(QTest::qWaitFor([&] { return closing.size() == 1; }));
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").last().body,
                 QByteArray(R"({"action":"card-settings","published":false,"account":null,"show":["curve"]})"));
    }

    void aReadWithoutPartsIsNotAvailable()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"published":false})"));
        QWidget window;
        TraderCardSettingsPage* page = openPage(window);
        // Waits on loading() because reply() stays empty after such a read, even though the
        // request itself succeeded with 200.
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }));
        QCOMPARE(page->findChild<QLabel*>(u"trader-card-settings-error"_s)->text(), u"This is not available yet."_s);
        QVERIFY(page->findChild<QPushButton*>(u"trader-card-settings-retry"_s));
        QVERIFY(!page->reply());
    }

    void theSummarySaysWhatOthersSee()
    {
        QWidget window;
        // A part counts as shared when its key is present: curve is null and markets is empty, yet
        // the sentence names both.
        TraderCardSharing published(f.store.get(), readOf(R"({"published":true,"card":{"curve":null,"markets":[]}})"),
                                    {}, {}, &window);
        QCOMPARE(published.title(), u"Published"_s);
        QCOMPARE(published.sentence(), u"Velk members see your trader card on your profile, with your curve and markets."_s);
        QVERIFY(published.findChild<QPushButton*>(u"trader-card-preview"_s));

        // Only a JSON true publishes. The string "yes" leaves the card private, and this read
        // gives the summary no buttons.
        TraderCardSharing unoffered(f.store.get(), readOf(R"({"published":"yes"})"), {}, {}, &window);
        QCOMPARE(unoffered.sentence(), u"Only you see your trader card."_s);
        QVERIFY(unoffered.findChildren<QPushButton*>().isEmpty());

        QCOMPARE(velk::ui::traderCardListed({}), QString());
        QCOMPARE(velk::ui::traderCardListed({u"a"_s}), u"a"_s);
        QCOMPARE(velk::ui::traderCardListed({u"a"_s, u"b"_s}), u"a and b"_s);
        QCOMPARE(velk::ui::traderCardListed({u"a"_s, u"b"_s, u"c"_s}), u"a, b and c"_s);
    }

    // Made outside the themed page and placed in it, or in a page switched to
    // dark, the title takes the page's ink.
    void theTitleTakesThePagesTheme()
    {
        QWidget page;
        velk::ui::applyVelkTheme(&page, velk::ui::velkTheme(false, true));
        // Made without a parent on purpose, so its first colours cannot come from the page.
        // setParent below hands ownership to the page.
        auto* sharing = new TraderCardSharing(f.store.get(), readOf(R"({"published":true,"card":{"curve":null,"markets":[]}})"),
                                              {}, {});
        // Looks the label up anew on each call, so the check holds even if a theme change replaces
        // the label.
        const auto ink = [sharing] {
            return sharing->findChild<QLabel*>(u"trader-card-visibility"_s)->palette().color(QPalette::WindowText);
        };
        velk::ui::applyVelkTheme(&page, velk::ui::velkTheme(true, true));
        sharing->setParent(&page);
        QCOMPARE(ink(), velk::ui::velkTheme(true, true).scheme.onSurface);
        velk::ui::applyVelkTheme(&page, velk::ui::velkTheme(false, true));
        QCOMPARE(ink(), velk::ui::velkTheme(false, true).scheme.onSurface);
    }

    // A save from the summary shows until another card read arrives.
    void aSaveHoldsUntilAnotherRead()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"parts":["curve"],"published":true,)"
                                                                       R"("show":["curve"],"accountId":"a9",)"
                                                                       R"("accounts":[{"id":"a9","kind":"real"}]})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"published":false,"show":[]})"));
        QWidget window;
        window.resize(600, 300);
        // Kept in a variable because the very same object is handed to setCard again further down.
        const std::shared_ptr<const velk::Json> read = readOf(R"({"published":true,"card":{"curve":[1,2]}})");
        int changed = 0;
        auto* summary = new TraderCardSharing(f.store.get(), read, [&] { ++changed; }, {}, &window);
        summary->resize(600, 120);
        window.show();
        summary->findChild<QPushButton*>(u"trader-card-settings"_s)->click();
        TraderCardSettingsPage* page = nullptr;
        // The click opens the page in a window of its own, still below the summary's window in the
        // object tree. The condition looks for it until it exists and its read has arrived.
        QVERIFY(QTest::qWaitFor([&] {
            page = window.findChild<TraderCardSettingsPage*>();
            return page && page->reply().has_value();
        }));
        QVERIFY(page->window()->objectName() == u"trader-card-settings-window"_s);
        page->choose(false);
        page->findChild<QPushButton*>(u"trader-card-save"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return summary->saved().has_value(); }));
        QCOMPARE(changed, 1);
        QCOMPARE(summary->title(), u"Private"_s);
        QCOMPARE(velk::ui::VelkSnackBar::showing(summary)->text(), u"Your trader card is private."_s);
        // Handing over the same object again is not a new read, so the saved state stays. The next
        // call passes equal contents in a new object, and that alone brings "Published" back.
        summary->setCard(read);
        QCOMPARE(summary->title(), u"Private"_s);
        summary->setCard(readOf(R"({"published":true,"card":{"curve":[1,2]}})"));
        QCOMPARE(summary->title(), u"Published"_s);
    }
};

VELK_TEST_MAIN(TraderCardSettingsTest)
#include "test_trader_card_settings.moc"
