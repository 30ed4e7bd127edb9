/*
 * Runs the app update views against a loopback service that serves signed release feeds, and
 * checks what the user sees by clicking buttons and reading label text. In the tests that need an
 * updater, the feed reply is scripted first and then a Program is built, since its launch check
 * goes out without a click. Replies arrive through the event loop, so results are awaited with the
 * QTRY macros, while timeouts follow a manual clock that moves only when a test advances it. The
 * dialog and the page show the state of one updater, so an action in one view has to appear in the
 * other.
 */
#include "app/distribution_ui/app_update_scope.h"
#include "app/distribution_ui/app_updates_page.h"
#include "app/distribution_ui/native_distribution_services.h"
#include "app/distribution_ui/required_app_update_gate.h"
#include "tests/app/distribution/feed_signer.h"
#include "tests/support/recording_url_opener.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/theme/theme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::AppUpdater;
using velk::app::AppUpdatesPage;
using velk::app::NativeDistributionServices;
using velk::app::RequiredAppUpdateGate;
using velk::app::RequiredUpdateDialog;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::testing::FakeService;
using velk::testing::FeedSigner;
using velk::testing::RecordingUrlOpener;
using velk::testing::ScriptedReply;
using Status = AppUpdater::Status;

namespace {

const QString feedPath = QStringLiteral("/api/mobile/updates");
// Expected both after a failed request and after a feed with a lower revision, so the two cases
// are held to the same sentence.
const QString releaseFailure =
    QStringLiteral("Could not refresh updates. The verified update is still required. Retry when connected.");

// Finds a label by its object name. A label that does not exist and one that is hidden give the
// same "<hidden>", so that text alone does not tell them apart.
QString labelText(const QWidget* parent, const char* name)
{
    const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    // isVisibleTo() asks whether the label would show if its window were shown, so the state of
    // the window itself does not affect the result.
    return label && label->isVisibleTo(parent->window()) ? label->text() : QStringLiteral("<hidden>");
}

// The program's outer views over a stand-in sign-in page, installed build 10.
struct Program {
    // With a non-empty `stored`, the program starts as if an earlier run had already kept that
    // feed. `platformKey` has to match the key given to feed(), otherwise the feed holds no entry
    // for this program.
    Program(const FakeService& service, const FeedSigner& signer, const QByteArray& stored = {},
            const QString& platformKey = QStringLiteral("mac"))
    {
        // The file must be on disk before the services are built below, because the release is
        // picked up at launch. With empty `stored` no file is written and the first release can
        // come only from the service.
        if (!stored.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral("updates")));
            QFile file(dir.filePath(QStringLiteral("updates/checked-release.json")));
            file.open(QIODevice::WriteOnly);
            file.write(stored);
        }
        velk::app::AppUpdaterSettings settings;
        settings.origin = *velk::platform::ServiceOrigin::parse(service.origin());
        settings.feedKey = signer.key();
        // The tests offer build 11 against this installed build 10, so the offered release is
        // newer by one.
        settings.package = {QStringLiteral("1.4.0"), QStringLiteral("10")};
        settings.platformKey = platformKey;
        signIn = new QLabel(QStringLiteral("Sign in to Velk"));
        gate = new RequiredAppUpdateGate(signIn);
        services = std::make_unique<NativeDistributionServices>(
            gate, lifecycle, velk::app::AppUpdaterEnvironment{clock, clock, opener, dir.path()}, settings);
        services->resize(900, 640);
        services->show();
    }

    // Dereferences both pointers, so it may be called only while `services` exists; after
    // services.reset() a test must not use it.
    AppUpdater& updater() const { return *services->updater(); }
    RequiredUpdateDialog* dialog() const { return gate->dialog(); }
    // The gate may have no dialog at all, so the pointer is tested before its visibility. Tests
    // wait on this before they use dialog() directly.
    bool dialogShowing() const { return gate->dialog() && gate->dialog()->isVisible(); }
    // A page inside the program's tree, as the workspace shows it.
    AppUpdatesPage* page()
    {
        // The page is built on first use and then reused, so repeated calls in a test look at the
        // same widget. The gate is passed as parent, which places the page where it can reach the
        // updater; a page without a parent shows the state without one, as
        // pageWithoutUpdaterOffersNothing() checks.
        if (!_page) {
            _page = new AppUpdatesPage(true, gate);
            _page->show();
        }
        return _page;
    }

    // Members are destroyed in reverse order, so `services` goes before the lifecycle, directory,
    // opener and clock it was built with. Keep it declared after them.
    ManualClock clock;
    RecordingUrlOpener opener;
    QTemporaryDir dir;
    AppLifecycle lifecycle{AppLifecycle::State::resumed};
    QLabel* signIn = nullptr;
    RequiredAppUpdateGate* gate = nullptr;
    std::unique_ptr<NativeDistributionServices> services;

private:
    AppUpdatesPage* _page = nullptr;
};

} // namespace

// The fake service and the signer are shared by all tests, while each test that needs a clock,
// opener and directory gets fresh ones from its own Program.
class UpdateViewsTest : public QObject {
    Q_OBJECT
private:
    FakeService _service;
    FeedSigner _signer;

    // The port is read at call time because it is known only once initTestCase() has started the
    // service.
    QString linkOrigin() const { return QStringLiteral("https://127.0.0.1:%1").arg(_service.port()); }

    // Builds a signed feed. Without a release the platforms object is empty, which is a valid feed
    // that offers nothing, and so differs from a failed reply. The payload is dated by a newly
    // made ManualClock, made the same way as the one in Program, so the date fits as long as that
    // clock has not been advanced.
    QByteArray feed(qint64 revision, const std::optional<Json>& release, const char* key = "mac") const
    {
        const Json platforms = release ? Json{{key, *release}} : Json::object();
        return velk::models::encodeJson(
            _signer.envelope(velk::testing::feedPayload(ManualClock().nowMillis(), revision, platforms)));
    }

    // Starts from a mac entry; the tests for local installers overwrite the link, the size and,
    // where the download must pass, the hash.
    Json release(qint64 build) const
    {
        Json entry = velk::testing::macRelease(linkOrigin(), build);
        entry["notice"] = "Restart after installing.";
        return entry;
    }

    // Replaces the feed reply, but also drops every other scripted reply. A test that serves a
    // download too has to add that reply after calling serve().
    void serve(const QByteArray& body, int status = 200)
    {
        _service.clearReplies();
        _service.on("GET", feedPath, ScriptedReply::json(status, body));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_service.start()); }

    // QtTest calls this before each test. Clearing the recorded requests lets
    // resumeChecksAgainAndClosingDisposesTheUpdater() expect exact totals of 1 and 2.
    void init()
    {
        _service.clearReplies();
        _service.clearRequests();
    }

    // Revision 7 with build 11 is on disk and the service answers 503, so the dialog can only come
    // from the stored release. A later revision 8 without a release then lifts the requirement.
    void offlineLaunchWithStoredReleaseBlocksUntilACheckFindsNone()
    {
        serve("{}", 503);
        Program program(_service, _signer, feed(7, release(11)));
        QTRY_VERIFY(program.dialogShowing());
        // The dialog needs no reply, but the offline status does, so each is awaited separately.
        QTRY_COMPARE(program.updater().status(), Status::offline);
        RequiredUpdateDialog* dialog = program.dialog();
        QVERIFY(program.signIn->isVisible()); // the dialog lies over the sign-in page
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Update required"));
        QCOMPARE(labelText(dialog, "install"), QStringLiteral("Install Quenzar Velk 2.0.0 (build 11) to continue."));
        QVERIFY(labelText(dialog, "instruction").startsWith(QStringLiteral("Download in your browser, open the DMG")));
        QCOMPARE(labelText(dialog, "linked"),
                 QStringLiteral("Your account and saved settings stay linked. Updating does not stop server-side trading."));
        QTRY_COMPARE(labelText(dialog, "message"), releaseFailure);
        QVERIFY(dialog->checkAgainButton()->isEnabled());
        QVERIFY(dialog->downloadButton()->isEnabled());

        // Escape and closing do nothing while the release is held.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        // Lets events queued by the key press and the close run first, so that a late hide would
        // be noticed by the checks below. Comparing the pointer then shows that the same dialog
        // stayed, not a new one in its place.
        QCoreApplication::processEvents();
        QVERIFY(program.dialogShowing());
        QCOMPARE(program.dialog(), dialog);

        // Revision 8 is above the stored 7, so this feed is accepted.
        // lowerRevisionKeepsTheDialogWithItsSentence() covers a feed that goes backwards.
        serve(feed(8, std::nullopt));
        QTest::mouseClick(dialog->checkAgainButton(), Qt::LeftButton);
        QTRY_VERIFY(!program.dialogShowing());
        QCOMPARE(program.updater().status(), Status::current);
        AppUpdatesPage* page = program.page();
        QCOMPARE(labelText(page, "statusLine"), QStringLiteral("You have the latest release available for this device."));
        QCOMPARE(labelText(page, "heading"), QStringLiteral("Keep your Velk up to date"));
        QCOMPARE(labelText(page, "installed"), QStringLiteral("Installed 1.4.0 · build 10"));
        QCOMPARE(labelText(page, "titleBar"), QStringLiteral("<hidden>")); // embedded
    }

    // The program holds revision 5 with build 11, then is served revision 4 without a release. The
    // older feed must count as a failed check: the status turns offline, the revision stays 5 and
    // the dialog remains. If it were accepted, an outdated feed could lift a required update.
    void lowerRevisionKeepsTheDialogWithItsSentence()
    {
        serve(feed(5, release(11)));
        Program program(_service, _signer);
        QTRY_VERIFY(program.dialogShowing());
        QTRY_COMPARE(program.updater().status(), Status::available);
        serve(feed(4, std::nullopt));
        QTest::mouseClick(program.dialog()->checkAgainButton(), Qt::LeftButton);
        QTRY_COMPARE(program.updater().status(), Status::offline);
        QCOMPARE(program.updater().revision(), qint64(5));
        QTRY_COMPARE(labelText(program.dialog(), "message"), releaseFailure);
        QVERIFY(program.dialogShowing());
        // The gate reacts to updater changes more than once here, and those must not stack up
        // dialogs.
        QCOMPARE(program.gate->findChildren<RequiredUpdateDialog*>().size(), 1);
    }

    void downloadUpdateOpensTheReleaseLink()
    {
        const Json offered = release(11);
        serve(feed(5, offered));
        Program program(_service, _signer);
        QTRY_VERIFY(program.dialogShowing());
        QTRY_COMPARE(program.updater().status(), Status::available);

        QTest::mouseClick(program.dialog()->downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(program.opener.opened.size(), 1);
        QCOMPARE(program.opener.opened.constFirst().toString(), velk::app::releaseText(offered, "url"));

        // From here the opener reports failure but still records the address, which is why the
        // count below rises to 2.
        program.opener.answer = false;
        AppUpdatesPage* page = program.page();
        QTest::mouseClick(page->installButton(), Qt::LeftButton);
        const QString failure =
            QStringLiteral("Could not open the update. Retry, or download it from 127.0.0.1/download.");
        // The click was made on the page, yet the dialog must show the failure too, as both read
        // it from the same updater. The status stays available, so the user can try again.
        QTRY_COMPARE(labelText(program.dialog(), "message"), failure);
        QCOMPARE(labelText(page, "message"), failure);
        QCOMPARE(program.opener.opened.size(), 2);
        QCOMPARE(program.updater().status(), Status::available);
    }

    void pageShowsTheHeldRelease()
    {
        serve(feed(5, release(11)));
        Program program(_service, _signer);
        QTRY_COMPARE(program.updater().status(), Status::available);
        AppUpdatesPage* page = program.page();
        QCOMPARE(labelText(page, "heading"), QStringLiteral("A fresh Velk is ready"));
        QCOMPARE(labelText(page, "statusLine"), QStringLiteral("<hidden>"));
        QCOMPARE(labelText(page, "version"), QStringLiteral("Version 2.0.0 · build 11"));
        QCOMPARE(labelText(page, "notice"), QStringLiteral("Restart after installing."));
        QStringList lines;
        // The bullet lines are picked by their leading "• " instead of by object name. The list
        // comparison also fixes their order, which follows the order of the child widgets.
        for (const QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("• "))) {
                lines << label->text();
            }
        }
        QCOMPARE(lines, (QStringList{QStringLiteral("• Faster charts"), QStringLiteral("• Fixes")}));
        QCOMPARE(page->installButton()->text(), QStringLiteral("Download update"));
        QVERIFY(page->checkButton()->isEnabled());
        QCOMPARE(labelText(page, "progressLine"), QStringLiteral("<hidden>"));
    }

    // With neither a parent nor an updater the page falls back to general texts and disables
    // checking. It is also not embedded here, so its own title bar shows, unlike on the page made
    // by Program.
    void pageWithoutUpdaterOffersNothing()
    {
        AppUpdatesPage page;
        page.show();
        QCOMPARE(labelText(&page, "titleBar"), QStringLiteral("App updates"));
        QCOMPARE(labelText(&page, "heading"), QStringLiteral("Keep your Velk up to date"));
        QCOMPARE(labelText(&page, "installed"), QStringLiteral("App version is available in the installed release."));
        QCOMPARE(labelText(&page, "statusLine"), QStringLiteral("Check for a new release when you are connected."));
        QVERIFY(!page.checkButton()->isEnabled());
        QVERIFY(!page.installButton()->isVisible());
        QCOMPARE(labelText(&page, "schedule"),
                 QStringLiteral("Velk checks at launch, when you return and every 15 minutes. New releases require an "
                                "update. Install and reopen Velk to continue."));
        QCOMPARE(labelText(&page, "beta"),
                 QStringLiteral("iPhone beta updates are installed by TestFlight. You can turn on Automatic Updates "
                                "in TestFlight for Quenzar Velk."));
    }

    // The content sits on the theme's card, its text in the theme's colours
    // and the error line in the theme's error colour, again after a switch
    // of appearance.
    void theCardFollowsTheTheme()
    {
        // The root lives on the stack and is the parent of the page, so the page is deleted with
        // it at the end of the test.
        QWidget root;
        velk::ui::applyVelkTheme(&root, velk::ui::velkTheme(false, true));
        auto* page = new AppUpdatesPage(false, &root);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto* card = page->findChild<velk::ui::GlassCard*>(QStringLiteral("updateCard"));
        QVERIFY(card);
        QCOMPARE(card->maximumWidth(), 760);
        QVERIFY(card->isAncestorOf(page->installButton()));
        auto* message = page->findChild<QLabel*>(QStringLiteral("message"));
        // The card and the message were looked up before the loop, so the dark round checks that
        // existing widgets take the new colours. A page that rebuilt them on a theme change would
        // leave these pointers dangling.
        for (const bool dark : {false, true}) {
            const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
            velk::ui::applyVelkTheme(&root, theme);
            // Comparing rgba() values compares 8-bit channels, so two colours that differ only in
            // how QColor stores them still match.
            QCOMPARE(card->fillColor().rgba(), theme.scheme.surface.rgba());
            QCOMPARE(page->findChild<QScrollArea*>()->viewport()->palette().color(QPalette::Window).rgba(),
                     theme.scheme.surface.rgba());
            QCOMPARE(message->palette().color(QPalette::WindowText).rgba(), theme.scheme.error.rgba());
            QCOMPARE(page->findChild<QLabel*>(QStringLiteral("heading"))->palette().color(QPalette::WindowText).rgba(),
                     velk::ui::textStyle(theme, velk::ui::TextRole::titleLarge).color.rgba());
        }
    }

    // A platform key that installs from a local file: progress, then a stalled body fails.
    void localDownloadShowsProgressAndFailsWithoutLeftovers()
    {
        Json entry = release(11);
        entry["url"] = QString(linkOrigin() + QStringLiteral("/downloads/velk.exe")).toStdString();
        // The size in the feed is the base for the percentage: the first 500 of these 1000 bytes
        // give the 50% expected below.
        entry["bytes"] = 1000;
        serve(feed(5, entry, "windows"));
        ScriptedReply file = ScriptedReply::text(200, QByteArray(500, 'a'), "application/octet-stream");
        file.chunks.append(QByteArray(500, 'a'));
        file.chunkDelayMs = 600'000; // the second half does not come while the test runs
        _service.on("GET", QStringLiteral("/downloads/velk.exe"), file);
        Program program(_service, _signer, {}, QStringLiteral("windows"));
        QTRY_COMPARE(program.updater().status(), Status::available);
        AppUpdatesPage* page = program.page();
        QCOMPARE(labelText(page, "progressLine"), QStringLiteral("<hidden>"));

        QTest::mouseClick(page->installButton(), Qt::LeftButton);
        // Waiting for 50% makes sure the first half has arrived before the clock moves, so what
        // follows is a stall in the middle of the body and not a slow start.
        QTRY_COMPARE(labelText(page, "progressLine"), QStringLiteral("Downloading 50%"));
        // While the download runs, both views must lock their check and install buttons, so that
        // neither can start a second operation on the shared updater.
        QVERIFY(!page->installButton()->isEnabled());
        QVERIFY(!page->checkButton()->isEnabled());
        QVERIFY(!program.dialog()->checkAgainButton()->isEnabled());
        QVERIFY(!program.dialog()->downloadButton()->isEnabled());
        QCOMPARE(program.dialog()->findChild<QProgressBar*>()->isVisible(), true);

        // Moves only the manual clock, by 30 s, after which the updater gives up on the silent
        // body. The chunk delay of 600 s is far longer, so the failure cannot come from the second
        // half arriving.
        program.clock.advance(30'000);
        QTRY_COMPARE(program.updater().status(), Status::error);
        QCOMPARE(labelText(page, "message"),
                 QStringLiteral("The update could not be verified. Nothing was installed. Retry the download."));
        // The partial download must be gone. The file that remains is the feed kept by the launch
        // check, since this Program was given no stored one.
        QCOMPARE(QDir(program.dir.filePath(QStringLiteral("updates"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("checked-release.json")});
    }

    void localInstallerOpensAfterConfirmation()
    {
        // The size and hash in the feed are computed from the same bytes the service sends, so the
        // integrity check passes. Changing the body without deriving both again would end in an
        // error and not in the confirmation.
        const QByteArray installer(2000, 'w');
        Json entry = release(11);
        entry["url"] = QString(linkOrigin() + QStringLiteral("/downloads/velk-setup.exe")).toStdString();
        entry["bytes"] = installer.size();
        entry["sha256"] = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex().toStdString();
        serve(feed(5, entry, "windows"));
        _service.on("GET", QStringLiteral("/downloads/velk-setup.exe"),
                    ScriptedReply::text(200, installer, "application/octet-stream"));
        Program program(_service, _signer, {}, QStringLiteral("windows"));
        QTRY_COMPARE(program.updater().status(), Status::available);
        AppUpdatesPage* page = program.page();
        QTest::mouseClick(page->installButton(), Qt::LeftButton);

        QMessageBox* box = nullptr;
        // The condition is evaluated repeatedly, so each try looks the box up again. The null test
        // comes first because the box does not exist until the download has finished and passed
        // its check.
        QTRY_VERIFY((box = page->findChild<QMessageBox*>(QStringLiteral("openInstallerConfirmation"))) && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("The download passed its integrity check. The installer may ask you to "
                                             "close Velk. Finish any open review first. Your account and server-side "
                                             "Bots keep their settings."));
        QCOMPARE(page->installButton()->text(), QStringLiteral("Open verified installer"));
        QPushButton* open = nullptr;
        // The button is matched by its exact text. If the caption changes, `open` stays null and
        // the QVERIFY below stops the test before the click.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("Open installer")) {
                open = qobject_cast<QPushButton*>(button);
            }
        }
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_COMPARE(program.opener.opened.size(), 1);
        // The opener must get a file URL for the very path the updater holds, not the download
        // link from the feed.
        QCOMPARE(program.opener.opened.constFirst(), QUrl::fromLocalFile(*program.updater().installer()));
    }

    void resumeChecksAgainAndClosingDisposesTheUpdater()
    {
        serve(feed(5, release(11)));
        Program program(_service, _signer);
        QTRY_COMPARE(program.updater().status(), Status::available);
        QTRY_VERIFY(program.dialogShowing());
        QCOMPARE(_service.requestCount(), 1);

        // The program starts out resumed, so it has to leave that state before returning counts as
        // a change that triggers a check.
        program.lifecycle.setState(AppLifecycle::State::hidden);
        program.lifecycle.setState(AppLifecycle::State::resumed);
        QVERIFY(_service.waitForRequests(2));
        // The request being recorded does not mean its reply was handled, so this waits for the
        // updater to finish before counting dialogs and timers.
        QTRY_VERIFY(!program.updater().isBusy());
        // Every notification rebuilt the gate; still one dialog.
        QCoreApplication::processEvents();
        QCOMPARE(program.gate->findChildren<RequiredUpdateDialog*>().size(), 1);
        // The check on resume must not leave an extra timer beside the regular one, or checks
        // would multiply with each return to the program.
        QCOMPARE(program.clock.activeTimers(), 1); // the 900 s check

        // QPointer turns null when its object is deleted, which is how the test sees that
        // resetting the services destroys the updater.
        QPointer<AppUpdater> updater = program.services->updater();
        program.services.reset();
        QVERIFY(!updater);
        // A timer still active here could fire into an updater that no longer exists.
        QCOMPARE(program.clock.activeTimers(), 0);
        program.lifecycle.setState(AppLifecycle::State::resumed);
        QCoreApplication::processEvents();
        QCOMPARE(_service.requestCount(), 2);
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
VELK_TEST_MAIN(UpdateViewsTest)
#include "test_update_views.moc"
