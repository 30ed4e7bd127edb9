/*
 * Tests the account deletion page against a fake service with scripted replies. Opening the page
 * while signed in sets off a status read, so a test signs in and scripts its replies first, then
 * calls open() and compares the widgets and the recorded requests with what it expects. The
 * fixture is started once and reset before each test, and the window is destroyed after it.
 * Besides the read and the submission, the tests cover replies that arrive after the sign-in has
 * changed, and the sample workspace, where nothing may be sent.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/privacy/account_deletion_page.h"
#include "workspace/ui/privacy/privacy_policy_page.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/view/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;

namespace {

const char* const noRequestYet = R"({"ownerId":"member-1","email":"trader@example.com","manual":true,"targetDays":30,"request":null})";
// reviewBy is in milliseconds since the epoch. 86399999 is one millisecond short of a full day,
// and the page is expected to show 1970-01-02 for it, against 1970-01-01 for 0.
const char* const savedRequest
    = R"({"ownerId":"member-1","email":"trader@example.com","manual":true,"targetDays":30,
         "request":{"id":"0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b","status":"requested","reviewBy":86399999}})";

// The reply with one piece of text replaced.
QString edited(const char* reply, const char* from, const char* to)
{
    // Replaces every occurrence, so `from` has to be unique in the reply. Text that isn't found
    // leaves the reply as it was, and the row would then run on the unedited reply.
    return QString::fromUtf8(reply).replace(QLatin1String(from), QLatin1String(to));
}

QByteArray deletionReply(const QString& text)
{
    return text.toUtf8();
}

} // namespace

class TestAccountDeletionPage : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Owns the navigator through Qt's parent links. _navigator is valid only while this window
    // lives, and the next open() sets it again.
    std::unique_ptr<QWidget> _window;
    Navigator* _navigator = nullptr;

    // The page as the home of a navigator in a shown window; its first read
    // has ended when `settle` is set.
    AccountDeletionPage& open(bool settle = true)
    {
        _window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(_window.get());
        _navigator = new Navigator(_window.get());
        column->addWidget(_navigator);
        auto* page = new AccountDeletionPage(*f.store);
        _navigator->setHome(page);
        _window->resize(720, 900);
        _window->show();
        // The result is dropped because QVERIFY cannot be used in a function that returns a value.
        // A page that never settles shows up in the caller's own checks.
        if (settle)
            (void)QTest::qWaitFor([page] { return !page->busy(); });
        return *page;
    }

    void typeAndTick(AccountDeletionPage& page, const QString& word, bool tick)
    {
        page.confirmationField()->setText(word);
        page.acknowledgementBox()->setChecked(tick);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt runs init() and cleanup() around each data row as well, so the request counts in the
    // tests start from zero for every row.
    void init() { f.reset(); }
    void cleanup()
    {
        // The window goes first, so that no page is left to start another read. Waiting for the
        // reads in flight then keeps a late reply out of the next test.
        _window.reset();
        QVERIFY(QTest::qWaitFor([this] { return f.store->api().readsInFlight() == 0; }));
    }

    void checksTheStatusReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("passes");
        const QString head = QStringLiteral(R"("ownerId":"member-1","email":"a@b.test","manual":true,"targetDays":30)");
        // Appends `rest` to the common fields inside the braces, so a non-empty `rest` has to
        // begin with a comma.
        const auto with = [&head](const char* rest) -> QString { return QLatin1Char('{') + head + QString::fromUtf8(rest) + QLatin1Char('}'); };
        QTest::newRow("no request key") << with("") << true;
        QTest::newRow("request null") << with(R"(,"request":null)") << true;
        // Capital hex digits are accepted in the id, and 0 is a valid reviewBy.
        QTest::newRow("upper-case id of 36") << with(R"(,"request":{"id":"0F8E4C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B","status":"reviewing","reviewBy":0})") << true;
        // The last group is one digit short, which makes 35 characters where 36 are needed.
        QTest::newRow("id of 35") << with(R"(,"request":{"id":"0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5","status":"requested","reviewBy":0})") << false;
        QTest::newRow("status done") << with(R"(,"request":{"id":"0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b","status":"done","reviewBy":0})") << false;
        QTest::newRow("reviewBy 1.5") << with(R"(,"request":{"id":"0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b","status":"requested","reviewBy":1.5})") << false;
        QTest::newRow("request not an object") << with(R"(,"request":"yes")") << false;
        // The reply is well formed but belongs to member-2, while the check is made for member-1.
        QTest::newRow("another member") << QStringLiteral(R"({"ownerId":"member-2","email":"a@b.test","manual":true,"targetDays":30})") << false;
        // Equal to 30 in value and still refused: the number has to be written as an integer.
        QTest::newRow("targetDays 30.0") << QStringLiteral(R"({"ownerId":"member-1","email":"a@b.test","manual":true,"targetDays":30.0})") << false;
        QTest::newRow("manual false") << QStringLiteral(R"({"ownerId":"member-1","email":"a@b.test","manual":false,"targetDays":30})") << false;
        QTest::newRow("email missing") << QStringLiteral(R"({"ownerId":"member-1","manual":true,"targetDays":30})") << false;
    }

    void checksTheStatusReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, passes);
        const Json value = models::decodeJson(reply.toUtf8());
        // checked() is called on the class, so these rows need no page, sign-in or request. It
        // returns an empty optional for a reply it refuses.
        QCOMPARE(AccountDeletionPage::checked(value, QStringLiteral("member-1")).has_value(), passes);
    }

    void theReadShowsTheRequestTheFormOrTheSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown"); // "form", "unavailable" or the request card's heading
        // Empty unless a request is expected, so the test also uses it to decide whether the
        // request card should be visible.
        QTest::addColumn<QString>("target");
        QTest::newRow("no request") << 200 << noRequestYet << "form" << "";
        QTest::newRow("saved") << 200 << savedRequest << "Deletion request saved" << "Target: 1970-01-02";
        // One replacement changes both status and reviewBy, because the two fields stand side by
        // side in the saved reply.
        QTest::newRow("reviewing from the epoch")
            << 200 << edited(savedRequest, "\"requested\",\"reviewBy\":86399999", "\"reviewing\",\"reviewBy\":0")
            << "Deletion request under review" << "Target: 1970-01-01";
        // "true" occurs once in this reply, as the value of manual, so nothing else changes.
        QTest::newRow("not manual") << 200 << edited(noRequestYet, "true", "false") << "unavailable" << "";
        QTest::newRow("status done") << 200 << edited(savedRequest, "\"requested\"", "\"done\"")
                                     << "unavailable" << "";
        // The service's own error text must not appear; the page shows its fixed sentence for this
        // just as for a reply that fails the check.
        QTest::newRow("service failure") << 500 << R"({"error":"Internal detail"})" << "unavailable" << "";
    }

    void theReadShowsTheRequestTheFormOrTheSentence()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QFETCH(QString, target);
        f.signIn();
        f.fake.on("GET", "/api/account/deletion", ScriptedReply::json(status, deletionReply(reply)));
        AccountDeletionPage& page = open();
        // Exactly one read, also in the rows that fail: the page does not try again by itself.
        QCOMPARE(f.fake.requestsTo("/api/account/deletion").size(), 1);
        QCOMPARE(page.form()->isVisibleTo(&page), shown == QLatin1String("form"));
        QCOMPARE(page.requestCard()->isVisibleTo(&page), !target.isEmpty());
        QVERIFY(!page.skeleton()->isVisibleTo(&page));
        if (shown == QLatin1String("unavailable")) {
            QCOMPARE(page.messageLabel()->text(), AccountDeletionPage::unavailableSentence());
            // Without an accepted reply there is no account to name, so the label stays hidden.
            QVERIFY(!page.accountLabel()->isVisibleTo(&page));
        } else {
            QVERIFY(!page.messageLabel()->isVisibleTo(&page));
            QCOMPARE(page.accountLabel()->text(), QStringLiteral("Account: trader@example.com"));
        }
        if (!target.isEmpty()) {
            // In the rows with a target, `shown` holds the heading of the card.
            QCOMPARE(page.requestHeading()->text(), shown);
            QCOMPARE(page.targetLabel()->text(), target);
            QVERIFY(page.referenceLabel()->text().startsWith(QStringLiteral("Reference: 0f8e4c1a-")));
            QVERIFY(page.referenceLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    void submittingNeedsTheWordAndTheBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("lower case") << "delete" << true << false;
        QTest::newRow("without the box") << "DELETE" << false << false;
        QTest::newRow("both") << "DELETE" << true << true;
        // The field takes six characters, so the final D of "DELETED" is lost and the remaining
        // "DELETE" counts as the right word.
        QTest::newRow("longer text is cut to six") << "DELETED" << true << true;
    }

    void submittingNeedsTheWordAndTheBox()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ticked);
        QFETCH(bool, enabled);
        f.signIn();
        f.fake.on("GET", "/api/account/deletion", ScriptedReply::json(200, noRequestYet));
        AccountDeletionPage& page = open();
        // Typed key by key, as a user would, so the field's length limit applies to the input.
        QTest::keyClicks(page.confirmationField(), typed);
        page.acknowledgementBox()->setChecked(ticked);
        // left(6) leaves "delete" and "DELETE" as they are and turns "DELETED" into "DELETE".
        QCOMPARE(page.confirmationField()->text(), typed.left(6));
        QCOMPARE(page.submitButton()->isEnabled(), enabled);
        QCOMPARE(page.submitButton()->text(), QStringLiteral("Request account deletion"));
    }

    void aConfirmedSubmissionShowsTheRequest()
    {
        f.signIn();
        f.fake.on("GET", "/api/account/deletion", ScriptedReply::json(200, noRequestYet));
        ScriptedReply confirmed = ScriptedReply::json(200, savedRequest);
        // Holds the reply back long enough for the checks below to see the page while the
        // submission is still running.
        confirmed.headDelayMs = 200;
        f.fake.on("POST", "/api/account/deletion", confirmed);
        AccountDeletionPage& page = open();
        typeAndTick(page, QStringLiteral("DELETE"), true);
        QTest::mouseClick(page.submitButton(), Qt::LeftButton);
        // While it runs: busy, everything disabled.
        QVERIFY(page.busy());
        QCOMPARE(page.submitButton()->text(), QStringLiteral("Submitting request…"));
        QVERIFY(!page.submitButton()->isEnabled());
        QVERIFY(!page.confirmationField()->isEnabled());
        QVERIFY(!page.acknowledgementBox()->isEnabled());
        QVERIFY(!page.refreshButton()->isEnabled());
        QTRY_VERIFY(!page.busy());

        // Holds the first read as well as the submission, since both go to the same path; the POST
        // is the last one.
        const QList<testing::RecordedRequest> posts = f.fake.requestsTo("/api/account/deletion");
        QCOMPARE(posts.last().method, QByteArray("POST"));
        Json expected = models::decodeJson(R"({"action":"request","ownerId":"member-1","confirm":true,"acknowledgement":"DELETE"})");
        // The page makes the request id itself, so the expected body has to take it from the page.
        expected["requestId"] = models::jsonText(page.requestId());
        QVERIFY(models::sameJson(models::decodeJson(posts.last().body), expected));
        // A confirmed submission empties the word and the tick, and the form gives way to the
        // request card.
        QVERIFY(page.confirmationField()->text().isEmpty());
        QVERIFY(!page.acknowledgementBox()->isChecked());
        QVERIFY(page.requestCard()->isVisibleTo(&page));
        QCOMPARE(page.requestHeading()->text(), QStringLiteral("Deletion request saved"));
        QVERIFY(!page.form()->isVisibleTo(&page));
    }

    // An unconfirmed outcome is never resent; a repeat after a refresh carries
    // the same request id, and a new page makes a new one.
    void anUnconfirmedSubmissionKeepsItsIdForTheRepeat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::newRow("service failure") << 500 << R"({"error":"Internal detail"})";
        // The reply passes the check, but its request is null, so it does not confirm that
        // anything was saved. The page has to treat it like a failure.
        QTest::newRow("passes without a request") << 200 << noRequestYet;
    }

    void anUnconfirmedSubmissionKeepsItsIdForTheRepeat()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        f.signIn();
        f.fake.on("GET", "/api/account/deletion", ScriptedReply::json(200, noRequestYet));
        f.fake.on("POST", "/api/account/deletion", ScriptedReply::json(status, deletionReply(reply)));
        AccountDeletionPage& page = open();
        typeAndTick(page, QStringLiteral("DELETE"), true);
        // Calls submit() directly to get a task that can be awaited, instead of clicking the
        // button and polling.
        auto first = page.submit();
        awaitTask(std::move(first));
        QCOMPARE(page.messageLabel()->text(), AccountDeletionPage::unconfirmedSentence());
        QVERIFY(!page.form()->isVisibleTo(&page));
        QVERIFY(!page.requestCard()->isVisibleTo(&page));
        // Gives an unwanted resend time to reach the service before the requests are counted.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestsTo("/api/account/deletion").size(), 2); // the read and one POST

        // The GET is still scripted to report no request, so the refresh brings the form back and
        // hides the sentence.
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(page.form()->isVisibleTo(&page));
        QVERIFY(!page.messageLabel()->isVisibleTo(&page));
        // The form is not filled in again here; the count of four below shows that this submission
        // is sent all the same.
        auto second = page.submit();
        awaitTask(std::move(second));
        const QList<testing::RecordedRequest> sent = f.fake.requestsTo("/api/account/deletion");
        QCOMPARE(sent.size(), 4);
        // The requests arrive as GET, POST, GET, POST, so the two submissions are at indexes 1 and
        // 3.
        const QString firstId = models::textValue(models::decodeJson(sent[1].body), "requestId");
        QCOMPARE(models::textValue(models::decodeJson(sent[3].body), "requestId"), firstId);
        QCOMPARE(firstId, page.requestId());

        AccountDeletionPage other(*f.store);
        QVERIFY(other.requestId() != firstId);
        // This page is a local object, so its read is allowed to end before the page goes out of
        // scope.
        QTRY_VERIFY(!other.busy());
    }

    void resultsForAnotherSignInChangeNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("signed out") << "signed out";
        QTest::newRow("signed in again") << "signed in again";
        QTest::newRow("page closed") << "page closed";
    }

    void resultsForAnotherSignInChangeNothing()
    {
        QFETCH(QString, change);
        f.signIn();
        ScriptedReply slow = ScriptedReply::json(200, savedRequest);
        // The reply has to be still on its way when the session changes or the page closes.
        slow.headDelayMs = 300;
        f.fake.on("GET", "/api/account/deletion", slow);
        // Settling would wait for the reply and leave nothing in flight to test.
        AccountDeletionPage& page = open(false);
        QVERIFY(page.busy());
        QVERIFY(page.skeleton()->isVisibleTo(&page));
        // The read must have reached the service under the first sign-in before anything changes;
        // otherwise it might not be an outdated result at all.
        QVERIFY(f.fake.waitForRequests(1));
        // Becomes null when the page is destroyed, so the "page closed" row can tell that `page`
        // must no longer be used.
        QPointer<AccountDeletionPage> guard(&page);
        if (change == QLatin1String("signed out")) {
            awaitTask(f.store->clearSession());
        } else if (change == QLatin1String("signed in again")) {
            // The same sign-in repeated still makes the earlier read outdated: results belong to
            // one sign-in, not just to the member.
            f.signIn();
        } else {
            _window.reset();
        }
        // Longer than the 300 ms delay, so the reply has had time to arrive and be dropped.
        QTest::qWait(500);
        if (!guard)
            return; // nothing left to change
        // The page stays as it was while reading: still busy, with neither a status nor a message,
        // because the outdated result was not applied.
        QVERIFY(!page.current());
        QVERIFY(page.busy());
        QVERIFY(!page.status());
        QVERIFY(!page.message());
        QVERIFY(!page.requestCard()->isVisibleTo(&page));
    }

    void theSampleWorkspaceSendsNothing()
    {
        f.store->startPreview();
        AccountDeletionPage& page = open();
        // The form is hidden in the sample workspace, so submit() is called directly to show that
        // it sends nothing even then.
        auto sending = page.submit();
        awaitTask(std::move(sending));
        QTest::qWait(50);
        // Counts requests to any path, so this covers the first read and the submission alike.
        QCOMPARE(f.fake.requestCount(), 0);
        QVERIFY(!page.form()->isVisibleTo(&page));
        QVERIFY(!page.requestCard()->isVisibleTo(&page));
        QVERIFY(!page.messageLabel()->isVisibleTo(&page));
        QVERIFY(page.refreshButton()->isVisibleTo(&page));
        QVERIFY(page.policyButton()->isVisibleTo(&page));
        QCOMPARE(page.contactLabel()->text(), QStringLiteral("Privacy contact: ") + privacyContact());
    }

    void thePolicyOpensOverThePage()
    {
        // In the sample workspace the page makes no read, so no reply has to be scripted.
        f.store->startPreview();
        AccountDeletionPage& page = open();
        QTest::mouseClick(page.policyButton(), Qt::LeftButton);
        QCOMPARE(_navigator->depth(), 2);
        auto* policy = qobject_cast<PrivacyPolicyPage*>(_navigator->top()->page());
        QVERIFY(policy);
        // The policy reaches its shown state some time after it is opened, so the state is polled
        // before the back button is clicked.
        QTRY_COMPARE(policy->state(), PrivacyPolicyPage::State::shown);
        QTest::mouseClick(policy->backButton(), Qt::LeftButton);
        QTRY_COMPARE(_navigator->depth(), 1);
    }
};

VELK_TEST_MAIN(TestAccountDeletionPage)
#include "test_account_deletion_page.moc"
