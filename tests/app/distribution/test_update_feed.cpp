/*
 * Tests the feed rules as plain function calls, without a network or files: decoding Base64,
 * verifying a signed envelope into its payload, choosing a platform's release from that payload
 * and naming its file. Time, key, installed build and origin are all passed in, so every limit can
 * be hit exactly. A refusal arrives as an UpdateFeedError, which failureOf turns into its reason
 * text for comparison with the expected one. Most cases start from a valid feed or release and
 * change a single thing.
 */
#include "app/distribution/update_feed.h"
#include "tests/app/distribution/feed_signer.h"
#include "tests/support/test_main.h"

#include <QtTest>

using velk::Json;
using velk::app::FeedKey;
using velk::app::ReleaseRules;
using velk::app::UpdateFeedError;
using velk::app::releaseFor;
using velk::app::verifyUpdateFeed;
using velk::testing::FeedSigner;
namespace reason = velk::app::feed_reason;

namespace {

// A fixed time handed to the verifier, so that limits hold to the millisecond whatever the real
// clock says.
constexpr qint64 now = 1'767'225'600'000;

// The reason a verification fails with, or "" when it passes.
template <typename Run>
QString failureOf(Run&& run)
{
    // Only UpdateFeedError is turned into text. Any other exception leaves the test and fails it,
    // so a malformed feed must not surface as, say, a JSON library error.
    try {
        run();
        return {};
    } catch (const UpdateFeedError& error) {
        return error.reason();
    }
}

// A payload whose encoded bytes are exactly `size` long.
QByteArray payloadOfSize(qsizetype size)
{
    Json payload = velk::testing::feedPayload(now, 1);
    payload["pad"] = "";
    // Measured with the empty key in place, so the rest is filled by one-byte characters: a base
    // of 120 bytes needs 65,416 of them for 65,536. The size must not be below the base. This
    // padding is inside the payload and is therefore signed with it.
    const qsizetype base = velk::models::encodeJson(payload).size();
    payload["pad"] = std::string(size_t(size - base), 'x');
    return velk::models::encodeJson(payload);
}

// The origin must be one that parse accepts, because the result is dereferenced at once.
ReleaseRules rulesFor(const QString& origin)
{
    return ReleaseRules{*velk::platform::ServiceOrigin::parse(origin)};
}

} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT
private:
    FeedSigner _signer;

private Q_SLOTS:
    void datesAndSchema_data()
    {
        QTest::addColumn<qint64>("issuedAt");
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<double>("revision");
        QTest::addColumn<int>("schema");
        QTest::addColumn<bool>("accepted");
        const qint64 span = velk::app::feed_limit::validitySpanMillis;
        QTest::newRow("ordinary") << now - 1000 << now + 1000 << 1.0 << 1 << true;
        // Clocks may disagree by up to 300,000 ms, that much included; one millisecond more is
        // refused. The expiry stays later than the issue time in both rows, so it does not decide
        // them.
        QTest::newRow("issued exactly 5 minutes ahead") << now + 300'000 << now + 400'000 << 1.0 << 1 << true;
        QTest::newRow("issued 5 minutes and 1 ms ahead") << now + 300'001 << now + 400'000 << 1.0 << 1 << false;
        // The expiry is exclusive: a feed that ends at this very millisecond is already over.
        QTest::newRow("expires now") << now - 1000 << now << 1.0 << 1 << false;
        // The expiry is one millisecond ahead, the earliest that still counts. Issued at now -
        // span + 1, the feed lasts exactly span; in the next row it lasts span + 1.
        QTest::newRow("span of exactly 90 days") << now - span + 1 << now + 1 << 1.0 << 1 << true;
        QTest::newRow("span one ms over 90 days") << now - span << now + 1 << 1.0 << 1 << false;
        QTest::newRow("revision 0") << now - 1000 << now + 1000 << 0.0 << 1 << false;
        // A revision has to be above zero but need not be whole, which is why the column is a
        // double.
        QTest::newRow("fractional revision 1.5") << now - 1000 << now + 1000 << 1.5 << 1 << true;
        QTest::newRow("payload schema 2") << now - 1000 << now + 1000 << 1.0 << 2 << false;
    }

    void datesAndSchema()
    {
        QFETCH(qint64, issuedAt);
        QFETCH(qint64, expiresAt);
        QFETCH(double, revision);
        QFETCH(int, schema);
        QFETCH(bool, accepted);
        // There is no "platforms" key, so verifying does not depend on one.
        const Json payload{{"schema", schema}, {"issuedAt", issuedAt}, {"expiresAt", expiresAt}, {"revision", revision}};
        const QString failure = failureOf([&] {
            // A QCOMPARE that fails here returns from the lambda only. QtTest has recorded the
            // failure by then, and the test still fails although it runs on.
            QCOMPARE(verifyUpdateFeed(_signer.envelope(payload), _signer.key(), now), payload);
        });
        // Schema, revision and both dates share one reason, so each refused row expects the same
        // text.
        QCOMPARE(failure, accepted ? QString() : reason::badDates);
    }

    // Absent dates count as bad dates; they must not pass as zero or end in another kind of
    // exception.
    void missingDatesFail()
    {
        const Json payload{{"schema", 1}, {"revision", 3}};
        QCOMPARE(failureOf([&] { verifyUpdateFeed(_signer.envelope(payload), _signer.key(), now); }), reason::badDates);
    }

    void payloadSizeLimit()
    {
        // The limit applies to the decoded payload, not to its Base64 text, which is longer:
        // 65,536 bytes become 87,382 characters without padding.
        const QByteArray largest = payloadOfSize(65'536);
        QCOMPARE(largest.size(), 65'536);
        QCOMPARE(failureOf([&] { verifyUpdateFeed(_signer.envelopeOfBytes(largest), _signer.key(), now); }), QString());
        const QByteArray tooLarge = payloadOfSize(65'537);
        // Properly signed, and refused for its size alone.
        QCOMPARE(failureOf([&] { verifyUpdateFeed(_signer.envelopeOfBytes(tooLarge), _signer.key(), now); }),
                 reason::invalidFeed);
    }

    void envelopeAndSignature_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure");
        QTest::newRow("as signed") << "none" << QString();
        QTest::newRow("standard alphabet with padding") << "standard" << QString();
        QTest::newRow("envelope schema 2") << "schema 2" << reason::invalidFeed;
        QTest::newRow("envelope schema missing") << "schema missing" << reason::invalidFeed;
        QTest::newRow("another key signed it") << "other key" << reason::badSignature;
        QTest::newRow("payload changed after signing") << "changed payload" << reason::badSignature;
        QTest::newRow("63-byte signature") << "short signature" << reason::badSignature;
        QTest::newRow("signature missing") << "no signature" << reason::badSignature;
        QTest::newRow("payload not Base64") << "bad base64" << reason::invalidBase64;
        QTest::newRow("payload a JSON list") << "list" << reason::invalidPayload;
        QTest::newRow("payload not UTF-8") << "latin1" << reason::invalidPayload;
    }

    void envelopeAndSignature()
    {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        QByteArray payload = velk::models::encodeJson(velk::testing::feedPayload(now, 4));
        Json envelope = _signer.envelopeOfBytes(payload);
        if (change == QLatin1String("standard")) {
            // The signature covers the bytes and not their spelling, so the same payload in the
            // other alphabet, with padding, verifies as well.
            envelope["payload"] = payload.toBase64().toStdString();
            envelope["signature"] = _signer.sign(payload).toBase64().toStdString();
        } else if (change == QLatin1String("schema 2")) {
            envelope["schema"] = 2;
        } else if (change == QLatin1String("schema missing")) {
            envelope.erase("schema");
        } else if (change == QLatin1String("other key")) {
            envelope = FeedSigner().envelopeOfBytes(payload);
        } else if (change == QLatin1String("changed payload")) {
            // Depends on encodeJson writing no space after the colon. If nothing were replaced,
            // the old signature would fit and the row would fail, so the mistake could not go
            // unnoticed.
            payload.replace("\"revision\":4", "\"revision\":5");
            envelope = FeedSigner::envelopeOf(payload, _signer.sign(velk::models::encodeJson(velk::testing::feedPayload(now, 4))));
        } else if (change == QLatin1String("short signature")) {
            // An Ed25519 signature has 64 bytes. One fewer is reported as a bad signature, not as
            // bad Base64, since the text itself decodes.
            envelope = FeedSigner::envelopeOf(payload, _signer.sign(payload).left(63));
        } else if (change == QLatin1String("no signature")) {
            envelope.erase("signature");
        } else if (change == QLatin1String("bad base64")) {
            // The asterisk belongs to neither alphabet. The signature does not fit this text
            // either, but the decoding error is the one reported, because the bytes must exist
            // before they can be verified.
            envelope["payload"] = "eyJzY2hlbWEiOjF9*";
        } else if (change == QLatin1String("list")) {
            // Signed over exactly these bytes, so the signature passes and only the shape of the
            // content is wrong.
            envelope = _signer.envelopeOfBytes("[1,2]");
        } else if (change == QLatin1String("latin1")) {
            // A lone 0xE9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that the
            // quote breaks. The signature is good here too.
            envelope = _signer.envelopeOfBytes("{\"schema\":1,\"x\":\"\xe9\"}");
        }
        QCOMPARE(failureOf([&] { verifyUpdateFeed(envelope, _signer.key(), now); }), failure);
    }

    void base64Forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The characters stand for 62, 63 and 60, that is 111110 111111 111100. The first 16 bits
        // give FB FF, and the two left over are zero.
        QTest::newRow("url-safe, unpadded") << "-_8" << QByteArray("\xfb\xff", 2);
        QTest::newRow("standard, padded") << "+/8=" << QByteArray("\xfb\xff", 2);
        QTest::newRow("one padding too many") << "+/8==" << QByteArray();
        QTest::newRow("stray character") << "ab c" << QByteArray();
        // Five characters leave one beyond a full group of four, and its six bits cannot make a
        // byte.
        QTest::newRow("impossible length") << "abcde" << QByteArray();
        QTest::newRow("mixed alphabets") << "ab+_" << QByteArray();
        // "AB" holds 12 bits, 000000 000001. One byte uses eight, and the remaining 0001 is not
        // zero. Refusing it keeps a single spelling for each unpadded text.
        QTest::newRow("bits after the last byte") << "AB" << QByteArray();
        QTest::newRow("bits after the last byte, padded") << "AAB=" << QByteArray();
        // The length is given because the bytes are zeros; without it the array would end at the
        // first one and be empty, which here means a failure is expected.
        QTest::newRow("zero bits after the last byte") << "AAA" << QByteArray("\0\0", 2);
    }

    void base64Forms()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QByteArray decoded;
        const QString failure = failureOf([&] { decoded = velk::app::decodeFeedBase64(text); });
        // Empty bytes mark a row that must fail, so a text that rightly decodes to nothing cannot
        // be a row of this table.
        QCOMPARE(failure, bytes.isEmpty() ? reason::invalidBase64 : QString());
        QCOMPARE(decoded, bytes);
    }

    void buildKeyParses()
    {
        QCOMPARE(FeedKey::build().bytes().size(), 32);
        // Four characters decode to three bytes, far from the 32 that a key needs.
        QVERIFY(!FeedKey::parse(QStringLiteral("AAAA")));
    }

    // Each row changes one key of a valid "mac" release offered to build 10.
    void releaseRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("json"); // the new value as JSON text; empty removes the key
        QTest::addColumn<QString>("outcome"); // "offered", "none" or the failure reason
        const auto row = [](const char* name, const char* key, const char* json, const QString& outcome) {
            QTest::newRow(name) << QString::fromUtf8(key) << QString::fromUtf8(json) << outcome;
        };
        const QString offered = QStringLiteral("offered");
        const QString none = QStringLiteral("none");
        row("valid entry", "notice", "\"Read this\"", offered);
        row("available missing", "available", "", none);
        // Only the JSON value true makes a release available. Other values mean that nothing is
        // offered; they are not reported as errors.
        row("available 1 is not true", "available", "1", none);
        row("available \"true\" is not true", "available", "\"true\"", none);
        // A build has to be higher than the installed 10, and being equal is no failure either.
        row("same build as installed", "build", "10", none);
        row("build missing", "build", "", none);
        row("version with a fourth part", "version", "\"2.0.0.1\"", reason::badVersion);
        row("version with a suffix", "version", "\"2.0.0-beta\"", reason::badVersion);
        row("version missing", "version", "", reason::badVersion);
        row("notes null", "notes", "null", offered);
        row("notes missing", "notes", "", offered);
        row("notes not a list", "notes", "\"Fixes\"", reason::badNotes);
        row("a note that is a number", "notes", "[1]", reason::badNotes);
        // From here the reason depends on the kind of fault: scheme, fragment, user info and
        // unparseable links give badAddress, while a well-formed link to the wrong place gives
        // badInstaller.
        row("link over http", "url", "\"http://velk.test/downloads/a.dmg\"", reason::badAddress);
        row("link with fragment", "url", "\"https://velk.test/downloads/a.dmg#x\"", reason::badAddress);
        row("link with user info", "url", "\"https://me@velk.test/downloads/a.dmg\"", reason::badAddress);
        // The user name is empty, but the @ is there, and that is enough to refuse the link.
        row("link with empty user info", "url", "\"https://@velk.test/downloads/a.dmg\"", reason::badAddress);
        row("link not parseable", "url", "\"https://velk.test:99999/downloads/a.dmg\"", reason::badAddress);
        row("link with query", "url", "\"https://velk.test/downloads/a.dmg?x=1\"", reason::badInstaller);
        // A question mark with nothing after it still counts as a query.
        row("link with empty query", "url", "\"https://velk.test/downloads/a.dmg?\"", reason::badInstaller);
        row("link to another origin", "url", "\"https://cdn.velk.test/downloads/a.dmg\"", reason::badInstaller);
        row("link to another port", "url", "\"https://velk.test:8443/downloads/a.dmg\"", reason::badInstaller);
        row("link outside /downloads/", "url", "\"https://velk.test/files/a.dmg\"", reason::badInstaller);
        // The path begins with /downloads/ as written but resolves to /a.dmg, so comparing the
        // beginning of the text would not be enough.
        row("link climbing out of /downloads/", "url", "\"https://velk.test/downloads/../a.dmg\"", reason::badInstaller);
        row("link to another extension", "url", "\"https://velk.test/downloads/a.pkg\"", reason::badInstaller);
        row("link with default port", "url", "\"https://VELK.test:443/downloads/a.dmg\"", offered);
        row("upper-case sha256", "sha256", "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"", reason::badInstaller);
        row("short sha256", "sha256", "\"abc\"", reason::badInstaller);
        // The limit is 160 MiB, 160 × 1,048,576 bytes, and is itself allowed.
        row("bytes at the limit", "bytes", "167772160", offered);
        row("bytes one over the limit", "bytes", "167772161", reason::badInstaller);
        row("bytes 0", "bytes", "0", reason::badInstaller);
        row("bytes as text", "bytes", "\"1000\"", reason::badInstaller);
    }

    void releaseRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, json);
        QFETCH(QString, outcome);
        Json release = velk::testing::macRelease(QStringLiteral("https://velk.test"), 11);
        if (json.isEmpty()) {
            release.erase(key.toStdString());
        } else {
            release[key.toStdString()] = velk::models::decodeJson(json.toUtf8());
        }
        const Json payload = velk::testing::feedPayload(now, 1, Json{{"mac", release}});
        std::optional<Json> chosen;
        const QString failure = failureOf([&] {
            chosen = releaseFor(payload, QStringLiteral("mac"), 10, rulesFor(QStringLiteral("https://velk.test")));
        });
        // A failure comes first, since nothing is chosen after a throw; without one, an empty
        // result means that no release is offered.
        const QString result = !failure.isEmpty() ? failure : chosen ? QStringLiteral("offered") : QStringLiteral("none");
        QCOMPARE(result, outcome);
        if (chosen) {
            // The entry comes back unchanged, including keys the rules do not know, such as
            // "notice".
            QCOMPARE(*chosen, release);
        }
    }

    void noteLimits()
    {
        Json release = velk::testing::macRelease(QStringLiteral("https://velk.test"), 11);
        // Captures the release by reference, so each call judges the notes as they stand at that
        // moment.
        const auto outcome = [&] {
            const Json payload = velk::testing::feedPayload(now, 1, Json{{"mac", release}});
            return failureOf([&] { releaseFor(payload, QStringLiteral("mac"), 10, rulesFor(QStringLiteral("https://velk.test"))); });
        };
        // Counted in characters, not bytes: "é" is two bytes in UTF-8.
        std::string longest(498, 'n');
        // 498 + 1 + 1 makes 500 characters in 501 bytes. A limit counted in bytes would refuse
        // this note.
        longest.append("é").push_back('n');
        release["notes"] = Json::array();
        for (int i = 0; i < 12; ++i) {
            release["notes"].push_back(longest);
        }
        QCOMPARE(outcome(), QString());
        // Twelve notes of full length pass, so the thirteenth fails by number although it is
        // short.
        release["notes"].push_back("thirteenth");
        QCOMPARE(outcome(), reason::badNotes);
        // A single note of 501 characters: now the length decides and not the number.
        release["notes"] = Json::array({longest + 'n'});
        QCOMPARE(outcome(), reason::badNotes);
    }

    void platformsAndOrigins()
    {
        const Json mac = velk::testing::macRelease(QStringLiteral("https://127.0.0.1:4100"), 11);
        Json windows = velk::testing::macRelease(QStringLiteral("https://127.0.0.1:4100"), 11);
        // Windows takes an .exe where the mac entry has a .dmg; the rest of the entry has the same
        // form.
        windows["url"] = "https://127.0.0.1:4100/downloads/QuenzarVelk.exe";
        const Json payload = velk::testing::feedPayload(now, 1, Json{{"mac", mac}, {"windows", windows}, {"ios", mac}});
        // The loopback service of the tests speaks plain http; its links are https on the same host and port.
        const ReleaseRules loopback = rulesFor(QStringLiteral("http://127.0.0.1:4100"));
        QCOMPARE(releaseFor(payload, QStringLiteral("mac"), 10, loopback), std::optional<Json>(mac));
        QCOMPARE(releaseFor(payload, QStringLiteral("windows"), 10, loopback), std::optional<Json>(windows));
        // No entry for a platform is not a failure, only nothing to offer.
        QCOMPARE(failureOf([&] { releaseFor(payload, QStringLiteral("android"), 10, loopback); }), QString());
        // The "ios" entry is the mac one, and its .dmg link is refused with a reason of its own.
        QCOMPARE(failureOf([&] { releaseFor(payload, QStringLiteral("ios"), 10, loopback); }), reason::badBetaStore);
        // The same payload judged for another origin: the links now lead elsewhere, so the
        // installer is refused.
        QCOMPARE(failureOf([&] { releaseFor(payload, QStringLiteral("mac"), 10, rulesFor(QStringLiteral("https://velk.test"))); }),
                 reason::badInstaller);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://velk.test/downloads/Velk-2.0.0.apk" << "Velk-2.0.0.apk";
        // An empty name stands for a refusal: a leading dot, an encoded slash, a space or a
        // missing name each give one.
        QTest::newRow("hidden file") << "https://velk.test/downloads/.apk" << "";
        QTest::newRow("encoded slash") << "https://velk.test/downloads/..%2F..%2Fx.apk" << "";
        QTest::newRow("space") << "https://velk.test/downloads/a%20b.apk" << "";
        QTest::newRow("no name") << "https://velk.test/downloads/" << "";
    }

    void fileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // The name is taken from the link alone, so an entry with only "url" is enough.
        QCOMPARE(velk::app::releaseFileName(Json{{"url", url.toStdString()}}), name);
    }
};

VELK_TEST_GUILESS_MAIN(UpdateFeedTest)
#include "test_update_feed.moc"
