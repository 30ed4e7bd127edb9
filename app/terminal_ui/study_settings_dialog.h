#pragma once

// The settings of one of the maker's indicators for this chart view: one
// control per entry of the indicator's defaults, in their order. Numbers and
// texts are checked only on "Apply to chart"; the dialog then closes with the
// working values. Cancel, Escape and the window's close give no result.

#include "workspace/core/models/json.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velk::app {

namespace study_settings_keys {
inline constexpr const char* apply = "study-apply";
inline constexpr const char* reset = "study-reset";
inline constexpr const char* cancel = "study-cancel";
} // namespace study_settings_keys

// "profileBins" → "Profile Bins": a blank before every capital, the first
// character in upper case.
QString studySettingLabel(const QString& key);

class StudySettingsDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int dialogWidth = 520;
    static inline const QString note =
        QStringLiteral("These settings change this chart view. Saved Bot rules stay as reviewed.");

    StudySettingsDialog(const QString& title, Json current, Json defaults, QWidget* parent = nullptr);

    // The working values the dialog closed with; none after a cancel.
    const std::optional<Json>& result() const { return _result; }
    const Json& values() const { return _values; }
    int resets() const { return _resets; }
    // Checks the text fields and, when all hold, closes with the values.
    void apply();
    // The working values become the defaults again.
    void resetToDefaults();

private:
    void build();

    Json _values;
    Json _defaults;
    int _resets = 0;
    std::optional<Json> _result;
    QWidget* _controls = nullptr;
    QVBoxLayout* _column = nullptr;
    // The text fields by key, and the message line under each.
    QHash<QString, QLineEdit*> _fields;
    QHash<QString, QLabel*> _messages;
};

} // namespace velk::app
