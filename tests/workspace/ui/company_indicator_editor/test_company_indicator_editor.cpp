/*
 * Checks the page that edits one company indicator, from its rules for single texts up to a full
 * edit in a window. The static checks, the grouping and the merge of settings are tested directly
 * on a small configuration. The other tests go through EditorFixture, which opens the page over a
 * home page and keeps the task that ends when the page closes. Typed texts are checked and taken
 * over only on saving, while switches and picked options change the working copy at once. A saved
 * page yields the whole settings map, a page that was left yields nothing.
 */
#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::ui::CompanyIndicatorEditor;
using velk::ui::CompanyIndicatorSetup;
namespace ui = velk::ui;

namespace {

// Lets the test data use single quotes, which are turned into double quotes before parsing. A text
// inside the data therefore cannot contain an apostrophe.
Json json(const char* text)
{
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

// The shipped configuration's parts the editor reads.
const Json shipped = json(R"({
  'premium': {'showSignals': true, 'period': 14, 'structure': 'BOS', 'label': '007', 'orbSession': '0915-0945',
              'stopPercent': 1.5},
  'sideway': {'sc_on': true, 'sc_move': 1.5, 'i_al_disc': 'note', 'i_dash_pos': 'Top Right', 'tfMode': 'Auto',
              'customTF': 'M15', 'sc_zones': 3, 'smtSymbol': 'DXY', 'i_adx_len': 14},
  'companySettingOptions': {'structure': ['All', 'BOS', 'CHoCH'], 'tfMode': ['Auto', 'Fixed'],
                            'i_dash_pos': ['Top Right', 'Bottom Left']},
  'companySettingLimits': {'period': [2, 200], 'i_adx_len': [1, 50]},
  'sidewayLabels': {'sc_on': 'Sideway zones', 'i_adx_len': 7},
  'sidewayGroups': {'sc_on': 'Sideway core', 'sc_move': 'Sideway core', 'sc_zones': 'Sideway core',
                    'i_dash_pos': 'SMT reference', 'tfMode': 'SMT reference', 'i_adx_len': 'Dashboards'},
  'sidewayDecimals': ['sc_move']
})");

// A window with a navigator whose home page stands for the opener, over a
// store holding the shipped configuration.
struct EditorFixture {
    // Declared first so that it is destroyed last: the window with its editor goes while the store
    // is still there.
    velk::testing::StoreFixture f;
    QWidget window;
    ui::Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    // Optional because the outcome can be taken just once; result() empties it.
    std::optional<QCoro::Task<std::optional<Json>>> task;
    int alerts = 0;

    // Opens the editor for key with the member's values. The store is built by hand from the
    // fixture's options, because the configuration has to be in them before the store is made.
    // When the constructor returns the page is already on top, and the tests look up its fields
    // right away.
    EditorFixture(const QString& key, const QString& title, const Json& values, bool withAlert = false)
    {
        f.reset();
        velk::workspace::VelkStoreOptions options = f.storeOptions();
        options.config = shipped;
        f.store = std::make_unique<velk::workspace::VelkStore>(f.makeApi(), f.preferences, f.research, options);
        ui::applyVelkTheme(&window, ui::velkTheme(false, true));
        navigator = new ui::Navigator(&window);
        // Without animations a page is there or gone at once, so the tests need not wait for a
        // transition.
        navigator->setAnimationsEnabled(false);
        home = new QWidget;
        navigator->setHome(home);
        window.resize(900, 900);
        navigator->resize(900, 900);
        window.show();
        // Stays empty unless the test wants the alert, and an empty function is then what the
        // editor receives.
        std::function<void()> alert;
        if (withAlert) {
            alert = [this] { ++alerts; };
        }
        task.emplace(ui::editCompanyIndicator(home, QPointer<velk::workspace::VelkStore>(f.store.get()), key, title,
                                              values, alert));
    }

    // Null when no page is on top, for example after a save, and also when the top page is
    // something else.
    CompanyIndicatorEditor* editor() const
    {
        return navigator->top() ? qobject_cast<CompanyIndicatorEditor*>(navigator->top()->page()) : nullptr;
    }
    template <typename T>
    T* find(const QString& name) const
    {
        return editor() ? editor()->findChild<T*>(name) : nullptr;
    }
    // Replaces a field's text by key presses, so the field reacts as it does to a user. Select all
    // and Backspace clear the old text first, which also makes an empty text work: typing "1" over
    // "14" leaves "1".
    void type(const QString& key, const QString& text) const
    {
        auto* field = find<QLineEdit>(u"field:"_s + key);
        QVERIFY2(field, qPrintable(key));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void save() const { QTest::mouseClick(find<QPushButton>(u"company-indicator-save"_s), Qt::LeftButton); }
    // The error shown under a field, or an empty text if there is none. A label that exists but is
    // hidden counts as no error, whatever text it still holds.
    QString message(const QString& key) const
    {
        auto* label = find<QLabel>(u"fieldError:"_s + key);
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Waits for the page to close and returns what it yields, with nullopt for a page left without
    // saving. It moves the task away, so call it once per fixture and only after a step that
    // closes the page.
    std::optional<Json> result()
    {
        auto outcome = velk::testing::awaitTask(std::move(*task));
        task.reset();
        return outcome;
    }
};

} // namespace

class TestCompanyIndicatorEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:

    // The original is JSON text and its type picks the rules: 14 is a number, "\"a\"" a string. An
    // empty message means the text is accepted.
    void checksEachText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString range = u"Enter 2 to 200"_s;
        QTest::newRow("below the limits") << u"period"_s << u"14"_s << u"1"_s << range;
        QTest::newRow("the upper limit") << u"period"_s << u"14"_s << u"200"_s << QString();
        // Both too large and a fraction. The message is the one about the range, so the limits are
        // tested before the whole-number rule; 7.5 lies within them and gets the other message.
        QTest::newRow("above the limits") << u"period"_s << u"14"_s << u"200.5"_s << range;
        QTest::newRow("a fraction") << u"period"_s << u"14"_s << u"7.5"_s << u"Enter a whole number"_s;
        // A fraction part of zero still counts as whole.
        QTest::newRow("a whole fraction") << u"period"_s << u"14"_s << u"14.0"_s << QString();
        QTest::newRow("a comma") << u"period"_s << u"14"_s << u"7,5"_s << u"Enter a valid number"_s;
        QTest::newRow("not a number") << u"period"_s << u"14"_s << u"abc"_s << u"Enter a valid number"_s;
        QTest::newRow("infinity") << u"period"_s << u"14"_s << u"Infinity"_s << u"Enter a valid number"_s;
        // The original is whole and the set of decimal keys passed in holds only sc_move, so
        // stopPercent must be known to the check itself as a decimal key.
        QTest::newRow("a decimal key") << u"stopPercent"_s << u"1"_s << u"0.75"_s << QString();
        QTest::newRow("an editor decimal key") << u"sc_move"_s << u"1"_s << u"1.25"_s << QString();
        // The end may lie before the start, as in a session that runs past midnight; just the form
        // and the ranges of hour and minute are checked.
        QTest::newRow("a session") << u"orbSession"_s << u"\"0915-0945\""_s << u"2359-0000"_s << QString();
        const QString session = u"Use HHMM-HHMM, for example 0915-0945"_s;
        QTest::newRow("minute 60") << u"orbSession"_s << u"\"0915-0945\""_s << u"1260-1300"_s << session;
        QTest::newRow("hour 24") << u"orbSession"_s << u"\"0915-0945\""_s << u"2400-0100"_s << session;
        QTest::newRow("three digits") << u"orbSession"_s << u"\"0915-0945\""_s << u"915-945"_s << session;
        // A pattern whose end mark also matches before a final line feed would let this one
        // through.
        QTest::newRow("a line feed") << u"orbSession"_s << u"\"0915-0945\""_s << u"0915-0945\n"_s << session;
        // The first character is an Arabic-Indic zero, a digit in Unicode but not one of 0 to 9.
        QTest::newRow("other digits") << u"orbSession"_s << u"\"0915-0945\""_s << u"\u0660915-0945"_s << session;
        QTest::newRow("any other text") << u"label"_s << u"\"a\""_s << u"anything"_s << QString();
    }

    void checksEachText()
    {
        QFETCH(QString, key);
        QFETCH(QString, original);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Limits are passed for period alone, so the other keys are checked without a range. No
        // problem comes back as nullopt and is compared as an empty text.
        const std::optional<QString> problem =
            CompanyIndicatorEditor::check(key, velk::models::decodeJson(original.toUtf8()), text,
                                          json("{'period': [2, 200]}"), {u"sc_move"_s});
        QCOMPARE(problem.value_or(QString()), message);
    }

    void groupsKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("group");
        QTest::newRow("volume") << u"volumeBars"_s << u"Sessions & volume profile"_s;
        QTest::newRow("orb") << u"orbSession"_s << u"Pivots & opening range"_s;
        QTest::newRow("swing") << u"swingLength"_s << u"Market structure"_s;
        // This key also starts with "label", so its own rule has to come before the general one;
        // otherwise it would land under "Divergences" like labelsShown.
        QTest::newRow("label offset before labels") << u"labelOffset"_s << u"Previous period levels"_s;
        QTest::newRow("labels") << u"labelsShown"_s << u"Divergences"_s;
        QTest::newRow("tp2") << u"tp2Color"_s << u"Targets & stop"_s;
        QTest::newRow("ha") << u"haSmooth"_s << u"HA market bias"_s;
        QTest::newRow("zvwap") << u"zvwapUpper"_s << u"ZVWAP"_s;
        QTest::newRow("anything else") << u"trendColor"_s << u"Signals & display"_s;
        QTest::newRow("only at the start") << u"showVolume"_s << u"Signals & display"_s;
        QTest::newRow("case-sensitive") << u"Volume"_s << u"Signals & display"_s;
        QTest::newRow("the groups map wins") << u"sideway"_s << u"Sideway core"_s;
    }

    void groupsKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, group);
        // The map holds a number for volumeBars, which is no group name, so that row still gets
        // its group from the start of the key. The text given for sideway is used as it stands.
        QCOMPARE(CompanyIndicatorEditor::group(key, json("{'sideway': 'Sideway core', 'volumeBars': 7}")), group);
    }

    // Defaults first in their order, keys only the member holds after them;
    // the sideway detector keeps only its dashboard settings.
    void setupMergesTheSettings()
    {
        const CompanyIndicatorSetup premium = CompanyIndicatorSetup::fromConfig(
            shipped, u"premium"_s, u"Premium"_s, json("{'extra': 1, 'period': 20}"));
        // Compared as dumps so that the order of the keys counts too. The member's 20 replaces the
        // default 14 in its old place, and extra goes to the end.
        QCOMPARE(premium.settings.dump(), json("{'showSignals': true, 'period': 20, 'structure': 'BOS', "
                                               "'label': '007', 'orbSession': '0915-0945', 'stopPercent': 1.5, "
                                               "'extra': 1}")
                                              .dump());
        QVERIFY(premium.labels.empty());
        QVERIFY(premium.decimalKeys.isEmpty());

        // The detector drops keys in both directions: foreign comes from the member alone, while
        // smtSymbol and i_al_disc are in the shipped defaults and still do not stay. A kept key
        // takes the member's value, here 5 in place of 3.
        const CompanyIndicatorSetup sideway = CompanyIndicatorSetup::fromConfig(
            shipped, u"sideway"_s, CompanyIndicatorEditor::sidewayTitle(), json("{'foreign': 1, 'sc_zones': 5}"));
        QVERIFY(!sideway.settings.contains("smtSymbol"));
        QVERIFY(!sideway.settings.contains("foreign"));
        QVERIFY(!sideway.settings.contains("i_al_disc"));
        QCOMPARE(sideway.settings["sc_zones"], 5);
        QCOMPARE(sideway.decimalKeys, QSet<QString>{u"sc_move"_s});
        QCOMPARE(sideway.groups["sc_on"], "Sideway core");
        QVERIFY(sideway.sideway);
        QVERIFY(!premium.sideway);
        // The chart terminal's name for the detector.
        QVERIFY(CompanyIndicatorSetup::fromConfig(shipped, u"sideway"_s, u"Quenzar Istrel"_s, Json::object()).sideway);
    }

    void savesTheEditedMap()
    {
        // The structure "Gone" is not among the options, and extra is not in the defaults; both
        // have to survive the save.
        EditorFixture e(u"premium"_s, u"Quenzar Premium 2.0"_s, json("{'structure': 'Gone', 'extra': 'kept'}"), true);
        QVERIFY(e.editor());
        // Makes sure there is spare width, since the fixed 760 below would prove little on a
        // narrower page.
        QVERIFY(e.editor()->width() > 760);
        auto* form = e.find<QWidget>(u"company-indicator-form"_s);
        QVERIFY(form);
        QCOMPARE(form->width(), 760);
        // Centred: as much room on either side.
        const QPoint left = form->mapTo(e.editor(), QPoint(0, 0));
        // Compares the room on the left with the room on the right. On a page 900 wide, 140 pixels
        // are left over, so about 70 belong on each side.
        QVERIFY(qAbs(left.x() - (e.editor()->width() - left.x() - form->width())) <= 20);

        QTest::mouseClick(e.find<QPushButton>(u"company-indicator-alert"_s), Qt::LeftButton);
        QCOMPARE(e.alerts, 1);
        // A value that is no option shows the first option but is kept untouched.
        auto* choice = e.find<QComboBox>(u"choice:structure"_s);
        QVERIFY(choice);
        QCOMPARE(choice->currentText(), u"All"_s);
        e.find<ui::ToggleSwitch>(u"switch:showSignals"_s)->click();
        // Read before any save: a switch writes to the working copy at once.
        QCOMPARE(e.editor()->values()["showSignals"], false);
        QCOMPARE(e.find<QLabel>(u"limits:period"_s)->text(), u"2 \u2013 200"_s);
        // The saved number takes its type from the typed text and not from the old value. Here
        // "14.0" turns the whole 14 into a float, and "2" below turns 1.5 into an integer.
        e.type(u"period"_s, u"14.0"_s);
        e.type(u"stopPercent"_s, u"2"_s);
        // The original is a string, so the text stays one and keeps its leading zeros.
        e.type(u"label"_s, u"007"_s);
        e.save();

        const std::optional<Json> saved = e.result();
        QVERIFY(saved);
        QCOMPARE((*saved)["structure"], "Gone");
        QCOMPARE((*saved)["extra"], "kept");
        QCOMPARE((*saved)["showSignals"], false);
        QVERIFY((*saved)["period"].is_number_float());
        QCOMPARE((*saved)["period"].dump(), "14.0");
        QVERIFY((*saved)["stopPercent"].is_number_integer());
        QCOMPARE((*saved)["stopPercent"], 2);
        QCOMPARE((*saved)["label"], "007");
        QCOMPARE((*saved)["orbSession"], "0915-0945");
    }

    void aPickedOptionIsStoredAsItsText()
    {
        EditorFixture e(u"premium"_s, u"Quenzar Premium 2.0"_s, json("{}"));
        auto* choice = e.find<QComboBox>(u"choice:structure"_s);
        QCOMPARE(choice->currentText(), u"BOS"_s);
        choice->setCurrentIndex(2);
        // Setting the index from code does not emit activated, the signal a user's pick sends, so
        // the test emits it itself. Index 2 of All, BOS and CHoCH is CHoCH.
        Q_EMIT choice->activated(2);
        QCOMPARE(e.editor()->values()["structure"], "CHoCH");
        // A second button, with a name of its own, that saves and closes the page just as the
        // other does.
        QTest::mouseClick(e.find<QPushButton>(u"company-indicator-save-settings"_s), Qt::LeftButton);
        QCOMPARE((*e.result())["structure"], "CHoCH");
    }

    void invalidFieldsKeepThePageOpen()
    {
        EditorFixture e(u"premium"_s, u"Quenzar Premium 2.0"_s, json("{}"));
        e.type(u"period"_s, u"1"_s);
        // Two wrong fields at once, so that the save has to mark both and not stop at the first.
        e.type(u"orbSession"_s, u"9-10"_s);
        e.save();
        QVERIFY(e.editor());
        QCOMPARE(e.message(u"period"_s), u"Enter 2 to 200"_s);
        QCOMPARE(e.message(u"orbSession"_s), u"Use HHMM-HHMM, for example 0915-0945"_s);
        QCOMPARE(e.message(u"stopPercent"_s), QString());
        // The working copy took nothing from the failed save.
        QCOMPARE(e.editor()->values()["period"], 14);

        // Correcting the fields is enough for the next save to go through on the same page.
        e.type(u"period"_s, u"20"_s);
        e.type(u"orbSession"_s, u"0930-1000"_s);
        e.save();
        const std::optional<Json> saved = e.result();
        QVERIFY(saved);
        QCOMPARE((*saved)["period"], 20);
    }

    void leavingSavesNothing()
    {
        EditorFixture e(u"premium"_s, u"Quenzar Premium 2.0"_s, json("{}"));
        e.type(u"period"_s, u"30"_s);
        QTest::mouseClick(e.find<QToolButton>(u"company-indicator-back"_s), Qt::LeftButton);
        // Nothing comes back, although a valid new value had been typed.
        QVERIFY(!e.result());
        // The editor is off the stack and the home page is the only one left.
        QVERIFY(!e.navigator->canPop());
    }

    void sidewayShowsOnlyItsDashboard()
    {
        EditorFixture e(u"sideway"_s, CompanyIndicatorEditor::sidewayTitle(), json("{'smtSymbol': 'EURUSD'}"));
        QVERIFY(e.editor());
        QVERIFY(!e.find<QLineEdit>(u"field:i_al_disc"_s));
        // The SMT group: its notice and no field but showSMT (which it lacks here).
        QVERIFY(e.find<QLabel>(u"company-indicator-smt"_s));
        // tfMode and i_dash_pos are in the settings, but their group is "SMT reference", so they
        // get no control. customTF has no entry in the groups map and is shown as usual.
        QVERIFY(!e.find<QComboBox>(u"choice:tfMode"_s));
        QVERIFY(!e.find<QComboBox>(u"choice:i_dash_pos"_s));
        QVERIFY(e.find<QLineEdit>(u"field:customTF"_s));
        // Labels from the configuration, as plain text; a number label reads as its text.
        QStringList labels;
        for (QLabel* label : e.editor()->findChildren<QLabel*>()) {
            labels << label->text();
            // Plain text keeps markup in a configured label from being interpreted.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(labels.contains(u"Sideway zones"_s));
        QVERIFY(labels.contains(u"7"_s));
        QVERIFY(labels.contains(u"Sideway core"_s));
        for (const bool dark : {false, true}) {
            // The theme changes under the open editor, and the events are processed before the
            // grab so that the picture shows the new colours.
            ui::applyVelkTheme(&e.window, ui::velkTheme(dark, true));
            QCoreApplication::processEvents();
            velk::testing::saveScreenshot(e.window.grab().toImage(),
                                          dark ? u"sideway-editor-dark"_s : u"sideway-editor-light"_s);
        }
        // Accepted because sc_move is listed in sidewayDecimals; the configuration gives it no
        // limits.
        e.type(u"sc_move"_s, u"2.5"_s);
        e.save();
        const std::optional<Json> saved = e.result();
        QVERIFY(saved);
        QCOMPARE((*saved)["sc_move"], 2.5);
        // Settings without a control are saved with the values they had, while keys dropped in the
        // merge, such as the member's smtSymbol, are missing from the result.
        QCOMPARE((*saved)["tfMode"], "Auto");
        QCOMPARE((*saved)["i_dash_pos"], "Top Right");
        QVERIFY(!saved->contains("smtSymbol"));
        QVERIFY(!saved->contains("i_al_disc"));
    }
};

VELK_TEST_MAIN(TestCompanyIndicatorEditor)
#include "test_company_indicator_editor.moc"
