/*
 * Runs the saved layouts sheet from end to end: each test puts a document in the loopback service,
 * opens the sheet, presses its buttons, answers the dialogs and then compares the writes the
 * service received. The fixture, the document, the host window and the running sheet task are
 * members shared by the helpers, and init() and cleanup() renew them around every test. Sheet and
 * dialogs open asynchronously, so the helpers search the visible top-level windows and poll
 * instead of keeping pointers from the call. Where nothing should happen, the tests wait a short
 * while before they count requests.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/chart_tools/workspace_documents.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/chart_tools/layout_sheet.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::StoreFixture;
using velk::testing::WorkspaceDocuments;
using velk::ui::ActionDialog;
using velk::ui::VelkPanel;
using velk::ui::chart_tools::LayoutSheet;

// The name prompt and the delete confirmation are both ActionDialogs, so the object name tells
// them apart. Null means that no such dialog is visible, which the tests also use to see that one
// has closed.
static ActionDialog* layoutTestDialog(const QString& key)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == key && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Keys in "extra" are added after the three basic ones and replace them on a clash. The low
// savedAt of 1 makes a newly stamped record easy to tell from a seeded one.
static Json layoutTestRecord(const char* id, const char* name, Json extra = Json::object())
{
    Json record{{"id", id}, {"name", name}, {"savedAt", 1}};
    for (auto& [key, value] : extra.items()) {
        record[key] = value;
    }
    return record;
}

// The saved layouts sheet over the real store, the loopback "workspace"
// document and the real prompt and confirmation dialogs.
class TestLayoutSheet : public QObject {
    Q_OBJECT

    StoreFixture f;
    WorkspaceDocuments docs;
    std::unique_ptr<QWidget> window;
    // The task of the open sheet. It works with the window as its host, so it has to end before
    // the window is destroyed.
    std::unique_ptr<RunningTask> shown;
    // Layouts passed to the sheet's load callback, in order of arrival.
    QList<Json> restored;
    // The chart state given to the sheet as the current view; a saved layout must carry its keys
    // next to id, name and savedAt.
    Json currentView{{"instrument", "XAU_USD"}, {"timeframe", "M5"}, {"chart", {{"nativeDrawings", Json::array()}}}};

    // Starts the sheet and waits up to five seconds for it to appear. Null means it never did, so
    // callers check the result before using it. The task must be stored in "shown", or cleanup()
    // could not wait for it.
    LayoutSheet* open()
    {
        shown = std::make_unique<RunningTask>(velk::ui::chart_tools::layoutSheet(
            window.get(), f.store.get(), currentView, [this](const Json& layout) { restored.append(layout); }));
        LayoutSheet* sheet = nullptr;
        return QTest::qWaitFor([&] { return (sheet = findSheet()) != nullptr; }, 5000) ? sheet : nullptr;
    }
    // Looks only inside visible panels, so a closed panel that still exists doesn't count as an
    // open sheet.
    LayoutSheet* findSheet() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<VelkPanel*>(widget); panel && panel->isVisible()) {
                if (auto* sheet = panel->findChild<LayoutSheet*>()) {
                    return sheet;
                }
            }
        }
        return nullptr;
    }
    // Answers the open name prompt with `text`, or cancels it when none.
    bool answerPrompt(const std::optional<QString>& text)
    {
        ActionDialog* dialog = nullptr;
        // Failure is reported through the return value, because the QtTest check macros leave with
        // a bare return and don't fit a function that returns bool. Callers wrap the call in
        // QVERIFY.
        if (!QTest::qWaitFor([&] { return (dialog = layoutTestDialog(QStringLiteral("prompt-text-dialog"))); }, 5000)) {
            return false;
        }
        if (!text) {
            dialog->findChild<QPushButton*>(QStringLiteral("prompt-text-cancel"))->click();
            return true;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("prompt-text-field"))->setText(*text);
        dialog->findChild<QPushButton*>(QStringLiteral("prompt-text-save"))->click();
        return true;
    }
    // The buttons have the same object names on every card, so the search first narrows to the
    // card with this index. A missing list, card or button gives null.
    QPushButton* cardButton(LayoutSheet* sheet, int index, const char* key) const
    {
        QWidget* cards = sheet->findChild<QWidget*>(QStringLiteral("layout-cards"));
        QWidget* card = cards ? cards->findChild<QWidget*>(QStringLiteral("layout-card-%1").arg(index)) : nullptr;
        return card ? card->findChild<QPushButton*>(QString::fromLatin1(key)) : nullptr;
    }
    QStringList cardTexts(LayoutSheet* sheet, const char* key) const
    {
        QStringList texts;
        QWidget* cards = sheet->findChild<QWidget*>(QStringLiteral("layout-cards"));
        for (int index = 0; cards; ++index) {
            QWidget* card = cards->findChild<QWidget*>(QStringLiteral("layout-card-%1").arg(index));
            // The list ends at the first index that is missing or hidden. A card widget that is
            // kept but hidden after a delete is therefore not counted.
            if (!card || !card->isVisibleTo(sheet)) {
                return texts;
            }
            texts.append(card->findChild<QLabel*>(QString::fromLatin1(key))->text());
        }
        return texts;
    }
    static QStringList names(const Json& layouts)
    {
        QStringList list;
        for (const Json& layout : layouts) {
            list.append(velk::models::textValue(layout, "name"));
        }
        return list;
    }
    // Presses "Save current layout" and answers the prompt.
    bool saveAs(LayoutSheet* sheet, const std::optional<QString>& name)
    {
        sheet->findChild<QPushButton*>(QStringLiteral("layout-save-current"))->click();
        return answerPrompt(name);
    }

private Q_SLOTS:
    // The service is started once for the whole class; init() then resets it for each test.
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        // A new object drops the recorded writes, delay, read status and hook of the test before,
        // so none of them leaks into this one.
        docs = WorkspaceDocuments();
        docs.install(f.fake);
        restored.clear();
        window = std::make_unique<QWidget>();
        window->resize(1100, 820);
        window->show();
    }
    // The order matters: the panel is closed so that the task can finish, the task is waited for,
    // and only then does the window go. A test that has already closed its sheet skips the first
    // step. Everything is left null, so a second call does no harm, which failures() depends on.
    void cleanup()
    {
        if (VelkPanel* panel = findSheet() ? velk::ui::chart_tools::sheetOf(findSheet()) : nullptr) {
            panel->done(0);
        }
        if (shown) {
            shown->wait();
        }
        shown.reset();
        window.reset();
    }

    // A name matching a layout in another letter case replaces it: same id,
    // the typed letter case, a fresh savedAt, moved to the end; the write
    // carries every other key of the document as read, in its order.
    void saveReplacesTheMatchingLayout()
    {
        // The matching layout sits in the middle, so a move to the end shows up in the order. The
        // keys of "custom" are out of alphabetical order to reveal a write that sorts them.
        docs.value = Json{{"rules", Json::array({Json{{"id", "9"}, {"kind", "price"}}})},
                          {"layouts", Json::array({layoutTestRecord("1", "Alpha"),
                                                   layoutTestRecord("1712345678901234", "Weekly Gold"),
                                                   layoutTestRecord("3", "Gamma")})},
                          {"history", Json::array({Json{{"id", "h1"}, {"message", "Fired"}}})},
                          {"custom", {{"b", 2}, {"a", 1}}}};
        const Json before = docs.value;
        // Set before the save so that savedAt can be compared with an exact number.
        f.clock->setNowMillis(1'767'300'000'000);
        LayoutSheet* sheet = open();
        QVERIFY(sheet);
        velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(sheet)->grab().toImage(),
                                      QStringLiteral("layout_sheet"));
        QVERIFY(saveAs(sheet, QStringLiteral("  weekly GOLD ")));
        QTRY_COMPARE(docs.puts.size(), 1);

        const Json value = docs.puts[0]["value"];
        QStringList keys;
        // Keys are collected in iteration order, so the comparison below fails on a reordered
        // document as well as on a lost or added key.
        for (auto& [key, entry] : value.items()) {
            keys.append(QString::fromStdString(key));
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("rules"), QStringLiteral("layouts"), QStringLiteral("history"),
                                    QStringLiteral("custom")}));
        QCOMPARE(value["rules"], before["rules"]);
        QCOMPARE(value["history"], before["history"]);
        // Comparing the dumped text makes key order count: "b" must still come before "a".
        QCOMPARE(value["custom"].dump(), before["custom"].dump());
        // "  weekly GOLD " is trimmed and matches "Weekly Gold" without regard to case. The old
        // entry leaves the middle and the new one goes last, so the count stays at three.
        QCOMPARE(names(value["layouts"]),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma"), QStringLiteral("weekly GOLD")}));
        const Json& saved = value["layouts"][2];
        QCOMPARE(saved["id"], Json("1712345678901234"));
        QCOMPARE(saved["savedAt"], Json(1'767'300'000'000));
        QCOMPARE(saved["instrument"], Json("XAU_USD"));
        QCOMPARE(saved["chart"], currentView["chart"]);
        // The sheet shows the stored copy.
        QTRY_COMPARE(cardTexts(findSheet(), "layout-name"),
                     (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma"), QStringLiteral("weekly GOLD")}));
    }

    // An empty savedName means that nothing may be written. The rows sit on both sides of two
    // limits: eight layouts and 32 characters. With 7 stored a new name makes 8 and is accepted;
    // with 8 stored it is refused, yet "LAYOUT 4" passes because it replaces an entry and the
    // count doesn't grow.
    void nameRules_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("savedName");
        const QString max = QString(32, QLatin1Char('x'));
        QTest::newRow("new name, 7 stored") << 7 << "Scalp" << false << "Scalp";
        QTest::newRow("new name, 8 stored") << 8 << "Scalp" << false << QString();
        QTest::newRow("other case of a stored name, 8 stored") << 8 << "LAYOUT 4" << false << "LAYOUT 4";
        // 35 characters are typed, two blanks before and one after, and the 32 that remain are
        // accepted; the limit applies to the trimmed name.
        QTest::newRow("32 characters after trimming") << 0 << QStringLiteral("  ") + max + QStringLiteral(" ") << false
                                                      << max;
        QTest::newRow("33 characters") << 0 << max + QStringLiteral("y") << false << QString();
        QTest::newRow("blanks") << 0 << "    " << false << QString();
        QTest::newRow("cancelled") << 0 << "Scalp" << true << QString();
    }
    void nameRules()
    {
        QFETCH(int, stored);
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, savedName);
        Json layouts = Json::array();
        // Names and ids run in step, so "Layout 4" has the id "4", which the replacement row
        // checks at the end.
        for (int index = 1; index <= stored; ++index) {
            layouts.push_back(layoutTestRecord(std::to_string(index).c_str(),
                                               QStringLiteral("Layout %1").arg(index).toUtf8().constData()));
        }
        docs.value = Json{{"layouts", layouts}};
        LayoutSheet* sheet = open();
        QVERIFY(sheet);
        QVERIFY(saveAs(sheet, cancel ? std::nullopt : std::optional<QString>(typed)));
        // A refused or cancelled name is dropped without a message: after 150 ms there must be
        // neither a write nor a snack bar.
        if (savedName.isEmpty()) {
            QTest::qWait(150);
            QCOMPARE(docs.puts.size(), 0);
            QVERIFY(!velk::ui::VelkSnackBar::showing(sheet));
            return;
        }
        QTRY_COMPARE(docs.puts.size(), 1);
        const Json saved = docs.puts[0]["value"]["layouts"].back();
        QCOMPARE(velk::models::textValue(saved, "name"), savedName);
        // Worked out from the expected name, not from the sheet. With "LAYOUT 4" the size stays at
        // 8 and the id stays "4"; with "Scalp" over 7 stored, the size becomes 8.
        const bool replaced = savedName.compare(QStringLiteral("Layout 4"), Qt::CaseInsensitive) == 0;
        QCOMPARE(docs.puts[0]["value"]["layouts"].size(), size_t(replaced ? stored : stored + 1));
        // A new id is the clock's milliseconds times 1000, written as text: a reading of
        // 1767300000000 gives "1767300000000000".
        QCOMPARE(saved["id"], replaced ? Json("4") : Json(std::to_string(f.clock->nowMillis() * 1000)));
    }

    // Card lines, a rename onto another layout's name, a cancelled delete and
    // a load, which writes nothing.
    void cardsAndActions()
    {
        // The first record has no timeframe, so its card line must end in a dash instead of
        // leaving the part out.
        docs.value = Json{{"layouts", Json::array({layoutTestRecord("a", "One", {{"instrument", "EUR_USD"}}),
                                                   layoutTestRecord("b", "Two", {{"instrument", "XAU_USD"},
                                                                                 {"timeframe", "M5"},
                                                                                 {"rsi", 14}})})}};
        LayoutSheet* sheet = open();
        QVERIFY(sheet);
        QCOMPARE(cardTexts(sheet, "layout-line"),
                 (QStringList{QStringLiteral("EUR / USD · —"), QStringLiteral("XAU / USD · M5")}));

        cardButton(sheet, 0, "layout-rename")->click();
        ActionDialog* prompt = nullptr;
        QTRY_VERIFY((prompt = layoutTestDialog(QStringLiteral("prompt-text-dialog"))));
        QCOMPARE(prompt->findChild<QLineEdit*>(QStringLiteral("prompt-text-field"))->text(), QStringLiteral("One"));
        // Unlike a save, a rename onto a taken name doesn't replace the other layout: both entries
        // stay, and the renamed one keeps its id and place.
        QVERIFY(answerPrompt(QStringLiteral("Two")));
        QTRY_COMPARE(docs.puts.size(), 1);
        QCOMPARE(names(docs.puts[0]["value"]["layouts"]), (QStringList{QStringLiteral("Two"), QStringLiteral("Two")}));
        QCOMPARE(docs.puts[0]["value"]["layouts"][0]["id"], Json("a"));

        // Waits until the cards show the stored result, so the next press lands on the refreshed
        // list.
        QTRY_COMPARE(cardTexts(sheet, "layout-name"), (QStringList{QStringLiteral("Two"), QStringLiteral("Two")}));
        cardButton(sheet, 1, "layout-delete")->click();
        ActionDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = layoutTestDialog(QStringLiteral("confirm-action-dialog"))));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Delete layout?"));
        QCOMPARE(confirm->findChild<QLabel*>(QStringLiteral("confirm-action-message"))->text(), QStringLiteral("Two"));
        confirm->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        QTRY_VERIFY(!layoutTestDialog(QStringLiteral("confirm-action-dialog")));
        // Cancelling the confirmation must leave the write count at the one from the rename.
        QCOMPARE(docs.puts.size(), 1);

        cardButton(sheet, 1, "layout-delete")->click();
        QTRY_VERIFY((confirm = layoutTestDialog(QStringLiteral("confirm-action-dialog"))));
        confirm->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTRY_COMPARE(docs.puts.size(), 2);
        // Both layouts are now called "Two", so the id that remains proves that the delete removed
        // the chosen card's record and didn't go by name.
        QCOMPARE(docs.puts[1]["value"]["layouts"].size(), size_t(1));
        QCOMPARE(docs.puts[1]["value"]["layouts"][0]["id"], Json("a"));

        QTRY_COMPARE(cardTexts(sheet, "layout-name").size(), 1);
        // Taken before the load, so that the callback's argument is compared with the record as
        // stored.
        const Json stored = docs.value["layouts"][0];
        cardButton(sheet, 0, "layout-load")->click();
        // The callback has to run within the click itself; there is no polling here.
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored[0], stored);
        // Loading also closes the sheet, which ends the task, and the write count stays at two.
        QVERIFY(shown->wait());
        QVERIFY(!findSheet());
        QCOMPARE(docs.puts.size(), 2);
    }

    // While a write is under way the sheet starts no other: its buttons are
    // off under a busy bar, a press does nothing, and a change whose prompt
    // was answered meanwhile is refused with a sentence. One request goes out.
    void oneWriteAtATime()
    {
        docs.value = Json{{"layouts", Json::array({layoutTestRecord("a", "One")})}};
        // Holds the write open long enough for the checks and presses below to fall inside it.
        docs.putDelayMs = 700;
        LayoutSheet* sheet = open();
        QVERIFY(sheet);
        auto* saveButton = sheet->findChild<QPushButton*>(QStringLiteral("layout-save-current"));
        auto* busy = sheet->findChild<QWidget*>(QStringLiteral("layout-saving"));
        QVERIFY(!busy->isVisibleTo(sheet));
        QVERIFY(saveAs(sheet, QStringLiteral("Two")));
        QTRY_VERIFY(sheet->writing());
        QVERIFY(busy->isVisibleTo(sheet));
        QVERIFY(!saveButton->isEnabled());
        QVERIFY(!cardButton(sheet, 0, "layout-delete")->isEnabled());
        // Presses sent to the disabled buttons; the 50 ms after them give a dialog time to appear
        // if one of them got through.
        QTest::mouseClick(saveButton, Qt::LeftButton);
        QTest::mouseClick(cardButton(sheet, 0, "layout-delete"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!layoutTestDialog(QStringLiteral("prompt-text-dialog")));
        QVERIFY(!layoutTestDialog(QStringLiteral("confirm-action-dialog")));
        // Calling save() directly gets past the disabled buttons, as a change does when its prompt
        // is answered during a write. It must end with the message and send nothing.
        RunningTask late(sheet->save({}));
        QVERIFY(late.wait());
        QVERIFY(velk::ui::VelkSnackBar::showing(sheet));
        QCOMPARE(velk::ui::VelkSnackBar::showing(sheet)->text(), LayoutSheet::writeRunningMessage());

        QTRY_VERIFY(!sheet->writing());
        QCOMPARE(docs.puts.size(), 1);
        // One read when the sheet opened and one write; the refused save adds none.
        QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 2);
        QTRY_COMPARE(cardTexts(sheet, "layout-name"), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
        QVERIFY(!busy->isVisibleTo(sheet));
        QVERIFY(saveButton->isEnabled());
        QVERIFY(cardButton(sheet, 1, "layout-delete")->isEnabled());
    }

    // A conflicting write shows the service's sentence and is not retried;
    // a failed read still opens the sheet, without error text.
    void failures()
    {
        docs.value = Json{{"layouts", Json::array({layoutTestRecord("a", "One")})}};
        LayoutSheet* sheet = open();
        QVERIFY(sheet);
        // The hook changes the document just before the write is handled, so the sheet's write
        // rests on a copy that is no longer current.
        docs.beforeNextPut = [](WorkspaceDocuments& service) {
            service.changeElsewhere(Json{{"layouts", Json::array()}});
        };
        QVERIFY(saveAs(sheet, QStringLiteral("Two")));
        QTRY_VERIFY(velk::ui::VelkSnackBar::showing(sheet));
        QCOMPARE(velk::ui::VelkSnackBar::showing(sheet)->text(),
                 QStringLiteral("The workspace changed in another session."));
        // Leaves time for a retry to show up; the total must stay at one read and one write.
        QTest::qWait(150);
        QCOMPARE(docs.puts.size(), 1);
        QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 2);
        // Running cleanup() and init() by hand gives the second half a new fixture. The old sheet
        // has to be closed first, because init() replaces the window it was opened on.
        cleanup();

        init();
        // Set after init(), which replaces "docs", and before open(), whose read it has to affect.
        docs.readStatus = 500;
        sheet = open();
        QVERIFY(sheet);
        // After a failed read the sheet looks like one with no saved layouts, and no label may
        // carry the error text.
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("layout-empty"))->isVisibleTo(sheet));
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(QStringLiteral("unavailable")), qPrintable(label->text()));
        }
    }
};

VELK_TEST_MAIN(TestLayoutSheet)

#include "test_layout_sheet.moc"
