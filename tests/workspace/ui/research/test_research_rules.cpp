/*
 * Checks how the research inputs and rules are shown, edited and saved, using a page state without
 * the page around it. A test signs in with scripted preferences on top of a shipped config, opens
 * a state, and builds the controls, card or actions on it. Editors are replaced by recorders that
 * note what they were given and return a prepared answer, so a save runs from the action through
 * the state and store to the scripted server. The PUT bodies that arrive there are then compared
 * with the state. Signing in replaces the store, so it has to come before a state is opened.
 */
#include "workspace/ui/research/research_rules.h"
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/research/research_inputs.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::ResearchInputControls;
using velk::ui::ResearchRuleActions;
using velk::ui::ResearchRuleEditors;
using velk::ui::ResearchRulesCard;
using velk::workspace::ResearchInputs;
using velk::workspace::ResearchPageState;
using velk::workspace::VelkStore;

namespace {

const QString tessary = u"tessary"_s;
const QString premium = u"quenzar-premium"_s;

// Lets the JSON below be written with single quotes. Every one is turned into a double quote, so a
// value cannot contain an apostrophe.
Json json(const char* text)
{
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

// The defaults that saved preferences are laid over. The expected values further down lean on
// these numbers, such as the pressure of 55 and the rr of 2 and 3. No delta or deltaWindow is
// given here on purpose of the missing-key cases: such keys must show as a dash or be saved as
// null.
const Json shippedConfig = json("{'strategy': {'balance': 10000, 'riskMode': 'percent', 'riskPercent': 1, 'rr': 2, "
                                "'pressure': 55, 'partialEnabled': false, 'breakevenEnabled': true, "
                                "'breakevenRR': 1}, "
                                "'premiumStrategy': {'balance': 5000, 'riskMode': 'amount', 'riskAmount': 50, "
                                "'rr': 3, 'enabled': true, 'nearATR': 0.5}, "
                                "'premium': {'tp1': 1, 'tp2': 2, 'tp3': 3}, 'quenzar': {'swingLength': 5}}");

// What the editors were given, and what they answer.
struct RecordedEditors {
    // Tells which editor ran last: "settings:" with the title, "indicator:" with the key, "exits"
    // or "advanced".
    QString opened;
    Json values;
    // Stays empty when the settings editor is opened without a description, which differs from an
    // empty text.
    std::optional<QString> description;
    // Shared by the settings, indicator and exits editors. Without a value it means that the
    // member left without saving.
    std::optional<Json> answer;
    // The advanced editor: the rules it got, the rules the member saves, and
    // what the save's failure said.
    Json advancedRules;
    QString entryTimeframe;
    Json savedRules = Json::object();
    // Runs after the advanced editor has opened and before it saves, so a test can change the
    // account or the stored document in between.
    std::function<QCoro::Task<void>()> beforeSave;
    // Empty after a save that went through, which lets the data table use an empty string for
    // success.
    QString saveFailure;

    // The lambdas write into this object through its address, so it must stay in place and outlive
    // the editors it hands out. They are coroutines as well, and read their captures from the
    // stored lambda, which therefore has to live until the task ends.
    ResearchRuleEditors editors()
    {
        ResearchRuleEditors editors;
        editors.editSettings = [this](QWidget*, QString title, Json values,
                                      std::optional<QString> description) -> QCoro::Task<std::optional<Json>> {
            opened = u"settings:"_s + title;
            // The parameter hides the member of the same name, hence the explicit this.
            this->values = values;
            this->description = description;
            co_return answer;
        };
        editors.editCompanyIndicator = [this](QWidget*, QPointer<VelkStore>, QString key, QString,
                                              Json values) -> QCoro::Task<std::optional<Json>> {
            opened = u"indicator:"_s + key;
            this->values = values;
            co_return answer;
        };
        editors.editPremiumExits = [this](QWidget*, Json rules, Json inputs) -> QCoro::Task<std::optional<Json>> {
            opened = u"exits"_s;
            // Both arguments go into one object, so that a test reads them as values["rules"] and
            // values["inputs"].
            values = Json{{"rules", rules}, {"inputs", inputs}};
            co_return answer;
        };
        editors.editAdvancedRules = [this](QWidget*, QPointer<VelkStore>, Json rules, QString timeframe,
                                           ResearchRuleEditors::SaveRules save) -> QCoro::Task<bool> {
            opened = u"advanced"_s;
            advancedRules = rules;
            entryTimeframe = timeframe;
            // An empty std::function would throw when called, and the plain save case sets none.
            if (beforeSave) {
                co_await beforeSave();
            }
            // Only an API error counts as a refused save. Another exception passes through to the
            // awaiting test.
            try {
                co_await save(savedRules);
            } catch (const velk::workspace::VelkApiError& error) {
                // The editor keeps the draft open with the sentence, and the
                // member leaves it later without a save.
                saveFailure = error.message();
                co_return false;
            }
            co_return true;
        };
        return editors;
    }
};

// Keeps the labels in the order findChildren returns them, which rowValue relies on to find a
// value behind its label.
QStringList texts(const QWidget* card)
{
    QStringList all;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        all << label->text();
    }
    return all;
}

// The value shown right of a detail row's label.
QString rowValue(const QWidget* card, const QString& label)
{
    // Takes the first label with this text and returns the one after it. A missing label, or one
    // that comes last, gives a null string, so a comparison with an expected value fails instead
    // of reading past the end.
    const QStringList all = texts(card);
    const qsizetype at = all.indexOf(label);
    return at >= 0 && at + 1 < all.size() ? all.at(at + 1) : QString();
}

} // namespace

class TestResearchRules : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Passed as the parent of controls and actions. Tests create those on the stack, so they are
    // gone before the host is destroyed.
    QWidget host;

    // Rebuilds the store, because the shipped config is handed over in the options at
    // construction. The preferences are scripted last, ready for the page state that is opened
    // next.
    void signIn(const char* preferences, int revision = 3)
    {
        f.store.reset();
        velk::workspace::VelkStoreOptions options = f.storeOptions();
        options.config = shippedConfig;
        f.store = std::make_unique<VelkStore>(f.makeApi(), f.preferences, f.research, options);
        f.signIn();
        scriptPreferences(preferences, revision);
    }

    // Wraps the preferences with their revision, as the workspace endpoint delivers them. The
    // default revision of 3 from signIn is the one a save is later expected to send back.
    void scriptPreferences(const char* preferences, int revision)
    {
        Json reply = Json::object();
        reply["revision"] = revision;
        reply["value"] = json(preferences);
        f.fake.on("GET", "/api/workspace", ScriptedReply::json(200, velk::models::encodeJson(reply)));
    }

    // Waits for the opening to finish, so that controls built on the returned state start from the
    // loaded preferences. The state works on the current store and must be dropped before signIn
    // replaces it.
    std::unique_ptr<ResearchPageState> openPage(const QString& strategy)
    {
        auto state = std::make_unique<ResearchPageState>(*f.store, strategy);
        awaitTask(state->open());
        return state;
    }

    // A research that completes, so that a result is shown.
    void runOnce(ResearchPageState& state)
    {
        // One result line and no progress is enough: the run ends with a report that has no
        // trades.
        ScriptedReply reply;
        reply.addHeader("Content-Type", "application/x-ndjson");
        reply.chunks = {R"({"type":"result","result":{"count":1,"report":{"trades":[]}}})"
                        "\n"};
        f.fake.on("POST", "/api/mobile/research", reply);
        awaitTask(state.run());
        // A failing check returns from this helper only, not from the test that called it. The
        // second check matters to callers: they later expect stale(), which proves something only
        // if it was false here.
        QVERIFY(state.result());
        QVERIFY(!state.stale());
    }

    // Collects the saved documents in the order they were sent. Loading uses the same path with
    // GET, so the method has to be checked.
    QList<Json> puts() const
    {
        QList<Json> bodies;
        for (const auto& request : f.fake.requestsTo("/api/workspace")) {
            if (request.method == "PUT") {
                bodies << velk::models::decodeJson(request.body);
            }
        }
        return bodies;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void periodFollowsTheDates()
    {
        signIn("{}");
        auto state = openPage(tessary);
        ResearchInputControls controls(*state, &host);
        QCOMPARE(controls.period()->currentText(), u"1 year"_s);
        QCOMPARE(controls.period()->count(), 9);

        // A start 60 months back with an end of today matches a listed period, so the box names it
        // although it was not used.
        state->changeInputs([&](ResearchInputs& inputs) {
            inputs.start = state->monthsAgo(60);
            inputs.end = state->today();
        });
        QCOMPARE(controls.period()->currentText(), u"5 years"_s);
        // The start fits a six-month period but the end is yesterday. Both dates must match, so
        // the box shows custom dates.
        state->changeInputs([&](ResearchInputs& inputs) {
            inputs.start = state->monthsAgo(6);
            inputs.end = state->today().addDays(-1);
        });
        QCOMPARE(controls.period()->currentText(), ResearchInputControls::customDatesText());
        QCOMPARE(controls.from()->text(), u"From "_s + ResearchPageState::day(state->monthsAgo(6)));
        QCOMPARE(controls.through()->text(), u"Through "_s + ResearchPageState::day(state->today().addDays(-1)));

        // Gives the state a fresh result, so that the stale check below can be put down to the new
        // period.
        runOnce(*state);
        const int years10 = controls.period()->findText(u"10 years"_s);
        // Setting the index from code does not emit activated(), which Qt sends for a member's
        // choice, so the signal is emitted by hand. Ten years then become a start 120 months back.
        controls.period()->setCurrentIndex(years10);
        Q_EMIT controls.period()->activated(years10);
        QCOMPARE(state->start(), state->monthsAgo(120));
        QCOMPARE(state->end(), state->today());
        QVERIFY(state->stale());
        QCOMPARE(controls.period()->currentText(), u"10 years"_s);
    }

    void marketAndTimeframeChoices()
    {
        signIn("{'timeframe': 'H6', 'instrument': 'GBP_USD'}");
        auto state = openPage(tessary);
        ResearchInputControls controls(*state, &host);
        QCOMPARE(controls.market()->currentText(), u"GBP/USD"_s);
        QCOMPARE(controls.market()->itemText(3), u"USD/JPY"_s);
        // Nine timeframes are standard. The saved H6 is not among them and is added as the tenth,
        // at index 9, so that the box can still show what is in use.
        QCOMPARE(controls.timeframe()->count(), 10);
        QCOMPARE(controls.timeframe()->itemText(8), u"1D"_s);
        QCOMPARE(controls.timeframe()->itemText(9), u"6h"_s);
        QCOMPARE(controls.timeframe()->currentIndex(), 9);

        Q_EMIT controls.timeframe()->activated(1);
        QCOMPARE(state->timeframe(), u"M3"_s);
        // Once chosen away, the saved code is no longer listed.
        QCOMPARE(controls.timeframe()->count(), 9);
        Q_EMIT controls.market()->activated(0);
        QCOMPARE(state->instrument(), u"XAU_USD"_s);
        // The choice has to reach the store's research view too, not just the open state.
        QCOMPARE(f.store->researchView()["instrument"], "XAU_USD");
    }

    void datePickerChangesOnlyWhenChosen()
    {
        signIn("{}");
        auto state = openPage(tessary);
        host.show();
        ResearchInputControls controls(*state, &host);
        const QDate start = state->start();
        const QDate end = state->end();
        // Looks the dialog up anew on each call, since every opening may create another one.
        // Hidden dialogs are skipped, because a closed one can remain until its deletion is
        // processed.
        const auto dialog = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == u"research-date-dialog"_s && widget->isVisible()) {
                    return qobject_cast<velk::ui::ActionDialog*>(widget);
                }
            }
            // The cast gives both returns the same type, which the deduced return type of the
            // lambda requires.
            return static_cast<velk::ui::ActionDialog*>(nullptr);
        };

        // "Custom dates" opens the start picker; a cancel changes nothing.
        const int custom = controls.period()->count() - 1;
        Q_EMIT controls.period()->activated(custom);
        QVERIFY(QTest::qWaitFor([&] { return dialog() != nullptr; }, 2000));
        auto* calendar = dialog()->findChild<QCalendarWidget*>();
        QCOMPARE(calendar->minimumDate(), QDate(2006, 1, 1));
        QCOMPARE(calendar->maximumDate(), state->today());
        QCOMPARE(calendar->selectedDate(), start);
        // Picks another date before cancelling, so the test shows that the selection is dropped
        // and not merely unchanged.
        calendar->setSelectedDate(QDate(2010, 5, 4));
        QTest::mouseClick(dialog()->findChild<QPushButton*>(u"research-date-cancel"_s), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dialog() == nullptr; }, 2000));
        // Lets work queued by the closing dialog run first; a wrongly applied date would otherwise
        // show up after the checks.
        QCoreApplication::processEvents();
        QCOMPARE(state->start(), start);
        QCOMPARE(state->end(), end);
        QCOMPARE(controls.period()->currentText(), u"1 year"_s);

        QTest::mouseClick(controls.through(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dialog() != nullptr; }, 2000));
        dialog()->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2012, 2, 29));
        QTest::mouseClick(dialog()->findChild<QPushButton*>(u"research-date-choose"_s), Qt::LeftButton);
        // The chosen date is applied after the dialog answers, in the event loop, so the end is
        // polled for. The start must stay as it was.
        QVERIFY(QTest::qWaitFor([&] { return state->end() == QDate(2012, 2, 29); }, 2000));
        QCOMPARE(state->start(), start);
        QCOMPARE(controls.period()->currentText(), ResearchInputControls::customDatesText());
        host.hide();
    }

    void controlsRestWhileRunning()
    {
        signIn("{}");
        auto state = openPage(tessary);
        ResearchInputControls controls(*state, &host);
        ResearchRuleActions actions(*state, &host);
        ScriptedReply reply;
        reply.addHeader("Content-Type", "application/x-ndjson");
        reply.chunked = true;
        // The 300 ms between chunks leave the run unfinished while the disabled controls are
        // checked.
        reply.chunkDelayMs = 300;
        reply.chunks = {R"({"type":"progress","percent":5})"
                        "\n",
                        R"({"type":"result","result":{"count":1,"report":{}}})"
                        "\n"};
        f.fake.on("POST", "/api/mobile/research", reply);
        // Starts the run without waiting for it and keeps a handle whose done flag is polled
        // below.
        auto run = velk::testing::started(state->run());
        QVERIFY(state->running());
        // The card is built during the run and has to start out disabled, whereas the controls
        // were built before it and have to follow the change.
        ResearchRulesCard card(*state, &actions);
        QVERIFY(!controls.market()->isEnabled());
        QVERIFY(!controls.period()->isEnabled());
        QVERIFY(!controls.from()->isEnabled());
        for (QPushButton* button : card.findChildren<QPushButton*>()) {
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        }
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 5000));
        QVERIFY(controls.through()->isEnabled());
    }

    // A row is written as "label=value" and must appear as that pair. With nothing before the
    // equals sign, the value may be in any label. The absent texts must not occur in the card.
    void rulesCardSumsUpTheRules_data()
    {
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("absent");
        // Only the delta is saved. The other rows come from the shipped strategy, such as 10000
        // shown as $10,000.00 and a breakevenRR of 1 as 1.00 R.
        QTest::newRow("tessary") << tessary << QByteArray("{'strategy': {'delta': -3}}")
                                 << QStringList{u"Starting balance=$10,000.00"_s, u"Risk per trade=1.0%"_s,
                                                u"Final take profit=2.00 R"_s, u"Entry workflow=Original Tessary"_s,
                                                u"Buyer / seller threshold=55.00%"_s, u"Signed ZEL delta=-3"_s,
                                                u"Partial exits=Off"_s, u"Move stop to break-even=1.00 R"_s}
                                 << QStringList{u"TP1 / TP2 / TP3 allocation"_s, ResearchRulesCard::misalignedText()};
        // A saved value of the wrong type does not fall back to the shipped one: the text for rr
        // and the null for pressure show a dash, not 2 and 55. The text 'yes' does not count as
        // true, so break-even is off although the shipped strategy has it on.
        QTest::newRow("tessary, missing values")
            << tessary << QByteArray("{'strategy': {'rr': 'x', 'pressure': null, 'breakevenEnabled': 'yes'}}")
            << QStringList{u"Final take profit=\u2014"_s, u"Buyer / seller threshold=\u2014"_s,
                           u"Signed ZEL delta=\u2014"_s, u"Move stop to break-even=Off"_s}
            << QStringList{};
        // With advanced rules enabled, the entry is described by one row and the two original
        // entry rows disappear.
        QTest::newRow("tessary, advanced")
            << tessary << QByteArray("{'strategy': {'advancedRules': {'enabled': true}}}")
            << QStringList{u"Entry workflow=Advanced indicator conditions"_s}
            << QStringList{u"Buyer / seller threshold"_s, u"Signed ZEL delta"_s};
        // The third share is what the two levels leave, 100 - 20 - 30 = 50.0. The second level
        // stands at 1.5 while the shipped tp2 is 2, so the note about misalignment is expected.
        // The risk is a sum of money here because the shipped premium riskMode is 'amount'.
        QTest::newRow("premium, misaligned")
            << premium
            << QByteArray("{'premiumStrategy': {'partialEnabled': true, 'partialLevels': "
                          "[{'rr': 1, 'percent': 20}, {'rr': 1.5, 'percent': 30}]}}")
            << QStringList{u"Risk per trade=$50.00"_s, u"Entry workflow=Bollinger/RSI confirmed reversal"_s,
                           u"Partial exits=2 levels"_s,
                           u"TP1 / TP2 / TP3 allocation=20% / 30% / 50.0% of original size"_s,
                           u"="_s + ResearchRulesCard::misalignedText()}
            << QStringList{u"Buyer / seller threshold"_s};
        // The levels at 1 and 2 agree with the shipped tp1 and tp2, so there is no note. The
        // remainder is 100 - 33 - 33 = 34.0.
        QTest::newRow("premium, aligned")
            << premium
            << QByteArray("{'premiumStrategy': {'partialEnabled': true, 'partialLevels': "
                          "[{'rr': 1, 'percent': 33}, {'rr': 2, 'percent': 33}]}}")
            << QStringList{u"TP1 / TP2 / TP3 allocation=33% / 33% / 34.0% of original size"_s}
            << QStringList{ResearchRulesCard::misalignedText()};
    }

    void rulesCardSumsUpTheRules()
    {
        QFETCH(QString, strategy);
        QFETCH(QByteArray, preferences);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, absent);
        signIn(preferences.constData());
        auto state = openPage(strategy);
        ResearchRuleActions actions(*state, &host);
        ResearchRulesCard card(*state, &actions);
        const QStringList shown = texts(&card);
        QCOMPARE(shown.first(), u"Your research rules"_s);
        for (const QString& row : rows) {
            // Splits at the first equals sign; the value takes everything after it, so it may
            // contain further ones.
            const QString label = row.section(u'=', 0, 0);
            const QString value = row.section(u'=', 1);
            if (label.isEmpty()) {
                QVERIFY2(shown.contains(value), qPrintable(value));
            } else {
                QCOMPARE(rowValue(&card, label), value);
            }
        }
        for (const QString& text : absent) {
            QVERIFY2(!shown.contains(text), qPrintable(text));
        }
        // Plain text keeps Qt from reading a label's content as markup.
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QStringList buttons;
        for (const QPushButton* button : card.findChildren<QPushButton*>()) {
            buttons << button->accessibleName();
            // Qt takes a single ampersand in a button's text as a shortcut mark, so "targets &
            // exit" has to be written "targets && exit" there. The accessible name keeps the
            // single one.
            QCOMPARE(button->text(), QString(button->accessibleName()).replace(u'&', u"&&"_s));
        }
        // One data row is enough for the pictures; it is the one with both the allocation row and
        // the note.
        if (QByteArray(QTest::currentDataTag()) == "premium, misaligned") {
            for (const bool dark : {false, true}) {
                QWidget window;
                velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
                auto* shown = new ResearchRulesCard(*state, &actions, &window);
                // The theme is applied to the window before the card is created, so the size hint
                // already reflects it. The extra 20 leave a margin of 10 above and below the card.
                window.resize(520, shown->sizeHint().height() + 20);
                shown->setGeometry(10, 10, 500, shown->sizeHint().height());
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                velk::testing::saveScreenshot(window.grab().toImage(),
                                              dark ? u"research-rules-dark"_s : u"research-rules-light"_s);
            }
        }
        // The order counts as well as the names. Premium has a button for partial closes in place
        // of the advanced conditions, and one group of inputs instead of two.
        QCOMPARE(buttons, strategy == premium
                              ? QStringList({u"TP1 / TP2 / TP3 partial closes"_s, u"Risk, targets & exit rules"_s,
                                             u"Quenzar Premium 2.0 inputs"_s})
                              : QStringList({u"Advanced conditions & retest logic"_s,
                                             u"Risk, targets & exit rules"_s, u"Quenzar Concept inputs"_s,
                                             u"Tolvern Order Flow inputs"_s}));
    }

    // With advanced conditions on, the original entry settings stay out of
    // the editor and come back with the save; a key neither side held comes
    // back as null.
    void groupSaveKeepsTheHiddenEntrySettings()
    {
        signIn("{'theme': 'dark', 'strategy': {'advancedRules': {'enabled': true}, 'delta': 4}}");
        auto state = openPage(tessary);
        // Needed for the stale check at the end: the save must turn a fresh result into a stale
        // one.
        runOnce(*state);
        RecordedEditors recorded;
        // The answer leaves out pressure and delta, as an editor would that was not given them.
        recorded.answer = json("{'rr': 5, 'advancedRules': {'enabled': true}}");
        ResearchRuleActions actions(*state, &host, recorded.editors());
        f.fake.on("PUT", "/api/workspace", ScriptedReply::json(200, R"({"revision":4})"));
        awaitTask(actions.settings(u"strategy"_s, u"Risk, targets & exit rules"_s));

        QCOMPARE(recorded.opened, u"settings:Risk, targets & exit rules"_s);
        QVERIFY(!recorded.values.contains("pressure"));
        QVERIFY(!recorded.values.contains("delta"));
        // The balance was not saved by the member, so the editor is given the shipped one.
        QCOMPARE(recorded.values["balance"], 10000);
        QCOMPARE(recorded.description, ResearchRuleActions::advancedDescription());
        const QList<Json> bodies = puts();
        QCOMPARE(bodies.size(), 1);
        const Json stored = bodies.first()["value"]["strategy"];
        // The restored keys have different origins: pressure is the shipped 55, delta the saved 4,
        // and deltaWindow is in neither place.
        QCOMPARE(stored["pressure"], 55);
        QCOMPARE(stored["delta"], 4);
        // Checked before the null, to tell a key stored as null from one left out of the document.
        QVERIFY(stored.contains("deltaWindow"));
        QVERIFY(stored["deltaWindow"].is_null());
        QCOMPARE(stored["rr"], 5);
        // A save sends the whole document, so settings outside the edited group must survive it.
        QCOMPARE(bodies.first()["value"]["theme"], "dark");
        QCOMPARE(state->preferences()["strategy"]["rr"], 5);
        QVERIFY(state->stale());
    }

    void groupEditorsByKey()
    {
        signIn("{}");
        auto state = openPage(premium);
        RecordedEditors recorded;
        ResearchRuleActions actions(*state, &host, recorded.editors());
        // Left without saving: nothing is stored.
        awaitTask(actions.settings(u"premium"_s, u"Quenzar Premium 2.0 inputs"_s));
        // The key decides the editor: "premium" goes to the indicator editor, while
        // "premiumStrategy" opens the general settings.
        QCOMPARE(recorded.opened, u"indicator:premium"_s);
        QCOMPARE(recorded.values, json("{'tp1': 1, 'tp2': 2, 'tp3': 3}"));
        awaitTask(actions.settings(u"premiumStrategy"_s, u"Risk, targets & exit rules"_s));
        QCOMPARE(recorded.opened, u"settings:Risk, targets & exit rules"_s);
        // These keys are in the shipped premium group but are held back from the editor, and they
        // return with the save further down.
        QVERIFY(!recorded.values.contains("enabled"));
        QVERIFY(!recorded.values.contains("nearATR"));
        // The description belongs to advanced conditions, which are not enabled here.
        QVERIFY(!recorded.description);
        awaitTask(actions.premiumExits());
        QCOMPARE(recorded.opened, u"exits"_s);
        QCOMPARE(recorded.values["inputs"], json("{'tp1': 1, 'tp2': 2, 'tp3': 3}"));
        QCOMPARE(recorded.values["rules"]["rr"], 3);
        // Three editors were opened and left without an answer. That must neither send a request
        // nor count as an error.
        QVERIFY(puts().isEmpty());
        QVERIFY(!state->error());

        // A saved premium group keeps the Tessary keys it carries.
        recorded.answer = json("{'rr': 4}");
        f.fake.on("PUT", "/api/workspace", ScriptedReply::json(200, R"({"revision":4})"));
        awaitTask(actions.settings(u"premiumStrategy"_s, u"Risk, targets & exit rules"_s));
        // The stored group mixes the answer with what was held back: rr is the new 4, while
        // enabled and nearATR keep their shipped values. No source has advancedRules, so it is
        // stored as null.
        const Json stored = puts().last()["value"]["premiumStrategy"];
        QCOMPARE(stored["enabled"], true);
        QCOMPARE(stored["nearATR"], 0.5);
        QVERIFY(stored["advancedRules"].is_null());
        QCOMPARE(stored["rr"], 4);
    }

    void aFailedSaveShowsItsSentence()
    {
        signIn("{'premiumStrategy': {'rr': 2}}");
        auto state = openPage(premium);
        // Kept for the comparison at the end, which shows that a refused save leaves no trace of
        // the draft's rr of 6.
        const Json before = state->preferences();
        RecordedEditors recorded;
        recorded.answer = json("{'rr': 6, 'partialEnabled': true}");
        ResearchRuleActions actions(*state, &host, recorded.editors());
        f.fake.on("PUT", "/api/workspace", ScriptedReply::json(503, R"({"error":"Service down."})"));
        awaitTask(actions.premiumExits());
        // The sentence comes from the error field of the server's reply, not from a text of the
        // client's own.
        QCOMPARE(state->error().value_or(QString()), u"Service down."_s);
        QCOMPARE(state->preferences(), before);
    }

    // The version is what the chart endpoint reports, the change is what happens while the editor
    // is open, and the failure is the sentence the editor receives. An empty failure stands for a
    // completed save.
    void advancedRulesSave_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure");
        QTest::newRow("saved") << 1 << QString() << QString();
        QTest::newRow("not enabled") << 2 << QString() << ResearchRuleActions::advancedUnavailable();
        QTest::newRow("another member") << 1 << u"member"_s << ResearchRuleActions::memberChanged();
        QTest::newRow("moved revision")
            << 1 << u"revision"_s
            << u"Saved rules changed in another session. Your draft is kept. Reopen the latest rules before saving."_s;
    }

    void advancedRulesSave()
    {
        QFETCH(int, version);
        QFETCH(QString, change);
        QFETCH(QString, failure);
        signIn("{'instrument': 'EUR_USD', 'strategy': {'advancedRules': {'enabled': true, 'stages': []}}}");
        auto state = openPage(tessary);
        // Changes an input without saving it, so the test can follow M15 into the editor and from
        // there into the saved document.
        state->changeInputs([](ResearchInputs& inputs) { inputs.timeframe = u"M15"_s; });
        // Scripts both replies a save may need: the version from the chart endpoint, then the PUT.
        // It is a lambda because clearing the replies below removes them and they must be set
        // again.
        const auto scriptSave = [this, version] {
            f.fake.on("GET", "/api/mobile/chart",
                      ScriptedReply::json(200, "{\"advancedRulesVersion\":" + QByteArray::number(version) + "}"));
            f.fake.on("PUT", "/api/workspace", ScriptedReply::json(200, R"({"revision":4})"));
        };
        scriptSave();
        RecordedEditors recorded;
        recorded.savedRules = json("{'enabled': true, 'stages': [{'id': 1}]}");
        if (change == u"member"_s) {
            recorded.beforeSave = [this, scriptSave]() -> QCoro::Task<void> {
                // Scripted replies repeat their last one: start afresh.
                f.fake.clearReplies();
                scriptSave();
                f.scriptAccount(u"member-2"_s);
                // The email stays the same while the token and the scripted account differ, so the
                // switch cannot be noticed by comparing emails.
                co_await f.store->acceptSession(f.session(u"token-2"_s), StoreFixture::memberEmail);
            };
        } else if (change == u"revision"_s) {
            recorded.beforeSave = [this, scriptSave]() -> QCoro::Task<void> {
                f.fake.clearReplies();
                scriptSave();
                // The editor was opened on revision 3. Loading revision 7 into the store makes the
                // draft outdated before it is saved.
                scriptPreferences("{'strategy': {}}", 7);
                co_await f.store->loadDocument(u"preferences"_s, true);
            };
        }
        ResearchRuleActions actions(*state, &host, recorded.editors());
        // Taken after the input change, so it is the state that a failed save has to leave
        // untouched.
        const Json before = state->preferences();
        awaitTask(actions.advancedRules());

        QCOMPARE(recorded.opened, u"advanced"_s);
        QCOMPARE(recorded.advancedRules, json("{'enabled': true, 'stages': []}"));
        QCOMPARE(recorded.entryTimeframe, u"M15"_s);
        QCOMPARE(recorded.saveFailure, failure);
        if (!failure.isEmpty()) {
            // The failing cases are stopped before the PUT. Its scripted reply would have accepted
            // the save, so an empty list shows that the check happens on this side.
            QVERIFY(puts().isEmpty());
            QCOMPARE(state->preferences(), before);
            return;
        }
        const QList<Json> bodies = puts();
        QCOMPARE(bodies.size(), 1);
        // The request names the revision the rules were loaded with, not the 4 that comes back in
        // the reply.
        QCOMPARE(bodies.first()["revision"], 3);
        const Json value = bodies.first()["value"];
        // The timeframe comes from the input changed on the page and the instrument from the saved
        // preferences, so one save carries both along with the rules.
        QCOMPARE(value["timeframe"], "M15");
        QCOMPARE(value["instrument"], "EUR_USD");
        QCOMPARE(value["strategy"]["advancedRules"], recorded.savedRules);
        // The rr was not among the saved preferences; the stored group is filled up from the
        // shipped strategy.
        QCOMPARE(value["strategy"]["rr"], 2);
        QCOMPARE(state->preferences()["strategy"]["advancedRules"], recorded.savedRules);
    }
};

VELK_TEST_MAIN(TestResearchRules)
#include "test_research_rules.moc"
