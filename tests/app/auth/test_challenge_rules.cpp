/*
 * Checks, mostly through tables of rows, which URL counts as the verification page, which frame
 * navigations are let through, which tokens are well formed and where default-built sites point.
 * Qt Test runs a _data slot first and then calls the slot of the same name once per row, so column
 * names and types must agree with the QFETCH lines. The URL rows are judged against the fixed
 * hosts from sites(), so changing a host there changes the expected results.
 */
#include "app/auth/challenge_rules.h"
#include "tests/support/test_main.h"

#include <QtTest>

using velk::app::allowedChallengeNavigation;
using velk::app::ChallengeSites;
using velk::app::isVelkChallengeUrl;
using velk::app::validChallengeToken;

namespace {

// The origin text must parse, because the result is dereferenced directly. The provider is given
// as a bare host, without scheme or port.
ChallengeSites sites()
{
    return ChallengeSites{*velk::platform::ServiceOrigin::parse(QStringLiteral("https://velk.example.com")),
                          QStringLiteral("challenges.provider.example")};
}

} // namespace

class ChallengeRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verificationPage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "https://velk.example.com/mobile-verification" << true;
        // 443 is the default port of https, so writing it out still names the same origin.
        QTest::newRow("port 443 written out") << "https://velk.example.com:443/mobile-verification" << true;
        QTest::newRow("host in capitals") << "https://VELK.example.com/mobile-verification" << true;
        QTest::newRow("query") << "https://velk.example.com/mobile-verification?a=1" << false;
        // QUrl tells an empty query from an absent one, and a bare question mark is enough to
        // refuse the page. The empty fragment below works the same way.
        QTest::newRow("empty query") << "https://velk.example.com/mobile-verification?" << false;
        QTest::newRow("fragment") << "https://velk.example.com/mobile-verification#x" << false;
        QTest::newRow("empty fragment") << "https://velk.example.com/mobile-verification#" << false;
        QTest::newRow("port 8443") << "https://velk.example.com:8443/mobile-verification" << false;
        QTest::newRow("plain http") << "http://velk.example.com/mobile-verification" << false;
        QTest::newRow("other path") << "https://velk.example.com/api/session" << false;
        QTest::newRow("trailing slash") << "https://velk.example.com/mobile-verification/" << false;
        QTest::newRow("user info") << "https://me@velk.example.com/mobile-verification" << false;
        // The real host is just the beginning of this one, so a prefix comparison would accept it
        // wrongly.
        QTest::newRow("other host") << "https://velk.example.com.evil.test/mobile-verification" << false;
        QTest::newRow("provider host") << "https://challenges.provider.example/mobile-verification" << false;
        QTest::newRow("empty") << "" << false;
        // Port 99999 is above the maximum of 65535, so this is not a valid URL at all.
        QTest::newRow("garbage") << "https://velk.example.com:99999/mobile-verification" << false;
    }
    void verificationPage()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(isVelkChallengeUrl(url, sites()), accepted);
    }

    // A QString column cannot carry std::nullopt, so the missing URL is tested apart from the
    // table's empty string.
    void missingUrlIsRefused() { QVERIFY(!isVelkChallengeUrl(std::nullopt, sites())); }

    void navigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("page, main frame") << "https://velk.example.com/mobile-verification" << true << true;
        // The page is accepted in either kind of frame; the about: and provider rows below depend
        // on which frame navigates.
        QTest::newRow("page, sub-frame") << "https://velk.example.com/mobile-verification" << false << true;
        QTest::newRow("page with query") << "https://velk.example.com/mobile-verification?next=1" << true << false;
        QTest::newRow("page with fragment") << "https://velk.example.com/mobile-verification#top" << true << false;
        QTest::newRow("page on 8443") << "https://velk.example.com:8443/mobile-verification" << true << false;
        QTest::newRow("page over http") << "http://velk.example.com/mobile-verification" << true << false;
        QTest::newRow("other service path") << "https://velk.example.com/login" << true << false;
        QTest::newRow("about:blank main frame") << "about:blank" << true << false;
        QTest::newRow("about:blank sub-frame") << "about:blank" << false << true;
        QTest::newRow("about:srcdoc sub-frame") << "about:srcdoc" << false << true;
        // For the provider, host, scheme and port decide: path and query are free here, unlike on
        // the page itself.
        QTest::newRow("provider sub-frame") << "https://challenges.provider.example/cdn/x/y?z=1" << false << true;
        QTest::newRow("provider sub-frame :443") << "https://challenges.provider.example:443/turnstile" << false << true;
        QTest::newRow("provider main frame") << "https://challenges.provider.example/turnstile" << true << false;
        // This is a sub-frame row, so the user info is what separates it from the accepted
        // provider rows.
        QTest::newRow("provider with user info") << "https://u:p@challenges.provider.example/turnstile" << false
                                                 << false;
        QTest::newRow("provider over http") << "http://challenges.provider.example/turnstile" << false << false;
        QTest::newRow("provider on 8443") << "https://challenges.provider.example:8443/turnstile" << false << false;
        QTest::newRow("provider look-alike") << "https://challenges.provider.example.evil.test/" << false << false;
        QTest::newRow("data url") << "data:text/html,hi" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
    }
    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QCOMPARE(allowedChallengeNavigation(url, mainFrame, sites()), allowed);
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        // The empty token is valid, so the length rule has an upper end of 2048 and no lower one.
        QTest::newRow("empty withdraws") << QString() << true;
        QTest::newRow("2048 visible") << QString(2048, QLatin1Char('a')) << true;
        QTest::newRow("2049") << QString(2049, QLatin1Char('a')) << false;
        // '!' (0x21) and '~' (0x7E) are the first and last visible ASCII characters, so both ends
        // of the range are included.
        QTest::newRow("edges") << QStringLiteral("!~0.x_-") << true;
        QTest::newRow("blank") << QStringLiteral("abc def") << false;
        QTest::newRow("tab") << QStringLiteral("abc\tdef") << false;
        QTest::newRow("newline at end") << QStringLiteral("abc\n") << false;
        // 0x7F comes directly after '~' and is the first value past the accepted range.
        QTest::newRow("delete char") << QStringLiteral("abc\x7F") << false;
        QTest::newRow("non-ASCII") << QStringLiteral("abcé") << false;
    }
    void tokens()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QCOMPARE(validChallengeToken(token), valid);
    }

    // Default construction must agree with the build's own origin, and a provider host must be
    // present or no provider frame could match.
    void buildSitesPointAtTheBuildOrigin()
    {
        const ChallengeSites built;
        QCOMPARE(built.pageUrl(), velk::platform::ServiceOrigin::build().url(QStringLiteral("/mobile-verification")));
        QVERIFY(!built.providerHost.isEmpty());
    }
};

VELK_TEST_GUILESS_MAIN(ChallengeRulesTest)
#include "test_challenge_rules.moc"
