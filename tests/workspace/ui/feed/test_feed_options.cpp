/*
 * Drives the item dialog the way a member would: a coroutine opens it over a shown window, a
 * scripted server answers its POST, and the test presses the real buttons, then compares the
 * request body and the value handed back. The store fixture serves the whole class, so it is
 * started once, then reset and signed in before each test, which also gets a new window. While the
 * dialog is open its task is still running; tests wait for the dialog to show, act on it, and wait
 * for the task to end before they read the result.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::FeedItemDialog;
using namespace Qt::StringLiterals;

namespace {

Json optionsJson(const char* json)
{
    return velk::models::decodeJson(QByteArray(json));
}

} // namespace

// The item dialog of a post or reply: what each choice sends, what it hands
// back, and that a failure or a second press changes nothing it should not.
class TestFeedOptions : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;
    QWidget* _window = nullptr;
    // Empty both before the task has ended and when the dialog hands nothing back, so an empty
    // value proves something only after running.wait().
    std::optional<Json> _result;

    // Opens the options and waits until the dialog shows.
    velk::testing::RunningTask open(bool mine, std::optional<QString> commentId = std::nullopt)
    {
        // A value left by an earlier test would otherwise pass for this dialog's answer.
        _result.reset();
        // The lambda captures nothing and takes all it needs as parameters. Captures would live in
        // the lambda object, a temporary that is gone after this statement, while parameters are
        // kept in the coroutine's own frame across each suspension.
        velk::testing::RunningTask running([](TestFeedOptions* self, bool mine,
                                              std::optional<QString> commentId) -> QCoro::Task<void> {
            self->_result = co_await velk::ui::_feedOptions(self->_window, *self->f.store,
                                                            velk::testing::StoreFixture::memberId, u"p1"_s, mine,
                                                            commentId);
        }(this, mine, std::move(commentId)));
        return running;
    }

    // Searched again on each call, because the dialog comes and goes with the task. It is null
    // until the dialog exists, so tests wait on it before they call through it.
    FeedItemDialog* dialog() const { return _window->findChild<FeedItemDialog*>(u"feed-item-dialog"_s); }
    // Null without a dialog or without a button of that object name; callers use the pointer
    // directly and so have to wait for the dialog first.
    QPushButton* button(const char* key) const
    {
        return dialog() ? dialog()->findChild<QPushButton*>(QString::fromLatin1(key)) : nullptr;
    }
    // value() gives a default-made request for an index past the end, so asking too early does not
    // read outside the list.
    Json sent(int index = 0) const { return velk::models::decodeJson(f.fake.requests().value(index).body); }

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, which could do nothing without the
    // fixture.
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        _window = new QWidget;
        _window->resize(600, 500);
        _window->show();
        // The dialog's isVisible() is true only under a shown window, so the window has to be up
        // before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(_window));
    }

    void cleanup()
    {
        // Runs after a failed test too; a dialog still open below the window is deleted along with
        // it.
        delete _window;
        _window = nullptr;
    }

    void aReportSendsTheChosenReasonAndEndsWithDone()
    {
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"ok":true})"));
        velk::testing::RunningTask running = open(false);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QCOMPARE(dialog()->findChild<QLabel*>(u"feed-item-title"_s)->text(), u"Report post"_s);
        // On somebody else's item the dialog offers Block and hides Remove; for an own item it is
        // the other way round.
        QVERIFY(button("feed-item-block")->isVisible() && !button("feed-item-remove")->isVisible());
        auto* reasons = dialog()->findChild<QComboBox*>(u"feed-report-reason"_s);
        // Each reason has a label to read and a value to send in its item data: the first carries
        // "spam", and "Personal information" goes out as "privacy".
        QCOMPARE(reasons->itemData(0).toString(), u"spam"_s);
        reasons->setCurrentIndex(reasons->findText(u"Personal information"_s));
        QTest::mouseClick(button("feed-item-send"), Qt::LeftButton);
        // A sent report does not close the dialog. It turns into a confirmation with Done as its
        // button, and the task runs on until Done is pressed.
        QTRY_VERIFY(dialog()->sent());
        QCOMPARE(sent(), optionsJson(R"({"action":"report","postId":"p1","reason":"privacy"})"));
        QCOMPARE(dialog()->findChild<QLabel*>(u"feed-item-title"_s)->text(), u"Report sent"_s);
        QVERIFY(button("feed-item-done")->isVisible());
        QVERIFY(!button("feed-item-cancel")->isVisible() && !button("feed-item-send")->isVisible());
        QTest::mouseClick(button("feed-item-done"), Qt::LeftButton);
        QVERIFY(running.wait());
        // A report hands back nothing even when it succeeded, unlike removing and blocking, which
        // return the server's answer.
        QVERIFY(!_result);
    }

    // The optional comment id is the only input that differs: with it the title speaks of a
    // comment and the body gains "commentId"; without it the key is left out altogether.
    void removingAnOwnItemClosesWithTheAnswer_data()
    {
        QTest::addColumn<std::optional<QString>>("comment");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("post") << std::optional<QString>() << u"Remove your post?"_s
                              << QByteArray(R"({"action":"delete","postId":"p1"})");
        QTest::newRow("reply") << std::optional<QString>(u"c9"_s) << u"Remove your comment?"_s
                               << QByteArray(R"({"action":"delete","postId":"p1","commentId":"c9"})");
    }

    void removingAnOwnItemClosesWithTheAnswer()
    {
        QFETCH(std::optional<QString>, comment);
        QFETCH(QString, title);
        QFETCH(QByteArray, body);
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"deleted":true,"commentCount":3})"));
        velk::testing::RunningTask running = open(true, comment);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QCOMPARE(dialog()->findChild<QLabel*>(u"feed-item-title"_s)->text(), title);
        QVERIFY(!button("feed-item-block")->isVisible() && !button("feed-item-send")->isVisible());
        // One press both sends the request and, once answered, closes the dialog; there is no Done
        // step here.
        QTest::mouseClick(button("feed-item-remove"), Qt::LeftButton);
        QVERIFY(running.wait());
        QCOMPARE(sent(), velk::models::decodeJson(body));
        QCOMPARE(_result, std::optional<Json>(optionsJson(R"({"deleted":true,"commentCount":3})")));
    }

    // The body holds the post and comment ids but no member id, although the dialog was opened
    // with a store and a member signed in.
    void blockingNamesOnlyTheItem()
    {
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"blocked":true})"));
        velk::testing::RunningTask running = open(false, u"c9"_s);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QCOMPARE(dialog()->findChild<QLabel*>(u"feed-item-title"_s)->text(), u"Report comment"_s);
        QTest::mouseClick(button("feed-item-block"), Qt::LeftButton);
        QVERIFY(running.wait());
        QCOMPARE(sent(), optionsJson(R"({"action":"block","postId":"p1","commentId":"c9"})"));
        QCOMPARE(_result, std::optional<Json>(optionsJson(R"({"blocked":true})")));
    }

    void aFailureKeepsTheFormAndASecondPressSendsNothing()
    {
        ScriptedReply failing = ScriptedReply::json(503, R"({"error":"Reports are paused."})");
        // Holds the answer back for 150 ms, so that the busy state and the extra submits are
        // checked while the first request is still open.
        failing.headDelayMs = 150;
        f.fake.on("POST", "/api/quenzar-feed", failing);
        velk::testing::RunningTask running = open(false);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QTest::mouseClick(button("feed-item-send"), Qt::LeftButton);
        QVERIFY(dialog()->busy());
        QVERIFY(!button("feed-item-send")->isEnabled() && !button("feed-item-cancel")->isEnabled());
        QVERIFY(!dialog()->findChild<QComboBox*>(u"feed-report-reason"_s)->isEnabled());
        // Called directly because disabled buttons swallow clicks: submit() itself has to refuse
        // while busy, with either argument.
        dialog()->submit(false);
        dialog()->submit(true);
        QTRY_VERIFY(!dialog()->busy());
        // Counted after the answer, so a submit that was merely queued behind the first request
        // would show up here as a second one.
        QCOMPARE(f.fake.requests().size(), 1);
        auto* notice = dialog()->findChild<QLabel*>(u"feed-item-error"_s);
        QCOMPARE(notice->text(), u"Reports are paused."_s);
        QVERIFY(notice->isVisible());
        QVERIFY(button("feed-item-send")->isEnabled() && button("feed-item-block")->isEnabled());
        QCOMPARE(dialog()->findChild<QLabel*>(u"feed-item-title"_s)->text(), u"Report post"_s);
        // Signed out, a press does nothing at all.
        velk::testing::awaitTask(f.store->clearSession());
        // Drops the failed report from the record, so that the emptiness check below counts only
        // what the signed-out press sends.
        f.fake.clearRequests();
        QTest::mouseClick(button("feed-item-send"), Qt::LeftButton);
        QVERIFY(!dialog()->busy());
        QVERIFY(f.fake.requests().isEmpty());
        QTest::mouseClick(button("feed-item-cancel"), Qt::LeftButton);
        QVERIFY(running.wait());
        QVERIFY(!_result);
    }

    void anAnswerAfterTheDialogClosedChangesNothing()
    {
        ScriptedReply slow = ScriptedReply::json(200, R"({"deleted":true})");
        slow.headDelayMs = 150;
        f.fake.on("POST", "/api/quenzar-feed", slow);
        velk::testing::RunningTask running = open(true);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QTest::mouseClick(button("feed-item-remove"), Qt::LeftButton);
        // Closes the dialog while the request is still under way; the task ends at once with an
        // empty result.
        dialog()->reject();
        QVERIFY(running.wait());
        QVERIFY(!_result);
        // The request is not taken back by closing, but it may reach the server a little later,
        // hence the retrying compare.
        QTRY_COMPARE(f.fake.requests().size(), 1);
        // Outlasts the 150 ms delay by 100 ms, so the late answer has had its chance to touch the
        // result.
        QTest::qWait(250);
        QVERIFY(!_result);
    }

    void theDialogTakesThePageTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theDialogTakesThePageTheme()
    {
        QFETCH(bool, dark);
        const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
        velk::ui::applyVelkTheme(_window, theme);
        // A failing reply keeps the dialog open and brings up the error label, so the screenshot
        // shows that label in the theme as well.
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Reports are paused."})"));
        velk::testing::RunningTask running = open(false);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QTest::mouseClick(button("feed-item-send"), Qt::LeftButton);
        QTRY_VERIFY(!dialog()->error().isEmpty());
        QTRY_VERIFY(dialog()->findChild<QLabel*>(u"feed-item-error"_s)->isVisible());
        const QImage shot = dialog()->grab().toImage();
        velk::testing::saveScreenshot(shot, dark ? u"feed-options-dark"_s : u"feed-options-light"_s);
        // The dialog's own background is the theme's, not the system's.
        const QColor corner = shot.pixelColor(4, shot.height() / 2);
        // The sampled point lies 4 pixels in from the left edge, halfway down. Lightness runs from
        // 0 to 255, and below 128 counts as dark.
        QCOMPARE(corner.lightness() < 128, dark);
        dialog()->reject();
        QVERIFY(running.wait());
    }

    void postOptionsTakeTheMemberAndTheOwnFlag()
    {
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"deleted":true})"));
        velk::testing::RunningTask running([](TestFeedOptions* self) -> QCoro::Task<void> {
            // The post is a temporary inside the co_await expression, so it lives until the
            // awaited call has finished.
            self->_result = co_await velk::ui::showFeedPostOptions(self->_window, *self->f.store,
                                                                   optionsJson(R"({"id":"p7","mine":true})"));
        }(this));
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QTest::mouseClick(button("feed-item-remove"), Qt::LeftButton);
        QVERIFY(running.wait());
        // The post's "id" has become "postId", and its "mine" flag led to the Remove button that
        // was pressed.
        QCOMPARE(sent(), optionsJson(R"({"action":"delete","postId":"p7"})"));
        QVERIFY(_result);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included below, after
// the class it refers to.
VELK_TEST_MAIN(TestFeedOptions)

#include "test_feed_options.moc"
