/*
 * Drives the chart card inside a whole terminal page that talks to a scripted service. A CardDesk
 * builds the account and the page. Clicks and hand-made events then change the page state, and the
 * tests read the outcome from that state, from the canvas's painter and from the chart requests
 * the service recorded. Loading is asynchronous, so a test waits for loaded() before it counts
 * requests or inspects what was drawn. Changes to the scripted chart take effect with the next
 * chart that is fetched.
 */
#include "app/terminal_ui/compact_chart_card.h"
#include "app/terminal_ui/study_settings_dialog.h"
#include "app/terminal_ui/terminal_page.h"
#include "tests/support/screenshots.h"
#include "tests/support/terminal_account.h"
#include "tests/support/test_main.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using velk::Json;
using velk::app::CompactChartCanvas;
using velk::app::CompactChartCard;
using velk::app::StudySettingsDialog;
using velk::app::TerminalPage;
using velk::app::TerminalPageInputs;
using velk::app::TerminalPageServices;
using velk::app::TerminalPageState;
using velk::testing::FakeService;
using velk::testing::RecordedRequest;
using velk::testing::TerminalAccount;
namespace cardKeys = velk::app::chart_card_keys;

// `count` one-minute candles ending a minute before the fixture's newest.
Json cardCandles(int count)
{
    // Times run from last - 60 × count up to last - 60. The middle price climbs by 0.6 a bar and
    // falls back every 17 bars, and closes alternate below and above the open, always within high
    // and low.
    Json candles = Json::array();
    const qint64 last = 1767224700;
    for (int index = 0; index < count; ++index) {
        const double mid = 2640 + (index % 17) * 0.6;
        candles.push_back(Json{{"time", last - 60 * (count - index)},
                               {"open", mid},
                               {"high", mid + 1.2},
                               {"low", mid - 1.1},
                               {"close", mid + (index % 2 ? 0.5 : -0.4)},
                               {"volume", 100 + index},
                               {"complete", true}});
    }
    return candles;
}

// The wide page on the scripted account.
struct CardDesk {
    // The page is given pointers into the account, so the account is declared first and outlives
    // it.
    TerminalAccount account;
    std::unique_ptr<TerminalPage> page;

    explicit CardDesk(FakeService& fake, int candles = 0) : account(fake)
    {
        // Done before the page exists, so its first chart already has these candles. A count of 0
        // keeps the fixture's own chart.
        if (candles > 0) {
            account.chart["candles"] = cardCandles(candles);
        }
        TerminalPageInputs inputs{account.session(), account.catalog(), account.rig().account, {}, {}};
        page = std::make_unique<TerminalPage>(account.api(), std::move(inputs),
                                              TerminalPageServices{&account.service.lifecycle, &account.rig().device});
        page->resize(1200, 820);
        page->show();
    }
    // Takes the page down while everything it points to is still alive.
    ~CardDesk() { page.reset(); }

    TerminalPageState& state() const { return page->state(); }
    CompactChartCard* card() const { return page->chartCard(); }
    CompactChartCanvas* canvas() const { return card()->canvas(); }
    // True once the state and a frame have arrived and neither the book nor the chart is loading.
    // A click that asks for a chart makes it false again until the answer is in.
    bool loaded() const
    {
        return state().terminalState() && state().frame() && !state().bookLoading() && !state().chartLoading();
    }
    // The bodies of the chart POSTs in the order recorded, so last() is the newest request and a
    // change in size shows that the card asked again.
    QList<Json> bodies() const
    {
        QList<Json> found;
        for (const RecordedRequest& request : account.service.fake.requestsTo(QStringLiteral("/api/mobile/chart"))) {
            if (request.method == "POST") {
                found.append(velk::models::decodeJson(request.body));
            }
        }
        return found;
    }
    // The key is the object name of a QToolButton in the card and must exist, as the lookup result
    // is used directly.
    void press(const char* key) const
    {
        QTest::mouseClick(card()->findChild<QToolButton*>(QLatin1String(key)), Qt::LeftButton);
    }
    // The keys of the overlays the canvas's painter was given.
    QStringList drawnOverlays() const
    {
        QStringList keys;
        // There is no painter before the first chart is drawn, nor while the chart is shown as
        // unavailable.
        if (!canvas()->painter()) {
            return keys;
        }
        // The working list is what remains after layer filtering. Records with no key, or one that
        // is not a string, are passed over.
        for (const Json& record : canvas()->painter()->workingList()) {
            const Json& key = record.value("key", Json());
            if (key.is_string()) {
                keys.append(QString::fromStdString(key.get<std::string>()));
            }
        }
        return keys;
    }
};

class CompactChartCardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> _fake;

private Q_SLOTS:
    // Runs before every test and every data row, so each starts with an empty record of requests.
    void init()
    {
        _fake = std::make_unique<FakeService>();
        QVERIFY(_fake->start());
    }

    // The desk is a local of the test and is gone by now, so the page never outlives its service.
    void cleanup() { _fake.reset(); }

    void theLayerFilter_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("quenzar");
        QTest::addColumn<bool>("tolvern");
        QTest::addColumn<bool>("drawn");
        // Custom layers stay out even with both indicators shown.
        QTest::newRow("custom, all shown") << QStringLiteral("custom:tolvern-x") << true << true << false;
        // The two flags are set against each other here, so a filter that looked at the wrong one
        // would fail.
        QTest::newRow("tolvern shown") << QStringLiteral("tolvern-signal") << false << true << true;
        QTest::newRow("tolvern hidden") << QStringLiteral("tolvern-signal") << true << false << false;
        // Strategy, trade and reviewOrders layers belong to neither indicator and are drawn with
        // both hidden.
        QTest::newRow("strategy, both hidden") << QStringLiteral("strategy-entry") << false << false << true;
        QTest::newRow("trade, both hidden") << QStringLiteral("trade-1") << false << false << true;
        QTest::newRow("reviewOrders, both hidden") << QStringLiteral("reviewOrders:7") << false << false << true;
        // Keys of no other kind, and a missing key, follow the quenzar flag.
        QTest::newRow("anything else, quenzar hidden") << QStringLiteral("quenzar-zone") << false << true << false;
        QTest::newRow("no key, quenzar shown") << QString() << true << false << true;
    }

    void theLayerFilter()
    {
        QFETCH(QString, key);
        QFETCH(bool, quenzar);
        QFETCH(bool, tolvern);
        QFETCH(bool, drawn);
        QCOMPARE(velk::app::visibleLayer(key, quenzar, tolvern), drawn);
    }

    void zoomWheelAndPinchNeverAskForAChart()
    {
        CardDesk desk(*_fake);
        QTRY_VERIFY(desk.loaded() && desk.canvas()->painter());
        // Counted after loading, so the page's own first requests are not mistaken for ones caused
        // by zooming.
        const int posts = desk.bodies().size();
        desk.press(cardKeys::zoomIn);
        desk.press(cardKeys::zoomIn);
        // Each press divides the bars in view by 1.3, so two give 90 / 1.69, about 53.25. The
        // count stays fractional and is not rounded.
        QVERIFY(qAbs(desk.state().visibleBars() - 90 / 1.69) < 1e-9);
        desk.state().setView(25, 0, 25);
        desk.press(cardKeys::zoomIn);
        // 25 / 1.3 is about 19.2, below the minimum of 20.
        QCOMPARE(desk.state().visibleBars(), 20.0);
        desk.state().setView(300, 0, 300);
        desk.press(cardKeys::zoomOut);
        desk.press(cardKeys::zoomOut);
        // 300 × 1.3 is 390 and a second press would give 507, past the maximum of 400.
        QCOMPARE(desk.state().visibleBars(), 400.0);

        const QPointF middle(desk.canvas()->width() / 2.0, desk.canvas()->height() / 2.0);
        const auto wheel = [&](int amount) {
            // An angle delta of 120 is one notch of an ordinary wheel; the pixel delta is left
            // empty.
            QWheelEvent event(middle, desk.canvas()->mapToGlobal(middle), QPoint(), QPoint(0, amount), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(desk.canvas(), &event);
        };
        desk.state().setView(100, 0, 100);
        wheel(-120);
        // One notch changes the count by 12 percent of its value: 100 becomes 112 when turned down
        // and 88 when turned up.
        QVERIFY(qAbs(desk.state().visibleBars() - 112) < 1e-9);
        desk.state().setView(100, 0, 100);
        wheel(120);
        QVERIFY(qAbs(desk.state().visibleBars() - 88) < 1e-9);

        desk.state().setView(90, 0, 90);
        const auto gesture = [&](Qt::NativeGestureType type, double value) {
            // Sent straight to the canvas, since a test has no trackpad to produce native
            // gestures.
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, middle, middle,
                                      desk.canvas()->mapToGlobal(middle), value, QPointF());
            QCoreApplication::sendEvent(desk.canvas(), &event);
        };
        gesture(Qt::BeginNativeGesture, 0);
        gesture(Qt::ZoomNativeGesture, -0.5);
        // A zoom value is a change in scale, so -0.5 means a factor of 0.5 and 90 / 0.5 = 180
        // bars.
        QVERIFY(qAbs(desk.state().visibleBars() - 180) < 1e-9);
        gesture(Qt::EndNativeGesture, 0);

        desk.press(cardKeys::reset);
        QCOMPARE(desk.state().visibleBars(), 90.0);
        QCOMPARE(desk.state().scrollOffset(), 0.0);
        // Runs the event loop for a moment so that a request set off by any of this would have
        // been recorded before the count is compared.
        QTest::qWait(50);
        QCOMPARE(desk.bodies().size(), posts);
    }

    void timeframeChipsAskForTheirChart()
    {
        CardDesk desk(*_fake);
        QTRY_VERIFY(desk.loaded());
        QList<QPushButton*> chips = desk.card()->chips();
        QCOMPARE(chips.size(), 7);
        QVERIFY(chips[0]->isChecked());
        // A zoom other than the default 90 is set, so that keeping it can be told from resetting
        // it.
        desk.state().setView(120, 0, 120);
        desk.state().setCrosshair(QPointF(40, 40));
        // The slow answer holds the card in its loading state long enough to check it.
        desk.account.delayMs.insert(QStringLiteral("/api/mobile/chart"), 300);
        QTest::mouseClick(chips[6], Qt::LeftButton);
        QVERIFY(desk.state().chartLoading());
        // No chip can be pressed while a chart is on its way, so a second timeframe cannot be
        // asked for meanwhile.
        for (QPushButton* chip : chips) {
            QVERIFY(!chip->isEnabled());
        }
        // The crosshair points into the old bars and is cleared, while the zoom is kept.
        QVERIFY(!desk.state().crosshair());
        QCOMPARE(desk.state().visibleBars(), 120.0);
        QTRY_VERIFY(desk.loaded());
        QCOMPARE(desk.bodies().last()["timeframe"], Json("D"));
        QVERIFY(chips[6]->isChecked() && !chips[0]->isChecked() && chips[0]->isEnabled());
    }

    void hidingAndRemovingIndicatorsChangesTheRequestAndTheLayers()
    {
        CardDesk desk(*_fake);
        Json shape{{"group", "custom:mine"}, {"type", "line"}};
        // Set before the first wait lets the event loop run, so the first chart drawn already has
        // the extra shape and overlay.
        desk.account.chart["shapes"] = Json::array({shape});
        Json review = desk.account.chart["overlays"][0];
        review["key"] = "reviewOrders-1";
        desk.account.chart["overlays"].push_back(review);
        QTRY_VERIFY(desk.loaded() && desk.canvas()->painter());
        // Only the first three are compared, as the list may hold further layers after the chart's
        // own overlays.
        QCOMPARE(desk.drawnOverlays().mid(0, 3), (QStringList{QStringLiteral("quenzar-zone-1"),
                                                              QStringLiteral("tolvern-signal-4"),
                                                              QStringLiteral("reviewOrders-1")}));
        // The custom shape was in the chart but is filtered out of what is drawn.
        QVERIFY(desk.canvas()->drawnPayload()->at("shapes").empty());

        // Hiding tolvern asks for the chart without it and stops drawing its layers.
        const int posts = desk.bodies().size();
        // The argument picks the indicator, true for quenzar and false for tolvern. The buttons in
        // a row are show or hide at 0, settings at 1 and remove at 2.
        QTest::mouseClick(desk.card()->studyButtons(false)[0], Qt::LeftButton);
        QTRY_VERIFY(desk.loaded() && desk.bodies().size() == posts + 1);
        QCOMPARE(desk.bodies().last()["tolvernEnabled"], Json(false));
        QCOMPARE(desk.bodies().last()["quenzarEnabled"], Json(true));
        QCOMPARE(desk.card()->studyButtons(false)[0]->toolTip(), QStringLiteral("Show Tolvern Order Flow"));
        QCOMPARE(desk.card()->studyButtons(true)[0]->toolTip(), QStringLiteral("Hide Quenzar Concept"));
        QCOMPARE(desk.card()->studyButtons(true)[2]->accessibleName(),
                 QStringLiteral("Remove Quenzar Concept from chart"));
        QStringList drawn = desk.drawnOverlays();
        QVERIFY(drawn.contains(QStringLiteral("quenzar-zone-1")) && !drawn.contains(QStringLiteral("tolvern-signal-4")));
        QTest::mouseClick(desk.card()->studyButtons(true)[0], Qt::LeftButton);
        QTRY_VERIFY(desk.loaded() && desk.bodies().size() == posts + 2);
        drawn = desk.drawnOverlays();
        // With both indicators hidden the reviewOrders overlay is still drawn.
        QVERIFY(drawn.contains(QStringLiteral("reviewOrders-1")) && !drawn.contains(QStringLiteral("quenzar-zone-1")));

        // Removing both leaves only the add button, which brings them back as they were.
        QTest::mouseClick(desk.card()->studyButtons(true)[2], Qt::LeftButton);
        QTRY_VERIFY(desk.loaded());
        QTest::mouseClick(desk.card()->studyButtons(false)[2], Qt::LeftButton);
        QTRY_VERIFY(desk.loaded());
        QVERIFY(desk.card()->studyRow(true)->isHidden() && desk.card()->studyRow(false)->isHidden());
        auto* add = desk.card()->findChild<QPushButton*>(QLatin1String(cardKeys::addIndicators));
        QVERIFY(!add->isHidden());
        const int before = desk.bodies().size();
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(desk.loaded());
        // One press restores both indicators with a single request.
        QCOMPARE(desk.bodies().size(), before + 1);
        QVERIFY(!desk.card()->studyRow(true)->isHidden() && !desk.card()->studyRow(false)->isHidden() && add->isHidden());
        // Quenzar returns still hidden: its button offers to show it, and the request leaves it
        // disabled.
        QCOMPARE(desk.card()->studyButtons(true)[0]->toolTip(), QStringLiteral("Show Quenzar Concept"));
        QCOMPARE(desk.bodies().last()["quenzarEnabled"], Json(false));
    }

    void aDragStaysWithinTheBars()
    {
        CardDesk desk(*_fake, 300);
        QTRY_VERIFY(desk.loaded() && desk.canvas()->painter());
        CompactChartCanvas* canvas = desk.canvas();
        const int posts = desk.bodies().size();
        // Taken from the same geometry code for 300 bars with 90 in view. It must be above 0, or
        // the drag would have nowhere to go.
        const double most = velk::app::ChartGeometry::maximumOffset(300, QSizeF(canvas->size()), 90);
        QVERIFY(most > 0);
        const QPoint start(canvas->width() / 2, canvas->height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, start);
        // Right: older bars, up to the oldest.
        for (int step = 1; step <= 40; ++step) {
            // A move has no button of its own but reports the left one as held; the hover further
            // down reports none. Only the local position changes from step to step.
            QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + step * 60, start.y()), canvas->mapToGlobal(QPointF(start)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &move);
        }
        // The pointer has gone 2,400 px, twice the width of the page, and the offset stops at its
        // limit.
        QCOMPARE(desk.state().scrollOffset(), most);
        // Goes back past the starting point and as far again to the left, which must stop at the
        // newest bar and not run into negative offsets.
        for (int step = 39; step >= -40; --step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + step * 60, start.y()), canvas->mapToGlobal(QPointF(start)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &move);
        }
        QCOMPARE(desk.state().scrollOffset(), 0.0);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, start);
        // A drag leaves no crosshair behind.
        QVERIFY(!desk.state().crosshair());

        // Hover places the crosshair; a long press too, until it ends.
        QMouseEvent hover(QEvent::MouseMove, QPointF(30, 40), canvas->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &hover);
        QCOMPARE(desk.state().crosshair(), std::optional<QPointF>(QPointF(30, 40)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(canvas, &leave);
        QVERIFY(!desk.state().crosshair());
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // Moves the fixture's clock forward with the pointer still, so the long press needs no
        // real waiting.
        desk.account.rig().device.advance(2'000);
        QCOMPARE(desk.state().crosshair(), std::optional<QPointF>(QPointF(50, 60)));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QVERIFY(!desk.state().crosshair());
        QCOMPARE(desk.bodies().size(), posts);
        velk::testing::saveScreenshot(desk.page->grab().toImage(), QStringLiteral("terminal_chart_card_wide"));
    }

    void theSettingsDialogChecksItsFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // An empty message marks a row whose value is accepted. The others give a field, a bad
        // text and the message expected beside that field.
        QTest::newRow("whole above its range") << QStringLiteral("swingLength") << QStringLiteral("2001")
                                               << QStringLiteral("Enter a valid whole number.");
        QTest::newRow("whole, not whole") << QStringLiteral("swingLength") << QStringLiteral("20.5")
                                          << QStringLiteral("Enter a valid whole number.");
        // The session offset may be negative, so this row tests its lower limit and not the sign.
        QTest::newRow("offset below its range") << QStringLiteral("sessionOffset") << QStringLiteral("-13")
                                                << QStringLiteral("Enter a valid whole number.");
        QTest::newRow("share below its range") << QStringLiteral("dedupePct") << QStringLiteral("0.005")
                                               << QStringLiteral("Enter a valid number.");
        QTest::newRow("share above its range") << QStringLiteral("dedupePct") << QStringLiteral("1.5")
                                               << QStringLiteral("Enter a valid number.");
        QTest::newRow("accepted") << QStringLiteral("swingLength") << QStringLiteral("12") << QString();
    }

    void theSettingsDialogChecksItsFields()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The type of each default decides its editor: a bool gives a switch, a string a choice,
        // an integer a whole-number field and a fraction a decimal field.
        const Json defaults = Json{{"showHTF", true}, {"style", "Middle"}, {"swingLength", 10}, {"sessionOffset", 0},
                                   {"dedupePct", 0.5}};
        // Only swingLength has a saved value, so 14 must win over the default 10, while the other
        // fields fall back to the defaults.
        StudySettingsDialog dialog(QStringLiteral("Quenzar Concept"), Json{{"swingLength", 14}}, defaults);
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("study-label"))) {
            labels.append(label->text());
        }
        // Labels come from the keys, split before each capital, which is why "showHTF" reads "Show
        // H T F". They keep the order of the defaults and are not sorted.
        QCOMPARE(labels, (QStringList{QStringLiteral("Show H T F"), QStringLiteral("Style"),
                                      QStringLiteral("Swing Length"), QStringLiteral("Session Offset"),
                                      QStringLiteral("Dedupe Pct")}));
        auto* style = dialog.findChild<QComboBox*>(QStringLiteral("study-choice-style"));
        QCOMPARE(style->itemText(0), QStringLiteral("Middle"));
        QCOMPARE(style->count(), 20);
        QVERIFY(dialog.findChild<QAbstractButton*>(QStringLiteral("study-switch-showHTF"))->isChecked());
        auto* field = dialog.findChild<QLineEdit*>(u"study-field-" + key);
        if (key == u"swingLength") {
            QCOMPARE(field->text(), QStringLiteral("14"));
        }
        field->setText(text);
        // Written in every row. When dedupePct is the field under test its text has to be
        // repeated, or this line would replace the bad value with a good one.
        dialog.findChild<QLineEdit*>(QStringLiteral("study-field-dedupePct"))->setText(
            key == u"dedupePct" ? text : QStringLiteral("0.25"));
        dialog.apply();
        if (message.isEmpty()) {
            QVERIFY(dialog.result());
            // Besides the value, the number type has to survive the trip through text: 12 stays an
            // integer and 0.25 a fraction.
            QVERIFY(dialog.result()->at("swingLength").is_number_integer());
            QCOMPARE(dialog.result()->at("swingLength"), Json(12));
            QVERIFY(dialog.result()->at("dedupePct").is_number_float());
            QCOMPARE(dialog.result()->at("dedupePct"), Json(0.25));
            return;
        }
        // One bad field is enough to withhold the whole result, even though the rest are valid.
        QVERIFY(!dialog.result());
        auto* shown = dialog.findChild<QLabel*>(u"study-message-" + key);
        QCOMPARE(shown->text(), message);
        QVERIFY(!shown->isHidden());
    }

    void resettingAndCancellingChangesNothing()
    {
        CardDesk desk(*_fake);
        QTRY_VERIFY(desk.loaded());
        // A saved length of 50 differs from the default of 200, so the dialog shows which of the
        // two it has loaded. Setting it here asks for no chart by itself.
        desk.state().setIndicatorSettings(true, Json{{"ema", false}, {"length", 50}});
        const Json before = desk.state().quenzarSettings();
        const int posts = desk.bodies().size();
        QToolButton* settings = desk.card()->studyButtons(true)[1];
        QCOMPARE(settings->toolTip(), QStringLiteral("Quenzar Concept settings"));
        QVERIFY(settings->isEnabled());
        QTest::mouseClick(settings, Qt::LeftButton);
        StudySettingsDialog* dialog = nullptr;
        // The dialog opens after the click returns, so the lookup is repeated until it finds one.
        QTRY_VERIFY((dialog = desk.page->window()->findChild<StudySettingsDialog*>()) != nullptr);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("study-field-length"))->text(), QStringLiteral("50"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QLatin1String(velk::app::study_settings_keys::reset)),
                          Qt::LeftButton);
        // Reset only refills the fields; the saved settings stay as they are until the dialog is
        // applied.
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("study-field-length"))->text(), QStringLiteral("200"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QLatin1String(velk::app::study_settings_keys::cancel)),
                          Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(desk.state().quenzarSettings(), before);
        QCOMPARE(desk.bodies().size(), posts);

        // Applied, the next chart carries them.
        QTest::mouseClick(settings, Qt::LeftButton);
        // Finding a dialog is not enough this time, as the cancelled one might still be a child of
        // the window, so it must be visible too.
        QTRY_VERIFY((dialog = desk.page->window()->findChild<StudySettingsDialog*>()) != nullptr && dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("study-field-length"))->setText(QStringLiteral("120"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QLatin1String(velk::app::study_settings_keys::apply)),
                          Qt::LeftButton);
        QTRY_VERIFY(desk.bodies().size() == posts + 1 && desk.loaded());
        // The edited length is sent together with the untouched ema setting, so applying keeps the
        // fields that were not changed.
        QCOMPARE(desk.bodies().last()["quenzar"], (Json{{"ema", false}, {"length", 120}}));
    }

    void aFrameTooLargeToDrawIsShownAsUnavailable()
    {
        CardDesk desk(*_fake);
        Json shapes = Json::array();
        for (int index = 0; index < 4'001; ++index) {
            // This group follows the quenzar flag and is drawn, unlike the custom group, which the
            // layer filter takes out.
            shapes.push_back(Json{{"group", "quenzar"}, {"type", "line"}});
        }
        desk.account.chart["shapes"] = shapes;
        QTRY_VERIFY(desk.loaded());
        auto* text = desk.card()->findChild<QLabel*>(QLatin1String(velk::app::terminal_page_keys::chartText));
        // The chart has loaded but cannot be drawn, so loaded() alone is not enough and the text
        // is waited for separately.
        QTRY_COMPARE(text->text(), velk::app::chartUnavailable);
        QVERIFY(!text->isHidden() && desk.canvas()->isHidden() && !desk.canvas()->painter());
        desk.account.chart["shapes"] = Json::array();
        // Moving the clock on by a minute makes the page fetch the chart again without a click.
        // The smaller frame brings the canvas back and hides the text.
        desk.account.rig().device.advance(60'000);
        QTRY_VERIFY(desk.canvas()->painter());
        QVERIFY(text->isHidden());
    }
};

VELK_TEST_MAIN(CompactChartCardTest)

#include "test_compact_chart_card.moc"
