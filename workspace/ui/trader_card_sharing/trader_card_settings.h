#pragma once

// The settings of the member's trader card: whether other members see it,
// the account it is of, and which optional parts it shows. The page reads
// the settings once, keeps every choice through a refused save, and closes
// with the service's answer once a save went through.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ToggleSwitch;

class TraderCardSettingsPage final : public ThemedWidget {
    Q_OBJECT
public:
    TraderCardSettingsPage(workspace::VelkStore& store, bool windowed, QWidget* parent = nullptr);

    const std::optional<Json>& reply() const { return _reply; }
    const QString& error() const { return _error; }
    const QString& refusal() const { return _refusal; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool publish() const { return _publish; }
    // The chosen parts.
    const QSet<QString>& show() const { return _show; }
    // Whether a save would change what the service holds.
    bool changed() const;
    // The save button's words for the choices now.
    QString saveLabel() const;

    void choose(bool publish);
    void toggle(const QString& key, bool on);
    QCoro::Task<void> save();

Q_SIGNALS:
    // Closed without a save (none) or with the save's answer.
    void finished(std::optional<Json> answer);

private:
    bool current() const;
    QCoro::Task<void> read();
    // The account of the read that is selected in the workspace; none
    // without a selection or when the read does not list it.
    std::optional<Json> account() const;
    void build();
    QWidget* form(QWidget* parent);
    void sync();

    QPointer<workspace::VelkStore> _store;
    bool _windowed;
    QString _owner;
    std::optional<Json> _reply;
    QString _error;
    QString _refusal;
    bool _loading = true;
    bool _saving = false;
    bool _publish = false;
    QSet<QString> _show;
    QVBoxLayout* _body;
    QPointer<QWidget> _shown;
    QPointer<QToolButton> _close;
    QPointer<QPushButton> _save;
    QPointer<QLabel> _refusalLabel;
    QHash<QString, QPointer<ToggleSwitch>> _switches;
    QPointer<QWidget> _private;
    QPointer<QWidget> _published;
};

// Opens the settings in their window ("trader-card-settings-window") over
// `context` and gives the save's answer, or none when closed without one.
QCoro::Task<std::optional<Json>> openTraderCardSettings(QWidget* context, workspace::VelkStore& store);

} // namespace velk::ui
