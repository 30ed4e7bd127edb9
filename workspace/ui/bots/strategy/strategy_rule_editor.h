#pragma once

// The page on which the member composes and saves the advanced rules of the
// Tessary strategy for research. It edits a private copy, validates it for
// the research's entry timeframe before saving or importing, and hands a
// deep copy to the save operation of its opener. Pushed as a workspace page
// (strategyRuleEditorRoute); the route completes with true after a save.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class Route;
class ToggleSwitch;
class TextClipboard;

class StrategyRuleEditor final : public QWidget {
    Q_OBJECT
public:
    // Completes when the rules are stored; fails with a VelkApiError (its
    // sentence is shown) or another exception (its text is shown).
    using SaveOperation = std::function<QCoro::Task<void>(Json rules)>;

    static constexpr int maxWidth = 1'050;
    static constexpr int twoColumnWidth = 620;
    static constexpr qsizetype maxPresetLength = 32'000;
    static constexpr qint64 noticeMillis = 4'000;

    StrategyRuleEditor(const Json& rules, const QString& entryTimeframe, SaveOperation save, TextClipboard& clipboard,
                       platform::TimerFactory& timers, QWidget* parent = nullptr);
    ~StrategyRuleEditor() override;

    const Json& workingRules() const { return _rules; }
    QString entryTimeframe() const { return _entryTimeframe; }
    bool busy() const { return _busy; }
    QString error() const { return _error; }
    QString notice() const { return _notice; }
    int revision() const { return _revision; }

    // Applies a structural edit to the working rules, clears the error,
    // raises the revision and makes every control again.
    void change(const std::function<void(Json& rules)>& mutation);
    QCoro::Task<void> save();
    void copyPreset();
    void importRules();

Q_SIGNALS:
    // The page is leaving: true after a successful save, false otherwise.
    void closed(bool saved);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshReview();
    void applyBusy();
    void leave(bool saved);
    void showNotice(const QString& text);
    // Number fields store their value without a structural change.
    void writeNumber(const QString& path, const char* key, const Json& value);

    QWidget* buildIntro();
    QWidget* buildSequence();
    QWidget* buildStage(int index);
    QWidget* buildReview();
    QWidget* group(const Json& group, int depth, const QString& path);
    QWidget* condition(const Json& condition, const QString& path);
    // A switch that sets the boolean `key` of the rules through change().
    ToggleSwitch* ruleSwitch(const QString& name, const char* key, const QString& title);
    // A choice whose pick sets the node at `path` through change().
    void onChoice(QComboBox* box, const QString& path, std::function<void(Json& node, const std::string& value)> apply);
    void watchKeys(QWidget* control);

    Json _rules;
    QString _entryTimeframe;
    qint64 _entryStep;
    SaveOperation _save;
    TextClipboard& _clipboard;
    platform::TimerFactory& _timers;
    std::unique_ptr<platform::Timer> _noticeTimer;
    bool _busy = false;
    QString _error;
    QString _notice;
    int _revision = 0;

    QScrollArea* _scroll;
    QPointer<QWidget> _body;
    QVBoxLayout* _summaryLayout = nullptr;
    QLabel* _errorLabel = nullptr;
    QLabel* _noticeLabel = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _copyButton = nullptr;
    QPushButton* _importButton = nullptr;
};

// The workspace page route of the editor, for the opener to push and await
// (routeResult gives true after a save).
Route* strategyRuleEditorRoute(const QWidget* context, const Json& rules, const QString& entryTimeframe,
                               StrategyRuleEditor::SaveOperation save, TextClipboard& clipboard,
                               platform::TimerFactory& timers);

} // namespace velk::ui
