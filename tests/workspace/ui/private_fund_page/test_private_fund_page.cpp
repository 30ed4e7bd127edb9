// The private-fund page over the real store and client against the loopback
// fake service: what it reads, what it sends, and what it shows afterwards.

#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/private_fund_page/fund_apply.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/fund_terms.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/theme.h"

#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/view/navigator.h"

#include <QBuffer>
#include <QDialog>
#include <QPushButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <QCoroSignal>

using velk::testing::ScriptedReply;
using namespace velk::ui;

// The smallest body the page takes as a view, used where a test needs some view that was read and
// not what is in it. Its counterpart for a running contract is activeView, which also carries a
// contract with a balance.
static const QByteArray lockedView = R"({"state": "locked"})";
static const QByteArray activeView = R"({"state": "active", "contract": {"balanceCents": 100}})";
static const char* const applicationId = "123e4567-e89b-12d3-a456-426614174000";

// Gives a null string when the page has no such label. QString compares null and empty as equal,
// so comparing with a real sentence also proves that the label exists.
static QString shownLine(QWidget* page)
{
    QLabel* line = page->findChild<QLabel*>(QStringLiteral("fund-line"));
    return line ? line->text() : QString();
}

// The alert is looked up by object name on each call and never kept, because the page may have
// replaced it since the last look. A missing alert reads as an empty text, so a comparison with a
// sentence fails for an absent alert too.
static QString alertText(QWidget* page, const char* key)
{
    FundAlert* alert = page->findChild<FundAlert*>(QString::fromLatin1(key));
    return alert ? alert->text()->text() : QString();
}

// The key-value rows below `place` as "label: value".
static QStringList shownFacts(QWidget* place)
{
    // Rows come in the order of the widget tree, which the callers' expected lists rely on. The
    // value is taken from the accessible name of the row's FittedText, so each row must contain
    // one: the pointer is used unchecked.
    QStringList facts;
    for (const FundKv* row : place->findChildren<FundKv*>())
        facts << row->label()->text() + QStringLiteral(": ") + row->findChild<FittedText*>()->accessibleName();
    return facts;
}

// A file chooser that answers when the test says so, with the path it holds.
class HeldPictureFiles final : public QObject, public PresetFileDialogs {
    Q_OBJECT
public:
    // Raised before the chooser suspends, so it tells how many choosers were opened, not how many
    // were answered. Tests wait for it before emitting answer(), since a signal emitted with
    // nobody awaiting it is lost.
    int opened = 0;
    QString filter;
    // Read only once answer() has come, so a test may set it while the chooser is already open. An
    // empty path stands for a cancelled chooser.
    QString path;

    // Saving is not held back: it answers at once with an empty path, as a cancelled dialog does.
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString chosenFilter) override
    {
        ++opened;
        filter = chosenFilter;
        // Suspends here until the test emits answer(). A QCoro task runs as soon as it is called,
        // so by the time the call returns, the count and the filter are set and the signal is
        // being awaited.
        co_await qCoro(this, &HeldPictureFiles::answer);
        // A copy: g++ 12 moves a member named in co_return.
        const QString chosen = path;
        co_return chosen;
    }

Q_SIGNALS:
    void answer();
};

// The file object goes out of scope on return, which closes it and flushes the bytes, so the path
// can be read by the page straight away. The folder must outlive that read, since QTemporaryDir
// removes its contents when it is destroyed.
static QString writtenFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// A real, decodable picture of 40 by 30 pixels, made in memory. The format is named in save()
// because a buffer has no file name to derive it from.
static QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What pickPrepared() gives, into `picked`. The tests' coroutines take what
// they use as parameters: a coroutine lambda's captures end with the lambda,
// before the coroutine resumes.
static QCoro::Task<void> pickInto(FundPageState& state, QWidget* context, std::optional<FundPicture>& picked)
{
    // Assigned only when the pick ends, and also when it ends with nothing: a picture left in
    // `picked` by an earlier pick is then cleared. The state is not touched after the co_await, so
    // the page may be deleted while this waits.
    picked = co_await state.pickPrepared(context);
}

// How a sheet is left while its picture is prepared.
enum class Leaving { back, backAndAgain, hidden, closed };

// Each test scripts the fake service's replies, builds a page, which starts its first read by
// itself, waits for state().view(), then drives widgets or the state and checks texts and recorded
// requests. Replies to one method and path are used in the order they were scripted, and the last
// one keeps answering. Tests therefore call clearReplies() before scripting a new course, or the
// old reply could be served first.
class TestPrivateFundPage : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // Counts every request to the fund's path, POSTs included, in spite of the name. A refused
    // action that is followed by a reload thus raises it by 2. The cast to int is there because
    // QCOMPARE wants both sides of one type.
    int fundReads() const { return int(f.fake.requestsTo("/api/fund").size()); }

    // The bodies posted to the fund so far.
    QList<QByteArray> posts() const
    {
        // Bodies are kept as raw bytes, so tests can check key order and number formatting exactly
        // as sent, in the order of sending.
        QList<QByteArray> bodies;
        for (const auto& request : f.fake.requestsTo("/api/fund"))
            if (request.method == "POST")
                bodies << request.body;
        return bodies;
    }

    // A shown page over `view`, once it has been read.
    std::unique_ptr<PrivateFundPage> shownPage(const QByteArray& view, PresetFileDialogs* files = nullptr)
    {
        // The reply has to be in place before the page is constructed, because construction starts
        // the read. `files` stands in for the real file dialogs and must outlive the page, so
        // callers declare it first.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, view));
        auto page = std::make_unique<PrivateFundPage>(*f.store, nullptr, FundNavigation{}, files);
        page->resize(700, 900);
        page->show();
        // On failure QTRY_VERIFY executes a plain return, which does not compile in a function
        // that returns a value, hence the lambda around it. A failure leaves only the lambda: it
        // is recorded, but the page is still returned, then without a view.
        [&] { QTRY_VERIFY(page->state().view()); }();
        return page;
    }

    // A controller of the fake's chat after its home read, dialling in memory.
    std::unique_ptr<velk::chat::ChatController> startedChat(bool enabled, velk::testing::ChatDialer& dialer)
    {
        // The home reply is scripted before start(), which reads it. `enabled` is the service's
        // switch for the chat, the one the tests turn off to see the chat buttons disappear.
        velk::Json home = velk::testing::chatHome();
        home["enabled"] = enabled;
        home["items"] = velk::Json::array({velk::testing::chatDirectItem("known")});
        f.fake.on("GET", "/api/chat", ScriptedReply::json(200, velk::models::encodeJson(home)));
        auto controller = std::make_unique<velk::chat::ChatController>(*f.store);
        // Set before start(), so that no connection is dialled over the network. Callers declare
        // the dialer ahead of the controller, which makes it outlive the controller that uses its
        // hook.
        controller->setDialer(dialer.hook());
        velk::testing::RunningTask started(controller->start());
        [&] { QVERIFY(started.wait()); }();
        return controller;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Makes texts formatted through the default locale the same on each machine, such as the
        // grouping comma and decimal point in "$5,000.00".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    // Runs before each test function and before each data row. Tests that compare total counts,
    // such as one single request to the fund, depend on starting with an empty request log.
    void init() { f.reset(); }

    void notOfferedReadsNothing()
    {
        // Preview takes the place of signIn() here: the page shows its closed sentence at once,
        // without a view having been read.
        f.store->startPreview();
        PrivateFundPage sample(*f.store);
        QCOMPARE(shownLine(&sample), QStringLiteral("The private fund is not open yet."));
        // Lets a read queued by the constructor run before the requests are counted. Without this
        // turn of the event loop the zero could merely mean that the read had not been sent yet.
        QCoreApplication::processEvents();
        QCOMPARE(fundReads(), 0);
        // An explicit load must also finish, rather than hang, and still send nothing.
        QVERIFY(velk::testing::RunningTask(sample.state().load()).wait());
        QCOMPARE(fundReads(), 0);
    }

    void closedProgrammeReadsAsOff()
    {
        f.signIn();
        // The reply has no state at all, only the switch. The page turns it into the state "off"
        // and hands the same word to the store, where other parts can read it.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"enabled": false})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QCOMPARE(page.state().view()->state, QStringLiteral("off"));
        QCOMPARE(shownLine(&page), QStringLiteral("The private fund is not open yet."));
        QCOMPARE(f.store->fundState(), QStringLiteral("off"));
    }

    void aSecondLoadSharesTheReadInFlight()
    {
        f.signIn();
        ScriptedReply held = ScriptedReply::json(200, activeView);
        // The delay keeps the constructor's read open while load() is called below. With an
        // immediate answer the two loads could run one after the other, and sharing would not be
        // tested.
        held.headDelayMs = 300;
        f.fake.on("GET", "/api/fund", held);
        PrivateFundPage page(*f.store);
        int notes = 0;
        // Adds 1 only for notifications sent while the store already says "active", so unrelated
        // changes of the store do not count. The counter below does the same for the page,
        // counting changes made with a view present.
        connect(f.store.get(), &velk::workspace::VelkStore::changed, this, [&] { notes += f.store->fundState() == u"active"; });
        int applied = 0;
        connect(&page.state(), &FundPageState::changed, this, [&] { applied += page.state().view().has_value(); });
        velk::testing::RunningTask again(page.state().load());
        // The second load finishes with the first one's answer: one request, one view applied and
        // one note to the store, although two loads were asked for.
        QVERIFY(again.wait());
        QCOMPARE(fundReads(), 1);
        QCOMPARE(applied, 1);
        QCOMPARE(notes, 1);
        QVERIFY(page.findChild<QToolButton*>(QStringLiteral("fund-refresh"))->isEnabled());
    }

    void malformedReplyKeepsTheLastView()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        // The second reply names the state "terms" but brings neither contract nor terms. It is
        // rejected as a whole, so the page stays in "locked" and only adds the sentence that the
        // read failed.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "terms"})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        QCOMPARE(page.state().view()->state, QStringLiteral("locked"));
        QCOMPARE(alertText(&page, "fund-unread"), FundPageState::unreadSentence);
    }

    void refusalsAndReloads_data()
    {
        // The status decides what follows a refusal. A 409 says the page's view is out of date, so
        // the view is read again; after a 400 the view still holds and no further request is made.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("readsAgain");
        QTest::newRow("withdraw answered 409")
            << QByteArray(R"({"action":"withdraw-application","id":")") + applicationId + "\"}" << 409 << true;
        QTest::newRow("bank answered 400")
            << QByteArray(R"({"action":"bank","name":"SOK DARA","picture":")") + QByteArray(64, 'A') + "\"}" << 400
            << false;
    }
    void refusalsAndReloads()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, readsAgain);
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        f.fake.on("POST", "/api/fund", ScriptedReply::json(status, R"({"message": "The programme changed."})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        // Taken after the first read, so that the difference below holds only what the action
        // caused: 2 for the 409 row and 1 for the 400 row.
        const int before = fundReads();
        auto result = std::make_shared<std::optional<velk::Json>>();
        bool done = false;
        // This coroutine lambda may use captures because it has a name and lives until the end of
        // the test, longer than the coroutine it starts. The temporary lambda further down gets
        // its values as parameters instead.
        auto run = [&]() -> QCoro::Task<void> {
            *result = co_await page.state().act(velk::models::decodeJson(body));
            done = true;
        };
        // The task runs up to its first suspension within this call, so the state is already busy
        // when the next line looks.
        auto task = run();
        // A second action while the first runs sends nothing.
        QVERIFY(page.state().busy());
        // Starts as true so that the later check proves the second action really ran and reported
        // nothing, rather than passing on an untouched variable.
        bool secondSent = true;
        velk::testing::RunningTask second([](FundPageState& state, bool& sent) -> QCoro::Task<void> {
            sent = (co_await state.act(velk::workspace::fundAgreeBody(1))).has_value();
        }(page.state(), secondSent));
        QVERIFY(second.wait());
        QVERIFY(!secondSent);
        QTRY_VERIFY(done);
        QVERIFY(!result->has_value());
        QCOMPARE(alertText(&page, "fund-problem"), QStringLiteral("The programme changed."));
        QCOMPARE(fundReads() - before, 1 + (readsAgain ? 1 : 0)); // the POST, and the reload
        QVERIFY(!page.state().busy());
    }

    void unansweredTakeOutReadsAgainOnTheMainStep()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, activeView));
        ScriptedReply dropped;
        // The service accepts the request and stays silent, which leaves the client to give up by
        // its own time limit.
        dropped.neverAnswer = true;
        f.fake.on("POST", "/api/fund", dropped);
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        page.state().go(FundStep::takeOut);
        const int before = fundReads();
        // The second argument of act() names the step to be on afterwards. It is taken even though
        // no answer came, so the member does not stay on the form with a request that may already
        // have been carried out.
        velk::testing::RunningTask act([](FundPageState& state) -> QCoro::Task<void> {
            co_await state.act(velk::workspace::fundTakeOutBody(false, 5000), FundStep::main);
        }(page.state()));
        // Waits until the POST has reached the service. Only then is there a pending request whose
        // limit can run out when the clock is moved.
        QTRY_COMPARE(fundReads() - before, 1);
        // One millisecond past the client's limit for the reply's head. The test clock jumps
        // there, so the test does not wait for that time to pass.
        f.clock->advance(velk::workspace::VelkApi::headLimitMs + 1);
        QVERIFY(act.wait());
        QCOMPARE(alertText(&page, "fund-problem"), FundPageState::noAnswerSentence);
        QCOMPARE(page.state().step(), FundStep::main);
        // The POST itself, then the read that shows whether the request was taken after all.
        QCOMPARE(fundReads() - before, 2);
    }

    // A refusal belongs to the stage it happened in: a later read that finds
    // the programme ended drops it, a read of the same stage keeps it, and a
    // conflict's own reload shows it over whatever stage it finds.
    void aProblemEndsWithItsStage()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, activeView));
        f.fake.on("POST", "/api/fund",
                  ScriptedReply::json(400, R"({"message": "A take-out request is already waiting."})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        // The lambda is a temporary, yet its captures are safe to use here: the task starts at
        // once, so `page` is read before the first suspension, and nothing after the co_await
        // touches a capture. Keep it so when adding lines to the body.
        velk::testing::RunningTask refused([&]() -> QCoro::Task<void> {
            co_await page.state().act(velk::workspace::fundTakeOutBody(false, 5000));
        }());
        QVERIFY(refused.wait());
        QCOMPARE(alertText(&page, "fund-problem"), QStringLiteral("A take-out request is already waiting."));
        // The fake still answers with the active view, the stage the refusal happened in, so the
        // sentence has to survive this read.
        velk::testing::RunningTask same(page.state().load());
        QVERIFY(same.wait());
        QCOMPARE(alertText(&page, "fund-problem"), QStringLiteral("A take-out request is already waiting."));

        // Drops the active view, which would otherwise be served first, so that the next read
        // finds the contract ended.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "ended", "contract": {"balanceCents": 100}})"));
        velk::testing::RunningTask ended(page.state().load());
        QVERIFY(ended.wait());
        QCOMPARE(page.state().view()->state, QStringLiteral("ended"));
        QVERIFY(!page.state().problem());
        // The alert widget itself must be gone, not just emptied, because alertText() could not
        // tell the two apart.
        QVERIFY(!page.findChild<FundAlert*>(QStringLiteral("fund-problem")));

        f.fake.clearReplies();
        // The page is in "ended" and the conflict's reload brings "locked". The stage changes as
        // it did above, but this time the sentence stays, since the reload belongs to the refused
        // action itself.
        f.fake.on("POST", "/api/fund", ScriptedReply::json(409, R"({"message": "The programme changed."})"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        velk::testing::RunningTask conflict([&]() -> QCoro::Task<void> {
            co_await page.state().act(velk::workspace::fundAgreeBody(1));
        }());
        QVERIFY(conflict.wait());
        QCOMPARE(page.state().view()->state, QStringLiteral("locked"));
        QCOMPARE(alertText(&page, "fund-problem"), QStringLiteral("The programme changed."));
    }

    void picturesAreReadOncePerId()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        // Without this the locked view would answer the first picture read. The four replies that
        // follow are used in this order: picture q1, picture q2, the view, and q1 once more.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "not base64!", "mime": "image/png"})"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "iVBORw0K", "mime": "image/webp"})"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "iVBORw0K", "mime": "image/png"})"));
        const int before = fundReads();
        // The data is not base64, so this read finishes without a result. Asking for the same id
        // again, during the read or after it, gives the same object and sends nothing.
        auto failed = page.state().picture(QStringLiteral("q1"));
        QCOMPARE(page.state().picture(QStringLiteral("q1")), failed);
        QTRY_VERIFY(failed->finished());
        QVERIFY(!failed->result());
        QCOMPARE(f.fake.requestsTo("/api/fund").last().queryValue(QStringLiteral("view")), QStringLiteral("picture"));
        QCOMPARE(f.fake.requestsTo("/api/fund").last().queryValue(QStringLiteral("id")), QStringLiteral("q1"));
        // Still the failed read until the view is read again.
        QCOMPARE(page.state().picture(QStringLiteral("q1")), failed);
        auto webp = page.state().picture(QStringLiteral("q2"));
        QTRY_VERIFY(webp->finished());
        // The service called it image/webp, which is not passed on: a type the page does not take
        // over is given as image/jpeg.
        QCOMPARE(webp->result()->mime, QStringLiteral("image/jpeg"));
        // Reading the view again is what forgets failed pictures. Afterwards q1 gets a new read,
        // while q2, which succeeded, is still the object from before.
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        auto again = page.state().picture(QStringLiteral("q1"));
        QVERIFY(again != failed);
        QTRY_VERIFY(again->finished());
        QCOMPARE(again->result()->mime, QStringLiteral("image/png"));
        QCOMPARE(page.state().picture(QStringLiteral("q2")), webp);
        // Two picture reads, the view, and the repeated q1. The repeated calls for q1 and the last
        // call for q2 add nothing.
        QCOMPARE(fundReads() - before, 4);
    }

    void pickingOnePictureAtATime()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        HeldPictureFiles files;
        QTemporaryDir folder;
        PrivateFundPage page(*f.store, nullptr, {}, &files);
        QTRY_VERIFY(page.state().view());

        std::optional<FundPicture> picked;
        // Runs until the chooser is open and stays there, which makes the state picking. The
        // second pick then has to end by itself, without a chooser and without a picture.
        velk::testing::RunningTask first(pickInto(page.state(), &page, picked));
        std::optional<FundPicture> secondPicked;
        velk::testing::RunningTask second(pickInto(page.state(), &page, secondPicked));
        QVERIFY(second.wait());
        QVERIFY(!secondPicked);
        QCOMPARE(files.opened, 1);
        QVERIFY(files.filter.contains(QStringLiteral("*.webp")) && files.filter.startsWith(QStringLiteral("Pictures")));
        QVERIFY(page.state().picking());
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        Q_EMIT files.answer();
        QVERIFY(first.wait());
        QVERIFY(picked && !picked->bytes.isEmpty());
        // Picking covers the open chooser and busy the preparation after it. Both must be cleared,
        // or the next pick would be turned away like the second one above.
        QVERIFY(!page.state().picking() && !page.state().busy() && !page.state().problem());

        // A file that is no picture: its sentence, and nothing prepared.
        velk::testing::RunningTask text(pickInto(page.state(), &page, picked));
        // The name ends in .png but the content is text: what counts is whether the bytes can be
        // read as a picture. `picked` still holds the first picture at this point, so the check
        // below also shows that it was cleared.
        files.path = writtenFile(folder, QStringLiteral("notes.png"), QByteArray("just text"));
        Q_EMIT files.answer();
        QVERIFY(text.wait());
        QVERIFY(!picked);
        QCOMPARE(alertText(&page, "fund-problem"),
                 QStringLiteral("This file is not a picture. Choose a PNG or JPEG picture."));
    }

    void closingThePageWhilePreparing()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        HeldPictureFiles files;
        QTemporaryDir folder;
        // Created with new, so that the test can delete it while the pick is still running.
        auto* page = new PrivateFundPage(*f.store, nullptr, {}, &files);
        QTRY_VERIFY(page->state().view());
        std::optional<FundPicture> picked;
        velk::testing::RunningTask pick(pickInto(page->state(), page, picked));
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        Q_EMIT files.answer();
        // The page goes away between the chooser's answer and the end of the pick. The task still
        // has to finish, with no picture, and must not go back into the deleted page.
        delete page;
        QVERIFY(pick.wait());
        QVERIFY(!picked);
    }

    void transferNotices()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, activeView));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        // Scripted after the view has been read, so it is the answer to the screenshot's own read,
        // which uses the same path.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(404, R"({"message": "gone"})"));

        // The bank prompt leads to the bank QR sheet, which returns where asked.
        std::unique_ptr<QWidget> prompt(fundBankPrompt(page.state(), FundStep::takeOut));
        QCOMPARE(prompt->objectName(), QStringLiteral("fund-bank-missing"));
        // The prompt was given the take-out step. Pressing its button opens the bank step and
        // stores take-out as the step to return to afterwards.
        prompt->findChild<FundButton*>(QStringLiteral("fund-bank-change"))->click();
        QCOMPARE(page.state().step(), FundStep::bank);
        QCOMPARE(page.state().after(), FundStep::takeOut);

        // A screenshot that cannot be read shows the unavailable glyph and still opens.
        velk::workspace::FundDeposit deposit;
        deposit.picture = QStringLiteral("s1");
        deposit.amountCents = 250050;
        // Midnight UTC on 1 March 2024 in milliseconds. The expected "07:00" is the same moment
        // seven hours ahead of UTC.
        deposit.createdAt = 1709251200000;
        int opened = 0;
        std::unique_ptr<QWidget> sent(fundSentScreenshot(page.state(), deposit, [&] { ++opened; }));
        auto* thumb = sent->findChild<FundThumb*>(QStringLiteral("fund-sent-screenshot"));
        // The thumb first has to try its read, so the failed look appears later and is waited for.
        // The tap is tested in this state on purpose: a missing preview must not block opening.
        QTRY_COMPARE(thumb->showing(), FundThumb::Showing::unavailable);
        QTest::mouseClick(thumb, Qt::LeftButton);
        QCOMPARE(opened, 1);
        QCOMPARE(sent->findChild<QLabel*>(QStringLiteral("fund-sent-when"))->text(),
                 QStringLiteral("Sent 1 Mar 2024, 07:00. Your balance appears as soon as Quenzar confirms the "
                                "$2,500.50."));

        // Its tap opens the transfer's viewer with what the member reported.
        deposit.status = QStringLiteral("rejected");
        page.resize(800, 900);
        page.show();
        // The task lasts as long as the viewer is open. It is therefore held here while the viewer
        // is inspected, and must end once reject() has closed it.
        velk::testing::RunningTask viewing(page.openDeposit(deposit));
        FundPictureView* view = nullptr;
        QTRY_VERIFY((view = page.findChild<FundPictureView*>()));
        QCOMPARE(view->findChild<FundClampedText*>(QStringLiteral("fund-picture-title"))->text(),
                 QStringLiteral("Your transfer · 1 Mar"));
        QCOMPARE(shownFacts(view), QStringList({QStringLiteral("You reported: $2,500.50"), QStringLiteral("Sent: 1 Mar 2024, 07:00"),
                                     QStringLiteral("Status: Not confirmed")}));
        QCOMPARE(view->findChild<FundButton*>(QStringLiteral("fund-picture-save"))->text(), QStringLiteral("Save or open"));
        view->reject();
        QVERIFY(viewing.wait());
    }

    void leavingGoesBackInTheShell()
    {
        f.store->startPreview();
        QWidget shell;
        int backs = 0;
        // Sits on the shell, above the page, which finds it through its parents. Leaving the page
        // then calls this handler, as the count of one shows.
        WorkspacePageBack back(&shell, [&] { ++backs; });
        auto* page = new PrivateFundPage(*f.store, nullptr, {}, nullptr, nullptr, &shell);
        page->leave();
        QCOMPARE(backs, 1);
    }

    void chatButtonsNeedAFounderAndAnEnabledChat_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("shown");
        // The founder's id is what a chat would be opened with. The rows remove one condition at a
        // time: the service's switch in the second, the founder in the third.
        const QByteArray founded = R"({"state": "applied", "founder": "founder-7"})";
        QTest::newRow("founder, chat on") << founded << true << true;
        QTest::newRow("chat off") << founded << false << false;
        QTest::newRow("no founder") << QByteArray(R"({"state": "applied"})") << true << false;
    }
    void chatButtonsNeedAFounderAndAnEnabledChat()
    {
        QFETCH(QByteArray, view);
        QFETCH(bool, enabled);
        QFETCH(bool, shown);
        f.signIn();
        velk::testing::ChatDialer dialer(*f.clock);
        auto controller = startedChat(enabled, dialer);
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, view));
        // Found through the chat scope above the page.
        QWidget host;
        // Declared after the host, so it is destroyed first and takes itself out of the host's
        // children. The other way round the host would delete an object that lives on the stack.
        ChatScope scope(controller.get(), &host);
        auto* page = new PrivateFundPage(*f.store, nullptr, {}, nullptr, nullptr, &host);
        QTRY_VERIFY(page->state().view());
        // The page was built with a null controller, so this one can only come from the scope. It
        // is found in the "chat off" row too; there only canChat() says no.
        QCOMPARE(page->chat(), controller.get());
        QCOMPARE(page->canChat(), shown);
        // The waiting screen's header offers the chat; the apply step's does not.
        QCOMPARE(page->findChild<QToolButton*>(QStringLiteral("fund-chat")) != nullptr, shown);
        page->state().go(FundStep::apply);
        QVERIFY(!page->findChild<QToolButton*>(QStringLiteral("fund-chat")));
        // The caller owns the button, which has no parent yet, and gets null when no chat is
        // offered. The null case is a normal answer that callers must check for.
        std::unique_ptr<FundButton> button(page->chatButton(true));
        QCOMPARE(button != nullptr, shown);
        if (button) {
            QCOMPARE(button->objectName(), QStringLiteral("fund-open-chat"));
            QCOMPARE(button->options().kind, FundButtonKind::primary);
        }
        // Without a scope and without its own controller the page offers no chat.
        PrivateFundPage alone(*f.store);
        QTRY_VERIFY(alone.state().view());
        QVERIFY(!alone.canChat());
        QVERIFY(!std::unique_ptr<FundButton>(alone.chatButton()));
    }

    void openChatOpensTheFoundersThread()
    {
        f.signIn();
        velk::testing::ChatDialer dialer(*f.clock);
        auto controller = startedChat(true, dialer);
        // The home reply would otherwise keep answering.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "locked", "founder": "founder-7"})"));
        f.fake.on("GET", "/api/chat",
                  ScriptedReply::json(200, R"({"messages": [], "peer": {"id": "founder-7", "name": "Founder"}})"));
        Navigator root;
        // Without animations a page that is left goes away promptly, and the depth checked at the
        // end does not wait on a transition.
        root.setAnimationsEnabled(false);
        root.setHome(new QWidget);
        PrivateFundPage* page = nullptr;
        // The navigator supplies the parent, so the page is built inside this function and owned
        // by the navigator. The pointer outside is only for looking at it, hence the null check
        // before its first use.
        root.push([&](QWidget* parent) -> QWidget* {
            page = new PrivateFundPage(*f.store, controller.get(), {}, nullptr, nullptr, parent);
            return page;
        });
        QTRY_VERIFY(page && page->state().view());
        QTRY_VERIFY(page->canChat());
        page->openChat();
        // The home reply listed a chat with another member, yet no thread was open. The one thread
        // found here is the one openChat() made.
        QTRY_COMPARE(controller->threads().size(), 1);
        velk::chat::ChatThread* thread = controller->threads().first();
        QCOMPARE(thread->key(), QStringLiteral("peer:founder-7"));
        QTRY_VERIFY(thread->loaded());
        QVERIFY(!thread->minimized());
        QCOMPARE(thread->peer()->name, QStringLiteral("Founder"));
        const auto reads = f.fake.requestsTo("/api/chat");
        QCOMPARE(reads.last().queryValue(QStringLiteral("peer")), QStringLiteral("founder-7"));
        // Back on the workspace, where the desktop chat layer shows the thread.
        QTRY_COMPARE(root.depth(), 1);
    }

    void openChatWithMemberRefusals_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("historyStatus");
        QTest::addColumn<QString>("shown");
        // The rows differ in how far the opening gets. With the chat off, or with the member's own
        // id, no request is made and the status column has no effect; in the two history rows the
        // read goes out and is refused or fails.
        QTest::newRow("chat off") << false << "founder-7" << 200 << ChatScope::notAvailableMessage;
        QTest::newRow("history refused") << true << "founder-7" << 403 << "You cannot write to this member.";
        QTest::newRow("history failed without a sentence") << true << "founder-7" << 500 << QString();
        QTest::newRow("own id") << true << "member-1" << 200 << QString();
    }
    void openChatWithMemberRefusals()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, member);
        QFETCH(int, historyStatus);
        QFETCH(QString, shown);
        f.signIn();
        velk::testing::ChatDialer dialer(*f.clock);
        auto controller = startedChat(enabled, dialer);
        f.fake.clearReplies();
        f.fake.on("GET", "/api/chat",
                  historyStatus == 403 ? ScriptedReply::json(403, R"({"message": "You cannot write to this member."})")
                                       : ScriptedReply::json(historyStatus, "{}"));
        QWidget window;
        window.resize(600, 400);
        window.show();
        // The controller's own home read is already in the log, so the check at the end compares
        // with this count and not with zero.
        const int readsBefore = int(f.fake.requestsTo("/api/chat").size());
        velk::testing::RunningTask opening(openChatWithMember(&window, controller.get(), member));
        QVERIFY(opening.wait());
        VelkSnackBar* snack = VelkSnackBar::showing(&window);
        // This row leaves its expected text empty because the sentence comes from the client. Only
        // the presence of some text is checked, so the wording may change freely.
        if (historyStatus == 500) {
            // The client's own sentence of a failed read.
            QVERIFY(snack && !snack->text().isEmpty());
        } else {
            // No snack bar at all reads as an empty text, which is what the row with the member's
            // own id expects: nothing opens and nothing is said.
            QCOMPARE(snack ? snack->text() : QString(), shown);
        }
        // A thread whose history could not be read must not stay behind in the controller.
        QVERIFY(controller->threads().isEmpty());
        if (member == u"member-1" || !enabled)
            QCOMPARE(int(f.fake.requestsTo("/api/chat").size()), readsBefore);
    }

    void confirmingIsKeyedAndDismissalAnswersNo()
    {
        f.store->startPreview();
        PrivateFundPage page(*f.store);
        page.resize(600, 500);
        page.show();
        // Both ways out of the dialog are tried on one page, which also shows that the question
        // can be asked again after an answer.
        for (const bool yes : {true, false}) {
            std::optional<bool> answer;
            // Page and answer are passed as parameters because this lambda is gone while the
            // coroutine still waits for the dialog.
            velk::testing::RunningTask asked([](PrivateFundPage& asking, std::optional<bool>& given) -> QCoro::Task<void> {
                given = co_await asking._confirm(QStringLiteral("Cancel this take-out?"),
                                                 QStringLiteral("The request is withdrawn."),
                                                 QStringLiteral("Cancel take-out"));
            }(page, answer));
            QDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = page.window()->findChild<QDialog*>()) && dialog->isVisible());
            if (yes)
                dialog->findChild<QPushButton*>(QStringLiteral("fund-confirm"))->click();
            else
                dialog->reject();
            QVERIFY(asked.wait());
            // Compared as an optional, so an answer that was never given fails as well. Dismissing
            // the dialog has to give a definite false, not an empty value.
            QCOMPARE(answer, std::optional<bool>(yes));
        }
    }

    void invitation()
    {
        f.signIn();
        // The time is 10:00 UTC on 20 November 2024, the date expected in the declined sentence.
        const velk::Json declined{{"id", applicationId}, {"status", "declined"}, {"createdAt", 1732096800000}};
        // The loss limit is given in basis points, hundredths of a percent: 750 is shown as 7.5%
        // in the caution below.
        f.fake.on("GET", "/api/fund",
                  ScriptedReply::json(200, velk::models::encodeJson(velk::Json{
                                               {"state", "locked"},
                                               {"rules", velk::Json{{"lossLimitBps", 750}}},
                                               {"application", declined}})));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QCOMPARE(alertText(&page, "fund-declined"),
                 QStringLiteral("Your application of 20 Nov 2024 was declined. You can apply again."));
        QVERIFY(page.findChild<FundWarn*>(QStringLiteral("fund-loss-caution"))
                    ->text()
                    ->text()
                    .contains(QStringLiteral("If the loss is more than 7.5% of your invested amount, the contract ends "
                                             "and the remaining balance is transferred back to you.")));
        // The declined application changes the button's words, not what it does: it still leads to
        // the apply step.
        FundButton* apply = page.findChild<FundButton*>(QStringLiteral("fund-apply"));
        QCOMPARE(apply->text(), QStringLiteral("Apply again"));
        apply->click();
        QCOMPARE(page.state().step(), FundStep::apply);
    }

    void waitingAndWithdrawing()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "applied"})"));
        auto page = std::make_unique<PrivateFundPage>(*f.store);
        page->resize(700, 800);
        page->show();
        QTRY_VERIFY(page->state().view());
        // Without an application: only the waiting card, and no chat offered.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("fund-waiting-line"))->text(),
                 QStringLiteral("Quenzar is reading your application."));
        // Withdrawing needs the application's id, so without an application there is no button for
        // it.
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("fund-withdraw-application")));

        const velk::Json application{{"id", applicationId}, {"amountCents", 500000}, {"phone", "+855 12 345 678"},
                                     {"telegram", "@dara"}, {"status", "pending"}};
        const QByteArray withApplication
            = velk::models::encodeJson(velk::Json{{"state", "applied"}, {"application", application}});
        f.fake.clearReplies();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, withApplication));
        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, "{}"));
        // The page stays the same and is only read again: the card's facts and the withdraw button
        // have to appear through the reload.
        QVERIFY(velk::testing::RunningTask(page->state().load()).wait());
        // Only the first three rows are compared, whatever may follow them. The amount shows cents
        // in full: 500000 becomes $5,000.00.
        QCOMPARE(shownFacts(page.get()).mid(0, 3), QStringList({QStringLiteral("Amount: $5,000.00"), QStringLiteral("Phone: +855 12 345 678"),
                                               QStringLiteral("Telegram: @dara")}));
        // Cancelling comes first on purpose, while no POST has been made. In the other order an
        // empty list could no longer show that cancelling sends nothing.
        for (const bool yes : {false, true}) {
            page->findChild<QPushButton*>(QStringLiteral("fund-withdraw-application"))->click();
            QDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = page->findChild<QDialog*>()) && dialog->isVisible());
            const QString press = yes ? QStringLiteral("fund-confirm") : QStringLiteral("confirm-action-cancel");
            dialog->findChild<QPushButton*>(press)->click();
            // Waits for the dialog to be gone, so that the next round's search cannot find this
            // one again.
            QTRY_VERIFY(!page->findChild<QDialog*>());
            if (yes)
                QTRY_VERIFY(!posts().isEmpty() && !page->state().busy());
            else
                QVERIFY(posts().isEmpty());
        }
        // Comparing the whole list proves two things: the body is exact, and confirming sent it
        // once.
        QCOMPARE(posts(), QList<QByteArray>({QByteArray(R"({"action":"withdraw-application","id":")") + applicationId + "\"}"}));
    }

    // The apply form over a locked view with a minimum of $5,000 and a maximum of $10,000.
    std::unique_ptr<PrivateFundPage> applyForm()
    {
        // The locked view leads in through its apply button, as a member would go, so callers get
        // a form with empty fields and both bounds known.
        auto page = shownPage(R"({"state": "locked", "rules": {"minimumCents": 500000, "maximumCents": 1000000}})");
        page->findChild<FundButton*>(QStringLiteral("fund-apply"))->click();
        return page;
    }

    // Types through key events instead of setting the text, so the field's filter and its edit
    // handling take part. Selecting and deleting first replaces any earlier text. The field is
    // looked up by name each time, so no pointer is kept over a rebuild of the form.
    static void typeInto(QWidget* page, const char* key, const QString& text)
    {
        QLineEdit* edit = page->findChild<FundField*>(QString::fromLatin1(key))->edit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    static bool canSend(QWidget* page)
    {
        return page->findChild<FundButton*>(QStringLiteral("fund-apply-send"))->isEnabled();
    }

    void applicationAmountBounds_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("acceptable");
        // Both bounds are inclusive: 500000 and 1000000 cents pass, 499999 and 1000001 do not. The
        // rows also cover amounts with and without a grouping comma or decimals, and "1.234",
        // whose third decimal makes it no amount.
        QTest::newRow("minimum") << QStringLiteral("5,000") << true;
        QTest::newRow("maximum") << QStringLiteral("10000.00") << true;
        QTest::newRow("a cent under") << QStringLiteral("4999.99") << false;
        QTest::newRow("a cent over") << QStringLiteral("10,000.01") << false;
        QTest::newRow("not an amount") << QStringLiteral("1.234") << false;
    }
    void applicationAmountBounds()
    {
        QFETCH(QString, amount);
        QFETCH(bool, acceptable);
        f.signIn();
        auto page = applyForm();
        const auto message = [&] { return page->findChild<FundField*>(QStringLiteral("fund-apply-amount"))->message(); };
        const QString help = QStringLiteral("From $5,000. You can add more later.");
        // The colour of the untouched help line, kept for the comparison after typing. A wrong
        // amount leaves the sentence as it is and changes only its colour.
        const QColor muted = message()->palette().color(QPalette::WindowText);
        // Empty fields: no red message, the help line muted, nothing to send.
        QCOMPARE(message()->text(), help);
        QVERIFY(page->findChild<FundField*>(QStringLiteral("fund-apply-phone"))->message()->isHidden());
        QVERIFY(!canSend(page.get()));
        // Phone and Telegram get valid texts first, so that whether the form can be sent depends
        // on the amount alone.
        typeInto(page.get(), "fund-apply-phone", QStringLiteral("+855 12 345 678"));
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("@quenzar_01"));
        typeInto(page.get(), "fund-apply-amount", amount);
        QCOMPARE(message()->text(), help);
        QCOMPARE(message()->palette().color(QPalette::WindowText) != muted, !acceptable);
        QCOMPARE(canSend(page.get()), acceptable);
    }

    void applicationFieldsFilterAndFlag()
    {
        f.signIn();
        auto page = applyForm();
        QLineEdit* phone = page->findChild<FundField*>(QStringLiteral("fund-apply-phone"))->edit();
        phone->setFocus();
        // The letters "abc" are dropped, the signs around them stay. What is left fills the field
        // up to "+855 (12) -345-678 90123", which is 24 characters, and the remaining digits are
        // ignored.
        QTest::keyClicks(phone, QStringLiteral("+855 (12) abc-345-678 90123456789"));
        // Letters are dropped as they are typed, and the 25th character never enters.
        QCOMPARE(phone->text(), QStringLiteral("+855 (12) -345-678 90123"));
        // The field being typed in keeps its focus while the form follows.
        QVERIFY(phone->hasFocus());
        QVERIFY(page->findChild<FundField*>(QStringLiteral("fund-apply-phone"))->message()->isHidden());
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("ab"));
        // The pointer is used again after more typing, which works because typing updates the
        // message in place and does not replace the field.
        QLabel* wrong = page->findChild<FundField*>(QStringLiteral("fund-apply-telegram"))->message();
        QVERIFY(!wrong->isHidden());
        QCOMPARE(wrong->text(), FundApply::telegramMessage);
        // A phone number serves as the Telegram contact.
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("+855 12 345 678"));
        QVERIFY(wrong->isHidden());
        // Enter in a field sends nothing.
        typeInto(page.get(), "fund-apply-amount", QStringLiteral("6000"));
        QTest::keyClick(page->findChild<FundField*>(QStringLiteral("fund-apply-amount"))->edit(), Qt::Key_Return);
        QCoreApplication::processEvents();
        // The one request is the page's first read.
        QVERIFY(f.fake.requestsTo("/api/fund").size() == 1);
    }

    void sendingTheApplication_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::newRow("in chat") << QByteArray(R"({"chat": true})")
                                 << QStringLiteral("Application sent. It is in your chat with the Founder.");
        // Only a JSON true counts as being in the chat. A 1 gets the same sentence as a missing
        // key.
        QTest::newRow("chat as a number") << QByteArray(R"({"chat": 1})") << QStringLiteral("Application sent. Quenzar has it.");
        QTest::newRow("no chat") << QByteArray("{}") << QStringLiteral("Application sent. Quenzar has it.");
    }
    void sendingTheApplication()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        f.signIn();
        auto page = applyForm();
        // The outer spaces are cut before sending and the inner ones stay: " 012 345 678 " goes
        // out as "012 345 678". The amount typed further down, 7,500.5, goes out as 750050 cents.
        typeInto(page.get(), "fund-apply-phone", QStringLiteral(" 012 345 678 "));
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("  @quenzar_01 "));
        typeInto(page.get(), "fund-apply-amount", QStringLiteral("7,500.5"));
        f.fake.clearReplies();
        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, reply));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "applied"})"));
        page->findChild<FundButton*>(QStringLiteral("fund-apply-send"))->click();
        QTRY_COMPARE(page->state().view()->state, QStringLiteral("applied"));
        QTRY_VERIFY(!page->state().busy());
        // Request 0 is the page's first read, request 1 the application; the reload that brings
        // the new state comes after it.
        QCOMPARE(f.fake.requestsTo("/api/fund").at(1).body,
                 QByteArray(R"({"action":"apply","phone":"012 345 678","telegram":"@quenzar_01","amountCents":750050})"));
        QCOMPARE(page->state().step(), FundStep::main);
        QTRY_VERIFY(VelkSnackBar::showing(page.get()));
        QCOMPARE(VelkSnackBar::showing(page.get())->text(), snack);
    }

    // Tab walks the fields and then the button in reading order; Enter and
    // Space press the focused button or tick; Enter in a field sends nothing.
    void theKeyboardWalksAndPresses()
    {
        f.signIn();
        auto page = applyForm();
        typeInto(page.get(), "fund-apply-phone", QStringLiteral("012 345 678"));
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("@quenzar_01"));
        typeInto(page.get(), "fund-apply-amount", QStringLiteral("6000"));
        QList<QWidget*> order;
        for (const char* key : {"fund-apply-phone", "fund-apply-telegram", "fund-apply-amount"})
            order << page->findChild<FundField*>(QString::fromLatin1(key))->edit();
        auto* send = page->findChild<FundButton*>(QStringLiteral("fund-apply-send"));
        order << send;
        QList<QWidget*> walked;
        QWidget* at = order.first();
        // The focus chain is a ring that also runs through widgets Tab does not stop at, so the
        // walk skips these and compares only the order of the four expected ones. The limit of 200
        // steps ends the loop if one of them is missing from the chain.
        for (int step = 0; step < 200 && walked.size() < order.size(); ++step, at = at->nextInFocusChain())
            if (order.contains(at) && !walked.contains(at) && (at->focusPolicy() & Qt::TabFocus))
                walked << at;
        QCOMPARE(walked, order);
        f.fake.clearReplies();
        // The refusal keeps the form open, so the button can be pressed a second time. The
        // sentence stands under "error" here, while other tests send it under "message".
        f.fake.on("POST", "/api/fund", ScriptedReply::json(400, R"({"error": "Try later."})"));
        QTest::keyClick(order.at(2), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(posts().isEmpty());
        QTest::keyClick(send, Qt::Key_Return);
        QTRY_COMPARE(posts().size(), 1);
        // A press while the first action is running would send nothing, so the second key waits
        // for the end. The button is then looked up again, since the refusal may have rebuilt the
        // form.
        QTRY_VERIFY(!page->state().busy());
        QTest::keyClick(page->findChild<FundButton*>(QStringLiteral("fund-apply-send")), Qt::Key_Space);
        QTRY_COMPARE(posts().size(), 2);
    }

    void theTickAnswersEnterAndSpace()
    {
        f.signIn();
        auto page = shownPage(velk::models::encodeJson(velk::Json{
            {"state", "terms"}, {"contract", velk::Json::object()}, {"terms", velk::Json{{"version", 2}, {"body", "1. Stay."}}}}));
        auto* tick = page->findChild<FundTick*>(QStringLiteral("fund-terms-tick"));
        // Key_Enter is the key of the number pad, Key_Return the main one. The tick is looked up
        // anew after each press, because the page may replace it when its state changes.
        QTest::keyClick(tick, Qt::Key_Enter);
        QTRY_VERIFY(page->findChild<FundTick*>(QStringLiteral("fund-terms-tick"))->ticked());
        QTest::keyClick(page->findChild<FundTick*>(QStringLiteral("fund-terms-tick")), Qt::Key_Space);
        QTRY_VERIFY(!page->findChild<FundTick*>(QStringLiteral("fund-terms-tick"))->ticked());
    }

    void aRefusedApplicationKeepsTheTexts()
    {
        f.signIn();
        auto page = applyForm();
        typeInto(page.get(), "fund-apply-phone", QStringLiteral("012 345 678"));
        typeInto(page.get(), "fund-apply-telegram", QStringLiteral("@quenzar_01"));
        typeInto(page.get(), "fund-apply-amount", QStringLiteral("6000"));
        // Added without clearing, because a 400 does not lead to a reload and the view's reply is
        // not in the way.
        f.fake.on("POST", "/api/fund", ScriptedReply::json(400, R"({"error": "Telegram is taken."})"));
        page->findChild<FundButton*>(QStringLiteral("fund-apply-send"))->click();
        QTRY_VERIFY(page->state().problem());
        QTRY_VERIFY(!page->state().busy());
        QCOMPARE(page->state().step(), FundStep::apply);
        QCOMPARE(page->findChild<FundField*>(QStringLiteral("fund-apply-telegram"))->edit()->text(), QStringLiteral("@quenzar_01"));
        QCOMPARE(page->findChild<FundField*>(QStringLiteral("fund-apply-amount"))->edit()->text(), QStringLiteral("6000"));
        // The texts are kept and the button is enabled again, so the member can correct and
        // resend. The snack bar checked below belongs to a sent application only.
        QVERIFY(canSend(page.get()));
        QVERIFY(!VelkSnackBar::showing(page.get()));
    }

    void termsLayout_data()
    {
        // Each row gives one paragraph and what becomes of it. A null alertTitle means running
        // text; an empty one that is not null means an alert without a title, as in the second
        // row. In "7. Fees: 20 % of profit." the 7 goes into its own label and the heading is set
        // off with a full stop in place of the colon.
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("alertTitle"); // null: running text
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("numbered loss limit") << QStringLiteral("3) LOSS LIMIT: the contract ends.")
                                             << QStringLiteral("3 · LOSS LIMIT") << QString()
                                             << QStringLiteral("the contract ends.");
        QTest::newRow("loss limit in the body") << QStringLiteral("The contract ends at the loss limit.")
                                                << QStringLiteral("") << QString()
                                                << QStringLiteral("The contract ends at the loss limit.");
        QTest::newRow("numbered and headed") << QStringLiteral("7. Fees: 20 % of profit.") << QString()
                                             << QStringLiteral("7") << QStringLiteral("Fees. 20 % of profit.");
        QTest::newRow("three digits are a heading") << QStringLiteral("100. Text") << QString() << QString()
                                                    << QStringLiteral("100. Text");
        // With 41 characters before the colon the text is not treated as a heading: it stays as it
        // was, colon included.
        QTest::newRow("a heading of 41 characters")
            << QString(QString(41, u'a') + QStringLiteral(": body")) << QString() << QString()
            << QString(QString(41, u'a') + QStringLiteral(": body"));
        QTest::newRow("markup stays text") << QStringLiteral("<b>Note</b> text") << QString() << QString()
                                           << QStringLiteral("<b>Note</b> text");
        // Arabic-Indic digits are no paragraph number.
        QTest::newRow("non-ASCII digits") << QStringLiteral("\u0663. Fees: none.") << QString() << QString()
                                          << QStringLiteral("\u0663. Fees: none.");
    }
    void termsLayout()
    {
        QFETCH(QString, paragraph);
        QFETCH(QString, alertTitle);
        QFETCH(QString, number);
        QFETCH(QString, shown);
        // Laid out by itself, without a page around it, since only the splitting of the text is
        // tested.
        FundTermsText text(velk::workspace::FundTerms{1, paragraph});
        FundAlert* alert = text.findChild<FundAlert*>(QStringLiteral("fund-terms-loss-limit"));
        // isNull(), not isEmpty(), because the row with the untitled alert has an empty title and
        // still expects an alert.
        QCOMPARE(alert != nullptr, !alertTitle.isNull());
        if (alert) {
            QCOMPARE(alert->title() ? alert->title()->label()->text() : QStringLiteral(""), alertTitle);
            QCOMPARE(alert->text()->text(), shown);
            return;
        }
        QLabel* numberLabel = text.findChild<QLabel*>(QStringLiteral("fund-terms-number"));
        QCOMPARE(numberLabel ? numberLabel->text() : QString(), number);
        QLabel* running = text.findChild<QLabel*>(QStringLiteral("fund-terms-paragraph"));
        // The accessible name holds the plain text while text() holds the markup, so the wording
        // is checked on the first and the bold heading on the second.
        QCOMPARE(running->accessibleName(), shown);
        QCOMPARE(running->text().contains(u"<b>Fees.</b>"), shown.startsWith(u"Fees."));
        // Tags that come with the terms have to be shown as characters. Found here as a real tag,
        // they would be interpreted by the label.
        QVERIFY(!running->text().contains(u"<b>Note"));
    }

    void agreeingToTheTerms()
    {
        f.signIn();
        // Contract and terms are both filled in, since a "terms" view without them is rejected as
        // malformed.
        const auto termsView = [](int version, const char* body) {
            return velk::models::encodeJson(velk::Json{{"state", "terms"},
                                                       {"contract", velk::Json::object()},
                                                       {"terms", velk::Json{{"version", version}, {"body", body}}}});
        };
        auto page = shownPage(termsView(4, "1. Stay: six months.\n\nFees: none."));
        QCOMPARE(page->findChild<FundSmallPrint*>()->text()->text(),
                 QStringLiteral("Version 4 of the terms. Your agreement is saved with the date and time."));
        QVERIFY(!page->findChild<FundButton*>(QStringLiteral("fund-terms-agree"))->isEnabled());
        // The terms are made before they sit in the page, yet take its theme.
        applyVelkTheme(page.get(), velkTheme(true, true));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("fund-terms-paragraph"))->palette().color(QPalette::WindowText),
                 velkTheme(true, true).scheme.onSurface);
        // Sets the tick that enables the agree button, which was checked as disabled just before.
        page->findChild<FundTick*>(QStringLiteral("fund-terms-tick"))->click();
        // Refused: the tick stays set over the rebuild.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/fund", ScriptedReply::json(400, R"({"error": "Read the terms again."})"));
        page->findChild<FundButton*>(QStringLiteral("fund-terms-agree"))->click();
        QTRY_VERIFY(page->state().problem() && !page->state().busy());
        // The tick is looked up again because the refusal rebuilt the page. Its state must come
        // from the page, not from the old widget.
        QVERIFY(page->findChild<FundTick*>(QStringLiteral("fund-terms-tick"))->ticked());
        f.fake.clearReplies();
        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "deposit", "contract": {}})"));
        page->findChild<FundButton*>(QStringLiteral("fund-terms-agree"))->click();
        QTRY_COMPARE(page->state().view()->state, QStringLiteral("deposit"));
        // The version sent is that of the terms on show, 4, so the agreement is tied to the text
        // that was read.
        QCOMPARE(posts().last(), QByteArray(R"({"action":"agree","version":4,"agree":true})"));
    }

    void unpublishedTerms()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund",
                  ScriptedReply::json(200, R"({"state": "terms", "contract": {}, "terms": {"version": 2, "body": "\n \n\n"}})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("fund-terms-missing"))->text(), FundTermsSheet::missingSentence);
        QVERIFY(!page.findChild<FundTick*>());
        QVERIFY(!page.findChild<FundButton*>(QStringLiteral("fund-terms-agree")));
    }

    void paymentWithoutPay()
    {
        f.signIn();
        // An approved contract without "pay" leaves no account to transfer to. The approval is
        // still shown, but neither the QR nor the upload button, so no screenshot can be sent for
        // it.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "deposit", "contract": {"plannedCents": 500000}})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("fund-pay-missing")));
        QVERIFY(page.findChild<FundPill*>(QStringLiteral("fund-pay-approved")));
        QVERIFY(!page.findChild<FundButton*>(QStringLiteral("fund-upload")));
        QVERIFY(!page.findChild<FundThumb*>(QStringLiteral("fund-pay-qr")));
    }

    void payingAndUploading_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<qint64>("addCents");
        QTest::addColumn<QString>("amount");
        // The body is given in two halves because the picture between them is encoded at run time.
        // The test checks both ends and decodes what lies between.
        QTest::addColumn<QByteArray>("sentHead");
        QTest::addColumn<QByteArray>("sentTail");
        // The bank's name is empty on purpose: the page must then leave out its line rather than
        // show a blank one.
        const velk::Json pay{{"accountName", "SOK DARA"}, {"bankName", ""}, {"picture", "qr-1"}};
        const auto payView = [&](const char* state) {
            return velk::models::encodeJson(
                velk::Json{{"state", state}, {"contract", velk::Json{{"plannedCents", 500000}}}, {"pay", pay}});
        };
        // A first payment takes its amount from the contract, 500000 cents, and addCents stays 0.
        // The row after it pays 250050 cents chosen by the member, and its body also carries
        // "restart".
        QTest::newRow("first") << payView("deposit")
                               << qint64(0) << QStringLiteral("$5,000.00")
                               << QByteArray("{\"action\":\"deposit\",\"kind\":\"first\",\"amountCents\":500000,\"picture\":\"")
                               << QByteArray("\"}");
        QTest::newRow("add") << payView("active")
                             << qint64(250050) << QStringLiteral("$2,500.50")
                             << QByteArray("{\"action\":\"deposit\",\"kind\":\"add\",\"amountCents\":250050,\"picture\":\"")
                             << QByteArray("\",\"restart\":true}");
    }
    void payingAndUploading()
    {
        QFETCH(QByteArray, view);
        QFETCH(qint64, addCents);
        QFETCH(QString, amount);
        QFETCH(QByteArray, sentHead);
        QFETCH(QByteArray, sentTail);
        f.signIn();
        HeldPictureFiles files;
        QTemporaryDir folder;
        auto page = shownPage(view, &files);
        // The amount is set before the step is opened, because the payment sheet shows it. In the
        // "first" row the deposit state alone already shows its payment sheet.
        if (addCents) {
            page->state().setAddCents(addCents);
            page->state().go(FundStep::addPayment);
        }
        QCOMPARE(page->findChild<FittedText*>(QStringLiteral("fund-pay-amount"))->accessibleName(), amount);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("fund-pay-account"))->text(), QStringLiteral("SOK DARA"));
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("fund-pay-bank")));
        QCOMPARE(page->findChild<FundPill*>(QStringLiteral("fund-pay-approved")) != nullptr, addCents == 0);

        // An unreadable QR: the thumb's icon, and saving says why.
        page->findChild<FundButton*>(QStringLiteral("fund-save-qr"))->click();
        QTRY_VERIFY(VelkSnackBar::showing(page.get()));
        QCOMPARE(VelkSnackBar::showing(page.get())->text(),
                 QStringLiteral("The QR could not be read. Refresh the page and try again."));

        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, "{}"));
        page->findChild<FundButton*>(QStringLiteral("fund-upload"))->click();
        QTRY_COMPARE(files.opened, 1);
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        Q_EMIT files.answer();
        QTRY_VERIFY(!posts().isEmpty());
        const QByteArray sent = posts().last();
        // A mismatch prints only the first 120 bytes, enough to see the keys without the long
        // picture.
        QVERIFY2(sent.startsWith(sentHead) && sent.endsWith(sentTail), sent.left(120).constData());
        const QByteArray picture = sent.mid(sentHead.size(), sent.size() - sentHead.size() - sentTail.size());
        // What is sent is the prepared picture, which need not equal the file byte for byte. It
        // only has to decode to an image with a size.
        QVERIFY(QImage::fromData(QByteArray::fromBase64(picture)).width() > 0);
        QTRY_VERIFY(!page->state().busy());
        QCOMPARE(page->state().step(), FundStep::main);
    }

    // A sheet left while its picture is prepared takes nothing from it: the
    // screenshot of a payment sheet is not sent, the QR of a bank sheet
    // does not land on the one opened after it, and a page closed meanwhile
    // is not resumed into.
    void leavingWhileAPictureIsPreparedTakesNothing_data()
    {
        QTest::addColumn<bool>("bank");
        QTest::addColumn<int>("leaving");
        QTest::newRow("payment sheet, back") << false << int(Leaving::back);
        QTest::newRow("payment sheet, back and on to it again") << false << int(Leaving::backAndAgain);
        QTest::newRow("payment sheet, page hidden") << false << int(Leaving::hidden);
        QTest::newRow("payment sheet, page closed") << false << int(Leaving::closed);
        QTest::newRow("bank sheet, back and opened again") << true << int(Leaving::backAndAgain);
        QTest::newRow("bank sheet, page closed") << true << int(Leaving::closed);
    }
    void leavingWhileAPictureIsPreparedTakesNothing()
    {
        QFETCH(bool, bank);
        QFETCH(int, leaving);
        f.signIn();
        HeldPictureFiles files;
        QTemporaryDir folder;
        const velk::Json pay{{"accountName", "SOK DARA"}, {"picture", "qr-1"}};
        auto page = shownPage(velk::models::encodeJson(velk::Json{
                                  {"state", "active"}, {"contract", velk::Json{{"plannedCents", 500000}}}, {"pay", pay}}),
                              &files);
        // Should the picture be sent after all, the POST would be answered normally and stand in
        // the log, where the last check finds it.
        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, "{}"));
        // Also used to open the same sheet a second time after it was left. The step is then the
        // same as before, so the page has to tell the two visits apart by more than the step.
        const auto open = [&] {
            if (bank) {
                page->state().openBank(FundStep::takeOut);
            } else {
                page->state().setAddCents(250050);
                page->state().go(FundStep::addPayment);
            }
        };
        open();
        page->findChild<FundButton*>(QLatin1String(bank ? "fund-bank-pick" : "fund-upload"))->click();
        QTRY_COMPARE(files.opened, 1);
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        // Left as the preparation starts, so that it surely ends after.
        bool left = false;
        // The context of the connection. It is declared after the page and the other locals the
        // handler uses, so its destruction cuts the connection before any of them is gone.
        QObject watching;
        connect(&page->state(), &FundPageState::changed, &watching, [&] {
            // The first change with busy set marks the start of the preparation. `left` is set
            // before anything is done, because going back or opening a sheet changes the state
            // again and calls this handler while it is still running.
            if (left || !page->state().busy())
                return;
            left = true;
            switch (Leaving(leaving)) {
            case Leaving::back:
                page->findChild<QToolButton*>(QStringLiteral("fund-back"))->click();
                break;
            case Leaving::backAndAgain:
                page->findChild<QToolButton*>(QStringLiteral("fund-back"))->click();
                open();
                break;
            case Leaving::hidden:
                page->hide();
                break;
            case Leaving::closed:
                // Deletes the page from within a signal of its own state, so the code that emitted
                // the signal must not use the page afterwards.
                page.reset();
                break;
            }
        });
        Q_EMIT files.answer();
        QTRY_VERIFY(left);
        // The pointer is null in the two "page closed" rows, which have no state left to wait for.
        if (page) {
            QTRY_VERIFY(!page->state().busy());
        } else {
            // The preparation's end comes back from its worker as an event.
            QThreadPool::globalInstance()->waitForDone();
            // The worker's end is delivered through the event loop, so events must run once more.
            // Otherwise a POST sent too late would be missed by the check below.
            QTest::qWait(20);
        }
        QVERIFY(posts().isEmpty());
        if (page && bank)
            QVERIFY(!page->findChild<FundThumb*>(QStringLiteral("fund-bank-picked")));
    }

    void bankQrSheet()
    {
        f.signIn();
        const QByteArray saved = velk::models::encodeJson(velk::Json{
            {"state", "active"},
            {"contract", velk::Json{{"plannedCents", 500000}, {"bank", velk::Json{{"name", "ABA BANK"}, {"picture", "qr-7"}}}}}});
        HeldPictureFiles files;
        QTemporaryDir folder;
        auto page = shownPage(saved, &files);
        // Opens the bank step with take-out as the way back; leaving by the back button and saving
        // both return there.
        page->state().openBank(FundStep::takeOut);
        QCOMPARE(page->findChild<ElidedText*>(QStringLiteral("fund-title"))->text(), QStringLiteral("Your bank QR"));
        FundField* name = page->findChild<FundField*>(QStringLiteral("fund-bank-name"));
        // The name is filled in from the saved bank, but the picture is not, which is why the
        // button asks for a QR as if there were none.
        QCOMPARE(name->edit()->text(), QStringLiteral("ABA BANK"));
        QCOMPARE(page->findChild<FundButton*>(QStringLiteral("fund-bank-pick"))->text(), QStringLiteral("Choose QR picture"));
        QVERIFY(!page->findChild<FundThumb*>(QStringLiteral("fund-bank-picked")));
        // A saved QR is never taken over: no save until a picture is chosen.
        const auto canSave = [&] { return page->findChild<FundButton*>(QStringLiteral("fund-bank-save"))->isEnabled(); };
        QVERIFY(!canSave());
        page->findChild<QToolButton*>(QStringLiteral("fund-back"))->click();
        QCOMPARE(page->state().step(), FundStep::takeOut);

        page->state().openBank(FundStep::takeOut);
        page->findChild<FundButton*>(QStringLiteral("fund-bank-pick"))->click();
        files.path = writtenFile(folder, QStringLiteral("qr.png"), pngBytes());
        // Emitted without waiting for the count, since the click runs through to the open chooser
        // before it returns.
        Q_EMIT files.answer();
        QTRY_VERIFY(page->findChild<FundThumb*>(QStringLiteral("fund-bank-picked")));
        // A cancelled second pick keeps the first picture.
        page->findChild<FundButton*>(QStringLiteral("fund-bank-pick"))->click();
        QTRY_COMPARE(files.opened, 2);
        // An empty path is a cancelled chooser. It must end the pick without clearing the picture
        // chosen before.
        files.path.clear();
        Q_EMIT files.answer();
        QTRY_VERIFY(!page->state().picking());
        QVERIFY(page->findChild<FundThumb*>(QStringLiteral("fund-bank-picked")));
        QCOMPARE(page->findChild<FundButton*>(QStringLiteral("fund-bank-pick"))->text(), QStringLiteral("Choose another picture"));

        QLabel* message = page->findChild<FundField*>(QStringLiteral("fund-bank-name"))->message();
        // A single letter is wrong and gets a message. Spaces alone count as an empty field, which
        // is not flagged, yet cannot be saved either.
        for (const auto& [typed, red] : {std::pair{QStringLiteral("A"), true}, std::pair{QStringLiteral("   "), false}}) {
            typeInto(page.get(), "fund-bank-name", typed);
            QCOMPARE(!message->isHidden(), red);
            QVERIFY(!canSave());
        }
        // Typed with spaces around it and sent without them, as the body below shows.
        typeInto(page.get(), "fund-bank-name", QStringLiteral(" SOK DARA "));
        QVERIFY(canSave());
        f.fake.clearReplies();
        f.fake.on("POST", "/api/fund", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, saved));
        page->findChild<FundButton*>(QStringLiteral("fund-bank-save"))->click();
        // Saving goes back to the step that opened the sheet, not to the main step.
        QTRY_COMPARE(page->state().step(), FundStep::takeOut);
        QTRY_VERIFY(!page->state().busy());
        const QByteArray sent = posts().last();
        QVERIFY2(sent.startsWith("{\"action\":\"bank\",\"name\":\"SOK DARA\",\"picture\":\""), sent.left(80).constData());
    }

    void framesOfTheSteps()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "deposit", "contract": {}})"));
        PrivateFundPage page(*f.store);
        applyVelkTheme(&page, velkTheme(false, true));
        QTRY_VERIFY(page.state().view());
        QCOMPARE(page.findChild<ElidedText*>(QStringLiteral("fund-title"))->text(), QStringLiteral("Payment"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("fund-step"))->text(), FundStepLine::captionText(4));
        // Set by hand because go() is used directly here; openBank() is what other tests use to
        // set both at once.
        page.state().setAfter(FundStep::main);
        page.state().go(FundStep::bank);
        // The contract has no bank yet, so the title says "Add your bank QR", where a saved one
        // gives "Your bank QR".
        QCOMPARE(page.findChild<ElidedText*>(QStringLiteral("fund-title"))->text(), QStringLiteral("Add your bank QR"));
        page.findChild<QToolButton*>(QStringLiteral("fund-back"))->click();
        QCOMPARE(page.state().step(), FundStep::main);
        // The apply step does not survive a read in "deposit".
        page.state().go(FundStep::apply);
        // Applying has no place in a view that is already at the payment, so a read puts the page
        // back on the main step.
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        QCOMPARE(page.state().step(), FundStep::main);
    }
};

// Both Q_OBJECT classes are defined in this source file, not in a header, so the moc output has to
// be included after them.
VELK_TEST_MAIN(TestPrivateFundPage)
#include "test_private_fund_page.moc"
