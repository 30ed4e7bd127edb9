/*
 * Drives the settings editor page through real key presses and mouse clicks, then checks both what
 * the page shows and the JSON it hands back. A fixture opens the editor on top of a home page and
 * keeps the pending task, so a test edits fields, applies or leaves, and then collects the result.
 * An accepted apply closes the page and yields the new settings, leaving yields an empty optional,
 * and a refused apply keeps the page open with error text. Navigator depth tells these apart: 2
 * while the editor is open, 1 once it has closed.
 */
#include "workspace/ui/bots/settings/settings_editor.h"
#include "tests/support/await_task.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
namespace ui = velk::ui;

namespace {

// A window with a navigator whose home page stands for the opener; the
// editor is opened through editSettings and its result awaited.
struct SettingsEditorFixture {
    // Members are destroyed in reverse order, so a test that ends with the editor still open drops
    // its task handle before the window and its child widgets go.
    QWidget window;
    ui::Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    std::optional<QCoro::Task<std::optional<Json>>> task;
    int alerts = 0;

    explicit SettingsEditorFixture(const Json& settings, bool withAlert = false, bool dark = false)
    {
        ui::applyVelkTheme(&window, ui::velkTheme(dark, true));
        navigator = new ui::Navigator(&window);
        // Without animations the page change is immediate, so tests can look up the editor and
        // compare depth straight after an action.
        navigator->setAnimationsEnabled(false);
        home = new QWidget;
        navigator->setHome(home);
        window.resize(760, 900);
        navigator->resize(760, 900);
        window.show();
        // Stays an empty function unless the test asks for an alert. The lambda captures this, so
        // the fixture must stay where it was built.
        std::function<void()> alert;
        if (withAlert) {
            alert = [this] { ++alerts; };
        }
        // A QCoro task starts running when it is called, so the editor is already the top page
        // when the constructor returns, and the tests use it without waiting.
        task.emplace(ui::editSettings(home, u"Study settings"_s, settings, u"Use these settings"_s, std::nullopt,
                                      alert));
    }

    // Gives null once the editor has closed, because the cast fails for the home page, which is a
    // plain QWidget.
    ui::SettingsEditor* editor() const
    {
        return navigator->top() ? qobject_cast<ui::SettingsEditor*>(navigator->top()->page()) : nullptr;
    }
    // Needs an open editor, since editor() is dereferenced unchecked. Look widgets up before an
    // apply that is expected to succeed, not after it.
    template <typename T>
    T* find(const QString& name) const
    {
        return editor()->findChild<T*>(name);
    }
    // Replaces the whole text by key events, as a user would, so the field's own edit handling
    // runs. An empty text leaves the field blank after the Backspace. A missing field fails the
    // test, but QVERIFY2 returns from this helper only, so the caller carries on.
    void type(const QString& name, const QString& text) const
    {
        auto* field = find<QLineEdit>(name);
        QVERIFY2(field, qPrintable(name));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) {
            QTest::keyClicks(field, text);
        }
    }
    void apply() const { QTest::mouseClick(find<QPushButton>(u"applySettings"_s), Qt::LeftButton); }
    // Can be called once per fixture: the task is moved out and the optional is then reset. Call
    // it after the editor has been applied or left, because it waits for the task to finish.
    std::optional<Json> result()
    {
        auto outcome = velk::testing::awaitTask(std::move(*task));
        task.reset();
        return outcome;
    }
};

// One object with a boolean, number, string, array and null, so a single editor meets each kind.
// The keys are deliberately unsorted, which the key order check relies on.
Json basketSettings()
{
    return Json::parse(R"({"EnableBasketSL": true, "AutoCloseAtSL": false, "SL_Mode": 1, "SL_Value": 50,
        "riskMode": "percent", "instrument": "XAU_USD", "rsiLength": 14, "showLabels": true,
        "levels": [1, 2], "extra": null})");
}

class TestSettingsEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusesNumbersThatAreNotFinite_data()
    {
        QTest::addColumn<QString>("typed");
        // NaN and Infinity are spellings that C's strtod accepts as numbers, so a successful parse
        // alone is not enough to accept a value.
        QTest::newRow("NaN") << u"NaN"_s;
        QTest::newRow("Infinity") << u"Infinity"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("word") << u"twelve"_s;
    }
    void refusesNumbersThatAreNotFinite()
    {
        QFETCH(QString, typed);
        SettingsEditorFixture f(basketSettings());
        f.type(u"field:rsiLength"_s, typed);
        f.apply();
        QVERIFY(f.editor());
        // The page-wide message carries the setting's label in front, while the message at the
        // field has the bare text.
        const QString expected = velk::workspace::settingLabel(u"rsiLength"_s) + u": Enter a finite number"_s;
        QCOMPARE(f.editor()->error(), expected);
        auto* line = f.find<QLabel>(u"settingsError"_s);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), expected);
        auto* fieldError = f.find<QLabel>(u"fieldError:rsiLength"_s);
        QVERIFY(fieldError->isVisible());
        QCOMPARE(fieldError->text(), u"Enter a finite number"_s);
        QCOMPARE(f.navigator->depth(), 2);
    }

    void appliesTypedValuesByKind()
    {
        SettingsEditorFixture f(basketSettings());
        QVERIFY(!f.find<QLabel>(u"settingsError"_s)->isVisible());
        // Compares the first 28 characters only, a cut that falls inside a word, so later wording
        // can change without failing here.
        QCOMPARE(f.find<QLabel>(u"settingsDescription"_s)->text().left(28), u"Review your basket protectio"_s);
        f.type(u"field:rsiLength"_s, u"12"_s);
        f.type(u"field:instrument"_s, QString());
        auto* risk = f.find<QComboBox>(u"choice:riskMode"_s);
        QVERIFY(risk);
        // The stored value is one of the two known choices, so no extra entry is added for it.
        QCOMPARE(risk->count(), 2);
        QCOMPARE(risk->itemText(0), u"percent"_s);
        QCOMPARE(risk->itemText(1), u"amount"_s);
        QVERIFY(!f.find<QLineEdit>(u"field:riskMode"_s));
        // Both basket switches are disabled here, and their stored values, false and true, must
        // come back unchanged in the result.
        QVERIFY(!f.find<ui::ToggleSwitch>(u"switch:AutoCloseAtSL"_s)->isEnabled());
        QVERIFY(!f.find<ui::ToggleSwitch>(u"switch:EnableBasketSL"_s)->isEnabled());
        auto* labels = f.find<ui::ToggleSwitch>(u"switch:showLabels"_s);
        QVERIFY(labels->isEnabled());
        QTest::mouseClick(labels, Qt::LeftButton);
        // Lists the keys edited as text, in the order of the settings. The switches, the riskMode
        // choice, the array and the null are not in it.
        QCOMPARE(f.editor()->shown(), (QStringList{u"SL_Mode"_s, u"SL_Value"_s, u"instrument"_s, u"rsiLength"_s}));
        f.apply();
        const std::optional<Json> result = f.result();
        QVERIFY(result);
        // The typed text "12" must return as a JSON number, not as a string.
        QVERIFY((*result)["rsiLength"].is_number());
        QCOMPARE((*result)["rsiLength"].get<double>(), 12.0);
        // A blank text setting is accepted as an empty string, whereas a blank number is refused.
        QCOMPARE((*result)["instrument"], Json(""));
        QCOMPARE((*result)["AutoCloseAtSL"], Json(false));
        QCOMPARE((*result)["EnableBasketSL"], Json(true));
        QCOMPARE((*result)["showLabels"], Json(false));
        QCOMPARE((*result)["levels"], Json::parse("[1, 2]"));
        QVERIFY((*result)["extra"].is_null());
        // Key order is kept.
        QCOMPARE(QString::fromStdString(result->begin().key()), u"EnableBasketSL"_s);
        QCOMPARE(f.navigator->depth(), 1);
    }

    // The limit of 100 depends on the mode the editor was opened with, not on the mode typed
    // since.
    void stopValueUsesTheOpeningUnit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typedMode");
        QTest::addColumn<QString>("typedValue");
        QTest::addColumn<bool>("accepted");
        // Opened in mode 1, so 180 passes even though 3 is typed into the mode field. The third
        // row is the reverse: opened in mode 3, 150 is refused although 1 is typed.
        QTest::newRow("pips, mode typed as balance") << 1 << u"3"_s << u"180"_s << true;
        QTest::newRow("balance over 100") << 3 << u"3"_s << u"150"_s << false;
        QTest::newRow("balance, mode typed as pips") << 3 << u"1"_s << u"150"_s << false;
        // The limit is inclusive: exactly 100 passes.
        QTest::newRow("balance at 100") << 3 << u"3"_s << u"100"_s << true;
    }
    void stopValueUsesTheOpeningUnit()
    {
        QFETCH(int, mode);
        QFETCH(QString, typedMode);
        QFETCH(QString, typedValue);
        QFETCH(bool, accepted);
        Json settings = basketSettings();
        settings["SL_Mode"] = mode;
        SettingsEditorFixture f(settings);
        f.type(u"field:SL_Mode"_s, typedMode);
        f.type(u"field:SL_Value"_s, typedValue);
        f.apply();
        if (accepted) {
            const std::optional<Json> result = f.result();
            QVERIFY(result);
            QCOMPARE((*result)["SL_Value"].get<double>(), typedValue.toDouble());
            QCOMPARE((*result)["SL_Mode"].get<double>(), typedMode.toDouble());
        } else {
            QCOMPARE(f.editor()->error(),
                     velk::workspace::settingLabel(u"SL_Value"_s) + u": Use 100% of balance or less"_s);
            QCOMPARE(f.find<QLabel>(u"fieldError:SL_Value"_s)->text(), u"Use 100% of balance or less"_s);
        }
    }

    void partialExitChecks_data()
    {
        QTest::addColumn<QString>("rr");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("abc") << u"abc"_s << u"50"_s << false;
        // An R value may have a fraction, a percentage may not: 1.5 is fine in both rows, and 33.5
        // alone causes the refusal.
        QTest::newRow("fractional percent") << u"1.5"_s << u"33.5"_s << false;
        QTest::newRow("whole percent") << u"1.5"_s << u"33"_s << true;
    }
    void partialExitChecks()
    {
        QFETCH(QString, rr);
        QFETCH(QString, percent);
        QFETCH(bool, accepted);
        SettingsEditorFixture f(Json::parse(R"({"partialLevels": [{"rr": 2, "percent": 50, "note": "x"}, 7]})"));
        // The array has two entries, but the bare 7 is not an object and gets no row.
        QCOMPARE(f.editor()->partialCount(), 1);
        QCOMPARE(f.find<QLineEdit>(u"partialRr"_s)->text(), u"2"_s);
        f.type(u"partialRr"_s, rr);
        f.type(u"partialPercent"_s, percent);
        f.apply();
        if (!accepted) {
            QCOMPARE(f.editor()->error(), u"Check each partial exit R value and whole-number percentage."_s);
            QCOMPARE(f.navigator->depth(), 2);
            // The editor is still open after a refusal, so there is no result to wait for.
            return;
        }
        const std::optional<Json> result = f.result();
        QVERIFY(result);
        // The list is rebuilt from the rows, so both the note and the bare 7 are gone.
        QCOMPARE((*result)["partialLevels"], Json::parse(R"([{"rr": 1.5, "percent": 33}])"));
    }

    void partialExitsAreRewritten()
    {
        SettingsEditorFixture f(Json::parse(R"({"partialLevels": [{"rr": 2, "percent": 50, "note": "x"}, {"rr": 3}]})"));
        // The second exit's missing percentage reads "null" and is refused.
        QCOMPARE(f.editor()->findChildren<QLineEdit*>(u"partialPercent"_s).at(1)->text(), u"null"_s);
        f.apply();
        QCOMPARE(f.editor()->error(), u"Check each partial exit R value and whole-number percentage."_s);
        // A refused apply leaves the page usable: removing the bad row lets the next apply on the
        // same editor succeed.
        QTest::mouseClick(f.editor()->findChildren<QToolButton*>(u"removePartialExit"_s).at(1), Qt::LeftButton);
        f.apply();
        const std::optional<Json> result = f.result();
        QVERIFY(result);
        const Json& exit = (*result)["partialLevels"].at(0);
        QCOMPARE(exit.size(), std::size_t(2));
        QCOMPARE(exit["rr"].get<double>(), 2.0);
        QCOMPARE(exit["percent"].get<int>(), 50);
    }

    void atMostTenPartialExits()
    {
        SettingsEditorFixture f(Json::parse(R"({"partialLevels": []})"));
        auto* add = f.find<QPushButton>(u"addPartialExit"_s);
        QVERIFY(f.editor()->findChildren<QLineEdit*>().isEmpty());
        for (int i = 0; i < 10; ++i) {
            QVERIFY(add->isEnabled());
            QTest::mouseClick(add, Qt::LeftButton);
        }
        QCOMPARE(f.editor()->partialCount(), 10);
        QVERIFY(!add->isEnabled());
        // The button is disabled at ten rows, so this eleventh click must change nothing.
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(f.editor()->partialCount(), 10);
        QCOMPARE(f.editor()->findChildren<QLineEdit*>(u"partialRr"_s).at(9)->text(), u"1"_s);
        QTest::mouseClick(f.editor()->findChildren<QToolButton*>(u"removePartialExit"_s).at(0), Qt::LeftButton);
        QCOMPARE(f.editor()->partialCount(), 9);
        QVERIFY(add->isEnabled());
        f.apply();
        const std::optional<Json> result = f.result();
        QVERIFY(result);
        QCOMPARE((*result)["partialLevels"].size(), std::size_t(9));
        // An added row left untouched is valid as it stands, with R 1 and 25 percent.
        QCOMPARE((*result)["partialLevels"].at(0), Json::parse(R"({"rr": 1.0, "percent": 25})"));
    }

    void foreignChoiceStaysUntilAnotherIsPicked()
    {
        SettingsEditorFixture f(Json::parse(R"({"structure": "Swing", "gapMode": "Until Filled"})"));
        QCOMPARE(f.find<QLabel>(u"settingsDescription"_s)->text(),
                 u"Apply these inputs to your chart and research. Your settings sync with your Velk workspace."_s);
        auto* structure = f.find<QComboBox>(u"choice:structure"_s);
        QCOMPARE(structure->currentText(), u"Swing"_s);
        // Swing is not among the four known choices, so it is listed as a fifth and survives an
        // apply.
        QCOMPARE(structure->count(), 5);
        QVERIFY(!f.find<ui::ToggleSwitch>(u"switch:structure"_s));
        f.apply();
        std::optional<Json> result = f.result();
        QVERIFY(result);
        QCOMPARE((*result)["structure"], Json("Swing"));

        // A second editor is needed because the first has closed and its task is used up.
        SettingsEditorFixture g(Json::parse(R"({"structure": "Swing"})"));
        structure = g.find<QComboBox>(u"choice:structure"_s);
        structure->setFocus();
        // One Down press moves from Swing to the next entry, All. Swing is then dropped, taking
        // the list from five entries to four.
        QTest::keyClick(structure, Qt::Key_Down);
        QCOMPARE(structure->count(), 4);
        QCOMPARE(structure->currentText(), u"All"_s);
        // Reads the editor's current values directly, with no apply.
        QCOMPARE(g.editor()->values()["structure"], Json("All"));
    }

    void leavingGivesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("back button") << false;
    }
    void leavingGivesNothing()
    {
        QFETCH(bool, escape);
        SettingsEditorFixture f(basketSettings(), true);
        f.type(u"field:rsiLength"_s, u"30"_s);
        // Enter in a field does not apply.
        QTest::keyClick(f.find<QLineEdit>(u"field:rsiLength"_s), Qt::Key_Return);
        QCOMPARE(f.navigator->depth(), 2);
        QTest::mouseClick(f.find<QPushButton>(u"createAlert"_s), Qt::LeftButton);
        // A count of exactly one also shows that the Enter press did not trigger the alert button.
        // The page stays open after the click, which the Escape case needs.
        QCOMPARE(f.alerts, 1);
        if (escape) {
            QTest::keyClick(f.find<QLineEdit>(u"field:rsiLength"_s), Qt::Key_Escape);
        } else {
            QTest::mouseClick(f.find<QToolButton>(u"settingsBack"_s), Qt::LeftButton);
        }
        // The typed 30 is discarded: the caller gets an empty optional, not the opening settings.
        QVERIFY(!f.result());
        QCOMPARE(f.navigator->depth(), 1);
    }

    void tabFollowsThePage()
    {
        SettingsEditorFixture f(Json::parse(R"({"a": 1, "b": "x"})"));
        f.window.activateWindow();
        // QApplication reports a focus widget only while one of its windows is active, so the
        // focus check needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* first = f.find<QLineEdit>(u"field:a"_s);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.find<QLineEdit>(u"field:b"_s));
    }

    // The app bar's back chevron reads on the page in either theme.
    void backChevronInTheThemeInk_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void backChevronInTheThemeInk()
    {
        QFETCH(bool, dark);
        SettingsEditorFixture f(basketSettings(), false, dark);
        auto* back = f.find<QToolButton>(u"settingsBack"_s);
        QVERIFY(back);
        QCOMPARE(back->iconSize(), QSize(24, 24));
        const QImage chevron = back->grab().toImage();
        // Must take the same arguments as the fixture's applyVelkTheme call, or the ink compared
        // would belong to another theme.
        const ui::VelkTheme& theme = ui::velkTheme(dark, true);
        QVERIFY(velk::testing::pixelsNear(chevron, theme.ink().rgba(), 24) >= 4);
        // Rules out an icon drawn in plain black, which would be hard to see on the dark page.
        QCOMPARE(velk::testing::pixelsNear(chevron, qRgb(0, 0, 0), 8), 0);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        SettingsEditorFixture f(Json::parse(R"({"EnableBasketSL": true, "AutoCloseAtSL": false, "SL_Mode": 3,
            "SL_Value": 50, "riskMode": "percent", "partialLevels": [{"rr": 1, "percent": 25}, {"rr": 2, "percent": 50}]})"),
                                true, dark);
        // In mode 3 a value of 150 is over the limit of 100, so the apply is refused and the
        // picture includes the error state.
        f.type(u"field:SL_Value"_s, u"150"_s);
        f.apply();
        QVERIFY(!f.editor()->error().isEmpty());
        velk::testing::saveScreenshot(f.window.grab().toImage(),
                                      dark ? u"settings_editor_dark"_s : u"settings_editor_light"_s);
    }
};

} // namespace

// The test class is defined in this source file, so its moc output has to be included here as
// well, or the members declared by Q_OBJECT would have no definition at link time.
VELK_TEST_MAIN(TestSettingsEditor)
#include "test_settings_editor.moc"
