/*
 * Drives the premium exit editor through its widgets on a shown navigator. A test hands the saved
 * exits and the level inputs in as JSON, finds the editor's children by object name, acts on them,
 * and then reads the shared outcome that is filled in when the editor's task ends. The outcome has
 * two layers: the outer optional says the task delivered a result, the inner one whether that
 * result is a saved plan or nothing. The navigator is built anew before a test and destroyed after
 * it, so no page carries over.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/premium_exits/premium_exits.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/premium_exit_editor/premium_exit_editor.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using velk::Json;
using velk::ui::PremiumExitEditor;

using EditorOutcome = velk::testing::detail::TaskOutcome<std::optional<Json>>;

static Json editorJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// The premium exit editor on a real navigator, found by its keys.
class TestPremiumExitEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<velk::ui::Navigator> navigator;
    // Replaced in init() before a test runs; open() passes it on as the widget the editor is
    // started from.
    QWidget* home = nullptr;

    // Starts the task and returns without waiting for it, so a test can work the page while the
    // task is pending. The outcome is shared because it is filled in after this function has
    // returned.
    std::shared_ptr<EditorOutcome> open(const Json& exits, const Json& inputs)
    {
        auto outcome = std::make_shared<EditorOutcome>();
        velk::testing::detail::capture(velk::ui::editPremiumExits(home, exits, inputs), outcome);
        return outcome;
    }

    // Looked up again at every call, so it is null when no editor is open. The helpers below use
    // the result unchecked, which is why tests verify editor() first.
    PremiumExitEditor* editor() const { return navigator->findChild<PremiumExitEditor*>(QStringLiteral("premium-exit-editor")); }
    QLineEdit* field(const char* key) const { return editor()->findChild<QLineEdit*>(QString::fromLatin1(key)); }
    QString text(const char* key) const { return editor()->findChild<QLabel*>(QString::fromLatin1(key))->text(); }
    void save() const { editor()->findChild<QPushButton*>(QStringLiteral("premium-save"))->click(); }
    velk::ui::ToggleSwitch* partialSwitch() const
    {
        return editor()->findChild<velk::ui::ToggleSwitch*>(QStringLiteral("premium-partial-switch"));
    }

private Q_SLOTS:
    void init()
    {
        navigator = std::make_unique<velk::ui::Navigator>();
        // Tests look for the editor right after open(), so a page change must not depend on the
        // timing of an animation.
        navigator->setAnimationsEnabled(false);
        home = new QWidget;
        navigator->setHome(home);
        navigator->resize(900, 800);
        navigator->show();
    }
    void cleanup() { navigator.reset(); }

    void savedPlanOpensWithItsPercentagesAndSaves()
    {
        // These levels equal the saved ones below (0.5, 1.5 and a final 4), so the saved 20 and 45
        // are taken over.
        const Json inputs = editorJson(R"({"tp1":0.5,"tp2":1.5,"tp3":4})");
        const Json exits = editorJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5,"percent":20},)"
                                      R"({"rr":1.5,"percent":45},"stray"],"riskPercent":0.5,"note":"keep"})");
        const auto outcome = open(exits, inputs);
        QVERIFY(editor());
        QCOMPARE(text("premium-title"), QStringLiteral("Premium partial closes"));
        QCOMPARE(field("premium-tp1-percent")->text(), QStringLiteral("20"));
        QCOMPARE(field("premium-tp2-percent")->text(), QStringLiteral("45"));
        QCOMPARE(text("premium-tp1-level"), QStringLiteral("0.5 R"));
        QCOMPARE(text("premium-tp2-level"), QStringLiteral("1.5 R"));
        QCOMPARE(text("premium-tp3-level"), QStringLiteral("4 R"));
        // The last level gets what the two fields leave: 100 - 20 - 45 = 35.
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("35% · all remaining size"));
        QVERIFY(partialSwitch()->isChecked());

        save();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value && *outcome->value);
        // The "stray" entry, which is no object, is gone from the levels, while riskPercent and
        // note, which the editor has no part in here, come through unchanged.
        QVERIFY(velk::models::sameJson(
            **outcome->value,
            editorJson(R"({"rr":4,"partialEnabled":true,"partialLevels":[{"rr":0.5,"percent":20},)"
                       R"({"rr":1.5,"percent":45}],"riskPercent":0.5,"note":"keep"})")));
        // Only the home is left, so saving has also closed the editor.
        QCOMPARE(navigator->depth(), 1);
    }

    void otherLevelsOpenAt33AndTheSwitchOffSavesFinalOnly()
    {
        // Saved for other levels and with partials off: the fields start at 33, the switch on.
        const Json exits = editorJson(R"({"rr":3.5,"partialEnabled":false,"partialLevels":[{"rr":1,"percent":10},)"
                                      R"({"rr":2,"percent":10}]})");
        // Without inputs the levels are 1, 2 and 3. The saved partial levels agree with the first
        // two, but the final 3.5 does not match 3, and the saved 10s are not used.
        const auto outcome = open(exits, Json::object());
        QVERIFY(editor());
        QCOMPARE(field("premium-tp1-percent")->text(), QStringLiteral("33"));
        QCOMPARE(field("premium-tp2-percent")->text(), QStringLiteral("33"));
        QCOMPARE(text("premium-tp1-level"), QStringLiteral("1 R"));
        QCOMPARE(text("premium-tp3-level"), QStringLiteral("3 R"));
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("34% · all remaining size"));
        QVERIFY(partialSwitch()->isChecked());

        // This 5 must not reach the saved plan: with the switch off, both levels are saved at 33.
        field("premium-tp1-percent")->setText(QStringLiteral("5"));
        partialSwitch()->click();
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("100% · final target only"));
        QVERIFY(!field("premium-tp1-percent")->isEnabled());
        save();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value && *outcome->value);
        // The final rr is written as the level now in force, 3, replacing the saved 3.5.
        QVERIFY(velk::models::sameJson(
            **outcome->value, editorJson(R"({"rr":3,"partialEnabled":false,"partialLevels":[{"rr":1,"percent":33},)"
                                         R"({"rr":2,"percent":33}]})")));
    }

    void failuresKeepThePageOpen()
    {
        // Bad levels fail whatever the switch says.
        const auto outcome = open(Json::object(), editorJson(R"({"tp1":0.09,"tp2":1.5,"tp3":4})"));
        QVERIFY(editor());
        partialSwitch()->click();
        save();
        QCOMPARE(editor()->error(), velk::premium::premiumLevelsSentence());
        QVERIFY(editor()->findChild<QLabel*>(QStringLiteral("premium-error"))->isVisibleTo(editor()));
        // A refused save leaves the task pending; only closing the page ends it.
        QVERIFY(!outcome->done);
        // Changing the switch clears the sentence.
        partialSwitch()->click();
        QVERIFY(editor()->error().isEmpty());
        // Popping the page from outside ends the task too, with an outer value and an empty inner
        // one.
        navigator->pop();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value && !*outcome->value);

        const auto second = open(Json::object(), editorJson(R"({"tp1":0.5,"tp2":1.5,"tp3":4})"));
        // 50 + 50 leaves 0 for the last level. That is refused, and the label shows a dash in
        // place of a number.
        field("premium-tp1-percent")->setText(QStringLiteral("50"));
        field("premium-tp2-percent")->setText(QStringLiteral("50"));
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("—% · all remaining size"));
        save();
        QCOMPARE(editor()->error(), velk::premium::premiumPercentagesSentence());
        // An empty field reads as 0 and fails the same way.
        field("premium-tp2-percent")->clear();
        QVERIFY(editor()->error().isEmpty());
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("—% · all remaining size"));
        save();
        QCOMPARE(editor()->error(), velk::premium::premiumPercentagesSentence());
        // The edits end at 60 + 39 = 99, and the 1% left over is enough for the plan to be saved.
        field("premium-tp2-percent")->setText(QStringLiteral("39"));
        field("premium-tp1-percent")->setText(QStringLiteral("60"));
        QCOMPARE(text("premium-tp3-remainder"), QStringLiteral("1% · all remaining size"));
        save();
        QTRY_VERIFY(second->done);
        QVERIFY(second->value && *second->value);
        QCOMPARE(velk::models::objects(**second->value, "partialLevels").at(1).at("percent").get<int>(), 39);
    }

    void leavingWithoutSavingYieldsNothing()
    {
        const auto back = open(Json::object(), Json::object());
        QVERIFY(editor());
        editor()->findChild<QPushButton*>(QStringLiteral("premium-back"))->click();
        QTRY_VERIFY(back->done);
        QVERIFY(back->value && !*back->value);

        const auto escaped = open(Json::object(), Json::object());
        QVERIFY(editor());
        // Escape has the same result as the back button: the task ends and yields no plan.
        QTest::keyClick(editor(), Qt::Key_Escape);
        QTRY_VERIFY(escaped->done);
        QVERIFY(escaped->value && !*escaped->value);

        // Enter in a field saves nothing.
        const auto entered = open(Json::object(), Json::object());
        QVERIFY(editor());
        QTest::keyClick(field("premium-tp1-percent"), Qt::Key_Return);
        // Nothing is expected to happen, so there is no condition to poll for; a short fixed wait
        // gives an unwanted save time to show. The editor is still open when this test ends, and
        // cleanup() removes the navigator with the task pending.
        QTest::qWait(20);
        QVERIFY(!entered->done);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
VELK_TEST_MAIN(TestPremiumExitEditor)
#include "test_premium_exit_editor.moc"
