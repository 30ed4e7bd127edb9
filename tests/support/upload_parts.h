#pragma once

// The fake service's answer to one PUT of a chunked media upload, by a word
// of the test's script:
//   "ok"     {"etag": "e<part>"}
//   "drop"   a body cut short (the client sees the connection break)
//   "hold"   no answer at all (the client's time-out ends it)
//   "refuse" HTTP 500 with {"error": "The file is too big."}
//   "slow"   answered after 300 ms of real time

#include "tests/support/fake_service.h"

namespace velk::testing {

inline ScriptedReply uploadPartReply(const QString& how, const RecordedRequest& request)
{
    const QByteArray etag = "{\"etag\":\"e" + request.queryValue(QStringLiteral("part")).toUtf8() + "\"}";
    ScriptedReply reply = ScriptedReply::json(200, etag);
    if (how == QLatin1String("drop")) {
        reply.contentLength = 1000;
    } else if (how == QLatin1String("hold")) {
        reply.neverAnswer = true;
    } else if (how == QLatin1String("refuse")) {
        reply = ScriptedReply::json(500, R"({"error":"The file is too big."})");
    } else if (how == QLatin1String("slow")) {
        reply.headDelayMs = 300;
    }
    return reply;
}

} // namespace velk::testing
