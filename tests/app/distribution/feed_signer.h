#pragma once

// Signs update feeds for tests with a key pair made on the spot, so that the
// real verification runs against feeds whose every byte the test chose.

#include "app/distribution/update_feed.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

#include <sodium.h>

namespace velk::testing {

class FeedSigner {
public:
    FeedSigner()
    {
        if (sodium_init() < 0) {
            qFatal("libsodium did not start");
        }
        crypto_sign_keypair(_public, _secret);
    }

    app::FeedKey key() const
    {
        return *app::FeedKey::fromBytes(QByteArray(reinterpret_cast<const char*>(_public), sizeof _public));
    }

    QByteArray sign(const QByteArray& bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()),
                             _secret);
        return signature;
    }

    // An envelope of exactly these payload bytes, signed, in URL-safe Base64
    // without padding (the feed's own form).
    Json envelopeOfBytes(const QByteArray& payload) const
    {
        return envelopeOf(payload, sign(payload));
    }

    static Json envelopeOf(const QByteArray& payload, const QByteArray& signature)
    {
        const auto encode = [](const QByteArray& bytes) {
            return std::string(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        return Json{{"schema", 1}, {"payload", encode(payload)}, {"signature", encode(signature)}};
    }

    Json envelope(const Json& payload) const { return envelopeOfBytes(models::encodeJson(payload)); }

private:
    unsigned char _public[crypto_sign_PUBLICKEYBYTES];
    unsigned char _secret[crypto_sign_SECRETKEYBYTES];
};

inline constexpr qint64 dayMillis = 86'400'000;

// A payload valid at `now`, one day old and good for another day.
inline Json feedPayload(qint64 now, qint64 revision, const Json& platforms = Json::object())
{
    return Json{{"schema", 1},
                {"issuedAt", now - dayMillis},
                {"expiresAt", now + dayMillis},
                {"revision", revision},
                {"platforms", platforms}};
}

// A valid "mac" release entry on `origin` (e.g. "https://velk.test").
inline Json macRelease(const QString& origin, qint64 build, const QString& version = QStringLiteral("2.0.0"))
{
    return Json{{"available", true},
                {"build", build},
                {"version", version.toStdString()},
                {"notes", Json::array({"Faster charts", "Fixes"})},
                {"url", QString(origin + QStringLiteral("/downloads/QuenzarVelk-") + version + QStringLiteral(".dmg")).toStdString()},
                {"sha256", std::string(64, 'a')},
                {"bytes", 1'000'000}};
}

} // namespace velk::testing
