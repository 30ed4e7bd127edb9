#pragma once

#include "app/auth/session_records.h"
#include "workspace/core/models/json.h"

#include <QMap>
#include <QString>

#include <optional>

namespace velk::app {

// What the account app's transport may send. Everything here is a pure check
// on the request as the caller gave it; nothing is sent until all of it passes.

enum class PathClass { authentication, account, refused };
PathClass pathClassOf(const QString& path);

// The action a request body stands for: one of the eleven recognised shapes
// (1 native set-up, 2 Tessary start, 3 Tessary pause, 4 suite selection,
// 5 bot configuration, 6 Tessary configuration, 7 signal-test preparation,
// 8 signal-test send, 9 workspace preferences, 10 chart, 11 trade preview or
// submit), or 0 when the body matches none of them.
int actionShapeOf(const QString& method, const QString& path, const Json& body);
// Actions whose refusal text from the service is shown as it is.
bool isServiceTextAction(int shape);
// Actions whose 400 and 409 replies get the settings sentences.
bool isSettingsAction(int shape);

struct TransportRequest {
    QString path;
    QString method = QStringLiteral("GET");
    QMap<QString, QString> query;
    std::optional<Json> body;
    std::optional<SessionCredential> credential;
    QString captcha;
};

// Path class, method and credential, query, credential validity and captcha,
// in that order. `shape` is the request's actionShapeOf (0 for none).
bool requestAllowed(const TransportRequest& request, int shape);

} // namespace velk::app
