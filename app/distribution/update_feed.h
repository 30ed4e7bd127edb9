#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velk::app {

// A feed, a stored feed or a release entry that breaks the feed's rules. The
// reason is for diagnostics and tests: members only see the updater's sentences.
class UpdateFeedError : public std::runtime_error {
public:
    explicit UpdateFeedError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromUtf8(what()); }
};

// Reasons a feed or an entry is refused.
namespace feed_reason {
inline const QString invalidFeed = QStringLiteral("Invalid update feed");
inline const QString invalidBase64 = QStringLiteral("Invalid Base64 text in update feed");
inline const QString invalidPayload = QStringLiteral("Update feed payload is not a JSON object");
inline const QString badSignature = QStringLiteral("Update signature did not match Velk");
inline const QString badDates = QStringLiteral("Update feed expired or has invalid dates");
inline const QString badVersion = QStringLiteral("Invalid release version");
inline const QString badNotes = QStringLiteral("Invalid release notes");
inline const QString badAddress = QStringLiteral("Invalid update address");
inline const QString badBetaStore = QStringLiteral("Invalid TestFlight destination");
inline const QString badInstaller = QStringLiteral("Invalid installer metadata");
} // namespace feed_reason

// Limits of the feed's rules.
namespace feed_limit {
constexpr qsizetype payloadBytes = 65'536;
constexpr qint64 issuedAheadMillis = 300'000;
constexpr qint64 validitySpanMillis = 7'776'000'000;
constexpr qsizetype notes = 12;
constexpr qsizetype noteCharacters = 500;
constexpr double installerBytes = 167'772'160;
} // namespace feed_limit

// The Ed25519 public key that signs the update feed.
class FeedKey {
public:
    // The key this build trusts (the VELK_UPDATE_FEED_KEY build setting).
    static FeedKey build();
    // 43 characters of unpadded URL-safe Base64 (padding and the standard
    // alphabet are accepted too) that decode to 32 bytes.
    static std::optional<FeedKey> parse(const QString& text);
    static std::optional<FeedKey> fromBytes(const QByteArray& bytes);

    const QByteArray& bytes() const { return _bytes; }

private:
    QByteArray _bytes;
};

// Decodes Base64 in the URL-safe or the standard alphabet (one of them per
// text), with or without the trailing "=" padding, and with zero bits after
// the last byte. Anything else fails with UpdateFeedError.
QByteArray decodeFeedBase64(const QString& text);

// Verifies a feed envelope ({schema, payload, signature}) against the key and
// the device time, and returns the signed payload object. Fails with
// UpdateFeedError.
Json verifyUpdateFeed(const Json& envelope, const FeedKey& key, qint64 nowMillis);

// The payload's revision as a whole number (a fraction is dropped).
qint64 feedRevision(const Json& payload);

// What a release link is checked against.
struct ReleaseRules {
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    // The beta store's page of the app, for the "ios" key only; this program
    // never passes that key, so by default no such link is accepted.
    QString betaStoreHost;
    QString betaStorePath;
};

// The entry under `platformKey` that offers a build newer than `installedBuild`,
// or none. An offered entry that breaks the link, digest, size, version or note
// rules fails with UpdateFeedError.
std::optional<Json> releaseFor(const Json& payload, const QString& platformKey, qint64 installedBuild,
                               const ReleaseRules& rules = {});

// Reads of a release entry, with the feed's coercion rules.
QString releaseText(const Json& release, const char* key);
double releaseNumber(const Json& release, const char* key);
// The file name of the release link's last path segment, when it is a plain
// file name ([A-Za-z0-9._-], not starting with "."); empty otherwise.
QString releaseFileName(const Json& release);

} // namespace velk::app
