#pragma once

// The settings form of the bot page: the MT5 inputs of the selected hosted bot
// edited as a local draft started from a saved revision. The two Orvane bots
// open with their essential settings (with the gold layer spacing in dollars
// and the layer lot preview of Quick Scalp); everything else sits in group
// cards, most of them under "Advanced". Nothing is sent before Apply, which
// checks every field and hands the settings to the page.
//
// The page rebuilds the form with fresh parameters on every poll; a rebuild
// updates the widgets in place and makes a widget anew only when what it
// stands for changes, so a field being typed in keeps its text, cursor and
// focus.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class BotSettingsPresets;
class ExpansionController;
class PresetFileDialogs;
class TextClipboard;
class VelkExpansionTile;

// The presets panel's clipboard and file dialogs; the system's when none.
struct InlineBotSettingsServices {
    TextClipboard* clipboard = nullptr;
    PresetFileDialogs* files = nullptr;
};

class InlineBotSettings final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { quickScalp, semiAuto, other };

    // Sends the settings with the revision the draft started from; true when
    // the service accepted the change.
    using ApplySettings = std::function<QCoro::Task<bool>(Json settings, qint64 revision)>;

    struct Parameters {
        QString botId;
        // Schema fields ({"name", "label", "group", "min", "max", "type"}) in display order.
        Json settingsSchema = Json::array();
        Json savedValues = Json::object();
        Json defaultValues = Json::object();
        // 0 when the bot was never configured.
        qint64 savedRevision = 0;
        QString selectedSymbol;
        QString selectedTimeframe;
        // Handed to the presets panel; none shows no panel.
        workspace::VelkStore* store = nullptr;
        // The page's broker contract and timeframe block; the form takes it
        // over (a different one replaces and deletes the old).
        QWidget* header = nullptr;
        bool applying = false;
        bool enabled = true;
        // Apply is offered without edits (never configured, or another
        // contract or timeframe than the saved one).
        bool needsApply = false;
        // The suite reports the broker stop as ready.
        bool disasterStopReady = false;
        ApplySettings onApply;
        std::function<void(const QString& timeframe)> onPresetTimeframe;
    };

    using Services = InlineBotSettingsServices;

    static inline const QStringList lockedKeys{QStringLiteral("EnableBasketSL"), QStringLiteral("AutoCloseAtSL")};

    explicit InlineBotSettings(Parameters parameters, Services services = {}, QWidget* parent = nullptr);
    ~InlineBotSettings() override;

    // The page's rebuild with new parameters.
    void setParameters(Parameters parameters);
    const Parameters& parameters() const { return _p; }

    static Kind kindOf(const QString& botId);
    Kind kind() const { return kindOf(_p.botId); }
    bool editable() const { return _p.enabled && !_p.applying; }
    bool stale() const { return _draftEdited && _p.savedRevision != _baseRevision; }

    const Json& draftValues() const { return _draft; }
    bool draftEdited() const { return _draftEdited; }
    qint64 baseRevision() const { return _baseRevision; }
    bool goldMode() const { return _goldMode; }
    QString goldDollars() const { return _goldDollars; }
    // The text of a setting's field as typed or restored; none when the key
    // never had a number or text.
    std::optional<QString> fieldText(const QString& key) const;
    const QSet<QString>& essentialKeys() const { return _essentialKeys; }

    // Checks every field (also in closed cards and a closed Advanced section)
    // and saves them into the draft; gives the settings as the bot receives
    // them, or none after opening the sections of the failing fields and
    // scrolling the first one into view.
    std::optional<Json> readDraft();
    // The same check, giving the draft as edited (what presets keep).
    std::optional<Json> readEditedDraft();

    QCoro::Task<void> apply();
    void revertEdits();
    void restoreDefaults();
    // A preset the panel loaded after its confirmation.
    void loadPreset(const Json& settings, const QString& timeframe);

    // Views, for the page and for checks.
    BotSettingsPresets* presetsPanel() const { return _presets; }
    VelkExpansionTile* advancedSection() const { return _advancedTile; }
    VelkExpansionTile* groupCard(const QString& group) const;
    // The group names in display order, and whether each sits under Advanced.
    QStringList groupNames() const;
    bool groupIsAdvanced(const QString& group) const;
    QWidget* essentialCard(const QString& key) const;
    QPushButton* applyButton() const { return _applyButton; }
    QPushButton* revertButton() const { return _revertButton; }
    QPushButton* defaultsButton() const { return _defaultsButton; }
    QLabel* staleNote() const { return _staleNote; }

Q_SIGNALS:
    // After every rebuild.
    void rebuilt();

private:
    friend class InlineBotSettingsBuilder;
    struct ShownField;

    void restore(const Json& values);
    void rebuild();
    void markEdited();
    bool validateAndSave();
    void revealFailure(const QString& fieldId);

    // Gold layer spacing in dollars.
    bool goldNow() const;
    QString goldText() const;
    void followGold();

    void replaceHeader(QWidget* header);
    void placePresets();
    void refreshTabOrder(const QList<QWidget*>& chain);

    Parameters _p;
    Services _services;
    std::unique_ptr<TextClipboard> _ownClipboard;
    std::unique_ptr<PresetFileDialogs> _ownFiles;

    Json _draft = Json::object();
    QHash<QString, QString> _fieldTexts;
    QString _goldDollars;
    bool _goldMode = false;
    bool _draftEdited = false;
    qint64 _baseRevision = 0;
    bool _applyRunning = false;
    QSet<QString> _essentialKeys;
    // Shown field messages by field identity; they stay until the next check.
    QHash<QString, QString> _errors;

    QHash<QString, ExpansionController*> _groupExpansions;
    ExpansionController* _advancedExpansion = nullptr;

    // Widgets of the last rebuild by identity, and the ones this rebuild used.
    QHash<QString, QPointer<QWidget>> _widgets;
    QSet<QString> _used;
    std::vector<ShownField> _shownFields;
    QStringList _groupOrder;
    QSet<QString> _advancedGroups;
    QList<QPointer<QWidget>> _tabChain;

    QWidget* _essentials = nullptr;
    QWidget* _essentialColumns = nullptr;
    QVBoxLayout* _headerHolder = nullptr;
    QPointer<QWidget> _header;
    QVBoxLayout* _presetsHolder = nullptr;
    BotSettingsPresets* _presets = nullptr;
    Json _presetsInputs;
    QWidget* _groupsBox = nullptr;
    VelkExpansionTile* _advancedTile = nullptr;
    QLabel* _advancedSubtitle = nullptr;
    QWidget* _advancedBox = nullptr;
    QLabel* _staleNote = nullptr;
    QPushButton* _applyButton = nullptr;
    QPushButton* _revertButton = nullptr;
    QPushButton* _defaultsButton = nullptr;
};

} // namespace velk::ui
