/*
 * Drives the feed composer through its widgets and checks both what the form shows and the JSON
 * bodies it posts. A fake service answers the requests, and a scripted media seam takes the place
 * of the file dialogs and uploads. The test slots share that script and one composer: init()
 * resets them and signs in, make() builds the composer, and cleanup() destroys it. A test scripts
 * its picks and answers first, then types and clicks, then waits on the composer's state before it
 * reads posts() or uploads. The last slot opens the composer through the navigator instead, to
 * check what the route returns.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"
#include "workspace/ui/feed/compose/quenzar_feed_composer.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/compose/quenzar_feed_mentions.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::_FeedComposer;
using velk::ui::FeedComposerInputs;
using velk::ui::FeedComposerMedia;
using velk::ui::FeedPickedStrip;

namespace {

// A missing height stays nullopt rather than 0. No picture bytes are set, so what tells items
// apart later is the name, which upload() records and turns into the key.
velk::workspace::FeedPicked photoOf(int width, std::optional<int> height, const QString& name)
{
    velk::workspace::FeedPicked picked;
    picked.outgoing.kind = u"image"_s;
    picked.outgoing.name = name;
    picked.outgoing.width = width;
    picked.outgoing.height = height;
    return picked;
}

// Starts from photoOf() and then overwrites the kind, so a video differs from a photo here in
// kind, name and size alone.
velk::workspace::FeedPicked videoOf()
{
    velk::workspace::FeedPicked picked = photoOf(1920, 1080, u"clip.mp4"_s);
    picked.outgoing.kind = u"video"_s;
    return picked;
}

// Two accounts are needed: a1 is the one signed in with, and a2 is there for the test that
// switches accounts between choosing the P&L and publishing.
const QByteArray accounts = R"({"accounts":[{"id":"a1","broker":"Pepper","login":"98765"},{"id":"a2"}]})";

// The picker dialog that opened last, once its read has ended.
template <typename Picker> Picker* openPicker()
{
    Picker* found = nullptr;
    // qWaitFor keeps the event loop running, so the picker's own request can finish meanwhile. The
    // scan does not stop at the first match, so a later window in the list replaces an earlier
    // one. On timeout the result is null.
    QTest::qWaitFor([&found] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            if (auto* picker = window->findChild<Picker*>(); picker && !picker->loading())
                found = picker;
        }
        return found != nullptr;
    });
    return found;
}

} // namespace

// The slots run one after another on the same object, so whatever a test changes here reaches the
// next one unless init() puts it back.
class TestFeedComposer : public QObject {
    Q_OBJECT

    StoreFixture f;
    // The media seam's script.
    QList<velk::workspace::FeedPicks> picks;
    QStringList uploads;           // names of the uploads started
    QList<QString> uploadFailures; // per upload in order: "" succeeds, else the failure's sentence
    // At 0 upload() skips its sleep. A positive value holds an upload open long enough to look at
    // the form while it is publishing.
    int uploadWaitMs = 0;
    // Read through the seam when the composer asks, so a test sets it before make().
    int limit = 4;
    // Declared last and so destroyed first: the composer refers to the store, and its media
    // callbacks to the members above.
    std::unique_ptr<_FeedComposer> composer;

    // An empty script is the failing pick. As this is a coroutine, the exception is kept in the
    // task and reaches whoever awaits it, not the caller that starts it.
    QCoro::Task<velk::workspace::FeedPicks> nextPick()
    {
        if (picks.isEmpty())
            throw velk::workspace::VelkApiError(u"no file"_s);
        co_return picks.takeFirst();
    }

    // The parameters are taken by value because the coroutine can suspend in its sleep; references
    // to the caller's arguments could dangle by the time it resumes.
    QCoro::Task<QString> upload(velk::chat::ChatOutgoing outgoing, std::function<void(double)> onProgress,
                                std::function<bool()> cancelled)
    {
        // Recorded before anything can fail, so the list holds attempts, not successes: a retried
        // photo appears twice.
        uploads << outgoing.name;
        onProgress(0.5);
        if (uploadWaitMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(uploadWaitMs));
        // Asked after the sleep, so that a composer closed during the wait is noticed. A cancelled
        // upload leaves uploadFailures untouched.
        if (cancelled())
            throw velk::workspace::VelkApiError(u"Cancelled."_s);
        // A used-up list means success, so a test lists outcomes just as far as the failure it
        // wants: {"", "The upload stopped."} passes the first upload, fails the second and passes
        // those after it.
        const QString failure = uploadFailures.isEmpty() ? QString() : uploadFailures.takeFirst();
        if (!failure.isEmpty())
            throw velk::workspace::VelkApiError(failure);
        co_return u"key-"_s + outgoing.name;
    }

    // The callbacks capture this, so a composer must not outlive the test object. The photo
    // callback ignores its number, which lets a script hand over more photos than there is room
    // for.
    FeedComposerMedia media()
    {
        FeedComposerMedia seam;
        // A plain lambda that forwards to a member coroutine. Were the lambda itself the
        // coroutine, its capture would live in the lambda object and not in the coroutine frame,
        // and could be gone after a suspension.
        seam.photos = [this](velk::workspace::VelkStore&, int) { return nextPick(); };
        seam.video = [this](velk::workspace::VelkStore&, std::function<void(double)>) { return nextPick(); };
        seam.upload = [this](velk::workspace::VelkApi&, velk::chat::ChatOutgoing outgoing, QString,
                             std::function<void(double)> onProgress, std::function<bool()> cancelled) {
            return upload(std::move(outgoing), std::move(onProgress), std::move(cancelled));
        };
        seam.photoLimit = [this](velk::workspace::VelkStore&) { return limit; };
        return seam;
    }

    // Starts with the features switched on; a test that wants a reduced form turns flags off on
    // the returned copy before make().
    FeedComposerInputs inputs(const QString& topic = u"idea"_s)
    {
        FeedComposerInputs in;
        in.owner = StoreFixture::memberId;
        in.author = u"Ann Trader"_s;
        in.topic = topic;
        in.mediaOn = in.levelsOn = in.tradesOn = in.pnlOn = in.mentionsOn = true;
        return in;
    }

    // Replaces any earlier composer. It has to be shown because several tests ask isVisible(),
    // which is false for children of a hidden window; the empty wait lets pending events run
    // before the first lookup.
    _FeedComposer* make(FeedComposerInputs in)
    {
        composer = std::make_unique<_FeedComposer>(*f.store, std::move(in), media());
        composer->resize(800, 1000);
        composer->show();
        QTest::qWait(0);
        return composer.get();
    }

    // Looks the widget up afresh on each call and gives null when there is none, which tests use
    // to check that a part of the form has gone.
    template <typename T = QWidget> T* find(const QString& key) const { return composer->findChild<T*>(key); }
    QPushButton* publish() const { return find<QPushButton>(u"feed-publish"_s); }
    // Replaces the whole text at once and sends no key events. The mention test therefore types
    // with QTest::keyClicks instead.
    void type(const QString& key, const QString& text)
    {
        if (auto* edit = find<QPlainTextEdit>(key))
            edit->setPlainText(text);
        else
            find<QLineEdit>(key)->setText(text);
    }
    // Events are handled before the lookup, so that widgets created or deleted by an earlier step
    // are settled, and again after the click, so that its queued effects are in place on return.
    // Clicking a disabled button does nothing.
    void click(const QString& key)
    {
        QTest::qWait(0);
        auto* button = find<QAbstractButton>(key);
        QVERIFY2(button, qPrintable(key));
        button->click();
        QTest::qWait(0);
    }

    // Bodies come in the order the service received them, whatever it answered, so a refused post
    // counts as well. Other methods on the same path are left out.
    QList<Json> posts() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath)) {
            if (request.method == "POST")
                bodies << velk::models::decodeJson(request.body);
        }
        return bodies;
    }

    // Publishes and waits until publishing has ended.
    void publishNow()
    {
        // The button must be enabled, since click() on a disabled one would do nothing and the
        // wait below would pass at once. Returning says that publishing ended, not that it
        // succeeded: callers look at the notice or at posts().
        QVERIFY(publish()->isEnabled());
        publish()->click();
        QTRY_VERIFY(!composer->state().publishing);
    }

    // The pick is queued before the click because the click may ask for it straight away.
    // Returning means the composer has finished preparing, with or without new items.
    void pickPhotos(QList<velk::workspace::FeedPicked> items, const QString& notice = {})
    {
        picks << velk::workspace::FeedPicks{notice, std::move(items)};
        click(u"feed-attach-photo"_s);
        QTRY_VERIFY(!composer->state().preparing);
    }

    // Every later post gets this answer.
    void answerPosts(int status, const QByteArray& body)
    {
        // Cleared first so that the answer set by init() does not remain beside the new one.
        f.fake.clearReplies();
        f.fake.on("POST", velk::workspace::feedPath, ScriptedReply::json(status, body));
    }

    // The answer must be in place before the load, and the load is awaited so that the composer
    // finds the accounts in the store. Clearing the requests keeps this setup out of what the
    // tests count.
    void signInWithAccounts()
    {
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, accounts));
        f.signIn(u"a1"_s);
        velk::testing::awaitTask(f.store->load(u"account-slots"_s, u"/api/accounts/summary"_s));
        f.fake.clearRequests();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // Signing in comes before answerPosts(), which clears the replies that the account load needs.
    // The default answer is an error, so a test that wants a post to succeed has to say so.
    void init()
    {
        f.reset();
        picks.clear();
        uploads.clear();
        uploadFailures.clear();
        uploadWaitMs = 0;
        limit = 4;
        signInWithAccounts();
        answerPosts(500, R"({"error":"Velk is busy."})");
    }

    // The composer goes before the next init() resets the store it refers to.
    void cleanup() { composer.reset(); }

    // Spaces and line breaks count as no text. With a photo attached the text becomes optional, so
    // the same blanks no longer hold Publish back, and the label says so.
    void blanksAloneCannotBePublished()
    {
        make(inputs());
        type(u"feed-composer-body"_s, u"   \n "_s);
        QVERIFY(!publish()->isEnabled());
        QCOMPARE(find<QLabel>(u"feed-composer-body-label"_s)->text(), u"Post"_s);
        pickPhotos({photoOf(800, 600, u"a.jpg"_s)});
        QVERIFY(publish()->isEnabled());
        QCOMPARE(find<QLabel>(u"feed-composer-body-label"_s)->text(), u"Post (optional)"_s);
    }

    // Rows with a notice are refused and send nothing; the others give the exact level fields. The
    // ratio is reward over risk: 1000, 990, 1150 gives 150 / 10 = 15, and 100, 95, 110 gives 10 /
    // 5, shown as 2.0.
    void levels_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QString>("notice"); // empty: sent
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QByteArray>("sent"); // the levels part of the body
        // The grouping commas are accepted in the fields and gone from the numbers sent.
        QTest::newRow("long with grouped prices")
            << u"long"_s << QStringList{u"1,000"_s, u"990"_s, u"1,150"_s} << u"4h"_s << QString() << u"Risk 1 : Reward 15"_s
            << QByteArray(R"({"direction":"long","entry":1000,"stop":990,"target":1150,"timeframe":"4h"})");
        QTest::newRow("long below 10")
            << u"long"_s << QStringList{u"100"_s, u"95"_s, u"110"_s} << QString() << QString() << u"Risk 1 : Reward 2.0"_s
            << QByteArray(R"({"direction":"long","entry":100,"stop":95,"target":110})");
        // The target is on the right side for a short, 90 below 100, but the stop of 99 is below
        // the entry too, which is enough to refuse.
        QTest::newRow("short the wrong way")
            << u"short"_s << QStringList{u"100"_s, u"99"_s, u"90"_s} << QString()
            << u"For a short idea the stop is above the entry and the target below it."_s << QString() << QByteArray();
        QTest::newRow("prices without a direction")
            << QString() << QStringList{u"100"_s, u"95"_s, u"110"_s} << QString()
            << u"Choose Long or Short for the prices, or clear them."_s << QString() << QByteArray();
        // Text that is no number gets the sentence about the order of the prices, not one of its
        // own.
        QTest::newRow("a price that is no number")
            << u"long"_s << QStringList{u"abc"_s, u"95"_s, u"110"_s} << QString()
            << u"For a long idea the stop is below the entry and the target above it."_s << QString() << QByteArray();
        // Blank prices count as missing, and a timeframe without prices is left out of the body,
        // so the post goes out with no level fields.
        QTest::newRow("a timeframe alone") << QString() << QStringList{u""_s, u" "_s, u""_s} << u"1h"_s << QString()
                                           << QString() << QByteArray("{}");
    }

    // The chips are clicked just for the values a row gives, since an empty direction or timeframe
    // means none was chosen.
    void levels()
    {
        QFETCH(QString, direction);
        QFETCH(QStringList, prices);
        QFETCH(QString, timeframe);
        QFETCH(QString, notice);
        QFETCH(QString, ratio);
        QFETCH(QByteArray, sent);
        answerPosts(200, R"({"post":{"id":"p1"}})");
        make(inputs());
        type(u"feed-composer-body"_s, u"Gold looks strong"_s);
        if (!direction.isEmpty())
            click(u"feed-level-chip-"_s + direction);
        if (!timeframe.isEmpty())
            click(u"feed-level-chip-"_s + timeframe);
        type(u"feed-level-entry"_s, prices.at(0));
        type(u"feed-level-stop"_s, prices.at(1));
        type(u"feed-level-target"_s, prices.at(2));
        // Checked before publishing, as the ratio follows the typed prices and needs no post.
        if (!ratio.isEmpty())
            QCOMPARE(find<QLabel>(u"feed-levels-ratio"_s)->text(), ratio);
        publishNow();
        if (!notice.isEmpty()) {
            QCOMPARE(composer->state().notice, notice);
            QCOMPARE(posts().size(), 0);
            return;
        }
        QCOMPARE(posts().size(), 1);
        const Json body = posts().first();
        // The fields are copied in a fixed order, so this compares which ones were sent and their
        // values. Starting from an object rather than null makes a post without levels read {}.
        Json levels = Json::object();
        for (const char* key : {"direction", "entry", "stop", "target", "timeframe"}) {
            if (body.contains(key))
                levels[key] = body[key];
        }
        QCOMPARE(velk::models::encodeJson(levels), sent);
    }

    // The notice ends a form taller than the window: when it appears the form
    // scrolls to it, so that a refused Publish is seen to say why.
    void aNoticeComesIntoView()
    {
        make(inputs());
        // Low enough that the end of the form lies outside the window; the short wait lets the
        // layout take the new size.
        composer->resize(800, 420);
        QTest::qWait(20);
        auto* notice = find<QWidget>(u"feed-composer-notice"_s);
        QVERIFY(notice);
        type(u"feed-composer-body"_s, u"Gold looks strong"_s);
        click(u"feed-level-chip-long"_s);
        // Refused either way: the entry is no number, and even 2650 would leave the stop of 2660
        // above it for a long.
        type(u"feed-level-entry"_s, u"2650abc"_s);
        type(u"feed-level-stop"_s, u"2660"_s);
        type(u"feed-level-target"_s, u"2640"_s);
        auto* scroll = composer->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Starting from the top makes the later value above 0 proof that the form scrolled by
        // itself.
        scroll->verticalScrollBar()->setValue(0);
        QTest::qWait(20);
        QVERIFY(notice->visibleRegion().isEmpty());
        publishNow();
        QVERIFY(!composer->state().notice.isEmpty());
        QTRY_VERIFY(!notice->visibleRegion().isEmpty());
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    // The post's id stays the same while the inputs do, so a repeated Publish sends the same id
    // again; a changed input gets a new one. The default error answer keeps the form open for
    // three publishes, the last after a photo was removed.
    void identityFollowsTheInputs()
    {
        make(inputs());
        type(u"feed-composer-body"_s, u"Gold"_s);
        click(u"feed-level-chip-1h"_s);
        pickPhotos({photoOf(800, 600, u"a.jpg"_s), photoOf(800, 600, u"b.jpg"_s)});
        publishNow();
        // A chip off and on again is the same input.
        click(u"feed-level-chip-4h"_s);
        click(u"feed-level-chip-1h"_s);
        publishNow();
        click(u"feed-picked-remove-1"_s);
        QTRY_COMPARE(composer->state().picked.size(), qsizetype(1));
        publishNow();
        const QList<Json> sent = posts();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0)["id"], sent.at(1)["id"]);
        QVERIFY(sent.at(1)["id"] != sent.at(2)["id"]);
        QCOMPARE(QString::fromStdString(sent.at(0)["id"].get<std::string>()).size(), 36);
        QCOMPARE(composer->state().notice, u"Velk is busy."_s);
        // The keys stay on the items: nothing was uploaded twice.
        QCOMPARE(uploads, (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
        QCOMPARE(velk::models::encodeJson(sent.at(2)["media"]), QByteArray(R"(["key-a.jpg"])"));
    }

    // The first publish uploads a.jpg, fails on b.jpg and stops before c.jpg and before any post.
    // The second starts at b.jpg, because a.jpg already has its key, and the media list still
    // follows the order of picking.
    void failedUploadResumesWhereItStopped()
    {
        make(inputs());
        pickPhotos({photoOf(1, 1, u"a.jpg"_s), photoOf(1, 1, u"b.jpg"_s), photoOf(1, 1, u"c.jpg"_s)});
        uploadFailures = {QString(), u"The upload stopped."_s};
        publishNow();
        QCOMPARE(composer->state().notice, u"The upload stopped."_s);
        QCOMPARE(posts().size(), 0);
        publishNow();
        QCOMPARE(uploads, (QStringList{u"a.jpg"_s, u"b.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}));
        QCOMPARE(velk::models::encodeJson(posts().first()["media"]),
                 QByteArray(R"(["key-a.jpg","key-b.jpg","key-c.jpg"])"));
    }

    void journalBodyKeepsItsKeyOrder()
    {
        // Matched on the query, not the path. Returning nullopt passes a request on, so the post
        // still gets the default error; its body is recorded all the same, and that is what this
        // test reads.
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.query.hasQueryItem(u"trades"_s))
                return ScriptedReply::json(200, R"({"trades":[{"ticket":77,"symbol":"XAUUSD.m","side":"buy",
                    "open":2000,"close":2010,"result":"win","net":10,"currency":"USD"}]})");
            if (request.method == "GET" && request.query.hasQueryItem(u"search"_s))
                return ScriptedReply::json(200, R"({"traders":[{"id":"t-john","name":"John Smith"}]})");
            return std::nullopt;
        });
        make(inputs(u"journal"_s));
        type(u"feed-composer-title"_s, u"Closed gold"_s);
        auto* body = find<QPlainTextEdit>(u"feed-composer-body"_s);
        // Focus and real key events are needed here, as the mention search starts from what is
        // typed at the cursor.
        body->setFocus();
        QTest::keyClicks(body, u"Took profit @jo"_s);
        // The search waits for a pause in typing. Moving the fixture's clock by that pause starts
        // it without a real delay.
        f.clock->advance(velk::ui::FeedMentioner::pauseMs);
        QTRY_COMPARE(composer->mentioner()->traders().size(), size_t(1));
        // Picking replaces the typed @jo with the full name and a space, as the body sent below
        // shows, while the trader's id travels apart in mentions.
        composer->mentioner()->pick(composer->mentioner()->traders().front());
        click(u"feed-attach-trade"_s);
        auto* picker = openPicker<velk::ui::_FeedTradePicker>();
        QVERIFY(picker);
        QTest::mouseClick(picker->findChild<QWidget*>(u"feed-choice-77"_s), Qt::LeftButton);
        QTRY_VERIFY(find(u"feed-picked-trade"_s));
        // The trade fills in the market without its suffix: XAUUSD.m becomes XAUUSD.
        QCOMPARE(find<QLineEdit>(u"feed-composer-market"_s)->text(), u"XAUUSD"_s);
        click(u"feed-show-amount"_s);
        publishNow();
        const Json sent = posts().first();
        // Reading the keys one by one checks their order in the body, which comparing single
        // values would miss. The ticket arrives as the number 77 and is sent as text.
        QStringList keys;
        for (const auto& item : sent.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{u"action"_s, u"id"_s, u"topic"_s, u"symbol"_s, u"title"_s, u"body"_s, u"trade"_s, u"mentions"_s}));
        QCOMPARE(velk::models::encodeJson(sent["trade"]), QByteArray(R"({"accountId":"a1","ticket":"77","showAmount":true})"));
        QCOMPARE(velk::models::encodeJson(sent["mentions"]), QByteArray(R"(["t-john"])"));
        QCOMPARE(QString::fromStdString(sent["body"].get<std::string>()), u"Took profit @John Smith "_s);
    }

    // A chosen P&L belongs to the account it was read for. After a switch to a2 Publish refuses,
    // drops it and asks for a new choice, rather than posting the figures of a1.
    void pnlAfterAnAccountSwitch()
    {
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.query.hasQueryItem(u"pnl"_s))
                return ScriptedReply::json(200, R"({"result":"profit","net":5,"currency":"USD"})");
            return std::nullopt;
        });
        make(inputs(u"journal"_s));
        type(u"feed-composer-body"_s, u"My day"_s);
        click(u"feed-share-pnl"_s);
        auto* picker = openPicker<velk::ui::_FeedPnlPicker>();
        QVERIFY(picker);
        // Attach is enabled once the picker has its figures, so clicking earlier would do nothing.
        QTRY_VERIFY(picker->attach()->isEnabled());
        picker->attach()->click();
        QTRY_VERIFY(find(u"feed-picked-pnl"_s));
        f.store->setAccount(u"a2"_s);
        publishNow();
        QCOMPARE(composer->state().notice, u"You opened another trading account. Choose the P&L again."_s);
        QVERIFY(!composer->state().pnl);
        QCOMPARE(posts().size(), 0);
    }

    // The P&L belongs to the journal form. Changing to an idea drops it at once from the state and
    // shows the position link and the levels in its place.
    void topicChangeDropsTheAttachment()
    {
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.query.hasQueryItem(u"pnl"_s))
                return ScriptedReply::json(200, R"({"result":"profit","net":5,"currency":"USD"})");
            return std::nullopt;
        });
        make(inputs(u"journal"_s));
        click(u"feed-share-pnl"_s);
        auto* picker = openPicker<velk::ui::_FeedPnlPicker>();
        QTRY_VERIFY(picker->attach()->isEnabled());
        picker->attach()->click();
        QTRY_VERIFY(composer->state().pnl);
        // A journal post carries one attachment at a time, so with a P&L chosen the trade button
        // offers to replace it.
        QCOMPARE(find<QPushButton>(u"feed-attach-trade"_s)->text(), u"Attach a closed trade instead"_s);
        click(u"feed-topic-idea"_s);
        QVERIFY(!composer->state().pnl);
        QTRY_VERIFY(!find(u"feed-picked-pnl"_s));
        QVERIFY(find(u"feed-link-position"_s));
        QVERIFY(find(u"feed-composer-levels"_s)->isVisible());
    }

    // With media, trades and P&L off, their rows still exist but are hidden, which is why they are
    // checked with isVisible() and not for null. The post refers to the quoted one by its id.
    void quotingComposer()
    {
        answerPosts(200, R"({"post":{"id":"p2"}})");
        FeedComposerInputs in = inputs(u"question"_s);
        in.mediaOn = in.tradesOn = in.pnlOn = false;
        in.quote = velk::models::decodeJson(R"({"id":"7f1c","author":"Bo","topic":"question","body":"Why?"})");
        make(in);
        QVERIFY(find(u"feed-composer-quote"_s));
        QVERIFY(!find(u"feed-media-row"_s)->isVisible());
        QVERIFY(!find(u"feed-composer-attachments"_s)->isVisible());
        QCOMPARE(find<QPlainTextEdit>(u"feed-composer-body"_s)->placeholderText(), u"What do you make of this post?"_s);
        type(u"feed-composer-body"_s, u"Because"_s);
        publishNow();
        QCOMPARE(QString::fromStdString(posts().first()["quoteOf"].get<std::string>()), u"7f1c"_s);
    }

    // The expected widths agree with 84 * width / height held between 64 and 132: 4000 x 3000
    // gives 112, 1000 x 3000 gives 28 and is raised to 64, and 1920 x 1080 gives about 149 and is
    // cut to 132. A missing height or a width of 0 gives 84.
    void tileWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height"); // 0: missing
        QTest::addColumn<int>("tile");
        QTest::newRow("landscape") << 4000 << 3000 << 112;
        QTest::newRow("tall portrait") << 1000 << 3000 << 64;
        QTest::newRow("no height") << 1000 << 0 << 84;
        QTest::newRow("wide") << 1920 << 1080 << 132;
        QTest::newRow("below 1") << 0 << 500 << 84;
    }

    void tileWidths()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, tile);
        QCOMPARE(FeedPickedStrip::tileWidth(width, height ? std::optional<int>(height) : std::nullopt), tile);
    }

    // Three of five places are taken, so of the four photos offered next d and e are kept and f
    // and g dropped, while the notice that came with the pick is still shown. One photo is enough
    // to disable the video button.
    void pickingKeepsToTheRoom()
    {
        limit = 5;
        make(inputs());
        pickPhotos({photoOf(1, 1, u"a"_s), photoOf(1, 1, u"b"_s), photoOf(1, 1, u"c"_s)});
        QCOMPARE(find<QPushButton>(u"feed-attach-photo"_s)->text(), u"Photo 3/5"_s);
        QVERIFY(!find<QPushButton>(u"feed-attach-video"_s)->isEnabled());
        pickPhotos({photoOf(1, 1, u"d"_s), photoOf(1, 1, u"e"_s), photoOf(1, 1, u"f"_s), photoOf(1, 1, u"g"_s)},
                   u"A photo was too large. The limit is 8.0 MB."_s);
        QCOMPARE(composer->state().picked.size(), qsizetype(5));
        QCOMPARE(composer->state().picked.last()->picked.outgoing.name, u"e"_s);
        QCOMPARE(composer->state().notice, u"A photo was too large. The limit is 8.0 MB."_s);
        QVERIFY(!find<QPushButton>(u"feed-attach-photo"_s)->isEnabled());
        // A failed pick adds nothing and says so.
        click(u"feed-picked-remove-0"_s);
        QTRY_COMPARE(composer->state().picked.size(), qsizetype(4));
        // The script is empty by now, so the pick throws. The composer shows its own sentence, not
        // the text of the exception.
        click(u"feed-attach-photo"_s);
        QTRY_VERIFY(!composer->state().preparing);
        QCOMPARE(composer->state().notice, u"That could not be opened. Try again."_s);
        QCOMPARE(composer->state().picked.size(), qsizetype(4));
    }

    void videoTakesTheWholeRow()
    {
        make(inputs());
        // Queued by hand because pickPhotos() would click the photo button. The photo label then
        // carries no count, since a video is not one of the photos.
        picks << velk::workspace::FeedPicks{QString(), {videoOf()}};
        click(u"feed-attach-video"_s);
        QTRY_COMPARE(composer->state().picked.size(), qsizetype(1));
        QVERIFY(!find<QPushButton>(u"feed-attach-photo"_s)->isEnabled());
        QVERIFY(!find<QPushButton>(u"feed-attach-video"_s)->isEnabled());
        QCOMPARE(find<QPushButton>(u"feed-attach-photo"_s)->text(), u"Photo"_s);
    }

    // Clicks Publish directly, as publishNow() would wait until the upload had ended. While it
    // runs, the photo's remove button is gone and the page reports itself busy.
    void publishingShowsProgressAndClosingStopsIt()
    {
        make(inputs());
        pickPhotos({photoOf(1, 1, u"a"_s)});
        QVERIFY(find(u"feed-picked-remove-0"_s));
        uploadWaitMs = 200;
        publish()->click();
        QTRY_VERIFY(find(u"feed-upload-progress"_s) && find(u"feed-upload-progress"_s)->isVisible());
        QVERIFY(!find(u"feed-picked-remove-0"_s));
        QCOMPARE(publish()->text(), u"Publishing…"_s);
        QVERIFY(composer->page()->busy());
        // Closed while uploading: the upload is cancelled and nothing is sent.
        composer->hide();
        // Twice the 200 ms upload, so the upload has woken and asked whether it was cancelled
        // before the posts are counted.
        QTest::qWait(400);
        QCOMPARE(posts().size(), 0);
    }

    // The composer was opened for a member who is then signed out, so Publish must send nothing
    // under that name.
    void memberChangeStopsPublish()
    {
        make(inputs());
        type(u"feed-composer-body"_s, u"Hello"_s);
        // The loopback service does not confirm the revocation; the device is signed out all the same.
        QVERIFY(velk::testing::failureOf<velk::workspace::VelkApiError>(f.store->signOut()));
        QVERIFY(!f.store->signedIn());
        // Not publishNow(), which insists on an enabled button; here a click without effect is a
        // right result too. The wait gives a wrongly sent post time to arrive.
        publish()->click();
        QTest::qWait(50);
        QCOMPARE(posts().size(), 0);
        QVERIFY(!composer->state().publishing);
    }

    // A quote takes over the topic of the quoted post where the composer has it; a post with the
    // topic "post" opens as an idea.
    void successClosesTheRouteWithThePost_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("opened");
        QTest::newRow("journal") << u"journal"_s << u"journal"_s;
        QTest::newRow("post") << u"post"_s << u"idea"_s;
    }

    void successClosesTheRouteWithThePost()
    {
        QFETCH(QString, topic);
        QFETCH(QString, opened);
        answerPosts(200, R"({"post":{"id":"p3","body":"Yes"}})");
        // Learned before the quote opens, as the composer's features come from here: with levels
        // on, an idea shows the level fields.
        velk::workspace::FeedSelf::of(*f.store).learn(velk::models::decodeJson(
            R"({"author":"Ann Trader","features":{"levels":true,"badges":false},"items":[]})"));
        velk::ui::Navigator navigator;
        navigator.setAnimationsEnabled(false);
        navigator.resize(900, 900);
        navigator.setHome(new QWidget);
        navigator.show();
        Json post = velk::models::decodeJson(R"({"id":"p1","author":"Bo","body":"Gold up"})");
        post["topic"] = topic.toStdString();
        // The task is started and kept, not awaited, because it ends when the composer closes, and
        // the steps below are what close it.
        auto outcome = velk::testing::started(velk::ui::showFeedQuote(navigator.top()->page(), *f.store, post));
        QTRY_VERIFY(navigator.findChild<_FeedComposer*>());
        auto* quoting = navigator.findChild<_FeedComposer*>();
        QCOMPARE(quoting->state().topic, opened);
        // isVisibleTo() asks about the path up to the composer alone, so it does not depend on
        // whether the route itself is on screen yet.
        QVERIFY(quoting->findChild<QWidget*>(u"feed-composer-levels"_s)->isVisibleTo(quoting) == (opened == u"idea"));
        quoting->findChild<QPlainTextEdit*>(u"feed-composer-body"_s)->setPlainText(u"Yes"_s);
        quoting->findChild<QPushButton*>(u"feed-publish"_s)->click();
        QTRY_COMPARE(posts().size(), 1);
        QTRY_VERIFY(outcome->done);
        // The outer value is the task's result and the inner one the optional post. It must hold
        // the post from the service's answer, so that the caller can show it; the depth of 1
        // leaves just the home page.
        QVERIFY(outcome->value->has_value());
        QCOMPARE(velk::models::textValue(**outcome->value, "id", QString()), u"p3"_s);
        QCOMPARE(navigator.depth(), 1);
    }
};

VELK_TEST_MAIN(TestFeedComposer)
#include "test_feed_composer.moc"
