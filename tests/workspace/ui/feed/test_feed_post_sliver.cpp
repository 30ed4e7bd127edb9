/*
 * Shows a book of twelve posts through a sliver inside a real scroll area and drives it by moving
 * the scroll bar, pressing its buttons or patching the book. Requests recorded by the fake server
 * tell how often the sliver paged, and its card count tells what it made of the answers. init
 * builds the book after sign-in, a test scripts its replies before calling show, and cleanup takes
 * the widgets down before the book they read.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_post_sliver.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::FeedPostSliver;
using namespace Qt::StringLiterals;

namespace {

// Ids run from p{from} to p{from + count - 1}: sliverPage(12, 3, ...) gives p12, p13 and p14.
// Adjacent pages must not overlap if the expected card counts are to add up.
QByteArray sliverPage(int from, int count, const char* cursor)
{
    Json page = Json::object();
    page["items"] = Json::array();
    for (int i = from; i < from + count; ++i)
        page["items"].push_back(Json{{"id", "p" + std::to_string(i)}, {"author", "Ana"}, {"body", "Post words"},
                                     {"repostCount", 0}});
    page["nextCursor"] = cursor;
    return QByteArray::fromStdString(page.dump());
}

} // namespace

// A book's posts in an enclosing scroll view: paging once per new offset,
// stopping on a failure, and making a card again only when its post changed.
class TestFeedPostSliver : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;
    // Declared before _scroll, so even without cleanup the widgets are destroyed before the book.
    std::unique_ptr<velk::workspace::FeedPostBook> _book;
    std::unique_ptr<QScrollArea> _scroll;
    // Owned by the widget tree under _scroll, so it is valid from show until cleanup.
    FeedPostSliver* _sliver = nullptr;

    // Builds the scroll view anew; _book must exist by then. The check at the end returns from
    // this helper alone, so a failure there does not stop the calling test at that point.
    void show(FeedPostSliver::Filter keep = {})
    {
        _scroll = std::make_unique<QScrollArea>();
        // Lets the content follow the viewport's width and grow past its height, which gives the
        // scroll bar its range.
        _scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* empty = new QLabel(u"Nothing here"_s);
        empty->setObjectName(u"sliver-empty"_s);
        _sliver = new FeedPostSliver(*f.store, *_book, QString(), empty, std::move(keep), true, {}, {});
        column->addWidget(_sliver);
        _scroll->setWidget(content);
        _scroll->resize(600, 500);
        _scroll->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scroll.get()));
    }

    // Counts requests to the path since the last reset, failed ones included.
    int pageReads() const { return int(f.fake.requestsTo("/api/quenzar-feed").size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        // The book starts with p0 to p11 and the cursor "c1", so cards show without a request and
        // the first page read must send before=c1.
        _book = std::make_unique<velk::workspace::FeedPostBook>(*f.store, velk::workspace::Query{{u"symbol"_s, u"XAUUSD"_s}},
                                                                 velk::models::decodeJson(sliverPage(0, 12, "c1")));
    }

    void cleanup()
    {
        // The sliver works on the book by reference, so it has to go first.
        _scroll.reset();
        _book.reset();
    }

    void scrollingRequestsEachPageOnce()
    {
        // A short page: where the first request was made stays near the end.
        ScriptedReply next = ScriptedReply::json(200, sliverPage(12, 1, "c2"));
        // Keeps the request open for a while, so scroll changes during the wait could expose a
        // second request.
        next.headDelayMs = 50;
        f.fake.on("GET", "/api/quenzar-feed", next);
        show();
        QCOMPARE(_sliver->cards(), 12);
        QScrollBar* bar = _scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 600);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(_sliver->cards(), 13);
        QCOMPARE(pageReads(), 1);
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(0).query.queryItemValue(u"before"_s), u"c1"_s);
        // Back up and down to where the first request was made: nothing new.
        const int reached = bar->value();
        // Guards the test itself: if the old offset were no longer near the end, returning to it
        // would cause no paging in any case and prove nothing.
        QVERIFY(bar->maximum() - reached < FeedPostSliver::pageAhead);
        bar->setValue(0);
        bar->setValue(reached);
        QTest::qWait(100);
        QCOMPARE(pageReads(), 1);
    }

    void aFailureStopsPagingUntilTryAgain()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"Down."})"));
        show();
        QScrollBar* bar = _scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 600);
        // Stops 10 short of the end so that the later move to the maximum is a new offset, one
        // that would page again if the failure had not stopped it.
        bar->setValue(bar->maximum() - 10);
        QTRY_VERIFY(_sliver->findChild<QPushButton*>(u"feed-posts-retry"_s));
        QCOMPARE(pageReads(), 1);
        bar->setValue(bar->maximum());
        QTest::qWait(100);
        QCOMPARE(pageReads(), 1);
        // Drops the scripted failure so that the retry meets the good page.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, sliverPage(12, 3, "")));
        QTest::mouseClick(_sliver->findChild<QPushButton*>(u"feed-posts-retry"_s), Qt::LeftButton);
        QTRY_COMPARE(_sliver->cards(), 15);
        // The failed read did not use up the cursor: the second request asks for c1 again.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(1).query.queryItemValue(u"before"_s), u"c1"_s);
    }

    void aFilterThatKeepsNothingStillPages()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, sliverPage(12, 2, "")));
        // Rejects every post, so no cards fill the view and paging has to come from the button.
        show([](const Json&) { return false; });
        QCOMPARE(_sliver->cards(), 0);
        QVERIFY(_sliver->findChild<QLabel*>(u"sliver-empty"_s)->isVisible());
        auto* older = _sliver->findChild<QPushButton*>(u"feed-posts-older"_s);
        QVERIFY(older && older->isVisible());
        QTest::mouseClick(older, Qt::LeftButton);
        // The book is counted, 12 + 2 = 14, because the card count stays at 0 under this filter.
        QTRY_COMPARE(int(_book->items().size()), 14);
        QVERIFY(_sliver->findChild<QLabel*>(u"sliver-empty"_s)->isVisible());
    }

    void onlyChangedPostsAreMadeAgain()
    {
        show();
        // A QPointer turns null when its card is deleted, so a new card at a reused address cannot
        // pass for the old one below.
        const QPointer<QWidget> first = _sliver->cardOf(u"p0"_s);
        const QPointer<QWidget> second = _sliver->cardOf(u"p1"_s);
        QVERIFY(first && second);
        // The checks follow without waiting, so the sliver must have swapped the card by the time
        // patch returns.
        _book->patch(u"p1"_s, Json{{"likeCount", 5}});
        QCOMPARE(_sliver->cardOf(u"p0"_s), first.data());
        QVERIFY(_sliver->cardOf(u"p1"_s) != second.data());
        QCOMPARE(_sliver->cards(), 12);
    }
};

VELK_TEST_MAIN(TestFeedPostSliver)

#include "test_feed_post_sliver.moc"
