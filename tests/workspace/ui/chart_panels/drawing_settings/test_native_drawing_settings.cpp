/*
 * Drives the drawing settings panel the way a user does and checks what it hands back. Each panel
 * case reads a stored drawing from JSON, opens the panel in a real window through SettingsFixture,
 * types or clicks in its widgets, and presses Apply or Cancel. A successful Apply closes the panel
 * with a new drawing, which the case compares with the stored one; a refused Apply leaves it open
 * with a sentence in the error line. Data tables cover section visibility, accepted and refused
 * input, and position figures, while one case calls the anchor time functions directly and the
 * last saves pictures.
 */
#include "workspace/ui/chart_panels/drawing_settings/native_drawing_settings.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/chart_panels/drawing_settings/native_drawing_anchor_fields.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/drawing_settings/native_volume_drawing_fields.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <optional>

using namespace velk::ui;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingRef;

namespace {

// Drawings as the chart stores them. Times are epoch seconds; the chart's bar
// index of a time is time / 300.
const char* const legacyGannJson = R"({"id":"g1","tool":"gannbox","geometryVersion":1,"levels":[0,0.5,1],
 "anchors":[{"time":1700000000,"price":100},{"time":1700003000,"price":110}]})";
// The stored second price, 90, disagrees with the stored scale: the anchors are 3000 seconds or
// ten bars apart, and ten bars at 0.5 move the price by 5, to 95. That gap lets a test tell which
// of the two the panel shows.
const char* const scaledGannJson = R"({"id":"g2","tool":"gannbox","geometryVersion":2,"levels":[0,0.5,1],"gannPricePerBar":0.5,
 "barIntervalSeconds":300,"anchors":[{"time":1699999800,"price":100},{"time":1700002800,"price":90}]})";
// With no gannPricePerBar the panel starts in automatic scale. The stored interval of 60 differs
// from both 300 and 900, so a test can see whether the drawing's interval or the chart's was used.
const char* const automaticGannJson = R"({"id":"g3","tool":"gannbox","geometryVersion":2,"levels":[0,0.5,1],"barIntervalSeconds":60,
 "anchors":[{"time":1699999800,"price":100},{"time":1700002800,"price":110}]})";
// One anchor fewer than the next polyline; section 22 shows up only for the one with three.
const char* const polylineTwoJson = R"({"id":"p2","tool":"polyline","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100},{"time":1700003000,"price":110}]})";
const char* const polylineThreeJson = R"({"id":"p3","tool":"polyline","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100},{"time":1700003000,"price":110},{"time":1700006000,"price":95}]})";
// Only the opacity and one colour are given, so other volume settings have to come from defaults.
// The opacity 0.125 is not a whole percentage, which shows whether the caption's rounding leaks
// into the stored value.
const char* const fixedProfileJson = R"({"id":"v1","tool":"fixed_range_volume_profile","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100.25},{"time":1700030000,"price":120.5}],
 "volumeSettings":{"schema":1,"opacity":0.125,"valueAreaColor":"#123456"}})";
const char* const anchoredProfileJson = R"({"id":"v2","tool":"anchored_volume_profile","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100}]})";
const char* const vwapJson = R"({"id":"v3","tool":"anchored_vwap","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100}]})";
// Position anchors are stored in the order entry, stop, target. For this long the stop of 38 lies
// below the entry of 40 and the target of 47 above it.
const char* const longJson = R"({"id":"l1","tool":"long_position","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":40},{"time":1700003000,"price":38},{"time":1700003000,"price":47}]})";
// The sides are mirrored for a short: the stop of 210 is above the entry of 200 and the target of
// 170 below it.
const char* const shortJson = R"({"id":"s1","tool":"short_position","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":200},{"time":1700003000,"price":210},{"time":1700003000,"price":170}]})";
// Same empty text that a plain note would be refused for; this tool accepts it.
const char* const priceNoteJson = R"({"id":"n1","tool":"price_note","geometryVersion":2,"levels":[],"text":"",
 "anchors":[{"time":1700000000,"price":100}]})";
const char* const noteJson = R"({"id":"n2","tool":"note","geometryVersion":2,"levels":[],"text":"Hello",
 "anchors":[{"time":1700000000,"price":100}]})";
// Six anchors, of which the panel offers only four for editing, so the rest must survive Apply
// without having a row.
const char* const comboJson = R"({"id":"e1","tool":"elliott_double_combo","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100},{"time":1700000300,"price":101},{"time":1700000600,"price":102},
 {"time":1700000900,"price":103},{"time":1700001200,"price":104},{"time":1700001500,"price":105}]})";
// The middle time has half a second in it, so anchors that were rounded on the way through would
// no longer compare equal.
const char* const brushJson = R"({"id":"b1","tool":"brush","geometryVersion":2,"levels":[],
 "anchors":[{"time":1700000000,"price":100},{"time":1700000001.5,"price":100.5},{"time":1700000003,"price":99}]})";
// The first time carries 0.0004 seconds, less than the milliseconds the time field shows. Reading
// the field's text back would lose it.
const char* const fibJson = R"({"id":"f1","tool":"fib_retracement","geometryVersion":2,"levels":[0,0.5,1],"text":"Swing",
 "anchors":[{"time":1700000000.0004,"price":1950.5},{"time":1700030000,"price":1987.25}]})";

// One sentence covers both halves of an anchor: it is expected for an unreadable time and for a
// price that is empty, infinite or not a number.
const QString anchorSentence = QStringLiteral("Enter a valid UTC time and finite price for each anchor.");
// The general refusal, expected when the values parse but break a bound and the tool has no
// sentence of its own.
const QString reviewSentence = QStringLiteral("Review the drawing values and levels.");

// Goes through the same JSON reader as stored drawings rather than building one by hand, so reader
// defaults, such as an absent text size or colour, are part of what the tests see.
NativeDrawingRef drawingOf(const char* json)
{
    return NativeDrawing::read(velk::models::decodeJson(QByteArray(json)));
}

// Keeps the fraction: 1700000000 gives about 5666666.67 and 1700003000 gives 5666676.67, ten bars
// apart. It divides by 300 whatever interval a test passes to the fixture, so the bar count and
// the stored interval vary independently.
double barIndexOf(double time)
{
    return time / 300;
}

// Owns one open panel for one drawing and records how it closed. The panel and view pointers are
// borrowed from the widget tree under the window; the result arrives by signal, so a test can read
// it after the panel has closed.
struct SettingsFixture {
    QWidget window;
    NativeDrawingRef drawing;
    VelkPanel* panel = nullptr;
    NativeDrawingSettings* view = nullptr;
    // Kept apart from the value because Cancel also closes the panel but yields no drawing. A
    // refusal is checked by this staying false.
    bool closed = false;
    std::optional<QVariant> value;

    // The interval is optional because the chart may not supply one; passing std::nullopt makes
    // the panel fall back to the interval stored in the drawing.
    explicit SettingsFixture(const char* json, std::optional<double> interval = 300)
        : drawing(drawingOf(json))
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1000, 900);
        window.show();
        // Later checks use isVisible(), which is true only when the ancestors are shown too, so
        // the window has to be on screen before the panel is opened and examined.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel = openVelkPanel(&window, NativeDrawingSettings::builder(drawing, interval, barIndexOf));
        // Connected right after opening and before any input, so the close cannot be missed. The
        // window serves as the context object, which ends the connection when it is destroyed.
        QObject::connect(panel, &VelkPanel::panelClosed, &window, [this](std::optional<QVariant> given) {
            closed = true;
            value = std::move(given);
        });
        // The panel exposes its content as a general widget; the cast gives null if the builder
        // produced another type, and the check below reports that here instead of in the test
        // body.
        view = qobject_cast<NativeDrawingSettings*>(panel->content());
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    // Null while the panel is open and after Cancel, so a non-null result proves that Apply was
    // accepted. It is compared with the untouched drawing member to see what changed.
    NativeDrawingRef result() const { return value ? value->value<NativeDrawingSettings::Result>() : nullptr; }

    // Replaces the content with key events instead of setText(), because QLineEdit emits
    // textEdited only for user edits and the error line reacts to keystrokes. The Backspace is
    // what clears the field when the text is empty, since keyClicks() then sends nothing.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Same steps as type(), needed separately because QPlainTextEdit does not derive from
    // QLineEdit.
    static void typeText(QPlainTextEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Reverses the switch from whatever state it is in, so the outcome depends on the stored
    // drawing. The title must match the switch's label exactly; an unknown title fails with that
    // title in the message.
    void flip(const QString& title)
    {
        ToggleSwitch* control = view->toggle(title);
        QVERIFY2(control, qPrintable(title));
        control->click();
    }

    // Only presses the button. Whether the drawing was accepted has to be read from closed,
    // result() or error() afterwards.
    void apply() { QTest::mouseClick(view->applyButton(), Qt::LeftButton); }

    // A hidden line counts as no error even if it still holds an old sentence, so an empty string
    // means the user sees none.
    QString error() const { return view->errorLine()->isHidden() ? QString() : view->errorLine()->text(); }

    // The sections as the table says, checked against what the widgets show.
    QList<int> shown() const
    {
        // Uses isHidden() rather than isVisible(): it tells whether the section itself was hidden
        // and ignores the state of its parents.
        for (const NativeDrawingSettings::Section& section : view->sections()) {
            // Hidden and meant to be shown must be opposites, so equal values are the mismatch.
            // The empty list returned then differs from every expected list, and the comparison in
            // the test fails with the warning naming the section.
            if (section.widget->isHidden() == section.shown()) {
                qWarning("Section %d is out of step with its condition", section.number);
                return {};
            }
        }
        return view->shownSections();
    }

    // Compares the full text and also finds hidden labels, so null means the label was not built
    // at all. Tests that care about visibility check it on the returned label.
    QLabel* labelWithText(const QString& text) const
    {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    }
};

} // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data fills the table for the slot
// it is named after, which then runs once per row. Panel cases build their own SettingsFixture, so
// no case depends on what another typed.
class TestNativeDrawingSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionsFollowTheTool_data();
    void sectionsFollowTheTool();
    void updatedGeometryRevealsSectionsAndIsStored();
    void closingAPolylineRevealsItsFill();
    void frameAndCancel();
    void applyRefusesWithTheFirstSentence_data();
    void applyRefusesWithTheFirstSentence();
    void applyStoresTrimmedColourTextAndLevels();
    void levelBoundsFallBackToTheToolSentence_data();
    void levelBoundsFallBackToTheToolSentence();
    void gannScaleFollowsTheSwitch();
    void fixedGannHeightComesFromTheScale();
    void anchorTimesReadBack_data();
    void anchorTimesReadBack();
    void untouchedTimesKeepEveryDigit();
    void timeTextsOutsideCommonYears();
    void anchorsThatAreNotEdited();
    void positionSummaryFollowsThePrices_data();
    void positionSummaryFollowsThePrices();
    void aStopOnTheWrongSideRefusesAtOnce();
    void volumeInputsReportAndApplyReadsThemBack();
    void volumeRowLayoutSwapsInputs();
    void bandMultiplierReportsTheWholeList();
    void errorLineClearsOnlyOnAKeystroke();
    void textAnnotationOpensWithItsTextSelected();
    void screenshots();
};

// Each row lists every section number expected on opening, in ascending order. The lists are
// compared whole, so a section that appears without being listed fails just like one that is
// absent.
void TestNativeDrawingSettings::sectionsFollowTheTool_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QList<int>>("sections");
    QTest::newRow("legacy gannbox") << QString::fromUtf8(legacyGannJson) << QList<int>{1, 5, 7, 10, 11, 12, 25, 27, 28};
    QTest::newRow("two-anchor polyline") << QString::fromUtf8(polylineTwoJson)
                                         << QList<int>{5, 7, 8, 9, 10, 11, 12, 21, 25, 26, 27, 28};
    // Differs from the anchored profile below only by section 20, which is listed for the profile
    // with two anchors and not for the one with a single anchor.
    QTest::newRow("fixed-range profile") << QString::fromUtf8(fixedProfileJson)
                                         << QList<int>{5, 6, 7, 11, 20, 23, 26, 27, 28};
    QTest::newRow("anchored profile") << QString::fromUtf8(anchoredProfileJson)
                                      << QList<int>{5, 6, 7, 11, 23, 26, 27, 28};
    QTest::newRow("anchored vwap") << QString::fromUtf8(vwapJson)
                                   << QList<int>{5, 6, 7, 10, 11, 12, 23, 25, 26, 27, 28};
    QTest::newRow("long position") << QString::fromUtf8(longJson)
                                   << QList<int>{2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 23, 25, 26, 27, 28};
    QTest::newRow("price note") << QString::fromUtf8(priceNoteJson)
                                << QList<int>{3, 5, 7, 10, 11, 12, 13, 23, 25, 26, 27, 28};
}

void TestNativeDrawingSettings::sectionsFollowTheTool()
{
    QFETCH(QString, json);
    QFETCH(QList<int>, sections);
    // The temporary UTF-8 bytes last until the constructor has finished, which is enough because
    // drawingOf() copies them into a QByteArray.
    SettingsFixture f(json.toUtf8().constData());
    QCOMPARE(f.shown(), sections);
}

void TestNativeDrawingSettings::updatedGeometryRevealsSectionsAndIsStored()
{
    {
        // Nothing but the switch is touched, so sections 8, 9, 13 to 17, 23 and 26 appear because
        // of the geometry version alone, without reopening the panel.
        SettingsFixture f(legacyGannJson);
        QVERIFY(!f.view->toggle(QStringLiteral("Use updated geometry"))->isChecked());
        f.flip(QStringLiteral("Use updated geometry"));
        // The outer parentheses keep the commas of the braced list from being read by the
        // preprocessor as further arguments of QCOMPARE.
        QCOMPARE(f.shown(), (QList<int>{1, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 23, 25, 26, 27, 28}));
        QCOMPARE(f.view->levelsCaption()->text(), QStringLiteral("Price levels \u00b7 comma separated"));
        f.apply();
        QVERIFY(f.closed);
        QVERIFY(f.result());
        QCOMPARE(f.result()->geometryVersion(), 2);
    }
    {
        // The counterpart: Apply without the switch must leave an old drawing at version 1 rather
        // than upgrade it silently.
        SettingsFixture f(legacyGannJson);
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->geometryVersion(), 1);
    }
}

void TestNativeDrawingSettings::closingAPolylineRevealsItsFill()
{
    SettingsFixture f(polylineThreeJson);
    QCOMPARE(f.shown(), (QList<int>{5, 7, 8, 9, 10, 11, 12, 21, 22, 25, 26, 27, 28}));
    // Closing adds sections 13 and 23 to those already shown; 22 was there before because the line
    // has three anchors.
    f.flip(QStringLiteral("Close shape"));
    QCOMPARE(f.shown(), (QList<int>{5, 7, 8, 9, 10, 11, 12, 13, 21, 22, 23, 25, 26, 27, 28}));
    f.apply();
    QVERIFY(f.result());
    QVERIFY(f.result()->closed());
}

void TestNativeDrawingSettings::frameAndCancel()
{
    SettingsFixture f(fibJson);
    QCOMPARE(f.view->titleLabel()->text(), QStringLiteral("Fibonacci retracement"));
    QCOMPARE(f.view->titleLabel()->textFormat(), Qt::PlainText);
    // A tool name without a label of its own falls back to its identifier with the underscores
    // turned into blanks.
    QCOMPARE(NativeDrawingSettings::toolLabel(u"my_own_tool"), QStringLiteral("my own tool"));
    // The desktop layout has no header close button.
    QVERIFY(!f.view->closeButton());
    QCOMPARE(f.view->swatches().size(), 5);
    QCOMPARE(f.view->swatches()[0]->label(), QStringLiteral("Use #536ac8"));
    QCOMPARE(f.view->textSizeSlider()->slider()->accessibleName(), QStringLiteral("Drawing text size"));
    // The stored drawing gives neither width nor opacity, so 1.5 here and 12% below are the
    // defaults it was read with.
    QCOMPARE(f.view->lineWidthCaption()->text(), QStringLiteral("Line width \u00b7 1.5"));
    QCOMPARE(f.view->opacityCaption()->text(), QStringLiteral("Fill opacity \u00b7 12%"));
    QCOMPARE(f.view->levelsCaption()->text(), QStringLiteral("Levels \u00b7 comma separated"));
    // Cancel must close the panel yet hand back nothing, so both closed and result() are checked.
    QTest::mouseClick(f.view->cancelButton(), Qt::LeftButton);
    QVERIFY(f.closed);
    QVERIFY(!f.result());
}

// Every row makes one input invalid and leaves the others as stored, which ties the sentence to
// that input. The input column is a plain name that the test maps to a widget.
void TestNativeDrawingSettings::applyRefusesWithTheFirstSentence_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sentence");
    const QString note = QString::fromUtf8(noteJson);
    const QString fib = QString::fromUtf8(fibJson);
    // This drawing carries a price per bar, so automatic scale starts off and the typed scale is
    // the one that counts.
    const QString gann = QString::fromUtf8(scaledGannJson);
    QTest::newRow("blank note") << note << "text" << "   " << "Enter the text for this annotation.";
    // Five digits fail on length; the next row has the right length but ends in g, so it fails on
    // the digit check instead.
    QTest::newRow("five-digit colour") << fib << "color" << "#12345" << "Use a six-digit color such as #536ac8.";
    QTest::newRow("colour with a non-hex digit") << fib << "color" << "#12345g" << "Use a six-digit color such as #536ac8.";
    // Splitting at commas leaves an empty middle piece, which is refused although a completely
    // empty field is accepted as an empty list.
    QTest::newRow("empty level piece") << fib << "levels" << "0.5,,1" << "Invalid double";
    QTest::newRow("trailing comma") << fib << "levels" << "0.5, 1," << "Invalid double";
    QTest::newRow("empty time level piece") << fib << "timeLevels" << ",1" << "Invalid double";
    QTest::newRow("zero gann scale") << gann << "gannScale" << "0" << "Enter a positive price scale per bar.";
    QTest::newRow("gann scale text") << gann << "gannScale" << "x" << "Enter a positive price scale per bar.";
    // Being above zero is not enough; the scale must be finite as well.
    QTest::newRow("infinite gann scale") << gann << "gannScale" << "Infinity" << "Enter a positive price scale per bar.";
}

void TestNativeDrawingSettings::applyRefusesWithTheFirstSentence()
{
    QFETCH(QString, json);
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(QString, sentence);
    SettingsFixture f(json.toUtf8().constData());
    if (input == u"text") {
        SettingsFixture::typeText(f.view->textField(), typed);
    } else if (input == u"color") {
        SettingsFixture::type(f.view->colorField(), typed);
    } else if (input == u"levels") {
        SettingsFixture::type(f.view->levelsField(), typed);
    } else if (input == u"timeLevels") {
        // Names that match no branch above end up in the scale field, so a row for a new input
        // needs its own branch or it types into the wrong widget.
        SettingsFixture::type(f.view->timeLevelsField(), typed);
    } else {
        SettingsFixture::type(f.view->gannScaleField(), typed);
    }
    f.apply();
    QVERIFY(!f.closed);
    QCOMPARE(f.error(), sentence);
}

void TestNativeDrawingSettings::applyStoresTrimmedColourTextAndLevels()
{
    {
        // A price note may be empty.
        SettingsFixture f(priceNoteJson);
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->text(), QString());
    }
    SettingsFixture f(fibJson);
    // Colour and text are both typed with blanks around them but are treated differently: the
    // colour is stored trimmed, the text exactly as typed.
    SettingsFixture::type(f.view->colorField(), QStringLiteral(" #A1B2C3 "));
    SettingsFixture::type(f.view->levelsField(), QString());
    // Blanks around a piece and exponent notation are allowed, so -1e1 is stored as -10.
    SettingsFixture::type(f.view->timeLevelsField(), QStringLiteral(" 0.25, -1e1 "));
    SettingsFixture::typeText(f.view->textField(), QStringLiteral(" Swing high "));
    // Return in a one-line input applies.
    QTest::keyClick(f.view->levelsField(), Qt::Key_Return);
    const NativeDrawingRef applied = f.result();
    QVERIFY(applied);
    QCOMPARE(applied->color(), QStringLiteral("#A1B2C3"));
    // No tool defaults come back for an empty list.
    QVERIFY(applied->levels().isEmpty());
    QCOMPARE(applied->timeLevels(), (QList<double>{0.25, -10}));
    QCOMPARE(applied->text(), QStringLiteral(" Swing high "));
    // Apply builds a new drawing, but it has to keep the id so that it still stands for the same
    // one on the chart.
    QCOMPARE(applied->id(), f.drawing->id());
}

// These values parse as numbers, unlike the "Invalid double" rows, and are refused later by
// bounds. The sentence then depends on the tool, not on the bound that was broken.
void TestNativeDrawingSettings::levelBoundsFallBackToTheToolSentence_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("sentence");
    QStringList many;
    // Runs from 0 to 64, which makes 65 values. Each is small, so the refusal can only come from
    // their number.
    for (int i = 0; i < 65; ++i) {
        many.append(QString::number(i));
    }
    const QString fib = QString::fromUtf8(fibJson);
    QTest::newRow("65 levels") << fib << many.join(u',') << reviewSentence;
    QTest::newRow("level of 20,000") << fib << "20000" << reviewSentence;
    QTest::newRow("NaN level") << fib << "NaN" << reviewSentence;
    // The prices of this position are on the correct sides; the sentence about SL and TP appears
    // only because it is the one this tool uses for any failed check.
    QTest::newRow("position level of 20,000") << QString::fromUtf8(longJson) << "20000"
                                              << "Keep SL and TP on the correct sides of entry.";
}

void TestNativeDrawingSettings::levelBoundsFallBackToTheToolSentence()
{
    QFETCH(QString, json);
    QFETCH(QString, levels);
    QFETCH(QString, sentence);
    SettingsFixture f(json.toUtf8().constData());
    // The levels input of a position drawing is hidden; its text still goes in.
    f.view->levelsField()->setText(levels);
    f.apply();
    QVERIFY(!f.closed);
    QCOMPARE(f.error(), sentence);
}

void TestNativeDrawingSettings::gannScaleFollowsTheSwitch()
{
    {
        // The chart's 900 wins over the 60 stored in the drawing and is written back on Apply,
        // while the automatic scale itself is not stored.
        SettingsFixture f(automaticGannJson, 900);
        QVERIFY(f.view->toggle(QStringLiteral("Automatic price scale"))->isChecked());
        QVERIFY(!f.view->gannScaleField()->isVisible());
        f.apply();
        QVERIFY(f.result());
        QVERIFY(!f.result()->gannPricePerBar());
        QCOMPARE(f.result()->barIntervalSeconds(), std::optional<double>(900));
    }
    {
        // Without a chart interval the drawing's own 60 is used. The bar count still comes from
        // barIndexOf(): 3000 seconds are 3000 / 300 = 10 bars, not 3000 / 60 = 50.
        SettingsFixture f(automaticGannJson, std::nullopt);
        QCOMPARE(f.view->interval(), 60.0);
        // Calibrated from the anchors: 10 price over 10 bars.
        QCOMPARE(f.view->gannScaleField()->text(), QStringLiteral("1.0"));
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->barIntervalSeconds(), std::optional<double>(60));
    }
    {
        // Switched off, the typed scale is stored.
        SettingsFixture f(automaticGannJson, std::nullopt);
        f.flip(QStringLiteral("Automatic price scale"));
        QVERIFY(f.view->gannScaleField()->isVisible());
        SettingsFixture::type(f.view->gannScaleField(), QStringLiteral("2.5"));
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->gannPricePerBar(), std::optional<double>(2.5));
    }
}

void TestNativeDrawingSettings::fixedGannHeightComesFromTheScale()
{
    SettingsFixture f(scaledGannJson);
    QVERIFY(!f.view->toggle(QStringLiteral("Automatic price scale"))->isChecked());
    QCOMPARE(f.view->gannScaleField()->text(), QStringLiteral("0.5"));
    // Ten bars below the first price at 0.5 a bar, not the stored 90.
    QCOMPARE(f.view->priceFields()[1]->text(), QStringLiteral("95.0"));
    // The second price follows from the scale, so it must not be editable while the scale is
    // fixed. Returning to automatic unlocks it and hides the note.
    QVERIFY(f.view->priceFields()[1]->isReadOnly());
    QVERIFY(f.view->gannHeightNote()->isVisible());
    f.flip(QStringLiteral("Automatic price scale"));
    QVERIFY(!f.view->priceFields()[1]->isReadOnly());
    QVERIFY(!f.view->gannHeightNote()->isVisible());
}

// A stored value of NaN marks a row that must be refused. Accepted rows have to use the price
// 1950.5, because the test compares the stored price with that number.
void TestNativeDrawingSettings::anchorTimesReadBack_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("price");
    QTest::addColumn<double>("stored");
    // 17:13:20 at five hours behind UTC is 22:13:20 UTC, which is 1700000000. An explicit zone is
    // required; the rows without one or with a shortened offset are refused.
    QTest::newRow("offset") << "2023-11-14T17:13:20-05:00" << "1950.5" << 1700000000.0;
    QTest::newRow("blank before Z") << "2023-11-14T22:13:20 Z" << "1950.5" << 1700000000.0;
    QTest::newRow("blanks around") << "  2023-11-14T22:13:20Z " << "1950.5" << 1700000000.0;
    // Digits beyond milliseconds are cut, not rounded: .1239999 becomes .123 and not .124.
    QTest::newRow("fraction beyond micros") << "2023-11-14T22:13:20.1239999Z" << "1950.5" << 1700000000.123;
    // The time is half a millisecond before 1970, or -0.0005. Flooring gives -0.001, whereas
    // cutting towards zero would give 0.
    QTest::newRow("before 1970, floored") << "1969-12-31T23:59:59.9995Z" << "1950.5" << -0.001;
    QTest::newRow("no zone") << "2023-11-14T22:13:20" << "1950.5" << qQNaN();
    QTest::newRow("lower-case z") << "2023-11-14T22:13:20z" << "1950.5" << qQNaN();
    QTest::newRow("offset hours only") << "2023-11-14T22:13:20+07" << "1950.5" << qQNaN();
    QTest::newRow("offset without colon") << "2023-11-14T22:13:20+0700" << "1950.5" << qQNaN();
    QTest::newRow("thirteenth month") << "2023-13-01T00:00:00Z" << "1950.5" << qQNaN();
    // The day is checked against the month instead of rolling over into March.
    QTest::newRow("30 February") << "2023-02-30T00:00:00Z" << "1950.5" << qQNaN();
    QTest::newRow("hour 24") << "2023-11-14T24:00:00Z" << "1950.5" << qQNaN();
    QTest::newRow("second 60") << "2023-11-14T22:13:60Z" << "1950.5" << qQNaN();
    QTest::newRow("date only") << "2023-11-14" << "1950.5" << qQNaN();
    QTest::newRow("beyond the date range") << "+999999-01-01T00:00:00Z" << "1950.5" << qQNaN();
    // From here on the time is valid and only the price is at fault, which must lead to the same
    // sentence.
    QTest::newRow("NaN price") << "2023-11-14T22:13:20Z" << "NaN" << qQNaN();
    QTest::newRow("infinite price") << "2023-11-14T22:13:20Z" << "-Infinity" << qQNaN();
    QTest::newRow("empty price") << "2023-11-14T22:13:20Z" << "" << qQNaN();
}

void TestNativeDrawingSettings::anchorTimesReadBack()
{
    QFETCH(QString, time);
    QFETCH(QString, price);
    QFETCH(double, stored);
    SettingsFixture f(fibJson);
    SettingsFixture::type(f.view->timeFields()[0], time);
    SettingsFixture::type(f.view->priceFields()[0], price);
    f.apply();
    // NaN is unequal even to itself, so the marker is found with isnan(). The early return matters
    // because a refused Apply has no result to look at.
    if (std::isnan(stored)) {
        QVERIFY(!f.closed);
        QCOMPARE(f.error(), anchorSentence);
        return;
    }
    QVERIFY(f.result());
    // Compared with == on purpose of precision: QCOMPARE treats doubles as equal within about one
    // part in 10^12, which near 1.7e9 is 0.0017 seconds and would let a wrong millisecond pass.
    QVERIFY2(f.result()->anchors()[0].time() == stored, qPrintable(QString::number(f.result()->anchors()[0].time(), 'f', 6)));
    QCOMPARE(f.result()->anchors()[0].price(), 1950.5);
}

void TestNativeDrawingSettings::untouchedTimesKeepEveryDigit()
{
    SettingsFixture f(fibJson);
    QCOMPARE(f.view->timeFields()[0]->text(), QStringLiteral("2023-11-14T22:13:20.000Z"));
    QCOMPARE(f.view->priceFields()[0]->text(), QStringLiteral("1950.5"));
    QCOMPARE(f.view->rowTitles()[1]->text(), QStringLiteral("Anchor 2"));
    // Blanks typed around the time leave it untouched.
    SettingsFixture::type(f.view->timeFields()[0], QStringLiteral(" 2023-11-14T22:13:20.000Z "));
    f.apply();
    QVERIFY(f.result());
    // Exact comparison again, as the 0.0004 seconds in question are below QCOMPARE's tolerance.
    // The second check confirms that the fraction is really there and was not lost when the
    // drawing was read.
    QVERIFY(f.result()->anchors()[0].time() == f.drawing->anchors()[0].time());
    QVERIFY(f.result()->anchors()[0].time() != 1700000000.0);
}

void TestNativeDrawingSettings::timeTextsOutsideCommonYears()
{
    // 10000-01-01 and 0001 BC's 1 January (year 0); the written text reads back.
    QCOMPARE(nativeAnchorTimeText(253402300800.0), QStringLiteral("+010000-01-01T00:00:00.000Z"));
    QCOMPARE(readNativeAnchorTime(u"+010000-01-01T00:00:00.000Z"), std::optional<double>(253402300800.0));
    // Years 0 to 9999 are written with four digits and no sign; outside that range the year gets a
    // sign and six digits, as one day earlier shows.
    QCOMPARE(nativeAnchorTimeText(-62167219200.0), QStringLiteral("0000-01-01T00:00:00.000Z"));
    QCOMPARE(nativeAnchorTimeText(-62167219200.0 - 86400), QStringLiteral("-000001-12-31T00:00:00.000Z"));
    QCOMPARE(readNativeAnchorTime(u"-000001-12-31T00:00:00.000Z"), std::optional<double>(-62167219200.0 - 86400));
    // One second past 100 million days from 1970 there is no text any more, and the result is an
    // empty string rather than a wrong date. Infinity is handled the same way.
    QCOMPARE(nativeAnchorTimeText(1e8 * 86400 + 1), QString());
    QCOMPARE(nativeAnchorTimeText(qInf()), QString());
}

void TestNativeDrawingSettings::anchorsThatAreNotEdited()
{
    {
        // A volume drawing offers its times but not its prices, so 100.25 and 120.5 must be
        // carried over from the stored anchors. The typed time is 400 seconds after the stored
        // 1700030000.
        SettingsFixture f(fixedProfileJson);
        QCOMPARE(f.view->timeFields().size(), 2);
        QVERIFY(f.view->priceFields().isEmpty());
        SettingsFixture::type(f.view->timeFields()[1], QStringLiteral("2023-11-15T06:40:00Z"));
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->anchors(),
                 (QList<NativeAnchor>{NativeAnchor(1700000000, 100.25), NativeAnchor(1700030400, 120.5)}));
    }
    {
        // A brush stroke has no anchor rows at all; Apply must still pass on all its points
        // unchanged.
        SettingsFixture f(brushJson);
        QVERIFY(f.view->timeFields().isEmpty());
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->anchors(), f.drawing->anchors());
    }
    {
        SettingsFixture f(comboJson);
        QCOMPARE(f.view->timeFields().size(), 4);
        // Changing one price must alter only the first anchor and keep all six, including those
        // without a row.
        SettingsFixture::type(f.view->priceFields()[0], QStringLiteral("99.5"));
        f.apply();
        QVERIFY(f.result());
        const QList<NativeAnchor>& anchors = f.result()->anchors();
        QCOMPARE(anchors.size(), 6);
        QCOMPARE(anchors[0], NativeAnchor(1700000000, 99.5));
        QCOMPARE(anchors.mid(1), f.drawing->anchors().mid(1));
    }
}

// Figures follow from the entry. Long: 40 - 38 = 2, or 5% of 40; 47 - 40 = 7, or 17.5%; 7 / 2 =
// 3.50. Short: 210 - 200 = 10, or 5% of 200; 200 - 170 = 30, or 15%; 30 / 10 = 3.00.
void TestNativeDrawingSettings::positionSummaryFollowsThePrices_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("long") << QString::fromUtf8(longJson)
                          << QStringList{QStringLiteral("Risk / reward \u00b7 1 : 3.50"),
                                         QStringLiteral("Stop distance 2.00 \u00b7 5.00%"),
                                         QStringLiteral("Target distance 7.00 \u00b7 17.50%")};
    QTest::newRow("short") << QString::fromUtf8(shortJson)
                           << QStringList{QStringLiteral("Risk / reward \u00b7 1 : 3.00"),
                                          QStringLiteral("Stop distance 10.00 \u00b7 5.00%"),
                                          QStringLiteral("Target distance 30.00 \u00b7 15.00%")};
}

void TestNativeDrawingSettings::positionSummaryFollowsThePrices()
{
    QFETCH(QString, json);
    QFETCH(QStringList, lines);
    SettingsFixture f(json.toUtf8().constData());
    // The card and the refusal sentence exclude each other: valid prices show the figures, invalid
    // ones the sentence.
    QVERIFY(f.view->summaryCard()->isVisible());
    QVERIFY(!f.view->summarySentence()->isVisible());
    QCOMPARE(f.view->rowTitles()[0]->text(), QStringLiteral("Entry"));
    QCOMPARE(f.view->rowTitles()[1]->text(), QStringLiteral("Stop loss"));
    QCOMPARE(f.view->rowTitles()[2]->text(), QStringLiteral("Take profit"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.view->summaryLines()[i]->text(), lines[i]);
    }
    QCOMPARE(f.view->summaryLines()[3]->text(),
             QStringLiteral("Spread, fees and slippage are excluded. Position sizing requires verified account and "
                            "instrument details."));
}

void TestNativeDrawingSettings::aStopOnTheWrongSideRefusesAtOnce()
{
    SettingsFixture f(longJson);
    // A long's stop must be below its entry of 40, so 41 is wrong. The sentence replaces the card
    // while typing, before Apply is pressed.
    SettingsFixture::type(f.view->priceFields()[1], QStringLiteral("41"));
    QVERIFY(!f.view->summaryCard()->isVisible());
    QVERIFY(f.view->summarySentence()->isVisible());
    QCOMPARE(f.view->summarySentence()->text(), QStringLiteral("Keep SL and TP on the correct sides of entry."));
    f.apply();
    QVERIFY(!f.closed);
    QCOMPARE(f.error(), QStringLiteral("Keep SL and TP on the correct sides of entry."));
    // Moving it back shows the card again and applies.
    SettingsFixture::type(f.view->priceFields()[1], QStringLiteral("39"));
    QVERIFY(f.view->summaryCard()->isVisible());
    // The refusal from the earlier Apply is gone because typing in the price field cleared the
    // error line.
    QVERIFY(f.error().isEmpty());
    f.apply();
    QVERIFY(f.result());
    QCOMPARE(f.result()->anchors()[1].price(), 39.0);
}

void TestNativeDrawingSettings::volumeInputsReportAndApplyReadsThemBack()
{
    {
        SettingsFixture f(fixedProfileJson);
        NativeVolumeDrawingFields* fields = f.view->volumeFields();
        QVERIFY(fields);
        // 0.125 is 12.5%, shown rounded as 13%. The check after Apply expects 0.125 again, so the
        // caption's rounding must not reach the stored value.
        QCOMPARE(fields->opacityCaption(QStringLiteral("Profile opacity"))->text(),
                 QStringLiteral("Profile opacity \u00b7 13%"));
        // Filled from the drawing where the stored style has none.
        QCOMPARE(f.view->state().volumeDraft["boxOpacity"], velk::Json(0.12));
        QCOMPARE(f.view->state().volumeDraft["pocLineStyle"], velk::Json("solid"));
        QCOMPARE(f.labelWithText(QStringLiteral("One candle anchor through the latest bar. The histogram stays on the "
                                                "selected edge of the viewport as the chart moves.")),
                 nullptr);
        QVERIFY(f.labelWithText(QStringLiteral("Row values appear where the row is tall and wide enough to avoid "
                                               "overlapping text. Show labels also controls their visibility.")));
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->volumeSettings().valueAreaColor(), QStringLiteral("#123456"));
        QCOMPARE(f.result()->volumeSettings().opacity(), 0.125);
        QCOMPARE(f.result()->volumeSettings().toJson()["schema"], velk::Json(1));
    }
    {
        SettingsFixture f(anchoredProfileJson);
        QLabel* note = f.labelWithText(QStringLiteral("One candle anchor through the latest bar. The histogram stays "
                                                      "on the selected edge of the viewport as the chart moves."));
        QVERIFY(note);
        QVERIFY(note->isVisible());
        auto* rows = qobject_cast<QLineEdit*>(f.view->volumeFields()->input(QStringLiteral("Number of rows \u00b7 1\u201350"
                                                                                          "0")));
        QVERIFY(rows);
        SettingsFixture::type(rows, QStringLiteral("24.5"));
        // An input that does not give a valid value for its setting stays in the draft as the
        // typed string, and Apply refuses it. 24.5 lies between 1 and 500 but is not a whole
        // number; 48 below becomes a JSON number.
        QCOMPARE(f.view->state().volumeDraft["rows"], velk::Json("24.5"));
        f.apply();
        QVERIFY(!f.closed);
        QCOMPARE(f.error(), QStringLiteral("Invalid volume drawing settings"));
        SettingsFixture::type(rows, QStringLiteral("48"));
        QCOMPARE(f.view->state().volumeDraft["rows"], velk::Json(48));
        f.apply();
        QVERIFY(f.result());
        QCOMPARE(f.result()->volumeSettings().rows(), 48);
    }
}

// Both sets of row inputs exist from the start and only their visibility changes, which is why the
// hidden ones can be looked up before the switch.
void TestNativeDrawingSettings::volumeRowLayoutSwapsInputs()
{
    SettingsFixture f(fixedProfileJson);
    NativeVolumeDrawingFields* fields = f.view->volumeFields();
    const QString rowsLabel = QStringLiteral("Number of rows \u00b7 1\u2013500");
    const QString tickNote = QStringLiteral(
        "This groups analysis rows. It does not set or infer the broker order tick size. Maximum 500 rows.");
    QVERIFY(fields->input(rowsLabel)->isVisible());
    QVERIFY(!fields->input(QStringLiteral("Increments per row"))->isVisible());
    QVERIFY(!f.labelWithText(tickNote)->isVisible());
    auto* layout = qobject_cast<QComboBox*>(fields->input(QStringLiteral("Rows layout")));
    QVERIFY(layout);
    QCOMPARE(layout->currentText(), QStringLiteral("Number of rows"));
    layout->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which QComboBox reserves for a choice made by the
    // user, so the signal is sent by hand to reach the panel.
    Q_EMIT layout->activated(1);
    QCOMPARE(f.view->state().volumeDraft["rowLayout"], velk::Json("ticks"));
    QVERIFY(!fields->input(rowsLabel)->isVisible());
    QVERIFY(fields->input(QStringLiteral("Increments per row"))->isVisible());
    QVERIFY(fields->input(QStringLiteral("Price increment \u00b7 chart analysis only"))->isVisible());
    QVERIFY(f.labelWithText(tickNote)->isVisible());
    f.apply();
    QVERIFY(f.result());
    QCOMPARE(f.result()->volumeSettings().rowLayout(), QStringLiteral("ticks"));
}

void TestNativeDrawingSettings::bandMultiplierReportsTheWholeList()
{
    SettingsFixture f(vwapJson);
    auto* multiplier = qobject_cast<QLineEdit*>(f.view->volumeFields()->input(QStringLiteral("Band 2 multiplier")));
    QVERIFY(multiplier);
    QCOMPARE(multiplier->text(), QStringLiteral("2.0"));
    SettingsFixture::type(multiplier, QString());
    // Editing one band reports the whole list, with the neighbours kept as numbers and the cleared
    // entry as an empty string. An entry therefore keeps its place and does not shift the bands
    // after it.
    QCOMPARE(f.view->state().volumeDraft["bandMultipliers"], (velk::Json{1.0, "", 3.0}));
    auto* color = qobject_cast<QLineEdit*>(f.view->volumeFields()->input(QStringLiteral("Band 3 color \u00b7 #RRGGBB")));
    QVERIFY(color);
    SettingsFixture::type(color, QStringLiteral("#00897b "));
    // The draft holds the colour as typed, including the trailing blank.
    QCOMPARE(f.view->state().volumeDraft["bandColors"], (velk::Json{"#4caf50", "#808000", "#00897b "}));
    // Neither the empty multiplier nor the colour was put right, and the one sentence for volume
    // settings does not say which value is wrong.
    f.apply();
    QCOMPARE(f.error(), QStringLiteral("Invalid volume drawing settings"));
}

// Checks which actions leave an old refusal on screen. The sentence may outlast its cause: it
// stays even after the value is valid again, until a key is pressed in an input that clears it.
void TestNativeDrawingSettings::errorLineClearsOnlyOnAKeystroke()
{
    const QString invalidVolume = QStringLiteral("Invalid volume drawing settings");
    SettingsFixture f(vwapJson);
    auto* multiplier = qobject_cast<QLineEdit*>(f.view->volumeFields()->input(QStringLiteral("Band 1 multiplier")));
    SettingsFixture::type(multiplier, QStringLiteral("101"));
    f.apply();
    QCOMPARE(f.error(), invalidVolume);
    // Volume inputs and switches leave the sentence.
    SettingsFixture::type(multiplier, QStringLiteral("1.5"));
    QCOMPARE(f.error(), invalidVolume);
    qobject_cast<ToggleSwitch*>(f.view->volumeFields()->input(QStringLiteral("Band 2")))->click();
    QCOMPARE(f.view->state().volumeDraft["bandEnabled"], (velk::Json{true, true, false}));
    QCOMPARE(f.error(), invalidVolume);
    // Set through the Qt property, which needs no cast to the slider's class. The slider counts in
    // percent and the draft in fractions, so 40 becomes 0.4.
    f.view->volumeFields()->input(QStringLiteral("Band fill opacity"))->setProperty("value", 40);
    QCOMPARE(f.view->state().volumeDraft["bandOpacity"], velk::Json(0.4));
    QCOMPARE(f.view->volumeFields()->opacityCaption(QStringLiteral("Band fill opacity"))->text(),
             QStringLiteral("Band fill opacity \u00b7 40%"));
    f.flip(QStringLiteral("Visible"));
    QCOMPARE(f.error(), invalidVolume);
    // A key in the colour input clears it.
    QTest::keyClick(f.view->colorField(), Qt::Key_End);
    QTest::keyClick(f.view->colorField(), Qt::Key_Space);
    QVERIFY(f.error().isEmpty());
    // The colour is retyped whole so that only valid values are left for the Apply that follows.
    SettingsFixture::type(f.view->colorField(), QStringLiteral("#536ac8"));
    f.apply();
    QVERIFY(f.result());
    // The last typed 1.5 is stored even though the error line still showed the refusal of 101 at
    // that time.
    QCOMPARE(f.result()->volumeSettings().bandMultipliers(), (QList<double>{1.5, 2, 3}));
    QVERIFY(!f.result()->visible());

    SettingsFixture line(fibJson);
    SettingsFixture::type(line.view->colorField(), QStringLiteral("#123"));
    line.apply();
    QCOMPARE(line.error(), QStringLiteral("Use a six-digit color such as #536ac8."));
    // The swatch puts a valid colour into the field, but not by keystroke, so the sentence about
    // the colour is still there.
    line.view->swatches()[1]->click();
    QCOMPARE(line.view->colorField()->text(), QStringLiteral("#007f73"));
    // Slider positions are steps, not widths: position 5 stands for a line width of 3.0.
    line.view->lineWidthSlider()->slider()->setValue(5);
    QCOMPARE(line.view->state().width, 3.0);
    QCOMPARE(line.error(), QStringLiteral("Use a six-digit color such as #536ac8."));
    // A key in another input clears the sentence too, even though it was about the colour. The
    // extra blank does no harm to the levels, as the next Apply succeeds.
    QTest::keyClick(line.view->levelsField(), Qt::Key_Space);
    QVERIFY(line.error().isEmpty());
    line.apply();
    QVERIFY(line.result());
    QCOMPARE(line.result()->color(), QStringLiteral("#007f73"));
    QCOMPARE(line.result()->lineWidth(), 3.0);
}

void TestNativeDrawingSettings::textAnnotationOpensWithItsTextSelected()
{
    SettingsFixture f(noteJson);
    // With the whole text selected on opening, the first key typed replaces it.
    QCOMPARE(f.view->textField()->textCursor().selectedText(), QStringLiteral("Hello"));
    QCOMPARE(f.view->textSizeCaption()->text(), QStringLiteral("Text size \u00b7 11"));
    // Position 20 stands for a text size of 28, so the position must not be stored as the size.
    f.view->textSizeSlider()->slider()->setValue(20);
    QCOMPARE(f.view->textSizeCaption()->text(), QStringLiteral("Text size \u00b7 28"));
    f.apply();
    QVERIFY(f.result());
    QCOMPARE(f.result()->textSize(), 28.0);
    QCOMPARE(f.result()->text(), QStringLiteral("Hello"));
}

// Only saves images and compares nothing; it fails through the fixture's checks, not through a
// change in appearance.
void TestNativeDrawingSettings::screenshots()
{
    const std::pair<const char*, const char*> shots[] = {
        {fibJson, "native_drawing_settings_fib_retracement"},
        {longJson, "native_drawing_settings_long_position"},
        {fixedProfileJson, "native_drawing_settings_volume_profile"},
    };
    for (const auto& [json, name] : shots) {
        SettingsFixture f(json);
        // Keeps the event loop running briefly so that pending layout and painting can finish
        // before the panel is grabbed.
        QTest::qWait(50);
        velk::testing::saveScreenshot(f.panel->grab().toImage(), QString::fromUtf8(name));
    }
}

VELK_TEST_MAIN(TestNativeDrawingSettings)

#include "test_native_drawing_settings.moc"
