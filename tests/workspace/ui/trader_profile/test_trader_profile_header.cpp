/*
 * Builds the profile header from inputs and checks what it shows through its accessors and object
 * names. A shared set of inputs describes an owner's loaded profile, and the tests change a few
 * fields of it to reach badges, counters, chips and a missing handle. Another creator's header
 * starts from bare inputs with own turned off. Two tests call setInputs on a living header: one
 * checks the cover after a rebuild, the other that equal inputs cause no rebuild.
 */
#include "tests/support/test_main.h"
#include "workspace/core/trader_card/trader_card.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"
#include "workspace/ui/trader_profile_head/profile_head.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::ui::TraderProfileHeader;
using velk::ui::TraderProfileHeaderInputs;

namespace {

// Holds the card as shared and const, the form the inputs take, so a header can read the card but
// not change it.
std::shared_ptr<const velk::workspace::TraderCard> cardOf(const char* json)
{
    return std::make_shared<const velk::workspace::TraderCard>(
        velk::workspace::TraderCard::published(velk::models::decodeJson(json)));
}

// The callbacks do nothing, but having them set matters: withoutAHandleThePublicProfileIsOff
// clears onPublic and the handle to reach the disabled state. Each call returns fresh inputs, so a
// test can edit them without touching another.
TraderProfileHeaderInputs ownInputs()
{
    TraderProfileHeaderInputs inputs;
    inputs.profile = velk::models::decodeJson(R"({"name":"Kai Moreno","handle":"kai"})");
    inputs.profileLoaded = true;
    // The time is in milliseconds: 1718000000000 falls on 10 June 2024, which gives the "Joined
    // Jun 2024" checked below.
    inputs.member = velk::models::decodeJson(R"({"name":"Kai","created_at":1718000000000})");
    inputs.onEdit = [] {};
    inputs.onPublic = [] {};
    return inputs;
}

} // namespace

class TraderProfileHeaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // The rows sit on both sides of the limit: 719 is still narrow and 720 is already wide. The
    // button's wording and the days counter's change at the same width.
    void turnsWideAt720_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("days");
        QTest::newRow("719") << 719 << u"Public profile"_s << u"Days"_s;
        QTest::newRow("720") << 720 << u"View public profile"_s << u"Trading days"_s;
    }

    void turnsWideAt720()
    {
        QFETCH(int, width);
        QFETCH(QString, button);
        QFETCH(QString, days);
        TraderProfileHeader header(ownInputs());
        header.resize(width, 600);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // Asked for again because a window system may hand out another size on showing, and a
        // single pixel would move the header to the other side of the limit.
        header.resize(width, 600);
        QCoreApplication::processEvents();
        QCOMPARE(header.publicButton()->text(), button);
        const QWidget* counter = header.findChild<QWidget*>(u"profile-days"_s);
        QVERIFY(counter);
        // Only ElidedText children are gathered, which leaves out the counter's number. Comparing
        // with a list of one also shows that the other width's wording is not left beside it.
        QStringList texts;
        for (const QWidget* child : counter->findChildren<QWidget*>())
            if (const auto* line = qobject_cast<const velk::ui::ElidedText*>(child))
                texts << line->text();
        QCOMPARE(texts, QStringList{days});
        QCOMPARE(header.handleLabel()->text(), u"@kai \u00B7 Joined Jun 2024"_s);
    }

    void theFounderShowsTheSealAndNoRole()
    {
        TraderProfileHeaderInputs inputs = ownInputs();
        // The owner badge alone brings the Founder chip and swaps the approved mark for the owner
        // mark. No role is set at this point.
        inputs.authorBadge = u"owner"_s;
        TraderProfileHeader founder(inputs);
        QVERIFY(founder.findChild<QWidget*>(u"profile-owner-mark"_s));
        QVERIFY(!founder.findChild<QWidget*>(u"profile-approved-mark"_s));
        QCOMPARE(founder.chips(), QStringList{u"Founder"_s});

        // With the badge cleared, the member's role supplies the chip and the approved mark
        // returns.
        inputs.authorBadge.clear();
        inputs.member["role"] = "admin";
        TraderProfileHeader admin(inputs);
        QVERIFY(admin.findChild<QWidget*>(u"profile-approved-mark"_s));
        QCOMPARE(admin.chips(), QStringList{u"Administrator"_s});
    }

    void countersAndCardChips()
    {
        TraderProfileHeaderInputs inputs = ownInputs();
        inputs.posts = 3;
        inputs.morePosts = true;
        // Without a card or a likes count, those counters stay in place and show a dash. Followers
        // are different: while unset they get no counter at all, so number() gives null.
        TraderProfileHeader bare(inputs);
        // With more posts still to read, 3 is only a lower bound, hence the plus sign.
        QCOMPARE(bare.number(u"posts"_s)->text(), u"3+"_s);
        QCOMPARE(bare.number(u"likes"_s)->text(), u"\u2014"_s);
        for (const QString& key : {u"trades"_s, u"winRate"_s, u"days"_s})
            QCOMPARE(bare.number(key)->text(), u"\u2014"_s);
        QVERIFY(!bare.number(u"followers"_s));

        // The figures agree with each other: 3 winners and 2 losers make 5 trades, and 2 of those
        // 5 in XAUUSD are the share of 0.4. The market and the streak of 2 lead to the two chips
        // looked for below.
        inputs.card = cardOf(R"({"month":"2026-01","trades":5,"winners":3,"losers":2,"tradingDays":4,)"
                             R"("currentStreak":2,"markets":[{"symbol":"XAUUSD","trades":2,"share":0.4}]})");
        inputs.followers = 12;
        TraderProfileHeader carded(inputs);
        QCOMPARE(carded.number(u"trades"_s)->text(), u"5"_s);
        QCOMPARE(carded.number(u"followers"_s)->text(), u"12"_s);
        const QStringList chips = carded.chips();
        // Other chips may stand beside these two; a failure prints the whole list.
        QVERIFY2(chips.contains(u"Trades XAUUSD"_s) && chips.contains(u"2 winning days running"_s),
                 qPrintable(chips.join(u'|')));
    }

    // The cover's rounded clip spans the card from the first frame, and again
    // after the header is built anew (as a "Retry profile" builds it), not
    // the width the cover had before it was laid out.
    void theCoverIsClippedAtItsLaidOutWidth()
    {
        QWidget window;
        auto* header = new TraderProfileHeader(ownInputs(), &window);
        header->setGeometry(0, 0, 1000, 600);
        window.resize(1000, 600);
        // Looks the cover up on every call, because a rebuild may have replaced it. The floor of
        // 900 rejects a cover that is not laid out yet, whose small mask could match its equally
        // small width.
        const auto clippedWide = [header] {
            const auto* cover = header->findChild<velk::ui::TraderCover*>();
            return cover && cover->width() > 900 && cover->mask().boundingRect().width() == cover->width();
        };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(clippedWide());
        TraderProfileHeaderInputs again = ownInputs();
        // The new bio makes the inputs differ. Equal inputs build nothing, and the second check
        // would then only look at the old cover again.
        again.profile["bio"] = "Trades the London open.";
        header->setInputs(again);
        QTRY_VERIFY(clippedWide());
    }

    // Without a handle there is no public page: the button is off and a
    // line says how to make one.
    void withoutAHandleThePublicProfileIsOff()
    {
        TraderProfileHeaderInputs inputs = ownInputs();
        inputs.profile = velk::models::decodeJson(R"({"name":"Kai Moreno"})");
        // The handle and the callback are dropped together; the header built from plain ownInputs
        // further down has both and is the enabled case.
        inputs.onPublic = nullptr;
        TraderProfileHeader header(inputs);
        QVERIFY(header.publicButton() && !header.publicButton()->isEnabled());
        const auto* hint = header.findChild<QLabel*>(u"profile-head-handle-hint"_s);
        QVERIFY(hint);
        QCOMPARE(hint->text(), u"Create a public handle in Edit profile to enable your creator page."_s);

        TraderProfileHeader handled(ownInputs());
        QVERIFY(handled.publicButton()->isEnabled());
        QVERIFY(!handled.findChild<QLabel*>(u"profile-head-handle-hint"_s));
    }

    // Another creator's header: no mark, buttons, role, invitation or counters.
    void anotherCreatorsHeaderIsReduced()
    {
        // Until profileLoaded is set, the handle line says that the profile is being read. Once it
        // is set and there is still no handle, the line falls back to "Trader", like the name.
        TraderProfileHeaderInputs inputs;
        inputs.own = false;
        // A links value that is not a list counts as none.
        inputs.profile = velk::Json{{"links", "https://x.example"}};
        TraderProfileHeader reading(inputs);
        QCOMPARE(reading.nameLabel()->text(), u"Trader"_s);
        QCOMPARE(reading.handleLabel()->text(), u"Reading the profile\u2026"_s);
        QVERIFY(!reading.publicButton() && !reading.editButton());
        QVERIFY(!reading.findChild<QWidget*>(u"profile-approved-mark"_s));
        QVERIFY(reading.chips().isEmpty());
        QVERIFY(!reading.number(u"posts"_s));
        inputs.profileLoaded = true;
        reading.setInputs(inputs);
        QCOMPARE(reading.handleLabel()->text(), u"Trader"_s);
        QVERIFY(!reading.findChild<QWidget*>(u"profile-bio-invite"_s));
        // The same inputs again build nothing.
        const int builds = reading.builds();
        // The count was taken after the loaded state was built, so only this call could raise it.
        reading.setInputs(inputs);
        QCOMPARE(reading.builds(), builds);
    }
};

VELK_TEST_MAIN(TraderProfileHeaderTest)
#include "test_trader_profile_header.moc"
