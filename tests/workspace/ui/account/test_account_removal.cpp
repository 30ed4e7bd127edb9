/*
 * Checks how an account removal is reviewed, confirmed and followed, against a scripted server, a
 * manual clock and an in-memory secure store. Opening the widget reads a stored receipt first,
 * then fetches a review with GET. Confirming stores a receipt and only then sends the POST. The
 * receipt stays until the server shows the job of that same request or says that it was not
 * accepted, so an unclear outcome is asked about and not submitted twice. Server replies have to
 * be scripted before the step that reads them.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/ui/account/account_removal.h"
#include "workspace/ui/components/cards.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <initializer_list>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

QStringList removalTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The key the vault builds from a fixed prefix, the member's id and the account's id. Tests read
// and fill the store under it directly, so it has to match AccountRemovalVault::key().
const QString removalKey = QStringLiteral("quenzar.velk.account-removal.v1:member-1:acc-1");
// A request id in UUID form, so that the padded receipt below is not already wrong because of its
// id.
const char* const removalReceiptId = "0b7f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b";

// The id is also the last part of removalKey, and review() repeats id, login and server, so change
// them together.
Json removalAccount()
{
    return Json{{"id", "acc-1"}, {"login", "5001"}, {"server", "S1"}, {"broker", "Exness"}};
}

// Gives an empty string for a label that is missing or hidden. isVisibleTo() asks about visibility
// within the root, so the root itself need not be on screen.
QString removalShown(QWidget* root, const QString& key)
{
    auto* label = root->findChild<QLabel*>(key);
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

QPushButton* removalButton(QWidget* root, const QString& key) { return root->findChild<QPushButton*>(key); }

// A receipt of the right shape, padded beyond what may be read back.
QString removalTooLong()
{
    Json receipt{{"ownerId", "member-1"}, {"accountId", "acc-1"}, {"requestId", removalReceiptId}};
    // The padding alone is 2100 characters, and the other fields come on top of it.
    receipt["pad"] = std::string(2100, 'a');
    return QString::fromUtf8(models::encodeJson(receipt));
}

// showAccountRemoval() hands back a task and not the dialog, so the dialog is searched for among
// the top-level windows. Returns null while none is visible, which is why callers poll for it
// first.
AccountRemovalDialog* shownRemovalDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<AccountRemovalDialog*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// The fixture is shared by all tests and started once in initTestCase(). What a test leaves in the
// store, the clock or the scripted replies is dealt with by the reset in init().
class TestAccountRemoval : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // A review reply at the fixture clock's now.
    QByteArray review(const QString& extra = {}, qint64 left = 45'000, bool serverTime = true) const
    {
        // The deadline and serverTime carry the same offset, so their difference is still the
        // 45,000 ms of `left`. Code that compared the deadline with the device clock would see
        // 7,045,000 ms instead, and the tests of lapsing would fail.
        const qint64 now = f.clock->nowMillis() + 7'000'000; // the service's clock runs elsewhere
        Json reply = Json{{"ownerId", "member-1"},
                          {"account", Json{{"id", "acc-1"}, {"login", "5001"}, {"server", "S1"}}},
                          {"job", Json::object()},
                          {"ready", true},
                          {"review", "review-token"},
                          {"reviewExpiresAt", now + left}};
        if (serverTime)
            reply["serverTime"] = now;
        // Top-level keys of the extra JSON replace those of the standard reply as a whole: passing
        // a job swaps out the empty one, while ready, review and the deadline stay as they were.
        if (!extra.isEmpty()) {
            const Json more = Json::parse(extra.toStdString());
            for (auto it = more.begin(); it != more.end(); ++it)
                reply[it.key()] = it.value();
        }
        return models::encodeJson(reply);
    }

    // The removal read answers `body` from now on.
    void answerReview(const QByteArray& body)
    {
        // Starts from no replies and scripts three GET reads. A test that also needs a POST reply
        // has to add it after this call.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, body));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, "{}"));
    }

    // Shows the removal widget alone, without its dialog. The caller owns it, and resetting the
    // pointer stands for closing it.
    std::unique_ptr<AccountRemoval> open(ReviewBot bot = {})
    {
        auto removal = std::make_unique<AccountRemoval>(*f.store, removalAccount(), std::move(bot), f.secureStore);
        removal->resize(520, 640);
        removal->show();
        return removal;
    }

    // The review and the submission use the same path and differ only in method, so counting
    // submissions needs this filter.
    QList<testing::RecordedRequest> removalRequests(const QByteArray& method) const
    {
        QList<testing::RecordedRequest> sent;
        for (const auto& request : f.fake.requestsTo("/api/accounts/removal")) {
            if (request.method == method)
                sent.append(request);
        }
        return sent;
    }

    // Ticks the approval and presses Remove account.
    static void confirm(AccountRemoval* removal)
    {
        // Goes through the checkbox and the button as a member would. The click only starts the
        // submission, so callers wait for its outcome. A QVERIFY that fails in here returns from
        // this helper and not from the test.
        removal->findChild<QCheckBox*>(QStringLiteral("removal-approve"))->setChecked(true);
        QVERIFY(removal->canConfirm());
        removalButton(removal, QStringLiteral("removal-confirm"))->click();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls this before each test function and before each row of a table, so rows do not
    // see one another's receipts.
    void init() { f.reset(); }

    // Takes one receipt through write, read and clear. The store is also checked directly, which
    // proves the key in use and that clearing leaves no entry, not even an empty one.
    void theVaultKeepsOneReceiptPerMemberAndAccount()
    {
        AccountRemovalVault vault(f.secureStore, QStringLiteral("member-1"), QStringLiteral("acc-1"));
        QCOMPARE(vault.key(), removalKey);
        awaitTask(vault.write(QStringLiteral("{}")));
        QCOMPARE(f.secureStore->value(removalKey), std::optional<QString>(QStringLiteral("{}")));
        QCOMPARE(awaitTask(vault.read()), std::optional<QString>(QStringLiteral("{}")));
        awaitTask(vault.clear());
        QVERIFY(!f.secureStore->value(removalKey));
    }

    void removalIssueTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("terminal changed") << "terminal_changed"
                                          << "This account’s Velk terminal changed before the removal started. Nothing "
                                             "was removed.";
        QTest::newRow("not started") << "not_started"
                                     << "The server did not start this removal in time, so it was dropped. Nothing was "
                                        "removed. Ask again when you are ready.";
        // A code without a sentence of its own is put into the general one, so the member still
        // sees something to quote.
        QTest::newRow("unknown") << "odd_code" << "Removal needs review: odd_code.";
    }

    void removalIssueTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(removalIssue(code), text);
    }

    // In the preview no request may go out, because there is no real account behind it; the widget
    // only explains itself.
    void theSampleWorkspaceReadsNothing()
    {
        f.store->startPreview();
        auto removal = open();
        QTRY_COMPARE(removal->error(), AccountRemoval::sampleSentence);
        QCOMPARE(f.fake.requestsTo("/api/accounts/removal").size(), 0);
    }

    // A receipt that cannot be trusted blocks removal and stays stored.
    void anUnreadableReceiptBlocksRemoval_data()
    {
        // `stored` is put into the secure store as it stands. The last row stores nothing and
        // makes the read itself fail.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("storeFails");
        QTest::newRow("other account")
            << R"({"ownerId":"member-1","accountId":"acc-2","requestId":"0b7f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"})" << false;
        QTest::newRow("other member")
            << R"({"ownerId":"member-2","accountId":"acc-1","requestId":"0b7f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"})" << false;
        // Member and account are right here, so it is the request id, a number and not text, that
        // makes the receipt unusable.
        QTest::newRow("number request id") << R"({"ownerId":"member-1","accountId":"acc-1","requestId":7})" << false;
        QTest::newRow("bad json") << "{" << false;
        QTest::newRow("too long") << removalTooLong() << false;
        QTest::newRow("keychain unreadable") << QString() << true;
    }

    void anUnreadableReceiptBlocksRemoval()
    {
        QFETCH(QString, stored);
        QFETCH(bool, storeFails);
        f.signIn(QStringLiteral("acc-1"));
        // A good review is ready on the server, so a block can come only from the receipt. The
        // request count below proves that it was never fetched.
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        if (!stored.isEmpty())
            f.secureStore->setValue(removalKey, stored);
        // Has to be set before open(), because the vault is read on opening.
        if (storeFails)
            f.secureStore->failNext(platform::MemorySecureStore::Operation::read, QStringLiteral("locked"));
        auto removal = open();
        QTRY_COMPARE(removal->error(), AccountRemoval::unreadableSentence);
        QVERIFY(!removal->restored());
        QVERIFY(!removal->canConfirm());
        // Refreshing is closed off as well, so there is no way past the receipt from within this
        // widget.
        QVERIFY(!removalButton(removal.get(), QStringLiteral("removal-refresh"))->isEnabled());
        QCOMPARE(f.fake.requestsTo("/api/accounts/removal").size(), 0);
        // The receipt may be the only trace of an earlier submission, so it must not be cleared or
        // rewritten.
        if (!stored.isEmpty())
            QCOMPARE(f.secureStore->value(removalKey), std::optional<QString>(stored));
    }

    void theReviewLapsesOnTheClock()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        // Approval is given early to show that the lapse takes away the right to confirm even when
        // the box is ticked.
        removal->setApproved(true);
        QVERIFY(removal->canConfirm());
        QCOMPARE(removalRequests("GET").last().queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        // With no receipt stored there is no earlier request to ask about, so the read names only
        // the account.
        QVERIFY(!removalRequests("GET").last().query.hasQueryItem(QStringLiteral("requestId")));
        // The review has 45,000 ms: at 44,999 it still holds, and 1 ms later it has lapsed. The
        // deadline itself already counts as expired.
        f.clock->advance(44'999);
        QVERIFY(!removal->expired());
        QVERIFY(removal->canConfirm());
        f.clock->advance(1);
        QVERIFY(removal->expired());
        QVERIFY(!removal->canConfirm());
        QCOMPARE(removalShown(removal.get(), QStringLiteral("removal-expired")), AccountRemoval::expiredSentence);
        QVERIFY(!removal->findChild<QCheckBox*>(QStringLiteral("removal-approve"))->isEnabled());
    }

    // `left` is the time to the deadline in the reply and `lapse` the time after which the review
    // must end. 30,000 ms are used in full, while 500,000 ms are cut to 120,000.
    void withoutServerTimeTheDeviceClockCounts_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("lapse");
        QTest::newRow("device clock") << qint64(30'000) << qint64(30'000);
        QTest::newRow("at most 120 s") << qint64(500'000) << qint64(120'000);
    }

    void withoutServerTimeTheDeviceClockCounts()
    {
        QFETCH(qint64, left);
        QFETCH(qint64, lapse);
        f.signIn(QStringLiteral("acc-1"));
        Json reply = models::decodeJson(review());
        reply.erase("serverTime");
        // The deadline is set again on the device clock, because review() puts it 7,000,000 ms
        // ahead.
        reply["reviewExpiresAt"] = f.clock->nowMillis() + left;
        // Only the capped row gets a serverTime back, equal to the device clock, so its limit is
        // checked with a server time present. The other row has nothing but the device clock to go
        // by.
        if (lapse == 120'000) {
            reply["serverTime"] = f.clock->nowMillis();
        }
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, models::encodeJson(reply)));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        QVERIFY(!removal->expired());
        // For the first row this stops at 29,999 ms, one short of the lapse.
        f.clock->advance(lapse - 1);
        QVERIFY(!removal->expired());
        f.clock->advance(1);
        QVERIFY(removal->expired());
    }

    // The receipt has to be stored before the POST is sent. Sent without it, a request whose
    // answer got lost would leave nothing to ask by at the next opening.
    void aFailedVaultWriteSendsNothing()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        // Only the next write fails; the read at opening still works, so the review loads and can
        // be confirmed.
        f.secureStore->failNext(platform::MemorySecureStore::Operation::write, QStringLiteral("locked"));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        confirm(removal.get());
        QTRY_VERIFY(!removal->submitting());
        QCOMPARE(removalRequests("POST").size(), 0);
        QCOMPARE(removal->error(), AccountRemoval::unconfirmedSentence);
    }

    // An open outcome keeps the receipt; the next opening asks by it and
    // settles it only with the job of that very request.
    void anUnconfirmedSubmissionIsNeverRepeated_data()
    {
        // Three answers that leave open whether the removal began: a server error, a conflict that
        // does not say the request was refused, and a success that names another request.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"Down"})");
        QTest::newRow("409 without setupSubmission") << 409 << QByteArray(R"({"message":"Busy"})");
        QTest::newRow("reply of another request") << 200 << QByteArray(R"({"id":"other","accountId":"acc-1"})");
    }

    void anUnconfirmedSubmissionIsNeverRepeated()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        f.fake.on("POST", "/api/accounts/removal", ScriptedReply::json(status, body));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        // Noted before confirming, since the same id has to turn up in the POST, in the question
        // after reopening and in the job that settles it.
        const QString requestId = removal->requestId();
        confirm(removal.get());
        QTRY_VERIFY(!removal->submitting());
        QCOMPARE(removalRequests("POST").size(), 1);
        const Json sent = models::decodeJson(removalRequests("POST").last().body);
        QCOMPARE(models::textValue(sent, "requestId"), requestId);
        QCOMPARE(models::textValue(sent, "review"), QStringLiteral("review-token"));
        QCOMPARE(removal->error(), AccountRemoval::unconfirmedSentence);
        QVERIFY(removal->pendingReceipt());
        QVERIFY(f.secureStore->value(removalKey));
        // While a receipt is pending a second confirmation is closed off, or one removal could be
        // submitted twice.
        QVERIFY(!removal->canConfirm());
        // From here on the request id lives only in the secure store, so the reopened widget can
        // know it only from the receipt.
        removal.reset();

        // Reopened: a review carrying someone else's job leaves the receipt.
        f.fake.clearRequests();
        // This job is for the same account and differs only in its id, so matching by account
        // alone would wrongly settle the receipt.
        answerReview(review(QStringLiteral(R"({"job":{"id":"5a5a5a5a-0000-4000-8000-000000000000",)"
                                           R"("accountId":"acc-1","phase":"queued"}})")));
        removal = open();
        QTRY_VERIFY(removal->reviewReply());
        // The id came back from the stored receipt and is now sent along with the review read.
        QCOMPARE(removalRequests("GET").last().queryValue(QStringLiteral("requestId")), requestId);
        QVERIFY(removal->pendingReceipt());
        QVERIFY(f.secureStore->value(removalKey));
        QVERIFY(removal->findChild<QWidget*>(QStringLiteral("removal-unconfirmed")));
        QCOMPARE(removalButton(removal.get(), QStringLiteral("removal-refresh"))->text(),
                 QStringLiteral("Check saved progress"));

        // The job of this very request settles it.
        const QByteArray own = review(QStringLiteral(R"({"job":{"id":"%1","accountId":"acc-1","phase":"cancelled"}})")
                                          .arg(requestId));
        // The job was cancelled, yet it settles the receipt: what counts is that the outcome of
        // this request is known, not that it succeeded.
        answerReview(own);
        removalButton(removal.get(), QStringLiteral("removal-refresh"))->click();
        QTRY_VERIFY(!removal->pendingReceipt());
        QVERIFY(!f.secureStore->value(removalKey));
        // The dialog shows the settled job after its own rebuild.
        QTRY_COMPARE(removalShown(removal.get(), QStringLiteral("removal-progress-text")),
                     QStringLiteral("This removal did not go through. Your Velk terminal and slot are unchanged."));
        QCOMPARE(removalButton(removal.get(), QStringLiteral("removal-refresh"))->text(),
                 QStringLiteral("Start a new review"));
        // The recorded requests were cleared before reopening, so this shows that neither the
        // reopening nor the refresh sent the removal again.
        QCOMPARE(removalRequests("POST").size(), 0);
    }

    // The same 409 status as in the table above, but setupSubmission says outright that nothing
    // was accepted. The outcome is therefore known, and the receipt can go.
    void aRefusalAsNotAcceptedDropsTheReceipt()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        f.fake.on("POST", "/api/accounts/removal",
                  ScriptedReply::json(409, R"({"message":"Review again.","setupSubmission":"not_accepted"})"));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        confirm(removal.get());
        QTRY_VERIFY(!removal->submitting());
        QCOMPARE(removal->error(), QStringLiteral("Review again."));
        QVERIFY(!removal->pendingReceipt());
        // The review is dropped too, so another attempt has to begin with a fresh one.
        QVERIFY(!removal->reviewReply());
        QVERIFY(!f.secureStore->value(removalKey));
    }

    void aConfirmedSubmissionFollowsItsJob()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, "{}"));
        auto removal = open();
        QTRY_VERIFY(removal->reviewReply());
        const QString requestId = removal->requestId();
        // The review with the job is scripted before confirming, so that the read that follows the
        // submission finds it. The opening read is already done and saw no job.
        answerReview(review(QStringLiteral(R"({"job":{"id":"%1","accountId":"acc-1",)"
                                           R"("phase":"cleanup","errorCode":"waiting_for_bot_stop"}})")
                                .arg(requestId)));
        f.fake.on("POST", "/api/accounts/removal",
                  ScriptedReply::json(200, QStringLiteral(R"({"id":"%1","accountId":"acc-1","phase":"cleanup",)"
                                                          R"("errorCode":"waiting_for_bot_stop"})")
                                               .arg(requestId)
                                               .toUtf8()));
        confirm(removal.get());
        // The first GET was the opening; the second follows the accepted submission and asks by
        // its request id.
        QTRY_COMPARE(removalRequests("GET").size(), 2);
        QTRY_VERIFY(!removal->loading());
        QCOMPARE(removalRequests("GET").last().queryValue(QStringLiteral("requestId")), requestId);
        // The reply named the right request, so the receipt has done its work and is cleared while
        // the job is still running.
        QVERIFY(!f.secureStore->value(removalKey));
        QTRY_VERIFY(removal->findChild<Pill*>(QStringLiteral("removal-progress-pill")));
        QTRY_COMPARE(removal->findChild<Pill*>(QStringLiteral("removal-progress-pill"))->label()->text(),
                     QStringLiteral("Removing the terminal"));
        QCOMPARE(removalShown(removal.get(), QStringLiteral("removal-progress-issue")),
                 removalIssue(QStringLiteral("waiting_for_bot_stop")));
        // open() got no ReviewBot here, and no button is offered even though the job waits for the
        // Bot to stop.
        QVERIFY(!removalButton(removal.get(), QStringLiteral("removal-review-bot")));

        // The job is read again every 5 s; a complete one reloads the accounts.
        f.fake.clearRequests();
        answerReview(review(QStringLiteral(R"({"job":{"id":"%1","accountId":"acc-1","phase":"complete"}})")
                                .arg(requestId)));
        // Moving the fixture clock sets off the next read without 5 real seconds going by.
        f.clock->advance(5'000);
        QTRY_COMPARE(f.fake.requestCount(), 4);
        QStringList order;
        for (const auto& request : f.fake.requests())
            order.append(request.path);
        // The job is read first, and only its completion brings the other three reads. Billing is
        // read twice, so the total is 4; a change to the reload changes this list.
        QCOMPARE(order, (removalTexts({"/api/accounts/removal", "/api/billing", "/api/billing", "/api/accounts/summary"})));
        QCOMPARE(removal->findChild<Pill*>(QStringLiteral("removal-progress-pill"))->label()->text(),
                 QStringLiteral("Account removed"));
        // A finished job needs no more reads, so the timer has to stop.
        QVERIFY(!removal->timerRunning());
    }

    void theBotReviewShowsForAWaitingJobAndReportsAFailure()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal",
                  ScriptedReply::json(200, review(QStringLiteral(R"({"ready":false,"reasonCode":"bot_review","reason":"Stop the Bot."})"))));
        // Counts the calls of the callback, which holds it by reference, so it is declared before
        // the removal that keeps the callback.
        int reviews = 0;
        auto removal = open([&reviews]() -> QCoro::Task<void> {
            ++reviews;
            // The co_return after it is never reached, but it makes the lambda a coroutine. The
            // exception is then kept in the task and surfaces when that is awaited, instead of
            // leaving the call itself.
            throw std::runtime_error("gone");
            co_return;
        });
        QTRY_VERIFY(removal->reviewReply());
        QCOMPARE(removalShown(removal.get(), QStringLiteral("removal-reason")), QStringLiteral("Stop the Bot."));
        QPushButton* review = removalButton(removal.get(), QStringLiteral("removal-review-bot"));
        QVERIFY(review);
        QCOMPARE(review->text(), QStringLiteral("Review & Stop Bot"));
        review->click();
        QTRY_COMPARE(removal->error(), AccountRemoval::botFailedSentence);
        QCOMPARE(reviews, 1);
        // One read on opening and one more after the Bot review, even though that failed.
        QCOMPARE(removalRequests("GET").size(), 2);
    }

    // A new sign-in, even of the same member, leaves only the way out.
    void aNewSignInMakesTheDialogStale()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        // The task ends when the dialog closes, so it is kept running here and waited for at the
        // end.
        RunningTask shown(showAccountRemoval(nullptr, *f.store, removalAccount(), {}, f.secureStore));
        QTRY_VERIFY(shownRemovalDialog());
        AccountRemovalDialog* dialog = shownRemovalDialog();
        QTRY_VERIFY(dialog->removal()->reviewReply());
        f.scriptAccount();
        // Same member, new token. The account replies are scripted again first, since accepting a
        // session reads them.
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), testing::StoreFixture::memberEmail));
        QTRY_COMPARE(removalShown(dialog, QStringLiteral("removal-stale")), AccountRemoval::staleSentence);
        // The approval is gone altogether and not just disabled, so a review from the old sign-in
        // cannot be confirmed under the new one.
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("removal-approve")));
        removalButton(dialog, QStringLiteral("removal-stale-close"))->click();
        QVERIFY(shown.wait());
    }

    void theDialogStaysWhileSubmitting()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/accounts/removal", ScriptedReply::json(200, review()));
        testing::ScriptedReply silent;
        // The POST gets no answer at all, which holds the widget in its submitting state for as
        // long as the test needs.
        silent.neverAnswer = true;
        f.fake.on("POST", "/api/accounts/removal", silent);
        RunningTask shown(showAccountRemoval(nullptr, *f.store, removalAccount(), {}, f.secureStore));
        QTRY_VERIFY(shownRemovalDialog());
        AccountRemovalDialog* dialog = shownRemovalDialog();
        QTRY_VERIFY(dialog->removal()->reviewReply());
        QTest::qWait(50);
        testing::saveScreenshot(dialog->grab().toImage(), QStringLiteral("account_removal_confirmation"));
        confirm(dialog->removal());
        QTRY_VERIFY(dialog->removal()->submitting());
        // Both ways of closing are tried while the POST is out. The dialog has to stay, and the
        // task of showAccountRemoval() must not end.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        QVERIFY(shownRemovalDialog());
        QVERIFY(!shown.done());
        // With no answer to come, it is the 26 s on the fixture clock that end the submission.
        // Silence counts as unconfirmed, not as failed.
        f.clock->advance(26'000);
        QTRY_VERIFY(!dialog->removal()->submitting());
        QCOMPARE(dialog->removal()->error(), AccountRemoval::unconfirmedSentence);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(shown.wait());
        // The dialog may close now, but the receipt stays, so the next opening can ask what became
        // of the request.
        QVERIFY(f.secureStore->value(removalKey));
    }
};

VELK_TEST_MAIN(TestAccountRemoval)

#include "test_account_removal.moc"
