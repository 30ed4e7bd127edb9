#pragma once

// The presets panel of the Orvane settings form: save the draft as a personal
// preset on this device, share it as a settings code or a preset file, import
// one, pick one from the library, and publish the company default when the
// service allows it. Loading only fills the form's draft.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class TextClipboard;

// The platform's file choosers, behind an interface so that tests can choose.
class PresetFileDialogs {
public:
    virtual ~PresetFileDialogs() = default;
    // The path the member chose to save to; empty when none.
    virtual QCoro::Task<QString> chooseSaveFile(QWidget* context, QString suggestedName) = 0;
    // The same for one file type (`filter`, such as "PNG picture (*.png)")
    // under the caller's dialog title; the suggested name's extension is added
    // when the member types none.
    virtual QCoro::Task<QString> chooseSaveFile(QWidget* context, QString suggestedName, QString filter, QString title)
    {
        Q_UNUSED(filter);
        Q_UNUSED(title);
        return chooseSaveFile(context, std::move(suggestedName));
    }
    // The file the member chose to open, among those matching `filter`; empty when none.
    virtual QCoro::Task<QString> chooseOpenFile(QWidget* context, QString filter) = 0;
    // The same under the caller's dialog title (other areas choose other files).
    virtual QCoro::Task<QString> chooseOpenFile(QWidget* context, QString filter, QString title)
    {
        Q_UNUSED(title);
        return chooseOpenFile(context, std::move(filter));
    }
};

// Qt's file dialogs, opened without a nested event loop.
class SystemPresetFileDialogs final : public PresetFileDialogs {
public:
    QCoro::Task<QString> chooseSaveFile(QWidget* context, QString suggestedName) override;
    QCoro::Task<QString> chooseSaveFile(QWidget* context, QString suggestedName, QString filter,
                                        QString title) override;
    QCoro::Task<QString> chooseOpenFile(QWidget* context, QString filter) override;
    QCoro::Task<QString> chooseOpenFile(QWidget* context, QString filter, QString title) override;
};

class BotSettingsPresets final : public QWidget {
    Q_OBJECT
public:
    // Validates the form and gives its settings as edited (before the
    // send-time rules of velkBotSettings), or nothing when a field is invalid.
    using ReadDraft = std::function<std::optional<Json>()>;
    // Fills the form's draft with a preset's settings and timeframe.
    using LoadPreset = std::function<void(const Json& settings, const QString& timeframe)>;

    BotSettingsPresets(workspace::VelkStore& store, QString botId, QString timeframe, Json defaultValues,
                       Json settingsSchema, ReadDraft readDraft, LoadPreset onLoad, bool enabled,
                       TextClipboard& clipboard, PresetFileDialogs& files, QWidget* parent = nullptr);

    void setActionsEnabled(bool enabled);
    void setTimeframe(const QString& timeframe) { _timeframe = timeframe; }

    bool busy() const { return _busy; }
    std::optional<QString> message() const { return _message; }
    bool canPublish() const { return _canPublish; }
    std::optional<Json> company() const { return _company; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PresetInput {
        bool chooseFile = false;
        QString text;
    };
    using Action = QCoro::Task<void> (BotSettingsPresets::*)(QString owner);

    QCoro::Task<void> run(Action action);
    QCoro::Task<void> library(QString owner);
    QCoro::Task<void> save(QString owner);
    QCoro::Task<void> importPreset(QString owner);
    QCoro::Task<void> share(QString owner);
    QCoro::Task<void> publish(QString owner);
    QCoro::Task<void> refreshCompany();

    // The checked preset of the draft under a name the member gives; none
    // when the form or the member stopped it, or when the panel is gone or
    // `owner` is no longer signed in.
    QCoro::Task<std::optional<Json>> capture(QString owner);
    Json check(const Json& raw) const;
    QCoro::Task<void> loadPreset(QString owner, Json preset);
    QCoro::Task<bool> confirm(QString objectName, QString title, QString text, QString action);
    QCoro::Task<std::optional<PresetInput>> askText(bool naming);

    bool stillFor(const QString& owner) const;
    void setMessage(std::optional<QString> message);
    void refresh();

    workspace::VelkStore& _store;
    QString _botId;
    QString _timeframe;
    Json _defaultValues;
    Json _settingsSchema;
    ReadDraft _readDraft;
    LoadPreset _onLoad;
    bool _enabled;
    TextClipboard& _clipboard;
    PresetFileDialogs& _files;

    std::optional<Json> _company;
    bool _canPublish = false;
    bool _busy = false;
    bool _companyAsked = false;
    std::optional<QString> _message;

    QList<QPushButton*> _buttons;
    QPushButton* _publishButton;
    QLabel* _busyLine;
    QLabel* _messageLine;
};

} // namespace velk::ui
