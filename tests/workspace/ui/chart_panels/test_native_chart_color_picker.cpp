/*
 * Runs the chart colour picker as a real dialog and checks the previews it sends while open and
 * the result it gives at the end. A coroutine waits for the picker and writes both into a shared
 * record, while the tests type, click swatches and move sliders. Hex text, swatches, hue, square
 * and opacity work on one colour, so a change in one must show in the others. Invalid text holds
 * back previews and Apply until it is corrected, but the picker can still be cancelled.
 */
#include "workspace/ui/chart_panels/native_chart_color_picker.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace velk::ui;

namespace {

struct PickerOutcome {
    bool done = false;
    // Empty in two different ways: no result means the picker was cancelled, while a result
    // without a color means automatic was chosen.
    std::optional<ChartColorResult> result;
    QStringList previews;
};

QCoro::Task<void> pickerRun(QWidget* context, std::optional<QString> color, bool allowAutomatic,
                            std::shared_ptr<PickerOutcome> outcome)
{
    // Arguments as locals: g++ 12 mishandles temporaries in a co_await.
    const QString label = QStringLiteral("Symbol line");
    const QString fallback = QStringLiteral("#089981");
    // The callback holds its own share of the outcome, so a preview has a valid place to go for as
    // long as the picker keeps the callback.
    const std::function<void(const QString&)> onPreview = [outcome](const QString& preview) {
        outcome->previews.append(preview);
    };
    std::optional<ChartColorResult> result =
        co_await showChartColorPicker(context, label, color, allowAutomatic, fallback, onPreview);
    outcome->result = result;
    // Set last, so that a test which sees done can already read the result.
    outcome->done = true;
}

// Finds the open picker among the top-level windows, or gives null. A closed dialog can stay in
// that list until it is deleted, hence the check for visibility. Tests also call this to ask
// whether the picker is still open after Apply.
ActionDialog* pickerDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("chart-color-picker") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A window, the picker opened over it, and what it reported.
struct PickerFixture {
    QWidget window;
    std::shared_ptr<PickerOutcome> outcome = std::make_shared<PickerOutcome>();
    ActionDialog* dialog = nullptr;
    ChartColorPicker* picker = nullptr;

    void open(std::optional<QString> color, bool allowAutomatic = false)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(900, 800);
        window.show();
        pickerRun(&window, std::move(color), allowAutomatic, outcome);
        // The assignment sits inside the polled condition, so the lookup repeats until the dialog
        // is on screen.
        QTRY_VERIFY((dialog = pickerDialog()) != nullptr);
        picker = dialog->findChild<ChartColorPicker*>();
        QVERIFY(picker);
    }

    // Takes the button's object name, not its caption.
    void press(const QString& name) { dialog->findChild<QPushButton*>(name)->click(); }

    // Replaces the text with key events, as a user would. Setting the text from code would not
    // emit textEdited, and the field passes through each partly typed text on the way.
    void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

} // namespace

class TestNativeChartColorPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnTheColourAndAppliesTheTypedOpacity()
    {
        PickerFixture fixture;
        // The last two digits are the alpha: 0x40 is 64, and 64 / 255 is about 0.251, shown as 25
        // %.
        fixture.open(QStringLiteral("#2962ff40"));
        ChartColorPicker* picker = fixture.picker;
        QCOMPARE(fixture.dialog->windowTitle(), QStringLiteral("Symbol line color"));
        QCOMPARE(picker->hexField()->text(), QStringLiteral("#2962ff"));
        // Seven characters hold #RRGGBB; the alpha has its own field and is left out of the hex
        // text.
        QCOMPARE(picker->hexField()->maxLength(), 7);
        QCOMPARE(picker->hexField()->placeholderText(), QStringLiteral("#089981"));
        QCOMPARE(picker->opacityField()->text(), QStringLiteral("25"));
        QCOMPARE(picker->opacity(), 64 / 255.0);
        QCOMPARE(picker->opacitySlider()->slider()->value(), 25);
        QCOMPARE(picker->opacityLabel()->text(), QStringLiteral("25%"));
        QCOMPARE(picker->swatches().size(), 80);
        QCOMPARE(picker->swatch(u"#2962ff")->toolTip(), QStringLiteral("#2962FF"));
        QVERIFY(picker->swatch(u"#2962ff")->property("matched").toBool());
        QCOMPARE(picker->square()->accessibleName(), QStringLiteral("Color saturation and brightness"));
        QVERIFY(picker->hueLabel()->text().startsWith(QStringLiteral("Hue ")));
        // This picker was opened without the automatic choice, so the button must not exist at
        // all.
        QVERIFY(!fixture.dialog->findChild<QPushButton*>(QStringLiteral("color-automatic")));
        // Filling the fields on opening must not count as a change by the user.
        QVERIFY(!picker->touched());

        velk::testing::saveScreenshot(fixture.dialog->grab().toImage(), QStringLiteral("chart_color_picker"));

        fixture.type(picker->opacityField(), QStringLiteral("75"));
        // 75 % of 255 is 191.25, rounded to 191, which is bf.
        QCOMPARE(fixture.outcome->previews.last(), QStringLiteral("#2962ffbf"));
        fixture.press(QStringLiteral("color-apply"));
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(fixture.outcome->result);
        QCOMPARE(fixture.outcome->result->color, std::optional<QString>(QStringLiteral("#2962ffbf")));
    }

    void opacityOutsideTheRangeStopsPreviews_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("negative") << QStringLiteral("-5");
        QTest::newRow("above 100") << QStringLiteral("150");
        QTest::newRow("not a number") << QStringLiteral("abc");
    }

    void opacityOutsideTheRangeStopsPreviews()
    {
        QFETCH(QString, typed);
        PickerFixture fixture;
        fixture.open(QStringLiteral("#089981"));
        ChartColorPicker* picker = fixture.picker;
        fixture.type(picker->opacityField(), typed);
        // Counted after the typing, because "1" and "15" on the way to "150" are valid opacities
        // and may send previews.
        const qsizetype previews = fixture.outcome->previews.size();
        QCOMPARE(picker->errorLine()->text(), QStringLiteral("Use opacity from 0 to 100%."));
        QVERIFY(picker->errorLine()->isVisible());
        // A swatch keeps the message and still previews nothing.
        picker->swatch(u"#f23645")->click();
        QCOMPARE(picker->error(), std::optional<QString>(QStringLiteral("Use opacity from 0 to 100%.")));
        QCOMPARE(fixture.outcome->previews.size(), previews);
        fixture.press(QStringLiteral("color-apply"));
        // Apply must leave the dialog open while the opacity is invalid.
        QVERIFY(pickerDialog());
        // A valid text again clears it and previews.
        fixture.type(picker->opacityField(), QStringLiteral("50"));
        QVERIFY(!picker->error());
        // The swatch pressed during the error was kept although it was not previewed. 50 % of 255
        // is 127.5, rounded up to 128, which is 80.
        QCOMPARE(fixture.outcome->previews.last(), QStringLiteral("#f2364580"));
        fixture.press(QStringLiteral("color-cancel"));
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->result);
    }

    void hexTypingSwatchesAndTheSquare()
    {
        PickerFixture fixture;
        fixture.open(QStringLiteral("#089981"));
        ChartColorPicker* picker = fixture.picker;
        fixture.type(picker->hexField(), QStringLiteral("#2962FF"));
        QVERIFY(picker->swatch(u"#2962ff")->property("matched").toBool());
        QVERIFY(!picker->swatch(u"#089981")->property("matched").toBool());
        QCOMPARE(fixture.outcome->previews.last(), QStringLiteral("#2962ff"));
        // For #2962ff the hue is about 224 degrees; a range avoids depending on the exact
        // rounding.
        QVERIFY(picker->hue() > 200 && picker->hue() < 240);

        // A grey has no hue: it counts as 0, and the slider follows.
        picker->swatch(u"#808080")->click();
        QCOMPARE(picker->hue(), 0.0);
        QCOMPARE(picker->hueSlider()->slider()->value(), 0);
        QCOMPARE(picker->hueLabel()->text(), QStringLiteral("Hue 0\u00b0"));
        QCOMPARE(picker->hex(), QStringLiteral("#808080"));

        // The hue keeps a grey grey; a colour turns with it.
        picker->moveHue(120);
        QCOMPARE(picker->hex(), QStringLiteral("#808080"));
        // Pure red has hue 0 with full saturation and brightness, so turning it to 120 gives pure
        // green. The grey before it has no saturation and could not show the turn.
        picker->pickSwatch(QStringLiteral("#ff0000"));
        picker->moveHue(120);
        QCOMPARE(picker->hex(), QStringLiteral("#00ff00"));
        QCOMPARE(picker->square()->hue(), 120.0);
        // The square's top left is white, its bottom black.
        picker->pick(QPointF(0, 0));
        QCOMPARE(picker->hex(), QStringLiteral("#ffffff"));
        QTest::mouseClick(picker->square(), Qt::LeftButton, {}, QPoint(picker->square()->width() / 2, 119));
        // At hue 120 red and blue are equal whatever the saturation, so the last two digits must
        // match the first two. This also shows that the hue survived the pick of white.
        QCOMPARE(picker->hex().right(2), picker->hex().mid(1, 2));
        QVERIFY(picker->square()->value() < 0.02);

        // Half typed: no preview, and Apply explains.
        const qsizetype previews = fixture.outcome->previews.size();
        // Neither the emptied field nor "#", "#1" or "#12" is a full colour, so the count must not
        // move during the typing.
        fixture.type(picker->hexField(), QStringLiteral("#12"));
        QCOMPARE(fixture.outcome->previews.size(), previews);
        fixture.press(QStringLiteral("color-apply"));
        QCOMPARE(picker->errorLine()->text(), QStringLiteral("Use #RRGGBB or #RRGGBBAA."));
        QVERIFY(pickerDialog());
        // Escape has to end the picker like Cancel, even with an error showing.
        QTest::keyClick(fixture.dialog, Qt::Key_Escape);
        QTRY_VERIFY(fixture.outcome->done);
        QVERIFY(!fixture.outcome->result);
    }

    void anAutomaticColourStaysAutomaticUntilTouched_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QString>("press");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("untouched") << false << QStringLiteral("color-apply") << std::optional<QString>();
        // Moving the opacity turns the automatic colour into a fixed one: the fallback #089981
        // with 50 % alpha, which is 80.
        QTest::newRow("opacity moved") << true << QStringLiteral("color-apply")
                                       << std::optional<QString>(QStringLiteral("#08998180"));
        // Pressing automatic discards the change, so the result has no color again.
        QTest::newRow("automatic pressed after a change") << true << QStringLiteral("color-automatic")
                                                          << std::optional<QString>();
    }

    void anAutomaticColourStaysAutomaticUntilTouched()
    {
        QFETCH(bool, touch);
        QFETCH(QString, press);
        QFETCH(std::optional<QString>, expected);
        PickerFixture fixture;
        fixture.open(std::nullopt, true);
        // With no color given, the picker shows the fallback as its starting point.
        QCOMPARE(fixture.picker->hex(), QStringLiteral("#089981"));
        if (touch) {
            // Moves the inner slider itself, so the change takes the same path as a drag and also
            // updates the text field.
            fixture.picker->opacitySlider()->slider()->setValue(50);
            QCOMPARE(fixture.picker->opacityField()->text(), QStringLiteral("50"));
        }
        fixture.press(press);
        QTRY_VERIFY(fixture.outcome->done);
        // A result must exist even for automatic; just the color inside it is empty.
        QVERIFY(fixture.outcome->result);
        QCOMPARE(fixture.outcome->result->color, expected);
    }
};

VELK_TEST_MAIN(TestNativeChartColorPicker)

#include "test_native_chart_color_picker.moc"
