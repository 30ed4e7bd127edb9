// The private-fund page over the real store and client against the loopback
// fake service: what it reads, what it sends, and what it shows afterwards.

#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/theme.h"

#include "workspace/ui/bots/bot_settings_presets.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QToolButton>

#include <QCoroSignal>

using velk::testing::ScriptedReply;
using namespace velk::ui;

static const QByteArray lockedView = R"({"state": "locked"})";
static const QByteArray activeView = R"({"state": "active", "contract": {"balanceCents": 100}})";
static const char* const applicationId = "123e4567-e89b-12d3-a456-426614174000";

static QString shownLine(QWidget* page)
{
    QLabel* line = page->findChild<QLabel*>(QStringLiteral("fund-line"));
    return line ? line->text() : QString();
}

static QString alertText(QWidget* page, const char* key)
{
    FundAlert* alert = page->findChild<FundAlert*>(QString::fromLatin1(key));
    return alert ? alert->text()->text() : QString();
}

// A file chooser that answers when the test says so, with the path it holds.
class HeldPictureFiles final : public QObject, public PresetFileDialogs {
    Q_OBJECT
public:
    int opened = 0;
    QString filter;
    QString path;

    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString chosenFilter) override
    {
        ++opened;
        filter = chosenFilter;
        co_await qCoro(this, &HeldPictureFiles::answer);
        // A copy: g++ 12 moves a member named in co_return.
        const QString chosen = path;
        co_return chosen;
    }

Q_SIGNALS:
    void answer();
};

static QString writtenFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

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

class TestPrivateFundPage : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    int fundReads() const { return int(f.fake.requestsTo("/api/fund").size()); }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init() { f.reset(); }

    void notOfferedReadsNothing()
    {
        f.store->startPreview();
        PrivateFundPage sample(*f.store);
        QCOMPARE(shownLine(&sample), QStringLiteral("The private fund is not open yet."));
        QCoreApplication::processEvents();
        QCOMPARE(fundReads(), 0);
        QVERIFY(velk::testing::RunningTask(sample.state().load()).wait());
        QCOMPARE(fundReads(), 0);
    }

    void closedProgrammeReadsAsOff()
    {
        f.signIn();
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
        held.headDelayMs = 300;
        f.fake.on("GET", "/api/fund", held);
        PrivateFundPage page(*f.store);
        int notes = 0;
        connect(f.store.get(), &velk::workspace::VelkStore::changed, this, [&] { notes += f.store->fundState() == u"active"; });
        int applied = 0;
        connect(&page.state(), &FundPageState::changed, this, [&] { applied += page.state().view().has_value(); });
        velk::testing::RunningTask again(page.state().load());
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
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"state": "terms"})"));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        QCOMPARE(page.state().view()->state, QStringLiteral("locked"));
        QCOMPARE(alertText(&page, "fund-unread"), FundPageState::unreadSentence);
    }

    void refusalsAndReloads_data()
    {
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
        const int before = fundReads();
        auto result = std::make_shared<std::optional<velk::Json>>();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            *result = co_await page.state().act(velk::models::decodeJson(body));
            done = true;
        };
        auto task = run();
        // A second action while the first runs sends nothing.
        QVERIFY(page.state().busy());
        bool secondSent = true;
        velk::testing::RunningTask second([&]() -> QCoro::Task<void> {
            secondSent = (co_await page.state().act(velk::workspace::fundAgreeBody(1))).has_value();
        }());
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
        dropped.neverAnswer = true;
        f.fake.on("POST", "/api/fund", dropped);
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        page.state().go(FundStep::takeOut);
        const int before = fundReads();
        velk::testing::RunningTask act([&]() -> QCoro::Task<void> {
            co_await page.state().act(velk::workspace::fundTakeOutBody(false, 5000), FundStep::main);
        }());
        QTRY_COMPARE(fundReads() - before, 1);
        f.clock->advance(velk::workspace::VelkApi::headLimitMs + 1);
        QVERIFY(act.wait());
        QCOMPARE(alertText(&page, "fund-problem"), FundPageState::noAnswerSentence);
        QCOMPARE(page.state().step(), FundStep::main);
        QCOMPARE(fundReads() - before, 2);
    }

    void picturesAreReadOncePerId()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        f.fake.clearReplies();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "not base64!", "mime": "image/png"})"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "iVBORw0K", "mime": "image/webp"})"));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"data": "iVBORw0K", "mime": "image/png"})"));
        const int before = fundReads();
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
        QCOMPARE(webp->result()->mime, QStringLiteral("image/jpeg"));
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        auto again = page.state().picture(QStringLiteral("q1"));
        QVERIFY(again != failed);
        QTRY_VERIFY(again->finished());
        QCOMPARE(again->result()->mime, QStringLiteral("image/png"));
        QCOMPARE(page.state().picture(QStringLiteral("q2")), webp);
        QCOMPARE(fundReads() - before, 4);
    }

    void pickingOnePictureAtATime()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, lockedView));
        HeldPictureFiles files;
        QTemporaryDir folder;
        PrivateFundPage page(*f.store, &files);
        QTRY_VERIFY(page.state().view());

        std::optional<FundPicture> picked;
        velk::testing::RunningTask first([&]() -> QCoro::Task<void> { picked = co_await page.state().pickPrepared(&page); }());
        bool secondGave = true;
        velk::testing::RunningTask second([&]() -> QCoro::Task<void> {
            secondGave = (co_await page.state().pickPrepared(&page)).has_value();
        }());
        QVERIFY(second.wait());
        QVERIFY(!secondGave);
        QCOMPARE(files.opened, 1);
        QVERIFY(files.filter.contains(QStringLiteral("*.webp")) && files.filter.startsWith(QStringLiteral("Pictures")));
        QVERIFY(page.state().picking());
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        Q_EMIT files.answer();
        QVERIFY(first.wait());
        QVERIFY(picked && !picked->bytes.isEmpty());
        QVERIFY(!page.state().picking() && !page.state().busy() && !page.state().problem());

        // A file that is no picture: its sentence, and nothing prepared.
        velk::testing::RunningTask text([&]() -> QCoro::Task<void> { picked = co_await page.state().pickPrepared(&page); }());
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
        auto* page = new PrivateFundPage(*f.store, &files);
        QTRY_VERIFY(page->state().view());
        bool gave = true;
        velk::testing::RunningTask pick([&]() -> QCoro::Task<void> {
            gave = (co_await page->state().pickPrepared(page)).has_value();
        }());
        files.path = writtenFile(folder, QStringLiteral("proof.png"), pngBytes());
        Q_EMIT files.answer();
        delete page;
        QVERIFY(pick.wait());
        QVERIFY(!gave);
    }

    void transferNotices()
    {
        f.signIn();
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, activeView));
        PrivateFundPage page(*f.store);
        QTRY_VERIFY(page.state().view());
        f.fake.on("GET", "/api/fund", ScriptedReply::json(404, R"({"message": "gone"})"));

        // The bank prompt leads to the bank QR sheet, which returns where asked.
        std::unique_ptr<QWidget> prompt(fundBankPrompt(page.state(), FundStep::takeOut));
        QCOMPARE(prompt->objectName(), QStringLiteral("fund-bank-missing"));
        prompt->findChild<FundButton*>(QStringLiteral("fund-bank-change"))->click();
        QCOMPARE(page.state().step(), FundStep::bank);
        QCOMPARE(page.state().after(), FundStep::takeOut);

        // A screenshot that cannot be read shows the unavailable glyph and still opens.
        velk::workspace::FundDeposit deposit;
        deposit.picture = QStringLiteral("s1");
        deposit.amountCents = 250050;
        deposit.createdAt = 1709251200000;
        int opened = 0;
        std::unique_ptr<QWidget> sent(fundSentScreenshot(page.state(), deposit, [&] { ++opened; }));
        auto* thumb = sent->findChild<FundThumb*>(QStringLiteral("fund-sent-screenshot"));
        QTRY_COMPARE(thumb->showing(), FundThumb::Showing::unavailable);
        QTest::mouseClick(thumb, Qt::LeftButton);
        QCOMPARE(opened, 1);
        QCOMPARE(sent->findChild<QLabel*>(QStringLiteral("fund-sent-when"))->text(),
                 QStringLiteral("Sent 1 Mar 2024, 07:00. Your balance appears as soon as Quenzar confirms the "
                                "$2,500.50."));
    }

    void leavingGoesBackInTheShell()
    {
        f.store->startPreview();
        QWidget shell;
        int backs = 0;
        WorkspacePageBack back(&shell, [&] { ++backs; });
        auto* page = new PrivateFundPage(*f.store, nullptr, nullptr, &shell);
        page->leave();
        QCOMPARE(backs, 1);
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
        page.state().setAfter(FundStep::main);
        page.state().go(FundStep::bank);
        QCOMPARE(page.findChild<ElidedText*>(QStringLiteral("fund-title"))->text(), QStringLiteral("Add your bank QR"));
        page.findChild<QToolButton*>(QStringLiteral("fund-back"))->click();
        QCOMPARE(page.state().step(), FundStep::main);
        // The apply step does not survive a read in "deposit".
        page.state().go(FundStep::apply);
        QVERIFY(velk::testing::RunningTask(page.state().load()).wait());
        QCOMPARE(page.state().step(), FundStep::main);
    }
};

VELK_TEST_MAIN(TestPrivateFundPage)
#include "test_private_fund_page.moc"
