#pragma once

// The workspace's generic editor of one flat settings map (chart studies,
// custom indicators, research strategies): one control per setting by the
// kind of its value, the partial exits under "partialLevels", and checks that
// run only when the member applies. Opened with editSettings, which completes
// with the edited map, or with nothing when the page is left another way.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {

class Route;
class ToggleSwitch;

class SettingsEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxPartialExits = 10;

    // `onApply` receives the edited map just before the page closes.
    SettingsEditor(const QString& title, const Json& settings, const QString& actionLabel,
                   std::optional<QString> description, std::function<void()> onCreateAlert,
                   std::function<void(const Json&)> onApply = {}, QWidget* parent = nullptr);
    ~SettingsEditor() override;

    const Json& values() const { return _values; }
    QString error() const { return _error; }
    // The keys of the built number and text fields, in building order.
    const QStringList& shown() const { return _shown; }
    qsizetype partialCount() const { return _partials.size(); }

    // Checks and, when everything reads, closes the page with the result.
    void apply();
    void addPartialExit();
    void removePartialExit(int index);

    // The text choices of a text setting; empty for keys without a list.
    static QStringList textChoices(const QString& key);

Q_SIGNALS:
    // The page is leaving: true when it applied.
    void closed(bool applied);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBack();

    struct PartialRow {
        QString rr;
        QString percent;
        QPointer<QLineEdit> rrField;
        QPointer<QLineEdit> percentField;
        QPointer<QLabel> rrError;
        QPointer<QLabel> percentError;
    };

    QWidget* buildSwitches();
    QWidget* buildField(const QString& key, const Json& value);
    void rebuildPartials();
    // Shows each field's check under it; true when every field reads.
    bool validateFields();
    std::optional<QString> numberCheck(const QString& key) const;
    void showError();
    void leave(bool applied);

    QString _title;
    Json _settings;
    Json _values;
    QString _actionLabel;
    std::function<void()> _onCreateAlert;
    std::function<void(const Json&)> _onApply;
    QMap<QString, QLineEdit*> _controllers;
    QMap<QString, QLabel*> _fieldErrors;
    QStringList _shown;
    std::vector<PartialRow> _partials;
    bool _hasPartials = false;
    QString _error;
    bool _left = false;

    QVBoxLayout* _partialRows = nullptr;
    QPushButton* _addPartial = nullptr;
    QLabel* _errorLabel = nullptr;
    QToolButton* _back = nullptr;
    QPushButton* _applyButton = nullptr;
};

// The editor's workspace page route; `result` is set when the page applies.
Route* settingsEditorRoute(const QWidget* context, const QString& title, const Json& settings,
                           const QString& actionLabel, std::optional<QString> description,
                           std::function<void()> onCreateAlert, std::function<void(const Json&)> onApply);

// Pushes the editor on the navigator of `context` and completes with the
// edited map, or with nothing when the page is closed without applying (or
// when there is no navigator to push on).
QCoro::Task<std::optional<Json>> editSettings(QWidget* context, QString title, Json settings,
                                              QString actionLabel = QStringLiteral("Use these settings"),
                                              std::optional<QString> description = std::nullopt,
                                              std::function<void()> onCreateAlert = {});

} // namespace velk::ui
