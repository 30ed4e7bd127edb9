/*
 * Runs the sign-in page against a scripted service and a fake verification engine, covering
 * sign-in, sign-up, password reset, field checks, layout and theme. A test scripts the replies
 * first, then builds a rig, which pushes the page and starts reading the settings. It then waits
 * for the page to be ready, types and clicks as a user would, and compares both what the page
 * shows and what the service received. The fixture is shared by the tests and reset before each
 * one, which the exact request counts rely on.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/auth_pages/fake_verification.h"
#include "workspace/ui/auth_pages/auth_page.h"
#include "workspace/ui/auth_pages/auth_support.h"
#include "workspace/ui/auth_pages/security_challenge.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/welcome_scene/onboarding_scene.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using velk::Json;
using velk::testing::FakeVerificationEngine;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::AuthPage;

namespace {

const QString settingsPath = QStringLiteral("/api/mobile/auth-settings");
const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
const QString signUpPath = QStringLiteral("/api/auth/sign-up/email");
const QString resetPath = QStringLiteral("/api/auth/request-password-reset");

// Both flags are written as bare JSON booleans. For example, settingsReply(true) gives
// {"verificationRequired":true,"emailVerificationRequired":false}.
ScriptedReply settingsReply(bool verification, bool emailVerification = false)
{
    return ScriptedReply::json(200, QStringLiteral(R"({"verificationRequired":%1,"emailVerificationRequired":%2})")
                                        .arg(verification ? QStringLiteral("true") : QStringLiteral("false"),
                                             emailVerification ? QStringLiteral("true") : QStringLiteral("false"))
                                        .toUtf8());
}

// The session travels in the cookie, not in the body: "fresh" is the value the store must hold
// after a successful sign-in. The same body without the cookie counts as a failed sign-in.
ScriptedReply sessionReply()
{
    return ScriptedReply::json(200, R"({"user":{}})",
                               {{"Set-Cookie", "better-auth.session_token=fresh; Max-Age=600; HttpOnly; Path=/"}});
}

// A page without a message reads as an empty string, so a comparison fails with readable text
// instead of touching an empty optional.
QString messageOf(const AuthPage* page)
{
    return page->message().value_or(QString());
}

Json bodyOf(const velk::testing::RecordedRequest& request)
{
    return velk::models::decodeJson(request.body);
}

// The sign-in page pushed with showVelkSignIn over a home page, with the fake
// verification engine in scope and reduced motion on.
class Rig {
public:
    QWidget host;
    velk::ui::Navigator* navigator;
    FakeVerificationEngine engine;
    // Serves as both clocks handed to the page. No test here advances it, so results do not depend
    // on how long a run takes.
    velk::platform::ManualClock sceneClock;
    // Shared with the capture of the running task. The outer optional is filled when the task
    // finishes; the inner one is the page's answer, true after a sign-in and empty when the user
    // goes back.
    std::shared_ptr<velk::testing::detail::TaskOutcome<std::optional<bool>>> outcome =
        std::make_shared<velk::testing::detail::TaskOutcome<std::optional<bool>>>();

    // Order matters here: the platform settings and the engine scope must hang on the host before
    // the page is pushed, so that the page finds them among its ancestors. The navigator also
    // needs its home page first, since the sign-in page is pushed from whatever page is on top.
    Rig(velk::workspace::VelkStore& store, QSize size = QSize(1200, 860))
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* settings = new velk::ui::FakePlatformSettings(&host);
        settings->setReducedMotion(true);
        new velk::ui::ChallengeEngineScope(&host, engine.engine());
        navigator = new velk::ui::Navigator(&host);
        navigator->setAnimationsEnabled(false);
        navigator->setHome(new QWidget);
        layout->addWidget(navigator);
        host.resize(size);
        host.show();
        velk::testing::detail::capture(
            velk::ui::showVelkSignIn(navigator->top()->page(), store, {&sceneClock, &sceneClock}), outcome);
    }

    AuthPage* page() const { return navigator->findChild<AuthPage*>(); }

    // Waits until the settings are read and, when the service asks for one,
    // the verification page of the current generation is open.
    bool ready() const
    {
        // Polls while events run and returns false on timeout, so callers wrap it in QVERIFY. With
        // verification off, the settings alone are enough; with it on, the box may exist before
        // its web view does, so both are checked.
        return QTest::qWaitFor([this] {
            AuthPage* shown = page();
            if (!shown || !shown->settings())
                return false;
            return !shown->verificationRequired() || (shown->challenge() && shown->challenge()->webView());
        });
    }

    // Clearing first makes this replace the field's content rather than append to it. The text
    // then arrives as single key events, as it would from a keyboard.
    void type(QLineEdit* field, const QString& text) const
    {
        field->clear();
        QTest::keyClicks(field, text);
    }
};

} // namespace

class AuthPageTest : public QObject {
    Q_OBJECT

    StoreFixture _f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }
    // Runs before each test function and each data row, so scripted replies and recorded requests
    // do not carry over.
    void init() { _f.reset(); }

    void signInInstallsTheSessionAndClosesWithTrue()
    {
        _f.fake.on("GET", settingsPath, settingsReply(true));
        _f.fake.on("POST", signInPath, sessionReply());
        _f.scriptAccount();
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        AuthPage* page = rig.page();
        QCOMPARE(page->challenge()->box()->height(), velk::ui::SecurityChallenge::boxHeight);

        // The spaces are deliberate: the email must be sent trimmed but with its capitals, while
        // the password must keep its outer spaces, which may be part of it.
        rig.type(page->emailField(), QStringLiteral("  Trader@Example.com "));
        rig.type(page->passwordField(), QStringLiteral(" pass word "));
        // This first click comes before any token exists, so the page must stop it locally and the
        // service must see no sign-in request.
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QCOMPARE(messageOf(page), AuthPage::verifyFirstMessage);
        QVERIFY(_f.fake.requestsTo(signInPath).isEmpty());

        // The longest token the rules accept, so the header comparison below also shows that it is
        // sent whole.
        const QString token(4096, QLatin1Char('t'));
        rig.engine.last()->post(token);
        // The field is read while the close signal is being delivered, as the page may be gone
        // afterwards. "unset" would remain if the signal never came, which keeps that case apart
        // from a cleared password.
        QString passwordAtClose = QStringLiteral("unset");
        connect(page, &AuthPage::closeRequested, this,
                [&passwordAtClose, page] { passwordAtClose = page->passwordField()->text(); });
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.outcome->done);
        QVERIFY(rig.outcome->value && *rig.outcome->value == true);

        const auto sent = _f.fake.requestsTo(signInPath);
        QCOMPARE(sent.size(), 1);
        // The body is compared as parsed JSON, so key order does not matter. rememberMe is true
        // without the test touching any control.
        QVERIFY(bodyOf(sent.first())
                == Json::parse(R"({"email":"Trader@Example.com","password":" pass word ","rememberMe":true})"));
        QCOMPARE(sent.first().header("x-captcha-response"), token.toLatin1());
        QVERIFY(_f.store->signedIn());
        QCOMPARE(_f.store->api().session()->value(), QStringLiteral("fresh"));
        QCOMPARE(passwordAtClose, QString());
    }

    // An empty reply column stands for the successful session reply, and the status column is then
    // not used. That row fails later, when the account read with the new session carries a
    // different email from the one typed.
    void aFailedSignInShowsItsSentenceAndKeepsThePassword_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("accountEmail");
        QTest::addColumn<QString>("sentence");
        // The service accepted the credentials only in the last row.
        QTest::addColumn<bool>("passwordKept");
        QTest::newRow("refused") << 401 << QByteArray(R"({"message":"Invalid email or password"})")
                                 << StoreFixture::memberEmail << QStringLiteral("Invalid email or password") << true;
        QTest::newRow("no session cookie")
            << 200 << QByteArray(R"({"user":{}})") << StoreFixture::memberEmail
            << QStringLiteral("Sign-in did not return a verified session. Please try again.") << true;
        QTest::newRow("another account") << 200 << QByteArray() << QStringLiteral("someone@example.com")
                                         << QStringLiteral("The signed-in account does not match your email. Please "
                                                           "sign in again.")
                                         << false;
    }

    // Whatever the cause of the failure, the attempt uses up its token: the page drops it, raises
    // the challenge generation by one and opens a second verification page. Only the password's
    // fate differs between the rows.
    void aFailedSignInShowsItsSentenceAndKeepsThePassword()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, accountEmail);
        QFETCH(QString, sentence);
        QFETCH(bool, passwordKept);
        _f.fake.on("GET", settingsPath, settingsReply(true));
        _f.fake.on("POST", signInPath, reply.isEmpty() ? sessionReply() : ScriptedReply::json(status, reply));
        _f.scriptAccount(StoreFixture::memberId, accountEmail);
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        AuthPage* page = rig.page();
        rig.type(page->emailField(), StoreFixture::memberEmail);
        rig.type(page->passwordField(), QStringLiteral("typed secret"));
        rig.engine.last()->post(QStringLiteral("token-1"));
        // Taken before the click, because the page starts a new generation when the attempt ends.
        const quint64 generation = page->challengeGeneration();
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        // Checked without waiting: the click itself must make the page busy and disable the
        // button, so a second click cannot send the same token again.
        QVERIFY(page->busy());
        QVERIFY(!page->primaryButton()->isEnabled());
        QTRY_VERIFY(!page->busy());

        QCOMPARE(messageOf(page), sentence);
        QCOMPARE(page->messageText()->text(), sentence);
        QCOMPARE(page->passwordField()->text(), passwordKept ? QStringLiteral("typed secret") : QString());
        QVERIFY(page->token().isEmpty());
        QCOMPARE(page->challengeGeneration(), generation + 1);
        QTRY_COMPARE(rig.engine.opened, 2); // a fresh verification page for the next attempt
        QVERIFY(!rig.outcome->done);
        QVERIFY(!_f.store->signedIn());

        // The next attempt needs a new token.
        QTRY_VERIFY(page->challenge() && page->challenge()->webView());
        // Typed again in every row because the last one has cleared the field; an empty password
        // would otherwise be reported instead of the missing token.
        rig.type(page->passwordField(), QStringLiteral("typed secret"));
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QCOMPARE(messageOf(page), AuthPage::verifyFirstMessage);
        // Still one request, the failed one: the second click went no further than the page.
        QCOMPARE(_f.fake.requestsTo(signInPath).size(), 1);
    }

    // The limit is inclusive, so 4096 passes and 4097 does not. Line breaks are refused at any
    // length, since the token is sent as a request header and a break would end the header line.
    void tokenMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("taken");
        QTest::newRow("4096 characters") << QString(4096, QLatin1Char('a')) << true;
        QTest::newRow("4097 characters") << QString(4097, QLatin1Char('a')) << false;
        QTest::newRow("line feed") << QStringLiteral("abc\ndef") << false;
        QTest::newRow("carriage return") << QStringLiteral("abc\rdef") << false;
    }

    void tokenMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, taken);
        _f.fake.on("GET", settingsPath, settingsReply(true));
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        rig.engine.last()->post(message);
        QCOMPARE(rig.page()->token(), taken ? message : QString());

        // Another page in the main frame is not heard at all.
        rig.engine.last()->shown = QUrl(_f.fake.origin() + QStringLiteral("/elsewhere"));
        // The message itself would pass the token rule, so only the moved address keeps it out.
        // The token already held is neither replaced nor withdrawn.
        rig.engine.last()->post(QStringLiteral("other"));
        QCOMPARE(rig.page()->token(), taken ? message : QString());
    }

    // The box reports a withdrawal as an empty token; here the page that owns the box must drop
    // its own copy too, and the error must be visible within the page.
    void aLoadErrorWithdrawsTheToken()
    {
        _f.fake.on("GET", settingsPath, settingsReply(true));
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        rig.engine.last()->post(QStringLiteral("token-1"));
        rig.engine.last()->failToLoad();
        QVERIFY(rig.page()->token().isEmpty());
        QCOMPARE(rig.page()->challenge()->error().value_or(QString()), velk::ui::SecurityChallenge::couldNotLoad);
        QVERIFY(rig.page()->challenge()->errorText()->isVisibleTo(rig.page()));
    }

    // Verification is off in these settings, so the form can be sent without a token. The page
    // passes through three states: the reset form, the inbox notice, and then the sign-in form
    // again.
    void resetModeSendsTheLinkAndEndsInTheInbox()
    {
        _f.fake.on("GET", settingsPath, settingsReply(false));
        _f.fake.on("POST", resetPath, ScriptedReply::json(200, R"({"status":true})"));
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        AuthPage* page = rig.page();
        QTest::mouseClick(page->forgotButton(), Qt::LeftButton);
        QVERIFY(page->reset());
        // isVisibleTo asks whether the field would show if the page did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!page->passwordField()->isVisibleTo(page));
        QVERIFY(!page->forgotButton()->isVisibleTo(page));
        QCOMPARE(page->primaryButton()->text(), QStringLiteral("Send reset link"));
        QCOMPARE(page->headlineLabel()->accessibleName(), QStringLiteral("Let’s get you back in."));

        rig.type(page->emailField(), QStringLiteral(" trader@example.com"));
        // Return in the email field has to submit the form just as the primary button does.
        QTest::keyClick(page->emailField(), Qt::Key_Return);
        QTRY_VERIFY(page->sent());
        const auto sent = _f.fake.requestsTo(resetPath);
        QCOMPARE(sent.size(), 1);
        const Json body = bodyOf(sent.first());
        QCOMPARE(QString::fromStdString(body["email"].get<std::string>()), QStringLiteral("trader@example.com"));
        // The link target is built from the origin of the service in use, so it follows the fake
        // server's address.
        QCOMPARE(QString::fromStdString(body["redirectTo"].get<std::string>()),
                 _f.fake.origin() + QStringLiteral("/reset-password"));
        QCOMPARE(page->eyebrowText(), QStringLiteral("CHECK YOUR INBOX"));
        QCOMPARE(page->headlineLabel()->accessibleName(), QStringLiteral("One step closer."));
        QVERIFY(!page->formCard()->isVisibleTo(page));

        // Returning leads to sign-in, not back to the reset form, so the reset flag must be
        // cleared along with the notice.
        QTest::mouseClick(page->returnButton(), Qt::LeftButton);
        QCOMPARE(page->headlineLabel()->accessibleName(), QStringLiteral("Welcome back."));
        QVERIFY(page->formCard()->isVisibleTo(page));
        QVERIFY(!page->reset());
    }

    // When the service wants the email confirmed, a successful sign-up gives no session. The page
    // must then end in the inbox notice, with the store still signed out.
    void signUpWithEmailVerificationEndsInTheInbox()
    {
        _f.fake.on("GET", settingsPath, settingsReply(true, true));
        _f.fake.on("POST", signUpPath, ScriptedReply::json(200, R"({"user":{}})"));
        Rig rig(*_f.store);
        QVERIFY(rig.ready());
        AuthPage* page = rig.page();
        rig.engine.last()->post(QStringLiteral("token-1"));
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        QVERIFY(page->signUp());
        QVERIFY(page->token().isEmpty()); // the switch asks for a fresh check
        QTRY_COMPARE(rig.engine.opened, 2);
        QVERIFY(page->pills()->isVisibleTo(page));
        QVERIFY(page->nameField()->isVisibleTo(page));
        QVERIFY(page->passwordHint()->isVisibleTo(page));
        QCOMPARE(page->modeButton()->text(), QStringLiteral("Already a member? Sign in"));

        rig.type(page->nameField(), QStringLiteral(" Ann Lee "));
        rig.type(page->emailField(), StoreFixture::memberEmail);
        rig.type(page->passwordField(), QStringLiteral("twelve chars"));
        // The mode switch discarded the first page's token, so the new page has to be open before
        // the second token is posted through it.
        QTRY_VERIFY(page->challenge() && page->challenge()->webView());
        rig.engine.last()->post(QStringLiteral("token-2"));
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(page->sent());
        const auto sent = _f.fake.requestsTo(signUpPath);
        QCOMPARE(sent.size(), 1);
        // The name is trimmed like the email. "twelve chars" is exactly 12 characters with its
        // space, the shortest password sign-up accepts.
        QVERIFY(bodyOf(sent.first()) == Json::parse(R"({"email":"trader@example.com","password":"twelve chars",)"
                                                    R"("rememberMe":true,"name":"Ann Lee"})"));
        QCOMPARE(page->eyebrowText(), QStringLiteral("CHECK YOUR INBOX"));
        QVERIFY(!page->pills()->isVisibleTo(page));
        QVERIFY(!_f.store->signedIn());
        // Without a session there is no account to read, so the page must not ask for one.
        QVERIFY(_f.fake.requestsTo("/api/account").isEmpty());
    }

    // An empty error column means that the field must pass. The one-letter password "x" passes in
    // sign-in mode, where only an empty one is refused; the 12-character minimum applies to
    // sign-up, so "elevenchars" with 11 fails.
    void validation_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        const QString badEmail = QStringLiteral("Enter a valid email address");
        QTest::newRow("a@b.co") << false << QStringLiteral("a@b.co") << QStringLiteral("x") << QString() << QString();
        QTest::newRow("no dot") << false << QStringLiteral("a@b") << QStringLiteral("x") << badEmail << QString();
        QTest::newRow("space") << false << QStringLiteral("a b@c.de") << QStringLiteral("x") << badEmail << QString();
        QTest::newRow("two at signs") << false << QStringLiteral("a@b@c.de") << QStringLiteral("x") << badEmail
                                      << QString();
        QTest::newRow("empty sign-in password") << false << QStringLiteral("a@b.co") << QString() << QString()
                                                << QStringLiteral("Enter your password");
        QTest::newRow("11-character sign-up password") << true << QStringLiteral("a@b.co") << QStringLiteral("elevenchars")
                                                       << QString() << QStringLiteral("Use at least 12 characters");
    }

    // The settings read fails with 503 on purpose. That lets a valid form get past the field
    // checks and still stop before sending, so the valid and invalid rows can be told apart by the
    // message and the request count.
    void validation()
    {
        QFETCH(bool, signUp);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        // Nothing valid may reach the service in this test: it has no settings.
        _f.fake.on("GET", settingsPath, ScriptedReply::json(503, R"({"message":"Offline for now."})"));
        Rig rig(*_f.store);
        AuthPage* page = rig.page();
        // Waiting for the first read to fail fixes the starting point at one request and keeps its
        // message from arriving later over the one being tested.
        QTRY_COMPARE(messageOf(page), QStringLiteral("Offline for now."));
        if (signUp) {
            QTest::mouseClick(page->modeButton(), Qt::LeftButton);
            rig.type(page->nameField(), QStringLiteral("Ann"));
        }
        rig.type(page->emailField(), email);
        rig.type(page->passwordField(), password);
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QCOMPARE(page->fieldError(page->emailField()), emailError);
        QCOMPARE(page->fieldError(page->passwordField()), passwordError);
        const bool valid = emailError.isEmpty() && passwordError.isEmpty();
        // A valid form without settings reads them again and sends nothing.
        QCOMPARE(messageOf(page) == AuthPage::offlineMessage, valid);
        // A valid row reaches two settings requests, the first read and the repeat caused by the
        // click. An invalid row stays at one because the field errors stop it earlier.
        QTRY_COMPARE(_f.fake.requestsTo(settingsPath).size(), valid ? 2 : 1);
        // The total over all paths equals the settings count, so no sign-in or sign-up request was
        // sent.
        QCOMPARE(_f.fake.requestCount(), valid ? 2 : 1);
    }

    // Resizing must move the same form column between the layouts rather than build a new one, or
    // typed text and the chosen mode would be lost.
    void theFormColumnMovesBetweenLayoutsWithItsState()
    {
        _f.fake.on("GET", settingsPath, settingsReply(false));
        Rig rig(*_f.store, QSize(1200, 860));
        QVERIFY(rig.ready());
        AuthPage* page = rig.page();
        QVERIFY(page->wide());
        QVERIFY(page->welcomeColumn()->isVisible());
        QCOMPARE(page->formColumn()->width(), AuthPage::formColumnWidth);
        QCOMPARE(page->scene()->height(), velk::ui::OnboardingScene::sceneHeight);
        // Kept to compare by address after the resize; equal text alone would not show that the
        // widget is the same.
        QWidget* column = page->formColumn();
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        rig.type(page->emailField(), QStringLiteral("kept@example.com"));

        // 979 is below the width the wide layout needs, while the height stays at the 860 that was
        // enough before.
        rig.host.resize(979, 860);
        QTRY_VERIFY(!page->wide());
        QVERIFY(!page->welcomeColumn()->isVisible());
        QCOMPARE(page->formColumn(), column);
        QVERIFY(page->formColumn()->width() <= AuthPage::narrowMaxWidth);
        QCOMPARE(page->emailField()->text(), QStringLiteral("kept@example.com"));
        QVERIFY(page->signUp());

        rig.host.resize(1200, 500); // wide enough, too low
        QTRY_COMPARE(page->height(), 500);
        // The page was already narrow, so this shows that regaining the width of 1200 does not
        // bring the wide layout back while the height is only 500.
        QVERIFY(!page->wide());
    }

    void theAppearanceButtonTogglesTheTheme()
    {
        _f.fake.on("GET", settingsPath, settingsReply(false));
        Rig rig(*_f.store);
        // Used without waiting for the settings, so the page must already be pushed when the rig's
        // constructor returns.
        AuthPage* page = rig.page();
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("Quenzar Velk"));
        // The starting theme is read, not assumed, so the test holds from either one. The tooltip
        // names the appearance a click would switch to: "Light appearance" while the theme is
        // dark.
        const bool dark = _f.store->dark();
        const QString before = page->appearanceButton()->toolTip();
        QCOMPARE(before, dark ? QStringLiteral("Light appearance") : QStringLiteral("Dark appearance"));
        QTest::mouseClick(page->appearanceButton(), Qt::LeftButton);
        QCOMPARE(_f.store->dark(), !dark);
        QCOMPARE(page->appearanceButton()->toolTip(),
                 !dark ? QStringLiteral("Light appearance") : QStringLiteral("Dark appearance"));

        // Back leaves without a result.
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.outcome->done);
        // The task has finished, so the outer optional is set, but the inner one is empty: leaving
        // is a different answer from true.
        QVERIFY(rig.outcome->value && !rig.outcome->value->has_value());
    }
};

VELK_TEST_MAIN(AuthPageTest)
#include "test_workspace_sign_in.moc"
