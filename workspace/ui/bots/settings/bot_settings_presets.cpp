/*
 * Runs the preset panel of one bot: each button starts a coroutine through run, which admits one
 * action at a time, notes the store's owner and turns exceptions into the message line. Save,
 * share and publish begin with capture, which reads the draft, asks for a name and checks the
 * result. Import and the library end in loadPreset, which confirms and hands the settings to the
 * load callback. Dialogs and requests suspend these coroutines, so they recheck the panel and the
 * owner before using the panel again. The company default is read apart from run, on the first
 * show.
 */
#include "workspace/ui/bots/settings/bot_settings_presets.h"

#include "workspace/core/bots/bot_presets.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/store_state_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/settings/bot_settings_confirmation.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/text_clipboard.h"

#include <QAccessible>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <utility>

namespace velk::ui {

namespace {

constexpr int presetsDialogWidth = 460;

// A tappable row of two plain-text lines (a name and its subtitle).
QPushButton* presetsLibraryRow(const QString& title, const QString& subtitle, const QString& objectName)
{
    auto* row = new QPushButton;
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, since its words sit in child labels, so assistive tools
    // need the name and description set here.
    row->setAccessibleName(title);
    row->setAccessibleDescription(subtitle);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(10, 6, 10, 6);
    lines->setSpacing(2);
    auto* name = new QLabel(title, row);
    // Preset names can come from other people. Plain text shows any markup in them as typed
    // instead of rendering it.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("preset-row-name"));
    auto* detail = new QLabel(subtitle, row);
    detail->setTextFormat(Qt::PlainText);
    detail->setObjectName(QStringLiteral("preset-row-subtitle"));
    lines->addWidget(name);
    lines->addWidget(detail);
    // QPushButton takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the two lines could be cut off.
    row->setMinimumHeight(lines->sizeHint().height());
    return row;
}

QLabel* presetsHeading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Counts the entries of the preset's "settings" object. Anything else gives 0, because size() on
// an array would count its elements and mislead the row's subtitle.
qsizetype presetsSettingCount(const Json& preset)
{
    const Json& settings = models::field(preset, "settings");
    return settings.is_object() ? qsizetype(settings.size()) : 0;
}

// Awaits a Qt file dialog opened without a nested event loop.
QCoro::Task<QString> presetsFileChoice(QFileDialog* dialog)
{
    // The dialog may be destroyed together with its parent window during the wait, so it is
    // reached through the guard afterwards.
    QPointer<QFileDialog> guard(dialog);
    // Set up before open(), so the relay is in place when the dialog finishes.
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    QString path;
    if (guard) {
        // No answer counts as 0, which is QDialog::Rejected. The path stays empty unless the
        // dialog was accepted with a file, and callers take an empty path as a cancel.
        if (answer.value_or(0) == QDialog::Accepted && !guard->selectedFiles().isEmpty()) {
            path = guard->selectedFiles().constFirst();
        }
        // Released after selectedFiles has been read. deleteLater leaves the deletion to the event
        // loop, because the dialog may still be in the middle of emitting its signal.
        guard->deleteLater();
    }
    co_return path;
}

} // namespace

QCoro::Task<QString> SystemPresetFileDialogs::chooseSaveFile(QWidget* context, QString suggestedName)
{
    return chooseSaveFile(context, std::move(suggestedName), QStringLiteral("Quenzar settings (*.json)"),
                          QStringLiteral("Export preset"));
}

QCoro::Task<QString> SystemPresetFileDialogs::chooseSaveFile(QWidget* context, QString suggestedName, QString filter,
                                                             QString title)
{
    // The top-level window becomes the parent, so the dialog belongs to the window and not to the
    // panel inside it. A null context gives a dialog without a parent.
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    // suffix() is the part after the last dot: a suggested "abc.quenzar.json" gives "json", so a
    // typed name "mine" is returned as "mine.json".
    dialog->setDefaultSuffix(QFileInfo(suggestedName).suffix());
    dialog->selectFile(suggestedName);
    QCoro::Task<QString> chosen = presetsFileChoice(dialog);
    const QString path = co_await std::move(chosen);
    co_return path;
}

QCoro::Task<QString> SystemPresetFileDialogs::chooseOpenFile(QWidget* context, QString filter)
{
    return chooseOpenFile(context, std::move(filter), QStringLiteral("Import preset"));
}

QCoro::Task<QString> SystemPresetFileDialogs::chooseOpenFile(QWidget* context, QString filter, QString title)
{
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Accepts the name of an existing file only, so a mistyped name does not come back as a path.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    QCoro::Task<QString> chosen = presetsFileChoice(dialog);
    const QString path = co_await std::move(chosen);
    co_return path;
}

// Builds the heading, the row of action buttons and the two status lines, and wraps them in a
// card. The store is a QObject and cannot be copied, so the panel works on the caller's store,
// which must outlive it. Either callback may be empty; each is tested before it is called.
BotSettingsPresets::BotSettingsPresets(workspace::VelkStore& store, QString botId, QString timeframe,
                                       Json defaultValues, Json settingsSchema, ReadDraft readDraft,
                                       LoadPreset onLoad, bool enabled, TextClipboard& clipboard,
                                       PresetFileDialogs& files, QWidget* parent)
    : QWidget(parent), _store(store), _botId(std::move(botId)), _timeframe(std::move(timeframe)),
      _defaultValues(models::object(defaultValues)), _settingsSchema(std::move(settingsSchema)),
      _readDraft(std::move(readDraft)), _onLoad(std::move(onLoad)), _enabled(enabled), _clipboard(clipboard),
      _files(files)
{
    setObjectName(QStringLiteral("bot-settings-presets"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(presetsHeading(QStringLiteral("Settings presets")));
    auto* intro = new QLabel(QStringLiteral("Save your inputs or load a shared preset. Loading fills a draft for review."));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Creates a button tied to one member coroutine and adds it to _buttons, the list that refresh
    // enables and disables. The click handler copies the member pointer, as the lambda's own
    // parameter is gone by then.
    const auto addButton = [&](const QString& label, const QString& name, Action action) {
        auto* button = new QPushButton(label);
        button->setObjectName(name);
        // The returned task is dropped on purpose: a QCoro::Task starts at once and runs on
        // without its handle. That is why run catches exceptions itself, as no caller is left to
        // receive them.
        connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
        row->addWidget(button);
        _buttons.append(button);
        return button;
    };
    addButton(QStringLiteral("My presets"), QStringLiteral("presets-library"), &BotSettingsPresets::library);
    addButton(QStringLiteral("Save preset"), QStringLiteral("presets-save"), &BotSettingsPresets::save);
    addButton(QStringLiteral("Import"), QStringLiteral("presets-import"), &BotSettingsPresets::importPreset);
    addButton(QStringLiteral("Share preset"), QStringLiteral("presets-share"), &BotSettingsPresets::share);
    _publishButton = addButton(QStringLiteral("Publish company default"), QStringLiteral("presets-publish"),
                               &BotSettingsPresets::publish);
    row->addStretch(1);
    // The buttons were created without a parent; adding the row to the column's layout gives them
    // to the content widget.
    column->addLayout(row);

    _busyLine = new QLabel(QStringLiteral("Complete the preset action to continue."));
    _busyLine->setObjectName(QStringLiteral("presets-busy"));
    _busyLine->setTextFormat(Qt::PlainText);
    column->addWidget(_busyLine);
    _messageLine = new QLabel;
    _messageLine->setObjectName(QStringLiteral("presets-message"));
    _messageLine->setTextFormat(Qt::PlainText);
    _messageLine->setWordWrap(true);
    column->addWidget(_messageLine);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content));
    // Comes last because refresh uses the buttons and both status lines, which must exist by now.
    refresh();
}

// Disabling does not stop an action that is already running, since run tests the flag when an
// action starts.
void BotSettingsPresets::setActionsEnabled(bool enabled)
{
    _enabled = enabled;
    refresh();
}

void BotSettingsPresets::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag is set before the request begins, so hiding and showing the panel again does not
    // send a second one, even when the first is still pending or has failed.
    if (!_companyAsked) {
        _companyAsked = true;
        refreshCompany();
    }
}

// Brings the widgets in line with the state fields. Code that changes _enabled, _busy, _canPublish
// or _message must call this afterwards, directly or through setMessage. The publish button is
// also in _buttons, so it needs both _canPublish to be seen and an idle, enabled panel to be
// clicked.
void BotSettingsPresets::refresh()
{
    for (QPushButton* button : std::as_const(_buttons)) {
        button->setEnabled(_enabled && !_busy);
    }
    _publishButton->setVisible(_canPublish);
    _busyLine->setVisible(_busy);
    _messageLine->setVisible(_message.has_value());
}

// Stores the text and updates the line; nullopt clears it and hides the line through refresh.
void BotSettingsPresets::setMessage(std::optional<QString> message)
{
    _message = std::move(message);
    const QString text = _message.value_or(QString());
    _messageLine->setText(text);
    // The line is announced when it changes, like a live region.
    _messageLine->setAccessibleName(text);
    // Sent after the accessible name is set, so a screen reader that asks for the name on this
    // event gets the new text.
    QAccessibleEvent changed(_messageLine, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    refresh();
}

// Tells whether the store still belongs to the owner noted when the work began. It reads _store,
// so test that the panel is alive first.
bool BotSettingsPresets::stillFor(const QString& owner) const
{
    return _store.owner() == owner;
}

// Wraps a button's action from start to end. The checks here also cover a click that arrives while
// another action waits in a dialog. Helpers such as loadPreset are awaited directly by the
// actions, because a nested run would return at once while _busy is set.
QCoro::Task<void> BotSettingsPresets::run(Action action)
{
    if (_busy || !_enabled) {
        co_return;
    }
    QPointer<BotSettingsPresets> self(this);
    const QString owner = _store.owner();
    // Must come before setMessage, whose refresh then disables the buttons and shows the busy line
    // along with clearing the last message.
    _busy = true;
    setMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        // The action runs straight away up to its first real wait, so its first dialog opens
        // within the click.
        QCoro::Task<void> running = (this->*action)(owner);
        co_await std::move(running);
    } catch (const workspace::BotPresetError& error) {
        failure = error.message();
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
    } catch (const workspace::StoreStateError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The panel may have been destroyed while the action waited, so no member may be touched
    // before this test.
    if (!self) {
        co_return;
    }
    _busy = false;
    // A failure is dropped when the owner has changed, so one user's error is not shown to the
    // next. refresh is still needed then, to enable the buttons and hide the busy line.
    if (failure && stillFor(owner)) {
        setMessage(failure);
    } else {
        refresh();
    }
}

// Ties the shared check to this bot's id, default values and schema. Its exceptions are not
// handled here; within an action they reach run and become the message.
Json BotSettingsPresets::check(const Json& raw) const
{
    return workspace::checkedBotPreset(raw, _defaultValues, _botId, _settingsSchema);
}

// Turns the current draft into a checked, named preset. It gives nullopt when there is no draft,
// when naming is cancelled, or when the panel or owner has gone; callers then end quietly. The
// draft is read before the name dialog opens, so the preset holds the values of that moment.
QCoro::Task<std::optional<Json>> BotSettingsPresets::capture(QString owner)
{
    std::optional<Json> draft = _readDraft ? _readDraft() : std::nullopt;
    if (!draft) {
        co_return std::nullopt;
    }
    Json settings = models::object(*draft);
    // The broker stop is part of the bot's settings even while it is off;
    // only the send drops it, so a preset keeps it as false.
    if (_defaultValues.contains("DisasterStop") && !settings.contains("DisasterStop")) {
        settings["DisasterStop"] = false;
    }
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<std::optional<PresetInput>> asked = askText(true);
    const std::optional<PresetInput> name = co_await std::move(asked);
    // self is tested first because stillFor and the lines below use members.
    if (!self || !stillFor(owner) || !name || name->chooseFile) {
        co_return std::nullopt;
    }
    // The id, name and timeframe go in beside the settings, and the whole object passes check, so
    // a preset made here meets the same test as one that is loaded.
    Json raw = Json::object();
    raw["format"] = "quenzar.bot-settings";
    raw["version"] = 1;
    raw["product"] = models::jsonText(_botId);
    raw["name"] = models::jsonText(name->text);
    raw["timeframe"] = models::jsonText(_timeframe);
    raw["settings"] = std::move(settings);
    Json preset = check(raw);
    co_return preset;
}

QCoro::Task<void> BotSettingsPresets::save(QString owner)
{
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<std::optional<Json>> captured = capture(owner);
    const std::optional<Json> preset = co_await std::move(captured);
    // A preset in hand also means that capture found the panel alive and the owner unchanged, so
    // members can be used directly below.
    if (!preset) {
        co_return;
    }
    // Taken from the checked preset, not from the typed text, so the search for a duplicate uses
    // the name that will be stored.
    const QString name = models::textValue(*preset, "name", QString());
    bool exists = false;
    for (const Json& kept : _store.botPresets()) {
        // Product and name must both match: the same name under another bot does not trigger the
        // question.
        exists = exists
            || (models::isText(models::field(kept, "product"), _botId.toStdString())
                && models::isText(models::field(kept, "name"), name.toStdString()));
    }
    if (exists) {
        QCoro::Task<bool> asked = confirm(
            QStringLiteral("presets-replace-dialog"), QStringLiteral("Replace personal preset?"),
            QStringLiteral("Replace \u201c") + name
                + QStringLiteral("\u201d on this device? Its current account settings stay unchanged."),
            QStringLiteral("Replace preset"));
        const bool replace = co_await std::move(asked);
        if (!replace || !self || !stillFor(owner)) {
            co_return;
        }
    }
    QCoro::Task<void> saving = _store.saveBotPreset(*preset);
    co_await std::move(saving);
    // The save has finished by now; this test only decides whether the message may be shown.
    if (self && stillFor(owner)) {
        setMessage(QStringLiteral("Personal preset saved on this device. No settings were applied."));
    }
}

QCoro::Task<void> BotSettingsPresets::share(QString owner)
{
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<std::optional<Json>> captured = capture(owner);
    const std::optional<Json> preset = co_await std::move(captured);
    if (!preset) {
        co_return;
    }
    auto* dialog = new ActionDialog(this, QStringLiteral("Share preset"), presetsDialogWidth);
    dialog->setObjectName(QStringLiteral("presets-share-dialog"));
    dialog->addText(QStringLiteral("Share the settings code in any message. It contains Bot inputs and timeframe "
                                   "only. Account numbers, credentials and trading permissions are excluded."));
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("share-cancel"), 0);
    dialog->addAction(QStringLiteral("Export file"), QStringLiteral("share-export"), 2);
    dialog->addAction(QStringLiteral("Copy settings code"), QStringLiteral("share-copy"), 1, true);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int choice = co_await std::move(shown);
    // Answer 0 is cancel, 1 copies the code and 2 exports a file. Whatever passes this test and is
    // not 1 goes on to the export.
    if (!self || !stillFor(owner) || choice == 0) {
        co_return;
    }
    // Encoded once for both routes, so the clipboard and the file carry the same text.
    const QString code = workspace::encodeBotPreset(*preset);
    if (choice == 1) {
        _clipboard.setText(code);
        setMessage(QStringLiteral("Settings code copied. You can send it in your preferred messaging app."));
        co_return;
    }
    QCoro::Task<QString> chosen = _files.chooseSaveFile(this, _botId + QStringLiteral(".quenzar.json"));
    const QString path = co_await std::move(chosen);
    if (path.isEmpty() || !self || !stillFor(owner)) {
        co_return;
    }
    // Written whole or not at all: a failed write leaves the old file (or none).
    QSaveFile file(path);
    const QByteArray bytes = code.toUtf8();
    // The tests run in order and stop at the first failure, so commit, which puts the new file in
    // place, is reached only after the full byte count was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Copied before cancelWriting, so that dropping the write cannot alter the reason shown to
        // the user.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw workspace::BotPresetError(QStringLiteral("The preset file could not be saved (%1).").arg(reason));
    }
    setMessage(QStringLiteral("Preset file exported. No Bot settings were applied."));
}

QCoro::Task<void> BotSettingsPresets::importPreset(QString owner)
{
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<std::optional<PresetInput>> asked = askText(false);
    const std::optional<PresetInput> input = co_await std::move(asked);
    // input is tested before it is used: nullopt means the dialog was cancelled.
    if (!input || !self || !stillFor(owner)) {
        co_return;
    }
    Json preset;
    if (input->chooseFile) {
        QCoro::Task<QString> chosen = _files.chooseOpenFile(this, QStringLiteral("Quenzar settings (*.json)"));
        const QString path = co_await std::move(chosen);
        if (path.isEmpty() || !self || !stillFor(owner)) {
            co_return;
        }
        // Refuses a large file by its size on disk, before any of it is read into memory.
        if (QFileInfo(path).size() > workspace::maxBotPresetBytes) {
            throw workspace::BotPresetError(QStringLiteral("Choose a preset smaller than 32 KB."));
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw workspace::BotPresetError(QStringLiteral("This preset file could not be read."));
        }
        // One byte past the limit is enough to refuse a file that grew meanwhile.
        const QByteArray bytes = file.read(workspace::maxBotPresetBytes + 1);
        // Decoding gets the same defaults, bot id and schema as check, for a file and for pasted
        // code alike. A decoding exception ends the import before any question is asked.
        preset = workspace::decodeBotPreset(QByteArrayView(bytes), _defaultValues, _botId, _settingsSchema);
    } else {
        preset = workspace::decodeBotPreset(input->text, _defaultValues, _botId, _settingsSchema);
    }
    QCoro::Task<void> loading = loadPreset(owner, preset);
    co_await std::move(loading);
}

// Last step for imported, personal and company presets. The preset is checked here again because
// library rows come straight from the store or the service reply, without passing check in this
// class. A failed check throws before the dialog appears.
QCoro::Task<void> BotSettingsPresets::loadPreset(QString owner, Json preset)
{
    const Json checked = check(preset);
    const QString name = models::textValue(checked, "name", QString());
    const QString timeframe = models::textValue(checked, "timeframe", QString());
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<bool> asked = confirm(
        QStringLiteral("presets-load-dialog"), QStringLiteral("Load ") + name + QLatin1Char('?'),
        QString::number(presetsSettingCount(checked)) + QStringLiteral(" settings \u00b7 ") + timeframe
            + QStringLiteral("\n\nThis replaces unsaved edits. Review the filled settings and use Apply when ready. "
                             "Your broker contract, account access and current Bot mode stay unchanged."),
        QStringLiteral("Load into draft"));
    const bool load = co_await std::move(asked);
    if (!load || !self || !stillFor(owner)) {
        co_return;
    }
    if (_onLoad) {
        // Hands over the checked settings, not the preset that came in, together with the
        // timeframe the user saw in the question.
        _onLoad(checked["settings"], timeframe);
    }
    setMessage(QStringLiteral("Preset loaded into your draft. Review it before applying."));
}

QCoro::Task<void> BotSettingsPresets::library(QString owner)
{
    QPointer<BotSettingsPresets> self(this);
    // Removing a preset asks over the library; declining shows the library again.
    while (true) {
        // Read anew on each pass, so the list reflects the store as it is when the dialog opens
        // again.
        models::JsonList personal;
        for (const Json& preset : _store.botPresets()) {
            if (models::isText(models::field(preset, "product"), _botId.toStdString())) {
                personal.push_back(preset);
            }
        }
        // Shared between the click handlers and this coroutine, which reads them after the dialog
        // has closed. New ones on each pass keep an earlier click from being taken for a new
        // choice.
        auto chosen = std::make_shared<std::optional<Json>>();
        auto removing = std::make_shared<std::optional<Json>>();
        auto* dialog = new ActionDialog(this, QStringLiteral("Settings presets"), presetsDialogWidth);
        dialog->setObjectName(QStringLiteral("presets-library-dialog"));
        dialog->setMinimumHeight(360);
        QVBoxLayout* body = dialog->body();
        body->addWidget(presetsHeading(QStringLiteral("Company default")));
        if (!_company) {
            dialog->addText(QStringLiteral("No company default is available yet. Your saved settings are unchanged."),
                            QStringLiteral("presets-no-company"));
        } else {
            // A copy, which the click handler keeps. A company read that finishes while the dialog
            // is open may replace _company without changing what this row loads.
            const Json companyPreset = models::object(*_company, "preset");
            QPushButton* row = presetsLibraryRow(
                models::textValue(companyPreset, "name", QString()),
                QStringLiteral("Revision ") + models::textValue(*_company, "revision", QStringLiteral("0"))
                    + QStringLiteral(" \u00b7 fills a draft"),
                QStringLiteral("presets-company-row"));
            connect(row, &QPushButton::clicked, dialog, [dialog, chosen, companyPreset] {
                *chosen = companyPreset;
                dialog->done(1);
            });
            body->addWidget(row);
        }
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        body->addWidget(divider);
        body->addWidget(presetsHeading(QStringLiteral("My presets \u00b7 this device")));
        if (personal.empty()) {
            dialog->addText(QStringLiteral("Save a preset to reuse it here, or import one shared with you."),
                            QStringLiteral("presets-no-personal"));
        }
        // Each row copies its preset into its handlers, because personal is rebuilt on the next
        // pass. The row itself ends the dialog with 1 and its remove button with 2.
        for (const Json& preset : personal) {
            auto* line = new QWidget;
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            QPushButton* row = presetsLibraryRow(
                models::textValue(preset, "name", QString()),
                models::textValue(preset, "timeframe", QString()) + QStringLiteral(" \u00b7 ")
                    + QString::number(presetsSettingCount(preset)) + QStringLiteral(" settings"),
                QStringLiteral("presets-personal-row"));
            connect(row, &QPushButton::clicked, dialog, [dialog, chosen, preset] {
                *chosen = preset;
                dialog->done(1);
            });
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("presets-remove"));
            remove->setText(QStringLiteral("Remove"));
            remove->setToolTip(QStringLiteral("Remove personal preset"));
            remove->setAccessibleName(QStringLiteral("Remove personal preset"));
            connect(remove, &QToolButton::clicked, dialog, [dialog, removing, preset] {
                *removing = preset;
                dialog->done(2);
            });
            lineLayout->addWidget(row, 1);
            lineLayout->addWidget(remove);
            body->addWidget(line);
        }
        body->addStretch(1);
        dialog->addAction(QStringLiteral("Close"), QStringLiteral("presets-library-close"), 0);
        QCoro::Task<int> shown = awaitActionDialog(dialog);
        const int answer = co_await std::move(shown);
        if (!self || !stillFor(owner)) {
            co_return;
        }
        // The answer and the stored choice must both be present before the value is read.
        if (answer == 1 && *chosen) {
            const Json picked = **chosen;
            QCoro::Task<void> loading = loadPreset(owner, picked);
            co_await std::move(loading);
            co_return;
        }
        // Covers the close button and any other way out: unless a removal was asked for, the
        // library ends here.
        if (answer != 2 || !*removing) {
            co_return;
        }
        // Its own copy, which lives in this coroutine through the question and the removal.
        const Json doomed = **removing;
        QCoro::Task<bool> asked = confirm(
            QStringLiteral("presets-remove-dialog"), QStringLiteral("Remove preset?"),
            QStringLiteral("Remove \u201c") + models::textValue(doomed, "name", QString())
                + QStringLiteral("\u201d from this device? Applied settings stay unchanged."),
            QStringLiteral("Remove preset"));
        const bool confirmed = co_await std::move(asked);
        if (!self || !stillFor(owner)) {
            co_return;
        }
        if (confirmed) {
            QCoro::Task<void> removal = _store.removeBotPreset(doomed);
            co_await std::move(removal);
            // A confirmed removal ends the action; a declined one falls out of the block and the
            // loop opens the library again.
            co_return;
        }
    }
}

// Sends the captured preset to the service as the bot's company default, after a confirmation. A
// failed request throws into run, and _company then keeps its earlier value.
QCoro::Task<void> BotSettingsPresets::publish(QString owner)
{
    QPointer<BotSettingsPresets> self(this);
    QCoro::Task<std::optional<Json>> captured = capture(owner);
    const std::optional<Json> preset = co_await std::move(captured);
    if (!preset) {
        co_return;
    }
    const QString name = models::textValue(*preset, "name", QString());
    QCoro::Task<bool> asked = confirm(
        QStringLiteral("presets-publish-dialog"), QStringLiteral("Publish company default?"),
        QStringLiteral("Publish \u201c") + name + QStringLiteral("\u201d for ") + _botId
            + QStringLiteral("?\n\nUsers can load it into their own draft. Existing settings and running Bots will "
                             "stay unchanged."),
        QStringLiteral("Publish default"));
    const bool confirmed = co_await std::move(asked);
    if (!confirmed || !self || !stillFor(owner)) {
        co_return;
    }
    Json body = Json::object();
    body["product"] = models::jsonText(_botId);
    // Sends back the revision of the company record last read: a record at revision 4 sends 4.
    // With no record, or a revision that is not a number, it sends 0.
    Json revision = 0;
    if (_company && models::field(*_company, "revision").is_number()) {
        revision = models::field(*_company, "revision");
    }
    body["revision"] = revision;
    body["preset"] = *preset;
    body["confirm"] = true;
    QCoro::Task<Json> posting = _store.api().post(QStringLiteral("/api/bots/presets"), body);
    const Json reply = co_await std::move(posting);
    if (!self || !stillFor(owner)) {
        co_return;
    }
    // Keeps the record from the reply, so the library shows it and a further publish sends its
    // revision instead of the old one.
    _company = models::object(reply, "company");
    setMessage(QStringLiteral("Company default published. Existing accounts were not changed."));
}

// Reads the company default and the right to publish in the background. It does not go through
// run, so the buttons stay usable and a failure shows no message. The owner is noted before the
// request, so a reply for an earlier owner is dropped.
QCoro::Task<void> BotSettingsPresets::refreshCompany()
{
    QPointer<BotSettingsPresets> self(this);
    const QString owner = _store.owner();
    Json reply;
    try {
        QCoro::Task<Json> reading
            = _store.api().get(QStringLiteral("/api/bots/presets"), {{QStringLiteral("product"), _botId}});
        reply = co_await std::move(reading);
    } catch (const std::exception&) {
        // Without the company read the panel offers no company default and no publishing.
        co_return;
    }
    if (!self || !stillFor(owner)) {
        co_return;
    }
    const Json& company = models::field(reply, "company");
    // A reply without a company object clears the record, and the library then says that no
    // default is available.
    _company = company.is_object() ? std::optional<Json>(company) : std::nullopt;
    // The publish button appears only when the reply grants it; the refresh below makes that
    // visible.
    _canPublish = models::isTrue(reply, "canPublish");
    refresh();
}

// Asks a yes or no question. Only the action button gives 1; cancel and every other result read as
// no. It does not check the panel or the owner, so callers must do that after the wait.
QCoro::Task<bool> BotSettingsPresets::confirm(QString objectName, QString title, QString text, QString action)
{
    auto* dialog = new ActionDialog(this, title);
    dialog->setObjectName(objectName);
    dialog->addText(text);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("confirm-cancel"), 0);
    dialog->addAction(action, QStringLiteral("confirm-action"), 1, true);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int answer = co_await std::move(shown);
    co_return answer == 1;
}

// One dialog for two uses: naming asks for a single line, otherwise it takes pasted code or offers
// a file. The result is nullopt on cancel, chooseFile set with no text for a file, or the trimmed
// text.
QCoro::Task<std::optional<BotSettingsPresets::PresetInput>> BotSettingsPresets::askText(bool naming)
{
    auto* dialog = new ActionDialog(this, naming ? QStringLiteral("Name this preset")
                                                      : QStringLiteral("Import settings"),
                                         presetsDialogWidth);
    dialog->setObjectName(naming ? QStringLiteral("presets-name-dialog") : QStringLiteral("presets-code-dialog"));
    // Holds the latest text outside the field, because the coroutine reads it after the dialog has
    // closed and the field may be gone.
    auto text = std::make_shared<QString>();
    if (naming) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("presets-name-field"));
        field->setPlaceholderText(QStringLiteral("Preset name"));
        field->setAccessibleName(QStringLiteral("Preset name"));
        field->setMaxLength(60);
        QObject::connect(field, &QLineEdit::textChanged, dialog, [text](const QString& value) { *text = value; });
        dialog->body()->addWidget(new QLabel(QStringLiteral("Preset name")));
        dialog->body()->addWidget(field);
        // Focused once the dialog is shown.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    } else {
        dialog->addText(
            QStringLiteral("Choose a Quenzar preset file or paste the settings code someone shared with you."));
        auto* field = new QPlainTextEdit;
        field->setObjectName(QStringLiteral("presets-code-field"));
        field->setAccessibleName(QStringLiteral("Settings code"));
        field->setPlaceholderText(QStringLiteral("Settings code"));
        const int line = field->fontMetrics().lineSpacing();
        // Keeps the field between about three and seven lines high: with a line spacing of 16
        // pixels that is 60 to 124.
        field->setMinimumHeight(3 * line + 12);
        field->setMaximumHeight(7 * line + 12);
        QObject::connect(field, &QPlainTextEdit::textChanged, dialog, [field, text] {
            QString value = field->toPlainText();
            if (value.size() > workspace::maxBotPresetBytes) {
                value.truncate(workspace::maxBotPresetBytes);
                // setPlainText fires textChanged again. That inner call finds the text within the
                // limit and stores it, so this one returns without storing.
                field->setPlainText(value);
                return;
            }
            *text = value;
        });
        dialog->body()->addWidget(new QLabel(QStringLiteral("Settings code")));
        dialog->body()->addWidget(field);
    }
    // Only the accepting answer needs text: a field holding just spaces trims to empty and is
    // refused, while cancel (0) and the file choice (2) pass with an empty field.
    dialog->setAcceptCheck([text](int answer) { return answer != 1 || !text->trimmed().isEmpty(); });
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("input-cancel"), 0);
    // The file button exists for imports only, so the naming dialog has no button that gives 2.
    if (!naming) {
        dialog->addAction(QStringLiteral("Choose file"), QStringLiteral("input-choose-file"), 2);
    }
    dialog->addAction(naming ? QStringLiteral("Continue") : QStringLiteral("Read code"), QStringLiteral("input-accept"),
                      1, true);
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    const int answer = co_await std::move(shown);
    // Stays empty for cancel or any other answer, which callers take as the end of their action.
    std::optional<PresetInput> input;
    if (answer == 2) {
        input = PresetInput{.chooseFile = true, .text = {}};
    } else if (answer == 1) {
        input = PresetInput{.chooseFile = false, .text = text->trimmed()};
    }
    co_return input;
}

} // namespace velk::ui

#include "moc_bot_settings_presets.cpp"
