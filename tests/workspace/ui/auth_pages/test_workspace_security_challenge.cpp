/*
 * Drives one verification box against the fake engine: which addresses its rules let the page
 * visit, what it reports when a loaded page fails and is retried, and what it says when no page
 * can be opened. The host records what the box passes to its token callback, so a test reads the
 * history of tokens in order. Pages open asynchronously, so the tests wait for a web view before
 * they post through the engine's latest view.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/auth_pages/fake_verification.h"
#include "workspace/ui/auth_pages/auth_support.h"
#include "workspace/ui/auth_pages/security_challenge.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::platform::ServiceOrigin;
using velk::testing::FakeVerificationEngine;
using velk::ui::SecurityChallenge;

namespace {

const ServiceOrigin origin = *ServiceOrigin::parse(QStringLiteral("https://velk.example.com"));

// One verification box in a host, with the engine in scope unless told otherwise.
struct Host {
    QWidget widget;
    FakeVerificationEngine engine;
    // Values in the order the box reported them; an empty string means that the earlier token no
    // longer counts.
    QStringList tokens;
    SecurityChallenge* challenge = nullptr;

    // The scope is attached to the parent before the box is built, so the box can find the engine
    // however early it looks.
    explicit Host(bool withEngine = true)
    {
        if (withEngine)
            new velk::ui::ChallengeEngineScope(&widget, engine.engine());
        auto* layout = new QVBoxLayout(&widget);
        challenge = new SecurityChallenge(origin, [this](const QString& token) { tokens << token; }, &widget);
        layout->addWidget(challenge);
        widget.show();
    }
};

} // namespace

class SecurityChallengeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void navigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the page") << "https://velk.example.com/mobile-verification" << true << true;
        // 443 is the default port for https, so this is the same origin as the row above although
        // the text differs.
        QTest::newRow("the page, default port") << "https://velk.example.com:443/mobile-verification" << true << true;
        QTest::newRow("another path") << "https://velk.example.com/account" << true << false;
        QTest::newRow("a longer path") << "https://velk.example.com/mobile-verification/next" << true << false;
        QTest::newRow("another host") << "https://evil.example.com/mobile-verification" << true << false;
        QTest::newRow("plain http") << "http://velk.example.com/mobile-verification" << true << false;
        QTest::newRow("another port") << "https://velk.example.com:8443/mobile-verification" << true << false;
        // The port is not a number, so strict parsing yields an invalid QUrl, which the rule has
        // to refuse as well.
        QTest::newRow("not an address") << "https://velk.example.com:port/mobile-verification" << true << false;
        // The origin and path limits bind the main frame only; a foreign address passes here
        // because the frame flag is false.
        QTest::newRow("the provider in a sub-frame") << "https://challenges.provider.example/frame" << false << true;
    }

    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        const velk::ui::ChallengeRules rules = velk::ui::workspaceChallengeRules(origin);
        QCOMPARE(rules.navigation(QUrl(url, QUrl::StrictMode), mainFrame), allowed);
        QCOMPARE(rules.pageUrl, QUrl(QStringLiteral("https://velk.example.com/mobile-verification")));
    }

    void aLoadErrorWithdrawsTheTokenUntilRetried()
    {
        Host host;
        QTRY_VERIFY(host.challenge->webView());
        QCOMPARE(host.challenge->box()->height(), SecurityChallenge::boxHeight);
        QVERIFY(!host.challenge->progressIndicator()->isVisible());
        // A QPointer, because the box may destroy the failed view during the retry; the pointer
        // then reads null instead of dangling.
        QPointer<velk::testing::FakeVerificationView> first = host.engine.last();
        first->post(QStringLiteral("token-1"));
        first->failToLoad();
        // The failure adds exactly one entry: "token-1" is followed by an empty string, which
        // tells the owner to drop it.
        QCOMPARE(host.tokens, (QStringList{QStringLiteral("token-1"), QString()}));
        QCOMPARE(host.challenge->error().value_or(QString()), SecurityChallenge::couldNotLoad);
        QCOMPARE(host.challenge->errorText()->text(), SecurityChallenge::couldNotLoad);
        QVERIFY(host.challenge->retryButton()->isVisible());
        QVERIFY(!host.challenge->box()->isVisible());

        QTest::mouseClick(host.challenge->retryButton(), Qt::LeftButton);
        // Retrying does not bring the old token back; the last value stays empty until the new
        // page posts one.
        QCOMPARE(host.tokens.last(), QString());
        QVERIFY(!host.challenge->error());
        QTRY_COMPARE(host.engine.opened, 2);
        QTRY_VERIFY(host.challenge->webView());
        // The failed page is no longer heard.
        if (first)
            first->post(QStringLiteral("late"));
        QVERIFY(!host.tokens.contains(QStringLiteral("late")));
        host.engine.last()->post(QStringLiteral("token-2"));
        QCOMPARE(host.tokens.last(), QStringLiteral("token-2"));
    }

    void aCheckThatCannotStartSaysSo_data()
    {
        QTest::addColumn<bool>("withEngine");
        QTest::newRow("no engine in scope") << false;
        QTest::newRow("the engine fails") << true;
    }

    void aCheckThatCannotStartSaysSo()
    {
        QFETCH(bool, withEngine);
        Host host(withEngine);
        // Set after the host is built, so the second row needs the box not to have asked the
        // engine yet. Without a scope the flag has no effect, because nothing calls the engine.
        host.engine.failStart = true;
        QTRY_COMPARE(host.challenge->error().value_or(QString()), SecurityChallenge::couldNotStart);
        QVERIFY(!host.challenge->webView());
        QVERIFY(host.challenge->retryButton()->isVisible());
    }
};

VELK_TEST_MAIN(SecurityChallengeTest)
#include "test_workspace_security_challenge.moc"
