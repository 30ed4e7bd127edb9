/*
 * Drives the chart alerts sheet as a member would, by clicking its real widgets, and checks both
 * what it shows and what it sends to the workspace document. A case seeds docs.value and the
 * notifier, opens the sheet with open(inputs(...)), acts on widgets found by object name, then
 * reads docs.puts, docs.value and the visible texts. Seeding has to come before open, because the
 * sheet reads the document while opening. Saving is asynchronous, so expected requests are polled
 * for, and expected silence is checked after a short wait in most cases. init and cleanup rebuild
 * the shared members around each data row, and two cases also call them midway to start again with
 * a second sheet.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/chart_tools/workspace_documents.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_tools/alert_sheet.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/terminal_page/chart_alert_status_notifier.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::StoreFixture;
using velk::testing::WorkspaceDocuments;
using velk::ui::VelkPanel;
using velk::ui::chart_tools::AlertSheet;
using velk::ui::chart_tools::AlertSheetInputs;
using velk::workspace::ChartAlertStatus;

// These three notices follow a successful save. Which one appears depends on the notifier's mode
// and on whether the new rule repeats; created() holds the combinations.
static const QString alertTestGeneric
    = QStringLiteral("Alert saved. Watching starts with the next fresh price or closed candle. Keep this chart open.");
static const QString alertTestServed
    = QStringLiteral("Alert saved. Quenzar watches it from the next closed candle, also with the app closed.");
static const QString alertTestRepeat = QStringLiteral(
    "Alert saved. It is watched while this chart is open. Switch on Keep alerting to have Quenzar watch it with the "
    "app closed too.");

// Builds an enabled price rule. Keys in extra overwrite the defaults or are added to them, so
// {"enabled", false} gives the same rule switched off. The id is stored as text.
static Json alertTestRule(int id, Json extra = Json::object())
{
    Json rule{{"id", std::to_string(id)}, {"kind", "price"},   {"instrument", "XAU_USD"}, {"timeframe", "M5"},
              {"direction", "above"},     {"level", 2300.5}, {"signal", "BuZel"},       {"enabled", true}};
    for (auto& [key, value] : extra.items()) {
        rule[key] = value;
    }
    return rule;
}

static Json alertTestRules(int count)
{
    Json rules = Json::array();
    // Ids start at 1, so the rule at index i has the id i + 1. The limit and conflict cases rely
    // on this to tell which rule stands where.
    for (int index = 1; index <= count; ++index) {
        rules.push_back(alertTestRule(index));
    }
    return rules;
}

// The chart alerts sheet over the real store, the loopback "workspace"
// document and the chart terminal's real status notifier.
class TestAlertSheet : public QObject {
    Q_OBJECT

    StoreFixture f;
    WorkspaceDocuments docs;
    std::unique_ptr<QWidget> window;
    // Holds the task of the open sheet. It ends once the panel is closed, which is why cleanup
    // closes the panel before waiting on it.
    std::unique_ptr<RunningTask> shown;
    // The inputs keep a raw pointer to this object, so it has to outlive the sheet and its task.
    std::unique_ptr<velk::ui::chart_terminal::ChartAlertStatusNotifier> notifier;
    // Counts the onSaved calls, to show that a save is reported once and a refused one not at all.
    int saved = 0;

    // Without a study the sheet opens on a price alert, with one on an indicator alert. Call this
    // after init, since it takes the address of the current notifier.
    AlertSheetInputs inputs(std::optional<QString> study = std::nullopt, std::optional<double> price = std::nullopt,
                            bool live = true)
    {
        AlertSheetInputs in;
        in.store = f.store.get();
        in.instrument = QStringLiteral("XAU_USD");
        in.timeframe = QStringLiteral("M5");
        in.price = price;
        in.study = std::move(study);
        in.live = live;
        in.onSaved = [this] { ++saved; };
        velk::ui::chart_terminal::ChartAlertStatusNotifier* source = notifier.get();
        // Reads the notifier at each call instead of copying its value now, so a later setStatus
        // also reaches a sheet that is already open.
        in.status.current = [source] { return source->value(); };
        in.status.notifier = source;
        return in;
    }
    AlertSheet* open(AlertSheetInputs in)
    {
        // The task is kept in a member because the sheet stays open long after this function
        // returns.
        shown = std::make_unique<RunningTask>(velk::ui::chart_tools::alertSheet(window.get(), std::move(in)));
        AlertSheet* sheet = nullptr;
        // Gives the sheet up to five seconds to appear and returns null otherwise, so callers
        // verify the pointer first. They then use rule cards at once, relying on the first read
        // being done when the panel shows.
        return QTest::qWaitFor([&] { return (sheet = findSheet()) != nullptr; }, 5000) ? sheet : nullptr;
    }
    AlertSheet* findSheet() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The panel is a top-level widget of its own, so it is searched for among all of them
            // and not under window. Hidden panels are passed over, so a closed one that still
            // exists is not taken for the open sheet.
            if (auto* panel = qobject_cast<VelkPanel*>(widget); panel && panel->isVisible()) {
                if (auto* sheet = panel->findChild<AlertSheet*>()) {
                    return sheet;
                }
            }
        }
        return nullptr;
    }
    template <typename T = QWidget>
    static T* child(QWidget* root, const QString& key)
    {
        // Searches the whole subtree by object name and returns null if nothing of type T has that
        // name.
        return root->findChild<T*>(key);
    }
    static QString shownText(AlertSheet* sheet, const QString& key)
    {
        auto* label = child<QLabel>(sheet, key);
        // Visibility is asked relative to the sheet, so only the label and the parents between the
        // two count. A missing label and a hidden one both give "<hidden>", which keeps them apart
        // from a visible label with no text.
        return label && label->isVisibleTo(sheet) ? label->text() : QStringLiteral("<hidden>");
    }
    // The visible rule card `index` (in list order).
    static QWidget* ruleCard(AlertSheet* sheet, int index)
    {
        // The index counts from 0. The result is null if the list or the card does not exist,
        // which lets callers poll for a card that is still to come.
        QWidget* list = child(sheet, QStringLiteral("alert-rule-list"));
        return list ? list->findChild<QWidget*>(QStringLiteral("alert-rule-%1").arg(index)) : nullptr;
    }
    void setStatus(const QString& mode, QSet<QString> watched = {}, QMap<QString, QString> holds = {})
    {
        // Replaces the whole status, so watched ids and holds left out here are cleared. Both are
        // keyed by rule id, and the instrument and timeframe match those in inputs().
        notifier->setValue(ChartAlertStatus(QStringLiteral("XAU_USD"), QStringLiteral("M5"), std::move(watched),
                                            std::move(holds), mode));
    }
    // Presses "Create alert" and waits until the sheet is no longer saving.
    bool pressCreate(AlertSheet* sheet)
    {
        child<QPushButton>(sheet, QStringLiteral("alert-create"))->click();
        // The sheet is looked up again at each poll because it may close meanwhile, which also
        // counts as finished. The wait is met at once if no save is running, so callers that
        // expect a request still poll docs.puts.
        return QTest::qWaitFor([&] { return !findSheet() || !findSheet()->form().saving; }, 5000);
    }
    int workspaceReads() const
    {
        int reads = 0;
        // Reads and writes use the same path, so only the GETs are counted. The comparison adds 1
        // or 0.
        for (const auto& request : f.fake.requestsTo("/api/workspace")) {
            reads += request.method == "GET";
        }
        return reads;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Runs before each data row. The document is replaced before it is installed, so earlier
    // writes and seeded values do not carry over, and the notifier exists before any case calls
    // inputs().
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        docs = WorkspaceDocuments();
        docs.install(f.fake);
        saved = 0;
        notifier = std::make_unique<velk::ui::chart_terminal::ChartAlertStatusNotifier>();
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        window->show();
    }
    // Also runs after a failed check, when the sheet may still be open or may never have appeared,
    // so each step copes with a missing object.
    void cleanup()
    {
        if (AlertSheet* sheet = findSheet()) {
            // Closing the panel lets the sheet's task finish; without it the wait below would have
            // nothing to end it.
            velk::ui::chart_tools::sheetOf(sheet)->done(0);
        }
        if (shown) {
            shown->wait();
        }
        // The order matters: the task goes first, then the window that is the sheet's parent, and
        // last the notifier that the sheet's inputs point to.
        shown.reset();
        window.reset();
        notifier.reset();
    }

    void ruleTitles_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("title");
        QTest::newRow("price") << R"({"kind":"price","instrument":"EUR_USD","direction":"below","level":1.1})"
                               << "EUR/USD · Price crosses below 1.1";
        // The rules are given as JSON text so that the spelling of the number counts: 7.0 is
        // decoded as a floating-point number and keeps its decimal, while 2 in the next row stays
        // an integer.
        QTest::newRow("level written 7.0") << R"({"kind":"price","instrument":"XAU_USD","direction":"above","level":7.0})"
                                           << "XAU/USD · Price crosses above 7.0";
        QTest::newRow("whole level") << R"({"kind":"price","instrument":"XAU_USD","direction":"above","level":2})"
                                     << "XAU/USD · Price crosses above 2";
        QTest::newRow("indicator") << R"({"kind":"indicator","instrument":"XAU_USD","timeframe":"H4","study":"oscillator","signal":"Smart Buy"})"
                                   << "XAU/USD · 4h · Tolvern Oscillator · Smart Buy";
        QTest::newRow("khmer signal") << R"({"kind":"indicator","instrument":"XAU_USD","timeframe":"D","study":"premium","signal":"តោះលក់"})"
                                      << "XAU/USD · 1D · Quenzar Premium 2.0 · តោះលក់";
        // A study without a known name drops out of the title together with its separator, while
        // the signal stays.
        QTest::newRow("study outside the table") << R"({"kind":"indicator","instrument":"XAU_USD","timeframe":"M5","study":"toolkit","signal":"X"})"
                                                 << "XAU/USD · 5m · X";
        QTest::newRow("order block") << R"({"kind":"orderblock","instrument":"XAU_USD","timeframe":"M30","study":"quenzar","signal":"Bearish OB entry"})"
                                     << "XAU/USD · 30m · Bearish OB entry";
        // A missing instrument and a missing signal each leave a dash, whereas the missing study
        // leaves no gap.
        QTest::newRow("missing texts") << R"({"kind":"indicator","timeframe":"M15"})" << "— · 15m · —";
        QTest::newRow("missing level") << R"({"kind":"price","instrument":"XAU_USD","direction":"above"})"
                                       << "XAU/USD · Price crosses above —";
    }
    void ruleTitles()
    {
        QFETCH(QString, rule);
        QFETCH(QString, title);
        QCOMPARE(velk::ui::chart_tools::alertRuleTitle(velk::models::decodeJson(rule.toUtf8())), title);
    }

    void alertTimes()
    {
        // The input is in milliseconds. This one is 12:04:05 UTC, shown seven hours later as 19:04
        // with the seconds dropped and the day before the month. Zero is treated as a real time
        // and gives 07:00.
        QCOMPARE(velk::ui::chart_tools::alertTime(1709294645000.0), QStringLiteral("01/03 · 19:04 UTC+7"));
        QCOMPARE(velk::ui::chart_tools::alertTime(0), QStringLiteral("01/01 · 07:00 UTC+7"));
    }

    void openingForm_data()
    {
        QTest::addColumn<QString>("study");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<bool>("keep");
        // The column holds plain doubles, so NaN marks a row without a price. The test turns it
        // into nullopt, and does the same with an empty study.
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("menu") << QString() << none << "price" << "BuZel" << "" << false;
        // A whole price keeps one decimal in the field: 2345.0 does not become 2345.
        QTest::newRow("price on the chart") << QString() << 2345.0 << "price" << "BuZel" << "2345.0" << false;
        // A study the sheet does not know still opens the indicator form, but with the default
        // signal and without keep alerting.
        QTest::newRow("unknown indicator") << "toolkit" << none << "indicator" << "BuZel" << "" << false;
        // This study brings its own signal and starts with keep alerting on, so it is the row used
        // below to follow the switch.
        QTest::newRow("sideway") << "sideway" << 2345.25 << "indicator" << "Sideway scalp zone" << "2345.25" << true;
    }
    void openingForm()
    {
        QFETCH(QString, study);
        QFETCH(double, price);
        QFETCH(QString, kind);
        QFETCH(QString, signal);
        QFETCH(QString, priceText);
        QFETCH(bool, keep);
        AlertSheet* sheet = open(inputs(study.isEmpty() ? std::nullopt : std::optional<QString>(study),
                                        std::isnan(price) ? std::nullopt : std::optional<double>(price)));
        QVERIFY(sheet);
        QCOMPARE(sheet->form().kind, kind);
        QCOMPARE(sheet->form().signal, signal);
        QCOMPARE(sheet->form().priceText, priceText);
        // The form state and the widgets are checked separately, since either could be right while
        // the other is out of step.
        QCOMPARE(child<QLineEdit>(sheet, QStringLiteral("alert-price"))->text(), priceText);
        QCOMPARE(sheet->keepAlerting(), keep);
        QCOMPARE(child<velk::ui::ToggleSwitch>(sheet, QStringLiteral("alert-keep"))->isChecked(), keep);
        QCOMPARE(child<QComboBox>(sheet, QStringLiteral("alert-signal"))->currentText(), signal);
        if (study == QStringLiteral("sideway")) {
            // The effective value follows the kind until the member touches the switch.
            sheet->setKind(QStringLiteral("price"));
            QVERIFY(!sheet->keepAlerting());
            sheet->setKind(QStringLiteral("indicator"));
            QVERIFY(sheet->keepAlerting());
            QCOMPARE(shownText(sheet, QStringLiteral("alert-keep-line")),
                     QStringLiteral("Alerts every time, until you switch it off."));
            // From this click on the member's choice counts, and the indicator kind no longer
            // turns keep alerting on by itself.
            child<velk::ui::ToggleSwitch>(sheet, QStringLiteral("alert-keep"))->click();
            QVERIFY(!sheet->keepAlerting());
            QCOMPARE(shownText(sheet, QStringLiteral("alert-keep-line")),
                     QStringLiteral("Alerts once, then switches itself off."));
            // Order block alerts have their own signals, so changing the kind also replaces the
            // selected one and hides the indicator choice.
            sheet->setKind(QStringLiteral("orderblock"));
            QCOMPARE(child<QComboBox>(sheet, QStringLiteral("alert-signal"))->currentText(),
                     QStringLiteral("Bullish OB entry"));
            QVERIFY(!child(sheet, QStringLiteral("alert-indicator"))->isVisibleTo(sheet));
            velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(sheet)->grab().toImage(),
                                          QStringLiteral("alert_sheet_orderblock"));
        }
    }

    void priceCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The upper limit is exclusive and applies to the value, not its spelling, so 1e8 and
        // 100000000 are both refused while 99999999.99 in the last row passes.
        for (const char* refused : {"0", "-5", "abc", "1e8", "100000000", ""}) {
            QTest::newRow(refused) << QString::fromLatin1(refused) << false;
        }
        QTest::newRow("12345678.9") << "12345678.9" << true;
        QTest::newRow("99999999.99") << "99999999.99" << true;
    }
    void priceCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        AlertSheet* sheet = open(inputs());
        QVERIFY(sheet);
        child<QLineEdit>(sheet, QStringLiteral("alert-price"))->setText(text);
        QVERIFY(pressCreate(sheet));
        if (!accepted) {
            QCOMPARE(shownText(sheet, QStringLiteral("alert-error")),
                     QStringLiteral("Enter a positive price below 100,000,000."));
            // Leaves time for a request that should not happen; checking at once could pass before
            // a late one arrived.
            QTest::qWait(100);
            QCOMPARE(docs.puts.size(), 0);
            return;
        }
        QTRY_COMPARE(docs.puts.size(), 1);
        const Json rule = docs.puts[0]["value"]["rules"][0];
        QCOMPARE(rule["level"].get<double>(), text.toDouble());
        QCOMPARE(rule["kind"], Json("price"));
        QTRY_COMPARE(shownText(sheet, QStringLiteral("alert-error")), QStringLiteral("<hidden>"));
    }

    // What a new rule stores and which notice follows, by watch mode.
    void created_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("study");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("indicator, service watches") << "server" << "tolvern" << alertTestServed << false;
        // In repeat mode a rule that alerts once is watched only while the chart is open, so its
        // notice points to the switch. The next row has keep alerting on from the start and gets
        // the notice for watching with the app closed.
        QTest::newRow("indicator, repeat mode, once") << "repeat" << "oscillator" << alertTestRepeat << false;
        QTest::newRow("indicator, repeat mode, keeps alerting") << "repeat" << "sideway" << alertTestServed << true;
        QTest::newRow("indicator, chart only") << "" << "quenzar" << alertTestGeneric << false;
    }
    void created()
    {
        QFETCH(QString, mode);
        QFETCH(QString, study);
        QFETCH(QString, notice);
        QFETCH(bool, repeat);
        // The seed holds a rule and an unrelated key. Both have to come back in the write, since
        // the sheet sends the whole document and not just the new rule.
        docs.value = Json{{"rules", Json::array({alertTestRule(1)})}, {"history", Json::array()}, {"other", 5}};
        setStatus(mode);
        // The new rule's id comes from this clock, so it is set before the press. The
        // 1767300000123 milliseconds times 1000 give the id 1767300000123000.
        f.clock->setNowMillis(1'767'300'000'123);
        AlertSheet* sheet = open(inputs(study));
        QVERIFY(sheet);
        QVERIFY(pressCreate(sheet));
        QTRY_COMPARE(docs.puts.size(), 1);
        const Json value = docs.puts[0]["value"];
        QCOMPARE(value["other"], Json(5));
        QCOMPARE(value["rules"].size(), size_t(2));
        const Json rule = value["rules"][1];
        QCOMPARE(rule["id"], Json("1767300000123000"));
        QCOMPARE(rule["kind"], Json("indicator"));
        QCOMPARE(rule["instrument"], Json("XAU_USD"));
        QCOMPARE(rule["timeframe"], Json("M5"));
        // No price was passed in, so the field is empty, yet an indicator rule still stores a
        // level, namely 1.0.
        QCOMPARE(rule["level"], Json(1.0));
        QCOMPARE(rule["study"], Json(study.toStdString()));
        QCOMPARE(rule["signal"].get<std::string>(), sheet->form().signal.toStdString());
        // The key is written only when keep alerting is on; otherwise it is absent, not false.
        QCOMPARE(rule.contains("repeat"), repeat);
        QCOMPARE(rule["enabled"], Json(true));
        QTRY_COMPARE(shownText(sheet, QStringLiteral("alert-notice")), notice);
        QCOMPARE(saved, 1);
        // Index 1 is the second card, so this waits until the list on screen shows the new rule
        // too.
        QTRY_VERIFY(ruleCard(sheet, 1));
    }

    void ruleLimit()
    {
        docs.value = Json{{"rules", alertTestRules(30)}};
        AlertSheet* sheet = open(inputs(QStringLiteral("tolvern")));
        QVERIFY(sheet);
        QVERIFY(pressCreate(sheet));
        QCOMPARE(shownText(sheet, QStringLiteral("alert-error")), QStringLiteral("Keep up to 30 alert rules."));
        QTest::qWait(100);
        QCOMPARE(docs.puts.size(), 0);
        // Starts again by hand with a new window, notifier and document, because the second half
        // needs another seed and the sheet reads it while opening.
        cleanup();

        init();
        docs.value = Json{{"rules", alertTestRules(29)}};
        sheet = open(inputs(QStringLiteral("tolvern")));
        QVERIFY(sheet);
        QVERIFY(pressCreate(sheet));
        QTRY_COMPARE(docs.puts.size(), 1);
        const Json rules = docs.puts[0]["value"]["rules"];
        QCOMPARE(rules.size(), size_t(30));
        // The new rule goes to the end: the last seeded one, id 29, keeps index 28 and the new one
        // takes index 29.
        QCOMPARE(rules[28]["id"], Json("29"));
        QCOMPARE(rules[29]["kind"], Json("indicator"));
    }

    // A conflict: one forced read, the same edit on the fresh copy, once. A
    // create counts the fresh copy's rules, so another session's 30th rule
    // is never dropped.
    void conflict_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("addedElsewhere");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("puts");
        QTest::addColumn<QString>("error");
        QTest::newRow("create") << 5 << 1 << "create" << 2 << QString();
        // The form allows the 30th rule, so one write goes out. After the conflict the fresh copy
        // already holds 29 + 1 = 30, so the second write is given up and the limit is shown.
        QTest::newRow("create onto a full list") << 29 << 1 << "create" << 1 << "Keep up to 30 alert rules.";
        QTest::newRow("switch off") << 3 << 1 << "switch" << 2 << QString();
        QTest::newRow("delete") << 3 << 1 << "delete" << 2 << QString();
    }
    void conflict()
    {
        QFETCH(int, stored);
        QFETCH(int, addedElsewhere);
        QFETCH(QString, action);
        QFETCH(int, puts);
        QFETCH(QString, error);
        docs.value = Json{{"rules", alertTestRules(stored)}};
        AlertSheet* sheet = open(inputs(QStringLiteral("tolvern")));
        QVERIFY(sheet);
        QCOMPARE(workspaceReads(), 1);
        // Changes the stored document just before the sheet's write is handled, so that write is
        // based on an outdated copy. The added rules have ids from 100 up and cannot be mistaken
        // for the seeded ones.
        docs.beforeNextPut = [addedElsewhere](WorkspaceDocuments& service) {
            Json next = service.value;
            for (int index = 0; index < addedElsewhere; ++index) {
                next["rules"].push_back(alertTestRule(100 + index, {{"instrument", "EUR_USD"}}));
            }
            service.changeElsewhere(next);
        };
        if (action == QStringLiteral("create")) {
            QVERIFY(pressCreate(sheet));
        } else if (action == QStringLiteral("switch")) {
            child<velk::ui::ToggleSwitch>(ruleCard(sheet, 0), QStringLiteral("alert-rule-switch"))->click();
        } else {
            child<QPushButton>(ruleCard(sheet, 0), QStringLiteral("alert-rule-delete"))->click();
        }
        QTRY_VERIFY(!findSheet()->form().saving);
        // Saving may be over while a further request is still on its way. The pause lets one too
        // many show up in the counts below.
        QTest::qWait(100);
        QCOMPARE(docs.puts.size(), puts);
        // One read from opening the sheet and one forced by the conflict.
        QCOMPARE(workspaceReads(), 2);
        QCOMPARE(shownText(sheet, QStringLiteral("alert-error")), error.isEmpty() ? QStringLiteral("<hidden>") : error);
        // Two writes mean that the second one succeeded, which is reported once. A single write
        // means the edit was given up, so nothing is reported.
        QCOMPARE(saved, puts == 2 ? 1 : 0);
        const Json rules = docs.value["rules"];
        if (action == QStringLiteral("create")) {
            // Creating gives 5 + 1 + 1 = 7 rules in the first row and 29 + 1 + 0 = 30 in the full
            // one.
            QCOMPARE(rules.size(), size_t(stored + addedElsewhere + (puts == 2 ? 1 : 0)));
            // The other session's rule stands right after the seeded ones, so the new rule was
            // added behind it and did not take its place.
            QCOMPARE(rules[size_t(stored)]["id"], Json("100"));
        } else if (action == QStringLiteral("switch")) {
            QCOMPARE(rules.size(), size_t(stored + addedElsewhere));
            QCOMPARE(rules[0]["enabled"], Json(false));
            QCOMPARE(rules.back()["id"], Json("100"));
            QCOMPARE(shownText(sheet, QStringLiteral("alert-notice")), alertTestGeneric);
        } else {
            // Deleting leaves 3 + 1 - 1 = 3 rules: ids 2 and 3 and the one added elsewhere.
            QCOMPARE(rules.size(), size_t(stored + addedElsewhere - 1));
            QCOMPARE(rules[0]["id"], Json("2"));
            QCOMPARE(rules.back()["id"], Json("100"));
            QCOMPARE(shownText(sheet, QStringLiteral("alert-notice")), alertTestGeneric);
        }
    }

    // A failed read: the sentence and "Retry alerts", "Create alert" off,
    // the rules' controls usable; a successful retry clears it.
    void loadFailureAndRetry()
    {
        docs.value = Json{{"rules", alertTestRules(2)}};
        AlertSheet* sheet = open(inputs());
        QVERIFY(sheet);
        QVERIFY(!child(sheet, QStringLiteral("alert-load-error"))->isVisibleTo(sheet));
        // The failure is set only after opening, so the sheet already holds two rules when the
        // next read fails.
        docs.readStatus = 503;
        child<QPushButton>(sheet, QStringLiteral("alert-retry"))->click(); // hidden, but a forced read all the same
        QTRY_VERIFY(child(sheet, QStringLiteral("alert-load-error"))->isVisibleTo(sheet));
        QCOMPARE(shownText(sheet, QStringLiteral("alert-load-error-text")),
                 QStringLiteral("Could not load saved alerts. Retry before making changes."));
        QVERIFY(!child<QPushButton>(sheet, QStringLiteral("alert-create"))->isEnabled());
        // The cards from the last good read stay on screen after the failure, and index 1 shows
        // that both are still there.
        QVERIFY(ruleCard(sheet, 1));
        QVERIFY(child(ruleCard(sheet, 0), QStringLiteral("alert-rule-switch"))->isEnabled());
        QVERIFY(child(ruleCard(sheet, 0), QStringLiteral("alert-rule-delete"))->isEnabled());
        velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(sheet)->grab().toImage(),
                                      QStringLiteral("alert_sheet_load_error"));

        docs.readStatus = 200;
        child<QPushButton>(sheet, QStringLiteral("alert-retry"))->click();
        // The retry gets 15 seconds instead of the usual five of the polling macros.
        QTRY_VERIFY_WITH_TIMEOUT(!child(sheet, QStringLiteral("alert-load-error"))->isVisibleTo(sheet), 15'000);
        QVERIFY(child<QPushButton>(sheet, QStringLiteral("alert-create"))->isEnabled());
    }

    // The watch texts and status lines follow the notifier; a chart that is
    // not live shows the paused line.
    void statusLines()
    {
        // One rule for each state: the first repeats and is watched, the second is held back with
        // a reason, and the third is switched off.
        docs.value = Json{{"rules", Json::array({alertTestRule(1, {{"kind", "indicator"}, {"repeat", true}}),
                                                 alertTestRule(2), alertTestRule(3, {{"enabled", false}})})}};
        setStatus(QStringLiteral("server"), {QStringLiteral("1")}, {{QStringLiteral("2"), QStringLiteral("no quote")}});
        AlertSheet* sheet = open(inputs());
        QVERIFY(sheet);
        QVERIFY(shownText(sheet, QStringLiteral("alert-watch-text")).startsWith(QStringLiteral("Indicator alerts are watched")));
        QCOMPARE(shownText(sheet, QStringLiteral("alert-paused")), QStringLiteral("<hidden>"));
        // Looks the label up at each call, so the checks after a status change do not depend on
        // the old cards still existing.
        const auto line = [&](int index) { return child<QLabel>(ruleCard(sheet, index), QStringLiteral("alert-rule-status")); };
        QCOMPARE(line(0)->text(), QStringLiteral("Keeps alerting · Watching now, also with the app closed"));
        QCOMPARE(line(1)->text(), QStringLiteral("Not watching: no quote"));
        // The property is set on the line of a rule that is held back, and a watched rule must not
        // carry it.
        QVERIFY(line(1)->property("blocked").toBool());
        QVERIFY(!line(0)->property("blocked").toBool());
        QCOMPARE(line(2)->text(), QStringLiteral("Off"));
        QVERIFY(!child<velk::ui::ToggleSwitch>(ruleCard(sheet, 2), QStringLiteral("alert-rule-switch"))->isChecked());
        velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(sheet)->grab().toImage(),
                                      QStringLiteral("alert_sheet_rules"));

        // Changes the status while the sheet is open. The first rule is still watched, but without
        // the server mode its line loses the part about the app being closed. The texts are
        // compared at once, so the update has to happen within this call.
        setStatus(QString(), {QStringLiteral("1")});
        QVERIFY(shownText(sheet, QStringLiteral("alert-watch-text")).startsWith(QStringLiteral("An alert is watched")));
        QCOMPARE(line(0)->text(), QStringLiteral("Keeps alerting · Watching now"));
        cleanup();

        init();
        docs.value = Json{{"rules", Json::array({alertTestRule(2)})}};
        // The last argument marks the chart as not live. The sheet then shows the paused line, and
        // the enabled rule gives that as its own status as well.
        sheet = open(inputs(std::nullopt, std::nullopt, false));
        QVERIFY(sheet);
        QCOMPARE(shownText(sheet, QStringLiteral("alert-paused")),
                 QStringLiteral("Watching is paused. Return to the live chart and resume its feed."));
        QCOMPARE(line(0)->text(), QStringLiteral("Paused: the chart is not live"));
    }

    void history()
    {
        // The second entry has neither time nor message. It is still listed, with the time of zero
        // and a dash.
        docs.value = Json{{"history", Json::array({Json{{"time", 1709294645000}, {"message", "Gold crossed <b>2300</b>"}},
                                                   Json{{"id", "h2"}}})}};
        AlertSheet* sheet = open(inputs());
        QVERIFY(sheet);
        child<QPushButton>(sheet, QStringLiteral("alert-tab-history"))->click();
        QVERIFY(!child(sheet, QStringLiteral("alert-create-card"))->isVisibleTo(sheet));
        QWidget* list = child(sheet, QStringLiteral("alert-history-list"));
        QVERIFY(list);
        QStringList texts;
        for (int index = 0; index < 2; ++index) {
            QWidget* card = list->findChild<QWidget*>(QStringLiteral("alert-history-%1").arg(index));
            auto* message = child<QLabel>(card, QStringLiteral("alert-history-message"));
            // The message contains markup on purpose: as plain text the tags appear as written and
            // are not turned into bold type.
            QCOMPARE(message->textFormat(), Qt::PlainText);
            texts << child<QLabel>(card, QStringLiteral("alert-history-time"))->text() << message->text();
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("01/03 · 19:04 UTC+7"), QStringLiteral("Gold crossed <b>2300</b>"),
                                     QStringLiteral("01/01 · 07:00 UTC+7"), QStringLiteral("—")}));
        velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(sheet)->grab().toImage(),
                                      QStringLiteral("alert_sheet_history"));
    }

    // The store's own refusal is shown unchanged and nothing is sent.
    void storeRefusal()
    {
        // The layouts are what makes the document too large, not the alerts. A small alert edit
        // still runs into the limit because the document is saved as a whole, which is why the
        // message speaks of layouts.
        docs.value = Json{{"rules", Json::array()}, {"layouts", Json::array({Json{{"blob", std::string(3'900'000, 'x')}}})}};
        AlertSheet* sheet = open(inputs(QStringLiteral("tolvern")));
        QVERIFY(sheet);
        QVERIFY(pressCreate(sheet));
        QCOMPARE(shownText(sheet, QStringLiteral("alert-error")),
                 QStringLiteral("Chart layouts are too large to sync. Remove an older layout or reduce its drawings first."));
        QCOMPARE(docs.puts.size(), 0);
        QCOMPARE(saved, 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so its moc output has to be included
// below, after the class, for the program to link.
VELK_TEST_MAIN(TestAlertSheet)

#include "test_alert_sheet.moc"
