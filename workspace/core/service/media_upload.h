#pragma once

// The service's chunked media upload, shared by the chat's attachments and the
// feed's photos, videos and reply media: a "begin" request that plans the
// parts, the parts one after another by PUT, the thumbnail part, and a
// "complete" request that names the stored item.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::workspace {

class VelkApi;

inline const QString uploadCancelledMessage = QStringLiteral("Cancelled.");

struct MediaUpload {
    // Attempts of one part that got no HTTP answer at all (time-out, dropped
    // connection); a part the service answered is never sent again.
    static constexpr int partAttempts = 3;
    // The most parts a plan may have.
    static constexpr qint64 mostParts = 10'000;

    // "/api/quenzar-feed/media" or "/api/chat/media".
    QString path;
    // The begin request's body, its "action" included.
    Json begin;
    // Sent in slices of these very bytes, never copied.
    QByteArray bytes;
    std::optional<QByteArray> thumbnail;
    // The failure when the plan does not cut exactly these bytes.
    QString attachAgain;
    // Whether the owner went away: asked after every request, and a true ends
    // the upload with "Cancelled." before anything more is sent.
    std::function<bool()> gone;
    // Whether the member gave up: asked after each part only.
    std::function<bool()> cancelled;
    // part ÷ (parts + 1) after each part, 1 after the complete request.
    std::function<void(double)> onProgress;
};

// Gives the complete request's answer (its "media" names the stored item).
// Fails with VelkApiError: the service's sentence for begin and complete, the
// part sentences of the client, "Cancelled." or `attachAgain` (status 0) for a
// plan whose parts are not the length ÷ part size rounded up, or more than
// 10,000. A failing thumbnail part is ignored.
QCoro::Task<Json> uploadMedia(VelkApi& api, MediaUpload upload);

} // namespace velk::workspace
