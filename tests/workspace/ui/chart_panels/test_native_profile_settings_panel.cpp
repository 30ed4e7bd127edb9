/*
 * Checks the volume profile settings form: which texts it accepts, what settings it hands back and
 * what it shows after a refusal or a reset. The fixture opens the form in a real panel over a
 * window and records the value given when the panel closes. Tests type into fields, pick from
 * boxes and click Apply; a good draft closes the panel with settings, while a bad one leaves it
 * open with one fixed error sentence. The closed flag is read right after the click, so closing
 * has to happen within the click itself.
 */
#include "workspace/ui/chart_panels/native_profile_settings_panel.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <optional>

using namespace velk::ui;
using velk::workspace::NativeChartTimeRange;
using velk::workspace::NativeProfileAppearance;
using velk::workspace::NativeProfileAppearanceFields;
using velk::workspace::NativeProfileDisplay;
using velk::workspace::NativeProfileLineStyle;
using velk::workspace::NativeProfilePlacement;
using velk::workspace::NativeProfileRangeMode;
using velk::workspace::NativeProfileSettings;
using velk::workspace::NativeProfileSettingsFields;

namespace {

// 2023-11-14T22:13:20Z and a day later.
const NativeChartTimeRange profileBounds(1'700'000'000, 1'700'086'400);

struct ProfilePanelFixture {
    QWidget window;
    VelkPanel* panel = nullptr;
    NativeProfileSettingsPanel* view = nullptr;
    // Kept apart from the value because a cancelled panel closes without one, which would
    // otherwise look like a panel that is still open.
    bool closed = false;
    std::optional<QVariant> value;

    explicit ProfilePanelFixture(const NativeProfileSettings& settings = NativeProfileSettings())
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1000, 900);
        window.show();
        // Visibility checks and mouse clicks need windows that are really on screen, so both the
        // window and later the panel are waited for.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel = openVelkPanel(&window, NativeProfileSettingsPanel::builder(settings, profileBounds));
        // Connected before any test acts on the panel, so that no close is missed. The window is
        // the context object, which ends the connection when the window goes.
        QObject::connect(panel, &VelkPanel::panelClosed, &window, [this](std::optional<QVariant> given) {
            closed = true;
            value = std::move(given);
        });
        view = qobject_cast<NativeProfileSettingsPanel*>(panel->content());
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    // Gives an empty result both before closing and after a cancel. Tests that expect settings
    // therefore check the closed flag or the result itself before they look inside.
    NativeProfileSettingsPanel::Result result() const
    {
        return value ? value->value<NativeProfileSettingsPanel::Result>() : std::nullopt;
    }

    void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        // Backspace removes the selected text before typing, so an empty text really leaves the
        // field empty. Without it, typing nothing would keep the old content.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    void pick(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex. It is
        // emitted by hand so that the form sees the pick as it would a real one.
        Q_EMIT box->activated(index);
    }

    void apply() { QTest::mouseClick(view->applyButton(), Qt::LeftButton); }

    bool refused() const
    {
        // All three parts matter: the panel stays open, the line is shown, and it carries the
        // shared sentence. A leftover text in a hidden line does not count as a refusal.
        return !closed && view->errorLine()->isVisible() && view->errorLine()->text() == nativeProfileSettingsFailure;
    }
};

// Builds settings in fixed mode from seconds since 1970, leaving the other fields at their
// defaults.
NativeProfileSettings profileFixed(qint64 start, qint64 end)
{
    NativeProfileSettingsFields fields;
    fields.mode = NativeProfileRangeMode::fixed;
    fields.fixedStart = start;
    fields.fixedEnd = end;
    return NativeProfileSettings(fields);
}

class TestNativeProfileSettingsPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stampsAreUtcWithMilliseconds()
    {
        // The input is in whole seconds, so the millisecond part is .000 in both cases. Zero is a
        // valid input here and gives the epoch itself.
        QCOMPARE(NativeProfileSettingsPanel::stamp(1'700'000'000), QStringLiteral("2023-11-14T22:13:20.000Z"));
        QCOMPARE(NativeProfileSettingsPanel::stamp(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    }

    void rowsAndValueArea_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("valueArea");
        QTest::addColumn<bool>("accepted");
        // For refused rows the last two columns are only fillers. The test returns before it
        // compares them.
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<double>("fraction");
        // The accepted row counts run from 1 to 500 inclusive; 0 and 501 below are the nearest
        // values outside.
        QTest::newRow("one row") << "1" << "70" << true << 1 << 0.7;
        QTest::newRow("500 rows") << " 500 " << "70" << true << 500 << 0.7;
        QTest::newRow("fractional rows") << "12.5" << "70" << false << 0 << 0.0;
        QTest::newRow("no rows") << "0" << "70" << false << 0 << 0.0;
        QTest::newRow("501 rows") << "501" << "70" << false << 0 << 0.0;
        // A decimal point is refused even when the value is whole, so the row count is judged by
        // its text and not only by its number.
        QTest::newRow("rows with a point") << "300.0" << "70" << false << 0 << 0.0;
        // Twenty nines do not fit in 64 bits. The text must be refused and must not wrap or clamp
        // to some valid count.
        QTest::newRow("huge rows") << "99999999999999999999" << "70" << false << 0 << 0.0;
        QTest::newRow("whole value area") << "24" << "100" << true << 24 << 1.0;
        // The field takes a percentage and the settings hold a fraction: 55.5 becomes 0.555.
        // Exactly 100 is allowed, while 0 is not.
        QTest::newRow("fractional value area") << "24" << "55.5" << true << 24 << 0.555;
        QTest::newRow("zero value area") << "24" << "0" << false << 0 << 0.0;
        QTest::newRow("negative value area") << "24" << "-1" << false << 0 << 0.0;
        QTest::newRow("over 100") << "24" << "100.5" << false << 0 << 0.0;
        // A floating-point parser may well accept "NaN", and it then fails every range comparison,
        // so it has a row of its own.
        QTest::newRow("not a number") << "24" << "NaN" << false << 0 << 0.0;
        QTest::newRow("empty value area") << "24" << "" << false << 0 << 0.0;
    }

    void rowsAndValueArea()
    {
        QFETCH(QString, rows);
        QFETCH(QString, valueArea);
        QFETCH(bool, accepted);
        QFETCH(int, rowCount);
        QFETCH(double, fraction);
        ProfilePanelFixture fixture;
        // Both fields are typed in every row, so each case depends only on its own two texts and
        // not on the form's defaults.
        fixture.type(fixture.view->rowsField(), rows);
        fixture.type(fixture.view->valueAreaField(), valueArea);
        fixture.apply();
        if (!accepted) {
            QVERIFY(fixture.refused());
            // Nothing of the draft changes but the error line.
            QCOMPARE(fixture.view->rowsField()->text(), rows);
            // The edit draft holds the text as typed, so a refused value area is neither corrected
            // nor replaced by the last good one.
            QCOMPARE(fixture.view->edit().valueArea, valueArea);
            return;
        }
        QVERIFY(fixture.closed);
        const NativeProfileSettingsPanel::Result settings = fixture.result();
        QVERIFY(settings);
        QCOMPARE(settings->rowCount(), rowCount);
        // QCOMPARE on doubles allows a tiny relative difference, so the division by 100 does not
        // need to be exact to the last bit.
        QCOMPARE(settings->valueArea(), fraction);
        // The visible mode carries the bounds.
        QCOMPARE(settings->fixedStart(), profileBounds.start());
        // Although the range fields are never touched here, the result has the panel's bounds as
        // its fixed range, not zeros.
        QCOMPARE(settings->fixedEnd(), profileBounds.end());
    }

    void theValueAreaOpensInItsShortestText()
    {
        NativeProfileSettingsFields fields;
        fields.valueArea = 0.29;
        ProfilePanelFixture fixture{NativeProfileSettings(fields)};
        // 0.29 times 100 is not exactly 29 in binary floating point. The field shows the shortest
        // text that reads back as the same double, without rounding it to 29.
        QCOMPARE(fixture.view->valueAreaField()->text(), QStringLiteral("28.999999999999996"));
    }

    void fixedRanges_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Z") << "2023-11-14T22:13:20Z" << "2023-11-15T00:00:00Z" << true;
        // A millisecond part is accepted when it is zero, and blanks around the text are dropped.
        // Both accepted rows describe the same two instants, so the test can share one pair of
        // expected seconds.
        QTest::newRow("milliseconds") << " 2023-11-14T22:13:20.000Z " << "2023-11-15T00:00:00.000Z" << true;
        // The settings keep whole seconds, so half a second cannot be stored and is refused
        // instead of being cut off.
        QTest::newRow("half a second") << "2023-11-14T22:13:20.500Z" << "2023-11-15T00:00:00Z" << false;
        // +00:00 is the same instant as Z, yet only the Z form is accepted.
        QTest::newRow("offset") << "2023-11-14T22:13:20+00:00" << "2023-11-15T00:00:00Z" << false;
        // 2023 is not a leap year, so 29 February must not roll over to 1 March.
        QTest::newRow("no such day") << "2023-02-29T00:00:00Z" << "2023-11-15T00:00:00Z" << false;
        // One second before the epoch would be -1, and negative times are refused.
        QTest::newRow("before 1970") << "1969-12-31T23:59:59Z" << "2023-11-15T00:00:00Z" << false;
        QTest::newRow("start after end") << "2023-11-16T00:00:00Z" << "2023-11-15T00:00:00Z" << false;
    }

    void fixedRanges()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, accepted);
        ProfilePanelFixture fixture;
        // In visible mode the range fields are hidden. They have to appear before the test can
        // type into them, so the mode is picked first.
        QVERIFY(!fixture.view->startField()->isVisible());
        fixture.pick(fixture.view->rangeField(), 1);
        QVERIFY(fixture.view->startField()->isVisible());
        QVERIFY(fixture.view->endField()->isVisible());
        fixture.type(fixture.view->startField(), start);
        fixture.type(fixture.view->endField(), end);
        fixture.apply();
        if (!accepted) {
            QVERIFY(fixture.refused());
            return;
        }
        QVERIFY(fixture.closed);
        QCOMPARE(fixture.result()->mode(), NativeProfileRangeMode::fixed);
        QCOMPARE(fixture.result()->fixedStart(), qint64(1'700'000'000));
        // From 22:13:20 to midnight is 1 hour, 46 minutes and 40 seconds, or 6400 seconds after
        // the start.
        QCOMPARE(fixture.result()->fixedEnd(), qint64(1'700'006'400));
    }

    void hiddenRangeTextsDoNotBlockTheVisibleMode()
    {
        ProfilePanelFixture fixture{profileFixed(1'700'003'600, 1'700'007'200)};
        QCOMPARE(fixture.view->startField()->text(), QStringLiteral("2023-11-14T23:13:20.000Z"));
        // "soon" could never be read as a time. It is left in the field before the mode changes,
        // so Apply succeeds only if hidden range texts are not checked.
        fixture.type(fixture.view->startField(), QStringLiteral("soon"));
        fixture.pick(fixture.view->rangeField(), 0);
        QVERIFY(!fixture.view->startField()->isVisible());
        fixture.apply();
        QVERIFY(fixture.closed);
        QCOMPARE(fixture.result()->mode(), NativeProfileRangeMode::visible);
        // The earlier fixed range, one to two hours after the lower bound, is dropped as well:
        // visible mode takes the bounds again.
        QCOMPARE(fixture.result()->fixedStart(), profileBounds.start());
        QCOMPARE(fixture.result()->fixedEnd(), profileBounds.end());
    }

    void anOpenEndShowsTheBounds()
    {
        // A start of 0 counts as open and is shown as the lower bound. The end is set, so it keeps
        // its own time, 7200 seconds after 22:13:20.
        ProfilePanelFixture fixture{profileFixed(0, 1'700'007'200)};
        QCOMPARE(fixture.view->startField()->text(), NativeProfileSettingsPanel::stamp(profileBounds.start()));
        QCOMPARE(fixture.view->endField()->text(), QStringLiteral("2023-11-15T00:13:20.000Z"));
    }

    void coloursAreTrimmedAndOptional_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("sent");
        QTest::newRow("blanks around") << "  #a1B2c3 " << true << "#a1B2c3";
        // Blanks trim down to nothing, which means "no colour" and is accepted. The letter case of
        // a real colour is kept, as the row above shows.
        QTest::newRow("empty") << "   " << true << "";
        // Eight digits with alpha and colour names are refused; only # and six hex digits pass
        // among these rows.
        QTest::newRow("with alpha") << "#a1b2c3ff" << false << "";
        QTest::newRow("a name") << "teal" << false << "";
    }

    void coloursAreTrimmedAndOptional()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, sent);
        ProfilePanelFixture fixture;
        fixture.type(fixture.view->levelColorField(), typed);
        // A second, valid colour shows that an empty level colour does not disturb its neighbours,
        // and that one bad colour stops the whole Apply.
        fixture.type(fixture.view->upColorField(), QStringLiteral("#00ff00"));
        fixture.apply();
        QCOMPARE(fixture.closed, accepted);
        if (!accepted) {
            QVERIFY(fixture.refused());
            return;
        }
        const NativeProfileSettingsPanel::Result applied = fixture.result();
        QVERIFY(applied);
        const NativeProfileAppearance& look = applied->appearance();
        QCOMPARE(look.levelColor().value_or(QString()), sent);
        // value_or gives an empty text for a missing colour and for a stored empty one alike. This
        // line tells them apart: a cleared field must give no colour at all.
        QCOMPARE(look.levelColor().has_value(), !sent.isEmpty());
        QCOMPARE(look.upColor(), std::optional<QString>(QStringLiteral("#00ff00")));
        QVERIFY(!look.downColor());
    }

    void choicesSlidersAndSwitchesAreApplied()
    {
        ProfilePanelFixture fixture;
        NativeProfileSettingsPanel* view = fixture.view;
        // The picks go by row: 2 is delta for the display, 0 is left for the placement and 2 is
        // dotted for the line style. Reordering a box's entries would break these expectations.
        fixture.pick(view->displayField(), 2);
        fixture.pick(view->placementField(), 0);
        fixture.pick(view->lineStyleField(), 2);
        // The slider ends are used so that the limits are checked too: the widest profile is 60%
        // and the thinnest level line is 0.5.
        view->widthSlider()->slider()->setValue(view->widthSlider()->slider()->maximum());
        view->opacitySlider()->slider()->setValue(0);
        view->levelWidthSlider()->slider()->setValue(view->levelWidthSlider()->slider()->minimum());
        QCOMPARE(view->widthLabel()->text(), QStringLiteral("Width 60%"));
        QCOMPARE(view->opacityLabel()->text(), QStringLiteral("Opacity 0%"));
        QCOMPARE(view->levelWidthLabel()->text(), QStringLiteral("Level width 0.5"));
        // Both switches start on, so one click turns each off. The value area switch is left alone
        // and must still be on in the result.
        QTest::mouseClick(view->pocSwitch(), Qt::LeftButton);
        QTest::mouseClick(view->labelsSwitch(), Qt::LeftButton);
        fixture.apply();
        QVERIFY(fixture.closed);
        const NativeProfileSettingsPanel::Result applied = fixture.result();
        QVERIFY(applied);
        const NativeProfileAppearance& look = applied->appearance();
        QCOMPARE(look.display(), NativeProfileDisplay::delta);
        QCOMPARE(look.placement(), NativeProfilePlacement::left);
        QCOMPARE(look.lineStyle(), NativeProfileLineStyle::dotted);
        // The label says 60%, but the settings carry the fraction 0.6.
        QCOMPARE(look.widthFraction(), 0.6);
        QCOMPARE(look.opacity(), 0.0);
        QCOMPARE(look.lineWidth(), 0.5);
        QVERIFY(!look.showPoc());
        QVERIFY(look.showValueArea());
        QVERIFY(!look.showLabels());
    }

    void resetShowsTheDefaultsAndClearsTheError()
    {
        // Nearly every setting differs from its default, so a control that reset forgets would
        // show up in the checks below.
        NativeProfileSettingsFields fields;
        fields.mode = NativeProfileRangeMode::fixed;
        fields.rowCount = 80;
        fields.valueArea = 0.55;
        fields.fixedStart = 1'700'003'600;
        fields.fixedEnd = 1'700'007'200;
        NativeProfileAppearanceFields look;
        look.placement = NativeProfilePlacement::left;
        look.display = NativeProfileDisplay::total;
        look.widthFraction = 0.5;
        look.opacity = 0.9;
        look.upColor = QStringLiteral("#112233");
        look.lineStyle = NativeProfileLineStyle::dashed;
        look.lineWidth = 3;
        look.showPoc = false;
        look.showValueArea = false;
        look.showLabels = false;
        fields.appearance = NativeProfileAppearance(look);
        ProfilePanelFixture fixture{NativeProfileSettings(fields)};
        NativeProfileSettingsPanel* view = fixture.view;
        // 0.55 times 100 gives this double, so the field opens with the long text. After the reset
        // the same field must show the plain default.
        QCOMPARE(view->valueAreaField()->text(), QStringLiteral("55.00000000000001"));

        // Zero rows is refused, which puts up the error that the reset has to clear.
        fixture.type(view->rowsField(), QStringLiteral("0"));
        fixture.apply();
        QVERIFY(fixture.refused());
        // Editing does not clear the sentence.
        fixture.type(view->rowsField(), QStringLiteral("30"));
        fixture.pick(view->displayField(), 0);
        QTest::mouseClick(view->pocSwitch(), Qt::LeftButton);
        // The draft is valid again by now, but the sentence stays until something other than an
        // edit removes it.
        QVERIFY(fixture.refused());

        QTest::mouseClick(view->resetButton(), Qt::LeftButton);
        QVERIFY(!view->errorLine()->isVisible());
        QCOMPARE(view->rangeField()->currentText(), QStringLiteral("Visible range"));
        QVERIFY(!view->startField()->isVisible());
        // The fixed times given at the start are gone from the hidden fields too. They fall back
        // to the panel's bounds, so picking the fixed range again would start from there.
        QCOMPARE(view->startField()->text(), NativeProfileSettingsPanel::stamp(profileBounds.start()));
        QCOMPARE(view->endField()->text(), NativeProfileSettingsPanel::stamp(profileBounds.end()));
        QCOMPARE(view->rowsField()->text(), QStringLiteral("24"));
        QCOMPARE(view->valueAreaField()->text(), QStringLiteral("70.0"));
        QCOMPARE(view->displayField()->currentText(), QStringLiteral("Up / down"));
        QCOMPARE(view->placementField()->currentText(), QStringLiteral("right"));
        QCOMPARE(view->widthLabel()->text(), QStringLiteral("Width 25%"));
        QCOMPARE(view->opacityLabel()->text(), QStringLiteral("Opacity 30%"));
        QCOMPARE(view->levelWidthLabel()->text(), QStringLiteral("Level width 1.5"));
        // The default is no up colour of its own, which an empty field stands for, so #112233 must
        // not remain.
        QVERIFY(view->upColorField()->text().isEmpty());
        QCOMPARE(view->lineStyleField()->currentText(), QStringLiteral("solid"));
        QVERIFY(view->pocSwitch()->isChecked());
        QVERIFY(view->valueAreaSwitch()->isChecked());
        QVERIFY(view->labelsSwitch()->isChecked());
    }

    void theViewNamesItsParts()
    {
        ProfilePanelFixture fixture;
        NativeProfileSettingsPanel* view = fixture.view;
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Volume profile settings"));
        QCOMPARE(view->subtitleLabel()->text(), QStringLiteral("Chart analysis only \u00b7 no order action"));
        QCOMPARE(view->displayField()->count(), 3);
        QCOMPARE(view->displayField()->itemText(2), QStringLiteral("Estimated delta"));
        for (QPushButton* button : {view->resetButton(), view->cancelButton(), view->applyButton()}) {
            // All three buttons keep a height of at least 44 so that they are easy to hit.
            QVERIFY(button->height() >= 44);
            // Sharing a row's width between three buttons can leave a pixel over, so equal widths
            // are checked to within 1.
            QVERIFY(std::abs(button->width() - view->applyButton()->width()) <= 1);
        }
        velk::testing::saveScreenshot(fixture.panel->grab().toImage(), QStringLiteral("profile_settings"));
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        QVERIFY(fixture.closed);
        // Cancel closes the panel without a value. An empty result alone could also come from a
        // value holding no settings, so the outer optional is checked.
        QVERIFY(!fixture.value);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeProfileSettingsPanel)
#include "test_native_profile_settings_panel.moc"
