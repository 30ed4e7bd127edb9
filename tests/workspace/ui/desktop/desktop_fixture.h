#pragma once

// A desktop workspace without its frame: a real store over the loopback fake
// service on a manual clock, the member activity, the shell's page model, and
// a window whose outermost navigator holds the shell's place (with the
// activity scope and the platform settings above it).

#include "tests/support/store_fixture.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace velk::testing {

// Titles written as "A|B|C".
inline QStringList names(const char* joined) { return QString::fromUtf8(joined).split(QLatin1Char('|')); }

class SilentPlayer final : public workspace::VelkSoundPlayer {
public:
    QFuture<void> play(workspace::VelkSound) override { return QtFuture::makeReadyFuture(); }
};

struct DesktopFixture {
    StoreFixture f;
    std::unique_ptr<workspace::VelkSounds> sounds;
    std::unique_ptr<platform::AppLifecycle> lifecycle;
    std::unique_ptr<workspace::StoreActivitySource> source;
    std::unique_ptr<workspace::MemberActivity> activity;
    std::unique_ptr<workspace::OriginalVelkShellModel> shell;
    std::unique_ptr<QWidget> window;
    ui::Navigator* navigator = nullptr;
    ui::FakePlatformSettings* settings = nullptr;
    QWidget* shellPlace = nullptr;

    bool start() { return f.start(); }

    // A fresh store and window; with `withActivity`, an activity scope above
    // the shell's place.
    void reset(bool withActivity = true, QSize size = QSize(1280, 800))
    {
        window.reset();
        shell.reset();
        activity.reset();
        source.reset();
        f.reset();
        sounds = std::make_unique<workspace::VelkSounds>(*f.clock, *f.clock, std::make_unique<SilentPlayer>());
        workspace::VelkStoreOptions options = f.storeOptions();
        options.sounds = sounds.get();
        f.store = std::make_unique<workspace::VelkStore>(f.makeApi(), f.preferences, f.research, options);
        lifecycle = std::make_unique<platform::AppLifecycle>();
        source = std::make_unique<workspace::StoreActivitySource>(*f.store);
        activity = std::make_unique<workspace::MemberActivity>(*source, *lifecycle, *f.clock, *f.clock);

        window = std::make_unique<QWidget>();
        ui::applyVelkTheme(window.get(), ui::velkTheme(false, true));
        settings = new ui::FakePlatformSettings(window.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new ui::Navigator(window.get());
        column->addWidget(navigator);
        shellPlace = new QWidget;
        shellPlace->setObjectName(QStringLiteral("shell-place"));
        auto* placeColumn = new QVBoxLayout(shellPlace);
        placeColumn->setContentsMargins(0, 0, 0, 0);
        placeColumn->setSpacing(0);
        if (withActivity)
            new workspace::MemberActivityScope(activity.get(), shellPlace);
        navigator->setHome(shellPlace);
        window->resize(size);

        workspace::ShellServices services;
        services.timers = f.clock.get();
        services.popPushedPages = [this] { navigator->popToFirst(); };
        shell = std::make_unique<workspace::OriginalVelkShellModel>(f.store.get(), workspace::ShellInputs{}, services);
    }

    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Signs in and reads the activity once with `unread` unread updates.
    void signInWithUnread(int unread)
    {
        f.fake.on("GET", "/api/activity",
                  ScriptedReply::json(200, QByteArray("{\"items\":[],\"unread\":") + QByteArray::number(unread) + "}"));
        f.signIn(QStringLiteral("acc-1"));
        awaitTask(activity->refresh());
        // A read the activity started itself on signing in may still be running.
        QVERIFY(QTest::qWaitFor([this, unread] { return !activity->loading() && activity->unread() == unread; }));
    }

    void cleanup()
    {
        window.reset();
        shell.reset();
        activity.reset();
        QVERIFY(QTest::qWaitFor([this] { return f.store->api().readsInFlight() == 0; }));
    }
};

} // namespace velk::testing
