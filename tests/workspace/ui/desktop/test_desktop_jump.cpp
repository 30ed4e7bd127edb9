/*
 * Exercises the jump dialog, which lists the workspace's screens, filters them as the member types
 * and opens the chosen one. The dialog is a page on the window's navigator, so depth 2 means open
 * and depth 1 closed. Most tests open it with recording callbacks and inspect its list; one goes
 * through the real shell instead. Choices arrive through one of two callbacks, for a page with its
 * path or for a section by number, and the recorded depth shows whether the dialog had closed
 * first.
 */
#include "tests/workspace/ui/desktop/desktop_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/desktop/desktop_jump.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

using velk::testing::names;

namespace {

// What the dialog's two callbacks reported since the last opening.
struct JumpCalls {
    QStringList opened; // "title path"
    QList<int> selected;
    // The navigator's depth when a call arrived: 1 once the dialog is gone.
    QList<int> depthAtCall;
};

// The 22 screens in the order the dialog lists them. Lists are compared in order, so a new or
// moved screen has to be placed here at the same position.
const QStringList allSignedIn{
    QStringLiteral("Dashboard"),      QStringLiteral("Positions"),        QStringLiteral("History"),
    QStringLiteral("Analytics"),      QStringLiteral("Journal"),          QStringLiteral("Terminal"),
    QStringLiteral("Order flow"),     QStringLiteral("Quenzar Feed"),     QStringLiteral("Strategy research"),
    QStringLiteral("Smart Calendar"), QStringLiteral("P&L Calendar"),     QStringLiteral("Academy"),
    QStringLiteral("Trading Accounts"), QStringLiteral("Trading Bots"),   QStringLiteral("Scale Up"),
    QStringLiteral("MT5 Connection"), QStringLiteral("Private fund"),     QStringLiteral("My Account"),
    QStringLiteral("All features"),   QStringLiteral("Notifications"),    QStringLiteral("App updates"),
    QStringLiteral("Getting started")};

// Each data row gets a fresh window from init, so the navigator starts at depth 1 with the shell's
// place alone on it.
class TestDesktopJump : public QObject {
    Q_OBJECT

    testing::DesktopFixture d;
    JumpCalls calls;

    // Clears the record first, so anything a test wants to check about an earlier opening must be
    // checked before calling this again. Returns null if the top page holds no list. The dialog's
    // result is not awaited; tests watch the callbacks and the navigator's depth.
    JumpList* open()
    {
        calls = {};
        auto task = showDesktopJump(
            d.shellPlace,
            [this](const QString& title, const QString& path) {
                calls.opened << title + QLatin1Char(' ') + path;
                calls.depthAtCall << d.navigator->depth();
            },
            [this](int section) {
                calls.selected << section;
                calls.depthAtCall << d.navigator->depth();
            },
            *d.f.store);
        Q_UNUSED(task);
        ui::Route* top = d.navigator->top();
        return top && top->page() ? top->page()->findChild<JumpList*>() : nullptr;
    }

    // Reports a match only if its row widget exists too, so a match that was found but not drawn
    // makes the result shorter and fails the comparison.
    static QStringList titles(const JumpList* list)
    {
        QStringList shown;
        for (const JumpDestination& destination : list->found()) {
            // Every match has its row, keyed by its title.
            if (list->findChild<QWidget*>(QStringLiteral("desktop-jump-") + destination.title))
                shown << destination.title;
        }
        return shown;
    }

    // Empty when nothing is highlighted. The highlight is an index into the matches, not into the
    // full list of screens.
    QString highlightedTitle(const JumpList* list) const
    {
        const std::optional<int> index = list->highlighted();
        return index ? list->found().at(*index).title : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(d.start()); }
    void init()
    {
        d.reset();
        QVERIFY(d.show());
    }
    void cleanup() { d.cleanup(); }

    // Matching ignores case, takes words in any order and looks beyond the title: "app" finds
    // Notifications, whose path is /app/notifications, and "research" finds a whole group.
    void filtersAsTheMemberTypes_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("acc") << false << "acc" << names("Trading Accounts|My Account");
        QTest::newRow("app") << false << "app" << names("Notifications|App updates|Getting started");
        QTest::newRow("two words") << false << "update app" << names("App updates");
        QTest::newRow("blanks only") << false << "   " << allSignedIn;
        // "cal" also sits inside "Scale", and that match comes last because results keep the order
        // of the full list.
        QTest::newRow("cal") << false << "cal" << names("Smart Calendar|P&L Calendar|Scale Up");
        QTest::newRow("trading bots") << false << "Trading BOTS" << names("Trading Bots");
        QTest::newRow("a group") << false << "research"
                                 << names("Terminal|Order flow|Quenzar Feed|Strategy research|Smart Calendar|P&L Calendar|Academy");
        QTest::newRow("sample membership") << true << "membership" << names("My Account|All features");
        // The preview lacks Quenzar Feed and Academy, which the same query finds for a signed-in
        // member.
        QTest::newRow("sample research") << true << "research"
                                         << names("Terminal|Order flow|Strategy research|Smart Calendar|P&L Calendar");
    }

    void filtersAsTheMemberTypes()
    {
        QFETCH(bool, sample);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        if (sample)
            d.f.store->startPreview();
        else
            d.f.signIn();
        JumpList* list = open();
        QVERIFY(list);
        QCOMPARE(list->field()->text(), QString());
        QCOMPARE(highlightedTitle(list), QStringLiteral("Dashboard"));
        // Typed key by key, so the list filters again after each character and the highlight must
        // end on the first match of the final text. Each row therefore needs at least one expected
        // title.
        QTest::keyClicks(list->field(), query);
        QCOMPARE(titles(list), expected);
        QCOMPARE(highlightedTitle(list), expected.first());
        QVERIFY(!list->findChild<QLabel*>(QStringLiteral("desktop-jump-empty")));
    }

    void theDialogSitsAtTheTopWithTheFieldFocused_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QRect>("card");
        // The card is 540 wide and centred: (1280 - 540) / 2 = 370. In a 500 window it shrinks to
        // keep 24 at each side: 500 - 48 = 452. The heights are zero because they are not
        // compared.
        QTest::newRow("wide window") << 1280 << QRect(370, 84, 540, 0);
        QTest::newRow("narrow window") << 500 << QRect(24, 84, 452, 0);
    }

    void theDialogSitsAtTheTopWithTheFieldFocused()
    {
        QFETCH(int, windowWidth);
        QFETCH(QRect, card);
        d.window->resize(windowWidth, 800);
        JumpList* list = open();
        QVERIFY(list);
        QCOMPARE(d.navigator->depth(), 2);
        QVERIFY(!d.navigator->top()->opaque());
        // Compared with a tolerance because an eight-bit alpha cannot hold 0.28 exactly: 71 / 255
        // is about 0.2784.
        QVERIFY(qAbs(d.navigator->top()->barrierColor().alphaF() - 0.28) < 0.005);
        QWidget* dialog = d.navigator->top()->page()->findChild<QWidget*>(QStringLiteral("desktop-jump-dialog"));
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->geometry().topLeft(), card.topLeft());
        QCOMPARE(dialog->width(), card.width());
        // A widget reports focus only while its window is active, so the window is activated
        // before waiting for it.
        d.window->activateWindow();
        QTRY_VERIFY(list->field()->hasFocus());
        QCOMPARE(list->field()->placeholderText(), QStringLiteral("Search every screen"));
    }

    // The dialog lies on the window's navigator, above the shell, yet takes
    // the shell's appearance: dark in a dark workspace, light in a light one.
    void theDialogTakesTheThemeOfTheViewThatOpenedIt_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void theDialogTakesTheThemeOfTheViewThatOpenedIt()
    {
        QFETCH(bool, dark);
        // The theme goes on the shell's place alone and the window keeps its light one. The dark
        // row thus fails if the dialog takes its theme from the navigator it lies on.
        applyVelkTheme(d.shellPlace, velkTheme(dark));
        JumpList* list = open();
        QVERIFY(list);
        QCOMPARE(themeOf(list).dark, dark);
        QWidget* card = d.navigator->top()->page()->findChild<QWidget*>(QStringLiteral("desktop-jump-dialog"));
        // Waits until the card has been laid out, since the pixel below is taken near its bottom
        // edge, where the card's own fill shows.
        QTRY_VERIFY(card->height() > 40);
        const QColor fill = card->grab().toImage().pixelColor(card->width() / 2, card->height() - 3);
        QCOMPARE(fill, velkTheme(dark).dialog.color);
        QCOMPARE(list->field()->palette().color(QPalette::Text), velkTheme(dark).palette.color(QPalette::Text));
    }

    // With no matches there is nothing to highlight, so the arrows must not invent an index and
    // Return must leave the dialog open at depth 2.
    void noMatchSaysSoAndKeysDoNothing()
    {
        d.f.signIn();
        JumpList* list = open();
        QTest::keyClicks(list->field(), QStringLiteral("nothing here"));
        auto* empty = list->findChild<QLabel*>(QStringLiteral("desktop-jump-empty"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("No screen matches \u201cnothing here\u201d."));
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return})
            QTest::keyClick(list->field(), key);
        QCOMPARE(list->highlighted(), std::nullopt);
        QCOMPARE(d.navigator->depth(), 2);
        QVERIFY(calls.opened.isEmpty() && calls.selected.isEmpty());
    }

    void arrowsWrapTypingResetsAndEnterOpensAfterClosing()
    {
        d.f.signIn();
        JumpList* list = open();
        // Leaves three matches: Notifications, App updates and Getting started. Up from the first
        // therefore wraps to the last, and Down wraps back.
        QTest::keyClicks(list->field(), QStringLiteral("app"));
        QTest::keyClick(list->field(), Qt::Key_Up);
        QCOMPARE(highlightedTitle(list), QStringLiteral("Getting started"));
        QTest::keyClick(list->field(), Qt::Key_Down);
        QCOMPARE(highlightedTitle(list), QStringLiteral("Notifications"));
        QTest::keyClick(list->field(), Qt::Key_Down);
        QCOMPARE(highlightedTitle(list), QStringLiteral("App updates"));
        // A trailing blank leaves the matches usable but still counts as typing, so the highlight
        // returns to the first.
        QTest::keyClicks(list->field(), QStringLiteral(" "));
        QCOMPARE(highlightedTitle(list), QStringLiteral("Notifications"));
        QTest::keyClick(list->field(), Qt::Key_Down);
        QTest::keyClick(list->field(), Qt::Key_Return);
        QTRY_COMPARE(calls.opened, QStringList{QStringLiteral("App updates /app/updates")});
        // The callback ran with the navigator back at depth 1. Calling it earlier would let the
        // opened page meet a dialog still on top.
        QCOMPARE(calls.depthAtCall, QList<int>{1});
        QVERIFY(calls.selected.isEmpty());
    }

    void clickingASectionSelectsItInTheShell()
    {
        d.f.signIn();
        // Uses the shell's own way of opening the dialog, so the click has to travel through to
        // the model; the Analytics row stands for section 3.
        auto task = openJump(d.shellPlace, *d.shell);
        Q_UNUSED(task);
        auto* list = d.navigator->top()->page()->findChild<JumpList*>();
        QVERIFY(list);
        QTest::keyClicks(list->field(), QStringLiteral("analytics"));
        auto* row = list->findChild<QWidget*>(QStringLiteral("desktop-jump-Analytics"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QTRY_COMPARE(d.shell->currentSection(), 3);
        QCOMPARE(d.navigator->depth(), 1);
    }

    void escapeOrTheScrimChoosesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("scrim") << false;
    }

    void escapeOrTheScrimChoosesNothing()
    {
        QFETCH(bool, escape);
        JumpList* list = open();
        // Leaves a real match highlighted and text in the field, so the checks below would notice
        // a choice made on closing or a query carried over.
        QTest::keyClicks(list->field(), QStringLiteral("dash"));
        if (escape) {
            QTest::keyClick(list->field(), Qt::Key_Escape);
        } else {
            QWidget* page = d.navigator->top()->page();
            // The bottom left corner lies well outside the card, which is centred near the top, so
            // the click lands on the scrim.
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(10, page->height() - 10));
        }
        QTRY_COMPARE(d.navigator->depth(), 1);
        QVERIFY(calls.opened.isEmpty() && calls.selected.isEmpty());

        // The next opening starts afresh.
        list = open();
        QTRY_VERIFY(list);
        QCOMPARE(list->field()->text(), QString());
    }
};

} // namespace

VELK_TEST_MAIN(TestDesktopJump)

#include "test_desktop_jump.moc"
