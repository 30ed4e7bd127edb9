/*
 * Drives the sign-in page the way a user would, with key and mouse events, and checks both what it
 * shows and what reaches the scripted API. Screen joins the controller fixture, the fake
 * challenges and the page in a real window; its open() starts the controller first, then builds
 * and shows the page. Anything the page takes at construction, such as the sample path, must
 * therefore be set before open(). A test that needs to look at a running request leaves it without
 * an automatic reply, and results that arrive through the event loop are polled with the QTRY
 * macros.
 */
#include "app/auth_ui/auth_page.h"
#include "app/auth_ui/security_challenge.h"
#include "app/frame/velk_glass_panel.h"
#include "tests/app/auth_ui/auth_ui_fakes.h"
#include "tests/support/held_file.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/view/navigator.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>
#include <QtTest>

using velk::app::AuthPage;
using velk::app::AuthPageServices;
using velk::app::AuthStage;
using velk::app::CredentialAutofill;
using velk::testing::ApiReply;
using velk::testing::AuthFixture;
using velk::testing::FakeChallenges;
using Mode = velk::app::AuthPage::Mode;

namespace {

// Keeps the calls in order as text, so a test compares the whole log and also notices an extra or
// repeated call. The flag of finish() is written as a number: finish(false) logs finish:0.
class RecordingAutofill final : public CredentialAutofill {
public:
    QStringList log;
    void cancel() override { log << QStringLiteral("cancel"); }
    void finish(bool save) override { log << QStringLiteral("finish:%1").arg(save); }
};

const QString memberEmail = QStringLiteral("member-1@example.com");

struct Screen {
    // The fixture and the challenges come before the navigator, so they outlive the page, which
    // holds a reference to the controller and an opener pointing into challenges.
    AuthFixture fixture;
    FakeChallenges challenges;
    // Shared with the page, so the log can still be read after the page has been destroyed.
    std::shared_ptr<RecordingAutofill> autofill = std::make_shared<RecordingAutofill>();
    QString sampleConfigPath = QStringLiteral(":/assets/mobile-config.json");
    int sampleExits = 0;
    std::unique_ptr<velk::ui::Navigator> navigator;
    QPointer<AuthPage> page;

    AuthPageServices services()
    {
        AuthPageServices s;
        s.challengeOpener = challenges.opener();
        // The page's timers run on the manual clock, so a test moves them with advance() instead
        // of waiting.
        s.timers = &fixture.device;
        s.autofill = autofill;
        s.sampleConfigPath = sampleConfigPath;
        // Stands in for the sample workspace with a single button: clicking it calls the exit
        // callback, and a property records whether the configuration arrived as a JSON object.
        s.sampleWorkspace = [](const velk::Json& config, std::function<void()> exit, QWidget* parent) -> QWidget* {
            auto* view = new QPushButton(QStringLiteral("Exit sample"), parent);
            view->setObjectName(QStringLiteral("sample-view"));
            view->setProperty("configIsObject", config.is_object());
            QObject::connect(view, &QPushButton::clicked, view, [exit] { exit(); });
            return view;
        };
        s.privacyPolicy = [](QWidget* parent) -> QWidget* {
            auto* policy = new QLabel(QStringLiteral("policy"), parent);
            policy->setObjectName(QStringLiteral("privacy-page"));
            return policy;
        };
        return s;
    }
    // Starts the controller with the settings and shows the page in a window
    // of the given size on a page stack.
    void open(std::optional<velk::app::AuthSettings> settings, QSize size = QSize(900, 800))
    {
        fixture.start(settings);
        navigator = std::make_unique<velk::ui::Navigator>();
        // Without animations the page stack settles at once, so a test can check its depth right
        // after a click.
        navigator->setAnimationsEnabled(false);
        page = new AuthPage(fixture.controller, services());
        navigator->setHome(page);
        navigator->resize(size);
        navigator->show();
        QVERIFY(QTest::qWaitForWindowExposed(navigator.get()));
    }
    // Clears first, because keyClicks adds to what is already there. An empty text leaves the
    // field empty, which the field check rows rely on.
    void type(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Asks whether the widget would show if the page did, so the answer depends on the page's own
    // hiding of widgets and not on the state of the window.
    bool visible(QWidget* widget) const { return widget->isVisibleTo(page); }
};

} // namespace

// Every test slot builds its own Screen, so no controller, log or clock carries over to the next.
// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row.
class AuthPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInNeedsATokenWhenVerificationIsRequired()
    {
        Screen s;
        s.open(velk::testing::guardedSettings);
        QCOMPARE(s.page->mode(), Mode::signIn);
        QCOMPARE(s.page->titleLabel()->text(), QStringLiteral("Welcome back."));
        QCOMPARE(s.page->mainButton()->text(), QStringLiteral("Sign in"));
        QVERIFY(s.page->challenge() != nullptr);
        // The object name carries the challenge generation, which starts at 0 and rises with each
        // fresh challenge.
        QCOMPARE(s.page->challenge()->objectName(), QStringLiteral("challenge-0"));
        QCOMPARE(s.challenges.opened, 1);
        QVERIFY(!s.page->mainButton()->isEnabled());

        s.challenges.last()->deliverToken(QStringLiteral("captcha-1"));
        QVERIFY(s.page->mainButton()->isEnabled());
        // An empty token takes the earlier one back, so the button must be disabled again.
        s.challenges.last()->deliverToken(QString());
        QVERIFY(!s.page->mainButton()->isEnabled());
    }

    void aFailedSignInEmptiesThePasswordAndLoadsAFreshChallenge()
    {
        Screen s;
        s.open(velk::testing::guardedSettings);
        s.challenges.last()->deliverToken(QStringLiteral("captcha-1"));
        s.type(s.page->emailField(), memberEmail);
        s.type(s.page->passwordField(), QStringLiteral("secret"));
        s.click(s.page->mainButton());
        // Handed over and emptied at once, while the request runs.
        QCOMPARE(s.page->passwordField()->text(), QString());
        // No automatic reply is set for authenticate, so the request stays open and the checks
        // below see the page while it is busy.
        QTRY_COMPARE(s.fixture.api.count(QStringLiteral("authenticate")), 1);
        // The password still reaches the API although the field is already empty, and sign-in
        // passes no name, hence the placeholder in third place.
        QCOMPARE(s.fixture.api.last(QStringLiteral("authenticate"))->arguments,
                 (QStringList{QStringLiteral("captcha-1"), memberEmail, QStringLiteral("<none>"), QStringLiteral("secret")}));
        QVERIFY(s.page->mainProgress()->isVisibleTo(s.page));
        QVERIFY(!s.page->mainButton()->isEnabled());
        QVERIFY(!s.page->emailField()->isEnabled());
        QVERIFY(!s.visible(s.page->switchLink()));

        s.fixture.api.answer(QStringLiteral("authenticate"), ApiReply::fail(QStringLiteral("Invalid email or password."), 401));
        // A token is not reused after a failed attempt: the generation goes from 0 to 1, the token
        // is emptied and a second view is opened. The button stays disabled until that view
        // delivers a token of its own.
        QTRY_COMPARE(s.page->challengeGeneration(), 1);
        QCOMPARE(s.page->token(), QString());
        QCOMPARE(s.page->challenge()->objectName(), QStringLiteral("challenge-1"));
        QCOMPARE(s.challenges.opened, 2);
        QVERIFY(!s.page->mainButton()->isEnabled());
        QCOMPARE(s.page->messageLabel()->text(), QStringLiteral("Invalid email or password."));
        QCOMPARE(s.page->messageLabel()->property("messageKind").toString(), QStringLiteral("error"));
        // Only the password is lost; the email stays so that the user need not type it again.
        QCOMPARE(s.page->emailField()->text(), memberEmail);
    }

    void aSuccessfulSignInFinishesAutofillWithoutSaving()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        // The session must end after the manual clock's present time. 86,400,000 ms is 24 × 60 ×
        // 60 × 1000, so it ends one day later.
        s.fixture.api.automatic[QStringLiteral("authenticate")] =
            ApiReply::withSession(velk::testing::makeSession(QStringLiteral("member-1"), s.fixture.now() + 86'400'000));
        s.type(s.page->emailField(), memberEmail);
        s.type(s.page->passwordField(), QStringLiteral("secret"));
        // Return in the password field submits just as the main button does.
        QTest::keyClick(s.page->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(s.fixture.controller.stage(), AuthStage::verified);
        QTRY_COMPARE(s.autofill->log, QStringList{QStringLiteral("finish:0")});
    }

    // The page opens after the settings request has failed, so it cannot know whether a token is
    // required and keeps the main button disabled.
    void withoutSettingsSignInWaitsForAConnection()
    {
        Screen s;
        s.open(std::nullopt);
        QVERIFY(s.visible(s.page->offlineLabel()));
        QCOMPARE(s.page->offlineLabel()->text(), QStringLiteral("Secure sign-in needs an internet connection."));
        QCOMPARE(s.page->retryConnectionButton()->text(), QStringLiteral("Retry connection"));
        QVERIFY(!s.page->mainButton()->isEnabled());
        QVERIFY(s.page->challenge() == nullptr);
        QVERIFY(!s.visible(s.page->forgotLink()));

        // Replacing the entry before the click matters, since the retry would otherwise be given
        // the same failure again.
        s.fixture.api.automatic[QStringLiteral("settings")] = ApiReply::withSettings(velk::testing::openSettings);
        s.click(s.page->retryConnectionButton());
        QTRY_VERIFY(!s.visible(s.page->offlineLabel()));
        // One request came from start() and one from the retry button.
        QCOMPARE(s.fixture.api.count(QStringLiteral("settings")), 2);
        QVERIFY(s.page->mainButton()->isEnabled());
        QVERIFY(s.page->challenge() == nullptr);
    }

    void forgotPasswordFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }
    // The link must follow the recovery setting in both modes, so the check is repeated after
    // switching to account creation.
    void forgotPasswordFollowsTheSettings()
    {
        QFETCH(bool, offered);
        Screen s;
        s.open(offered ? velk::testing::openSettings : velk::testing::noRecoverySettings);
        QCOMPARE(s.visible(s.page->forgotLink()), offered);
        s.click(s.page->switchLink());
        QCOMPARE(s.page->mode(), Mode::createAccount);
        QCOMPARE(s.visible(s.page->forgotLink()), offered);
    }

    void reconnectOffersOnlyRetryAndSignOut()
    {
        Screen s;
        // Armed before open(), because the controller reads the store while it starts. The failed
        // read leads to the unavailable stage and not to signed out.
        s.fixture.store.failNext(velk::platform::MemorySecureStore::Operation::read, QStringLiteral("locked"));
        s.open(velk::testing::guardedSettings);
        QCOMPARE(s.fixture.controller.stage(), AuthStage::unavailable);
        QCOMPARE(s.page->mode(), Mode::reconnect);
        QCOMPARE(s.page->titleLabel()->text(), QStringLiteral("Reconnect securely"));
        QCOMPARE(s.page->subtitleLabel()->text(),
                 QStringLiteral("Your workspace stays locked until the session can be checked."));
        // The element type is spelled out because the list mixes several widget classes. The
        // message on failure names the widget that was wrongly visible.
        for (QWidget* hidden : std::initializer_list<QWidget*>{
                 s.page->emailField(), s.page->passwordField(), s.page->nameField(), s.page->mainButton(),
                 s.page->forgotLink(), s.page->switchLink(), s.page->backLink(), s.page->offlineLabel()}) {
            QVERIFY2(!s.visible(hidden), qPrintable(hidden->objectName()));
        }
        // The settings do require verification, yet no challenge may be loaded while the page only
        // offers to reconnect.
        QVERIFY(s.page->challenge() == nullptr);
        QStringList buttons;
        // Collects the visible buttons of the card in the order findChildren returns them.
        // Comparing the full list catches an extra button and a changed order, not just a missing
        // one.
        for (QPushButton* button : s.page->card()->findChildren<QPushButton*>()) {
            if (s.visible(button)) {
                buttons << button->text();
            }
        }
        QCOMPARE(buttons, (QStringList{QStringLiteral("Retry secure connection"), QStringLiteral("Sign out on this device"),
                                       QStringLiteral("Privacy policy"), QStringLiteral("Explore sample")}));
        QVERIFY(s.page->messageLabel()->isVisibleTo(s.page));

        // Signing out is the way on when the session cannot be checked: it leaves the unavailable
        // stage and brings back the ordinary sign-in form.
        s.click(s.page->signOutButton());
        QTRY_COMPARE(s.fixture.controller.stage(), AuthStage::signedOut);
        QCOMPARE(s.page->mode(), Mode::signIn);
    }

    void fieldChecksStopTheSubmission_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        const QString ok = memberEmail;
        // With nothing typed, both fields report at the same time, so the check does not stop at
        // the first error.
        QTest::newRow("empty sign-in") << false << QString() << QString() << QString() << QString()
                                       << QStringLiteral("Enter a valid email address.")
                                       << QStringLiteral("Enter your password.");
        // Three spaces count as no name. The email and password in this row are acceptable, so the
        // name alone is refused.
        QTest::newRow("blank name") << true << QStringLiteral("   ") << ok << QStringLiteral("long enough pass")
                                    << QStringLiteral("Enter your name.") << QString() << QString();
        // The password has 11 characters, one short of the minimum of 12 for a new account.
        QTest::newRow("11 characters") << true << QStringLiteral("Ann") << ok << QStringLiteral("12345678901")
                                       << QString() << QString() << QStringLiteral("Use at least 12 characters.");
        // The one-letter password gives no error here, because the minimum length applies to new
        // accounts and not to signing in.
        QTest::newRow("no dot in domain") << false << QString() << QStringLiteral("ann@example") << QStringLiteral("x")
                                          << QString() << QStringLiteral("Enter a valid email address.") << QString();
    }
    void fieldChecksStopTheSubmission()
    {
        QFETCH(bool, create);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, nameError);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        Screen s;
        s.open(velk::testing::openSettings);
        // The name field belongs to account creation, so the name is typed in that mode only; the
        // sign-in rows expect no name error.
        if (create) {
            s.click(s.page->switchLink());
            s.type(s.page->nameField(), name);
        }
        s.type(s.page->emailField(), email);
        s.type(s.page->passwordField(), password);
        s.click(s.page->mainButton());
        QCOMPARE(s.page->fieldError(s.page->nameField()), nameError);
        QCOMPARE(s.page->fieldError(s.page->emailField()), emailError);
        QCOMPARE(s.page->fieldError(s.page->passwordField()), passwordError);
        // Lets pending events run first, so that a request started from the event loop would
        // already be counted below.
        QTest::qWait(0);
        QCOMPARE(s.fixture.api.count(QStringLiteral("authenticate")), 0);
        QCOMPARE(s.page->passwordField()->text(), password); // kept: nothing was sent
    }

    void inSignInModeAnyPasswordReachesTheController()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        // The leading spaces must not make the email invalid.
        s.type(s.page->emailField(), QStringLiteral("  ") + memberEmail);
        s.type(s.page->passwordField(), QStringLiteral("x"));
        s.click(s.page->mainButton());
        QTRY_COMPARE(s.fixture.api.count(QStringLiteral("authenticate")), 1);
        // Position 3 is the password, after captcha, email and name.
        QCOMPARE(s.fixture.api.last(QStringLiteral("authenticate"))->arguments.at(3), QStringLiteral("x"));
    }

    void aSignUpWaitingForVerificationShowsOnlyTheEmail()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        s.click(s.page->switchLink());
        QCOMPARE(s.page->titleLabel()->text(), QStringLiteral("Create your Velk account"));
        QCOMPARE(s.page->mainButton()->text(), QStringLiteral("Create account"));
        QCOMPARE(s.page->switchLink()->text(), QStringLiteral("Already have an account? Sign in"));
        QCOMPARE(s.page->passwordField()->property("autofillHint").toString(), QStringLiteral("newPassword"));
        s.type(s.page->nameField(), QStringLiteral("Ann"));
        s.type(s.page->emailField(), memberEmail);
        // Exactly 12 characters with the space counted (6 + 1 + 5), the shortest password that
        // account creation accepts.
        s.type(s.page->passwordField(), QStringLiteral("twelve chars"));
        s.fixture.api.automatic[QStringLiteral("authenticate")] = ApiReply::ok(); // no session: verify first
        s.click(s.page->mainButton());
        QTRY_COMPARE(s.fixture.controller.stage(), AuthStage::verifyEmail);
        // Position 2 is the name, which is passed on in this mode instead of the placeholder.
        QCOMPARE(s.fixture.api.last(QStringLiteral("authenticate"))->arguments.at(2), QStringLiteral("Ann"));
        QCOMPARE(s.page->mode(), Mode::verification);
        QCOMPARE(s.page->titleLabel()->text(), QStringLiteral("Check your email"));
        QCOMPARE(s.page->subtitleLabel()->text(),
                 QStringLiteral("Open the verification link in your inbox, then return here to sign in."));
        // The email stays visible because resending needs an address; the name and password play
        // no part in it.
        QVERIFY(s.visible(s.page->emailField()));
        QVERIFY(!s.visible(s.page->nameField()));
        QVERIFY(!s.visible(s.page->passwordField()));
        QCOMPARE(s.page->mainButton()->text(), QStringLiteral("Resend verification email"));
        QCOMPARE(s.page->messageLabel()->property("messageKind").toString(), QStringLiteral("notice"));
        QVERIFY(s.visible(s.page->backLink()));

        // Resending keeps the verification mode with its notice.
        s.fixture.api.automatic[QStringLiteral("sendVerification")] = ApiReply::ok();
        s.click(s.page->mainButton());
        QTRY_COMPARE(s.fixture.api.count(QStringLiteral("sendVerification")), 1);
        // For this method the email is logged first, at position 0, unlike authenticate where the
        // captcha leads.
        QCOMPARE(s.fixture.api.last(QStringLiteral("sendVerification"))->arguments.at(0), memberEmail);
        QTRY_COMPARE(s.fixture.controller.stage(), AuthStage::verifyEmail);
        QVERIFY(!s.fixture.controller.notice().isEmpty());
        QCOMPARE(s.page->mode(), Mode::verification);

        s.click(s.page->backLink());
        // Going back removes the notice but keeps the email and name, including the name field
        // that was hidden in between.
        QCOMPARE(s.page->mode(), Mode::signIn);
        QVERIFY(!s.visible(s.page->messageLabel()));
        QCOMPARE(s.page->emailField()->text(), memberEmail);
        QCOMPARE(s.page->nameField()->text(), QStringLiteral("Ann"));
    }

    void recoveryStaysUntilBackToSignIn()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        s.type(s.page->emailField(), memberEmail);
        s.type(s.page->passwordField(), QStringLiteral("typed"));
        s.click(s.page->forgotLink());
        QCOMPARE(s.page->mode(), Mode::recovery);
        // Switching to recovery drops a password already typed, while the email is kept and used
        // for the request.
        QCOMPARE(s.page->passwordField()->text(), QString());
        QCOMPARE(s.page->titleLabel()->text(), QStringLiteral("Recover your account"));
        QCOMPARE(s.page->subtitleLabel()->text(), QStringLiteral("We’ll email a secure link if your account is eligible."));
        QCOMPARE(s.page->mainButton()->text(), QStringLiteral("Send recovery email"));
        QVERIFY(!s.visible(s.page->passwordField()));
        QVERIFY(!s.visible(s.page->forgotLink()));
        QVERIFY(!s.visible(s.page->switchLink()));

        s.fixture.api.automatic[QStringLiteral("recover")] = ApiReply::ok();
        s.click(s.page->mainButton());
        QTRY_COMPARE(s.fixture.api.count(QStringLiteral("recover")), 1);
        // The logged call only shows that the request was made. The page is checked once the
        // controller has finished with it.
        QTRY_VERIFY(!s.fixture.controller.busy());
        QCOMPARE(s.page->mode(), Mode::recovery);
        QVERIFY(s.visible(s.page->messageLabel()));
        // Compared with the controller's own notice, so the test does not depend on its wording.
        QCOMPARE(s.page->messageLabel()->text(), s.fixture.controller.notice());
        QCOMPARE(s.page->messageLabel()->property("messageKind").toString(), QStringLiteral("notice"));
        // A completed recovery request does not change the mode; leaving it takes this click.
        s.click(s.page->backLink());
        QCOMPARE(s.page->mode(), Mode::signIn);
        QCOMPARE(s.page->emailField()->text(), memberEmail);
    }

    void messagesAreShownAsPlainText()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        // The tags and the ampersand would be interpreted if the label treated its text as rich
        // text, so the format is checked explicitly.
        s.fixture.api.automatic[QStringLiteral("authenticate")] =
            ApiReply::fail(QStringLiteral("<b>Refused</b> & done."), 400);
        s.type(s.page->emailField(), memberEmail);
        s.type(s.page->passwordField(), QStringLiteral("pw"));
        s.click(s.page->mainButton());
        QTRY_VERIFY(s.visible(s.page->messageLabel()));
        QCOMPARE(s.page->messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(s.page->messageLabel()->property("liveRegion").toBool(), true);
        // A copy, so it keeps the error colours when the label is restyled for the notice below.
        const QPalette errorPalette = s.page->messageLabel()->palette();
        // A notice looks different.
        s.click(s.page->forgotLink());
        s.fixture.api.automatic[QStringLiteral("recover")] = ApiReply::ok();
        s.click(s.page->mainButton());
        QTRY_COMPARE(s.page->messageLabel()->property("messageKind").toString(), QStringLiteral("notice"));
        QVERIFY(s.page->messageLabel()->palette().color(QPalette::Window) != errorPalette.color(QPalette::Window));
    }

    void passwordVisibilityToggles()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        QCOMPARE(s.page->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(s.page->passwordToggle()->toolTip(), QStringLiteral("Show password"));
        // The toggle is an action and not a button, so it is triggered directly.
        s.page->passwordToggle()->trigger();
        QCOMPARE(s.page->passwordField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(s.page->passwordToggle()->toolTip(), QStringLiteral("Hide password"));
    }

    void theWelcomePanelNeedsAWideWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1200 × 800") << QSize(1200, 800) << true;
        // The smallest size that still counts as wide; both limits are inclusive. The next two
        // rows each go one pixel below one limit while the other dimension is large enough, so
        // width and height are tested separately.
        QTest::newRow("1080 × 650") << QSize(1080, 650) << true;
        QTest::newRow("1079 wide") << QSize(1079, 800) << false;
        QTest::newRow("649 high") << QSize(1200, 649) << false;
    }
    void theWelcomePanelNeedsAWideWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        Screen s;
        s.open(velk::testing::openSettings, size);
        QCOMPARE(s.page->wide(), wide);
        QCOMPARE(s.visible(s.page->welcomePanel()), wide);
        // The wide layout gives the card a fixed width, while the narrow one only caps it, hence
        // equality in one case and an upper bound in the other.
        if (wide) {
            QCOMPARE(s.page->card()->width(), AuthPage::wideCardWidth);
        } else {
            QVERIFY(s.page->card()->width() <= AuthPage::narrowCardMaxWidth);
        }
    }

    void theTopBarIsASquareGlassPanelWithTheLogo()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        auto* bar = s.page->findChild<velk::app::VelkGlassPanel*>(QStringLiteral("auth-top-bar"));
        QVERIFY(bar);
        // Square corners, no border and the full page width set the bar apart from a floating
        // panel.
        QCOMPARE(bar->radius(), 0.0);
        QVERIFY(!bar->borderColour());
        QCOMPARE(bar->width(), s.page->width());
        auto* logo = bar->findChild<QLabel*>(QStringLiteral("auth-logo"));
        QVERIFY(logo && !logo->pixmap().isNull());
        QCOMPARE(logo->accessibleName(), QStringLiteral("Quenzar Velk"));
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("auth-bar-title"))->text(), QStringLiteral("Quenzar Velk"));
    }

    void narrowingTheWindowKeepsTheTypedInput()
    {
        Screen s;
        s.open(velk::testing::guardedSettings, QSize(1200, 800));
        s.click(s.page->switchLink());
        s.type(s.page->nameField(), QStringLiteral("Ann"));
        s.type(s.page->emailField(), memberEmail);
        s.challenges.last()->deliverToken(QStringLiteral("kept"));
        // Taken after the switch to account creation, so views opened up to this point do not
        // count against the resize.
        const int opened = s.challenges.opened;
        // 1000 is below the 1080 limit while the height stays sufficient, so the width alone turns
        // the layout narrow.
        s.navigator->resize(1000, 800);
        QTRY_VERIFY(!s.page->wide());
        QVERIFY(!s.visible(s.page->welcomePanel()));
        QCOMPARE(s.page->mode(), Mode::createAccount);
        QCOMPARE(s.page->nameField()->text(), QStringLiteral("Ann"));
        QCOMPARE(s.page->emailField()->text(), memberEmail);
        // Changing the layout must not rebuild the form or reload the challenge: a new view would
        // lose the token and make the user verify again.
        QCOMPARE(s.page->token(), QStringLiteral("kept"));
        QCOMPARE(s.challenges.opened, opened);
    }

    void refreshingTheSecurityCheckLoadsAFreshPage()
    {
        Screen s;
        s.open(velk::testing::guardedSettings);
        s.challenges.last()->deliverToken(QStringLiteral("t"));
        QCOMPARE(s.page->refreshChallengeButton()->toolTip(), QStringLiteral("Refresh security check"));
        s.click(s.page->refreshChallengeButton());
        // The old token goes at once, before the new view has delivered anything, so the form
        // cannot be sent with it.
        QCOMPARE(s.page->token(), QString());
        QCOMPARE(s.page->challenge()->objectName(), QStringLiteral("challenge-1"));
        QCOMPARE(s.challenges.opened, 2);
        QVERIFY(!s.page->mainButton()->isEnabled());
    }

    void privacyPolicyOpensOnThePageStack()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        s.click(s.page->privacyButton());
        // The sign-in page stays below as the home page, with the policy on top.
        QCOMPARE(s.navigator->depth(), 2);
        QCOMPARE(s.navigator->top()->page()->objectName(), QStringLiteral("privacy-page"));
    }

    void theSampleOpensFromTheShippedConfiguration()
    {
        // The shipped configuration is handed over through a held file, so
        // that the read stays open until the test has seen the page waiting.
        QFile shipped(QStringLiteral(":/assets/mobile-config.json"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        velk::testing::HeldFile config(shipped.readAll());
        QVERIFY(config.ready());

        Screen s;
        // Has to precede open(), which copies the path into the page's services.
        s.sampleConfigPath = config.path();
        s.open(velk::testing::openSettings);
        s.type(s.page->passwordField(), QStringLiteral("typed"));
        s.click(s.page->sampleButton());
        // Opening the sample also discards a typed password, as switching to recovery does.
        QCOMPARE(s.page->passwordField()->text(), QString());
        QCOMPARE(s.page->sampleButton()->text(), QStringLiteral("Opening sample…"));
        QVERIFY(!s.page->sampleButton()->isEnabled());
        // Released only after the waiting state has been checked; until then the read cannot
        // finish, so the label and the disabled button are seen reliably.
        config.release();
        QTRY_VERIFY(s.page->sampleView() != nullptr);
        QVERIFY(s.page->sampleConfig().has_value());
        QVERIFY(s.page->sampleView()->property("configIsObject").toBool());
        QVERIFY(s.page->sampleView()->isVisible());
        QCOMPARE(s.page->sampleButton()->text(), QStringLiteral("Explore sample"));

        // The sample view is the button built in services(), so this click runs the page's exit
        // callback. The page must then drop both the view and its configuration and show the form
        // again.
        s.click(qobject_cast<QPushButton*>(s.page->sampleView()));
        QVERIFY(s.page->sampleView() == nullptr);
        QVERIFY(!s.page->sampleConfig());
        QVERIFY(s.page->mainButton()->isVisible());
    }

    void aSampleThatCannotLoadShowsAMessageForFourSeconds_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        // The three rows fail at different steps: finding the file, parsing it, and requiring an
        // object at the top level, as the last one is valid JSON but an array.
        QTest::newRow("not JSON") << QByteArray("{nope");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
    }
    void aSampleThatCannotLoadShowsAMessageForFourSeconds()
    {
        QFETCH(QByteArray, content);
        Screen s;
        QTemporaryFile file;
        // A temporary file has no name until it is opened, so this comes before fileName() is
        // used.
        QVERIFY(file.open());
        file.write(content);
        // Pushes the content out of the buffer, so the page finds it when it opens the file by
        // path.
        file.flush();
        // The suffix yields a path where no file exists, which gives the missing case.
        s.sampleConfigPath = content.isEmpty() ? file.fileName() + QStringLiteral(".missing") : file.fileName();
        s.open(velk::testing::openSettings);
        s.click(s.page->sampleButton());
        QTRY_VERIFY(s.visible(s.page->sampleMessageLabel()));
        QCOMPARE(s.page->sampleMessageLabel()->text(), QStringLiteral("Sample assets could not load. Please try again."));
        QVERIFY(s.page->sampleView() == nullptr);
        // The button is usable again straight away, even while the message is still showing.
        QVERIFY(s.page->sampleButton()->isEnabled());
        // 3,999 ms must leave the message in place and 1 ms more, 4,000 in total, must hide it.
        // This pins the exact limit without any real waiting.
        s.fixture.device.advance(3'999);
        QVERIFY(s.visible(s.page->sampleMessageLabel()));
        s.fixture.device.advance(1);
        QVERIFY(!s.visible(s.page->sampleMessageLabel()));
    }

    void closingThePageCancelsAutofill()
    {
        Screen s;
        s.open(velk::testing::openSettings);
        // Destroying the navigator takes the page with it. With no sign-in completed, the log must
        // hold a single cancel and no finish.
        s.navigator.reset();
        QCOMPARE(s.autofill->log, QStringList{QStringLiteral("cancel")});
    }
};

VELK_TEST_MAIN(AuthPageTest)
#include "test_auth_page.moc"
