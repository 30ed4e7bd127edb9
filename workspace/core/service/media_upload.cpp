/*
 * Carries a block of bytes to the service in planned parts: it asks for a plan, checks that the
 * plan fits the bytes, sends the parts in order and closes with a request that completes the
 * upload. Between requests it makes sure that the client and the owner are still there, and it
 * reports trouble by throwing.
 */
#include "workspace/core/service/media_upload.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"

#include <QPointer>

#include <algorithm>

namespace velk::workspace {

QCoro::Task<Json> uploadMedia(VelkApi& client, MediaUpload upload)
{
    // The client may be destroyed during a co_await, so it is held by a pointer that turns null,
    // and check() tests it before the next use.
    const QPointer<VelkApi> api(&client);
    const auto check = [&] {
        if (!api || (upload.gone && upload.gone())) {
            throw VelkApiError(uploadCancelledMessage, 0);
        }
    };

    QCoro::Task<Json> beginning = api->post(upload.path, std::move(upload.begin));
    const Json plan = co_await std::move(beginning);
    check();
    const QString uploadId = models::textValue(plan, "upload", QString());
    const qint64 parts = models::whole(plan, "parts").value_or(0);
    const qint64 partBytes = models::whole(plan, "partBytes").value_or(0);
    // The plan must cut exactly these bytes: a short one would lose the tail
    // while "complete" reports success, a long one would slice past the end.
    const qint64 length = upload.bytes.size();
    // Rounds up: 10 bytes in parts of 4 need (10 - 1) / 4 + 1 = 3 parts. Empty data still takes
    // one part, and a part size below 1 gives 0, which the next test refuses.
    const qint64 needed = partBytes < 1 ? 0 : (length == 0 ? 1 : (length - 1) / partBytes + 1);
    if (parts < 1 || parts != needed || parts > MediaUpload::mostParts) {
        throw VelkApiError(upload.attachAgain, 0);
    }

    Json records = Json::array();
    for (qint64 part = 1; part <= parts; ++part) {
        const qint64 offset = (part - 1) * partBytes;
        // A view into the bytes this frame keeps alive until the part is sent.
        const QByteArray slice =
            QByteArray::fromRawData(upload.bytes.constData() + offset, std::min(partBytes, length - offset));
        Json answer;
        for (int attempt = 1;; ++attempt) {
            try {
                QCoro::Task<Json> sending = api->uploadPart(upload.path, uploadId, QString::number(part), slice);
                answer = co_await std::move(sending);
                break;
            } catch (const VelkApiError& error) {
                // With three attempts, two failures of status 0 are swallowed and the third is
                // thrown on.
                if (error.status() != 0 || attempt >= MediaUpload::partAttempts) {
                    throw;
                }
            }
            check();
        }
        check();
        if (upload.cancelled && upload.cancelled()) {
            throw VelkApiError(uploadCancelledMessage, 0);
        }
        records.push_back(Json{{"part", part}, {"etag", models::field(answer, "etag")}});
        if (upload.onProgress) {
            // The extra one in the divisor stands for the complete request: 3 parts report 0.25,
            // 0.5 and 0.75.
            upload.onProgress(double(part) / double(parts + 1));
        }
    }

    if (upload.thumbnail && models::isTrue(plan, "thumb")) {
        try {
            QCoro::Task<Json> sending = api->uploadPart(upload.path, uploadId, QStringLiteral("thumb"), *upload.thumbnail);
            co_await std::move(sending);
        } catch (const VelkApiError&) {
            // The item goes without its thumbnail.
        }
        check();
    }

    Json complete = Json{{"action", "complete"}, {"upload", models::jsonText(uploadId)}};
    // A single-part upload is completed without the list of parts.
    if (parts > 1) {
        complete["parts"] = std::move(records);
    }
    QCoro::Task<Json> completing = api->post(upload.path, std::move(complete));
    Json done = co_await std::move(completing);
    check();
    if (upload.onProgress) {
        upload.onProgress(1.0);
    }
    co_return done;
}

} // namespace velk::workspace
