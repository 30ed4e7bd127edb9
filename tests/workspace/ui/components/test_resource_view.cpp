/*
 * Checks which face a ResourceView shows, content, skeleton or error card, for each tested mix of
 * data, staleness, loading, error status and fetch time. Fixture writes the mix into a shared
 * Resource and calls refresh(), which makes the view read it again; the tests then look at the
 * widgets that exist. Further tests cover the count of views holding a resource, the retry
 * buttons, reuse of built content, a builder that throws, and the size and accessible name of the
 * loading skeleton.
 */
#include "workspace/ui/components/resource_view.h"
#include "tests/support/test_main.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using workspace::Resource;
using workspace::VelkApiError;

namespace {

// Stands for "no error" in the status column; Fixture::set() then leaves the resource's error
// empty.
constexpr int noError = 0;

// 02:30 UTC, which the broker day shows as 09:30.
QDateTime fetchTime() { return QDateTime(QDate(2026, 1, 5), QTime(2, 30), Qt::UTC).toLocalTime(); }

// A shown window with one view on a resource that the test can change. The callbacks capture this
// and count into the fixture, so a Fixture must stay where it was built and not be copied or
// moved.
struct Fixture {
    Fixture()
    {
        // The theme is set before the view is created, so the view is built under it from the
        // start.
        applyVelkTheme(&window, velkTheme(false, true));
        auto* layout = new QVBoxLayout(&window);
        // The retry callback only counts and starts no read; the builder prints the JSON into a
        // label and counts its runs.
        view = new ResourceView(resource, [this] { ++retries; }, [this](const Json& data) {
            ++builds;
            return new QLabel(QString::fromStdString(data.dump()));
        });
        layout->addWidget(view);
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Writes each of the five fields on every call, so nothing is left over from an earlier one.
    // The two staleness flags differ: stale is set on the resource, while dataStale puts "stale":
    // true inside the JSON itself.
    void set(bool data, bool dataStale, bool stale, bool loading, int status, bool fetched)
    {
        Resource& r = *resource;
        r.data.reset();
        if (data)
            r.data = dataStale ? Json::parse(R"({"rows":[1],"stale":true})") : Json::parse(R"({"rows":[1]})");
        r.stale = stale;
        r.loading = loading;
        r.error.reset();
        if (status != noError)
            r.error = VelkApiError(QStringLiteral("The service said no (%1).").arg(status), status);
        r.fetchedAt.reset();
        if (fetched)
            r.fetchedAt = fetchTime();
        // The view is refreshed once, after all fields are set, so it never sees a half-written
        // state. Running the event loop then lets pending layout work finish before positions are
        // measured.
        view->refresh();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Resource> resource = std::make_shared<Resource>();
    QWidget window;
    // Owned by the window through its layout.
    ResourceView* view;
    int retries = 0;
    // Counts runs of the content builder, to tell reused content from rebuilt content.
    int builds = 0;
};

class TestResourceView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Taken together, the rows give the order of choice. A 401, 403 or 409 hides data that is
    // present, while a 500 keeps it and adds a status button. With nothing to show, loading gives
    // the skeleton and anything else gives the card.
    void states_data()
    {
        QTest::addColumn<bool>("data");
        QTest::addColumn<bool>("dataStale");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fetched");
        // The state travels as an int, so the enum needs no registration with Qt's meta types.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("statusText"); // empty: no status button
        QTest::addColumn<bool>("statusEnabled");
        QTest::addColumn<QString>("cardTitle");
        QTest::addColumn<QString>("cardMessage");
        const int content = int(ResourceView::State::content);
        const int skeleton = int(ResourceView::State::skeleton);
        const int card = int(ResourceView::State::errorCard);
        QTest::newRow("content only") << true << false << false << false << noError << true << content << ""
                                      << false << "" << "";
        // The button is disabled because a read is already running, so pressing it could add
        // nothing.
        QTest::newRow("stale and loading")
            << true << false << true << true << noError << true << content
            << QString::fromUtf8("Updated 09:30 · updating…") << false << "" << "";
        // The text is the same as while loading, but no read is running yet, so the button can be
        // pressed to start one.
        QTest::newRow("stale, read not started")
            << true << false << true << false << noError << true << content
            << QString::fromUtf8("Updated 09:30 · updating…") << true << "" << "";
        // Without a stale flag, the failure alone brings up the button, and its wording changes
        // from updating to retrying.
        QTest::newRow("500 over older data") << true << false << false << false << 500 << true << content
                                             << QString::fromUtf8("Updated 09:30 · retrying") << true << ""
                                             << "";
        // The flag inside the JSON wins over the fetch time: a time is known here, yet the text
        // says "Saved view" and not "Updated 09:30".
        QTest::newRow("saved view marked stale")
            << true << true << false << false << 500 << true << content
            << QString::fromUtf8("Saved view · retrying") << true << "" << "";
        // Without a fetch time there is nothing to print after "Updated", so the wording falls
        // back to the saved view.
        QTest::newRow("failure without a fetch time")
            << true << false << false << false << 500 << false << content
            << QString::fromUtf8("Saved view · retrying") << true << "" << "";
        // A 403 has a card title of its own; the 409 below uses the general one. Both take their
        // message from the error.
        QTest::newRow("403 hides the data") << true << false << false << false << 403 << true << card << "" << false
                                            << "Account approval required" << "The service said no (403).";
        QTest::newRow("409 hides the data") << true << false << false << false << 409 << true << card << "" << false
                                            << "This view could not be loaded" << "The service said no (409).";
        // Data is present but must not show after a 401, and because a read is running the
        // skeleton takes the place of the card.
        QTest::newRow("401 while loading shows the skeleton")
            << true << false << false << true << 401 << true << skeleton << "" << false << "" << "";
        QTest::newRow("first read") << false << false << false << true << noError << false << skeleton << ""
                                    << false << "" << "";
        QTest::newRow("failed first read") << false << false << false << false << 500 << false << card << ""
                                           << false << "This view could not be loaded"
                                           << "The service said no (500).";
        // No data, no error and no read is not a failure, so the card invites the user instead of
        // reporting a problem.
        QTest::newRow("nothing at all") << false << false << false << false << noError << false << card << ""
                                        << false << "Your account view is next"
                                        << "Your connected account will appear here.";
    }

    void states()
    {
        QFETCH(bool, data);
        QFETCH(bool, dataStale);
        QFETCH(bool, stale);
        QFETCH(bool, loading);
        QFETCH(int, status);
        QFETCH(bool, fetched);
        QFETCH(int, state);
        QFETCH(QString, statusText);
        QFETCH(bool, statusEnabled);
        QFETCH(QString, cardTitle);
        QFETCH(QString, cardMessage);
        Fixture f;
        f.set(data, dataStale, stale, loading, status, fetched);
        ResourceView* view = f.view;
        QCOMPARE(int(view->state()), state);
        // Exactly one of the three widgets may exist at a time; the accessors for the other two
        // must return null.
        QCOMPARE(bool(view->content()), state == int(ResourceView::State::content));
        QCOMPARE(bool(view->skeleton()), state == int(ResourceView::State::skeleton));
        QCOMPARE(bool(view->errorCard()), state == int(ResourceView::State::errorCard));
        QPushButton* button = view->findChild<QPushButton*>(QStringLiteral("cached-read-status"));
        // An empty expected text means that no button may exist at all, not that it is blank.
        QCOMPARE(bool(button), !statusText.isEmpty());
        if (button) {
            QCOMPARE(button->text(), statusText);
            QCOMPARE(button->isEnabled(), statusEnabled);
            QCOMPARE(button->toolTip(), ResourceView::statusTooltip());
            QVERIFY(button->isVisible());
            // Under the content, aligned right.
            QVERIFY(button->y() >= view->content()->geometry().bottom());
            // QRect::right() is the last pixel inside, so a button flush with the right edge of a
            // 600 wide view ends at 599.
            QCOMPARE(button->geometry().right(), view->width() - 1);
        }
        if (view->errorCard()) {
            QCOMPARE(view->errorTitle()->text(), cardTitle);
            QCOMPARE(view->errorMessage()->text(), cardMessage);
            QCOMPARE(view->retryButton()->text(), QStringLiteral("Try again"));
            // Enabled because Fixture passes a retry callback; the case without one is tested
            // separately.
            QVERIFY(view->retryButton()->isEnabled());
        }
        if (view->skeleton())
            QVERIFY(view->findChild<GlassCard*>(QStringLiteral("read-view-skeleton"))->isVisible());
    }

    // Follows retainedViews, the number of views holding a resource, through construction, change
    // and destruction. Each view must add one and take the same one away, or the count would
    // drift.
    void retainsWhileShownAndBalancesOnChangeAndRemoval()
    {
        auto first = std::make_shared<Resource>();
        auto second = std::make_shared<Resource>();
        {
            ResourceView view(first, {}, [](const Json&) { return new QWidget; });
            QCOMPARE(first->retainedViews, 1);
            // Setting the resource it already has must not count the view twice.
            view.setResource(first);
            QCOMPARE(first->retainedViews, 1);
            // The change releases the old resource and retains the new one: first goes from 1 to
            // 0, second from 0 to 1.
            view.setResource(second);
            QCOMPARE(first->retainedViews, 0);
            QCOMPARE(second->retainedViews, 1);
            ResourceView other(second, {}, [](const Json&) { return new QWidget; });
            QCOMPARE(second->retainedViews, 2);
        }
        // Leaving the block destroys both views, which takes second from 2 to 0; first was already
        // released and must not drop below 0.
        QCOMPARE(first->retainedViews, 0);
        QCOMPARE(second->retainedViews, 0);
    }

    void buttonsRetryAndSurviveTheirOwnRemoval()
    {
        Fixture f;
        f.set(true, false, false, false, 500, true);
        // The retry starts a read, which the page shows at once: the button
        // that was pressed goes away in the middle of its click.
        f.view->setRetry([&f] {
            ++f.retries;
            f.resource->loading = true;
            f.resource->data.reset();
            f.view->refresh();
        });
        // The click removes the status button while its own clicked signal is still being
        // delivered, so the view must not delete it on the spot.
        f.view->statusButton()->click();
        QTRY_COMPARE(f.retries, 1);
        QCOMPARE(f.view->state(), ResourceView::State::skeleton);

        // Ends the loading state left by the retry, so that the card and its button come back.
        f.set(false, false, false, false, 500, false);
        f.view->retryButton()->click();
        // The second retry runs through the card's button, but reaches the same callback as the
        // status button did.
        QTRY_COMPARE(f.retries, 2);

        // Without a retry the buttons are disabled.
        f.view->setRetry({});
        f.set(false, false, false, false, 500, false);
        QVERIFY(!f.view->retryButton()->isEnabled());
    }

    void contentIsRebuiltOnlyWhenTheDataChanges()
    {
        Fixture f;
        f.set(true, false, false, false, noError, true);
        QWidget* content = f.view->content();
        QCOMPARE(f.builds, 1);
        // The JSON is parsed again into a new but equal value, so this shows that the view
        // compares data by content. Only stale and loading differ, and they must not cause a
        // rebuild.
        f.set(true, false, true, true, noError, true);
        QCOMPARE(f.view->content(), content);
        QCOMPARE(f.builds, 1);
        // One more row makes the data differ, so the second refresh has to call the builder again.
        f.resource->data = Json::parse(R"({"rows":[1,2]})");
        f.view->refresh();
        QCOMPARE(f.builds, 2);
        QVERIFY(f.view->content() != content);
    }

    void aFailingBuilderShowsTheErrorCard()
    {
        auto resource = std::make_shared<Resource>();
        resource->data = Json::parse(R"({"rows":[]})");
        // The builder runs while the view is being constructed, so the exception must be caught
        // inside the view and not leave its constructor.
        ResourceView view(resource, [] {}, [](const Json&) -> QWidget* { throw std::runtime_error("bad shape"); });
        QCOMPARE(view.state(), ResourceView::State::errorCard);
        QCOMPARE(view.errorTitle()->text(), QStringLiteral("This view could not be loaded"));
    }

    void skeletonForms()
    {
        for (bool compact : {false, true}) {
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* skeleton = new ReadViewSkeleton(compact, QStringLiteral("account-loading"));
            layout->addWidget(skeleton);
            window.resize(400, 400);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(skeleton->objectName(), QStringLiteral("account-loading"));
            GlassCard* card = skeleton->card();
            QCOMPARE(card->objectName(), QStringLiteral("read-view-skeleton"));
            // The card is 32 taller than the bones it holds: 24 + 32 = 56 in the compact form and
            // 214 + 32 = 246 in the full one.
            QCOMPARE(card->height(), (compact ? 24 : 214) + 32);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Loading account information"));
            // The card speaks for the whole skeleton with one name; the bones are not exposed as
            // children to a screen reader.
            QCOMPARE(accessible->childCount(), 0);
        }
        // bones() works out the shapes from the form and a width alone, so they are checked here
        // without a window.
        const QList<QRectF> compact = ReadViewSkeleton::bones(true, 200);
        QCOMPARE(compact.size(), 2);
        QCOMPARE(compact[0], QRectF(0, 0, 24, 24));
        QCOMPARE(compact[1].width(), 110.0);
        const QList<QRectF> full = ReadViewSkeleton::bones(false, 300);
        // Two bones plus three groups of four make 14.
        QCOMPARE(full.size(), 2 + 3 * 4);
        // QRectF::right() is x plus width with no pixel taken off, so a bone flush with the edge
        // ends at exactly 300. The last one ends 10 above the full height of 214, at 204.
        QCOMPARE(full.last().right(), 300.0);
        QCOMPARE(full.last().bottom() + 10, 214.0);
    }
};

} // namespace

VELK_TEST_MAIN(TestResourceView)
#include "test_resource_view.moc"
