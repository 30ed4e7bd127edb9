/*
 * Drives the GIF picker window without network or real time. The fetch function is replaced by one
 * that records each address and hands back a promise, so a test decides when, in which order and
 * with what a search is answered. A manual clock drives the typing pause, which therefore passes
 * only when a test advances it. Searches are addressed by the order in which they were sent, and
 * cleanup finishes the open ones before the window and the replaced fetch go away.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_gif_picker.h"

#include <QAbstractButton>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>
#include <QtTest>

#include <QCoroFuture>

using namespace velk;
using namespace velk::ui;
using velk::workspace::FeedGifAnswer;
using velk::workspace::FeedGifKind;

// Searches that wait until the test answers them.
struct PendingSearch {
    QUrl url;
    // Shared because the list copies its entries, while all copies must finish the one promise the
    // window is waiting on.
    std::shared_ptr<QPromise<FeedGifAnswer>> answer;

    QString words() const { return QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded); }
    // Gives 0 when the address names no page, so a test for page 1 also proves that the number was
    // sent.
    int page() const { return QUrlQuery(url).queryItemValue(QStringLiteral("page")).toInt(); }
    bool memes() const { return url.path().contains(QLatin1String("/static-memes/")); }
};

// Turns the future into the task type the fetch must return. The future is taken by value, so the
// coroutine keeps its own copy for as long as it is suspended.
QCoro::Task<FeedGifAnswer> awaitAnswer(QFuture<FeedGifAnswer> future)
{
    const FeedGifAnswer answer = co_await future;
    co_return answer;
}

class FeedGifPickerTest : public QObject {
    Q_OBJECT

    QList<PendingSearch> searches;
    // Windows hold a bare pointer to this clock, so it has to outlive them. The context, their
    // parent, is reset in cleanup, before init replaces the clock.
    std::unique_ptr<platform::ManualClock> clock;
    const workspace::FeedGifLibrary library{QStringLiteral("key-12345678"), QStringLiteral("customer-1"), QStringLiteral("high")};
    std::unique_ptr<QWidget> context;

    static std::string at(const std::string& path) { return "https://media.example.net/" + path; }
    // One search result with two renditions: a GIF of 400 by 300 under md and a WebP of 200 by 150
    // under sm. Both addresses are on the media host that open() allows.
    static Json result(const std::string& name)
    {
        const Json entry{{"url", at(name + ".gif")}, {"width", 400}, {"height", 300}};
        const Json tile{{"url", at(name + "-sm.webp")}, {"width", 200}, {"height", 150}};
        return Json{{"type", "gif"}, {"title", name}, {"file", Json{{"md", Json{{"gif", entry}}}, {"sm", Json{{"webp", tile}}}}}};
    }
    // The result list sits two levels deep, under data and again data, with has_next beside the
    // inner one. Passing more as true with no names makes the contradictory answer that
    // anEmptyPageEndsPaging needs.
    static FeedGifAnswer page(const QStringList& names, bool more)
    {
        Json data = Json::array();
        for (const QString& name : names) {
            data.push_back(result(name.toStdString()));
        }
        return FeedGifAnswer{200, models::encodeJson(Json{{"data", Json{{"data", data}, {"has_next", more}}}})};
    }
    // Numbers start at 0, so names("a", 3) gives a0, a1, a2 and the tile feed-gif-2 carries the
    // title a2.
    static QStringList names(const QString& stem, int count)
    {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list << stem + QString::number(i);
        }
        return list;
    }
    FeedGifWindow* open()
    {
        FeedGifWindowOptions options;
        // Without the manual clock the typing pause would run in real time and the exact
        // millisecond checks could not hold.
        options.timers = clock.get();
        options.hosts = QStringList{QStringLiteral("media.example.net")};
        options.apiHost = QStringLiteral("api.example.net");
        auto* window = new FeedGifWindow(context.get(), library, options);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
        return window;
    }
    // Finishing the promise does not by itself update the window; the short wait runs the event
    // loop so that the suspended search can resume and show its results.
    void answer(qsizetype index, const FeedGifAnswer& reply)
    {
        searches[index].answer->addResult(reply);
        searches[index].answer->finish();
        QTest::qWait(10);
    }

private Q_SLOTS:
    void init()
    {
        searches.clear();
        clock = std::make_unique<platform::ManualClock>();
        context = std::make_unique<QWidget>();
        context->resize(1440, 900);
        // The lambda is no coroutine itself: it records the search at once and leaves the waiting
        // to awaitAnswer. So searches.size() is right immediately after a click, with no event
        // loop in between.
        workspace::setFeedGifFetch([this](QUrl url) {
            auto promise = std::make_shared<QPromise<FeedGifAnswer>>();
            promise->start();
            searches.append(PendingSearch{url, promise});
            return awaitAnswer(promise->future());
        });
    }
    void cleanup()
    {
        // Every search ends with an answer: an abandoned promise would end its
        // waiter without a result.
        for (const PendingSearch& search : searches) {
            // Searches the test has answered already are skipped, since a promise is finished
            // once.
            if (!search.answer->future().isFinished()) {
                search.answer->addResult(page({}, false));
                search.answer->finish();
            }
        }
        QTest::qWait(10);
        // Comes after the wait, so the resumed searches finish while the replacement is still in
        // place.
        workspace::resetFeedGifFetch();
        context.reset();
    }

    void opensOnMemeGifs()
    {
        FeedGifWindow* window = open();
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.first().words(), QStringLiteral("meme"));
        QCOMPARE(searches.first().page(), 1);
        // The word meme is searched among the GIFs; the memes kind has a path of its own.
        QVERIFY(!searches.first().memes());
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("feed-gif-progress"))->isVisibleTo(window));
        answer(0, page(names(QStringLiteral("a"), 3), true));
        QCOMPARE(window->picks().size(), 3);
        QVERIFY(window->more());
        QCOMPARE(window->findChild<QAbstractButton*>(QStringLiteral("feed-gif-2"))->accessibleName(), QStringLiteral("a2"));
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("feed-gif-progress"))->isVisibleTo(window));
        QCOMPARE(window->size(), QSize(520, 640));
    }

    void shelves()
    {
        QCOMPARE(feedGifShelves().size(), 21);
        QCOMPARE(feedGifShelves().at(1).label, QStringLiteral("Trending"));
        QCOMPARE(feedGifShelves().last().words, QStringLiteral("dog meme"));
        FeedGifWindow* window = open();
        auto* memes = window->findChild<QPushButton*>(QStringLiteral("feed-gif-shelf-Memes"));
        auto* trending = window->findChild<QPushButton*>(QStringLiteral("feed-gif-shelf-Trending"));
        QVERIFY(memes->isChecked() && !trending->isChecked());
        trending->click();
        QCOMPARE(searches.size(), 2);
        // Trending is told by its path rather than by search words.
        QVERIFY(searches.last().url.path().endsWith(QLatin1String("/gifs/trending")));
        QVERIFY(trending->isChecked() && !memes->isChecked());
        // A typed word takes the chosen look off every chip.
        QTest::keyClicks(window->searchField(), QStringLiteral("x"));
        QVERIFY(!trending->isChecked());
    }

    void typingAndClearingInThePauseSendsNothing()
    {
        FeedGifWindow* window = open();
        QTest::keyClicks(window->searchField(), QStringLiteral("cat"));
        // Less than the pause of 450 ms, so cat is never sent. The three backspaces then start the
        // pause anew.
        clock->advance(300);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window->searchField(), Qt::Key_Backspace);
        }
        // Stops one millisecond short of the pause, counted from the last backspace; the next step
        // completes it.
        clock->advance(449);
        QCOMPARE(searches.size(), 1);
        clock->advance(1);
        QCOMPARE(searches.size(), 1); // the emptied field asks the shelf's "meme", already asked
        // The blanks around the word are trimmed before it is sent.
        QTest::keyClicks(window->searchField(), QStringLiteral(" dog "));
        clock->advance(450);
        QCOMPARE(searches.size(), 2);
        QCOMPARE(searches.last().words(), QStringLiteral("dog"));
        QCOMPARE(window->asked(), QStringLiteral("dog"));
    }

    void onlyTheNewestLoadCounts()
    {
        FeedGifWindow* window = open();
        window->findChild<QPushButton*>(QStringLiteral("feed-gif-kind-memes"))->click();
        QCOMPARE(searches.size(), 2);
        QVERIFY(searches.last().memes());
        QCOMPARE(window->kind(), FeedGifKind::memes);
        // Answered in reverse order: the newer search first, then the one it replaced. The late
        // answer brings five results and a further page, so two picks and no further page show
        // that it was dropped whole.
        answer(1, page(names(QStringLiteral("meme"), 2), false));
        answer(0, page(names(QStringLiteral("gif"), 5), true));
        QCOMPARE(window->picks().size(), 2);
        QCOMPARE(window->picks().first().title, QStringLiteral("meme0"));
        QVERIFY(!window->loading());
        QVERIFY(!window->more());
    }

    void anEmptyPageEndsPaging()
    {
        FeedGifWindow* window = open();
        // The answer claims a further page but holds no results. Believing it could keep the
        // window asking for page after page.
        answer(0, page({}, true));
        QVERIFY(!window->more());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("feed-gif-empty"))->text(), QStringLiteral("No GIFs for these words."));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("feed-gif-empty"))->isVisibleTo(window));
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("feed-gif-retry"))->isVisibleTo(window));
    }

    void aFailedFurtherPageKeepsTheGrid()
    {
        FeedGifWindow* window = open();
        // Enough tiles to overflow the window, as the next page is asked for by scrolling. The
        // scroll range is known only after layout, hence the retrying check.
        answer(0, page(names(QStringLiteral("a"), 24), true));
        QScrollBar* bar = window->scroller()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QCOMPARE(searches.size(), 2);
        QCOMPARE(searches.last().page(), 2);
        answer(1, FeedGifAnswer{500, QByteArray()});
        QCOMPARE(window->picks().size(), 24);
        // The failure leaves the page count at 1 and paging open, so the same page 2 can be asked
        // for again.
        QVERIFY(window->more());
        QCOMPARE(window->pages(), 1);
        QVERIFY(window->scroller()->isVisibleTo(window));
        // A scroll bar reports only changes of value. It already stands at its maximum, so setting
        // that again would trigger nothing; one step back does, and is still near enough to the
        // end to load.
        bar->setValue(bar->maximum() - 1);
        QCOMPARE(searches.size(), 3);
        QCOMPARE(searches.last().page(), 2);
    }

    void aFailedFirstPageOffersTryAgain()
    {
        FeedGifWindow* window = open();
        answer(0, FeedGifAnswer{500, QByteArray()});
        auto* empty = window->findChild<QLabel*>(QStringLiteral("feed-gif-empty"));
        QCOMPARE(empty->text(), QStringLiteral("GIFs could not be loaded. Try again."));
        auto* retry = window->findChild<QPushButton*>(QStringLiteral("feed-gif-retry"));
        QVERIFY(retry->isVisibleTo(window));
        // The retry repeats page 1, since the failed load did not count as a page.
        retry->click();
        QCOMPARE(searches.size(), 2);
        QCOMPARE(searches.last().page(), 1);
    }

    // A build that names no search or no media host asks nothing and says
    // so, without a retry; the member can still pick a file.
    void aBuildWithoutHostsSaysSoWithoutRetry_data()
    {
        QTest::addColumn<QString>("apiHost");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("no search host") << QString() << QStringList{QStringLiteral("media.example.net")};
        QTest::newRow("no media host") << QStringLiteral("api.example.net") << QStringList{};
    }
    void aBuildWithoutHostsSaysSoWithoutRetry()
    {
        QFETCH(QString, apiHost);
        QFETCH(QStringList, hosts);
        FeedGifWindowOptions options;
        options.timers = clock.get();
        options.hosts = hosts;
        options.apiHost = apiHost;
        auto* window = new FeedGifWindow(context.get(), library, options);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
        QTest::qWait(10);
        QVERIFY(searches.isEmpty());
        QVERIFY(!window->loading());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("feed-gif-empty"))->text(), FeedGifWindow::notSetUpSentence);
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("feed-gif-empty"))->isVisibleTo(window));
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("feed-gif-retry"))->isVisibleTo(window));
        QVERIFY(window->findChild<QAbstractButton*>(QStringLiteral("feed-gif-device"))->isVisibleTo(window));
        // Typing must not get round the missing host either: even after the full pause nothing is
        // sent and the sentence stays.
        window->searchField()->setText(QStringLiteral("cats"));
        clock->advance(FeedGifWindow::typingPauseMs);
        QVERIFY(searches.isEmpty());
        QCOMPARE(window->error(), FeedGifWindow::notSetUpSentence);
        window->close();
    }

    void answers_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("a tile") << "feed-gif-1";
        QTest::newRow("from this device") << "feed-gif-device";
        QTest::newRow("close") << "feed-gif-close";
    }
    void answers()
    {
        QFETCH(QString, control);
        FeedGifWindowOptions options;
        options.timers = clock.get();
        options.hosts = QStringList{QStringLiteral("media.example.net")};
        options.apiHost = QStringLiteral("api.example.net");
        // The task is started but not awaited, because it ends only when the member chooses and
        // the test has to click in the meantime.
        auto outcome = testing::started(showFeedGifPicker(context.get(), library, options));
        FeedGifWindow* window = context->findChild<FeedGifWindow*>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("feed-gif-window"));
        answer(0, page(names(QStringLiteral("a"), 3), false));
        // Results arriving do not end the picker; only a choice or closing does.
        QVERIFY(!outcome->done);
        window->findChild<QAbstractButton*>(control)->click();
        QTRY_VERIFY(outcome->done);
        const std::optional<FeedGifChoice> choice = *outcome->value;
        // Closing gives no choice at all, which differs from choosing the device: that is a choice
        // with its flag set and no pick.
        if (control == u"feed-gif-close") {
            QVERIFY(!choice);
        } else if (control == u"feed-gif-device") {
            QVERIFY(choice && choice->device && !choice->pick);
        } else {
            QVERIFY(choice && !choice->device && choice->pick);
            QCOMPARE(choice->pick->title, QStringLiteral("a1"));
        }
        // The window must also be gone afterwards; its deletion may need the event loop, so the
        // check retries.
        QTRY_VERIFY(!context->findChild<FeedGifWindow*>());
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        // 520 by 640 is the largest size. On a 900 wide screen a height of 500 gives 420, 80 less;
        // on a 500 wide one 400 gives 352, 48 less. Narrow screens lose 20 in width, so 400 gives
        // 380. The tiny row keeps 320 although the screen is only 300 high, so there the minimum
        // wins.
        QTest::newRow("desktop") << QSize(1440, 900) << QSize(520, 640);
        QTest::newRow("short") << QSize(900, 500) << QSize(520, 420);
        QTest::newRow("tiny") << QSize(700, 300) << QSize(520, 320);
        QTest::newRow("narrow") << QSize(400, 700) << QSize(380, 640);
        QTest::newRow("narrow and short") << QSize(500, 400) << QSize(480, 352);
    }
    void sizes()
    {
        QFETCH(QSize, screen);
        QTEST(feedGifWindowSize(screen), "window");
    }
};

VELK_TEST_MAIN(FeedGifPickerTest)
#include "test_feed_gif_picker.moc"
