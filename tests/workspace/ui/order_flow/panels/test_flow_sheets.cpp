/*
 * Drives the strong-level details sheet and the flow settings sheet against a fake flow service
 * and checks what they show, store and request. A sheet test opens the stream, builds a window,
 * sends a snapshot carrying sheetsData() and opens a sheet on the stream's controller. Clicks and
 * combo choices then change controller->settings, and the labels, the settings or the count in
 * _stream.views() show the effect. The window must exist before settingsBody() or choose() is
 * called. The service is started once, while the window and the stream are dropped after each test
 * row.
 */
#include "tests/support/order_flow_stream.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/order_flow/panels/flow_level_details.h"
#include "workspace/ui/order_flow/panels/flow_settings_sheet.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using velk::Json;
using velk::order_flow::FlowLevelCoverage;
using velk::order_flow::FlowSettings;
using velk::order_flow::FlowStrongContext;
using velk::ui::VelkBottomSheet;
using namespace velk::testing::order_flow;

namespace {

// Time base in milliseconds. It is a multiple of 5000, so bars counted back in 5-second steps stay
// on bar boundaries, and the divisions by 1000 below lose nothing.
constexpr qint64 sheetsAt = 1'767'225'660'000;

// Prices are in hundredths: bottom 234400 and top 234550 must appear as 2344.00 and 2345.50. The
// bull flag makes the zone read as Demand, and 3600 seconds reads as H1. Times here are in
// seconds.
Json sheetsZone()
{
    return Json{{"instrumentId", "of_7e3140c9"}, {"feedId", "gold-primary"}, {"id", "zone-1"}, {"bull", true},
                {"timeframeSeconds", 3600}, {"top", 234'550}, {"bottom", 234'400}, {"from", (sheetsAt - 600'000) / 1000},
                {"confirmedAt", (sheetsAt - 500'000) / 1000}, {"confluenceTimeframes", Json::array({3600})},
                {"reasons", Json::array({"Fresh zone"})}};
}

// A message of ten 5-second bars with a strong-level context for M15 and H1.
Json sheetsData(Json levels, const char* state = "ready", const char* m15 = "insufficient_history")
{
    // Counting i down from 9 puts the oldest bar first, at sheetsAt - 45000, which is the start
    // also passed to v2Data. The last bar is at sheetsAt itself.
    Json bars = Json::array();
    for (int i = 9; i >= 0; --i) {
        bars.push_back(v2Bar(sheetsAt - i * 5000));
    }
    Json coverage = Json::array({Json{{"timeframeSeconds", 900}, {"completedBars", 120}, {"state", m15}},
                                 Json{{"timeframeSeconds", 3600}, {"completedBars", 300}, {"state", "ready"}}});
    // The levels may be any Json value, not just an array, so a test can pass a string and make
    // the context unreadable while the coverage beside it stays well formed.
    Json strong{{"enabled", true},         {"instrumentId", "of_7e3140c9"}, {"feedId", "gold-primary"},
                {"mode", "scalping"},      {"asOf", sheetsAt / 1000},       {"levels", std::move(levels)},
                {"coverage", coverage},    {"state", state}};
    return v2Data(sheetsAt, 5000, sheetsAt - 45000, bars, Json{{"strongLevels", strong}, {"bookReady", true}});
}

QString sheetsLabel(QWidget* root, const QString& key)
{
    auto* label = root->findChild<QLabel*>(key);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class TestFlowSheets : public QObject {
    Q_OBJECT

    FlowStream _stream;
    std::unique_ptr<QWidget> _window;

    QWidget* window(bool dark = false)
    {
        // The height of 900 enters the sheet checks: 0.78 × 900 is 702, which the limit cuts to
        // 640, and 765 is 0.85 × 900. The assignment also destroys an earlier window with its
        // sheets.
        _window = themedWindow(dark, QSize(1000, 900));
        return _window.get();
    }

    // The settings sheet's body as it is now (it is replaced at every edit).
    QWidget* settingsBody() const
    {
        auto* sheet = _window->findChild<VelkBottomSheet*>();
        return sheet ? sheet->content() : nullptr;
    }

    void choose(const QString& key, int index)
    {
        auto* box = settingsBody()->findChild<QComboBox*>(key);
        QVERIFY2(box, qPrintable(key));
        box->setCurrentIndex(index);
        // Qt emits activated() for a user's choice but not for setCurrentIndex(), so it is sent by
        // hand, after the new index is in place.
        Q_EMIT box->activated(index);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_stream.startService()); }
    void cleanup()
    {
        // The window goes first, so the sheets that were given the controller's raw pointer are
        // gone before the stream closes.
        _window.reset();
        _stream.close();
    }
    void cleanupTestCase() { _stream.f.api.reset(); }

    // The rows also fix which reason wins: a hidden setting beats a ready state with one zone, and
    // a context that does not match the selection reads as updating even when its state is ready.
    void summary_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<int>("zones");
        QTest::addColumn<QString>("text");
        QTest::newRow("hidden") << false << QStringLiteral("ready") << true << 1 << QStringLiteral("Levels hidden");
        QTest::newRow("unavailable") << true << QStringLiteral("unavailable") << true << 0 << QStringLiteral("Higher-timeframe context unavailable");
        QTest::newRow("updating") << true << QStringLiteral("ready") << false << 0 << QStringLiteral("Updating context\u2026");
        QTest::newRow("no source") << true << QStringLiteral("no_eligible_timeframe") << true << 0
                                   << QStringLiteral("Choose a source at or above this chart timeframe");
        QTest::newRow("waiting") << true << QStringLiteral("warming_up") << true << 0 << QStringLiteral("Waiting for confirmed source history");
        QTest::newRow("one zone") << true << QStringLiteral("ready") << true << 1 << QStringLiteral("1 strong zone \u00B7 2/2 sources ready");
        QTest::newRow("two zones") << true << QStringLiteral("ready") << true << 2 << QStringLiteral("2 strong zones \u00B7 2/2 sources ready");
    }

    void summary()
    {
        QFETCH(bool, shown);
        QFETCH(QString, state);
        QFETCH(bool, matches);
        QFETCH(int, zones);
        QFETCH(QString, text);
        FlowSettings settings;
        settings.strongLevels = shown;
        FlowStrongContext context;
        context.state = state;
        context.coverage = {FlowLevelCoverage{900, 120, QStringLiteral("ready")},
                            FlowLevelCoverage{3600, 300, QStringLiteral("ready")}};
        QCOMPARE(velk::order_flow::flowLevelSummary(context, settings, zones, matches), text);
    }

    void levelDetails()
    {
        QVERIFY(_stream.open());
        QWidget* root = window();
        // Without a message the sheet does not open.
        QVERIFY(!velk::order_flow::openFlowLevelDetails(root, _stream.controller.get()));
        // The setting is in milliseconds and the message in seconds: 900000 and 3600000 are the
        // 900 and 3600 of the coverage. It is set before the message is sent, so the context fits
        // the selection and the summary does not read as updating.
        _stream.controller->settings.levelTimeframes = {900000, 3600000};
        QVERIFY(_stream.send(snapshot(2, 1, sheetsData(Json::array({sheetsZone()})))));
        QPushButton* button = velk::order_flow::flowLevelsButton(_stream.controller.get(), root);
        QCOMPARE(button->objectName(), QStringLiteral("flow-strong-levels"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto* sheet = root->findChild<VelkBottomSheet*>();
        QVERIFY(sheet);
        // min(0.78 × 900, 640) high, no handle.
        QCOMPARE(sheet->panel()->height(), 640);
        QVERIFY(!sheet->handle());
        QCOMPARE(sheetsLabel(sheet, QStringLiteral("flow-level-summary")),
                 QStringLiteral("1 strong zone \u00B7 1/2 sources ready"));
        // Row 0 is the first coverage entry, M15. The labels are searched inside the row, because
        // the zone row uses the names title and subtitle too.
        QWidget* coverage = sheet->findChild<QWidget*>(QStringLiteral("flow-level-coverage-0"));
        QCOMPARE(sheetsLabel(coverage, QStringLiteral("title")), QStringLiteral("M15 \u00B7 insufficient history"));
        QCOMPARE(sheetsLabel(coverage, QStringLiteral("subtitle")), QStringLiteral("120 completed source candles"));
        QWidget* zone = sheet->findChild<QWidget*>(QStringLiteral("flow-level-zone-0"));
        QCOMPARE(sheetsLabel(zone, QStringLiteral("title")), QStringLiteral("H1 \u00B7 Demand"));
        // Just the start is compared, which leaves the formatted confirmation time open. The lower
        // price comes first although the message lists top before bottom.
        QVERIFY(sheetsLabel(zone, QStringLiteral("subtitle")).startsWith(QStringLiteral("2344.00\u20132345.50 USD\nConfirmed ")));
        QVERIFY(sheet->findChild<QPushButton*>(QStringLiteral("flow-level-fit"))->isEnabled());

        // M5 on: the list grows in order and a view is asked for; until the
        // service answers for the new selection the summary says so.
        const qsizetype views = _stream.views().size();
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("flow-level-tf-300")), Qt::LeftButton);
        QCOMPARE(_stream.controller->settings.levelTimeframes, (QList<qint64>{300000, 900000, 3600000}));
        _stream.advance(200);
        QTRY_COMPARE(_stream.views().size(), views + 1);
        QTRY_COMPARE(sheetsLabel(sheet, QStringLiteral("flow-level-summary")), QStringLiteral("Updating context\u2026"));
        // The zone received earlier belongs to the old selection, so it is not offered meanwhile:
        // Fit is off and the no-zones label is present.
        QVERIFY(!sheet->findChild<QPushButton*>(QStringLiteral("flow-level-fit"))->isEnabled());
        QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("flow-level-none")));

        // An unreadable context: no coverage, the no-zones text, Fit disabled.
        QVERIFY(_stream.send(snapshot(2, 2, sheetsData(Json("broken")))));
        // A string in place of the levels array spoils the whole context: the coverage in the same
        // message is intact, yet its rows disappear too.
        QTRY_COMPARE(sheetsLabel(sheet, QStringLiteral("flow-level-summary")),
                     QStringLiteral("Higher-timeframe context unavailable"));
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("flow-level-coverage-0")));
        QVERIFY(!sheet->findChild<QPushButton*>(QStringLiteral("flow-level-fit"))->isEnabled());

        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("flow-level-done")), Qt::LeftButton);
        QTRY_VERIFY(!root->findChild<VelkBottomSheet*>());
    }

    void settingsEntries()
    {
        QVERIFY(_stream.open(Json{{"heatGroup", 3}, {"bubbleLarge", 35}, {"minDepth", 50}}));
        QWidget* root = window(true);
        QVERIFY(_stream.send(snapshot(2, 1, sheetsData(Json::array()))));
        VelkBottomSheet* sheet = velk::order_flow::openFlowSettingsSheet(root, _stream.controller.get());
        QVERIFY(sheet->handle());
        QVERIFY(sheet->panel()->height() <= 765);
        QCOMPARE(comboEntries(settingsBody(), QStringLiteral("flow-setting-heatGroup")),
                 (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")}));
        // A stored size outside the standard choices is added at the end here, whereas the heat
        // group above puts its extra 3 in front. Auto stays first.
        QCOMPARE(comboEntries(settingsBody(), QStringLiteral("flow-setting-bubbleLarge")),
                 (QStringList{QStringLiteral("Auto"), QStringLiteral("1 XAU"), QStringLiteral("2 XAU"), QStringLiteral("5 XAU"), QStringLiteral("10 XAU"), QStringLiteral("20 XAU"), QStringLiteral("50 XAU"), QStringLiteral("100 XAU"), QStringLiteral("35 XAU")}));
        QWidget* minDepth = settingsBody()->findChild<QWidget*>(QStringLiteral("flow-setting-minDepth"));
        QCOMPARE(sheetsLabel(minDepth, QStringLiteral("title")), QStringLiteral("Hide resting size under (XAU) \u00B7 50.0"));
        auto* slider = minDepth->findChild<QSlider*>();
        QCOMPARE(slider->value(), slider->maximum());
        // Moving it replaces the value.
        slider->setValue(slider->maximum() / 2);
        // Half the range gives 5.0, so on a linear scale from zero the end stands for 10. The
        // stored 50 lay past it: the slider rested at its end while the title kept 50.0.
        QCOMPARE(_stream.controller->settings.minDepth, 5.0);

        // A swatch sets both colours and moves the ring.
        QTest::mouseClick(settingsBody()->findChild<QAbstractButton*>(QStringLiteral("flow-palette-1")), Qt::LeftButton);
        QCOMPARE(_stream.controller->settings.buyColor, qint64(0xFF75B6EE));
        QCOMPARE(_stream.controller->settings.sellColor, qint64(0xFFEBA45B));
        // The macro evaluates the whole expression again at each try, so it finds the swatch in
        // the new body once the old one has been replaced.
        QTRY_VERIFY(settingsBody()->findChild<QAbstractButton*>(QStringLiteral("flow-palette-1"))->property("ringed").toBool());
        QVERIFY(!settingsBody()->findChild<QAbstractButton*>(QStringLiteral("flow-palette-0"))->property("ringed").toBool());

        // Reset shows the defaults at once.
        choose(QStringLiteral("flow-style"), 1);
        QCOMPARE(_stream.controller->settings.preset, QStringLiteral("Intraday"));
        QTest::mouseClick(settingsBody()->findChild<QPushButton*>(QStringLiteral("flow-settings-reset")), Qt::LeftButton);
        QCOMPARE(_stream.controller->settings.buyColor, qint64(0xFF26B9A4));
        QCOMPARE(settingsBody()->findChild<QComboBox*>(QStringLiteral("flow-style"))->currentText(),
                 QStringLiteral("Scalping \u00B7 5s"));
        QVERIFY(settingsBody()->findChild<QAbstractButton*>(QStringLiteral("flow-palette-0"))->property("ringed").toBool());
        // With the stored 3 reset, its extra entry is gone and the list starts at the standard 1.
        QCOMPARE(comboEntries(settingsBody(), QStringLiteral("flow-setting-heatGroup")).first(), QStringLiteral("1"));
    }

    // An index of 0 or more picks that combo entry, -1 clicks the named button and -2 moves a
    // slider. The view column tells whether the edit must ask the service for a new view.
    void settingsViews_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("view");
        QTest::newRow("heat grouping") << QStringLiteral("flow-setting-heatGroup") << 3 << true;
        QTest::newRow("timezone") << QStringLiteral("flow-timezone") << 1 << true;
        QTest::newRow("tick grouping") << QStringLiteral("flow-setting-group") << 3 << true;
        QTest::newRow("ratio") << QStringLiteral("flow-setting-ratio") << 3 << true;
        QTest::newRow("minimum quantity") << QStringLiteral("flow-setting-minQuantity") << 2 << true;
        QTest::newRow("stack") << QStringLiteral("flow-setting-stack") << 3 << true;
        QTest::newRow("value area") << QStringLiteral("flow-setting-valueArea") << 0 << true;
        // From this row on the edit must stay local: the settings change, but no view may be
        // requested.
        QTest::newRow("footprint values") << QStringLiteral("flow-setting-numbers") << 2 << false;
        QTest::newRow("ladder grouping") << QStringLiteral("flow-setting-depthGroup") << 4 << false;
        QTest::newRow("bubble size") << QStringLiteral("flow-setting-bubbleLarge") << 3 << false;
        QTest::newRow("split") << QStringLiteral("flow-setting-split") << -1 << false;
        QTest::newRow("large bubbles only") << QStringLiteral("flow-setting-bubbleFilter") << -1 << false;
        QTest::newRow("imbalance line") << QStringLiteral("flow-setting-imbalance") << -1 << false;
        QTest::newRow("palette") << QStringLiteral("flow-palette-2") << -1 << false;
        QTest::newRow("slider") << QStringLiteral("flow-setting-intensity") << -2 << false;
    }

    void settingsViews()
    {
        QFETCH(QString, key);
        QFETCH(int, index);
        QFETCH(bool, view);
        QVERIFY(_stream.open());
        QWidget* root = window();
        QVERIFY(_stream.send(snapshot(2, 1, sheetsData(Json::array()))));
        velk::order_flow::openFlowSettingsSheet(root, _stream.controller.get());
        // Requests still due from opening the sheet are let out before the baseline is taken, so
        // they are not counted as the edit's own.
        _stream.advance(200);
        const qsizetype before = _stream.views().size();
        const Json stored = _stream.controller->settings.toStored();
        if (index >= 0) {
            choose(key, index);
        } else if (index == -1) {
            QTest::mouseClick(settingsBody()->findChild<QAbstractButton*>(key), Qt::LeftButton);
        } else {
            auto* slider = settingsBody()->findChild<QWidget*>(key)->findChild<QSlider*>();
            slider->setValue(slider->value() + 100);
        }
        // Without this check the rows that expect no request would also pass when the control did
        // nothing, for instance a slider already at its end.
        QVERIFY2(_stream.controller->settings.toStored() != stored, "the edit changed nothing");
        _stream.advance(200);
        // An unwanted request gives no signal to wait for, so it gets a short time to arrive.
        QTest::qWait(20);
        QCOMPARE(_stream.views().size(), before + (view ? 1 : 0));
    }
};

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included here, after the
// class is complete.
VELK_TEST_MAIN(TestFlowSheets)
#include "test_flow_sheets.moc"
