/*
 * Drives the strategy rule editor through its named controls and checks the rule JSON it holds.
 * The fixture supplies a clock moved by hand, a clipboard in memory and a save operation that
 * records what it receives, so the test decides timing and failures. Edits go from a control into
 * the working rules; structural ones also raise the revision and make the controls anew, while
 * typing keeps the field. Saving checks the rules first and then hands them to the save operation,
 * and the closing signal tells whether they were saved.
 */
#include "workspace/ui/bots/strategy/strategy_rule_editor.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
namespace ws = velk::workspace;
namespace ui = velk::ui;

namespace {

// Keeps the text in memory, so the tests neither read nor overwrite the desktop clipboard. `value`
// is open so that a test can fill it before an import.
class RuleEditorClipboard final : public ui::TextClipboard {
public:
    void setText(const QString& text) override { value = text; }
    QString text() const override { return value; }
    QString value;
};

// The opener's save operation: records what it was given, takes 100 ms of the
// manual clock and fails with `failure` when one is set.
struct RuleEditorSaves {
    velk::platform::ManualClock* clock = nullptr;
    QList<Json> received;
    QString failure;

    // The returned function points back to this object, which must therefore stay in place and
    // outlive any running save.
    ui::StrategyRuleEditor::SaveOperation operation()
    {
        return [this](Json rules) -> QCoro::Task<void> {
            // Recorded before the delay, so a test can inspect the rules while the save is still
            // running. `failure` is read after it, so a value set in the meantime still counts.
            received << rules;
            co_await velk::platform::delay(*clock, 100);
            if (!failure.isEmpty()) {
                throw ws::VelkApiError(failure, 500);
            }
        };
    }
};

// The order of the members matters: `saves` takes the address of `clock`, and `editor` comes last
// so that it is destroyed before the clock, clipboard and saves it works with. A copied or moved
// fixture would still point into the old one.
struct RuleEditorFixture {
    velk::platform::ManualClock clock;
    RuleEditorClipboard clipboard;
    RuleEditorSaves saves{&clock};
    std::unique_ptr<ui::StrategyRuleEditor> editor;

    explicit RuleEditorFixture(const Json& rules = Json(), const QString& entry = u"M5"_s)
    {
        editor = std::make_unique<ui::StrategyRuleEditor>(rules, entry, saves.operation(), clipboard, clock);
        editor->resize(900, 800);
        editor->show();
        editor->activateWindow();
        QTest::qWaitForWindowActive(editor.get());
    }

    template <typename T>
    T* find(const QString& name) const
    {
        return editor->findChild<T*>(name);
    }
    QStringList summary() const
    {
        QStringList lines;
        for (QLabel* label : editor->findChildren<QLabel*>(u"summaryLine"_s)) {
            lines << label->text();
        }
        return lines;
    }
    // Picks the entry of a choice whose value is `value`, as the member does.
    void choose(const QString& name, const QString& value)
    {
        auto* box = find<QComboBox>(name);
        QVERIFY2(box, qPrintable(name));
        const int index = box->findData(value);
        QVERIFY2(index >= 0, qPrintable(value));
        box->setCurrentIndex(index);
        // Qt does not emit `activated` for an index set in code, so it is sent by hand. A
        // structural edit makes the controls again, so `box` must not be used after this.
        Q_EMIT box->activated(index);
    }
    // Clears the field and then fills it key by key, so the field also passes through the empty
    // text and each partial value. An empty `text` just clears it.
    void type(const QString& name, const QString& text)
    {
        auto* field = find<QLineEdit>(name);
        QVERIFY2(field, qPrintable(name));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Control names end in the same path: `kind:entry/0` edits node("entry", 0). The stage and
    // index must exist, as nothing checks them here.
    const Json& node(const std::string& stage, std::size_t index) const
    {
        return editor->workingRules()[stage]["children"][index];
    }
};

Json ruleEditorJson(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

class TestStrategyRuleEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithDefaults()
    {
        RuleEditorFixture f(Json(), u"M5"_s);
        QCOMPARE(f.editor->workingRules(), ws::defaultStrategyRules());
        QCOMPARE(f.find<QLabel>(u"pageTitle"_s)->text(), u"Tessary \u00b7 Advanced rules"_s);
        QVERIFY(!f.find<QAbstractButton>(u"workflowSwitch"_s)->isChecked());
        QCOMPARE(f.summary(), QStringList{u"Original Tessary rules"_s});
        QVERIFY(f.find<QWidget>(u"strategyRuleColumn"_s)->width() <= ui::StrategyRuleEditor::maxWidth);

        // The workflow switch is a structural change: the summary follows it.
        f.click(u"workflowSwitch"_s);
        QVERIFY(f.editor->workingRules()["enabled"].get<bool>());
        QCOMPARE(f.editor->revision(), 1);
        QCOMPARE(f.summary().size(), 5);
        QVERIFY(f.find<QAbstractButton>(u"workflowSwitch"_s)->isChecked());
    }

    // Takes one condition through four kinds. The lookback of 7 survives the change from zel to
    // bos, since both are windowed; rsi and blockTouch each put the whole condition back to their
    // own defaults.
    void conditionKinds()
    {
        RuleEditorFixture f;
        // The ZEL condition is windowed: its lookback is typed in place.
        f.type(u"lookback:entry/0"_s, u"7"_s);
        QCOMPARE(f.node("entry", 0)["lookback"], Json(7));
        f.choose(u"kind:entry/0"_s, u"bos"_s);
        QCOMPARE(f.node("entry", 0)["lookback"], Json(7));
        QCOMPARE(f.find<QLineEdit>(u"lookback:entry/0"_s)->text(), u"7"_s);

        // Moved away from `gte` first, so that the comparison below proves the reset to `gte`, 50
        // and a lookback of 1.
        f.choose(u"compare:entry/0"_s, u"lt"_s);
        f.choose(u"kind:entry/0"_s, u"rsi"_s);
        QCOMPARE(f.node("entry", 0), ruleEditorJson(R"({"kind":"rsi","frame":"chart","compare":"gte","value":50,"lookback":1})"));
        QCOMPARE(f.find<QComboBox>(u"compare:entry/0"_s)->count(), 4);
        QVERIFY(!f.find<QLineEdit>(u"lookback:entry/0"_s)->isEnabled());
        QVERIFY(f.find<QLineEdit>(u"threshold:entry/0"_s));
        QVERIFY(f.find<QLabel>(u"hint:entry/0"_s)->text().startsWith(u"RSI uses its raw"_s));

        // H4 is chosen so that the return to `chart` shows: blockTouch fixes the frame and leaves
        // one disabled entry.
        f.choose(u"frame:entry/0"_s, u"H4"_s);
        QCOMPARE(f.node("entry", 0)["frame"], Json("H4"));
        f.choose(u"kind:entry/0"_s, u"blockTouch"_s);
        QCOMPARE(f.node("entry", 0), ruleEditorJson(R"({"kind":"blockTouch","frame":"chart","compare":"gte","value":1,"lookback":1})"));
        auto* frame = f.find<QComboBox>(u"frame:entry/0"_s);
        QVERIFY(!frame->isEnabled());
        QCOMPARE(frame->count(), 1);
        QCOMPARE(f.find<QComboBox>(u"compare:entry/0"_s)->count(), 2);
    }

    // The offered frames are `chart`, the entry timeframe and longer ones that are whole multiples
    // of it. From M3 there is no M5 or M10, because 5 and 10 do not divide by 3, while 15 does. An
    // entry timeframe without a step leaves just `chart`.
    void timeframeChoices_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("M5") << u"M5"_s
                            << QStringList{u"chart"_s, u"M5"_s, u"M10"_s, u"M15"_s, u"M30"_s, u"H1"_s, u"H4"_s, u"D"_s};
        QTest::newRow("M3") << u"M3"_s << QStringList{u"chart"_s, u"M3"_s, u"M15"_s, u"M30"_s, u"H1"_s, u"H4"_s, u"D"_s};
        QTest::newRow("no step") << u"W1"_s << QStringList{u"chart"_s};
    }
    void timeframeChoices()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, frames);
        RuleEditorFixture f(Json(), entry);
        auto* box = f.find<QComboBox>(u"frame:entry/0"_s);
        QStringList offered;
        for (int i = 0; i < box->count(); ++i) {
            offered << box->itemData(i).toString();
        }
        QCOMPARE(offered, frames);
        QCOMPARE(box->itemText(0), u"Entry timeframe"_s);
    }

    // Covers two limits: a stage is full at 16 children, and groups nest three deep below a stage.
    // The full stage keeps its add buttons but disables them; the deepest group has no button for
    // another group and still takes conditions.
    void groupLimits()
    {
        QByteArrayList sixteen;
        for (int i = 0; i < 16; ++i) {
            sixteen << R"({"kind":"zel","frame":"chart","compare":"gte","value":1,"lookback":1})";
        }
        Json rules = ws::defaultStrategyRules();
        rules["trend"]["children"] = ruleEditorJson("[" + sixteen.join(',') + "]");
        rules["retest"]["children"] = ruleEditorJson(
            R"([{"op":"any","children":[{"op":"all","children":[{"op":"all","children":[{"kind":"zel","frame":"chart","compare":"gte","value":1,"lookback":1}]}]}]}])");
        RuleEditorFixture f(rules);
        QVERIFY(!f.find<QPushButton>(u"addCondition:trend"_s)->isEnabled());
        QVERIFY(!f.find<QPushButton>(u"addGroup:trend"_s)->isEnabled());
        QVERIFY(f.find<QPushButton>(u"addGroup:retest/0/0"_s)->isEnabled());
        QVERIFY(f.find<QPushButton>(u"addCondition:retest/0/0/0"_s)->isEnabled());
        QVERIFY(!f.find<QPushButton>(u"addGroup:retest/0/0/0"_s));

        // Adding and removing are structural: every control is made again.
        f.click(u"addGroup:setup"_s);
        // The stage starts with one condition, so the new group lands at index 1, already holding
        // a condition of its own.
        QCOMPARE(f.node("setup", 1), ruleEditorJson(R"({"op":"any","children":[{"kind":"zel","frame":"chart","compare":"gte","value":1,"lookback":1}]})"));
        QVERIFY(f.find<QComboBox>(u"kind:setup/1/0"_s));
        // The group moves down to index 0 and its control names follow. Two structural edits bring
        // the revision to 2.
        f.click(u"remove:setup/0"_s);
        QCOMPARE(f.editor->workingRules()["setup"]["children"].size(), std::size_t(1));
        QVERIFY(f.find<QComboBox>(u"match:setup/0"_s));
        QCOMPARE(f.editor->revision(), 2);
    }

    void typingKeepsTheField()
    {
        RuleEditorFixture f;
        QLineEdit* lifetime = f.find<QLineEdit>(u"lifetimeField"_s);
        f.type(u"lifetimeField"_s, u"35"_s);
        // The same object must still be there: a field made anew would lose the focus and the
        // cursor position while the member is typing.
        QCOMPARE(f.find<QLineEdit>(u"lifetimeField"_s), lifetime);
        QVERIFY(lifetime->hasFocus());
        QCOMPARE(lifetime->cursorPosition(), 2);
        QCOMPARE(f.editor->workingRules()["expiryBars"], Json(35));
        QCOMPARE(f.editor->revision(), 0);

        f.type(u"threshold:setup/0"_s, u"62.5"_s);
        QCOMPARE(f.node("setup", 0)["value"], Json(62.5));
        // A lone point is not a number, so the value becomes null and the save is refused; the
        // earlier 62.5 is not kept.
        f.type(u"threshold:setup/0"_s, u"."_s);
        QVERIFY(f.node("setup", 0)["value"].is_null());
        f.click(u"saveRules"_s);
        QCOMPARE(f.editor->error(), u"Check the condition, threshold and lookback (1\u2013100 candles)."_s);
        f.type(u"threshold:setup/0"_s, u"40"_s);
        QCOMPARE(f.node("setup", 0)["value"], Json(40));
        f.type(u"lifetimeField"_s, QString());
        QVERIFY(f.editor->workingRules()["expiryBars"].is_null());
        QTest::mouseClick(f.find<QPushButton>(u"saveRules"_s), Qt::LeftButton);
        QCOMPARE(f.editor->error(), u"Choose a setup lifetime from 1 to 500 whole candles."_s);
        QVERIFY(f.saves.received.isEmpty());
    }

    void saveValidatesFirst()
    {
        RuleEditorFixture f;
        f.click(u"workflowSwitch"_s);
        // The default setup stage has a single condition, so this leaves it empty while the
        // workflow is on.
        f.click(u"remove:setup/0"_s);
        f.click(u"saveRules"_s);
        const QString message = u"Add setup and entry conditions before enabling advanced rules."_s;
        QCOMPARE(f.find<QLabel>(u"ruleError"_s)->text(), message);
        QVERIFY(f.find<QLabel>(u"ruleError"_s)->isVisible());
        QVERIFY(f.saves.received.isEmpty());
    }

    void saveSucceeds()
    {
        RuleEditorFixture f;
        QSignalSpy closed(f.editor.get(), &ui::StrategyRuleEditor::closed);
        f.click(u"workflowSwitch"_s);
        f.click(u"saveRules"_s);
        // The save waits on the manual clock, so the busy state holds until the clock is advanced.
        QVERIFY(f.editor->busy());
        QCOMPARE(f.find<QPushButton>(u"saveRules"_s)->text(), u"Saving rules\u2026"_s);
        QVERIFY(!f.find<QPushButton>(u"saveRules"_s)->isEnabled());
        QVERIFY(!f.find<QWidget>(u"kind:entry/0"_s)->isEnabled());
        QCOMPARE(f.saves.received.size(), 1);
        QCOMPARE(f.saves.received.first(), f.editor->workingRules());
        f.clock.advance(100);
        QCOMPARE(closed.size(), 1);
        // The argument tells the opener whether rules were saved: true here, false when the editor
        // is left with Escape.
        QCOMPARE(closed.first().first().toBool(), true);
    }

    void failedSaveKeepsTheEdits()
    {
        RuleEditorFixture f;
        QSignalSpy closed(f.editor.get(), &ui::StrategyRuleEditor::closed);
        f.saves.failure = u"Research rules could not be saved."_s;
        f.click(u"workflowSwitch"_s);
        f.type(u"lifetimeField"_s, u"44"_s);
        f.click(u"saveRules"_s);
        f.clock.advance(100);
        QVERIFY(closed.isEmpty());
        QVERIFY(!f.editor->busy());
        QCOMPARE(f.find<QLabel>(u"ruleError"_s)->text(), f.saves.failure);
        QCOMPARE(f.editor->workingRules()["expiryBars"], Json(44));
        QCOMPARE(f.find<QPushButton>(u"saveRules"_s)->text(), u"Save research rules"_s);
    }

    void copyAndImport()
    {
        RuleEditorFixture f;
        f.click(u"workflowSwitch"_s);
        f.click(u"copyRules"_s);
        QCOMPARE(f.clipboard.value, QString::fromStdString(f.editor->workingRules().dump(2)));
        // Shows that the keys keep their insertion order; sorted by name, `enabled` would come
        // ahead of `version`.
        QVERIFY(f.clipboard.value.startsWith(u"{\n  \"version\": 1,"_s));
        QCOMPARE(f.find<QLabel>(u"ruleNotice"_s)->text(), u"Rule preset copied. Indicator source is not included."_s);
        // The notice lasts 4000 ms on the manual clock: still there at 3999, gone one millisecond
        // later.
        f.clock.advance(3'999);
        QVERIFY(!f.editor->notice().isEmpty());
        f.clock.advance(1);
        QVERIFY(f.editor->notice().isEmpty());
        QVERIFY(!f.find<QLabel>(u"ruleNotice"_s)->isVisible());

        const Json copied = f.editor->workingRules();
        // A second editor with its own clipboard, still at the defaults, so that equal rules must
        // have come from the import.
        RuleEditorFixture other;
        other.clipboard.value = f.clipboard.value;
        other.click(u"importRules"_s);
        QCOMPARE(other.editor->workingRules(), copied);
        QVERIFY(other.editor->error().isEmpty());
    }

    void importFailures_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("error");
        Json blockOnH1 = ws::defaultStrategyRules();
        blockOnH1["retest"]["children"][0]["frame"] = "H1";
        QTest::newRow("order block on H1")
            << QString::fromStdString(blockOnH1.dump(2))
            << u"Could not import rules: Selected order-block conditions use the current entry candle."_s;
        // The length is checked before parsing: blanks alone would otherwise give the message for
        // text that is not JSON.
        QTest::newRow("too large") << QString(32'001, u' ') << u"Could not import rules: Rule preset is too large."_s;
        QTest::newRow("not JSON") << u"orvane"_s
                                  << u"Could not import rules: The clipboard does not hold a rule preset."_s;
        QTest::newRow("empty") << QString() << u"Could not import rules: The clipboard does not hold a rule preset."_s;
        // A list is valid JSON, so it gets past parsing and fails at the rule checks, which find
        // no lifetime in it.
        QTest::newRow("a list") << u"[1]"_s
                                << u"Could not import rules: Choose a setup lifetime from 1 to 500 whole candles."_s;
    }
    void importFailures()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, error);
        RuleEditorFixture f;
        // This unsaved edit shows that a refused import leaves the working rules as they were and
        // does not put the defaults back.
        f.type(u"lifetimeField"_s, u"12"_s);
        const Json before = f.editor->workingRules();
        f.clipboard.value = clipboard;
        f.click(u"importRules"_s);
        QCOMPARE(f.find<QLabel>(u"ruleError"_s)->text(), error);
        QCOMPARE(f.editor->workingRules(), before);
    }

    void importNullGivesDefaults()
    {
        RuleEditorFixture f;
        // Moves the rules away from the defaults, so that the import has something to reset.
        // Imported null is treated like null rules given to the constructor.
        f.click(u"workflowSwitch"_s);
        f.clipboard.value = u"null"_s;
        f.click(u"importRules"_s);
        QCOMPARE(f.editor->workingRules(), ws::defaultStrategyRules());
    }

    void pushedAsAPage()
    {
        velk::platform::ManualClock clock;
        RuleEditorClipboard clipboard;
        RuleEditorSaves saves{&clock};
        // Declared after the clock, clipboard and saves, so that the window and the page inside it
        // are destroyed before the objects they use.
        QWidget window;
        auto* navigator = new ui::Navigator(&window);
        navigator->setAnimationsEnabled(false);
        navigator->setHome(new QWidget);
        window.resize(900, 700);
        navigator->resize(900, 700);
        window.show();
        Json rules = ws::defaultStrategyRules();
        rules["enabled"] = true;
        ui::Route* route = navigator->push(
            ui::strategyRuleEditorRoute(navigator, rules, u"M5"_s, saves.operation(), clipboard, clock));
        auto* saveButton = route->page()->findChild<QPushButton*>(u"saveRules"_s);
        QVERIFY(saveButton);
        QTest::mouseClick(saveButton, Qt::LeftButton);
        clock.advance(100);
        QTRY_VERIFY(route->isCompleted());
        // The route's result matches the value the editor sends when it closes after a save. A
        // depth of 1 means that just the home page remains.
        QCOMPARE(route->result(), QVariant(true));
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(saves.received.size(), 1);
    }

    void keyboard()
    {
        RuleEditorFixture f;
        QSignalSpy closed(f.editor.get(), &ui::StrategyRuleEditor::closed);
        auto* toggle = f.find<QAbstractButton>(u"workflowSwitch"_s);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Return);
        QVERIFY(f.editor->workingRules()["enabled"].get<bool>());
        // Looked up by name after the first toggle, because that structural change made the
        // controls again.
        toggle = f.find<QAbstractButton>(u"retestCandleSwitch"_s);
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!f.editor->workingRules()["entryOnRetestBar"].get<bool>());
        // Escape pressed inside a text field still closes the editor, with false, and both switch
        // changes are dropped without a save.
        QTest::keyClick(f.find<QLineEdit>(u"lifetimeField"_s), Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toBool(), false);
        QVERIFY(f.saves.received.isEmpty());
    }
};

} // namespace

VELK_TEST_MAIN(TestStrategyRuleEditor)
#include "test_strategy_rule_editor.moc"
