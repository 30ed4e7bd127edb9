#include "tests/host/offscreen_desk.h"
#include "tests/host/signed_in/fictional_member.h"
#include "tests/host/signed_in/member_trading.h"
#include "tests/host/signed_in/signed_in_program.h"
#include "tests/host/tour_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/academy_page/academy_page.h"
#include "workspace/ui/bots/bot_catalog.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/desktop/desktop_sidebar.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

using velk::testing::FictionalMember;
using velk::testing::SignedInProgram;
using velk::testing::clickThroughWindow;
using velk::testing::typeThroughWindow;

namespace {

// Sentences a page shows when it could not read or show what it should.
const QStringList signedInFailureWords{QStringLiteral("could not be loaded"), QStringLiteral("Something went wrong"),
                                       QStringLiteral("Please sign in"), QStringLiteral("not found"),
                                       QStringLiteral("is temporarily unavailable"),
                                       QStringLiteral("Not available in this build yet")};

QString signedInShotName(const QString& label)
{
    QString name = QStringLiteral("signed_in_") + label.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return name;
}

// The visible texts under `root` (labels and buttons), for what a member reads.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) {
            texts.append(button->text());
        }
    }
    return texts;
}

} // namespace

// The signed-in workspace as a member meets it: the real desktop program over
// the loopback fake answering as the service does for the fictional member,
// signed in through the sign-in page and walked through the window with
// pointer and key events. Each section has its own test; each opens what it
// needs from the shell through the sidebar, the header or the member menu.
class SignedInTourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _log.install();
        QVERIFY(_run.start());
        _trading = velk::testing::MemberTrading::install(_run.service());
        const QString failure = _run.signIn();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(entry(QStringLiteral("Quenzar Feed")));
        settle();
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // Each test starts from the shell, whatever the last one left open.
    void cleanup()
    {
        while (velk::ui::VelkPanel* panel = velk::testing::shownPanel()) {
            panel->close();
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window() && top->isVisible() && top->isWindow() && !qobject_cast<velk::ui::VelkPanel*>(top)) {
                top->close();
            }
        }
        // Chat windows close with their own button, the panel as its button closes it.
        for (QWidget* close : window()->findChildren<QWidget*>(QStringLiteral("chat-window-close"))) {
            if (close->isVisible()) {
                clickThroughWindow(close);
            }
        }
        if (velk::ui::OriginalVelkShell* shown = shell()) {
            if (velk::chat::ChatController* chat = velk::ui::ChatScope::read(shown)) {
                chat->panelOpen().set(false);
            }
        }
        // Pages pushed over the shell (a post's thread, a reader) go back.
        for (velk::ui::Navigator* routes : window()->findChildren<velk::ui::Navigator*>()) {
            routes->setAnimationsEnabled(false);
            routes->popToFirst();
        }
        QTRY_VERIFY(shell());
        settle();
    }

    void cleanupTestCase()
    {
        _log.uninstall();
    }

    void signedInThroughTheSignInPage()
    {
        QVERIFY(shell());
        QCOMPARE(_run.fake().requestsTo("/api/auth/sign-in/email").size(), 1);
        // The member's own workspace: the sections a visitor of the sample does not have.
        for (const QString& label : {QStringLiteral("Quenzar Feed"), QStringLiteral("Academy"),
                                     QStringLiteral("Private fund"), QStringLiteral("Scale Up")}) {
            QVERIFY2(entry(label), qPrintable(label));
        }
    }

    // The trades page's position table is drawn on its card in dark mode: no
    // light band behind the rows, the title in the theme's ink.
    void tradesTableIsReadableInDark()
    {
        QAbstractButton* appearance = visible<QAbstractButton>(QStringLiteral("sidebar-appearance"));
        QVERIFY(appearance);
        clickThroughWindow(appearance);
        QTRY_VERIFY(velk::ui::themeOf(shell()).dark);
        QVERIFY(openSection(QStringLiteral("Positions"), QStringLiteral("book-title")));
        // A book not read yet offers its retry, as a member would press it.
        QWidget* table = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (QAbstractButton* retry = visible<QAbstractButton>(QStringLiteral("book-retry")); retry && retry->isEnabled()) {
                    clickThroughWindow(retry);
                }
                return (table = visible<QWidget>(QStringLiteral("book-table-scroll"))) != nullptr;
            }(),
            10'000);
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("book-row-0-") + velk::testing::MemberTrading::positionTicket));
        settle();
        const QImage picture = window()->grab().toImage();
        velk::testing::saveScreenshot(picture, signedInShotName(QStringLiteral("dark trades")));
        const QPoint band = table->mapTo(window(), QPoint(table->width() - 20, 12));
        const QPoint above = table->mapTo(window(), QPoint(table->width() - 20, -3));
        const QColor card = picture.pixel(above);
        QCOMPARE(QColor(picture.pixel(band)).name(), card.name());
        QVERIFY2(card.lightness() < 64, qPrintable(card.name()));
        auto* title = visible<QLabel>(QStringLiteral("book-title"));
        QVERIFY(title);
        QVERIFY(title->palette().color(QPalette::WindowText).lightness() > 160);
        clickThroughWindow(visible<QAbstractButton>(QStringLiteral("sidebar-appearance")));
        QTRY_VERIFY(!velk::ui::themeOf(shell()).dark);
    }

    // Inside the shell a journal that holds an entry still offers a new one.
    void journalTakesANewReflection()
    {
        QWidget* list = openSection(QStringLiteral("Journal"), QStringLiteral("journal-entries"));
        QVERIFY(list);
        QPushButton* write = waitFor<QPushButton>(QStringLiteral("journal-new"));
        QVERIFY(write);
        QCOMPARE(write->text(), QStringLiteral("New reflection"));
        clickThroughWindow(write);
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("journal-editor")));
        QVERIFY(textIn(visible<QWidget>(QStringLiteral("journal-editor")), QStringLiteral("New reflection")));
        QPushButton* back = nullptr;
        for (QPushButton* shown : window()->findChildren<QPushButton*>())
            back = shown->isVisible() && shown->text() == u"Back" ? shown : back;
        QVERIFY(back);
        clickThroughWindow(back);
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("journal-editor")));
    }

    // An entry opened from its card is edited with what it holds, and its
    // save is the entry's next revision.
    void aReflectionOpensWithWhatItHolds()
    {
        QWidget* list = openSection(QStringLiteral("Journal"), QStringLiteral("journal-entries"));
        QVERIFY(list);
        QLabel* title = waitFor<QLabel>(QStringLiteral("journal-entry-title"));
        QVERIFY(title);
        clickThroughWindow(title);
        QWidget* editor = waitFor<QWidget>(QStringLiteral("journal-editor"));
        QVERIFY(editor);
        QVERIFY(textIn(editor, QStringLiteral("Edit reflection")));
        auto* symbol = editor->findChild<QLineEdit*>(QStringLiteral("journal-symbol"));
        auto* note = editor->findChild<QPlainTextEdit*>(QStringLiteral("journal-note"));
        QVERIFY(symbol && note);
        QCOMPARE(symbol->text(), QStringLiteral("XAUUSD"));
        QVERIFY2(note->toPlainText().startsWith(u"Waited for price"), qPrintable(note->toPlainText()));
        auto* save = editor->findChild<QPushButton*>(QStringLiteral("journal-save"));
        QVERIFY(save);
        velk::testing::scrollIntoView(save);
        clickThroughWindow(save);
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("journal-editor")));
        const velk::Json& saved = _run.service().journalEntries();
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(saved[0]["symbol"].get<std::string>()), QStringLiteral("XAUUSD"));
        QCOMPARE(saved[0]["revision"].get<qint64>(), qint64(2));
    }

    // A catalogue with no bot product says so on the Trading Bots page.
    void anEmptyCatalogueSaysSo()
    {
        _trading->emptyCatalogue = true;
        clickThroughWindow(visible<QAbstractButton>(QStringLiteral("sidebar-refresh")));
        QWidget* none = openSection(QStringLiteral("Trading Bots"), QStringLiteral("bot-catalog-empty"));
        _trading->emptyCatalogue = false;
        QVERIFY(none);
        QVERIFY(textIn(window(), velk::ui::BotCatalog::emptySentence()));
        clickThroughWindow(visible<QAbstractButton>(QStringLiteral("sidebar-refresh")));
        settle();
    }

    // A submit whose answer is lost while the order reached the broker: the
    // dock sent it once and says the outcome needs verification.
    void aLostSubmitAnswerNeedsVerification()
    {
        QWidget* dock = openSection(QStringLiteral("Terminal"), QStringLiteral("chart-trade-dock"));
        QVERIFY(dock);
        QAbstractButton* sell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sell = visible<QAbstractButton>(QStringLiteral("dock-sell"))) && sell->isEnabled(),
                                 10'000);
        _trading->loseNextSubmitAnswer = true;
        const int before = int(_trading->orders.size());
        clickThroughWindow(sell);
        QAbstractButton* confirm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((confirm = visible<QAbstractButton>(QStringLiteral("dock-confirm"))) && confirm->isEnabled(),
                                 10'000);
        clickThroughWindow(confirm);
        const QString unknown = QStringLiteral("Outcome needs verification. Check MT5 before another order.");
        QTRY_COMPARE_WITH_TIMEOUT(visible<QLabel>(QStringLiteral("dock-status"))->text(), unknown, 10'000);
        int submits = 0;
        for (qsizetype i = before; i < _trading->orders.size(); ++i) {
            submits += _trading->orders[i].value("action", velk::Json()) == velk::Json("submit");
        }
        QCOMPARE(submits, 1);
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("lost submit")));
        // The service lists it as sent: Sell and Buy stay locked.
        QTRY_VERIFY_WITH_TIMEOUT(!visible<QAbstractButton>(QStringLiteral("dock-sell"))->isEnabled(), 10'000);
        _trading->history = velk::Json::array();
    }

    void notificationsShowReadAndUnreadUpdates()
    {
        QAbstractButton* bell = visible<QAbstractButton>(QStringLiteral("desktop-notifications"));
        QVERIFY(bell);
        clickThroughWindow(bell);
        QWidget* page = nullptr;
        QTRY_VERIFY((page = visible<QWidget>(QStringLiteral("member-notifications"))));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("Bram Okafor liked your post")));
        QVERIFY(shownTexts(page).contains(QStringLiteral("Profile saved")));
        checkPage(QStringLiteral("notifications"), page);
    }

    void feedShowsEveryKindOfPost()
    {
        QWidget* page = openSection(QStringLiteral("Quenzar Feed"), QStringLiteral("feed-page"));
        QVERIFY(page);
        // Text, pictures, a video, a verified trade, a P&L card, a trade idea,
        // a quote and mentions, each in its own card.
        for (const char* id : {"post-01", "post-02", "post-03", "post-04", "post-05", "post-06", "post-07", "post-08"}) {
            QTRY_VERIFY2(page->window()->findChild<QWidget*>(QStringLiteral("feed-post-") + QLatin1String(id)), id);
        }
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("feed-story-trader-bram")));
        checkPage(QStringLiteral("feed"), page);
    }

    void likingAPostChangesItsCount()
    {
        auto* like = inFeed<velk::ui::FeedActionChip>(QStringLiteral("feed-like-post-03"));
        QVERIFY(like);
        const qint64 before = like->count();
        clickThroughWindow(like);
        QTRY_VERIFY((like = visible<velk::ui::FeedActionChip>(QStringLiteral("feed-like-post-03")))
                    && like->count() == before + 1);
        QVERIFY(_run.service().feedPosts()[2].value("liked", false));
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    void aPostOpensWithItsReplies()
    {
        QAbstractButton* replies = inFeed<QAbstractButton>(QStringLiteral("feed-comments-post-01"));
        QVERIFY(replies);
        clickThroughWindow(replies);
        QWidget* field = nullptr;
        QTRY_VERIFY((field = visible<QWidget>(QStringLiteral("feed-reply-field"))));
        QWidget* thread = field->window();
        for (const char* reply : {"reply-01a", "reply-01b", "reply-01c"}) {
            QTRY_VERIFY2(visible<QWidget>(QStringLiteral("feed-reply-text-") + QLatin1String(reply)), reply);
        }
        checkPage(QStringLiteral("post replies"), thread);
        // A reply typed and sent shows in the thread at once.
        clickThroughWindow(field);
        QTRY_VERIFY(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
        typeThroughWindow(field, QStringLiteral("Agreed, patience"));
        QAbstractButton* send = visible<QAbstractButton>(QStringLiteral("feed-reply-send"));
        QVERIFY(send);
        QTRY_VERIFY(send->isEnabled());
        clickThroughWindow(send);
        QTRY_COMPARE(_run.service().feedPosts()[0].value("commentCount", 0), 4);
        QTRY_COMPARE(replyTexts(), 4);
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    void aStoryOpensInItsViewer()
    {
        QWidget* tile = inFeed(QStringLiteral("feed-story-trader-bram"));
        QVERIFY(tile);
        clickThroughWindow(tile);
        QWidget* viewer = nullptr;
        QTRY_VERIFY((viewer = visible<QWidget>(QStringLiteral("feed-story-viewer"))));
        settle();
        checkPage(QStringLiteral("story"), viewer);
        QTest::keyClick(viewer->window()->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("feed-story-viewer")));
    }

    void fundDashboardShowsItsNights()
    {
        QWidget* page = openSection(QStringLiteral("Private fund"), QStringLiteral("fund-dashboard"));
        QVERIFY(page);
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("fund-balance")));
        checkPage(QStringLiteral("fund"), page);
    }

    void academyOpensABookAndAVideo()
    {
        QWidget* shelf = openSection(QStringLiteral("Academy"), QStringLiteral("academy-shelf"));
        QVERIFY(shelf);
        checkPage(QStringLiteral("academy"), shelf);
        QWidget* reader = openBook();
        QVERIFY(reader);
        checkPage(QStringLiteral("academy reader"), reader);
        QTest::keyClick(reader->window()->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("academy-reader")));

        const QString video = QString::fromStdString(velk::testing::memberAcademy(0)["books"][3]["id"].get<std::string>());
        QWidget* tile = waitFor<QWidget>(QStringLiteral("academy-book-") + video);
        QVERIFY(tile);
        velk::testing::scrollIntoView(tile);
        clickThroughWindow(tile);
        QWidget* player = nullptr;
        QTRY_VERIFY((player = visible<QWidget>(QStringLiteral("academy-video"))));
        settle();
        checkPage(QStringLiteral("academy video"), player);
    }

    void scaleUpShowsItsPlan()
    {
        QWidget* page = openSection(QStringLiteral("Scale Up"), QStringLiteral("scale-up-calculate"));
        QVERIFY(page);
        checkPage(QStringLiteral("scale up"), shell()->contentArea());
    }

    void affiliatesOpenFromAllFeatures()
    {
        QWidget* directory = openSection(QStringLiteral("All features"), QStringLiteral("desktop-feature-directory"));
        QVERIFY(directory);
        // The "Open workspace" link of the Affiliates card.
        QWidget* open = nullptr;
        for (QLabel* label : directory->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == u"Affiliates") {
                QWidget* card = label;
                while (card && card->objectName() != u"desktop-task-card") {
                    card = card->parentWidget();
                }
                open = card ? card->findChild<QWidget*>(QStringLiteral("desktop-task-action")) : nullptr;
            }
        }
        QVERIFY(open);
        velk::testing::scrollIntoView(open);
        clickThroughWindow(open);
        QWidget* page = nullptr;
        QTRY_VERIFY((page = visible<QWidget>(QStringLiteral("affiliates-totals"))));
        QTRY_VERIFY(shownTexts(shell()->contentArea()).join(u'\n').contains(QStringLiteral("ORLA-7")));
        checkPage(QStringLiteral("affiliates"), shell()->contentArea());
    }

    void orderFlowMovesWithItsStream()
    {
        QWidget* studio = openSection(QStringLiteral("Order flow"), QStringLiteral("order-flow-studio"));
        QVERIFY(studio);
        settle();
        const QImage first = studio->grab().toImage();
        QVERIFY(QTest::qWaitFor([&] { return studio->grab().toImage() != first; }, 4'000));
        checkPage(QStringLiteral("order flow"), studio);
    }

    void aChatThreadTakesAMessage()
    {
        // The member menu's "Chats" leads to the inbox.
        velk::ui::WindowBrand* brand = nullptr;
        for (velk::ui::WindowBrand* shown : window()->findChildren<velk::ui::WindowBrand*>()) {
            brand = shown->isVisible() && shown->hasAction() ? shown : brand;
        }
        QVERIFY(brand);
        clickThroughWindow(brand);
        QWidget* chats = waitFor<QWidget>(QStringLiteral("chat-menu-entry"));
        QVERIFY(chats);
        clickThroughWindow(chats);
        QWidget* panel = nullptr;
        QTRY_VERIFY((panel = visible<QWidget>(QStringLiteral("chat-panel"))));
        QWidget* row = nullptr;
        QTRY_VERIFY((row = visible<QWidget>(QStringLiteral("chat-item-peer:trader-bram"))));
        settle();
        checkPage(QStringLiteral("chat inbox"), panel);
        clickThroughWindow(row);
        QWidget* thread = nullptr;
        QTRY_VERIFY((thread = visible<QWidget>(QStringLiteral("chat-window-peer:trader-bram"))));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY((field = thread->findChild<QPlainTextEdit*>(QStringLiteral("chat-compose"))) && field->isVisible());
        settle();
        checkPage(QStringLiteral("chat thread"), thread);
        clickThroughWindow(field);
        QTRY_VERIFY(field->window()->focusWidget() == field);
        typeThroughWindow(field, QStringLiteral("See you at the open"));
        QCOMPARE(field->toPlainText(), QStringLiteral("See you at the open"));
        const qsizetype before = _run.service().chatMessages(QStringLiteral("peer:trader-bram")).size();
        const int wordsBefore = visibleNamed(thread, QStringLiteral("chat-words"));
        clickThroughWindow(thread->findChild<QWidget*>(QStringLiteral("chat-send")));
        QTRY_COMPARE(_run.service().chatMessages(QStringLiteral("peer:trader-bram")).size(), before + 1);
        QTRY_VERIFY(field->toPlainText().isEmpty());
        QTRY_VERIFY(visibleNamed(thread, QStringLiteral("chat-words")) > wordsBefore);
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // A send that fails keeps the message as a pending one with its sentence
    // and a retry, which delivers it.
    void aFailedChatSendIsKeptForItsRetry()
    {
        QWidget* thread = openChat(QStringLiteral("peer:trader-tomas"));
        QVERIFY(thread);
        QPlainTextEdit* field = thread->findChild<QPlainTextEdit*>(QStringLiteral("chat-compose"));
        clickThroughWindow(field);
        QTRY_VERIFY(field->window()->focusWidget() == field);
        typeThroughWindow(field, QStringLiteral("Still on for tomorrow?"));
        const qsizetype before = _run.service().chatMessages(QStringLiteral("peer:trader-tomas")).size();
        clickThroughWindow(thread->findChild<QWidget*>(QStringLiteral("chat-send")));
        QWidget* retry = nullptr;
        QTRY_VERIFY((retry = visibleUnder<QWidget>(thread, QStringLiteral("chat-pending-retry"))));
        auto* error = visibleUnder<velk::ui::ClampedText>(thread, QStringLiteral("chat-pending-error"));
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Messages to this member could not be delivered. Try again."));
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("chat send failed")));
        QCOMPARE(_run.service().chatMessages(QStringLiteral("peer:trader-tomas")).size(), before);
        clickThroughWindow(retry);
        QTRY_COMPARE(_run.service().chatMessages(QStringLiteral("peer:trader-tomas")).size(), before + 1);
        QCOMPARE(QString::fromStdString(
                     _run.service().chatMessages(QStringLiteral("peer:trader-tomas")).back()["body"].get<std::string>()),
                 QStringLiteral("Still on for tomorrow?"));
        QTRY_VERIFY(!visibleUnder<QWidget>(thread, QStringLiteral("chat-pending-retry")));
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // The Following tab's first read fails: the feed says so, and the next
    // look at the tab shows the posts of the traders the member follows.
    void theFollowingTabRecoversFromAFailedRead()
    {
        QWidget* following = inFeed(QStringLiteral("feed-following"));
        QVERIFY(following);
        clickThroughWindow(following);
        velk::ui::FeedLiveLine* notice = nullptr;
        QTRY_VERIFY((notice = visible<velk::ui::FeedLiveLine>(QStringLiteral("feed-error")))
                    && notice->text() == u"The feed is busy. Try again in a moment.");
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("feed read failed")));
        clickThroughWindow(waitFor<QWidget>(QStringLiteral("feed-everyone")));
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("feed-post-post-02")));
        clickThroughWindow(waitFor<QWidget>(QStringLiteral("feed-following")));
        // Sela Varga's and Wen Halloran's posts, no one else's.
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("feed-post-post-03")));
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("feed-post-post-02")));
        QVERIFY(!visible<velk::ui::FeedLiveLine>(QStringLiteral("feed-error"))
                || visible<velk::ui::FeedLiveLine>(QStringLiteral("feed-error"))->text().isEmpty());
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // A take-out the service refuses shows the service's sentence over the
    // sheet and keeps the amount typed.
    void aRefusedFundTakeOutKeepsItsAmount()
    {
        QWidget* page = openSection(QStringLiteral("Private fund"), QStringLiteral("fund-dashboard"));
        QVERIFY(page);
        QWidget* take = waitFor<QWidget>(QStringLiteral("fund-take-out"));
        QVERIFY(take);
        velk::testing::scrollIntoView(take);
        clickThroughWindow(take);
        QWidget* sheet = waitFor<QWidget>(QStringLiteral("fund-take-sheet"));
        QVERIFY(sheet);
        QWidget* part = visibleUnder<QWidget>(sheet, QStringLiteral("fund-take-part"));
        if (part) {
            clickThroughWindow(part);
        }
        QLineEdit* amount = nullptr;
        QTRY_VERIFY((amount = visibleUnder<QLineEdit>(sheet->window(), QString())));
        velk::testing::scrollIntoView(amount);
        clickThroughWindow(amount);
        QTRY_VERIFY(amount->hasFocus() || amount->window()->focusWidget() == amount);
        typeThroughWindow(amount, QStringLiteral("2500"));
        const QString typed = amount->text();
        QVERIFY2(typed.contains(QStringLiteral("2")), qPrintable(typed));
        QWidget* send = waitFor<QWidget>(QStringLiteral("fund-take-send"));
        QVERIFY(send);
        velk::testing::scrollIntoView(send);
        QTRY_VERIFY(send->isEnabled());
        clickThroughWindow(send);
        QLabel* problem = nullptr;
        QTRY_VERIFY((problem = visibleLabel(QStringLiteral("fund-problem"))));
        QVERIFY2(problem->text().contains(QStringLiteral("Take-outs above $2,000.00 are arranged with the fund desk.")),
                 qPrintable(problem->text()));
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("fund refused")));
        QVERIFY(visibleUnder<QLineEdit>(window(), QString()));
        QCOMPARE(visibleUnder<QLineEdit>(window(), QString())->text(), typed);
        QVERIFY(!_run.service().fundView().contains("withdrawal"));
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // In dark mode the signed-in sections are drawn on the theme's dark
    // surface: the colour of most of the page is dark.
    void darkSectionsAreDark()
    {
        switchTheme(true);
        for (const auto& [label, key] : {std::pair{QStringLiteral("Quenzar Feed"), QStringLiteral("feed-page")},
                                         std::pair{QStringLiteral("Private fund"), QStringLiteral("fund-dashboard")},
                                         std::pair{QStringLiteral("Academy"), QStringLiteral("academy-shelf")},
                                         std::pair{QStringLiteral("Scale Up"), QStringLiteral("scale-up-calculate")},
                                         std::pair{QStringLiteral("Order flow"), QStringLiteral("order-flow-studio")}}) {
            QVERIFY2(openSection(label, key), qPrintable(label));
            settle();
            const QImage picture = shell()->contentArea()->grab().toImage();
            velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("dark ") + label));
            const QColor background = velk::testing::dominantColour(picture);
            QVERIFY2(background.lightness() < 64, qPrintable(label + QStringLiteral(": ") + background.name()));
            QVERIFY2(_log.isEmpty(), qPrintable(label + QStringLiteral(": ") + _log.joined()));
        }
        switchTheme(false);
    }

    void aTraderProfileFollows()
    {
        QWidget* author = inFeed(QStringLiteral("feed-author-post-02"));
        QVERIFY(author);
        clickThroughWindow(author);
        QWidget* profile = nullptr;
        QTRY_VERIFY((profile = visible<QWidget>(QStringLiteral("trader-profile-scroll"))));
        QAbstractButton* follow = nullptr;
        QTRY_VERIFY((follow = visible<QAbstractButton>(QStringLiteral("follow-trader-bram"))));
        settle();
        // The profile builds its page again when its reads land: look it up
        // once it has settled, not through the pointer found first.
        QVERIFY((profile = visible<QWidget>(QStringLiteral("trader-profile-scroll"))));
        QVERIFY((follow = visible<QAbstractButton>(QStringLiteral("follow-trader-bram"))));
        checkPage(QStringLiteral("trader profile"), profile);
        QVERIFY(!_run.service().follows(QStringLiteral("trader-bram")));
        clickThroughWindow(follow);
        QTRY_VERIFY(visible<QAbstractButton>(QStringLiteral("following-trader-bram")));
        QCOMPARE(visible<QAbstractButton>(QStringLiteral("following-trader-bram"))->text(), QStringLiteral("Following"));
        QTRY_VERIFY(_run.service().follows(QStringLiteral("trader-bram")));
        QVERIFY2(_log.isEmpty(), qPrintable(_log.joined()));
    }

    // --- What a member met in the walk of the signed-in workspace ---------------------

    // The header's chat button shows while chat is on and opens the inbox,
    // which lies over the chat windows; a second press closes it.
    void theHeaderOpensTheChatInbox()
    {
        QWidget* button = waitFor<QWidget>(QStringLiteral("chat-open"));
        QVERIFY(button);
        QVERIFY(button->width() >= 24 && button->height() >= 24);
        clickThroughWindow(button);
        QWidget* panel = nullptr;
        QTRY_VERIFY((panel = visible<QWidget>(QStringLiteral("chat-panel"))));
        QTRY_VERIFY(visible<QWidget>(QStringLiteral("chat-item-peer:trader-bram")));
        checkPage(QStringLiteral("chat inbox"), panel);
        clickThroughWindow(visible<QWidget>(QStringLiteral("chat-open")));
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("chat-panel")));
    }

    // A feed notice in the inbox opens its post, not an account page.
    void aFeedNoticeOpensItsPost()
    {
        clickThroughWindow(visible<QAbstractButton>(QStringLiteral("desktop-notifications")));
        QWidget* page = nullptr;
        QTRY_VERIFY((page = visible<QWidget>(QStringLiteral("member-notifications"))));
        QWidget* notice = nullptr;
        QTRY_VERIFY((notice = textIn(page, QStringLiteral("Bram Okafor liked your post"))));
        clickThroughWindow(notice);
        QWidget* post = nullptr;
        QTRY_VERIFY((post = visible<QWidget>(QStringLiteral("feed-post-page"))));
        QVERIFY(!visible<QWidget>(QStringLiteral("dashboard-balance")));
        checkPage(QStringLiteral("post from a notice"), post);
    }

    // A trader's profile from a feed author: its Message button reads whole,
    // and once closed with its cross the sidebar still selects its sections.
    void theSidebarSelectsAfterAProfileCloses()
    {
        QWidget* author = inFeed(QStringLiteral("feed-author-post-02"));
        QVERIFY(author);
        clickThroughWindow(author);
        QAbstractButton* message = nullptr;
        QTRY_VERIFY((message = visible<QAbstractButton>(QStringLiteral("trader-message"))));
        settle();
        QVERIFY(message->width() >= message->fontMetrics().horizontalAdvance(QStringLiteral("Message")) + 36 + 22);
        QAbstractButton* close = visible<QAbstractButton>(QStringLiteral("trader-profile-close"));
        QWidget* closeMark = close ? close : visible<QWidget>(QStringLiteral("trader-profile-close"));
        QVERIFY(closeMark);
        clickThroughWindow(closeMark);
        QTRY_VERIFY(!visible<QWidget>(QStringLiteral("trader-profile-scroll")));
        QVERIFY(openSection(QStringLiteral("Dashboard"), QStringLiteral("dashboard-balance")));
        QVERIFY(openSection(QStringLiteral("Order flow"), QStringLiteral("order-flow-studio")));
    }

    // The feed's rail fits its column: no card is cut, no side scroll bar.
    void theFeedRailFitsItsColumn()
    {
        QWidget* page = openSection(QStringLiteral("Quenzar Feed"), QStringLiteral("feed-page"));
        QVERIFY(page);
        auto* column = visible<QScrollArea>(QStringLiteral("feed-rail-column"));
        QWidget* rail = visible<QWidget>(QStringLiteral("feed-rail"));
        QVERIFY(column && rail);
        QVERIFY(rail->width() <= column->viewport()->width());
        QVERIFY(!column->horizontalScrollBar()->isVisible());
    }

    // Chat text keeps the member's line breaks, and the fund application a
    // message points at is read and shown.
    void aChatThreadKeepsLineBreaksAndReadsTheFundCard()
    {
        QWidget* thread = openChat(QStringLiteral("peer:trader-bram"));
        QVERIFY(thread);
        QTRY_VERIFY(visibleUnder<QWidget>(thread, QStringLiteral("chat-fund-fact")) || !_run.fake().requestsTo("/api/fund").isEmpty());
        auto* field = thread->findChild<QPlainTextEdit*>(QStringLiteral("chat-compose"));
        clickThroughWindow(field);
        typeThroughWindow(field, QStringLiteral("First line"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        typeThroughWindow(field, QStringLiteral("Second line"));
        QTest::keyClick(field, Qt::Key_Return);
        velk::ui::ChatWords* sent = nullptr;
        QTRY_VERIFY([&] {
            for (velk::ui::ChatWords* words : thread->findChildren<velk::ui::ChatWords*>())
                sent = words->text() == QStringLiteral("First line\nSecond line") ? words : sent;
            return sent != nullptr;
        }());
        const velk::ui::ChatWords one(QStringLiteral("First line"), {}, false, {}, {});
        QVERIFY(sent->height() > one.heightForWidth(sent->width()));
    }

    // Dark mode: the inbox opened while dark is on is dark behind its cards,
    // and the feed's scroll bars are drawn in the theme too.
    void darkInboxAndScrollBarsAreDark()
    {
        switchTheme(true);
        QWidget* feed = openSection(QStringLiteral("Quenzar Feed"), QStringLiteral("feed-page"));
        QVERIFY(feed);
        QScrollBar* bar = nullptr;
        for (QScrollBar* shown : feed->findChildren<QScrollBar*>())
            bar = !bar && shown->isVisible() && shown->orientation() == Qt::Vertical ? shown : bar;
        QVERIFY(bar);
        const QColor barColour = velk::testing::dominantColour(bar->grab().toImage());
        QVERIFY2(barColour.lightness() < 100, qPrintable(barColour.name()));
        clickThroughWindow(visible<QAbstractButton>(QStringLiteral("desktop-notifications")));
        QWidget* inbox = nullptr;
        QTRY_VERIFY((inbox = visible<QWidget>(QStringLiteral("member-notifications"))));
        settle();
        const QColor ground = velk::testing::dominantColour(inbox->grab().toImage());
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("dark inbox")));
        QVERIFY2(ground.lightness() < 64, qPrintable(ground.name()));
        switchTheme(false);
    }

    // A page the workspace pushes over the whole window takes the workspace's
    // theme, dark and light: the academy reader's ground follows it.
    void aPushedPageTakesTheWorkspacesTheme()
    {
        switchTheme(true);
        for (const QColor& expected : {QColor(0x0B, 0x0C, 0x10), QColor(0xE9, 0xEB, 0xF0)}) {
            QWidget* shelf = openSection(QStringLiteral("Academy"), QStringLiteral("academy-shelf"));
            QVERIFY(shelf);
            QWidget* reader = openBook();
            QVERIFY(reader);
            const QColor ground = velk::testing::dominantColour(reader->grab().toImage());
            velk::testing::saveScreenshot(window()->grab().toImage(),
                                          signedInShotName(QStringLiteral("reader ") + expected.name()));
            QCOMPARE(ground.name(), expected.name());
            QTest::keyClick(reader->window()->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!visible<QWidget>(QStringLiteral("academy-reader")));
            if (velk::ui::themeOf(shell()).dark)
                switchTheme(false);
        }
    }

    // The own profile's cover spans the card again after a failed read is
    // retried: it is clipped at the width it is laid out at, not at the one
    // it had while the header was made anew.
    void theOwnCoverIsWholeAfterARetriedRead()
    {
        auto failed = std::make_shared<bool>(false);
        _run.service().answer("GET", QStringLiteral("/api/custom-velk"), [failed](const velk::testing::RecordedRequest&) {
            if (!std::exchange(*failed, true))
                return velk::testing::jsonReply(velk::Json{{"error", "The profile is resting."}}, 503);
            return velk::testing::jsonReply(velk::testing::memberCreatorProfile());
        });
        QVERIFY(openSection(QStringLiteral("My Account"), QStringLiteral("account-overview")));
        QPushButton* retry = nullptr;
        QTRY_VERIFY((retry = visible<QPushButton>(QStringLiteral("account-overview-retry"))));
        clickThroughWindow(retry);
        QWidget* cover = nullptr;
        QTRY_VERIFY((cover = visible<QWidget>(QStringLiteral("trader-cover"))) && cover->width() > 900
                    && !visible<QPushButton>(QStringLiteral("account-overview-retry")));
        settle();
        // The header may be made once more as the profile's other reads land:
        // what counts is the cover it settles on.
        QTRY_VERIFY((cover = visible<QWidget>(QStringLiteral("trader-cover"))) && cover->width() > 900
                    && cover->mask().boundingRect().width() == cover->width());
        // Painted across: its right end is drawn as its left end is, not blank.
        const QImage picture = window()->grab(QRect(cover->mapTo(window(), QPoint()), cover->size())).toImage();
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(QStringLiteral("cover after retry")));
        const QImage right = picture.copy(picture.width() * 3 / 4, 0, picture.width() / 4, picture.height());
        QVERIFY2(velk::testing::dominantColour(right).lightness() < 200,
                 qPrintable(velk::testing::dominantColour(right).name()));
        _run.service().answer("GET", QStringLiteral("/api/custom-velk"), [](const velk::testing::RecordedRequest&) {
            return velk::testing::jsonReply(velk::testing::memberCreatorProfile());
        });
    }

private:
    QWidget* window() const { return _run.window(); }

    // The visible label or button under `root` that reads `text`.
    static QWidget* textIn(const QWidget* root, const QString& text)
    {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) {
                return label;
            }
        }
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && (button->text() == text || button->accessibleName() == text)) {
                return button;
            }
        }
        return nullptr;
    }

    // The first visible widget under `root` of that name (any name when empty).
    template <typename T>
    static T* visibleUnder(const QWidget* root, const QString& name)
    {
        for (T* found : root->findChildren<T*>()) {
            if (found->isVisible() && (name.isEmpty() || found->objectName() == name)) {
                return found;
            }
        }
        return nullptr;
    }

    // A visible label of that name, or the label inside a widget of that name.
    static QLabel* visibleLabel(const QString& name)
    {
        QWidget* holder = visible<QWidget>(name);
        if (auto* label = qobject_cast<QLabel*>(holder)) {
            return label;
        }
        return holder ? visibleUnder<QLabel>(holder, QString()) : nullptr;
    }

    // Opens the inbox from the member menu's "Chats" and the conversation of
    // `key` ("peer:<id>" or "room:<id>") from it; its chat window.
    QWidget* openChat(const QString& key)
    {
        velk::ui::WindowBrand* brand = nullptr;
        for (velk::ui::WindowBrand* shown : window()->findChildren<velk::ui::WindowBrand*>()) {
            brand = shown->isVisible() && shown->hasAction() ? shown : brand;
        }
        if (!brand) {
            return nullptr;
        }
        clickThroughWindow(brand);
        QWidget* chats = waitFor<QWidget>(QStringLiteral("chat-menu-entry"));
        if (!chats) {
            return nullptr;
        }
        clickThroughWindow(chats);
        QWidget* row = waitFor<QWidget>(QStringLiteral("chat-item-") + key);
        if (!row) {
            return nullptr;
        }
        settle();
        clickThroughWindow(row);
        QWidget* thread = waitFor<QWidget>(QStringLiteral("chat-window-") + key);
        QPlainTextEdit* field = nullptr;
        QTest::qWaitFor([&] {
            field = thread ? thread->findChild<QPlainTextEdit*>(QStringLiteral("chat-compose")) : nullptr;
            return field && field->isVisible();
        });
        settle();
        return field && field->isVisible() ? thread : nullptr;
    }

    static int visibleNamed(const QWidget* root, const QString& name)
    {
        const QList<QWidget*> all = root->findChildren<QWidget*>(name);
        return int(std::count_if(all.begin(), all.end(), [](const QWidget* widget) { return widget->isVisible(); }));
    }

    // Replies shown in the open thread.
    static int replyTexts()
    {
        int shown = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QWidget* words : top->findChildren<QWidget*>()) {
                shown += words->isVisible() && words->objectName().startsWith(u"feed-reply-text-") ? 1 : 0;
            }
        }
        return shown;
    }
    velk::ui::OriginalVelkShell* shell() const { return _run.shell(); }

    velk::ui::SidebarEntryRow* entry(const QString& label) const
    {
        velk::ui::OriginalVelkShell* shown = shell();
        return shown ? velk::testing::shownChild<velk::ui::SidebarEntryRow>(shown, QStringLiteral("sidebar-entry-") + label)
                     : nullptr;
    }

    // How long a step waits for what it expects: generous, since the whole
    // suite runs beside it (and under the sanitizers, slower still); a fault
    // that never shows it still fails, only later.
    static constexpr int waitMs = 10'000;

    // The visible widget of that name in any window of the program.
    template <typename T>
    static T* visible(const QString& name)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) {
                continue;
            }
            if (top->objectName() == name && qobject_cast<T*>(top)) {
                return qobject_cast<T*>(top);
            }
            for (T* found : top->findChildren<T*>(name)) {
                if (found->isVisible()) {
                    return found;
                }
            }
        }
        return nullptr;
    }

    template <typename T>
    static T* waitFor(const QString& name, int timeoutMs = waitMs)
    {
        T* found = nullptr;
        QTest::qWaitFor([&] { return (found = visible<T>(name)) != nullptr; }, timeoutMs);
        return found;
    }

    // Opens the feed and wheels the widget of that name on it into view: it,
    // or none.
    template <typename T = QWidget>
    T* inFeed(const QString& name)
    {
        QWidget* page = openSection(QStringLiteral("Quenzar Feed"), QStringLiteral("feed-page"));
        T* found = page ? waitFor<T>(name) : nullptr;
        if (found)
            velk::testing::wheelIntoView(found, page);
        return found;
    }

    // Opens a sidebar section with the pointer and waits for the widget of
    // `key` that shows its page.
    QWidget* openSection(const QString& label, const QString& key)
    {
        _log.clear();
        velk::ui::SidebarEntryRow* row = nullptr;
        const bool aimed = QTest::qWaitFor([&] {
            if (!(row = entry(label)))
                return false;
            velk::testing::scrollIntoView(row);
            return velk::testing::pointerReaches(row);
        }, waitMs);
        if (!aimed) {
            qWarning("no sidebar entry %s under the pointer", qPrintable(label));
            return nullptr;
        }
        clickThroughWindow(row);
        if (!QTest::qWaitFor([&] { return entry(label) && entry(label)->selected(); }, waitMs)) {
            qWarning("the sidebar entry %s does not select", qPrintable(label));
            return nullptr;
        }
        QWidget* page = waitFor<QWidget>(key);
        settle();
        return page;
    }

    // The sidebar's appearance switch, clicked until the shell is in the
    // theme asked for.
    void switchTheme(bool dark)
    {
        QAbstractButton* appearance = visible<QAbstractButton>(QStringLiteral("sidebar-appearance"));
        QVERIFY(appearance);
        clickThroughWindow(appearance);
        QTRY_COMPARE(velk::ui::themeOf(shell()).dark, dark);
        settle();
    }

    // The shelf's second book, opened from its cover: its reader, or none.
    QWidget* openBook()
    {
        const QString book = QString::fromStdString(velk::testing::memberAcademy(0)["books"][1]["id"].get<std::string>());
        QWidget* cover = nullptr;
        if (!QTest::qWaitFor([&] {
                return velk::testing::pointerReaches(cover = visible<QWidget>(QStringLiteral("academy-book-") + book));
            }, waitMs))
            return nullptr;
        clickThroughWindow(cover);
        QWidget* reader = nullptr;
        if (!QTest::qWaitFor([&] { return (reader = visible<QWidget>(QStringLiteral("academy-reader"))); }, waitMs))
            return nullptr;
        settle();
        return reader;
    }

    // What every page of the walk must be: its own page in more than one
    // colour, no failure sentence, no warning logged on the way.
    void checkPage(const QString& label, QWidget* page)
    {
        const QImage picture = page->grab().toImage();
        velk::testing::saveScreenshot(window()->grab().toImage(), signedInShotName(label));
        QVERIFY2(!velk::testing::oneColour(picture), qPrintable(label));
        for (const QString& text : shownTexts(page)) {
            for (const QString& failure : signedInFailureWords) {
                QVERIFY2(!text.contains(failure, Qt::CaseInsensitive), qPrintable(label + QStringLiteral(": ") + text));
            }
        }
        QVERIFY2(_log.isEmpty(), qPrintable(label + QStringLiteral(": ") + _log.joined()));
    }

    // Lets the pages' short timers and rebuilds run, as a person's pause would.
    static void settle() { QTest::qWait(250); }

    velk::testing::TourWarnings _log;
    SignedInProgram _run;
    std::shared_ptr<velk::testing::MemberTrading> _trading;
};

// The program opens at its design size on a desk as large as a laptop's.
int runSignedInTourTest(int argc, char* argv[])
{
    return velk::testing::runOnOffscreenDesk<SignedInTourTest>(argc, argv, QSize(1440, 900));
}

VELK_TEST_CUSTOM_MAIN(runSignedInTourTest)

#include "test_signed_in_tour.moc"
