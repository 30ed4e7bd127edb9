/*
 * Uses the input three ways against the update feed reader: as Base64 text, as a whole envelope,
 * and as a payload signed here. The signing pair and the reader's key are made once, on the first
 * call, and shared by later calls. Each step stands alone, so text refused as Base64 or JSON still
 * goes on to the signature checks.
 */
#include "fuzz/targets/targets.h"

#include "app/distribution/update_feed.h"
#include "workspace/core/models/json.h"

#include <sodium.h>

namespace velk::fuzz {

namespace {

struct FeedSigningKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    FeedSigningKey()
    {
        // A fixed seed gives the same key pair in each run, so a stored input meets the same
        // signatures again.
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        // sodium_init returns 1 when the library is already running, so 0 and 1 both pass and a
        // negative result is the failure. It has to come before the key pair is made.
        require(sodium_init() >= 0, "libsodium does not start");
        crypto_sign_seed_keypair(publicKey, secretKey, seed);
    }

    QByteArray sign(const QByteArray& payload) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(payload.constData()), quint64(payload.size()),
                             secretKey);
        return signature;
    }
};

QString feedBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives the reason for a refusal, or an empty string when the envelope verifies. Exceptions of
// other types pass through to the caller.
QString verifyFailure(const Json& envelope, const app::FeedKey& key)
{
    try {
        app::verifyUpdateFeed(envelope, key, 1'767'225'600'000);
    } catch (const app::UpdateFeedError& error) {
        return error.reason();
    } catch (const models::JsonDecodeError&) {
        return QStringLiteral("JSON");
    }
    return QString();
}

} // namespace

int updateFeed(const std::uint8_t* data, std::size_t size)
{
    static const FeedSigningKey signing;
    static const app::FeedKey key
        = *app::FeedKey::fromBytes(QByteArray(reinterpret_cast<const char*>(signing.publicKey), crypto_sign_PUBLICKEYBYTES));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Base64 as documented: one alphabet, zero bits after the last byte, so
    // what decodes encodes back to the same text.
    const QString text = QString::fromLatin1(bytes);
    try {
        const QByteArray decoded = app::decodeFeedBase64(text);
        QString unpadded = text;
        while (unpadded.endsWith(u'=')) {
            unpadded.chop(1);
        }
        // The encoder writes the URL alphabet, so text in the standard one is mapped back before
        // comparing. The text +/8= loses its padding, decodes to FB FF, encodes to -_8 and becomes
        // +/8 again. With +/9 the spare bits are not zero, so it must be refused. A text mixing
        // both alphabets cannot match either.
        const bool standard = unpadded.contains(u'+') || unpadded.contains(u'/');
        QString again = feedBase64(decoded);
        if (standard) {
            again.replace(u'-', u'+').replace(u'_', u'/');
        }
        require(again == unpadded, "Base64 that does not encode back to its text decodes");
    } catch (const app::UpdateFeedError&) {
    }

    // An envelope read from the input never verifies: only the signing key
    // above can sign, and it signs nothing here.
    Json envelope;
    try {
        envelope = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
    }
    // A failed decode leaves the envelope null, which is not an object, so this check is skipped.
    if (envelope.is_object()) {
        require(!verifyFailure(envelope, key).isEmpty(), "an unsigned envelope verifies");
    }

    // The input signed as a payload never fails its signature, and a broken
    // signature never verifies.
    if (bytes.size() <= app::feed_limit::payloadBytes) {
        QByteArray signature = signing.sign(bytes);
        const Json signedEnvelope
            = {{"schema", 1}, {"payload", feedBase64(bytes).toStdString()}, {"signature", feedBase64(signature).toStdString()}};
        // Other refusals are fine here, since the signed bytes may be no feed at all; just the
        // signature must not be the reason.
        require(verifyFailure(signedEnvelope, key) != app::feed_reason::badSignature, "a good signature is refused");
        signature[int(size % crypto_sign_BYTES)] = char(signature[int(size % crypto_sign_BYTES)] ^ 0x01);
        const Json broken
            = {{"schema", 1}, {"payload", feedBase64(bytes).toStdString()}, {"signature", feedBase64(signature).toStdString()}};
        // The reason must be the signature even when the payload is no JSON, so the signature has
        // to be judged before the payload's content.
        require(verifyFailure(broken, key) == app::feed_reason::badSignature, "a broken signature verifies");
    }
    return 0;
}

} // namespace velk::fuzz
