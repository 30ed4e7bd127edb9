#pragma once

// A read-only connection check of one MT5 account: on request the service
// times one round trip from this device through the service to the account's
// native connector and back, and the panel lists the durations. It sends no
// order and measures no broker fill. Hosts key it by executionTimingKey so
// that another account starts with a fresh panel.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkApi;
}

namespace velk::ui {

class VelkExpansionTile;

// "<login>|<server>".
QString executionTimingKey(const QString& login, const QString& server);

class ExecutionTimingPanel final : public QWidget {
    Q_OBJECT
public:
    ExecutionTimingPanel(workspace::VelkApi& api, const QString& login, const QString& server,
                         QWidget* parent = nullptr);

    // Runs one probe; ignored while one runs.
    QCoro::Task<void> check();

    bool checking() const { return _checking; }
    // The last accepted probe reply with "clientMs"; empty before one.
    const Json& result() const { return _result; }
    const QString& error() const { return _error; }
    VelkExpansionTile* tile() const { return _tile; }

private:
    void rebuild();

    QPointer<workspace::VelkApi> _api;
    QString _login;
    QString _server;
    bool _checking = false;
    Json _result = Json::object();
    QString _error;

    VelkExpansionTile* _tile;
    QPushButton* _button;
    QLabel* _errorLabel;
    QWidget* _resultBox;
    QVBoxLayout* _resultLayout;
};

} // namespace velk::ui
