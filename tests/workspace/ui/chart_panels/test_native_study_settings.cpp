/*
 * Exercises the study settings dialog from a given configuration to the one it applies. The
 * fixture opens the dialog in a panel, types and clicks as a user would, and keeps the value the
 * panel closes with. Edits go into a draft that may hold bad text; Apply checks the plots first
 * and then the inputs, and either closes with a new configuration or shows an error and stays
 * open. Because the close arrives during the click, tests read the outcome straight away without
 * waiting.
 */
#include "workspace/ui/chart_panels/native_study_settings.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>
#include <optional>

using namespace velk::ui;
using velk::Json;
using velk::workspace::NativePlotType;
using velk::workspace::NativeStudyConfiguration;
using velk::workspace::NativeStudyConfigurationValues;

namespace {

// The dialog in a real panel over a window; the outcome is the panel's close
// value.
struct StudyDialogFixture {
    QWidget window;
    VelkPanel* panel = nullptr;
    NativeStudySettings* dialog = nullptr;
    // Cancel closes without a value, so this flag is what tells a cancelled dialog from an open
    // one.
    bool closed = false;
    std::optional<QVariant> value;

    explicit StudyDialogFixture(const NativeStudyConfiguration& configuration)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1100, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The dialog is built by the panel from a builder, so it is fetched from the panel's
        // content afterwards and checked for its type.
        panel = openVelkPanel(&window, NativeStudySettings::builder(configuration));
        QObject::connect(panel, &VelkPanel::panelClosed, &window, [this](std::optional<QVariant> given) {
            closed = true;
            value = std::move(given);
        });
        dialog = qobject_cast<NativeStudySettings*>(panel->content());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    // The applied configuration, or none.
    NativeStudySettings::Result result() const
    {
        if (!value) {
            return std::nullopt;
        }
        // The dialog's own result is optional as well, so a value that holds no configuration also
        // comes out as none.
        return value->value<NativeStudySettings::Result>();
    }

    // The first key typed replaces the selected text. With an empty text no key would be sent and
    // the old content would stay, so only then is Backspace needed to remove the selection.
    void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
    }

    void apply() { QTest::mouseClick(dialog->applyButton(), Qt::LeftButton); }

    // A hidden line counts as no error, whatever text it still holds.
    QString error() const { return dialog->errorLine()->isVisible() ? dialog->errorLine()->text() : QString(); }

    void pickPlotStyle(const QString& plot, NativePlotType kind)
    {
        QComboBox* box = dialog->plotStyleField(plot);
        // The enum value is used as the row number, so the box must list the plot types in the
        // order of the enum.
        box->setCurrentIndex(int(kind));
        // setCurrentIndex does not emit activated, which stands for a choice by the user, so it is
        // emitted here.
        Q_EMIT box->activated(int(kind));
    }
};

// Gives no values of its own, so the inputs and plot styles that the dialog shows come from the
// study's defaults.
NativeStudyConfiguration studyMovingAverage()
{
    return NativeStudyConfiguration(QStringLiteral("ma-1"), QStringLiteral("Moving Average"));
}

// A swatch's check mark is read through the accessibility interface, the same state that a screen
// reader is told.
bool studySelected(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().selected;
}

class TestNativeStudySettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theDialogShowsTheConfiguration()
    {
        NativeStudyConfigurationValues values;
        // Only two inputs are given. The offset is missing on purpose: the dialog must fill it
        // with its default, 0.
        values.inputs = Json{{"length", 21}, {"source", "hl2"}};
        values.showLabel = false;
        StudyDialogFixture fixture(NativeStudyConfiguration(QStringLiteral("ma-1"), QStringLiteral("Moving Average"), values));
        NativeStudySettings* dialog = fixture.dialog;
        QCOMPARE(dialog->title()->text(), QStringLiteral("Moving Average"));
        // Plain text keeps a study name with angle brackets from being rendered as markup.
        QCOMPARE(dialog->title()->textFormat(), Qt::PlainText);
        QVERIFY(dialog->smoothingNote());
        QCOMPARE(dialog->inputField(QStringLiteral("length"))->text(), QStringLiteral("21"));
        QCOMPARE(dialog->choiceField(QStringLiteral("source"))->currentText(), QStringLiteral("hl2"));
        QCOMPARE(dialog->inputField(QStringLiteral("offset"))->text(), QStringLiteral("0"));
        QVERIFY(!dialog->showLabelSwitch()->isChecked());
        QVERIFY(dialog->showStudySwitch()->isChecked());
        // The smoothing line starts hidden, the main line shown.
        QVERIFY(dialog->plotSwitch(QStringLiteral("MA"))->isChecked());
        QVERIFY(!dialog->plotSwitch(QStringLiteral("Smoothed MA"))->isChecked());
        // The second colour belongs to histograms, so it stays hidden for a line plot, although
        // the field exists and can be asked for.
        QVERIFY(!dialog->negativeColorField(QStringLiteral("MA"))->isVisible());
        QCOMPARE(dialog->resetButton()->accessibleName(), QStringLiteral("Reset defaults"));
        // No inline close button on the desktop layout: the panel has one.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            QVERIFY(button->accessibleName() != QStringLiteral("Cancel indicator settings"));
        }

        NativeDrawingIconButton* swatch = dialog->swatch(QStringLiteral("MA"), u"#a77216");
        // The name joins the plot and the colour, because a swatch shows only a patch of colour
        // and several plots can offer the same one.
        QCOMPARE(QAccessible::queryAccessibleInterface(swatch)->text(QAccessible::Name),
                 QStringLiteral("MA color #a77216"));

        velk::testing::saveScreenshot(fixture.panel->grab().toImage(), QStringLiteral("study_settings_moving_average"));
    }

    void appliesTypedValuesInTheirKind()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        // The text has blanks and a decimal part, yet it stands for a whole number, so it has to
        // arrive as the integer 12.
        fixture.type(fixture.dialog->inputField(QStringLiteral("length")), QStringLiteral(" 12.0 "));
        fixture.type(fixture.dialog->inputField(QStringLiteral("offset")), QStringLiteral("-3"));
        QComboBox* smoothing = fixture.dialog->choiceField(QStringLiteral("smoothingLine"));
        // Looked up by its text, so this does not depend on where EMA stands in the list.
        smoothing->setCurrentIndex(smoothing->findText(QStringLiteral("EMA")));
        Q_EMIT smoothing->activated(smoothing->currentIndex());
        QTest::mouseClick(fixture.dialog->showLabelSwitch(), Qt::LeftButton);
        fixture.apply();
        QVERIFY(fixture.closed);
        const NativeStudySettings::Result applied = fixture.result();
        QVERIFY(applied);
        QCOMPARE(applied->id(), QStringLiteral("ma-1"));
        QCOMPARE(applied->name(), QStringLiteral("Moving Average"));
        const Json& inputs = applied->inputs();
        // Checks the JSON kind before the value: get<int> would also turn a stored 12.0 into 12
        // and hide the difference.
        QVERIFY(inputs.at("length").is_number_integer());
        QCOMPARE(inputs.at("length").get<int>(), 12);
        QCOMPARE(inputs.at("offset").get<int>(), -3);
        QCOMPARE(inputs.at("smoothingLine").get<std::string>(), std::string("EMA"));
        QVERIFY(!applied->showLabel());
        QVERIFY(applied->visible());
    }

    void refusedInputsShowTheirOwnMessage_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Each message names the input by its label, not its key, and gives that input's own
        // limits. The limits are written with .0 although the value must be whole.
        QTest::newRow("zero smoothing") << "smoothingLength" << "0"
                                        << "Smoothing length must be a whole number from 1.0 to 10000.0";
        // The offset may be negative, so 3.5 is well within its range and fails only because it is
        // not whole.
        QTest::newRow("fractional offset") << "offset" << "3.5"
                                           << "Display offset must be a whole number from -10000.0 to 10000.0";
        // An empty field is refused and does not fall back to the default length.
        QTest::newRow("empty length") << "length" << ""
                                      << "Length must be a whole number from 1.0 to 10000.0";
        QTest::newRow("words") << "length" << "nine" << "Length must be a whole number from 1.0 to 10000.0";
    }

    void refusedInputsShowTheirOwnMessage()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        StudyDialogFixture fixture(studyMovingAverage());
        fixture.type(fixture.dialog->inputField(key), text);
        fixture.apply();
        QVERIFY(!fixture.closed);
        QCOMPARE(fixture.error(), message);
        // The draft stays as typed.
        QCOMPARE(fixture.dialog->inputText(key), text);
        // The draft and the visible field are checked separately, since either could be changed
        // without the other.
        QCOMPARE(fixture.dialog->inputField(key)->text(), text);
    }

    void plotsAreCheckedBeforeInputs()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        // Both an input and a plot are wrong here. Only one message is shown, so the text of the
        // error reveals which check ran first.
        fixture.type(fixture.dialog->inputField(QStringLiteral("length")), QStringLiteral("0"));
        fixture.type(fixture.dialog->colorField(QStringLiteral("Smoothed MA")), QStringLiteral("#a1b2c3ff"));
        fixture.apply();
        QCOMPARE(fixture.error(), QStringLiteral("Invalid bounded plot appearance"));
        QVERIFY(!fixture.closed);
    }

    void colourTextsAreTrimmedAndExact_data()
    {
        // An empty error column means the colour is accepted, and sent is then the text expected
        // in the applied style, with its letter case kept.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("sent");
        QTest::newRow("blanks around") << " #A1B2C3 " << "" << "#A1B2C3";
        QTest::newRow("with alpha") << "#a1b2c3ff" << "Invalid bounded plot appearance" << "";
        // Unlike an optional setting, a plot must have a colour, so an emptied field is refused.
        QTest::newRow("empty") << "" << "Invalid bounded plot appearance" << "";
    }

    void colourTextsAreTrimmedAndExact()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, sent);
        StudyDialogFixture fixture(studyMovingAverage());
        fixture.type(fixture.dialog->colorField(QStringLiteral("MA")), typed);
        fixture.apply();
        QCOMPARE(fixture.error(), error);
        QCOMPARE(fixture.closed, error.isEmpty());
        if (fixture.closed) {
            // Read only after a close, because a refused draft gives no configuration to look
            // into.
            QCOMPARE(fixture.result()->appearance().find(u"MA")->color(), sent);
        }
    }

    void swatchesAndTypedColours()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        NativeStudySettings* dialog = fixture.dialog;
        const QString ma = QStringLiteral("MA");
        // The default #536ac8 marks the first swatch.
        QVERIFY(studySelected(dialog->swatch(ma, u"#536ac8")));

        // A typed colour comes first, so the next click has to replace text the user entered and
        // not just the default.
        fixture.type(dialog->colorField(ma), QStringLiteral("#123456"));
        QTest::mouseClick(dialog->swatch(ma, u"#007f73"), Qt::LeftButton);
        QCOMPARE(dialog->colorField(ma)->text(), QStringLiteral("#007f73"));
        QVERIFY(studySelected(dialog->swatch(ma, u"#007f73")));
        // The mark moves and is not added: the earlier swatch must lose it.
        QVERIFY(!studySelected(dialog->swatch(ma, u"#536ac8")));

        // A typed colour leaves the check mark, but Apply sends the text.
        fixture.type(dialog->colorField(ma), QStringLiteral("#654321"));
        // The mark stays on the last swatch clicked while the field already holds another colour.
        // The two can differ, and the field is what counts.
        QVERIFY(studySelected(dialog->swatch(ma, u"#007f73")));
        fixture.apply();
        QVERIFY(fixture.closed);
        QCOMPARE(fixture.result()->appearance().find(u"MA")->color(), QStringLiteral("#654321"));
    }

    void aColourInOtherCaseMarksNoSwatch()
    {
        NativeStudyConfigurationValues values;
        velk::workspace::NativePlotAppearanceFields upper;
        // This is the default colour in capitals. It names the same colour, but swatches are
        // matched by exact text.
        upper.color = QStringLiteral("#536AC8");
        values.appearance.insert(QStringLiteral("MA"), velk::workspace::NativePlotAppearance(upper));
        StudyDialogFixture fixture(NativeStudyConfiguration(QStringLiteral("ma-2"), QStringLiteral("Moving Average"), values));
        // Goes through the whole palette, so that the mark is shown to be absent and not just
        // moved to another swatch.
        for (const QStringView hex : nativeStudySwatches) {
            QVERIFY(!studySelected(fixture.dialog->swatch(QStringLiteral("MA"), hex)));
        }
        QCOMPARE(fixture.dialog->colorField(QStringLiteral("MA"))->text(), QStringLiteral("#536AC8"));
    }

    void histogramFieldsFollowThePlotStyle()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        NativeStudySettings* dialog = fixture.dialog;
        const QString ma = QStringLiteral("MA");
        fixture.pickPlotStyle(ma, NativePlotType::histogram);
        QVERIFY(dialog->negativeColorField(ma)->isVisible());
        QVERIFY(dialog->colorByChangeSwitch(ma)->isVisible());
        // The histogram values are set while their fields are visible, before the style moves on
        // to dots and hides them.
        fixture.type(dialog->negativeColorField(ma), QStringLiteral("#112233"));
        QTest::mouseClick(dialog->colorByChangeSwitch(ma), Qt::LeftButton);
        fixture.pickPlotStyle(ma, NativePlotType::dots);
        QVERIFY(!dialog->negativeColorField(ma)->isVisible());
        fixture.apply();
        const NativeStudySettings::Result applied = fixture.result();
        QVERIFY(applied);
        const auto* style = applied->appearance().find(u"MA");
        QCOMPARE(style->type(), NativePlotType::dots);
        // Hidden values are kept, not reset. A user who returns to a histogram later finds the
        // same down colour and switch.
        QCOMPARE(style->negativeColor(), QStringLiteral("#112233"));
        QVERIFY(style->colorByChange());
    }

    void slidersAndSwitchesSetTheStyle()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        NativeStudySettings* dialog = fixture.dialog;
        const QString smoothed = QStringLiteral("Smoothed MA");
        // Sliders count steps, not values: position 11 comes out as a width of 6.0, and position 4
        // below as an opacity of 0.4.
        dialog->widthSlider(smoothed)->slider()->setValue(11);
        dialog->opacitySlider(smoothed)->slider()->setValue(4);
        // The smoothing line starts hidden, so this one click shows it.
        QTest::mouseClick(dialog->plotSwitch(smoothed), Qt::LeftButton);
        QTest::mouseClick(dialog->dashedSwitch(smoothed), Qt::LeftButton);
        fixture.apply();
        const NativeStudySettings::Result applied = fixture.result();
        QVERIFY(applied);
        const auto* style = applied->appearance().find(smoothed);
        QCOMPARE(style->width(), 6.0);
        QCOMPARE(style->opacity(), 0.4);
        QVERIFY(style->visible());
        QVERIFY(style->dashed());
    }

    void theErrorLineClearsOnlyOnItsEdits()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        NativeStudySettings* dialog = fixture.dialog;
        // Puts the error back before each case, since a successful case has just removed it.
        // Typing the length is itself an edit that clears the line, so the error always comes from
        // the Apply that follows.
        const auto fail = [&] {
            fixture.type(dialog->inputField(QStringLiteral("length")), QStringLiteral("0"));
            fixture.apply();
            QVERIFY(!fixture.error().isEmpty());
        };
        fail();
        // Swatches, switches, sliders and the down colour leave it.
        QTest::mouseClick(dialog->swatch(QStringLiteral("MA"), u"#9371cc"), Qt::LeftButton);
        QTest::mouseClick(dialog->dashedSwitch(QStringLiteral("MA")), Qt::LeftButton);
        dialog->widthSlider(QStringLiteral("MA"))->slider()->setValue(3);
        fixture.type(dialog->negativeColorField(QStringLiteral("MA")), QStringLiteral("#000000"));
        QTest::mouseClick(dialog->showStudySwitch(), Qt::LeftButton);
        // The bad length is still in the draft, and none of the edits above has taken its message
        // away.
        QVERIFY(!fixture.error().isEmpty());
        // A numeric edit clears it, and so do a custom colour and a choice.
        fixture.type(dialog->inputField(QStringLiteral("offset")), QStringLiteral("1"));
        QVERIFY(fixture.error().isEmpty());
        fail();
        fixture.type(dialog->colorField(QStringLiteral("MA")), QStringLiteral("#9371cd"));
        QVERIFY(fixture.error().isEmpty());
        fail();
        QComboBox* source = dialog->choiceField(QStringLiteral("source"));
        // Only the signal is sent and the box's own index is left alone, so the draft has to take
        // the choice from the signal's argument. Row 2 is "low".
        Q_EMIT source->activated(2);
        QVERIFY(fixture.error().isEmpty());
        QCOMPARE(dialog->choice(QStringLiteral("source")), QStringLiteral("low"));
    }

    void resetDefaultsRestoresTheCatalogue()
    {
        NativeStudyConfigurationValues values;
        // The length, the smoothing and both label and study switches start away from their
        // defaults, so the reset has something to undo in each.
        values.inputs = Json{{"length", 50}, {"smoothingLine", "WMA"}};
        values.showLabel = false;
        values.visible = false;
        StudyDialogFixture fixture(NativeStudyConfiguration(QStringLiteral("ma-7"), QStringLiteral("Moving Average"), values));
        NativeStudySettings* dialog = fixture.dialog;
        // A text that is no number makes Apply fail, so that the reset also has an error and a bad
        // draft to clean up.
        fixture.type(dialog->inputField(QStringLiteral("offset")), QStringLiteral("x"));
        fixture.apply();
        QVERIFY(!fixture.error().isEmpty());
        QTest::mouseClick(dialog->swatch(QStringLiteral("MA"), u"#bd3453"), Qt::LeftButton);

        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        QVERIFY(fixture.error().isEmpty());
        // One click must count as exactly one reset.
        QCOMPARE(dialog->resetCount(), 1);
        QCOMPARE(dialog->inputField(QStringLiteral("length"))->text(), QStringLiteral("9"));
        QCOMPARE(dialog->inputField(QStringLiteral("offset"))->text(), QStringLiteral("0"));
        QCOMPARE(dialog->choiceField(QStringLiteral("smoothingLine"))->currentText(), QStringLiteral("SMA"));
        QCOMPARE(dialog->colorField(QStringLiteral("MA"))->text(), QStringLiteral("#536ac8"));
        QVERIFY(studySelected(dialog->swatch(QStringLiteral("MA"), u"#536ac8")));
        QVERIFY(dialog->showLabelSwitch()->isChecked());
        QVERIFY(dialog->showStudySwitch()->isChecked());
        // Reset only changes the draft. Nothing reaches the caller until Apply.
        QVERIFY(!fixture.closed);

        fixture.apply();
        QVERIFY(fixture.closed);
        // The id belongs to this study on the chart, not to its defaults, so it has to survive the
        // reset. Otherwise the applied settings could not be matched to the study they came from.
        QCOMPARE(fixture.result()->id(), QStringLiteral("ma-7"));
        QCOMPARE(fixture.result()->inputs().at("length").get<int>(), 9);
    }

    void cancelAfterEditsGivesNothing()
    {
        StudyDialogFixture fixture(studyMovingAverage());
        fixture.type(fixture.dialog->inputField(QStringLiteral("length")), QStringLiteral("30"));
        QTest::mouseClick(fixture.dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(fixture.closed);
        // The typed 30 is dropped with the draft: the panel closes with no value at all, not with
        // the old configuration.
        QVERIFY(!fixture.value);
    }

    // Here the only plot used has the same name as the study, and it starts as a histogram, so its
    // down colour is visible from the beginning.
    void aHistogramStudyWithoutInputs()
    {
        StudyDialogFixture fixture(NativeStudyConfiguration(QStringLiteral("ao"), QStringLiteral("Awesome Oscillator")));
        NativeStudySettings* dialog = fixture.dialog;
        QVERIFY(!dialog->smoothingNote());
        const QString plot = QStringLiteral("Awesome Oscillator");
        QVERIFY(dialog->negativeColorField(plot)->isVisible());
        QVERIFY(dialog->colorByChangeSwitch(plot)->isChecked());
        // The down colour is checked even while it is hidden.
        fixture.type(dialog->negativeColorField(plot), QStringLiteral("red"));
        // The bad down colour is typed first and hidden afterwards, since switching to a line
        // removes its field from view. Apply must still refuse it.
        fixture.pickPlotStyle(plot, NativePlotType::line);
        fixture.apply();
        QCOMPARE(fixture.error(), QStringLiteral("Invalid bounded plot appearance"));
        fixture.type(dialog->colorField(plot), QStringLiteral("#a77216"));
        // Going back to a histogram shows the down colour field again, so that the refused "red"
        // can be replaced.
        fixture.pickPlotStyle(plot, NativePlotType::histogram);
        fixture.type(dialog->negativeColorField(plot), QStringLiteral("#0a0b0c"));
        fixture.apply();
        QVERIFY(fixture.closed);
        // A study without inputs applies an empty set, and is not refused for having none.
        QVERIFY(fixture.result()->inputs().empty());
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeStudySettings)
#include "test_native_study_settings.moc"
