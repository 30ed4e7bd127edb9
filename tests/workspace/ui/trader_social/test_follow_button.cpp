/*
 * Drives the follow button against a scripted fake service and reads its state from its object
 * name, text and enabled flag. Buttons built on the same store for the same trader share state, so
 * a click on one changes and locks the other. Following posts at once, whereas unfollowing goes
 * through a dialog first. A good reply reaches the callback of the pressed button, while a refused
 * request restores the old state and shows the service's words in a snack bar.
 */
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/trader_social/follow_button.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::testing::ScriptedReply;

using velk::testing::shownDialog;

class FollowButtonTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    int followRequests() const { return int(f.fake.requestsTo("/api/quenzar-feed").size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
    }

    // A header and a row of one trader change together and wait together.
    void buttonsOfOneTraderMoveTogether()
    {
        // The 200 ms delay keeps the request open while the in-between state is checked; with an
        // instant reply the locked phase could be missed.
        ScriptedReply slow = ScriptedReply::json(200, R"({"following":true,"followers":9})");
        slow.headDelayMs = 200;
        f.fake.on("POST", "/api/quenzar-feed", slow);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QList<QByteArray> answers;
        // The last flag picks the size: false gives the header at least 104 by 38, true gives the
        // row at least 84 by 32.
        auto* header = new velk::ui::FollowButton(*f.store, u"t1"_s, u"Kai"_s, false, false,
                                                  [&](const velk::Json& answer) { answers << velk::models::encodeJson(answer); });
        auto* row = new velk::ui::FollowButton(*f.store, u"t1"_s, u"Kai"_s, false, true);
        column->addWidget(header);
        column->addWidget(row);
        window.show();
        QVERIFY(header->minimumWidth() >= 104 && header->minimumHeight() == 38);
        QVERIFY(row->minimumWidth() >= 84 && row->minimumHeight() == 32);
        QCOMPARE(header->objectName(), u"follow-t1"_s);

        // The reply is still pending after this click, so the header's new name and the two
        // disabled buttons prove that the change is shown before the service agrees.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(header->objectName(), u"following-t1"_s);
        QCOMPARE(header->text(), u"Following"_s);
        QVERIFY(!header->isEnabled() && !row->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return row->isEnabled(); }));
        QVERIFY(header->isEnabled());
        QCOMPARE(followRequests(), 1);
        // Only the button that was pressed hears the answer.
        QVERIFY(answers.isEmpty());
        QTest::mouseClick(header, Qt::LeftButton);
        QDialog* asked = shownDialog(u"unfollow-dialog"_s);
        QVERIFY(asked);
        QCOMPARE(asked->windowTitle(), u"Unfollow Kai?"_s);
        // Cancelling must send nothing; processing queued events before counting gives a stray
        // request the chance to show up.
        asked->findChild<QPushButton*>(u"unfollow-cancel"_s)->click();
        QCoreApplication::processEvents();
        QCOMPARE(followRequests(), 1);
        QCOMPARE(row->objectName(), u"following-t1"_s);

        // Drops the slow following:true reply so that the unfollow is answered with false and 8
        // followers.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"following":false,"followers":8})"));
        QTest::mouseClick(header, Qt::LeftButton);
        asked = shownDialog(u"unfollow-dialog"_s);
        QVERIFY(asked);
        asked->findChild<QPushButton*>(u"unfollow-confirm"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return !answers.isEmpty(); }));
        QCOMPARE(answers, QList<QByteArray>{R"({"following":false,"followers":8})"});
        QCOMPARE(row->objectName(), u"follow-t1"_s);
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").last().body, QByteArray(R"({"action":"unfollow","traderId":"t1"})"));
    }

    void aFailedFollowSaysWhatStillHolds()
    {
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Follows are paused."})"));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        bool heard = false;
        auto* button = new velk::ui::FollowButton(*f.store, u"t1"_s, u"Kai"_s, false, false,
                                                  [&](const velk::Json&) { heard = true; });
        column->addWidget(button);
        window.resize(400, 200);
        window.show();
        // An older message is already up, so the check at the end proves that the error takes its
        // place.
        velk::ui::VelkSnackBar::show(&window, u"Saved"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click itself disables the button, so its being enabled again marks the failed reply
        // as handled.
        QVERIFY(QTest::qWaitFor([&] { return button->isEnabled(); }));
        QCOMPARE(button->objectName(), u"follow-t1"_s);
        QVERIFY(!heard);
        velk::ui::VelkSnackBar* message = velk::ui::VelkSnackBar::showing(&window);
        QVERIFY(message);
        QCOMPARE(message->text(), u"Follows are paused."_s);
    }
};

VELK_TEST_MAIN(FollowButtonTest)
#include "test_follow_button.moc"
