#pragma once

// The editor of the maker's own chart indicators ("premium", "toolkit",
// "oscillator", "sideway"): the indicator's settings in titled cards of
// switches, choices and checked text fields. It only edits the map; the
// caller stores what comes back.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class Route;

// What the editor of one indicator works from, read from the shipped
// configuration and the caller's current settings.
struct CompanyIndicatorSetup {
    QString title;
    // The defaults overlaid by the current settings, in the defaults' order
    // with keys only the current settings hold after them.
    Json settings = Json::object();
    // Per setting key, the list of allowed values.
    Json options = Json::object();
    // Per setting key, [min, max].
    Json limits = Json::object();
    // Per setting key, its label and its group title (the sideway detector only).
    Json labels = Json::object();
    Json groups = Json::object();
    // Keys beyond the fixed ones that accept fractions (the sideway detector only).
    QSet<QString> decimalKeys;
    // The sideway detector's editor: it hides the alert discount setting and
    // reduces SMT groups to their notice and switch.
    bool sideway = false;

    static CompanyIndicatorSetup fromConfig(const Json& config, const QString& key, const QString& title,
                                            const Json& values);
};

class CompanyIndicatorEditor final : public QWidget {
    Q_OBJECT
public:
    static QString sidewayTitle() { return QStringLiteral("Quenzar Sideway Detector"); }
    static QString smtNotice()
    {
        return QStringLiteral("SMT comparison data is unavailable on this feed. Reference settings are preserved; "
                              "no SMT signals are produced.");
    }

    // `onSave` receives the saved map just before the page closes.
    CompanyIndicatorEditor(CompanyIndicatorSetup setup, std::function<void()> onCreateAlert,
                           std::function<void(const Json&)> onSave, QWidget* parent = nullptr);
    ~CompanyIndicatorEditor() override;

    // The working copy: switches and choices write into it at once, text
    // fields when the form saves.
    const Json& values() const { return _values; }
    // The group title of a setting key: `groups` first, then the fixed table.
    static QString group(const QString& key, const Json& groups);
    // The message for `text` typed into the field of `key`, whose value was
    // `original`; none when it reads.
    static std::optional<QString> check(const QString& key, const Json& original, const QString& text,
                                        const Json& limits, const QSet<QString>& decimalKeys);

    // Checks every field, shows each message under its field and, when all
    // read, stores them and closes the page with the values.
    void save();

Q_SIGNALS:
    // The page is leaving: true when it saved.
    void closed(bool saved);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildField(const QString& key, const Json& value, QWidget* parent);
    QString label(const QString& key) const;
    void paintBack();
    void paintErrors();
    void leave(bool saved);

    CompanyIndicatorSetup _setup;
    Json _values;
    std::function<void()> _onCreateAlert;
    std::function<void(const Json&)> _onSave;
    QMap<QString, QLineEdit*> _controllers;
    QMap<QString, QLabel*> _fieldErrors;
    QToolButton* _back = nullptr;
    bool _left = false;
};

// Pushes the editor of `key` with `title` on the navigator of `context` and
// completes with the saved settings, or with nothing when the member leaves
// without saving or there is no navigator (or store) to work with.
QCoro::Task<std::optional<Json>> editCompanyIndicator(QWidget* context, QPointer<workspace::VelkStore> store,
                                                      QString key, QString title, Json values,
                                                      std::function<void()> onCreateAlert = {});

} // namespace velk::ui
