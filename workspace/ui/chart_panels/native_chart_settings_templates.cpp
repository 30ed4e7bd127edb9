// The templates menu of the chart settings dialog: the built-in looks, and the
// member's named templates loaded, saved, updated and removed through the
// opener's two operations. The dialog stores nothing itself.

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chart_panels/native_chart_settings.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace velk::ui {

using workspace::ChartError;
using workspace::NativeChartAppearance;
using workspace::NativeChartSettingsDocument;
using workspace::NativeChartSettingsTemplate;

namespace {

// The load and save sentences stand in for whatever the opener's operation threw; that exception's
// own text is not shown. Refusals raised while a template is built or applied show their own
// message instead.
const QString templatesLoadSentence = QStringLiteral("Templates could not load. Try again.");
const QString templatesSaveSentence =
    QStringLiteral("Template could not save. Your chart settings are still here. Try again.");
const QString templatesNameSentence = QStringLiteral("Enter a template name of 1 to 64 characters.");

// Compares whole names, case included, and gives null when none matches. Callers that wait on a
// question look the name up again afterwards instead of holding the pointer across the wait.
const NativeChartSettingsTemplate* templatesFind(const NativeChartSettingsDocument& document, const QString& name)
{
    for (const NativeChartSettingsTemplate& entry : document.templates()) {
        if (entry.name() == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Asks for a template's name; none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> templatesAskName(QWidget* context, QString initial, bool updating)
{
    auto* dialog = new ActionDialog(context, updating ? QStringLiteral("Update template")
                                                      : QStringLiteral("Save template as"));
    dialog->setObjectName(QStringLiteral("template-name-dialog"));
    auto* title = nativePanelLabel(QStringLiteral("Template name"), TextRole::labelLarge, dialog);
    dialog->body()->addWidget(title);
    auto* field = new QLineEdit(initial, dialog);
    field->setObjectName(QStringLiteral("template-name"));
    field->setAccessibleName(QStringLiteral("Template name"));
    // The limit counts UTF-16 code units, as the counter's text.size() does, so the two agree: ten
    // plain letters show 10/64, while one emoji made of a surrogate pair counts as two.
    field->setMaxLength(64);
    title->setBuddy(field);
    dialog->body()->addWidget(field);
    auto* counter = nativePanelLabel({}, TextRole::bodySmall, dialog);
    counter->setObjectName(QStringLiteral("template-name-counter"));
    counter->setAlignment(Qt::AlignRight);
    dialog->body()->addWidget(counter);
    const auto count = [counter](const QString& text) {
        counter->setText(QString::number(text.size()) + QStringLiteral("/64"));
    };
    // Run once by hand, because the field got its initial text before textChanged was connected.
    count(initial);
    auto* error = nativePanelErrorLine(dialog);
    error->setObjectName(QStringLiteral("template-name-error"));
    dialog->body()->addWidget(error);
    // An edit withdraws the refusal, so a visible error belongs to the text last submitted and not
    // to the one being typed.
    QObject::connect(field, &QLineEdit::textChanged, dialog, [count, error](const QString& text) {
        count(text);
        showNativePanelError(error, std::nullopt);
    });
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("template-name-cancel"), 0);
    // The filled action is the dialog's default: Enter in the field submits.
    dialog->addAction(QStringLiteral("Save"), QStringLiteral("template-name-save"), 1, true);
    // Shared by this frame and the accept check: the check writes the name while the field still
    // exists, and the coroutine reads it after the dialog has answered, when the field may be
    // gone.
    auto chosen = std::make_shared<std::optional<QString>>();
    QPointer<QLineEdit> guard(field);
    // Only answer 1, Save, is checked. A name that does not pass puts the sentence under the field
    // and refuses the answer, so the member can correct the text; Cancel passes whatever the field
    // holds.
    dialog->setAcceptCheck([guard, error, chosen](int answer) {
        if (answer != 1) {
            return true;
        }
        if (!guard) {
            return false;
        }
        *chosen = workspace::nativeChartTemplateName(models::jsonText(guard->text()));
        // What callers receive is the value nativeChartTemplateName returned, not the raw text of
        // the field, so later look-ups should use that value too.
        if (!*chosen) {
            showNativePanelError(error, templatesNameSentence);
            return false;
        }
        return true;
    });
    field->setFocus();
    const int answer = co_await awaitActionDialog(dialog);
    // Cancel gives 0, and any other answer that is not Save is treated alike: no name, which ends
    // the save in saveTemplate.
    if (answer != 1) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

// A yes-or-no question; dismissing it answers no.
QCoro::Task<bool> templatesConfirm(QWidget* context, QString objectName, QString title, QString text, QString yes)
{
    // The strings are taken by value so that they live in the coroutine's frame while the question
    // is open. Object names derive from objectName: "template-remove" gives
    // "template-remove-text", "template-remove-cancel" and "template-remove-confirm".
    auto* dialog = new ActionDialog(context, title);
    dialog->setObjectName(objectName);
    // Template names are the member's text: shown as plain text.
    dialog->addText(text, objectName + QStringLiteral("-text"));
    dialog->addAction(QStringLiteral("Cancel"), objectName + QStringLiteral("-cancel"), 0);
    dialog->addAction(yes, objectName + QStringLiteral("-confirm"), 1, true);
    const int answer = co_await awaitActionDialog(dialog);
    co_return answer == 1;
}

} // namespace

// Builds the menu afresh on each opening, so its entries follow the current selection, the loaded
// list and whether loading succeeded. Each entry carries a string value that templateAction
// interprets.
QMenu* NativeChartSettings::openTemplatesMenu()
{
    if (_busy || !_open) {
        return nullptr;
    }
    if (_templatesMenu) {
        _templatesMenu->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chart-settings-templates-menu"));
    // The menu deletes itself once closed. _templatesMenu is a QPointer and then reads null by
    // itself, so nothing here has to reset it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const auto entry = [this, menu](const QString& label, const QString& value, bool enabled = true) {
        QAction* action = menu->addAction(label);
        // The data and the connected value keep the raw name; only the label is escaped. A
        // template named R&D is labelled "R&&D" yet still carries "apply:R&D", which the look-up
        // needs.
        action->setData(value);
        action->setEnabled(enabled);
        // Template names are the member's text; a menu shows "&" as a
        // mnemonic, so it is doubled.
        action->setText(QString(label).replace(u'&', QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, value] { templateAction(value); });
        return action;
    };
    entry(QStringLiteral("Apply defaults"), QStringLiteral("defaults"));
    entry(QStringLiteral("Light preset"), QStringLiteral("light"));
    entry(QStringLiteral("Dark preset"), QStringLiteral("dark"));
    if (_inputs.onSaveTemplates) {
        menu->addSeparator();
        if (!_templatesLoaded) {
            entry(QStringLiteral("Retry loading templates"), QStringLiteral("reload"));
        }
        // Disabled until the list is loaded, because the save operation receives the whole
        // document: saving from a list that never loaded would hand over one without the stored
        // templates. saveTemplate checks the same flag.
        entry(QStringLiteral("Save as\u2026"), QStringLiteral("save"), _templatesLoaded);
        if (_selectedTemplate) {
            entry(QStringLiteral("Update template"), QStringLiteral("update"));
            entry(QStringLiteral("Remove template"), QStringLiteral("delete"));
        }
        if (!_templates.templates().isEmpty()) {
            menu->addSeparator();
        }
        for (const NativeChartSettingsTemplate& saved : _templates.templates()) {
            // The prefix keeps member names apart from the fixed values: a template called
            // "delete" travels as "apply:delete" and cannot set off a removal.
            entry(saved.name(), QStringLiteral("apply:") + saved.name());
        }
    }
    _templatesMenu = menu;
    // popup returns at once instead of waiting for a choice, so the caller gets the menu while it
    // is open.
    menu->popup(_templatesButton->mapToGlobal(QPoint(0, _templatesButton->height())));
    return menu;
}

// Carries out one menu value. The looks go through replace, which also clears half-typed numbers;
// the other values start a coroutine. An unknown value does nothing.
void NativeChartSettings::templateAction(const QString& value)
{
    if (!_open) {
        return;
    }
    try {
        // Taken from the draft first and passed into the three built-in looks, so choosing one
        // keeps the member's company switches.
        const workspace::NativeCompanyVisibility visibility = _draft.companyVisibility();
        if (value == u"defaults") {
            // A built-in look belongs to no named template, so the selection goes and the menu
            // stops offering Update and Remove.
            _selectedTemplate.reset();
            replace(NativeChartAppearance(Json::object(), visibility), true);
        } else if (value == u"light") {
            _selectedTemplate.reset();
            replace(NativeChartAppearance::referenceLight(visibility), true);
        } else if (value == u"dark") {
            _selectedTemplate.reset();
            replace(NativeChartAppearance::referenceDark(visibility), true);
        } else if (value == u"reload") {
            // The load, save and delete tasks start at once and are not awaited. What they throw
            // after that stays in the task and does not reach the catches below, so a coroutine
            // has to report its own errors.
            loadTemplates();
        } else if (value == u"save") {
            saveTemplate(false);
        } else if (value == u"update") {
            saveTemplate(true);
        } else if (value == u"delete") {
            deleteTemplate();
        } else if (value.startsWith(u"apply:")) {
            // Six is the length of "apply:", so "apply:Night" gives "Night".
            const QString name = value.mid(6);
            const NativeChartSettingsTemplate* chosen = templatesFind(_templates, name);
            if (!chosen) {
                return;
            }
            // Converted before anything changes: if this throws, the draft and the selection stay
            // as they were and only the error is set.
            const NativeChartAppearance applied =
                workspace::nativeChartAppearanceFromTemplate(chosen->content().json(), _inputs.darkTheme, _draft);
            _selectedTemplate = name;
            replace(applied, true);
        }
    } catch (const ChartError& refusal) {
        setError(refusal.message());
    } catch (const std::exception& failure) {
        setError(QString::fromUtf8(failure.what()));
    }
}

// Awaits the opener's load and swaps in the result. A failure keeps the list already held.
QCoro::Task<void> NativeChartSettings::loadTemplates()
{
    if (!_inputs.onLoadTemplates || !_open) {
        co_return;
    }
    QPointer<NativeChartSettings> self(this);
    // The operation lives in this frame: the dialog may go while it runs.
    const NativeChartTemplatesLoad load = _inputs.onLoadTemplates;
    _busy = true;
    renderBottom();
    std::optional<NativeChartSettingsDocument> loaded;
    bool failed = false;
    try {
        loaded = co_await load();
    } catch (...) {
        failed = true;
    }
    // Tested before any member is touched, since during the wait the dialog may have been
    // destroyed, which empties the guard, or closed while still existing.
    if (!self || !self->_open) {
        co_return;
    }
    if (loaded) {
        _templates = *loaded;
        // Set on success only. After a failure the flag keeps its value, so a dialog still without
        // its list goes on offering the retry entry.
        _templatesLoaded = true;
    } else if (failed) {
        setError(templatesLoadSentence);
    }
    _busy = false;
    renderBottom();
}

// Validates the draft, asks for a name, confirms a replacement, builds the new document and hands
// it to persistTemplates. Each wait is followed by a check that the dialog is still there and
// open.
QCoro::Task<void> NativeChartSettings::saveTemplate(bool overwrite)
{
    if (!_inputs.onSaveTemplates || _busy || !_templatesLoaded || !_open) {
        co_return;
    }
    QPointer<NativeChartSettings> self(this);
    // Validated before the questions, so an invalid draft is refused without asking for a name.
    // The copy in this frame is what gets saved, even if the draft changes meanwhile.
    const Validated validated = validatedDraft();
    if (!validated.appearance) {
        setError(validated.failure);
        co_return;
    }
    QString initial;
    if (overwrite && _selectedTemplate) {
        initial = *_selectedTemplate;
    }
    const std::optional<QString> name = co_await templatesAskName(this, initial, overwrite);
    if (!self || !self->_open || !name) {
        co_return;
    }
    // Asked only for "Save as" with a name already taken; Update has announced the overwrite by
    // its own title.
    if (templatesFind(_templates, *name) && !overwrite) {
        const QString question = QStringLiteral("Replace \u201c") + *name + QStringLiteral("\u201d with these settings?");
        const QString dialogName = QStringLiteral("template-replace");
        const QString title = QStringLiteral("Replace template?");
        const QString yes = QStringLiteral("Replace");
        const bool replaceIt = co_await templatesConfirm(this, dialogName, title, question, yes);
        if (!self || !self->_open || !replaceIt) {
            co_return;
        }
    }
    // Looked up again: the list is the one in force after the questions.
    const NativeChartSettingsTemplate* existing = templatesFind(_templates, *name);
    std::optional<NativeChartSettingsDocument> updated;
    try {
        const Json keep = existing ? existing->content().json() : Json();
        const workspace::NativeChartTemplateContent content =
            workspace::nativeChartTemplateContentForAppearance(*validated.appearance, _inputs.darkTheme, keep);
        const qint64 now = _inputs.clock ? _inputs.clock->nowMillis() : platform::SystemClock().nowMillis();
        // withTemplate yields a separate document. _templates stays untouched until
        // persistTemplates has stored the new one.
        updated = _templates.withTemplate(NativeChartSettingsTemplate(*name, content.json(), now));
    } catch (const ChartError& refusal) {
        setError(refusal.message());
    } catch (const std::exception& failure) {
        setError(QString::fromUtf8(failure.what()));
    }
    if (!updated) {
        co_return;
    }
    NativeChartSettingsDocument document = std::move(*updated);
    std::optional<QString> chosen = name;
    co_await persistTemplates(std::move(document), std::move(chosen));
}

QCoro::Task<void> NativeChartSettings::deleteTemplate()
{
    if (!_inputs.onSaveTemplates || !_selectedTemplate || _busy || !_open) {
        co_return;
    }
    QPointer<NativeChartSettings> self(this);
    // Copied, so the question and the removal concern the same template even if the selection
    // changes while the question is open.
    const QString name = *_selectedTemplate;
    const QString question =
        QStringLiteral("Remove \u201c") + name + QStringLiteral("\u201d? The current chart appearance stays available.");
    const QString dialogName = QStringLiteral("template-remove");
    const QString title = QStringLiteral("Remove template?");
    const QString yes = QStringLiteral("Remove");
    const bool removeIt = co_await templatesConfirm(this, dialogName, title, question, yes);
    if (!self || !self->_open || !removeIt) {
        co_return;
    }
    // Afterwards no template is selected.
    NativeChartSettingsDocument remaining = _templates.withoutTemplate(name);
    std::optional<QString> none;
    co_await persistTemplates(std::move(remaining), std::move(none));
}

// Stores first and adopts afterwards: the dialog's list and selection change only when the
// operation completes without throwing. The given name becomes the selection, and none clears it.
QCoro::Task<void> NativeChartSettings::persistTemplates(NativeChartSettingsDocument document,
                                                        std::optional<QString> name)
{
    if (!_inputs.onSaveTemplates || _busy || !_open) {
        co_return;
    }
    QPointer<NativeChartSettings> self(this);
    const NativeChartTemplatesSave save = _inputs.onSaveTemplates;
    _busy = true;
    setError(std::nullopt);
    renderBottom();
    bool saved = false;
    try {
        // The operation gets a copy of the document; the frame keeps its own, which becomes the
        // dialog's list on success.
        co_await save(document);
        saved = true;
    } catch (...) {
        saved = false;
    }
    if (!self || !self->_open) {
        co_return;
    }
    if (saved) {
        _templates = std::move(document);
        _selectedTemplate = std::move(name);
    } else {
        // The old list and selection remain, so the member can repeat the same action.
        setError(templatesSaveSentence);
    }
    _busy = false;
    renderBottom();
}

} // namespace velk::ui
