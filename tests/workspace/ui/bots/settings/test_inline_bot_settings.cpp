/*
 * Exercises the inline settings form of a bot, from the values and schema it is given to the
 * settings it hands over on Apply. A test fills a Parameters object through parameters(),
 * semiAuto() or quickScalp(), and show() places the form in a scrolled window. The test then
 * types, clicks or passes changed parameters to setParameters(), as a later poll of the page
 * would. The onApply callback records the settings with their base revision, and answer and hold
 * decide how and when it returns. The values come partly from the shipped app configuration, so a
 * change there can alter what these tests expect. init() resets the recorded state, and cleanup()
 * removes the window together with the form.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/bots/settings/inline_bot_settings.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::InlineBotSettings;
namespace models = velk::models;

namespace {

class InlineTestClipboard final : public velk::ui::TextClipboard {
public:
    void setText(const QString& text) override { _text = text; }
    QString text() const override { return _text; }

private:
    QString _text;
};

// Answers both file questions with an empty path. The preset panel inside the form needs an object
// of this kind, but no test here picks a file.
class InlineTestFiles final : public velk::ui::PresetFileDialogs {
public:
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString) override { co_return QString(); }
};

// The app configuration the program ships, read from the source tree.
Json inlineShippedConfig()
{
    // Five steps up from this source file's folder (settings, bots, ui, workspace, tests) lead to
    // the root that holds app. Moving the file to another depth breaks the path.
    const QString here = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    QFile file(here + QStringLiteral("/../../../../../app/auth/assets/mobile-config.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened gives an empty object, which initTestCase() then reports by
        // its missing keys.
        return Json::object();
    }
    return models::decodeJson(file.readAll());
}

// The schema the bot page gives every bot but Semi Auto: one field per saved key.
Json inlineQuickSchema(const Json& values)
{
    Json fields = Json::array();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Neither a type nor a range is given, so a check on such a field depends on the value and
        // on the form's own rules.
        fields.push_back(Json{{"name", it.key()}, {"group", "Optional grid"}});
    }
    return fields;
}

} // namespace

class TestInlineBotSettings : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    InlineTestClipboard clipboard;
    InlineTestFiles files;
    Json config;
    std::unique_ptr<QWidget> window;
    // A child of window and made anew by each show(), so a text scale or reduced motion set in one
    // test does not reach the next.
    velk::ui::FakePlatformSettings* platform = nullptr;
    QScrollArea* scroll = nullptr;
    InlineBotSettings* form = nullptr;
    // One entry for each onApply call: the settings sent and the revision they were based on. An
    // empty list proves that a failed check stopped the form before the callback.
    QList<std::pair<Json, qint64>> applied;
    QStringList timeframes;
    // What onApply returns; false plays a page that refused the change.
    bool answer = true;
    // While true, onApply does not return, which lets a test look at the form in the middle of an
    // apply.
    bool hold = false;

    // Builds the page state that the tests share. Revision 3 is the default, so a test that
    // expects a base of 3 has not set one itself.
    InlineBotSettings::Parameters parameters(const QString& botId, Json schema, Json saved, qint64 revision = 3)
    {
        InlineBotSettings::Parameters p;
        p.botId = botId;
        p.settingsSchema = std::move(schema);
        p.savedValues = std::move(saved);
        // Copied from the member because saved has been moved from by now. Defaults equal the
        // saved values unless a test changes them, so on its own the Defaults button has little to
        // show.
        p.defaultValues = p.savedValues;
        p.savedRevision = revision;
        p.selectedSymbol = QStringLiteral("EURUSD");
        p.selectedTimeframe = QStringLiteral("M5");
        p.store = f.store.get();
        p.onApply = [this](Json settings, qint64 base) -> QCoro::Task<bool> {
            // Recorded before any waiting, so a test can see the call while hold still keeps it
            // open.
            applied.append({settings, base});
            while (hold) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }
            co_return answer;
        };
        p.onPresetTimeframe = [this](const QString& timeframe) { timeframes.append(timeframe); };
        return p;
    }

    InlineBotSettings::Parameters semiAuto(qint64 revision = 3)
    {
        return parameters(QStringLiteral("orvane-semi-auto"), config["semiFields"], config["semi"], revision);
    }

    InlineBotSettings::Parameters quickScalp(Json saved = {})
    {
        // A call without an argument leaves saved null, which stands for the shipped values. An
        // empty object is not null and would be used as it is.
        if (saved.is_null()) {
            saved = config["orvane"];
        }
        // Derived from the values passed in, so each key a test adds to saved also gets a field.
        // Keys added later to the returned parameters do not.
        Json schema = inlineQuickSchema(saved);
        return parameters(QStringLiteral("orvane-quick-scalp"), schema, saved);
    }

    // Puts the form in a scroll area, as tests for columns and for scrolling to an error need a
    // real viewport. Calling it again replaces the earlier window, and the members scroll, form
    // and platform then point into the new one.
    void show(InlineBotSettings::Parameters p, int width = 760)
    {
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(false, true));
        platform = new velk::ui::FakePlatformSettings(window.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(window.get());
        // Makes the content follow the width of the viewport, so the window width given by a test
        // decides how much room the columns get.
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        inner->setContentsMargins(20, 20, 20, 20);
        if (!p.header) {
            p.header = new QLabel(QStringLiteral("XAUUSD · M5"));
        }
        // clipboard and files are members of the test object and outlive the form, which keeps
        // pointers to them.
        form = new InlineBotSettings(std::move(p), {&clipboard, &files});
        inner->addWidget(form);
        // Takes up the spare height, so the form is not stretched to fill a tall window.
        inner->addStretch(1);
        scroll->setWidget(content);
        window->resize(width, 700);
        window->show();
        // A failure here marks the test as failed but returns only from show(); the calling test
        // goes on with its next line.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Null when the form has no text field for the key. Some tests rely on this to prove that a
    // setting is not shown.
    QLineEdit* field(const QString& key) const
    {
        return form->findChild<QLineEdit*>(QStringLiteral("bot-setting:") + key);
    }
    QString errorOf(const QString& key) const
    {
        auto* label = form->findChild<QLabel*>(QStringLiteral("bot-setting:") + key + QStringLiteral(":error"));
        // isHidden() is true only for a label that was itself hidden. isVisible() would also be
        // false inside a closed section, and an error there would be missed.
        return label && !label->isHidden() ? label->text() : QString();
    }
    QAbstractButton* switchOf(const QString& key) const
    {
        return form->findChild<QAbstractButton*>(QStringLiteral("bot-switch:") + key);
    }
    // Sends real key events, because setText() would not raise textEdited as a user's typing does.
    // Everything is selected first so that the new text replaces the old.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        if (text.isEmpty()) {
            // keyClicks() with an empty text sends no key at all, so the selection is removed with
            // Backspace.
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, text);
        }
    }
    // The parameters of a later poll: the same page state built again.
    InlineBotSettings::Parameters again() const
    {
        InlineBotSettings::Parameters p = form->parameters();
        // Going through text gives new objects with equal content. The form must therefore see by
        // value that nothing has changed, as it would after a fresh reply.
        p.settingsSchema = Json::parse(models::encodeJson(p.settingsSchema));
        p.savedValues = Json::parse(models::encodeJson(p.savedValues));
        return p;
    }
    // True only if the full height of the widget lies inside the viewport. The position is taken
    // relative to the viewport, so it changes as the area scrolls; the horizontal position is not
    // looked at.
    bool shownInViewport(QWidget* widget) const
    {
        if (!widget->isVisibleTo(window.get())) {
            return false;
        }
        const QPoint top = widget->mapTo(scroll->viewport(), QPoint(0, 0));
        return top.y() >= 0 && top.y() + widget->height() <= scroll->viewport()->height();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(f.start());
        config = inlineShippedConfig();
        // Stops the whole run here if the configuration was not found, instead of letting each
        // test fail on a missing value.
        QVERIFY2(config.contains("semiFields") && config.contains("orvane"), "the shipped app configuration");
    }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        // The preset panel inside the form sends this request when it is built, so the reply has
        // to be in place before show().
        f.fake.on("GET", "/api/bots/presets", ScriptedReply::json(200, R"({"company":null,"canPublish":false})"));
        applied.clear();
        timeframes.clear();
        answer = true;
        hold = false;
    }
    void cleanup()
    {
        // The form goes with the window. A test that deleted the form itself is fine too, since a
        // deleted child has already left its parent.
        window.reset();
        form = nullptr;
    }

    // Uses a made-up bot, so groups come from the schema alone. The saved values and the schema
    // differ on purpose: Extra has no field, Missing has no value, and TakeProfit is listed twice.
    void otherBotsGroupBySchema()
    {
        const Json saved = Json::parse(R"({"StepPips":20,"GateOn":true,"LayerCount":3,"TakeProfit":40,
            "RiskCap":2,"Seven":1,"Plain":"x","Extra":5})");
        const Json schema = Json::parse(R"([
            {"name":"StepPips","group":"ADAPTIVE PIP STEP"},
            {"name":"GateOn","group":"SIGNAL GATE A"},
            {"name":"LayerCount","group":"layer based x"},
            {"name":"TakeProfit","group":"TAKE PROFIT MODE","label":"Take profit pips"},
            {"name":"TakeProfit","group":"RISK LIMITS","label":"second field of a name"},
            {"name":"RiskCap","group":"RISK LIMITS"},
            {"name":"Seven","group":7},
            {"name":"Plain","group":""},
            {"name":"Missing","group":"RISK LIMITS"}])");
        show(parameters(QStringLiteral("partner-bot"), schema, saved));
        QCOMPARE(form->kind(), InlineBotSettings::Kind::other);
        // Groups keep the order in which the schema first names them. The number 7 becomes the
        // text "7", and an empty group name becomes "Settings".
        QCOMPARE(form->groupNames(), (QStringList{u"ADAPTIVE PIP STEP"_s, u"SIGNAL GATE A"_s, u"layer based x"_s,
                                                  u"TAKE PROFIT MODE"_s, u"RISK LIMITS"_s, u"7"_s, u"Settings"_s}));
        // These three go under Advanced, and the lower-case name shows that no capitals are needed
        // for it. Advanced itself starts closed, while the groups outside it start open.
        for (const char* group : {"ADAPTIVE PIP STEP", "SIGNAL GATE A", "layer based x"}) {
            QVERIFY2(form->groupIsAdvanced(QString::fromUtf8(group)), group);
        }
        for (const char* group : {"TAKE PROFIT MODE", "RISK LIMITS", "7", "Settings"}) {
            QVERIFY2(!form->groupIsAdvanced(QString::fromUtf8(group)), group);
            // Groups of other bots start open.
            QVERIFY(form->groupCard(QString::fromUtf8(group))->isExpanded());
        }
        QVERIFY(form->advancedSection()->isVisible());
        QVERIFY(!form->advancedSection()->isExpanded());
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("bot-essential:take-profit")));

        // Reads the first label in the header, which is the title. Known group names get a wording
        // of their own, such as "Automatic layer spacing", while "RISK LIMITS" is only put into
        // sentence case.
        const auto titleOf = [this](const char* group) {
            return form->groupCard(QString::fromUtf8(group))->header()->findChild<QLabel*>()->text();
        };
        QCOMPARE(titleOf("ADAPTIVE PIP STEP"), QStringLiteral("Automatic layer spacing"));
        QCOMPARE(titleOf("SIGNAL GATE A"), QStringLiteral("Signal gate"));
        QCOMPARE(titleOf("TAKE PROFIT MODE"), QStringLiteral("Take profit"));
        QCOMPARE(titleOf("RISK LIMITS"), QStringLiteral("Risk limits"));

        // The first field of a name is its field; a name not in the draft is not shown.
        QVERIFY(!field(QStringLiteral("Missing")));
        QCOMPARE(form->findChildren<QLineEdit*>(QStringLiteral("bot-setting:TakeProfit")).size(), 1);
        QVERIFY(form->groupCard(QStringLiteral("TAKE PROFIT MODE"))->isAncestorOf(field(QStringLiteral("TakeProfit"))));

        // A draft key without a field is still sent.
        const std::optional<Json> settings = form->readDraft();
        QVERIFY(settings);
        QCOMPARE((*settings)["Extra"], Json(5));
        QCOMPARE((*settings)["Plain"], Json("x"));
    }

    // Each row gives one schema field, the saved values, the typed text and either the expected
    // error or the value to be sent. An empty error means that the text must be accepted, and sent
    // is left empty when it must not.
    void fieldChecksAndSavedNumbers_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("sent"); // the value saved when there is no error
        // Hex is accepted with a sign: 0x1F is 1 * 16 + 15 = 31, so -0x1F is sent as the integer
        // -31.
        QTest::newRow("signed hex") << QByteArray(R"({"name":"Steps"})") << QByteArray(R"({"Steps":2})") << "-0x1F"
                                    << "" << QByteArray("-31");
        // The exponent makes it a real number: 1e3 is sent as 1000.0 although the saved value is
        // the integer 2.
        QTest::newRow("exponent") << QByteArray(R"({"name":"Steps"})") << QByteArray(R"({"Steps":2})") << "1e3" << ""
                                  << QByteArray("1000.0");
        QTest::newRow("not a number") << QByteArray(R"({"name":"Steps"})") << QByteArray(R"({"Steps":2})") << "NaN"
                                      << "Enter a finite number" << QByteArray();
        QTest::newRow("whole only") << QByteArray(R"({"name":"Steps","type":"int"})") << QByteArray(R"({"Steps":2})")
                                    << "2.5" << "Use a whole number" << QByteArray();
        QTest::newRow("below min") << QByteArray(R"({"name":"Steps","min":1})") << QByteArray(R"({"Steps":2})")
                                   << "0.5" << "Outside allowed range" << QByteArray();
        QTest::newRow("blank text") << QByteArray(R"({"name":"Hours"})") << QByteArray(R"({"Hours":"08:00"})")
                                    << "" << "Enter a value" << QByteArray();
        // The saved value is a string, so the input stays text. The blanks are kept, and 0x10 is
        // not turned into 16.
        QTest::newRow("text kept as typed") << QByteArray(R"({"name":"Hours"})")
                                            << QByteArray(R"({"Hours":"08:00"})") << " 0x10 " << ""
                                            << QByteArray(R"(" 0x10 ")");
        // SL_Mode 3 brings in an upper limit of 100 that the schema does not mention. 100.5 fails,
        // while the next row shows that exactly 100 passes.
        QTest::newRow("balance stop over 100") << QByteArray(R"({"name":"SL_Value"})")
                                               << QByteArray(R"({"SL_Value":50,"SL_Mode":3})") << "100.5"
                                               << "Use 100% of balance or less" << QByteArray();
        QTest::newRow("balance stop of 100") << QByteArray(R"({"name":"SL_Value"})")
                                             << QByteArray(R"({"SL_Value":50,"SL_Mode":3})") << "100" << ""
                                             << QByteArray("100");
    }

    void fieldChecksAndSavedNumbers()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, saved);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QByteArray, sent);
        const Json fieldJson = Json::parse(field.toStdString());
        const QString key = models::qText(fieldJson["name"].get<std::string>());
        show(parameters(QStringLiteral("partner-bot"), Json::array({fieldJson}), Json::parse(saved.toStdString())));
        type(this->field(key), typed);
        QVERIFY(form->draftEdited());
        // Apply stays enabled even with a bad text; the check runs on the click and then shows the
        // message.
        QVERIFY(form->applyButton()->isEnabled());
        QTest::mouseClick(form->applyButton(), Qt::LeftButton);
        QCOMPARE(errorOf(key), error);
        if (!error.isEmpty()) {
            QVERIFY(applied.isEmpty());
            // The message stays while typing goes on, until the next check.
            QTest::keyClicks(this->field(key), QStringLiteral("9"));
            QCOMPARE(errorOf(key), error);
            return;
        }
        QTRY_COMPARE(applied.size(), 1);
        const Json expected = Json::parse(sent.toStdString());
        QCOMPARE(applied[0].first[key.toStdString()], expected);
        // The JSON comparison above treats 1000 and 1000.0 as equal, so the kind of number has to
        // be compared separately.
        QCOMPARE(applied[0].first[key.toStdString()].is_number_integer(), expected.is_number_integer());
        QCOMPARE(applied[0].second, qint64(3));
    }

    // The JSON kind of the saved value decides the control and its text: the integer 5 shows as
    // "5", the real 5.0 keeps its ".0", and a boolean becomes a switch.
    void restoredTextsByKind()
    {
        const Json saved = Json::parse(R"({"Whole":5,"Real":5.0,"Small":0.1,"Text":"a","Flag":true,"Nothing":null})");
        Json schema = Json::array();
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            schema.push_back(Json{{"name", it.key()}});
        }
        show(parameters(QStringLiteral("partner-bot"), schema, saved));
        QCOMPARE(field(QStringLiteral("Whole"))->text(), QStringLiteral("5"));
        QCOMPARE(field(QStringLiteral("Real"))->text(), QStringLiteral("5.0"));
        QCOMPARE(field(QStringLiteral("Small"))->text(), QStringLiteral("0.1"));
        QCOMPARE(field(QStringLiteral("Text"))->text(), QStringLiteral("a"));
        QVERIFY(switchOf(QStringLiteral("Flag")));
        QCOMPARE(field(QStringLiteral("Nothing"))->text(), QString());
        // A null setting is a text field: it must be filled.
        QVERIFY(!form->readDraft());
        QCOMPARE(errorOf(QStringLiteral("Nothing")), QStringLiteral("Enter a value"));
    }

    void choicesAndBotDefaults()
    {
        Json saved = config["orvane"];
        // 7 is not one of the four listed units. The form adds it as a fifth entry so that the
        // saved value can still be shown.
        saved["TP_Mode"] = 7;
        saved["EnableBasketSL"] = true;
        InlineBotSettings::Parameters p = quickScalp(saved);
        p.defaultValues = saved;
        p.defaultValues["TP_Mode"] = 1;
        p.defaultValues["EnableBasketSL"] = false;
        p.defaultValues["DisasterStop"] = false;
        p.defaultValues["GridStepPips"] = 111;
        show(std::move(p));
        auto* unit = form->findChild<QComboBox*>(QStringLiteral("bot-choice:TP_Mode:7"));
        QVERIFY(unit);
        QCOMPARE(unit->count(), 5);
        QCOMPARE(unit->itemText(4), QStringLiteral("7"));
        QCOMPARE(unit->currentText(), QStringLiteral("7"));

        form->defaultsButton()->click();
        QVERIFY(form->draftEdited());
        // The defaults say false for EnableBasketSL, yet the draft gets true, and a DisasterStop
        // of false is left out. The button applies the bot's own rules on top of defaultValues and
        // does not simply copy them.
        QCOMPARE(form->draftValues()["EnableBasketSL"], Json(true));
        QVERIFY(!form->draftValues().contains("DisasterStop"));
        QCOMPARE(form->draftValues()["GridStepPips"], Json(111));
        QCOMPARE(field(QStringLiteral("GridStepPips"))->text(), QStringLiteral("111"));
        // The restored unit replaces the control, without the extra entry.
        unit = form->findChild<QComboBox*>(QStringLiteral("bot-choice:TP_Mode:1"));
        QVERIFY(unit);
        QCOMPARE(unit->count(), 4);
        QCOMPARE(unit->currentText(), QStringLiteral("Pips"));
        // Defaults only fill the draft; the revision it is based on stays the same until something
        // is saved.
        QCOMPARE(form->baseRevision(), qint64(3));

        // A default broker stop that is on stays on.
        InlineBotSettings::Parameters on = again();
        on.defaultValues["DisasterStop"] = true;
        form->setParameters(on);
        form->defaultsButton()->click();
        QCOMPARE(form->draftValues()["DisasterStop"], Json(true));

        // Choosing a listed entry sets that number.
        unit->activated(2);
        QCOMPARE(form->draftValues()["TP_Mode"], Json(2));
    }

    void failedApplyOpensItsSections_data()
    {
        QTest::addColumn<bool>("reducedMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }

    // The bad value sits two levels deep, in a closed group inside the closed Advanced section. A
    // failed Apply must open both, show the message and scroll the field into view, with or
    // without animation.
    void failedApplyOpensItsSections()
    {
        QFETCH(bool, reducedMotion);
        InlineBotSettings::Parameters p = semiAuto(0);
        p.savedValues["PipStep"] = 0; // under its "min" of 1
        // Lets Apply be clicked without an edit, so the saved value itself is what fails the
        // check.
        p.needsApply = true;
        show(std::move(p));
        platform->setReducedMotion(reducedMotion);
        velk::ui::VelkExpansionTile* group = form->groupCard(QStringLiteral("Layer spacing"));
        QVERIFY(group && form->groupIsAdvanced(QStringLiteral("Layer spacing")));
        QVERIFY(!group->isExpanded());
        QVERIFY(!form->advancedSection()->isExpanded());
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);

        QVERIFY(form->applyButton()->isEnabled());
        form->applyButton()->click();
        QVERIFY(applied.isEmpty());
        QVERIFY(form->advancedSection()->isExpanded());
        QVERIFY(group->isExpanded());
        QCOMPARE(errorOf(QStringLiteral("PipStep")), QStringLiteral("Outside allowed range"));
        // Opening the sections changes the layout and the scrolling may be animated, so the
        // position is polled for up to 3 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(shownInViewport(field(QStringLiteral("PipStep"))), 3000);
        // It was 0 before the click, so the form was really scrolled and the field was not in view
        // by chance.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    // Follows one form through the states of a page. The steps build on each other, since again()
    // starts from the parameters the form holds at that point.
    void applyStates()
    {
        // Never configured: applied without edits, then clean at the new revision.
        InlineBotSettings::Parameters p = semiAuto(0);
        p.needsApply = true;
        show(std::move(p));
        QVERIFY(form->applyButton()->isEnabled());
        QVERIFY(!form->revertButton()->isEnabled());
        form->applyButton()->click();
        QTRY_COMPARE(applied.size(), 1);
        QCOMPARE(applied[0].second, qint64(0));
        QCOMPARE(applied[0].first["StartingLots"], Json(0.01));

        // Configured with the same contract and timeframe: only after an edit.
        InlineBotSettings::Parameters next = again();
        // Plays the poll after a successful apply. The draft is taken as saved, so the base moves
        // from 0 to 1 and Apply has nothing left to send.
        next.savedRevision = 1;
        next.needsApply = false;
        form->setParameters(next);
        QCOMPARE(form->baseRevision(), qint64(1));
        QVERIFY(!form->applyButton()->isEnabled());
        type(field(QStringLiteral("StartingLots")), QStringLiteral("0.05"));
        QVERIFY(form->applyButton()->isEnabled());

        // A refused change keeps the draft, its edited flag and its revision.
        answer = false;
        form->applyButton()->click();
        QTRY_COMPARE(applied.size(), 2);
        // The recorded call comes before its answer, so this waits until the form has handled the
        // refusal. Apply being enabled again means that the change can be retried.
        QTRY_VERIFY(form->applyButton()->isEnabled());
        QVERIFY(form->draftEdited());
        QCOMPARE(form->baseRevision(), qint64(1));
        QCOMPARE(field(QStringLiteral("StartingLots"))->text(), QStringLiteral("0.05"));

        // While the page sends, editing and Apply are off; Revert too.
        InlineBotSettings::Parameters sending = again();
        sending.applying = true;
        form->setParameters(sending);
        QCOMPARE(form->applyButton()->text(), QStringLiteral("Applying settings…"));
        QVERIFY(!form->applyButton()->isEnabled());
        QVERIFY(!form->revertButton()->isEnabled());
        QVERIFY(!form->defaultsButton()->isEnabled());
        QVERIFY(!field(QStringLiteral("StartingLots"))->isEnabled());
        QVERIFY(!switchOf(QStringLiteral("EnableBuy"))->isEnabled());

        // Not editable: everything off but Revert of an edited draft.
        InlineBotSettings::Parameters off = again();
        off.applying = false;
        // Revert stays usable because it sends nothing: it only puts the saved 0.01 back in place
        // of the edited 0.05.
        off.enabled = false;
        form->setParameters(off);
        QVERIFY(!form->applyButton()->isEnabled());
        QVERIFY(form->revertButton()->isEnabled());
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("presets-save"))->isEnabled());
        form->revertButton()->click();
        QVERIFY(!form->draftEdited());
        QCOMPARE(field(QStringLiteral("StartingLots"))->text(), QStringLiteral("0.01"));
    }

    void formRemovedWhileApplying()
    {
        show(semiAuto());
        type(field(QStringLiteral("MaxTrades")), QStringLiteral("9"));
        // Set before the click, so that the call is recorded and then stays open while the button
        // is checked.
        hold = true;
        form->applyButton()->click();
        QTRY_COMPARE(applied.size(), 1);
        QVERIFY(!form->applyButton()->isEnabled());
        delete form;
        form = nullptr;
        hold = false;
        QTest::qWait(30);
        QCOMPARE(applied.size(), 1);
    }

    // Checks what a poll may change under the user's hands: nothing while the draft is edited,
    // everything once it is clean.
    void pollsKeepTypingAndStaleDrafts()
    {
        show(semiAuto());
        QLineEdit* lots = field(QStringLiteral("StartingLots"));
        lots->setFocus();
        QTRY_VERIFY(lots->hasFocus());
        type(lots, QStringLiteral("0.25"));
        // Placed in the middle on purpose. Writing the text again would move the cursor to the
        // end, at 4, even if the text were the same.
        lots->setCursorPosition(2);

        form->setParameters(again());
        // The same pointer means that the field was kept and not rebuilt, which would have cost
        // the focus and the cursor.
        QCOMPARE(field(QStringLiteral("StartingLots")), lots);
        QCOMPARE(lots->text(), QStringLiteral("0.25"));
        QCOMPARE(lots->cursorPosition(), 2);
        QVERIFY(lots->hasFocus());

        // Saved elsewhere while edited: kept and stale.
        InlineBotSettings::Parameters moved = again();
        // The draft is edited and based on revision 3, so revision 4 must not replace it. The form
        // becomes stale and turns off Apply, Defaults and saving a preset, leaving Revert as the
        // way out.
        moved.savedRevision = 4;
        moved.savedValues["StartingLots"] = 0.5;
        form->setParameters(moved);
        QVERIFY(form->stale());
        QVERIFY(form->staleNote()->isVisible());
        QVERIFY(!form->applyButton()->isEnabled());
        QVERIFY(!form->defaultsButton()->isEnabled());
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("presets-save"))->isEnabled());
        QVERIFY(form->revertButton()->isEnabled());
        QCOMPARE(lots->text(), QStringLiteral("0.25"));
        QVERIFY(lots->hasFocus());

        form->revertButton()->click();
        QVERIFY(!form->stale());
        // Revert takes over the newer revision along with its values, which is why 0.5 appears and
        // not the value from before the edit.
        QCOMPARE(form->baseRevision(), qint64(4));
        QCOMPARE(lots->text(), QStringLiteral("0.5"));

        // A clean draft follows a new saved revision.
        InlineBotSettings::Parameters later = again();
        later.savedRevision = 5;
        later.savedValues["StartingLots"] = 0.75;
        form->setParameters(later);
        QCOMPARE(form->baseRevision(), qint64(5));
        QCOMPARE(lots->text(), QStringLiteral("0.75"));
        QVERIFY(!form->staleNote()->isVisible());
    }

    // For gold the spacing is shown in dollars but kept in pips, at 100 pips to the dollar: 300
    // shows as "3.00", and typing 4 stores 400.
    void goldSpacingInDollars()
    {
        Json saved = config["orvane"];
        saved["GridStepPips"] = 300;
        // The spacing field is disabled while layers are off, so they are turned on for the typing
        // below.
        saved["EnableMartingale"] = true;
        InlineBotSettings::Parameters p = quickScalp(saved);
        p.selectedSymbol = QStringLiteral("XAUUSD");
        show(std::move(p));
        QVERIFY(form->goldMode());
        auto* card = form->essentialCard(QStringLiteral("layer-spacing"));
        QVERIFY(card);
        QVERIFY(card->findChild<QLabel*>() && card->findChildren<QLabel*>().constFirst()->text() == u"Layer spacing"_s);
        QLineEdit* dollars = field(QStringLiteral("GridStepPips"));
        QCOMPARE(dollars->text(), QStringLiteral("3.00"));
        type(dollars, QStringLiteral("4"));
        QCOMPARE(form->fieldText(QStringLiteral("GridStepPips")), std::optional<QString>(QStringLiteral("400")));
        // The text is left as typed; rewriting it to "4.00" at once would get in the way of the
        // next key.
        QCOMPARE(dollars->text(), QStringLiteral("4"));
        const std::optional<Json> sent = form->readDraft();
        QVERIFY(sent);
        QCOMPARE((*sent)["GridStepPips"], Json(400));

        // An invalid dollar text blocks Apply with its message.
        type(dollars, QStringLiteral("abc"));
        QVERIFY(!form->readDraft());
        QCOMPARE(errorOf(QStringLiteral("GridStepPips")), QStringLiteral("Enter a finite number"));

        // A pip size override switches to pips at once.
        type(field(QStringLiteral("PipSizeOverride")), QStringLiteral("0.1"));
        QVERIFY(!form->goldMode());
        QCOMPARE(field(QStringLiteral("GridStepPips"))->text(), QStringLiteral("400"));
        type(field(QStringLiteral("PipSizeOverride")), QStringLiteral("0"));
        QVERIFY(form->goldMode());
        // Setting the override back to 0 returns to dollars, and the field is then filled anew
        // from 400 with two decimals.
        QCOMPARE(field(QStringLiteral("GridStepPips"))->text(), QStringLiteral("4.00"));

        // Another contract is followed; GOLD is not an XAU symbol.
        InlineBotSettings::Parameters gold = again();
        gold.selectedSymbol = QStringLiteral("GOLD");
        form->setParameters(gold);
        QVERIFY(!form->goldMode());
        InlineBotSettings::Parameters lower = again();
        // The match ignores case and accepts a suffix after the symbol.
        lower.selectedSymbol = QStringLiteral("xauusd.pro");
        form->setParameters(lower);
        QVERIFY(form->goldMode());
    }

    // Ties three things to the EnableMartingale switch: the layer fields, the line with the layer
    // sizes and the broker stop card. The switch is clicked back and forth, so the order of the
    // steps matters.
    void layersOffLockAndBrokerStop()
    {
        Json saved = config["orvane"];
        saved["EnableMartingale"] = false;
        saved["DisasterStop"] = true;
        InlineBotSettings::Parameters p = quickScalp(saved);
        // With the suite not ready the card is shown because the saved value is true, so that a
        // stop which is on can still be turned off.
        p.disasterStopReady = false;
        show(std::move(p));
        QWidget* spacing = form->essentialCard(QStringLiteral("layer-spacing"));
        QWidget* layers = form->essentialCard(QStringLiteral("layers"));
        QVERIFY(spacing->property("dimmed").toBool());
        QVERIFY(layers->property("dimmed").toBool());
        QVERIFY(!field(QStringLiteral("GridStepPips"))->isEnabled());
        QVERIFY(!field(QStringLiteral("GridTotalLevelLimit"))->isEnabled());
        QVERIFY(!form->findChild<QLabel*>(QStringLiteral("bot-layer-sizes")));
        // DisasterStop is never in a group card.
        QVERIFY(form->essentialKeys().contains(QStringLiteral("DisasterStop")));

        // The saved broker stop shows its card although the suite is not ready.
        QWidget* brokerStop = form->essentialCard(QStringLiteral("broker-stop"));
        QVERIFY(brokerStop && brokerStop->isVisible());
        QVERIFY(!form->findChild<QLabel*>(QStringLiteral("bot-broker-stop-off")));
        QTest::mouseClick(switchOf(QStringLiteral("DisasterStop")), Qt::LeftButton);
        // The key stays in the draft as false, and the note about waiting appears only now that
        // the switch differs from the saved value.
        QCOMPARE(form->draftValues()["DisasterStop"], Json(false));
        auto* waits = form->findChild<QLabel*>(QStringLiteral("bot-broker-stop-off"));
        QVERIFY(waits && waits->isVisible());
        QCOMPARE(waits->text(), QStringLiteral("Turning it off waits until this Bot’s own trades are closed."));

        // A preset load restores, marks the draft edited and hands over its timeframe.
        form->loadPreset(saved, QStringLiteral("H1"));
        QCOMPARE(timeframes, QStringList{QStringLiteral("H1")});
        QVERIFY(form->draftEdited());

        // A spacing that fails its check stays editable and undimmed while layers are off.
        QTest::mouseClick(switchOf(QStringLiteral("EnableMartingale")), Qt::LeftButton);
        QVERIFY(field(QStringLiteral("GridStepPips"))->isEnabled());
        // An empty spacing fails its check. If the field were then locked along with the layers,
        // the user could not correct it, so it stays open while the layers card is dimmed as
        // usual.
        type(field(QStringLiteral("GridStepPips")), QString());
        QTest::mouseClick(switchOf(QStringLiteral("EnableMartingale")), Qt::LeftButton);
        QCOMPARE(form->draftValues()["EnableMartingale"], Json(false));
        QVERIFY(field(QStringLiteral("GridStepPips"))->isEnabled());
        QVERIFY(!form->essentialCard(QStringLiteral("layer-spacing"))->property("dimmed").toBool());
        QVERIFY(form->essentialCard(QStringLiteral("layers"))->property("dimmed").toBool());

        // Layers on: fields open and the layer line shows.
        QTest::mouseClick(switchOf(QStringLiteral("EnableMartingale")), Qt::LeftButton);
        QVERIFY(field(QStringLiteral("GridTotalLevelLimit"))->isEnabled());
        QVERIFY(form->findChild<QLabel*>(QStringLiteral("bot-layer-sizes")));
        // The card goes away when layers are on, although the loaded preset has set DisasterStop
        // to true.
        QVERIFY(!form->essentialCard(QStringLiteral("broker-stop")));
    }

    void keyboard()
    {
        show(semiAuto());
        QLineEdit* lots = field(QStringLiteral("StartingLots"));
        lots->setFocus();
        QTRY_VERIFY(lots->hasFocus());
        // Keys go to whichever widget has the focus, so each step also proves that the previous
        // Tab landed where it should.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(QStringLiteral("LayerMultiplier")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(QStringLiteral("MaximumLotSizeCap")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), switchOf(QStringLiteral("EnableBasketTakeProfit")));

        // Switches act on Space and Enter.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(form->draftValues()["EnableBasketTakeProfit"], Json(false));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(form->draftValues()["EnableBasketTakeProfit"], Json(true));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(QStringLiteral("BasketTP_FixedPips")));

        // Enter in a field does not apply.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Gives an apply that was wrongly started time to show up before the list is checked.
        QTest::qWait(20);
        QVERIFY(applied.isEmpty());
    }

    // The essential cards hold the settings in daily use, and the other fields go to groups under
    // Advanced. Which take profit value counts as essential depends on the chosen unit.
    void semiAutoEssentialsAndLabels()
    {
        InlineBotSettings::Parameters p = semiAuto();
        // Unit 1 puts the ATR multiplier on the take profit card and leaves the fixed pips in
        // their group.
        p.savedValues["BasketTakeProfitMode"] = 1;
        show(std::move(p));
        const QSet<QString> keys = form->essentialKeys();
        for (const char* key : {"StartingLots", "LayerMultiplier", "MaximumLotSizeCap", "EnableBasketTakeProfit",
                                "BasketTP_ATRMultiplierK", "BasketTakeProfitMode", "EnableEquityProtection",
                                "StopLossDrawdownPercent", "EnableBuy", "EnableSell", "MaxTrades"}) {
            QVERIFY2(keys.contains(QString::fromUtf8(key)), key);
        }
        QVERIFY(!keys.contains(QStringLiteral("BasketTP_FixedPips")));
        QVERIFY(form->groupCard(QStringLiteral("Basket protection"))->isAncestorOf(field(QStringLiteral("BasketTP_FixedPips"))));
        QVERIFY(form->essentialCard(QStringLiteral("take-profit"))->isAncestorOf(field(QStringLiteral("BasketTP_ATRMultiplierK"))));
        // Every Semi Auto group sits under Advanced, closed.
        for (const QString& group : form->groupNames()) {
            QVERIFY(form->groupIsAdvanced(group));
            QVERIFY(!form->groupCard(group)->isExpanded());
        }
        // Counts the schema fields without an essential card. The subtitle must show this number,
        // so it follows the shipped schema without being fixed in the test.
        int grouped = 0;
        for (const Json& fieldJson : config["semiFields"]) {
            grouped += keys.contains(models::qText(fieldJson["name"].get<std::string>())) ? 0 : 1;
        }
        const QString subtitle = QString::number(grouped) + QStringLiteral(" more settings · optional");
        bool found = false;
        for (QLabel* label : form->advancedSection()->header()->findChildren<QLabel*>()) {
            // The header has several labels and the subtitle has no name of its own here, so its
            // text is searched for among them.
            found = found || label->text() == subtitle;
        }
        QVERIFY2(found, qPrintable(subtitle));
        // The Semi Auto table names a switch of a group card.
        QCOMPARE(switchOf(QStringLiteral("UseOpenCandle"))->accessibleName(),
                 QStringLiteral("Trade only when a new candle opens"));

        // Choosing the other unit moves the value fields between card and group.
        auto* unit = form->findChild<QComboBox*>(QStringLiteral("bot-choice:BasketTakeProfitMode:1"));
        QVERIFY(unit);
        // Unit 0 swaps the two: the fixed pips move to the card and the multiplier to the group.
        // The fields are looked up again afterwards, as the old ones may have been rebuilt.
        unit->activated(0);
        QVERIFY(form->essentialCard(QStringLiteral("take-profit"))->isAncestorOf(field(QStringLiteral("BasketTP_FixedPips"))));
        QVERIFY(form->groupCard(QStringLiteral("Basket protection"))->isAncestorOf(field(QStringLiteral("BasketTP_ATRMultiplierK"))));
    }

    // Two cards with the same y share a row, and a larger y with the same x means that they are
    // stacked. Larger text and a narrower window must each lead to a single column.
    void columnsFollowWidthAndTextScale()
    {
        show(semiAuto(), 900);
        QWidget* first = form->essentialCard(QStringLiteral("StartingLots"));
        QWidget* second = form->essentialCard(QStringLiteral("LayerMultiplier"));
        // The layout settles only when its events have run, so the positions are polled here and
        // after each change.
        QTRY_COMPARE(first->y(), second->y());
        QVERIFY(second->x() > first->x());
        platform->setTextScale(1.5);
        QTRY_VERIFY(second->y() > first->y());
        QCOMPARE(second->x(), first->x());
        platform->setTextScale(1.0);
        QTRY_COMPARE(first->y(), second->y());
        window->resize(560, 700);
        QTRY_VERIFY(second->y() > first->y());
    }

    // Compares the two ways to read the form: readDraft() gives what Apply sends, and
    // readEditedDraft() gives the checked draft that presets keep.
    void presetsGetTheCheckedDraft()
    {
        Json saved = config["orvane"];
        saved["EnableMartingale"] = true;
        saved["DisasterStop"] = true;
        show(quickScalp(saved));
        QTRY_COMPARE(f.fake.requestsTo("/api/bots/presets").size(), 1);
        // What Apply sends drops the broker stop while layers are on; a preset keeps the draft.
        const std::optional<Json> sent = form->readDraft();
        QVERIFY(sent && !sent->contains("DisasterStop"));
        const std::optional<Json> kept = form->readEditedDraft();
        QVERIFY(kept && (*kept)["DisasterStop"] == Json(true));

        // An invalid field stops the capture before any name is asked.
        type(field(QStringLiteral("TP_Value")), QStringLiteral("x"));
        form->findChild<QPushButton*>(QStringLiteral("presets-save"))->click();
        QTest::qWait(50);
        // Looks for a visible dialog of this type under any name, since the check must fail before
        // the preset panel asks anything.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY(!(qobject_cast<velk::ui::ActionDialog*>(top) && top->isVisible()));
        }
        QCOMPARE(errorOf(QStringLiteral("TP_Value")), QStringLiteral("Enter a finite number"));
    }

    void screenshots()
    {
        Json saved = config["orvane"];
        saved["EnableMartingale"] = true;
        saved["GridLotMultiplier"] = 3;
        saved["GridTotalLevelLimit"] = 2;
        saved["GridMaxOrderLots"] = 0.25;
        InlineBotSettings::Parameters quick = quickScalp(saved);
        quick.selectedSymbol = QStringLiteral("XAUUSD");
        show(std::move(quick), 900);
        window->resize(900, 1400);
        QVERIFY(form->goldMode());
        QTRY_VERIFY(form->findChild<QLabel*>(QStringLiteral("bot-layer-none")));
        // The 0.25 set in GridMaxOrderLots above comes back in the wording of this line.
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("bot-layer-cap"))->text(),
                 QStringLiteral("Layers stop at the first one over 0.25 lots."));
        QTest::qWait(50);
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("inline_bot_settings_quick_scalp"));

        window.reset();
        show(semiAuto(), 900);
        // grab() takes only what fits in the window, so the window is made tall enough for the
        // long form with a group open.
        window->resize(900, 2600);
        // Both levels start closed, and opening the group alone would leave it hidden inside
        // Advanced.
        form->advancedSection()->setExpanded(true);
        form->groupCard(QStringLiteral("Layer spacing"))->setExpanded(true);
        QTest::qWait(50);
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("inline_bot_settings_semi_auto"));
        // Changes the theme of the window already shown, so the dark picture has the same sections
        // open as the light one.
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(true, true));
        QTest::qWait(50);
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("inline_bot_settings_semi_auto_dark"));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header; its generated code has to see the class.
VELK_TEST_MAIN(TestInlineBotSettings)
#include "test_inline_bot_settings.moc"
