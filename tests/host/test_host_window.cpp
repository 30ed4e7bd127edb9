/*
 * Tests the desktop host window, its plugins and the application's entry, mostly through the
 * message channel that joins the window to the library. Desk pairs a real HostWindow with a
 * recording library end, so a test can send a method, let events run and compare the reports and
 * lifecycle states that come back. Later tests put the real library in that place, or replace the
 * host with a gated handler and a manual clock to control the start timing. Window changes arrive
 * through the event loop, so many checks poll or call settle() first.
 */
#include "app/auth_web/account_challenge.h"
#include "app/distribution_ui/native_distribution_services.h"
#include "app/velk_app.h"
#include "host/desktop_program.h"
#include "host/host_window.h"
#include "host/plugin_registration.h"
#include "tests/host/offscreen_desk.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/components/media/video_player.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QWindow>

#include <QtTest>

using velk::host::HostWindow;
using velk::platform::AppLifecycle;
using velk::platform::MethodCall;
using velk::platform::MethodReply;
using velk::platform::WindowChannel;

namespace {

using State = AppLifecycle::State;

// The real window on the real channel, with the library's side recording the
// zoom reports it receives.
struct Desk {
    WindowChannel channel;
    AppLifecycle lifecycle{State::hidden};
    // Takes the channel's host end and the lifecycle by address, so both are declared above it:
    // members are built in order and destroyed in reverse, and the window goes first.
    HostWindow window{channel.hostEnd(), &lifecycle};
    QList<QVariant> reports;
    QList<State> states;

    Desk()
    {
        // Only "maximized" is recorded, but every method is answered with success, so the window's
        // other messages never fail for lack of a library.
        channel.appEnd()->setHandler([this](const MethodCall& call) {
            if (call.method == QLatin1String("maximized")) {
                reports.append(call.argument);
            }
            return MethodReply::success();
        });
        QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [this](State state) { states.append(state); });
    }

    std::optional<MethodReply> call(const QString& method)
    {
        // Stays empty until the coroutine stores an answer, which tells "not answered yet" apart
        // from an error answer. A timeout is turned into an error reply, so callers can
        // dereference the result in either case.
        std::optional<MethodReply> reply;
        invokeInto(channel.appEnd(), method, reply);
        if (!QTest::qWaitFor([&] { return reply.has_value(); })) {
            return MethodReply::error(QStringLiteral("timed out"));
        }
        return reply;
    }

    // Bridges the awaited reply to plain test code: it starts the call, returns at its first
    // suspension, and fills `out` when the event loop resumes it. The method name is taken by
    // value so that it lives in the coroutine's own frame.
    static QCoro::Task<void> invokeInto(velk::platform::MethodChannel* end, QString method,
                                        std::optional<MethodReply>& out)
    {
        out = co_await end->invoke(std::move(method));
    }

    void showActive()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Holds the host's answer to "frame" until the test opens it.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Records each method as it arrives, before any wait, so a test can see that "frame" was asked
// while its answer is still held. Only "frame" waits for the gate; it then answers true and other
// methods answer false at once. The call is taken by value because it is read again after the
// suspension, and a gate that is already gone means no wait.
QCoro::Task<MethodReply> answerAfter(QPointer<Gate> gate, MethodCall call, QStringList* asked)
{
    asked->append(call.method);
    if (call.method == QLatin1String("frame") && gate) {
        co_await qCoro(gate.data(), &Gate::opened);
    }
    co_return MethodReply::success(call.method == QLatin1String("frame"));
}

void settle()
{
    // Handling one event can post another, so several passes let short chains finish. It is used
    // where a test must show that no further report came, which polling for a condition cannot do.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

class HostWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensCentredAtDesignSize()
    {
        Desk desk;
        QCOMPARE(desk.window.windowTitle(), QStringLiteral("Quenzar Velk"));
        QVERIFY(desk.window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(desk.window.size(), QSize(1440, 900));
        QCOMPARE(desk.window.minimumSize(), QSize(900, 640));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Compares centres rather than corners, so it holds for any available area: in 1920 x 1080
        // the window's left edge is at 240 and its right at 1679, and both centres come to x =
        // 959.
        QCOMPARE(desk.window.geometry().center(), available.center());

        // The window cannot be made smaller than the minimum.
        desk.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        // The widget clamps its own size at once, so this can be compared directly. The resize of
        // the native window below goes past that clamp, and the correction comes back through
        // events, hence the polling there.
        desk.window.resize(400, 300);
        QCOMPARE(desk.window.size(), QSize(900, 640));
        desk.window.windowHandle()->resize(500, 500);
        QTRY_COMPARE(desk.window.size(), QSize(900, 640));
    }

    void initialSizeOnSmallScreens_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // Width and height are settled separately: each is the smaller of the design size and the
        // available size, but not below the minimum. For 1366 x 728 both come from the screen; for
        // 800 x 560 both are raised, to 900 x 640, even though the window is then larger than the
        // screen; for 1024 x 1400 the width comes from the screen and the height from the design.
        QTest::newRow("large") << QSize(2560, 1400) << QSize(1440, 900);
        QTest::newRow("exact") << QSize(1440, 900) << QSize(1440, 900);
        QTest::newRow("laptop") << QSize(1366, 728) << QSize(1366, 728);
        QTest::newRow("tiny") << QSize(800, 560) << QSize(900, 640);
        QTest::newRow("narrow") << QSize(1024, 1400) << QSize(1024, 900);
    }
    void initialSizeOnSmallScreens()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(HostWindow::initialSize(available), expected);
    }

    void frameAnswersTrueBeforeAndAfterShowing()
    {
        Desk desk;
        QVERIFY(desk.call(QStringLiteral("frame"))->isTrue());
        QCOMPARE(desk.call(QStringLiteral("isMaximized"))->value(), QVariant(false));
        // A method the host does not know is answered as not implemented, which differs from an
        // error and from a success holding false.
        QCOMPARE(desk.call(QStringLiteral("fullscreen"))->status(), MethodReply::Status::notImplemented);
        desk.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        QVERIFY(desk.call(QStringLiteral("frame"))->isTrue());
        desk.window.hide();
        QVERIFY(desk.call(QStringLiteral("frame"))->isTrue());
    }

    void zoomIsReportedOnceOnTheRealWindow()
    {
        Desk desk;
        desk.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        // The show and its first resize must be fully handled before the count below is taken, or
        // a late report would be mistaken for one caused by the next resize.
        settle();
        // The first resize after launch reports the state, false included.
        QCOMPARE(desk.reports, QList<QVariant>{QVariant(false)});
        // An ordinary resize leaves the zoom state as it was, so the list must stay at one entry.
        desk.window.resize(1200, 800);
        settle();
        QCOMPARE(desk.reports.size(), 1);

        // The same method is used in both directions. After each call the test waits for the real
        // window to change and then compares the whole list, so a doubled or missing report fails
        // as surely as a wrong value.
        QVERIFY(desk.call(QStringLiteral("toggleMaximize"))->isSuccess());
        QTRY_VERIFY(desk.window.isMaximized());
        settle();
        QCOMPARE(desk.reports, (QList<QVariant>{QVariant(false), QVariant(true)}));
        QCOMPARE(desk.call(QStringLiteral("isMaximized"))->value(), QVariant(true));

        QVERIFY(desk.call(QStringLiteral("toggleMaximize"))->isSuccess());
        QTRY_VERIFY(!desk.window.isMaximized());
        settle();
        QCOMPARE(desk.reports, (QList<QVariant>{QVariant(false), QVariant(true), QVariant(false)}));
    }

    void dragNeedsAHeldPress()
    {
        Desk desk;
        // The presses are sent to the content, not the window, so the host has to notice them on a
        // child widget.
        auto* content = new QWidget;
        desk.window.setContent(content);
        desk.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));

        QVERIFY(!desk.window.channelHost()->hasDragPress());
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(desk.window.channelHost()->hasDragPress());
        QVERIFY(desk.call(QStringLiteral("drag"))->isSuccess());
        // Used: a second "drag" for the same press starts nothing.
        QVERIFY(!desk.window.channelHost()->hasDragPress());
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(200, 20));

        // A right press is held here but does not arm a drag; only the left button does.
        QTest::mousePress(content, Qt::RightButton, {}, QPoint(200, 20));
        QVERIFY(!desk.window.channelHost()->hasDragPress());
        QTest::mouseRelease(content, Qt::RightButton, {}, QPoint(200, 20));

        // A left press that has been released is no longer held, so the release must clear what
        // the press armed.
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(200, 20));
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(!desk.window.channelHost()->hasDragPress());
        // With no press to use, the call still succeeds: a drag that comes too late is ignored and
        // not reported as a failure.
        QVERIFY(desk.call(QStringLiteral("drag"))->isSuccess());
    }

    void closeHidesAndReopenRestores()
    {
        Desk desk;
        auto* field = new QLineEdit(QStringLiteral("kept"));
        desk.window.setContent(field);
        desk.window.resize(1000, 700);
        desk.showActive();

        QVERIFY(desk.call(QStringLiteral("close"))->isSuccess());
        QVERIFY(!desk.window.isVisible());
        // A close from the window manager hides the window too; it is not closed.
        desk.window.reopen();
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        // Closing the native window takes the path a window manager's close button takes, not the
        // channel's "close" method used above.
        desk.window.windowHandle()->close();
        QTRY_VERIFY(!desk.window.isVisible());

        desk.window.reopen();
        QVERIFY(QTest::qWaitForWindowActive(&desk.window));
        // The same widget pointer, its text and the earlier size show that closing only hid the
        // window and nothing was rebuilt.
        QCOMPARE(desk.window.content(), field);
        QCOMPARE(field->text(), QStringLiteral("kept"));
        QCOMPARE(desk.window.size(), QSize(1000, 700));

        QVERIFY(desk.call(QStringLiteral("minimize"))->isSuccess());
        QTRY_VERIFY(desk.window.isMinimized());
        // reopen() must also bring back a minimised window, not only a hidden one.
        desk.window.reopen();
        QTRY_VERIFY(!desk.window.isMinimized());
        QVERIFY(desk.window.isVisible());
    }

    void lifecycleFollowsTheWindow()
    {
        Desk desk;
        QCOMPARE(desk.lifecycle.state(), State::hidden);
        desk.showActive();
        QTRY_COMPARE(desk.lifecycle.state(), State::resumed);

        // A second window takes the activation while the first stays on screen, which is what
        // separates inactive from hidden.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_COMPARE(desk.lifecycle.state(), State::inactive);
        other.hide();

        desk.showActive();
        QTRY_COMPARE(desk.lifecycle.state(), State::resumed);
        // Minimised counts as hidden, although the widget itself has not been hidden.
        desk.window.showMinimized();
        QTRY_COMPARE(desk.lifecycle.state(), State::hidden);
        desk.window.showNormal();
        desk.showActive();
        QTRY_COMPARE(desk.lifecycle.state(), State::resumed);
        desk.window.hide();
        // Compared without polling: hide() must have updated the lifecycle by the time it returns.
        QCOMPARE(desk.lifecycle.state(), State::hidden);
        // Each change is announced once.
        for (int i = 1; i < desk.states.size(); ++i) {
            // Neighbours are compared, not the whole sequence, since the steps between two states
            // may vary; a state may come back later, but not twice in a row.
            QVERIFY(desk.states.at(i) != desk.states.at(i - 1));
        }
    }

    void ctrlQAsksToQuit()
    {
        Desk desk;
        QSignalSpy quit(&desk.window, &HostWindow::quitRequested);
        desk.window.setContent(new QLineEdit);
        desk.showActive();
        // The key goes to the line edit that fills the window, so the shortcut has to work while a
        // text field has the keyboard.
        QTest::keyClick(desk.window.content(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), 1);
    }

    void resizeEdges_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("edges");
        // Positions are taken in a window of 1000 x 700, so the last pixels are x = 999 and y =
        // 699. The rows fix the band from both sides: 2 pixels in from the left is still an edge,
        // and 997 is on the right, while (6, 6) is already inside. In a corner two edges are
        // combined, and a point outside the window gives none.
        QTest::newRow("inside") << QPoint(500, 300) << 0;
        QTest::newRow("left") << QPoint(2, 300) << int(Qt::LeftEdge);
        QTest::newRow("right") << QPoint(997, 300) << int(Qt::RightEdge);
        QTest::newRow("top") << QPoint(500, 0) << int(Qt::TopEdge);
        QTest::newRow("bottom") << QPoint(500, 699) << int(Qt::BottomEdge);
        QTest::newRow("top left") << QPoint(1, 1) << int(Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("bottom right") << QPoint(999, 699) << int(Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("just inside") << QPoint(6, 6) << 0;
        QTest::newRow("outside") << QPoint(-1, 300) << 0;
    }
    void resizeEdges()
    {
        QFETCH(QPoint, position);
        QFETCH(int, edges);
        QCOMPARE(int(HostWindow::resizeEdgesAt(QSize(1000, 700), position)), edges);
    }

    void pluginsInRegistrationOrder()
    {
        velk::platform::PluginRegistry registry;
        velk::host::registerPlatformPlugins(registry);
        QStringList names;
        for (velk::platform::PlatformPlugin* plugin : registry.inOrder()) {
            names.append(plugin->name());
        }
        // The order is part of the check, so adding or moving a plugin means changing this list,
        // and the count of 13 in libraryChromeDrivesTheRealWindow when the number changes.
        QCOMPARE(names, (QStringList{
                            QStringLiteral("deep_links"), QStringLiteral("audio_playback"),
                            QStringLiteral("file_selector"), QStringLiteral("push_core"),
                            QStringLiteral("push_messaging"), QStringLiteral("secure_storage"),
                            QStringLiteral("package_info"), QStringLiteral("audio_recording"),
                            QStringLiteral("share_sheet"), QStringLiteral("url_opener"),
                            QStringLiteral("video_compression"), QStringLiteral("video_playback"),
                            QStringLiteral("web_view")}));
        QCOMPARE(registry.plugin(velk::platform::PluginKind::secureStorage)->name(), QStringLiteral("secure_storage"));
    }

    // Unavailable is what the README says this build lacks on Linux, and
    // nothing else.
    void pluginAvailability_data()
    {
        using velk::platform::PluginKind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("available");
        // The kind travels as an int and is cast back in the test. An unavailable plugin must
        // still be registered, because the lookup is checked before its availability.
        QTest::newRow("deep links") << int(PluginKind::deepLinks) << false;
        QTest::newRow("audio playback") << int(PluginKind::audioPlayback) << true;
        QTest::newRow("file selector") << int(PluginKind::fileSelector) << true;
        QTest::newRow("push core") << int(PluginKind::pushCore) << false;
        QTest::newRow("push messaging") << int(PluginKind::pushMessaging) << false;
        QTest::newRow("secure storage") << int(PluginKind::secureStorage) << true;
        QTest::newRow("package info") << int(PluginKind::packageInfo) << true;
        QTest::newRow("audio recording") << int(PluginKind::audioRecording) << true;
        QTest::newRow("share sheet") << int(PluginKind::shareSheet) << false;
        QTest::newRow("url opener") << int(PluginKind::urlOpener) << true;
        QTest::newRow("video compression") << int(PluginKind::videoCompression) << true;
        QTest::newRow("video playback") << int(PluginKind::videoPlayback) << true;
        QTest::newRow("web view") << int(PluginKind::webView) << true;
    }
    void pluginAvailability()
    {
        QFETCH(int, kind);
        QFETCH(bool, available);
        velk::platform::PluginRegistry registry;
        velk::host::registerPlatformPlugins(registry);
        velk::platform::PlatformPlugin* plugin = registry.plugin(velk::platform::PluginKind(kind));
        QVERIFY(plugin);
        QCOMPARE(plugin->available(), available);
    }

    // Each available kind hands out the service the library calls.
    void availablePluginsHandOutTheirServices()
    {
        using velk::platform::PluginKind;
        velk::platform::PluginRegistry registry;
        velk::host::registerPlatformPlugins(registry);
        // The casts check the concrete class behind the interface, so another implementation of
        // the same interface, such as an in-memory store, would fail here.
        QVERIFY(dynamic_cast<velk::platform::KeychainSecureStore*>(
            registry.service<velk::platform::SecureStore>(PluginKind::secureStorage).get()));
        QVERIFY(dynamic_cast<velk::app::DesktopUrlOpener*>(
            registry.service<velk::platform::UrlOpener>(PluginKind::urlOpener).get()));
        QVERIFY(registry.service<velk::ui::PresetFileDialogs>(PluginKind::fileSelector));
        QVERIFY(registry.service<velk::app::ChallengeOpenerMaker>(PluginKind::webView));
        QVERIFY(registry.service<velk::workspace::VelkSoundPlayerMaker>(PluginKind::audioPlayback));
        QVERIFY(registry.service<velk::chat::ChatVoiceRecorderFactory>(PluginKind::audioRecording));
        QVERIFY(registry.service<velk::chat::ChatVideoCompressorSource>(PluginKind::videoCompression));
        QVERIFY(registry.service<velk::ui::VideoPlayerFactory>(PluginKind::videoPlayback));
        const auto package = registry.service<velk::app::PackageVersion>(PluginKind::packageInfo);
        QVERIFY(package);
        // The version handed out must match the one the build itself reports, so no number has to
        // be kept up to date in this test.
        QCOMPARE(package->version, velk::app::PackageVersion::build().version);
        QCOMPARE(package->buildNumber, velk::app::PackageVersion::build().buildNumber);
        // A kind asked for another service's type, and an unavailable kind, give none.
        QVERIFY(!registry.service<velk::platform::SecureStore>(PluginKind::urlOpener));
        QVERIFY(!registry.service<velk::platform::UrlOpener>(PluginKind::shareSheet));
    }

    // The library in the real window: its title bar drives the window through the
    // channel and follows the window's zoom.
    void libraryChromeDrivesTheRealWindow()
    {
        velk::host::DesktopProgram program;
        HostWindow* window = program.window();
        program.show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        velk::ui::WindowFrame* frame = nullptr;
        // The frame is not there as soon as the window is shown, so the search is repeated. The
        // assignment inside the condition keeps the pointer that is compared again after
        // reopening.
        QTRY_VERIFY((frame = window->findChild<velk::ui::WindowFrame*>()) != nullptr);
        QTRY_VERIFY(frame->titleBar() != nullptr && frame->titleBar()->isVisible());
        QVERIFY(window->findChild<velk::ui::VelkStartupSplash*>() != nullptr);
        QCOMPARE(program.plugins().inOrder().size(), size_t(13));

        auto* buttons = window->findChild<velk::ui::WindowCaptionButtons*>(QStringLiteral("window-caption-buttons"));
        QVERIFY(buttons != nullptr);
        // The button's label is the library's view of the zoom state. It follows the report sent
        // back over the channel, so it is polled separately from the window's own state.
        QCOMPARE(buttons->zoomButton()->label(), QStringLiteral("Maximize"));
        QTest::mouseClick(buttons->zoomButton(), Qt::LeftButton);
        QTRY_VERIFY(window->isMaximized());
        QTRY_COMPARE(buttons->zoomButton()->label(), QStringLiteral("Restore"));
        QTest::mouseClick(buttons->zoomButton(), Qt::LeftButton);
        QTRY_VERIFY(!window->isMaximized());
        QTRY_COMPARE(buttons->zoomButton()->label(), QStringLiteral("Maximize"));

        QTest::mouseClick(buttons->hideButton(), Qt::LeftButton);
        QTRY_VERIFY(!window->isVisible());
        QTRY_COMPARE(program.lifecycle().state(), State::hidden);
        window->reopen();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The same frame as before hiding: reopening shows the existing interface again and does
        // not start a second one.
        QCOMPARE(window->findChild<velk::ui::WindowFrame*>(), frame);

        // Quitting detaches the application for good, whatever the window does next.
        program.quit();
        QCOMPARE(program.lifecycle().state(), State::detached);
        // Hiding normally moves the lifecycle to hidden, as checked above; after quit() it must
        // stay detached.
        window->hide();
        QCOMPARE(program.lifecycle().state(), State::detached);
    }

    // The entry shows its first screen after at most 800 ms, and the chrome's start
    // keeps going: the title bar appears once the host answers.
    void entryWaitsAtMostTheStartLimit()
    {
        // Time moves only when the test advances it, so the limit can be checked to the
        // millisecond without real waiting.
        velk::platform::ManualClock clock;
        WindowChannel channel;
        Gate gate;
        QStringList asked;
        channel.hostEnd()->setAsyncHandler([&](MethodCall call) { return answerAfter(&gate, std::move(call), &asked); });
        velk::app::AppHost host;
        host.windowChannel = channel.appEnd();
        host.timers = &clock;
        std::unique_ptr<QWidget> root = velk::app::startApplication(host);
        QVERIFY(root->findChild<velk::ui::WindowFrame*>() == nullptr);
        // One millisecond short of the limit: "frame" has been asked and is still unanswered, and
        // no screen has been built. The next single millisecond reaches 800 and builds it.
        clock.advance(799);
        QCOMPARE(asked, QStringList{QStringLiteral("frame")});
        QVERIFY(root->findChild<velk::ui::WindowFrame*>() == nullptr);
        clock.advance(1);
        auto* frame = root->findChild<velk::ui::WindowFrame*>();
        QVERIFY(frame != nullptr);
        // The first screen came from the time limit and not from an answer, so it has no title bar
        // yet.
        QVERIFY(frame->titleBar() == nullptr);

        Q_EMIT gate.opened();
        QTRY_VERIFY(frame->titleBar() != nullptr);
        // "isMaximized" is asked only after "frame" has been answered, which is why the earlier
        // list held one entry.
        QTRY_COMPARE(asked, (QStringList{QStringLiteral("frame"), QStringLiteral("isMaximized")}));
        // The late answer adds the title bar to the frame already shown; it must not build a
        // second screen.
        QCOMPARE(root->findChildren<velk::ui::WindowFrame*>().size(), 1);
    }

    void entryWithoutHostShowsNoChrome()
    {
        velk::platform::ManualClock clock;
        QTemporaryDir support;
        // The window channel is left unset, which is what makes this an entry without a host. The
        // store in memory and the temporary folder keep the run away from the user's own data.
        velk::app::AppHost host;
        host.timers = &clock;
        host.clock = &clock;
        host.secureStore = std::make_shared<velk::platform::MemorySecureStore>();
        host.applicationSupport = support.path();
        std::unique_ptr<QWidget> root = velk::app::startApplication(host);
        // No host to wait for: the first screen shows at once, and the end of
        // the wait later builds no second one.
        auto* frame = root->findChild<velk::ui::WindowFrame*>();
        QVERIFY(frame != nullptr);
        settle();
        QVERIFY(frame->titleBar() == nullptr);
        // Moves past the whole wait, so a timer left running would fire here and show up as a
        // second frame.
        clock.advance(velk::app::windowStartLimitMs);
        QCOMPARE(root->findChildren<velk::ui::WindowFrame*>().size(), 1);
    }
};

// The tests need a screen larger than the window's design size.
int runHostWindowTest(int argc, char* argv[])
{
    // 1920 x 1080 leaves room around the 1440 x 900 design size, so the opening size is not cut
    // down and maximising really changes it.
    return velk::testing::runOnOffscreenDesk<HostWindowTest>(argc, argv, QSize(1920, 1080));
}

VELK_TEST_CUSTOM_MAIN(runHostWindowTest)

#include "test_host_window.moc"
