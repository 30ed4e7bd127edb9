/*
 * Drives the templates menu of a chart settings dialog the way a user would, against an in-memory
 * store that the test controls. What a test wants loaded goes into the store before the panel
 * opens, because the dialog loads its templates while opening. The test then triggers menu entries
 * by their data value and answers the follow-up dialogs, which are looked up among the
 * application's top-level windows. The saves recorded by the store are compared with the
 * templates, selection and draft the dialog reports. Loading and saving are coroutines, so their
 * results are polled with the QTRY macros.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chart_panels/native_chart_settings.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace velk::ui;
using velk::Json;
using velk::platform::ManualClock;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeChartSettingsDocument;
using velk::workspace::NativeChartSettingsTemplate;
using velk::workspace::NativeChartSetting;
using velk::workspace::NativeCompanyVisibility;

// Holds an operation until the test lets it go.
class TemplateGate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered: it resumes a save that already waits for it, while one that
    // starts waiting later stays held. Tests therefore wait for the dialog to be busy before they
    // call this.
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

namespace {

// The opener's template store: what it holds, what it was asked, and how it
// answers.
struct TemplateHost {
    // Returned by a load and replaced by a save that succeeds; a failing save leaves it as it was.
    NativeChartSettingsDocument stored;
    int loads = 0;
    // Oldest first. A save is added once it is past the gate, even if it then fails, so a size of
    // 1 proves that the request arrived and not that it was stored.
    QList<NativeChartSettingsDocument> saves;
    bool failLoad = false;
    bool failSave = false;
    // Read when a save starts. A held save does not appear in the list of saves until the gate is
    // released.
    bool holdSave = false;
    TemplateGate gate;
};

// The content comes from the same conversion the workspace offers for appearances, so the entries
// are real templates and not hand-written JSON. The default time of 1000 differs from the
// fixture's clock, which lets a test tell a rewritten entry from an untouched one.
NativeChartSettingsTemplate templateNamed(const QString& name, const Json& appearance = Json::object(),
                                          qint64 updatedAt = 1000)
{
    const auto content = velk::workspace::nativeChartTemplateContentForAppearance(NativeChartAppearance(appearance),
                                                                                  false);
    return NativeChartSettingsTemplate(name, content.json(), updatedAt);
}

NativeChartSettingsDocument templateList(const QStringList& names)
{
    NativeChartSettingsDocument document;
    // withTemplate() gives back the extended document, so its result has to be assigned for the
    // names to add up.
    for (const QString& name : names)
        document = document.withTemplate(templateNamed(name));
    return document;
}

// Keeps the document's order, so a comparison with the list also checks that a replaced template
// stays in its place.
QStringList templateNames(const NativeChartSettingsDocument& document)
{
    QStringList names;
    for (const auto& entry : document.templates())
        names.append(entry.name());
    return names;
}

// Returns null when no such dialog is on screen. The visibility test matters because a dialog that
// was answered can remain a hidden top-level widget until it is deleted.
ActionDialog* templateShownDialog(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == name && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// One window with one settings panel, plus helpers that act on whichever menu or dialog is
// showing. Set up the host before calling open(); the other helpers need the dialog that open()
// stores.
struct TemplatesFixture {
    QWidget window;
    std::shared_ptr<TemplateHost> host = std::make_shared<TemplateHost>();
    // The time stands still, so a saved template must carry exactly this number. Its uneven last
    // digits would expose any rounding on the way.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'767'225'600'123);
    VelkPanel* panel = nullptr;
    // Becomes null by itself when the panel deletes its content, so a test that closes the panel
    // can check whether the dialog still exists.
    QPointer<NativeChartSettings> dialog;
    bool closed = false;

    // Without withLoad or withSave the matching callback stays unset, which is how an opener
    // without a template store looks to the dialog.
    void open(const NativeChartAppearance& appearance, bool withSave = true, bool withLoad = true)
    {
        applyVelkTheme(&window, velkTheme(false, true));
        window.resize(1100, 900);
        window.show();
        NativeChartSettingsInputs inputs;
        inputs.appearance = appearance;
        inputs.clock = clock;
        // The callbacks share ownership of the store instead of pointing into the fixture.
        const std::shared_ptr<TemplateHost> store = host;
        if (withLoad) {
            inputs.onLoadTemplates = [store]() -> QCoro::Task<NativeChartSettingsDocument> {
                // Counted before the failure is raised, so a failed load counts as well.
                ++store->loads;
                if (store->failLoad)
                    throw std::runtime_error("The chart session changed.");
                co_return store->stored;
            };
        }
        if (withSave) {
            inputs.onSaveTemplates = [store](NativeChartSettingsDocument document) -> QCoro::Task<void> {
                if (store->holdSave)
                    co_await qCoro(&store->gate, &TemplateGate::released);
                store->saves.append(document);
                if (store->failSave)
                    throw std::runtime_error("Saved rules changed in another session.");
                store->stored = document;
            };
        }
        panel = openVelkPanel(&window, NativeChartSettings::builder(inputs));
        QObject::connect(panel, &VelkPanel::panelClosed, &window, [this] { closed = true; });
        dialog = qobject_cast<NativeChartSettings*>(panel->content());
        QVERIFY(dialog);
        // The load started by opening has to end first, because the templates menu does not open
        // while the dialog is busy.
        QTRY_VERIFY(!dialog->busy());
    }

    // The menu's entries as "label" or "label (disabled)"; separators "—".
    QStringList menu()
    {
        // A missing menu is reported as a list entry because QVERIFY returns without a value and
        // so cannot stand in a function that returns a list. The comparison in the test then fails
        // with a readable text.
        QMenu* shown = dialog->openTemplatesMenu();
        if (!shown)
            return {QStringLiteral("no menu")};
        QStringList entries;
        for (QAction* action : shown->actions()) {
            if (action->isSeparator())
                entries.append(QStringLiteral("—"));
            else
                entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        shown->close();
        return entries;
    }

    // Finds the entry by its data and not by its label, so tests do not depend on wording or on
    // doubled ampersands. The values used are "save", "update", "delete", "reload" and "apply:"
    // followed by the template's name.
    void trigger(const QString& value)
    {
        QMenu* shown = dialog->openTemplatesMenu();
        QVERIFY(shown);
        for (QAction* action : shown->actions()) {
            if (action->data().toString() == value) {
                action->trigger();
                shown->close();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry ") + value));
    }

    // Answers the name dialog with `name`.
    void name(const QString& name, const QString& title = QStringLiteral("Save template as"))
    {
        ActionDialog* asked = nullptr;
        // The dialog may appear only after the menu action has returned, hence the polling.
        // Nothing here waits for it to close again, so the caller polls for the outcome it
        // expects.
        QTRY_VERIFY((asked = templateShownDialog(QStringLiteral("template-name-dialog"))) != nullptr);
        QCOMPARE(asked->windowTitle(), title);
        auto* field = asked->findChild<QLineEdit*>(QStringLiteral("template-name"));
        field->setText(name);
        asked->findChild<QPushButton*>(QStringLiteral("template-name-save"))->click();
    }

    // Checks the question if a text is given, presses the button whose object name is built from
    // the dialog's name, then waits until the dialog is gone. With that wait, a later lookup of
    // the same name cannot find the dialog just answered.
    void answer(const QString& dialogName, bool yes, const QString& text = {})
    {
        ActionDialog* asked = nullptr;
        QTRY_VERIFY((asked = templateShownDialog(dialogName)) != nullptr);
        if (!text.isEmpty())
            QCOMPARE(asked->findChild<QLabel*>(dialogName + QStringLiteral("-text"))->text(), text);
        asked->findChild<QPushButton*>(dialogName + (yes ? QStringLiteral("-confirm") : QStringLiteral("-cancel")))
            ->click();
        QTRY_VERIFY(!templateShownDialog(dialogName));
    }

    // Empty when the line is hidden, so a leftover text that the user cannot see does not count as
    // an error.
    QString error() const { return dialog->errorLine()->isVisible() ? dialog->errorLine()->text() : QString(); }
};

} // namespace

// Each test builds its own fixture, so no template, selection or held save carries over to the
// next one.
class TestNativeChartSettingsTemplates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With nothing to load, the templates count as loaded at once, and the menu has neither a save
    // entry nor a separator.
    void withoutSavingOnlyTheBuiltInLooks()
    {
        TemplatesFixture fixture;
        fixture.open(NativeChartAppearance{}, false, false);
        QVERIFY(fixture.dialog->templatesLoaded());
        QCOMPARE(fixture.menu(), (QStringList{QStringLiteral("Apply defaults"), QStringLiteral("Light preset"),
                                              QStringLiteral("Dark preset")}));
    }

    void theMenuListsTheLoadedTemplates()
    {
        TemplatesFixture fixture;
        fixture.host->stored = templateList({QStringLiteral("Night"), QStringLiteral("R&D")});
        fixture.open(NativeChartAppearance{});
        QCOMPARE(fixture.host->loads, 1);
        // Qt reads a single ampersand in an action's text as a mnemonic mark, so the name R&D has
        // to appear doubled to be drawn as written. The stored name itself is unchanged.
        QCOMPARE(fixture.menu(),
                 (QStringList{QStringLiteral("Apply defaults"), QStringLiteral("Light preset"),
                              QStringLiteral("Dark preset"), QStringLiteral("—"), QStringLiteral("Save as\u2026"),
                              QStringLiteral("—"), QStringLiteral("Night"), QStringLiteral("R&&D")}));
    }

    // Until a load succeeds, saving is blocked: the dialog does not know the stored list, and a
    // save hands over the whole document.
    void aFailedLoadOffersARetry()
    {
        TemplatesFixture fixture;
        fixture.host->failLoad = true;
        fixture.open(NativeChartAppearance{});
        QCOMPARE(fixture.error(), QStringLiteral("Templates could not load. Try again."));
        QVERIFY(!fixture.dialog->templatesLoaded());
        QCOMPARE(fixture.menu(),
                 (QStringList{QStringLiteral("Apply defaults"), QStringLiteral("Light preset"),
                              QStringLiteral("Dark preset"), QStringLiteral("—"),
                              QStringLiteral("Retry loading templates"), QStringLiteral("Save as\u2026 (disabled)")}));
        // Goes past the disabled menu entry and calls the method directly, which must refuse by
        // itself and ask for no name.
        fixture.dialog->saveTemplate(false);
        QVERIFY(!templateShownDialog(QStringLiteral("template-name-dialog")));

        // The store is repaired before the retry, since the reload reads both the switch and the
        // stored list when it runs.
        fixture.host->failLoad = false;
        fixture.host->stored = templateList({QStringLiteral("Night")});
        fixture.trigger(QStringLiteral("reload"));
        QTRY_VERIFY(fixture.dialog->templatesLoaded());
        QCOMPARE(templateNames(fixture.dialog->templates()), QStringList{QStringLiteral("Night")});
        QVERIFY(fixture.menu().contains(QStringLiteral("Save as\u2026")));
    }

    void savingATrimmedNameWithTheClocksTime()
    {
        TemplatesFixture fixture;
        fixture.open(NativeChartAppearance(Json{{"theme", "dark"}}));
        fixture.trigger(QStringLiteral("save"));
        // A blank name is refused in the name dialog.
        ActionDialog* asked = nullptr;
        QTRY_VERIFY((asked = templateShownDialog(QStringLiteral("template-name-dialog"))) != nullptr);
        auto* field = asked->findChild<QLineEdit*>(QStringLiteral("template-name"));
        QCOMPARE(field->maxLength(), 64);
        // Three blanks count as 3 of 64 in the counter, yet the name is empty once trimmed. The
        // counter therefore shows the typed length and not the trimmed one.
        QTest::keyClicks(field, QStringLiteral("   "));
        QCOMPARE(asked->findChild<QLabel*>(QStringLiteral("template-name-counter"))->text(), QStringLiteral("3/64"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(asked->findChild<QLabel*>(QStringLiteral("template-name-error"))->text(),
                 QStringLiteral("Enter a template name of 1 to 64 characters."));
        QVERIFY(templateShownDialog(QStringLiteral("template-name-dialog")));
        // The refused dialog is still open, so this reuses it and overwrites the three blanks. The
        // name saved afterwards is "Gold", without the two blanks on either side.
        fixture.name(QStringLiteral("  Gold  "));
        QTRY_COMPARE(fixture.host->saves.size(), 1);
        QTRY_VERIFY(!fixture.dialog->busy());
        const NativeChartSettingsDocument saved = fixture.host->saves.last();
        QCOMPARE(templateNames(saved), QStringList{QStringLiteral("Gold")});
        QCOMPARE(saved.templates().first().updatedAt(), qint64(1'767'225'600'123));
        // A successful save selects the new template and adds it to the dialog's own list without
        // another load.
        QCOMPARE(fixture.dialog->selectedTemplate(), std::optional<QString>(QStringLiteral("Gold")));
        QCOMPARE(templateNames(fixture.dialog->templates()), QStringList{QStringLiteral("Gold")});
        // The saved content gives the draft back.
        const NativeChartAppearance back = velk::workspace::nativeChartAppearanceFromTemplate(
            saved.templates().first().content().json(), false, NativeChartAppearance{});
        QCOMPARE(back.text(NativeChartSetting::theme), QStringLiteral("dark"));
    }

    // Covers both answers to the question. Declining must send nothing to the store and select
    // nothing; accepting must replace the entry at its old position.
    void replacingAnExistingNameAsksFirst()
    {
        TemplatesFixture fixture;
        fixture.host->stored = templateList({QStringLiteral("A"), QStringLiteral("Gold"), QStringLiteral("C")});
        fixture.open(NativeChartAppearance(Json{{"theme", "light"}}));
        fixture.trigger(QStringLiteral("save"));
        fixture.name(QStringLiteral("Gold"));
        fixture.answer(QStringLiteral("template-replace"), false,
                       QStringLiteral("Replace \u201cGold\u201d with these settings?"));
        QVERIFY(fixture.host->saves.isEmpty());
        QVERIFY(!fixture.dialog->selectedTemplate());

        fixture.trigger(QStringLiteral("save"));
        fixture.name(QStringLiteral("Gold"));
        fixture.answer(QStringLiteral("template-replace"), true);
        QTRY_COMPARE(fixture.host->saves.size(), 1);
        QCOMPARE(templateNames(fixture.host->saves.last()),
                 (QStringList{QStringLiteral("A"), QStringLiteral("Gold"), QStringLiteral("C")}));
        // Index 1 is Gold, still between A and C. Its time went from 1000 to the clock's value,
        // which shows that the entry was rewritten and not just kept.
        QCOMPARE(fixture.host->saves.last().templates().at(1).updatedAt(), qint64(1'767'225'600'123));
        QTRY_COMPARE(fixture.dialog->selectedTemplate(), std::optional<QString>(QStringLiteral("Gold")));
    }

    void aThirtyThirdTemplateIsRefused()
    {
        TemplatesFixture fixture;
        QStringList names;
        // Fills the store with T0 to T31, exactly the 32 templates allowed, so that one more new
        // name crosses the limit.
        for (int index = 0; index < 32; ++index)
            names.append(QStringLiteral("T") + QString::number(index));
        fixture.host->stored = templateList(names);
        fixture.open(NativeChartAppearance{});
        fixture.trigger(QStringLiteral("save"));
        fixture.name(QStringLiteral("One more"));
        // The refusal comes after the name was given and shows on the settings dialog's error
        // line, not in the name dialog.
        QTRY_COMPARE(fixture.error(), QStringLiteral("Remove a template before saving more than 32."));
        QVERIFY(fixture.host->saves.isEmpty());
        QCOMPARE(fixture.dialog->templates().templates().size(), 32);
    }

    void applyingAndUpdatingATemplate()
    {
        TemplatesFixture fixture;
        fixture.host->stored = NativeChartSettingsDocument().withTemplate(
            templateNamed(QStringLiteral("Wide"), Json{{"marginTop", 0.3}, {"theme", "dark"}}));
        fixture.open(NativeChartAppearance(Json::object(), NativeCompanyVisibility({.sessions = true})));
        NativeChartSettings* dialog = fixture.dialog;
        dialog->selectTab(NativeChartSettings::canvasTab);
        // Leaves a number field with text that is not a number. Applying a template has to drop
        // such unfinished input, or it would linger beside the applied values.
        dialog->typeNumber(QStringLiteral("rightMargin"), QStringLiteral("abc"));
        fixture.trigger(QStringLiteral("apply:Wide"));
        QCOMPARE(dialog->selectedTemplate(), std::optional<QString>(QStringLiteral("Wide")));
        QCOMPARE(dialog->draft().real(NativeChartSetting::marginTop), 0.3);
        QVERIFY(dialog->numberDrafts().empty());
        // Positions 0 to 2 are the built-in looks and 3 is the separator, so the three entries
        // from 4 on are the saving group. Update and remove appear once a template is selected.
        QCOMPARE(fixture.menu().mid(4, 3), (QStringList{QStringLiteral("Save as\u2026"),
                                                        QStringLiteral("Update template"),
                                                        QStringLiteral("Remove template")}));

        // Updating under a name no template has adds one; the selected stays.
        fixture.trigger(QStringLiteral("update"));
        fixture.name(QStringLiteral("Wider"), QStringLiteral("Update template"));
        QTRY_COMPARE(fixture.host->saves.size(), 1);
        QCOMPARE(templateNames(fixture.host->saves.last()),
                 (QStringList{QStringLiteral("Wide"), QStringLiteral("Wider")}));
        QTRY_COMPARE(dialog->selectedTemplate(), std::optional<QString>(QStringLiteral("Wider")));
        // Under another existing name it replaces that one without asking.
        fixture.trigger(QStringLiteral("update"));
        fixture.name(QStringLiteral("Wide"), QStringLiteral("Update template"));
        // The count of 2 is reached without an answer to any question, and the list keeps its two
        // names in order: Wide was rewritten in place.
        QTRY_COMPARE(fixture.host->saves.size(), 2);
        QVERIFY(!templateShownDialog(QStringLiteral("template-replace")));
        QCOMPARE(templateNames(fixture.host->saves.last()),
                 (QStringList{QStringLiteral("Wide"), QStringLiteral("Wider")}));
    }

    void removingTheSelectedTemplate()
    {
        TemplatesFixture fixture;
        fixture.host->stored = templateList({QStringLiteral("A"), QStringLiteral("B")});
        fixture.open(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        fixture.trigger(QStringLiteral("apply:B"));
        // Taken after B was applied, so the comparison below shows that removing a template leaves
        // the appearance it gave in the draft.
        const Json draft = dialog->draft().toJson();
        fixture.trigger(QStringLiteral("delete"));
        fixture.answer(QStringLiteral("template-remove"), true,
                       QStringLiteral("Remove \u201c"
                                      "B\u201d? The current chart appearance stays available."));
        QTRY_COMPARE(fixture.host->saves.size(), 1);
        QCOMPARE(templateNames(fixture.host->saves.last()), QStringList{QStringLiteral("A")});
        QTRY_VERIFY(!dialog->selectedTemplate());
        QCOMPARE(dialog->draft().toJson(), draft);
        const QStringList entries = fixture.menu();
        QVERIFY(!entries.contains(QStringLiteral("Update template")));
        QVERIFY(!entries.contains(QStringLiteral("Remove template")));
        QVERIFY(!entries.contains(QStringLiteral("B")));
    }

    // Holding the save first makes the busy state observable; the failure then follows when the
    // gate opens. List, selection and draft must all be as they were before the attempt.
    void aFailedSaveKeepsEverything()
    {
        TemplatesFixture fixture;
        fixture.host->stored = templateList({QStringLiteral("A")});
        fixture.host->failSave = true;
        fixture.host->holdSave = true;
        fixture.open(NativeChartAppearance{});
        NativeChartSettings* dialog = fixture.dialog;
        const Json draft = dialog->draft().toJson();
        fixture.trigger(QStringLiteral("save"));
        fixture.name(QStringLiteral("B"));
        QTRY_VERIFY(dialog->busy());
        QVERIFY(!dialog->templatesButton()->isEnabled());
        QVERIFY(!dialog->templatesSpinner()->isHidden());
        QVERIFY(!dialog->openTemplatesMenu());
        fixture.host->gate.release();
        QTRY_VERIFY(!dialog->busy());
        QCOMPARE(fixture.error(), QStringLiteral("Template could not save. Your chart settings are still here. Try again."));
        QVERIFY(dialog->templatesButton()->isEnabled());
        QVERIFY(dialog->templatesSpinner()->isHidden());
        // The dialog takes over the new list only after the store has accepted it, so B is missing
        // here although it was sent.
        QCOMPARE(templateNames(dialog->templates()), QStringList{QStringLiteral("A")});
        QVERIFY(!dialog->selectedTemplate());
        QCOMPARE(dialog->draft().toJson(), draft);
    }

    // The panel closes while the save is still held at the gate. The save then runs to its end in
    // the store, but its result must not reach the closed dialog.
    void aSaveThatEndsAfterTheDialogClosedChangesNothing()
    {
        TemplatesFixture fixture;
        fixture.host->holdSave = true;
        fixture.open(NativeChartAppearance{});
        fixture.trigger(QStringLiteral("save"));
        fixture.name(QStringLiteral("Late"));
        QTRY_VERIFY(fixture.dialog->busy());
        fixture.dialog->cancelButton()->click();
        QTRY_VERIFY(fixture.closed);
        fixture.host->gate.release();
        QTRY_COMPARE(fixture.host->saves.size(), 1);
        // Whether the closed dialog has been deleted by now is left open. If it still exists, it
        // must look as it did when it closed: busy and with nothing selected.
        if (fixture.dialog) {
            QVERIFY(fixture.dialog->busy());
            QVERIFY(!fixture.dialog->selectedTemplate());
        }
    }
};

VELK_TEST_MAIN(TestNativeChartSettingsTemplates)

#include "test_native_chart_settings_templates.moc"
