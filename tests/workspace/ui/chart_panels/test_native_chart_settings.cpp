/*
 * Drives the chart settings dialog through its widgets and checks what it previews, stores,
 * refuses and returns. A fixture opens the dialog in a panel over a shown window, collects the
 * appearances it previews and keeps the value the panel closes with. Tests build a fixture from a
 * starting appearance, select the tab that holds a control, edit it by its setting key, then
 * compare the draft, the last preview and the error line. Pickers open as separate top-level
 * dialogs, so tests poll for them. One test skips the fixture and awaits the coroutine entry point
 * instead.
 */
#include "workspace/ui/chart_panels/native_chart_settings.h"
#include "workspace/ui/chart_panels/native_chart_color_picker.h"
#include "workspace/ui/chart_panels/native_chart_timezone_picker.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace velk::ui;
using velk::Json;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeCompanyVisibility;

namespace {

// Looks among the application's top-level widgets, because the pickers are windows of their own
// and not children found through the settings dialog. Returns null when nothing matches, which
// lets callers poll it with QTRY_VERIFY both for a picker to appear and for it to go away.
ActionDialog* settingsShownDialog(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        // Visibility is part of the match, so a dialog that was closed but not yet deleted doesn't
        // count as shown.
        if (dialog && dialog->objectName() == name && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The dialog in a real panel over a window, with every preview and the
// outcome it closed with.
struct SettingsFixture {
    // Declared first, so it is destroyed last, after the records the callbacks write to.
    QWidget window;
    VelkPanel* panel = nullptr;
    NativeChartSettings* dialog = nullptr;
    // In the order received. Tests read last() for the newest state, or compare size() before and
    // after to prove that nothing was sent.
    QList<NativeChartAppearance> previews;
    bool closed = false;
    // Holds what the panel gave on closing. It is empty both before closing and when the panel
    // closes without a value, so closed is what tells those two apart.
    std::optional<QVariant> value;

    // currentRatio stands for the price-to-bar ratio the chart has at the moment, which the dialog
    // takes over when the ratio gets locked.
    explicit SettingsFixture(const NativeChartAppearance& appearance, double currentRatio = 2.5)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1100, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NativeChartSettingsInputs inputs;
        inputs.appearance = appearance;
        inputs.currentPriceToBarRatio = currentRatio;
        // The colour the symbol line has while the user has chosen none. The picker test expects
        // to find it as the starting colour.
        inputs.automaticSymbolLineColor = QStringLiteral("#089981");
        // Captures this, so the fixture has to stay at one address for as long as the dialog can
        // send previews.
        inputs.onPreview = [this](const NativeChartAppearance& shown) { previews.append(shown); };
        panel = openVelkPanel(&window, NativeChartSettings::builder(inputs));
        // The window is the context object, so the connection ends with it.
        QObject::connect(panel, &VelkPanel::panelClosed, &window, [this](std::optional<QVariant> given) {
            closed = true;
            value = std::move(given);
        });
        dialog = qobject_cast<NativeChartSettings*>(panel->content());
        QVERIFY(dialog);
        // Waiting for the panel to be exposed matters for the key events and visibility checks
        // that follow.
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    // Folds two cases into an empty result: a panel that hasn't closed or closed without a value,
    // and one that closed with a value holding no appearance. Check closed first when the
    // difference matters.
    NativeChartSettings::Result result() const
    {
        return value ? value->value<NativeChartSettings::Result>() : std::nullopt;
    }

    // Gives null when the row isn't built, for example because its tab isn't selected or its
    // switch is off. Tests use that null to prove a row is absent. Look the field up again after
    // an edit that rebuilds it.
    QLineEdit* field(const QString& key) const { return dialog->control<QLineEdit>(QStringLiteral("setting-") + key); }
    QComboBox* box(const QString& key) const { return dialog->control<QComboBox>(QStringLiteral("setting-") + key); }

    // Replaces the text the way a user would, one key at a time, so the dialog sees each text on
    // the way. Typing 45 passes through an empty field and "4" first, and an accepted text on the
    // way can change the draft. Enter isn't pressed, so the text stays uncommitted.
    void type(const QString& key, const QString& text)
    {
        QLineEdit* edit = field(key);
        QVERIFY2(edit, qPrintable(key));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // Option is the item's data, such as "percentage", and not the label shown to the user.
    void pick(const QString& key, const QString& option)
    {
        QComboBox* choice = box(key);
        const int index = choice->findData(option);
        QVERIFY2(index >= 0, qPrintable(option));
        choice->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT choice->activated(index);
    }

    QStringList labels(const QString& key) const
    {
        QStringList out;
        QComboBox* choice = box(key);
        for (int index = 0; index < choice->count(); ++index)
            out.append(choice->itemText(index));
        return out;
    }

    // Reads the draft's number in stored units, so a margin of 7 percent comes back as 0.07. The
    // key has to be present in the JSON, since at() throws on a missing one.
    double stored(const QString& key) const { return dialog->draft().toJson().at(key.toStdString()).get<double>(); }

    // A hidden line counts as no error, whatever text it may still hold.
    QString error() const { return dialog->errorLine()->isVisible() ? dialog->errorLine()->text() : QString(); }
};

// Shared by the coroutine and the test that waits for it. The result alone can't show completion,
// because it is also empty after a cancel, hence the separate flag.
struct SettingsShowOutcome {
    bool done = false;
    NativeChartSettings::Result result;
};

// Takes the outcome as a shared pointer by value, so the coroutine frame keeps it alive until it
// has written to it, even if the test has already returned. The context is a plain pointer and
// must outlive the dialog.
QCoro::Task<void> settingsShow(QWidget* context, std::shared_ptr<SettingsShowOutcome> outcome)
{
    NativeChartSettingsInputs inputs;
    inputs.appearance = NativeChartAppearance{};
    NativeChartSettings::Result result = co_await showNativeChartSettings(context, inputs);
    outcome->result = result;
    // Set after the result, so whoever polls the flag finds the result already in place.
    outcome->done = true;
}

NativeChartAppearance settingsAppearance(const Json& values)
{
    return NativeChartAppearance(values);
}

} // namespace

// Qt Test runs the private slots as test functions and uses a slot ending in _data as the table
// for the one it is named after. Tests share no state, since each builds its own window and
// dialog.
class TestNativeChartSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFrameAndEveryTab()
    {
        // The ratio is locked from the start because its field is only shown while the lock is on,
        // and the last check needs it.
        SettingsFixture fixture(settingsAppearance(Json{{"lockPriceToBarRatio", true}, {"priceToBarRatio", 4.0}}));
        NativeChartSettings* dialog = fixture.dialog;
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Chart settings"));
        QCOMPARE(dialog->closeButton()->toolTip(), QStringLiteral("Cancel chart settings"));
        QCOMPARE(dialog->templatesButton()->toolTip(), QStringLiteral("Appearance templates"));
        QVERIFY(!dialog->templatesSpinner()->isVisible());
        QCOMPARE(dialog->tab(), int(NativeChartSettings::symbolTab));
        QVERIFY(dialog->chip(0)->isChecked());
        // The panel takes the screen's available height less 64, held between 220 and 800. With
        // 1000 available it would be 936, so 800; with 700 it is 636.
        QCOMPARE(fixture.panel->height(), std::clamp(fixture.panel->screen()->availableGeometry().height() - 64, 220, 800));
        const QStringList names{QStringLiteral("symbol"), QStringLiteral("status_line"), QStringLiteral("scales"),
                                QStringLiteral("canvas")};
        // Goes through the tabs in order and ends on the canvas tab, which the row checks below
        // rely on.
        for (int tab = 0; tab < 4; ++tab) {
            dialog->chip(tab)->click();
            QCOMPARE(dialog->tab(), tab);
            QVERIFY(dialog->chip(tab)->isChecked());
            velk::testing::saveScreenshot(fixture.panel->grab().toImage(),
                                          QStringLiteral("chart_settings_") + names[tab]);
        }
        // Rows that show only with their switch.
        QVERIFY(fixture.field(QStringLiteral("marginTop")));
        QVERIFY(dialog->control<QWidget>(QStringLiteral("color-row-background")));
        QVERIFY(!dialog->control<QWidget>(QStringLiteral("color-row-gradientTop")));
        // Switching the gradient on swaps rows: the single background colour goes and the gradient
        // colours come. The switch is previewed at once.
        dialog->control<QCheckBox>(QStringLiteral("setting-gradient"))->click();
        QVERIFY(!dialog->control<QWidget>(QStringLiteral("color-row-background")));
        QVERIFY(dialog->control<QWidget>(QStringLiteral("color-row-gradientTop")));
        QVERIFY(fixture.previews.last().flag(velk::workspace::NativeChartSetting::gradient));
        dialog->chip(2)->click();
        QVERIFY(fixture.field(QStringLiteral("priceToBarRatio")));
    }

    // The tab numbers are positions in the tab row: 2 is scales and 3 is canvas. The rows cover
    // the different ways a stored number becomes text.
    void numberFieldsShowTheStoredValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("values");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("shown");
        // Margins are stored as fractions and shown in percent with one decimal: 0.05 times 100
        // gives "5.0".
        QTest::newRow("bottom margin in percent") << QStringLiteral("marginBottom") << Json{{"marginBottom", 0.05}}
                                                  << 3 << QStringLiteral("5.0");
        QTest::newRow("whole right margin") << QStringLiteral("rightMargin") << Json{{"rightMargin", 40.0}} << 3
                                            << QStringLiteral("40");
        // A right margin with a fractional part gets six decimals, while the whole 40.0 above is
        // shown without a decimal point.
        QTest::newRow("fractional right margin") << QStringLiteral("rightMargin") << Json{{"rightMargin", 7.25}} << 3
                                                 << QStringLiteral("7.250000");
        // Six decimals, rounded and not cut: 3.14159265 becomes "3.141593". The lock has to be on
        // for the field to exist.
        QTest::newRow("ratio") << QStringLiteral("priceToBarRatio")
                               << Json{{"lockPriceToBarRatio", true}, {"priceToBarRatio", 3.14159265}} << 2
                               << QStringLiteral("3.141593");
    }

    void numberFieldsShowTheStoredValue()
    {
        QFETCH(QString, key);
        QFETCH(Json, values);
        QFETCH(int, tab);
        QFETCH(QString, shown);
        SettingsFixture fixture(settingsAppearance(values));
        fixture.dialog->selectTab(tab);
        QCOMPARE(fixture.field(key)->text(), shown);
    }

    // Rebuilding the field on each key would lose the focus and cursor in the middle of typing, so
    // the same widget and its raw text must stay until the edit is committed.
    void typingPreviewsWithoutReplacingTheField()
    {
        SettingsFixture fixture(settingsAppearance(Json{{"marginBottom", 0.05}}));
        fixture.dialog->selectTab(NativeChartSettings::canvasTab);
        QLineEdit* field = fixture.field(QStringLiteral("marginBottom"));
        fixture.type(QStringLiteral("marginBottom"), QStringLiteral("7"));
        // 7 percent is previewed as the fraction 0.07 without Enter being pressed.
        QCOMPARE(fixture.previews.last().real(velk::workspace::NativeChartSetting::marginBottom), 0.07);
        QCOMPARE(fixture.field(QStringLiteral("marginBottom")), field);
        QCOMPARE(field->text(), QStringLiteral("7"));
        // Enter commits: the field is made again from the stored value.
        QTest::keyClick(field, Qt::Key_Return);
        // The typed text is dropped at once, but the new field may come a little later. That is
        // why the next line polls, and looks the field up by key instead of using the old pointer.
        QVERIFY(fixture.dialog->numberDrafts().empty());
        QTRY_COMPARE(fixture.field(QStringLiteral("marginBottom"))->text(), QStringLiteral("7.0"));
        QCOMPARE(fixture.stored(QStringLiteral("marginBottom")), 0.07);
    }

    // A number can be readable and still refused, here because two margins together leave too
    // little room. While typing, a refusal stays silent; only Apply reports it and keeps the
    // dialog open.
    void refusedNumbersAreNotPreviewed()
    {
        SettingsFixture fixture(NativeChartAppearance{});
        fixture.dialog->selectTab(NativeChartSettings::canvasTab);
        fixture.type(QStringLiteral("marginTop"), QStringLiteral("50"));
        QCOMPARE(fixture.previews.last().real(velk::workspace::NativeChartSetting::marginTop), 0.5);
        // "4" on the way is a fine margin; "45" reaches 95 percent with the top.
        fixture.type(QStringLiteral("marginBottom"), QStringLiteral("45"));
        QCOMPARE(fixture.previews.last().real(velk::workspace::NativeChartSetting::marginBottom), 0.04);
        // The draft keeps the last accepted value, from "4", while the field goes on showing the
        // refused "45": 0.5 plus 0.45 is 0.95.
        QCOMPARE(fixture.stored(QStringLiteral("marginBottom")), 0.04);
        QCOMPARE(fixture.field(QStringLiteral("marginBottom"))->text(), QStringLiteral("45"));
        QCOMPARE(fixture.error(), QString());
        fixture.dialog->applyButton()->click();
        QCOMPARE(fixture.error(), QStringLiteral("Review chart appearance values."));
        QVERIFY(!fixture.closed);
    }

    // The decimal comma makes the text unreadable as a number. Enter names the field at fault,
    // while Apply gives a general message, stays open and leaves the text for the user to correct.
    void textsThatAreNotNumbers()
    {
        SettingsFixture fixture(NativeChartAppearance{});
        fixture.dialog->selectTab(NativeChartSettings::canvasTab);
        fixture.type(QStringLiteral("marginTop"), QStringLiteral("1,5"));
        QTest::keyClick(fixture.field(QStringLiteral("marginTop")), Qt::Key_Return);
        QCOMPARE(fixture.error(), QStringLiteral("Enter a valid number for Top margin."));
        // Plain text keeps the label from treating anything in the message as markup.
        QCOMPARE(fixture.dialog->errorLine()->textFormat(), Qt::PlainText);
        fixture.dialog->applyButton()->click();
        QCOMPARE(fixture.error(), QStringLiteral("Enter valid numbers before applying."));
        QVERIFY(!fixture.closed);
        QCOMPARE(fixture.field(QStringLiteral("marginTop"))->text(), QStringLiteral("1,5"));
    }

    // A refusal has to leave the draft, the previews and the control itself as they were. The
    // starting margin of 200 is valid in bars but too large for the percentage mode, so changing
    // only the mode is refused.
    void aRefusedEditKeepsTheLastAcceptedDraft()
    {
        SettingsFixture fixture(settingsAppearance(Json{{"rightMargin", 200.0}}));
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::canvasTab);
        const Json before = dialog->draft().toJson();
        const qsizetype previews = fixture.previews.size();
        // At most 100 in percentage units.
        fixture.pick(QStringLiteral("rightMarginMode"), QStringLiteral("percentage"));
        QCOMPARE(fixture.error(), QStringLiteral("Review chart appearance values."));
        QCOMPARE(dialog->draft().toJson(), before);
        QCOMPARE(fixture.previews.size(), previews);
        // The box was already moved to the refused option, so the dialog has to set it back to
        // match the draft.
        QCOMPARE(fixture.box(QStringLiteral("rightMarginMode"))->currentText(), QStringLiteral("Bars"));
        fixture.type(QStringLiteral("rightMargin"), QStringLiteral("6000"));
        QTest::keyClick(fixture.field(QStringLiteral("rightMargin")), Qt::Key_Return);
        QCOMPARE(fixture.error(), QStringLiteral("Review chart appearance values."));
        // Typing 6000 passes through 6, 60 and 600, which are accepted in turn. Only the last key
        // is refused, so 600 remains and not the original 200.
        QCOMPARE(fixture.stored(QStringLiteral("rightMargin")), 600.0);
        // The next accepted edit clears the line.
        dialog->control<QCheckBox>(QStringLiteral("setting-watermarkTicker"))->click();
        QCOMPARE(fixture.error(), QString());
    }

    // Typed texts belong to the dialog and not to the field widgets, so they outlive a change of
    // tab, even when unreadable. A preset replaces the numbers, so it has to discard them, but it
    // leaves the company visibility alone.
    void typedTextsSurviveTabsAndPresetsDiscardThem()
    {
        // Structure comes from the starting appearance and sessions is switched on by an edit, so
        // the later checks cover both origins.
        SettingsFixture fixture(NativeChartAppearance(Json::object(), NativeCompanyVisibility({.structure = true})));
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::canvasTab);
        dialog->control<QCheckBox>(QStringLiteral("company-sessions"))->click();
        QVERIFY(dialog->draft().companyVisibility().sessions());
        fixture.type(QStringLiteral("marginTop"), QStringLiteral("1,5"));
        fixture.type(QStringLiteral("rightMargin"), QStringLiteral("12"));
        dialog->selectTab(NativeChartSettings::symbolTab);
        dialog->selectTab(NativeChartSettings::canvasTab);
        QCOMPARE(fixture.field(QStringLiteral("marginTop"))->text(), QStringLiteral("1,5"));
        QCOMPARE(fixture.field(QStringLiteral("rightMargin"))->text(), QStringLiteral("12"));

        const int generation = dialog->fieldResetGeneration();
        dialog->templateAction(QStringLiteral("dark"));
        QVERIFY(dialog->numberDrafts().empty());
        // One preset raises the count by exactly one.
        QCOMPARE(dialog->fieldResetGeneration(), generation + 1);
        // The preset's own margins replace both texts: the unreadable "1,5" and the readable "12".
        QCOMPARE(fixture.field(QStringLiteral("marginTop"))->text(), QStringLiteral("10.0"));
        QCOMPARE(fixture.field(QStringLiteral("rightMargin"))->text(), QStringLiteral("10"));
        QCOMPARE(dialog->draft().text(velk::workspace::NativeChartSetting::theme), QStringLiteral("dark"));
        QVERIFY(dialog->draft().companyVisibility().structure());
        QVERIFY(dialog->draft().companyVisibility().sessions());
        QVERIFY(dialog->control<QCheckBox>(QStringLiteral("company-sessions"))->isChecked());
        QCOMPARE(fixture.previews.last(), dialog->draft());
    }

    // Locking needs a number to hold, so it takes the ratio passed in as the current one, 2.5, and
    // shows it with six decimals. The field comes and goes with the switch.
    void lockingTheRatioStoresTheCurrentOne()
    {
        SettingsFixture fixture(NativeChartAppearance{}, 2.5);
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::scalesTab);
        QVERIFY(!fixture.field(QStringLiteral("priceToBarRatio")));
        dialog->control<QCheckBox>(QStringLiteral("setting-lockPriceToBarRatio"))->click();
        QVERIFY(dialog->draft().flag(velk::workspace::NativeChartSetting::lockPriceToBarRatio));
        QCOMPARE(dialog->draft().priceToBarRatio(), std::optional<double>(2.5));
        QCOMPARE(fixture.field(QStringLiteral("priceToBarRatio"))->text(), QStringLiteral("2.500000"));
        // Unlocking keeps the stored ratio.
        dialog->control<QCheckBox>(QStringLiteral("setting-lockPriceToBarRatio"))->click();
        QCOMPARE(dialog->draft().priceToBarRatio(), std::optional<double>(2.5));
        QVERIFY(!fixture.field(QStringLiteral("priceToBarRatio")));
    }

    // A stored value outside the normal choices gets an extra option, so opening the dialog
    // doesn't change it. The extra option goes once another value is picked.
    void choiceOptions()
    {
        SettingsFixture fixture(settingsAppearance(
            Json{{"symbolLineWidth", 2.5}, {"textSize", 14.0}, {"dateFormat", "legacy"}, {"rightMarginMode", "pixels"}}));
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::scalesTab);
        // The stored 2.5 comes first, ahead of the four regular widths.
        QCOMPARE(fixture.labels(QStringLiteral("symbolLineWidth")),
                 (QStringList{QStringLiteral("2.5 px"), QStringLiteral("1 px"), QStringLiteral("2 px"),
                              QStringLiteral("3 px"), QStringLiteral("4 px")}));
        QCOMPARE(fixture.box(QStringLiteral("symbolLineWidth"))->currentText(), QStringLiteral("2.5 px"));
        QCOMPARE(fixture.labels(QStringLiteral("dateFormat")).value(0), QStringLiteral("Previous format"));
        QCOMPARE(fixture.labels(QStringLiteral("dateFormat")).size(), 19);
        fixture.pick(QStringLiteral("symbolLineWidth"), QStringLiteral("3"));
        // The option's data is the text "3", but the draft must hold it as a floating-point
        // number, neither as a string nor as an integer.
        QVERIFY(dialog->draft().toJson().at("symbolLineWidth").is_number_float());
        QCOMPARE(fixture.stored(QStringLiteral("symbolLineWidth")), 3.0);
        QCOMPARE(fixture.box(QStringLiteral("symbolLineWidth"))->currentText(), QStringLiteral("3 px"));
        // Back to the four regular widths, as 2.5 is no longer stored.
        QCOMPARE(fixture.labels(QStringLiteral("symbolLineWidth")).size(), 4);
        fixture.pick(QStringLiteral("dateFormat"), QStringLiteral("isoLong"));
        QVERIFY(!fixture.labels(QStringLiteral("dateFormat")).contains(QStringLiteral("Previous format")));

        dialog->selectTab(NativeChartSettings::canvasTab);
        QCOMPARE(fixture.box(QStringLiteral("textSize"))->currentText(), QStringLiteral("14"));
        QCOMPARE(fixture.labels(QStringLiteral("rightMarginMode")).last(), QStringLiteral("Pixels"));
        fixture.pick(QStringLiteral("rightMarginMode"), QStringLiteral("bars"));
        // Pixels was offered only because the appearance came with it, so it can't be chosen again
        // after leaving it.
        QVERIFY(!fixture.labels(QStringLiteral("rightMarginMode")).contains(QStringLiteral("Pixels")));
        fixture.pick(QStringLiteral("textSize"), QStringLiteral("20"));
        QCOMPARE(fixture.stored(QStringLiteral("textSize")), 20.0);

        dialog->selectTab(NativeChartSettings::symbolTab);
        QCOMPARE(fixture.labels(QStringLiteral("pricePrecision")).size(), 25);
    }

    // The fixture gives no exchange time zone, so the row says that UTC is used instead.
    void theTimeZoneRowOpensThePicker()
    {
        SettingsFixture fixture(settingsAppearance(Json{{"timezone", "exchange"}}));
        NativeChartSettings* dialog = fixture.dialog;
        QCOMPARE(dialog->control<QLabel>(QStringLiteral("timezone-subtitle"))->text(),
                 QStringLiteral("Exchange · UTC fallback"));
        dialog->control<QAbstractButton>(QStringLiteral("setting-timezone"))->click();
        ActionDialog* picker = nullptr;
        QTRY_VERIFY((picker = settingsShownDialog(QStringLiteral("chart-timezone-picker"))) != nullptr);
        auto* content = picker->findChild<NativeChartTimezonePicker*>();
        QTest::keyClicks(content->searchField(), QStringLiteral("tokyo"));
        // Picks the first entry left after the search for "tokyo". The answer reaches the draft
        // later, through the event loop, so the next check polls.
        content->choose(0);
        QTRY_COMPARE(dialog->draft().text(velk::workspace::NativeChartSetting::timezone), QStringLiteral("Asia/Tokyo"));
        QCOMPARE(dialog->control<QLabel>(QStringLiteral("timezone-subtitle"))->text(), QStringLiteral("Asia/Tokyo"));
    }

    // Picker changes go into the draft and the previews while the picker is still open. Cancelling
    // therefore has to undo them actively, and send one more preview so the chart goes back too.
    void colourRowsPreviewAndCancelRestoresTheDraft()
    {
        SettingsFixture fixture(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        // Taken before the picker opens, as the state Cancel must bring back.
        const Json before = dialog->draft().toJson();
        auto* square = dialog->control<QAbstractButton>(QStringLiteral("color-bullColor"));
        QCOMPARE(square->accessibleName(), QStringLiteral("Rising Body color"));
        const QString subtitle = dialog->control<QLabel>(QStringLiteral("color-subtitle-bullColor"))->text();
        QVERIFY(subtitle.startsWith(u'#') && subtitle.endsWith(QStringLiteral(" · 100%")));
        square->click();
        ActionDialog* picker = nullptr;
        QTRY_VERIFY((picker = settingsShownDialog(QStringLiteral("chart-color-picker"))) != nullptr);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Rising Body color"));
        auto* content = picker->findChild<ChartColorPicker*>();
        content->pickSwatch(QStringLiteral("#f23645"));
        QCOMPARE(dialog->draft().text(velk::workspace::NativeChartSetting::bullColor), QStringLiteral("#f23645"));
        QCOMPARE(fixture.previews.last(), dialog->draft());
        // The subtitle follows the live draft, with the hex digits in upper case and the opacity
        // as a percentage.
        content->typeOpacity(QStringLiteral("50"));
        QCOMPARE(dialog->control<QLabel>(QStringLiteral("color-subtitle-bullColor"))->text(),
                 QStringLiteral("#F23645 · 50%"));
        picker->findChild<QPushButton*>(QStringLiteral("color-cancel"))->click();
        QTRY_COMPARE(dialog->draft().toJson(), before);
        QCOMPARE(fixture.previews.last().toJson(), before);

        // Applied this time.
        dialog->control<QAbstractButton>(QStringLiteral("color-bullColor"))->click();
        QTRY_VERIFY((picker = settingsShownDialog(QStringLiteral("chart-color-picker"))) != nullptr);
        picker->findChild<ChartColorPicker*>()->pickSwatch(QStringLiteral("#2962ff"));
        picker->findChild<QPushButton*>(QStringLiteral("color-apply"))->click();
        // The swatch is already in the draft before Apply, so the colour is checked only after the
        // picker has gone, when a wrong restore would show.
        QTRY_VERIFY(!settingsShownDialog(QStringLiteral("chart-color-picker")));
        QCOMPARE(dialog->draft().text(velk::workspace::NativeChartSetting::bullColor), QStringLiteral("#2962ff"));
    }

    // An automatic line has no stored colour. The picker still needs one to start from and shows
    // the automatic colour, but applying it untouched must not turn it into a fixed choice.
    void theSymbolLineCanStayAutomatic()
    {
        SettingsFixture fixture(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::scalesTab);
        QCOMPARE(dialog->control<QLabel>(QStringLiteral("color-subtitle-symbolLineColor"))->text(),
                 QStringLiteral("Automatic"));
        // Clicks the row itself, not the colour square, so the whole row has to act as a button.
        dialog->control<QAbstractButton>(QStringLiteral("color-row-symbolLineColor"))->click();
        ActionDialog* picker = nullptr;
        QTRY_VERIFY((picker = settingsShownDialog(QStringLiteral("chart-color-picker"))) != nullptr);
        QCOMPARE(picker->findChild<ChartColorPicker*>()->hex(), QStringLiteral("#089981"));
        picker->findChild<QPushButton*>(QStringLiteral("color-apply"))->click();
        QTRY_VERIFY(!settingsShownDialog(QStringLiteral("chart-color-picker")));
        QCOMPARE(dialog->draft().symbolLineColor(), std::optional<QString>());
    }

    // Closing the settings while a picker is open must give an empty result and leave the picker
    // without effect, whichever of the two goes first.
    void aPickerThatAnswersAfterTheDialogClosedChangesNothing()
    {
        SettingsFixture fixture(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        dialog->control<QAbstractButton>(QStringLiteral("color-bullColor"))->click();
        ActionDialog* picker = nullptr;
        QTRY_VERIFY((picker = settingsShownDialog(QStringLiteral("chart-color-picker"))) != nullptr);
        // QPointer turns null if the picker is destroyed along with the panel, so the test can
        // tell whether it may still be used.
        QPointer<ChartColorPicker> content = picker->findChild<ChartColorPicker*>();
        QPointer<ActionDialog> shown = picker;
        dialog->cancelButton()->click();
        QTRY_VERIFY(fixture.closed);
        QVERIFY(!fixture.result());
        // Counted after closing, so that only previews sent by the late answer would show up.
        const qsizetype previews = fixture.previews.size();
        // The picker goes with the panel, or answers into a closed dialog.
        if (content && shown) {
            content->pickSwatch(QStringLiteral("#f23645"));
            shown->findChild<QPushButton*>(QStringLiteral("color-apply"))->click();
        }
        QTRY_VERIFY(!settingsShownDialog(QStringLiteral("chart-color-picker")));
        QCOMPARE(fixture.previews.size(), previews);
    }

    void showingCompletesWithTheAppliedAppearance()
    {
        QWidget window;
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1100, 900);
        window.show();
        auto outcome = std::make_shared<SettingsShowOutcome>();
        // The returned task is dropped. A QCoro task starts running at the call and carries on
        // without its handle, so the outcome object is the only link back to the test.
        settingsShow(&window, outcome);
        NativeChartSettings* dialog = nullptr;
        QTRY_VERIFY((dialog = window.window()->findChild<NativeChartSettings*>()) != nullptr);
        dialog->selectTab(NativeChartSettings::canvasTab);
        dialog->control<QCheckBox>(QStringLiteral("setting-crosshair"))->click();
        dialog->applyButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->result);
        // Compared with the opposite of the default, so the test holds whichever way the crosshair
        // is set by default.
        QCOMPARE(outcome->result->flag(velk::workspace::NativeChartSetting::crosshair),
                 !NativeChartAppearance{}.flag(velk::workspace::NativeChartSetting::crosshair));
    }

    // Four ways to close the dialog, of which only Apply may hand back an appearance.
    void applyAndCancelClose_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("applied");
        QTest::newRow("apply") << QStringLiteral("apply") << true;
        QTest::newRow("cancel") << QStringLiteral("cancel") << false;
        QTest::newRow("close button") << QStringLiteral("close") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
    }

    // Makes edits on two tabs before closing, so an applied result has to carry both, including
    // the one whose tab is no longer selected.
    void applyAndCancelClose()
    {
        QFETCH(QString, press);
        QFETCH(bool, applied);
        SettingsFixture fixture(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::statusLineTab);
        dialog->control<QCheckBox>(QStringLiteral("setting-showVolume"))->click();
        dialog->selectTab(NativeChartSettings::canvasTab);
        // Enter is left out on purpose: Apply has to take the typed 20 as it stands and return it
        // as 0.2.
        fixture.type(QStringLiteral("marginTop"), QStringLiteral("20"));
        if (press == QStringLiteral("apply"))
            dialog->applyButton()->click();
        else if (press == QStringLiteral("cancel"))
            dialog->cancelButton()->click();
        else if (press == QStringLiteral("close"))
            dialog->closeButton()->click();
        else
            QTest::keyClick(fixture.panel, Qt::Key_Escape);
        QTRY_VERIFY(fixture.closed);
        QCOMPARE(fixture.result().has_value(), applied);
        if (applied) {
            QCOMPARE(fixture.result()->real(velk::workspace::NativeChartSetting::marginTop), 0.2);
            QVERIFY(fixture.result()->flag(velk::workspace::NativeChartSetting::showVolume)
                    != NativeChartAppearance{}.flag(velk::workspace::NativeChartSetting::showVolume));
        }
    }
};

// The class has Q_OBJECT in a source file, so the generated moc code has to be included below it,
// where the class is fully defined.
VELK_TEST_MAIN(TestNativeChartSettings)

#include "test_native_chart_settings.moc"
