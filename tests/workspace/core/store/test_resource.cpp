/*
 * Checks when a Resource asks to be fetched again and how it counts the views that hold it. A
 * refresh is due when it was not fetched yet, is marked stale or has reached the maximum age.
 */
#include "workspace/core/store/resource.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace velk::workspace;
using namespace std::chrono_literals;

namespace {

class TestResource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void needsRefresh_data()
    {
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("expected");
        QTest::newRow("never fetched") << false << false << 0 << true;
        QTest::newRow("stale") << true << true << 1 << true;
        // The limit is inclusive: with a maximum age of 60 s, 59 s is still fresh and 60 s is
        // already too old.
        QTest::newRow("younger than max age") << true << false << 59 << false;
        QTest::newRow("exactly max age") << true << false << 60 << true;
        QTest::newRow("older") << true << false << 61 << true;
    }

    void needsRefresh()
    {
        QFETCH(bool, fetched);
        QFETCH(bool, stale);
        QFETCH(int, ageSeconds);
        QFETCH(bool, expected);
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
        Resource resource;
        resource.stale = stale;
        // Without a fetch, fetchedAt keeps its default and the age column has no effect.
        if (fetched)
            resource.fetchedAt = now.addSecs(-ageSeconds);
        QCOMPARE(resource.needsRefresh(60s, now), expected);
    }

    void retainAndReleaseCountViewsWithoutGoingNegative()
    {
        Resource resource;
        // retainView returns the count from before the call, so 0 marks the first view.
        QCOMPARE(resource.retainView(), 0);
        QCOMPARE(resource.retainView(), 1);
        QCOMPARE(resource.retainedViews, 2);
        resource.releaseView();
        resource.releaseView();
        resource.releaseView();
        QCOMPARE(resource.retainedViews, 0);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestResource)
#include "test_resource.moc"
