/*
 * Turns an update feed's signed envelope into release entries and refuses whatever breaks the
 * feed's rules. verifyUpdateFeed decodes payload and signature from Base64, checks the signature
 * over the raw payload bytes, and only then parses the JSON and tests its dates. releaseFor takes
 * such a payload, picks one platform's entry and checks its version, notes and link. A refused
 * feed or entry throws UpdateFeedError, while a release that is simply not on offer gives an empty
 * optional.
 */
#include "app/distribution/update_feed.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>
#include <QUrl>

#include <sodium.h>

#include <cmath>
#include <limits>

#ifndef VELK_UPDATE_FEED_KEY
#define VELK_UPDATE_FEED_KEY ""
#endif

namespace velk::app {

namespace {

bool sodiumReady()
{
    // sodium_init returns 0 on first use, 1 when already initialised and -1 on failure. The static
    // keeps the first result, so a failure is not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

double numberOr0(const Json& value)
{
    // A value that gives no number counts as 0, and the checks below are built so that 0 fails:
    // schema must be 1, revision at least 1, bytes above 0.
    return models::number(value).value_or(0.0);
}

QString text(const Json& value)
{
    return models::textValue(value, QString());
}

bool wholeMatch(const QString& pattern, const QString& value)
{
    // anchoredPattern ties both ends of the text, so even a trailing newline makes the match fail.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(value).hasMatch();
}

// The authority part of a link as written: QUrl forgets an empty user part
// ("https://@host/"), which still is user information.
bool hasUserInfo(const QString& link, const QUrl& url)
{
    if (!url.userInfo().isEmpty()) {
        return true;
    }
    const qsizetype start = link.indexOf(QLatin1String("//"));
    if (start < 0) {
        return false;
    }
    qsizetype end = start + 2;
    while (end < link.size() && link[end] != u'/' && link[end] != u'?' && link[end] != u'#') {
        ++end;
    }
    return link.mid(start + 2, end - start - 2).contains(u'@');
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The release link's origin against the service's. The link is already known to
// be https; a loopback service on plain http (tests only) is matched by host and port.
bool sameServiceOrigin(const QUrl& url, const platform::ServiceOrigin& origin)
{
    // A negative port means the origin names none. The origin's host is compared as it stands, so
    // it has to be in lower case already.
    const int originPort = origin.port() >= 0 ? origin.port() : (origin.secure() ? 443 : 80);
    return url.host().toLower() == origin.host() && effectivePort(url) == originPort;
}

} // namespace

FeedKey FeedKey::build()
{
    // Parsed once per process. QStringLiteral requires the build setting to be a quoted string
    // literal.
    static const std::optional<FeedKey> key = parse(QStringLiteral(VELK_UPDATE_FEED_KEY));
    // A build without a usable key trusts nothing: every feed fails its signature.
    return key.value_or(FeedKey{});
}

std::optional<FeedKey> FeedKey::parse(const QString& text)
{
    try {
        return fromBytes(decodeFeedBase64(text));
    } catch (const UpdateFeedError&) {
        return std::nullopt;
    }
}

std::optional<FeedKey> FeedKey::fromBytes(const QByteArray& bytes)
{
    // Text of any length can be valid Base64, so the key size is enforced here: 43 characters give
    // exactly 32 bytes.
    if (bytes.size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    FeedKey key;
    key._bytes = bytes;
    return key;
}

QByteArray decodeFeedBase64(const QString& text)
{
    QByteArray normalised = text.toLatin1();
    if (text.size() != normalised.size()) {
        throw UpdateFeedError(feed_reason::invalidBase64);
    }
    // One alphabet per text: a mix of "+/" and "-_" is no encoder's output.
    const bool standard = normalised.contains('+') || normalised.contains('/');
    const bool urlSafe = normalised.contains('-') || normalised.contains('_');
    if (standard && urlSafe) {
        throw UpdateFeedError(feed_reason::invalidBase64);
    }
    // Both alphabets are folded into the URL-safe one, so that one pattern, one decoder call and
    // one comparison serve both.
    normalised.replace('+', '-').replace('/', '_');
    qsizetype padding = 0;
    while (normalised.endsWith('=') && padding < 2) {
        normalised.chop(1);
        ++padding;
    }
    static const QRegularExpression alphabet(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]*")));
    // Padding, when written, must be the amount the length asks for.
    const qsizetype rest = normalised.size() % 4;
    // A remainder of 1 carries only 6 bits, too few for a byte. "QQ==" leaves "QQ", remainder 2,
    // and needs two signs, so "QQ=" is refused; a third "=" stays in the text and fails the
    // alphabet.
    if (!alphabet.match(QString::fromLatin1(normalised)).hasMatch() || rest == 1
        || (padding > 0 && padding != 4 - rest)) {
        throw UpdateFeedError(feed_reason::invalidBase64);
    }
    // Kept without padding for the comparison below. "QR" decodes to the same byte as "QQ" but is
    // written back as "QQ", so "QR" is refused.
    const QByteArray unpadded = normalised;
    if (rest != 0) {
        normalised.append(4 - rest, '=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        normalised, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again gives the text back only when the bits after
    // the last byte are zero, as every encoder writes them.
    if (!decoded
        || decoded.decoded.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) != unpadded) {
        throw UpdateFeedError(feed_reason::invalidBase64);
    }
    return *decoded;
}

Json verifyUpdateFeed(const Json& envelope, const FeedKey& key, qint64 nowMillis)
{
    const QByteArray payload = decodeFeedBase64(text(models::field(envelope, "payload")));
    // The limit applies to the decoded bytes. This schema number lies outside the signature; the
    // one inside the payload is checked again further down.
    if (payload.size() > feed_limit::payloadBytes || numberOr0(models::field(envelope, "schema")) != 1) {
        throw UpdateFeedError(feed_reason::invalidFeed);
    }

    const QByteArray signature = decodeFeedBase64(text(models::field(envelope, "signature")));
    // The verify call reads a fixed number of bytes through the signature and key pointers, so
    // both sizes must be tested before it. An empty key therefore ends here as a bad signature.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || key.bytes().size() != crypto_sign_PUBLICKEYBYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(payload.constData()),
                                       quint64(payload.size()),
                                       reinterpret_cast<const unsigned char*>(key.bytes().constData()))
            != 0) {
        throw UpdateFeedError(feed_reason::badSignature);
    }

    Json document;
    try {
        // Parsing waits until the signature has passed, so unsigned bytes never reach the JSON
        // decoder.
        document = models::decodeJson(payload);
    } catch (const models::JsonDecodeError&) {
        throw UpdateFeedError(feed_reason::invalidPayload);
    }
    if (!document.is_object()) {
        throw UpdateFeedError(feed_reason::invalidPayload);
    }

    const auto value = [&document](const char* name) -> const Json& { return models::field(document, name); };
    const double issuedAt = numberOr0(value("issuedAt"));
    const double expiresAt = numberOr0(value("expiresAt"));
    const double now = double(nowMillis);
    // issuedAt may run 300,000 ms (5 minutes) ahead of the device clock, and a feed whose
    // expiresAt equals now has already expired. The span may be at most 7,776,000,000 ms (90
    // days), so a missing issuedAt, read as 0, fails on any present-day clock.
    if (numberOr0(value("schema")) != 1 || issuedAt > now + double(feed_limit::issuedAheadMillis) || expiresAt <= now
        || expiresAt - issuedAt > double(feed_limit::validitySpanMillis) || numberOr0(value("revision")) < 1) {
        throw UpdateFeedError(feed_reason::badDates);
    }
    return document;
}

qint64 feedRevision(const Json& payload)
{
    // 1.9 becomes 1 and a missing revision becomes 0. The ceiling lies below the qint64 maximum of
    // about 9.22e18.
    const double revision = std::trunc(numberOr0(models::field(payload, "revision")));
    // Far beyond any real revision; kept in range so the conversion is defined.
    constexpr double ceiling = 9.0e18;
    return qint64(std::clamp(revision, -ceiling, ceiling));
}

QString releaseText(const Json& release, const char* key)
{
    return text(models::field(release, key));
}

double releaseNumber(const Json& release, const char* key)
{
    return numberOr0(models::field(release, key));
}

QString releaseFileName(const Json& release)
{
    const QUrl url(releaseText(release, "url"), QUrl::StrictMode);
    // The last segment as written, decoded on its own: an encoded "/" stays inside it.
    const QString path = url.path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toLatin1());
    // "a%2Fb.dmg" decodes to "a/b.dmg" and fails on the slash. The dot rule also drops "..", and
    // an invalid link has an empty path and so no name.
    if (!wholeMatch(QStringLiteral("[A-Za-z0-9._-]+"), name) || name.startsWith(u'.')) {
        return {};
    }
    return name;
}

std::optional<Json> releaseFor(const Json& payload, const QString& platformKey, qint64 installedBuild,
                               const ReleaseRules& rules)
{
    const Json entry = models::object(models::field(models::field(payload, "platforms"), platformKey.toStdString()));
    // Up to the build comparison, a failed test means no offer and is no error, so a malformed
    // entry that is not newer goes unreported.
    if (entry.empty()) {
        return std::nullopt;
    }
    if (!models::isTrue(entry, "available")) {
        return std::nullopt;
    }
    // The same build is not an update, and a missing build reads as 0.
    if (!(releaseNumber(entry, "build") > double(installedBuild))) {
        return std::nullopt;
    }

    if (!wholeMatch(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+"), releaseText(entry, "version"))) {
        throw UpdateFeedError(feed_reason::badVersion);
    }

    // Missing or null notes are accepted. Otherwise at most 12 strings are allowed, each up to 500
    // UTF-16 units.
    if (const Json& notes = models::field(entry, "notes"); !notes.is_null()) {
        if (!notes.is_array() || qsizetype(notes.size()) > feed_limit::notes) {
            throw UpdateFeedError(feed_reason::badNotes);
        }
        for (const Json& note : notes) {
            if (!note.is_string() || models::qText(note.get<std::string>()).size() > feed_limit::noteCharacters) {
                throw UpdateFeedError(feed_reason::badNotes);
            }
        }
    }

    const QString link = releaseText(entry, "url");
    const QUrl url(link, QUrl::StrictMode);
    // The link is also passed as written, because the parsed URL alone does not show an empty user
    // part.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.hasFragment()
        || hasUserInfo(link, url) || url.host().isEmpty()) {
        throw UpdateFeedError(feed_reason::badAddress);
    }

    if (platformKey == QLatin1String("ios")) {
        // An empty host in the rules refuses each link. The entry returns from this branch without
        // the digest and size checks, which concern downloaded files.
        if (rules.betaStoreHost.isEmpty() || url.host().toLower() != rules.betaStoreHost.toLower()
            || url.path() != rules.betaStorePath || url.port(443) != 443) {
            throw UpdateFeedError(feed_reason::badBetaStore);
        }
        return entry;
    }

    const QString extension = platformKey == QLatin1String("mac")       ? QStringLiteral(".dmg")
                            : platformKey == QLatin1String("windows") ? QStringLiteral(".exe")
                                                                       : QStringLiteral(".apk");
    // The path the browser will ask for, with dot segments resolved.
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    const double bytes = releaseNumber(entry, "bytes");
    // Dot segments are already resolved, so "/downloads/../x.dmg" arrives as "/x.dmg" and fails
    // the prefix. The digest must be 64 lower-case hex digits, and a size of exactly 167,772,160
    // bytes still passes.
    if (!sameServiceOrigin(url, rules.origin) || !path.startsWith(QLatin1String("/downloads/"))
        || !path.endsWith(extension) || url.hasQuery()
        || !wholeMatch(QStringLiteral("[a-f0-9]{64}"), releaseText(entry, "sha256")) || !(bytes > 0)
        || bytes > feed_limit::installerBytes) {
        throw UpdateFeedError(feed_reason::badInstaller);
    }
    return entry;
}

} // namespace velk::app
