/*
 * Opens the dialogs for reports and blocked members on scripted replies and follows them through
 * loading, failure, retry, action and closing. Each dialog runs as a task: `started` keeps it
 * going while the test clicks, and its `done` flag tells when the dialog has closed. Both dialogs
 * share one pattern: a refused action puts its sentence in the dialog without reading the list
 * again, and a successful one reads it anew. The test therefore changes the scripted list before
 * it clicks, and counts the reads to tell the two cases apart.
 */
#include "tests/support/chat_views.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_moderation_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The snapshot holds three messages that are shown in different ways: plain text, a video whose
// text looks like markup, and a deleted image without a name. `message_seq` 2 makes the video the
// reported one. Keys in `extra` replace the defaults, as r2 does with its reason.
Json report(const char* id, Json extra = Json::object())
{
    Json entry{{"id", id},
               {"reason", "spam"},
               {"target_name", "Mira"},
               {"conversation_kind", "room"},
               {"reporter_name", "Ann"},
               {"message_seq", 2},
               {"snapshot", Json{{"messages", Json::array({Json{{"seq", 1}, {"name", "Ann"}, {"kind", "text"}, {"body", "hi"}},
                                                           Json{{"seq", 2}, {"name", "Mira"}, {"kind", "video"}, {"body", "<b>clip</b>"}},
                                                           Json{{"seq", 3}, {"kind", "image"}, {"deleted", true}}})}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        entry[it.key()] = it.value();
    }
    return entry;
}

// Searches all top-level windows because a dialog is a window of its own. The check for visibility
// passes over a dialog that has been closed but not yet deleted, which is how a test can tell that
// it is gone.
QDialog* dialogNamed(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            return qobject_cast<QDialog*>(widget);
        }
    }
    return nullptr;
}

// Returns an empty list when no label has the name, so "no error shown" can be checked without a
// null test. Two reports give their titles in the order of their cards.
QStringList labelTexts(const QWidget* root, const QString& name)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>(name)) {
        texts.append(label->text());
    }
    return texts;
}

} // namespace

class ChatModerationDialogsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    std::unique_ptr<ChatController>& controller = rig.controller;
    std::unique_ptr<ChatScript>& script = rig.script;
    std::unique_ptr<QWidget>& host = rig.host;

    // Both the home and the views are read from one path and actions may go there too, so the
    // method and the `view` value are both compared.
    int viewReads(const char* view) const
    {
        int reads = 0;
        for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
            reads += request.method == "GET" && request.queryValue(QStringLiteral("view")) == QLatin1String(view) ? 1 : 0;
        }
        return reads;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { rig.reset(f, QSize(800, 600)); }
    void cleanup() { rig.clear(); }

    void reportsShowTheirCardsAndSettle()
    {
        script->views[QStringLiteral("reports")]
            = Json{{"items", Json::array({report("r1"), report("r2", Json{{"reason", "odd-code"}, {"note", "rude"},
                                                                        {"target_alias", "mira"},
                                                                        {"conversation_kind", "direct"}})})}};
        auto shown = started(ui::showChatReportsDialog(host.get(), *controller));
        // Looked up without waiting: the dialog must be on screen as soon as the task has started,
        // with the spinner in place of the list that is still on its way.
        QDialog* dialog = dialogNamed(QStringLiteral("chat-reports-dialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("chat-loaded-spinner")));
        QTRY_VERIFY(dialog->findChild<QWidget*>(QStringLiteral("chat-report-r1")));
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry"))->isVisible());
        // The dialog grows to its cards instead of scrolling them in a sliver.
        const auto* body = dialog->findChild<QScrollArea*>();
        QTRY_COMPARE(body->verticalScrollBar()->maximum(), 0);

        QCOMPARE(labelTexts(dialog, QStringLiteral("chat-report-title")),
                 (QStringList{QStringLiteral("Spam · Mira ()"), QStringLiteral("odd-code · Mira (mira)")}));
        QCOMPARE(labelTexts(dialog, QStringLiteral("chat-report-where")),
                 (QStringList{QStringLiteral("In a room · reported by Ann"),
                              QStringLiteral("In a private chat · reported by Ann · \"rude\"")}));
        QWidget* card = dialog->findChild<QWidget*>(QStringLiteral("chat-report-r1"));
        QCOMPARE(labelTexts(card, QStringLiteral("chat-report-text")),
                 (QStringList{QStringLiteral("hi"), QStringLiteral("[Video] <b>clip</b>"), QStringLiteral("Message removed")}));
        // The texts come from members, so each label has to be set to plain text; with Qt's
        // automatic format "<b>clip</b>" would be drawn as bold text without its tags.
        for (const QLabel* label : card->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        const QWidget* reported = card->findChild<QWidget*>(QStringLiteral("chat-report-line-reported"));
        QVERIFY(reported);
        QCOMPARE(reported->findChild<QLabel*>(QStringLiteral("chat-report-text"))->text(), QStringLiteral("[Video] <b>clip</b>"));

        // A refused moderation is the dialog's error and reloads nothing.
        script->actionReply = ScriptedReply::json(403, R"({"message":"This report was already settled."})");
        // Taken right before the click, and compared once the error is visible, when a reload
        // would have been sent.
        const int readsBefore = viewReads("reports");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-report-pause-r1")), Qt::LeftButton);
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-error")),
                     QStringList{QStringLiteral("This report was already settled.")});
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry"))->isVisible());
        QCOMPARE(viewReads("reports"), readsBefore);
        const Json refused = models::decodeJson(script->posts("moderate").last().body);
        // The pause button sends the resolution "suspended" with 7 days. The fallbacks, "" and 0,
        // make a missing key fail the check.
        QCOMPARE(refused.value("resolution", ""), "suspended");
        QCOMPARE(refused.value("days", 0), 7);

        // "Try again" reloads; "Dismiss" then sends no days and reloads,
        // keeping the cards in view until the new list has come.
        script->actionReply.reset();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry")), Qt::LeftButton);
        QTRY_VERIFY(dialog->findChild<QWidget*>(QStringLiteral("chat-report-r1")));
        // The empty list is scripted before the click, since the dialog reads again by itself once
        // the dismissal is accepted.
        script->views[QStringLiteral("reports")] = Json{{"items", Json::array()}};
        script->viewDelayMs = 300;
        const int readsBeforeDismiss = viewReads("reports");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-report-dismiss-r1")), Qt::LeftButton);
        QTRY_COMPARE(viewReads("reports"), readsBeforeDismiss + 1);
        // 50 ms lie well within the reply's delay of 300 ms, so the old card must still be there
        // and no spinner may have taken its place.
        QTest::qWait(50);
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("chat-report-r1")));
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("chat-loaded-spinner")));
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-empty")), QStringList{QStringLiteral("No open reports.")});
        const Json dismissed = models::decodeJson(script->posts("moderate").last().body);
        QCOMPARE(dismissed.value("resolution", ""), "dismissed");
        QCOMPARE(dismissed.value("report", ""), "r1");
        // A dismissal has no length, so the key must be absent, not sent as 0.
        QVERIFY(!dismissed.contains("days"));
        // Settling a report, even the last one, leaves the dialog open; closing it is what ends
        // the task.
        QVERIFY(!shown->done);

        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(shown->done);
        QVERIFY(!dialogNamed(QStringLiteral("chat-reports-dialog")));
    }

    void failedLoadShowsTheServiceSentence()
    {
        f.fake.clearReplies();
        f.fake.on("GET", "/api/chat", ScriptedReply::json(403, R"({"message":"Only moderators see reports."})"));
        auto shown = started(ui::showChatReportsDialog(host.get(), *controller));
        QDialog* dialog = dialogNamed(QStringLiteral("chat-reports-dialog"));
        QVERIFY(dialog);
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-error")), QStringList{QStringLiteral("Only moderators see reports.")});
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry"))->isVisible());

        // Without a list loaded before, "Try again" shows the spinner while it runs.
        ScriptedReply slow = ScriptedReply::json(200, R"({"items":[]})");
        // Holds the reply back for 300 ms, long enough to check the state in between without a
        // race.
        slow.headDelayMs = 300;
        scriptChatHome(f.fake, slow);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry")), Qt::LeftButton);
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("chat-loaded-spinner")));
        // The old error has to go as soon as the retry starts, or it would stand beside the
        // spinner as if the new read had failed too.
        QVERIFY(labelTexts(dialog, QStringLiteral("chat-loaded-error")).isEmpty());
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry"))->isVisible());
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-empty")), QStringList{QStringLiteral("No open reports.")});

        // The close button must end the task just as Escape does in the other tests.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-close")), Qt::LeftButton);
        QTRY_VERIFY(shown->done);
    }

    // `kind` picks what is thrown below. The first two carry a sentence meant for the reader; the
    // last two do not, and must come out as the general sentence so that no technical text reaches
    // the dialog.
    void failureTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("service sentence") << 0 << QStringLiteral("Only moderators see reports.");
        // The exception's text starts with "Exception: "; the shown sentence is what remains
        // without that prefix.
        QTest::newRow("format error") << 1 << QStringLiteral("Invalid report list.");
        QTest::newRow("library message") << 2 << QStringLiteral("This could not be loaded. Check your connection.");
        QTest::newRow("not an exception") << 3 << QStringLiteral("This could not be loaded. Check your connection.");
    }
    void failureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        std::exception_ptr failure;
        // The function under test takes a `std::exception_ptr`, so each failure is really thrown
        // and then caught by the catch-all, which also takes the plain int.
        try {
            if (kind == 0) {
                throw workspace::VelkApiError(QStringLiteral("Only moderators see reports."), 403);
            }
            if (kind == 1) {
                throw workspace::FormatError(QStringLiteral("Exception: Invalid report list."));
            }
            // Parsing the unfinished "{" throws the JSON library's own error, so control does not
            // reach the `throw 7` meant for kind 3.
            if (kind == 2) {
                (void)Json::parse("{");
            }
            throw 7;
        } catch (...) {
            failure = std::current_exception();
        }
        QCOMPARE(ui::chatLoadFailureText(failure), shown);
    }

    void unblockingTheLastMemberReloadsToTheEmptySentence()
    {
        script->views[QStringLiteral("blocks")]
            = Json{{"items", Json::array({Json{{"id", "p3"}, {"name", "Kai"}, {"alias", "kai"}}})}};
        auto shown = started(ui::showChatBlockedDialog(host.get(), *controller));
        QDialog* dialog = dialogNamed(QStringLiteral("chat-blocked-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("chat-unblock-p3")));
        QCOMPARE(labelTexts(dialog, QStringLiteral("chat-blocked-alias")), QStringList{QStringLiteral("kai")});
        const auto* avatar = dialog->findChild<ui::ChatAvatar*>();
        QVERIFY(avatar);
        QCOMPARE(avatar->look().size, 36.0);
        // A name of one word gives one initial, "K" for "Kai".
        QCOMPARE(avatar->initials(), QStringLiteral("K"));

        // A refused unblock is the dialog's error and reloads nothing.
        script->actionReply = ScriptedReply::json(429, R"({"message":"Slow down a little."})");
        // Same rule as for reports: the refusal is shown and the list is not read again. The error
        // takes the list's place, so the retry below is needed to get the unblock button back.
        const int readsBefore = viewReads("blocks");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-unblock-p3")), Qt::LeftButton);
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-error")), QStringList{QStringLiteral("Slow down a little.")});
        QCOMPARE(viewReads("blocks"), readsBefore);

        script->actionReply.reset();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-loaded-retry")), Qt::LeftButton);
        QTRY_VERIFY(dialog->findChild<QPushButton*>(QStringLiteral("chat-unblock-p3")));
        // Changed after the button is back and before the click: the reload that follows the
        // unblock must find nobody left, which brings the empty sentence.
        script->views[QStringLiteral("blocks")] = Json{{"items", Json::array()}};
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-unblock-p3")), Qt::LeftButton);
        QTRY_COMPARE(labelTexts(dialog, QStringLiteral("chat-loaded-empty")),
                     QStringList{QStringLiteral("You have not blocked anyone.")});
        // The request names the member by the id from the list, p3, and not by the alias shown in
        // the dialog.
        QCOMPARE(models::decodeJson(script->posts("unblock").last().body).value("peer", ""), "p3");
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(shown->done);
    }
};

VELK_TEST_MAIN(ChatModerationDialogsTest)
#include "test_chat_moderation_dialogs.moc"
