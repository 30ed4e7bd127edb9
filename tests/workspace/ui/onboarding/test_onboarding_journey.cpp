/*
 * Checks the onboarding journey screen from the outside, by building it from sample data and
 * reading back the widgets it creates. The builder helpers make a journey out of a list of station
 * states, and a small wrapper themes, sizes and shows the screen so that its layout has run before
 * a test looks at it. Tests then find widgets by object name, so those names are a contract
 * between the screen and these checks. The two painters are tested apart from the screen, by
 * painting into an image and reading pixels. Callbacks append words to a list, which proves both
 * that they ran and in what order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/icon_points.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace velk::ui;
using velk::onboarding::JourneyFlowNode;
using velk::onboarding::JourneyStation;

namespace {

// Numbers the stations from 1 in the order of `states`, so a test can tell from a text which
// station it came from: the second state gives "Station 2", "Detail 2" and "Fact 2". Detail and
// fact differ on purpose, because the path shows one or the other depending on the state.
OnboardingJourneyData journeyWith(std::vector<JourneyState> states, const QString& name = {})
{
    OnboardingJourneyData data;
    data.name = name;
    int n = 0;
    for (JourneyState state : states) {
        ++n;
        data.stations.push_back(JourneyStation{QStringLiteral("Station %1").arg(n), QStringLiteral("Detail %1").arg(n),
                                               state, QStringLiteral("Terminal"), velk::icons::server,
                                               QStringLiteral("Fact %1").arg(n)});
    }
    data.title = QStringLiteral("Connect MT5");
    data.detail = QStringLiteral("Sign in once.");
    return data;
}

// One station done, the second in the given state and three still ahead. The expected texts
// elsewhere, such as "1 of 5 steps done" and "STEP 2 OF 5", follow from this shape, so changing
// the list breaks them.
OnboardingJourneyData midJourney(JourneyState current = JourneyState::current)
{
    return journeyWith({JourneyState::done, current, JourneyState::upcoming, JourneyState::upcoming,
                        JourneyState::upcoming},
                       QStringLiteral("Ada"));
}

// Looks for a QLabel first and then for an ElidedText, because the screen may show a text through
// either. A name that matches neither gives a marker with the key in it rather than a null
// dereference, so the failed comparison itself tells which widget was absent.
QString labelText(const QWidget* root, const char* key)
{
    if (auto* label = root->findChild<QLabel*>(QString::fromLatin1(key)))
        return label->text();
    if (auto* elided = root->findChild<ElidedText*>(QString::fromLatin1(key)))
        return elided->text();
    return QStringLiteral("<missing %1>").arg(QString::fromLatin1(key));
}

// A screen laid out at a width, with a theme applied.
struct JourneyScreen {
    // Owned here, so the screen is destroyed at the end of the test that made it. Tests that
    // capture a local list by reference declare that list before the screen, which makes it
    // outlive the callbacks.
    std::unique_ptr<OnboardingJourney> screen;
    // The callbacks default to empty, and an empty one is a case of its own: it disables a button
    // or leaves a part out. They come in the order fund, help, sign out and share one type, so a
    // swapped pair would still compile.
    JourneyScreen(OnboardingJourneyData data, int width, std::vector<JourneyOpenPage> openNow = {},
                  JourneyAction onFund = {}, JourneyAction onHelp = {}, JourneyAction onSignOut = {})
        : screen(std::make_unique<OnboardingJourney>(std::move(data), std::move(openNow), std::move(onFund),
                                                     std::move(onHelp), std::move(onSignOut)))
    {
        // Theme, width and show come before the events are processed, so that the pass below
        // already lays the screen out with the final fonts and size.
        applyVelkTheme(screen.get(), velkTheme(false, true));
        screen->resize(width, 800);
        screen->show();
        // Handles the pending layout and show events; positions and the column arrangement are
        // read straight after construction.
        QCoreApplication::processEvents();
    }
    OnboardingJourney* operator->() const { return screen.get(); }
};

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// `_data`, whose rows it fetches by column name. Renaming one of a pair without the other leaves
// the test without its rows.
class TestOnboardingJourney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pin the rounding to whole percent: 1 of 8 is 12.5 and must go up to 13, 2 of 3 is
    // 66.67 and becomes 67. The two ends must come out as exactly 0% and 100%.
    void percentages_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("stations");
        QTest::addColumn<QString>("text");
        QTest::newRow("one of eight") << 1 << 8 << QStringLiteral("13%");
        QTest::newRow("two of three") << 2 << 3 << QStringLiteral("67%");
        QTest::newRow("none") << 0 << 5 << QStringLiteral("0%");
        QTest::newRow("all") << 5 << 5 << QStringLiteral("100%");
    }

    void percentages()
    {
        QFETCH(int, done);
        QFETCH(int, stations);
        QFETCH(QString, text);
        QCOMPARE(OnboardingJourney::percentText(done, stations), text);
    }

    // The sweep is the fraction of 360 degrees, held between 0 and 1 first: 0.25 gives 90, 1.5
    // gives a full 360 and -1 gives 0.
    void ringSweepsClockwiseFromTwelve()
    {
        QCOMPARE(JourneyRingPainter(0.25).sweepDegrees(), 90.0);
        QCOMPARE(JourneyRingPainter(1.5).sweepDegrees(), 360.0);
        QCOMPARE(JourneyRingPainter(-1).sweepDegrees(), 0.0);
        // The centre is at (34, 34), so the four pixels read below lie about 30 px from it, on the
        // ring at the top, right, bottom and left. The black fill makes the grey value show how
        // strongly the ring was painted.
        QImage image(68, 68, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            JourneyRingPainter(0.25).paint(painter, image.size());
        }
        // A quarter: 12 o'clock to 3 o'clock is white, 6 and 9 only the track.
        QCOMPARE(qGray(image.pixel(34, 3)), 255);
        QCOMPARE(qGray(image.pixel(64, 34)), 255);
        QVERIFY(qGray(image.pixel(34, 64)) < 100);
        QVERIFY(qGray(image.pixel(3, 34)) < 100);
        // The unswept part is bounded on both sides: below 100 it is not the white arc, above 20
        // it is not the bare black background, so the track itself must have been drawn.
        QVERIFY(qGray(image.pixel(3, 34)) > 20);
        QVERIFY(!JourneyRingPainter(0.25).shouldRepaint(JourneyRingPainter(0.25)));
        // Repainting is asked for only when the fraction differs; equal painters must say no.
        QVERIFY(JourneyRingPainter(0.25).shouldRepaint(JourneyRingPainter(0.5)));
    }

    void dashesKeepTheirPitch()
    {
        // A strip just wide enough for the line and 40 px long holds five periods of the 8 px
        // pattern. The transparent fill lets alpha alone separate ink from gap.
        QImage image(2, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            JourneyDashPainter(Qt::red, true).paint(painter, image.size());
        }
        // Dashes of 4 every 8 px: ink at 1–3, none at 5–7, ink again at 9–11.
        QVERIFY(qAlpha(image.pixel(1, 2)) > 0);
        QCOMPARE(qAlpha(image.pixel(1, 6)), 0);
        QVERIFY(qAlpha(image.pixel(1, 10)) > 0);
        QVERIFY(JourneyDashPainter(Qt::red, true).shouldRepaint(JourneyDashPainter(Qt::red, false)));
        QVERIFY(!JourneyDashPainter(Qt::red, true).shouldRepaint(JourneyDashPainter(Qt::red, true)));
    }

    // The rows sit on both sides of the breakpoint: 859 still gives one column and 860 is the
    // first width with two.
    void columnsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("two");
        QTest::newRow("859") << 859 << false;
        QTest::newRow("860") << 860 << true;
        QTest::newRow("1280") << 1280 << true;
    }

    void columnsByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, two);
        JourneyScreen screen(midJourney(), width);
        // The two arrangements exclude each other, so the left and right columns must exist
        // exactly when the single one does not. The checks ask whether the widgets exist, not
        // whether they are visible.
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("journeyLeftColumn")) != nullptr, two);
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("journeyRightColumn")) != nullptr, two);
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("journeySingleColumn")) != nullptr, !two);
        // Each part exists once in either arrangement.
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("journeyStepCard")).size(), 1);
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("journeyPath")).size(), 1);
    }

    // Uses the attention state with all the optional parts filled in, so that one screen covers
    // the hero, the step card and the path together.
    void heroAndCardMidJourney()
    {
        OnboardingJourneyData data = midJourney(JourneyState::attention);
        data.flow = {JourneyFlowNode{QStringLiteral("You sent the account"), velk::icons::send, true},
                     JourneyFlowNode{QStringLiteral("Broker confirms"), velk::icons::landmark, false}};
        // The flow, the list of things to have ready and the note are optional; each is given here
        // so that its widget must appear.
        data.haveReady = {QStringLiteral("Your MT5 account number")};
        data.note = QStringLiteral("Nothing trades yet.");
        JourneyScreen screen(std::move(data), 1280);
        QCOMPARE(labelText(screen.screen.get(), "journeyGreeting"), QStringLiteral("WELCOME, ADA"));
        QCOMPARE(labelText(screen.screen.get(), "journeyHeadline"), QStringLiteral("Let\u2019s get your account ready"));
        QCOMPARE(labelText(screen.screen.get(), "journeyCaption"),
                 QStringLiteral("1 of 5 steps done  \u00b7  Next: Station 2"));
        QCOMPARE(labelText(screen.screen.get(), "journeyStepCaption"), QStringLiteral("STEP 2 OF 5  \u00b7  NEEDS A FIX"));
        auto* card = screen->findChild<QWidget*>(QStringLiteral("journeyStepCard"));
        // The card publishes its border as dynamic properties, which lets the test read the
        // emphasis without sampling pixels.
        QCOMPARE(card->property("journeyBorderWidth").toDouble(), 2.0);
        QCOMPARE(card->property("journeyBorderColour").value<QColor>(),
                 velkTone(false, QColor::fromRgba(0xFFC3465B)));
        auto* segments = screen->findChild<QWidget*>(QStringLiteral("journeySegments"));
        QCOMPARE(segments->accessibleName(), QStringLiteral("Account setup"));
        QCOMPARE(segments->accessibleDescription(), QStringLiteral("1 of 5 steps done"));
        // Connectors stand between nodes, so there is one fewer of them than nodes: two nodes and
        // one connector here, five stations and four connectors in the path below.
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("journeyFlowNode")).size(), 2);
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("journeyFlowConnector")).size(), 1);
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("journeyHaveReady")));
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("journeyNote")));
        // The path: a done station shows its fact and a badge; one ahead its detail.
        auto* first = screen->findChild<QWidget*>(QStringLiteral("journeyStation1"));
        QCOMPARE(labelText(first, "journeyStationDetail"), QStringLiteral("Fact 1"));
        QVERIFY(first->findChild<QWidget*>(QStringLiteral("journeyDoneBadge")));
        auto* third = screen->findChild<QWidget*>(QStringLiteral("journeyStation3"));
        QCOMPARE(labelText(third, "journeyStationDetail"), QStringLiteral("Detail 3"));
        QVERIFY(!third->findChild<QWidget*>(QStringLiteral("journeyStationPill")));
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("journeyStationConnector")).size(), 4);
    }

    // With no station left to do, the caption drops its "Next" part and the current index stays on
    // the last station, 4 of 0 to 4, so it remains a valid index.
    void completeJourney()
    {
        OnboardingJourneyData data = journeyWith(std::vector<JourneyState>(5, JourneyState::done), QStringLiteral(" "));
        // An empty name must give the plain "WELCOME", without a comma or a trailing space.
        data.name.clear();
        JourneyScreen screen(std::move(data), 700);
        QCOMPARE(labelText(screen.screen.get(), "journeyGreeting"), QStringLiteral("WELCOME"));
        QCOMPARE(labelText(screen.screen.get(), "journeyHeadline"), QStringLiteral("Your account is ready"));
        QCOMPARE(labelText(screen.screen.get(), "journeyCaption"), QStringLiteral("5 of 5 steps done"));
        QCOMPARE(labelText(screen.screen.get(), "journeyStepCaption"), QStringLiteral("ALL 5 STEPS DONE"));
        QCOMPARE(OnboardingJourney::stepAccent(screen->data()), QColor::fromRgba(0xFF087D74));
        QCOMPARE(screen->data().currentIndex(), 4);
    }

    // A negative progress means work of unknown length: the bar gets a maximum of 0, which Qt
    // draws as a busy indicator. Otherwise the fraction is scaled to 1000 steps, so 0.5 gives 500.
    void progressBars_data()
    {
        QTest::addColumn<double>("progress"); // NaN: none
        QTest::addColumn<int>("maximum");     // -1: no bar
        QTest::addColumn<int>("value");
        QTest::newRow("moving") << -1.0 << 0 << 0;
        QTest::newRow("empty") << 0.0 << 1000 << 0;
        QTest::newRow("half") << 0.5 << 1000 << 500;
        QTest::newRow("none") << qQNaN() << -1 << 0;
    }

    void progressBars()
    {
        QFETCH(double, progress);
        QFETCH(int, maximum);
        QFETCH(int, value);
        OnboardingJourneyData data = midJourney();
        // NaN only marks the row without progress. It is never stored, so `data.progress` keeps
        // its default and no bar is expected.
        if (!qIsNaN(progress))
            data.progress = progress;
        JourneyScreen screen(std::move(data), 700);
        auto* bar = screen->findChild<QProgressBar*>(QStringLiteral("journeyProgress"));
        QCOMPARE(bar != nullptr, maximum >= 0);
        if (bar) {
            QCOMPARE(bar->maximum(), maximum);
            // With a range of 0 to 0 there is no meaningful value to compare, so the busy row
            // stops at the maximum.
            if (maximum > 0)
                QCOMPARE(bar->value(), value);
        }
    }

    // The primary action has a callback and must be enabled; the secondary one has only a label
    // and must be shown disabled.
    void buttonsAndCallbacks()
    {
        QStringList calls;
        OnboardingJourneyData data = midJourney();
        data.actionLabel = QStringLiteral("Connect MT5");
        data.onAction = [&calls] { calls << QStringLiteral("action"); };
        data.secondaryLabel = QStringLiteral("Wrong server? Change it");
        JourneyScreen screen(std::move(data), 1280, {}, {}, {}, {});
        auto* action = screen->findChild<QPushButton*>(QStringLiteral("journeyAction"));
        auto* secondary = screen->findChild<QPushButton*>(QStringLiteral("journeySecondary"));
        QVERIFY(action && action->isEnabled());
        QVERIFY(secondary && !secondary->isEnabled());
        // Key events go to the button directly, after it takes the focus. The comparison then
        // polls, so the test also holds if the click arrives from the event loop.
        action->setFocus();
        QTest::keyClick(action, Qt::Key_Return);
        QTRY_COMPARE(calls, QStringList{QStringLiteral("action")});
        // No sign-out callback: the button is there but disabled; no help at all.
        auto* signOut = screen->findChild<QPushButton*>(QStringLiteral("journeySignOut"));
        QVERIFY(signOut && !signOut->isEnabled());
        QCOMPARE(signOut->toolTip(), QStringLiteral("Sign out"));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("journeyHelp")));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("journeyHelpLink")));
    }

    // The help button and the help link share one callback, so the expected list holds "help"
    // twice with "out" between them.
    void helpAndSignOut()
    {
        QStringList calls;
        JourneyScreen screen(midJourney(), 700, {}, {}, [&calls] { calls << QStringLiteral("help"); },
                             [&calls] { calls << QStringLiteral("out"); });
        auto* help = screen->findChild<QPushButton*>(QStringLiteral("journeyHelp"));
        QVERIFY(help);
        QCOMPARE(help->toolTip(), QStringLiteral("Get help"));
        help->setFocus();
        QTest::keyClick(help, Qt::Key_Enter);
        // Waits for the key press to take effect before the next click; otherwise the order of the
        // recorded calls would not be certain.
        QTRY_COMPARE(calls.size(), 1);
        screen->findChild<QPushButton*>(QStringLiteral("journeySignOut"))->click();
        auto* link = screen->findChild<QPushButton*>(QStringLiteral("journeyHelpLink"));
        QCOMPARE(link->text(), QStringLiteral("Stuck on a step? Message the Quenzar Team"));
        link->click();
        QCOMPARE(calls, (QStringList{QStringLiteral("help"), QStringLiteral("out"), QStringLiteral("help")}));
    }

    // Crosses both arrangements with and without open pages, since the fund row has a different
    // parent in the two cases.
    void fundPlacement_data()
    {
        QTest::addColumn<bool>("withOpenPages");
        QTest::addColumn<int>("width");
        QTest::newRow("open pages, wide") << true << 1280;
        QTest::newRow("open pages, narrow") << true << 700;
        QTest::newRow("no open pages, wide") << false << 1280;
        QTest::newRow("no open pages, narrow") << false << 700;
    }

    // The fund row must exist exactly once: inside the open pages card when there is one,
    // elsewhere on the screen when there is not.
    void fundPlacement()
    {
        QFETCH(bool, withOpenPages);
        QFETCH(int, width);
        QStringList calls;
        std::vector<JourneyOpenPage> pages;
        if (withOpenPages)
            pages.push_back(JourneyOpenPage{QStringLiteral("Academy"), QStringLiteral("Lessons"), velk::icons::bookOpen,
                                            [&calls] { calls << QStringLiteral("academy"); }});
        JourneyScreen screen(midJourney(), width, pages, [&calls] { calls << QStringLiteral("fund"); });
        auto* openNow = screen->findChild<QWidget*>(QStringLiteral("journeyOpenNow"));
        QCOMPARE(openNow != nullptr, withOpenPages);
        const auto funds = screen->findChildren<QWidget*>(QStringLiteral("setup-path-fund"));
        QCOMPARE(funds.size(), 1);
        QWidget* fund = funds.first();
        // The null check comes first, so without the card the left side is false and matches
        // `withOpenPages`.
        QCOMPARE(openNow && openNow->isAncestorOf(fund), withOpenPages);
        if (withOpenPages) {
            // The fund row comes last in the card.
            auto* academy = openNow->findChild<QWidget*>(QStringLiteral("setup-path-open-Academy"));
            QVERIFY(academy);
            // Both positions are mapped to the card, because the rows may sit in different nested
            // parents and their own `y()` values would not be comparable.
            QVERIFY(academy->mapTo(openNow, QPoint()).y() < fund->mapTo(openNow, QPoint()).y());
            academy->setFocus();
            QTest::keyClick(academy, Qt::Key_Space);
        }
        fund->setFocus();
        QTest::keyClick(fund, Qt::Key_Enter);
        QCOMPARE(calls.last(), QStringLiteral("fund"));
        // Two calls with the academy row, Space and then Enter, and one without it. A key that
        // fired twice would show up here.
        QCOMPARE(calls.size(), withOpenPages ? 2 : 1);
    }

    // Without a fund callback and without open pages the whole card is left out, rather than shown
    // empty.
    void noFundWithoutItsCallback()
    {
        JourneyScreen screen(midJourney(), 1280);
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("setup-path-fund")));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("journeyOpenNow")));
    }
};

} // namespace

// Q_OBJECT is used in a .cpp file here, so the generated moc code has to be included after the
// class, as the next line does.
VELK_TEST_MAIN(TestOnboardingJourney)
#include "test_onboarding_journey.moc"
