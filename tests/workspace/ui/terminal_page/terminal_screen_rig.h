#pragma once

// The chart terminal on a screen: the loopback service of TerminalRig with
// the workspace documents kept as the service keeps them (revisions, a 409
// for a stale one, scripted failures), a store whose sounds play into a
// recording player, a recording haptic, and a window whose navigator holds
// a place (with or without the member activity scope) that shows the
// terminal page.

#include "tests/support/store_fixture.h"
#include "tests/workspace/ui/terminal_page/terminal_page_rig.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/core/platform/haptic_feedback.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/terminal_page/terminal_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QHash>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace velk::testing {

// Workspace documents with revisions: a GET gives the value and revision, a
// PUT carrying the stored revision stores its value under the next one, a
// PUT with another revision gets 409.
class TerminalDocuments {
public:
    struct Stored {
        Json value = Json::object();
        qint64 revision = 1;
    };

    QHash<QString, Stored> documents;
    // Statuses the next PUTs of a document get instead of being stored, in order.
    QHash<QString, QList<int>> putFailures;

    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        if (request.path != QStringLiteral("/api/workspace")) {
            return std::nullopt;
        }
        const QString key = request.queryValue(QStringLiteral("key"));
        Stored& stored = documents[key];
        if (request.method == "GET") {
            return ScriptedReply::json(
                200, models::encodeJson(Json{{"value", stored.value}, {"revision", stored.revision}}));
        }
        if (request.method != "PUT") {
            return std::nullopt;
        }
        if (QList<int>& failures = putFailures[key]; !failures.isEmpty()) {
            const int status = failures.takeFirst();
            return ScriptedReply::json(status, R"({"error":"The workspace service refused the save."})");
        }
        const Json body = models::decodeJson(request.body);
        if (models::field(body, "revision") != Json(stored.revision)) {
            return ScriptedReply::json(409, R"({"error":"Saved elsewhere meanwhile."})");
        }
        stored.value = models::field(body, "value");
        ++stored.revision;
        return ScriptedReply::json(200, models::encodeJson(Json{{"ok", true}, {"revision", stored.revision}}));
    }

    // Another device saved the document.
    void changeElsewhere(const QString& key, Json value)
    {
        documents[key].value = std::move(value);
        ++documents[key].revision;
    }
};

inline QList<RecordedRequest> documentRequests(FakeService& fake, const QByteArray& method, const QString& key)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requestsTo("/api/workspace")) {
        if (request.method == method && request.queryValue(QStringLiteral("key")) == key) {
            found.append(request);
        }
    }
    return found;
}

class RecordingSoundPlayer final : public workspace::VelkSoundPlayer {
public:
    explicit RecordingSoundPlayer(QList<workspace::VelkSound>& played) : _played(played) {}
    QFuture<void> play(workspace::VelkSound sound) override
    {
        _played.append(sound);
        return QtFuture::makeReadyFuture();
    }

private:
    QList<workspace::VelkSound>& _played;
};

class RecordingHaptics final : public platform::HapticFeedback {
public:
    void heavyImpact() override { ++impacts; }
    int impacts = 0;
};

struct TerminalScreen {
    explicit TerminalScreen(StoreFixture& fixture) : f(fixture), rig(fixture) {}

    StoreFixture& f;
    TerminalRig rig;
    TerminalDocuments documents;
    QList<workspace::VelkSound> played;
    std::unique_ptr<workspace::VelkSounds> sounds;
    std::shared_ptr<RecordingHaptics> haptics = std::make_shared<RecordingHaptics>();
    std::unique_ptr<workspace::StoreActivitySource> source;
    std::unique_ptr<workspace::MemberActivity> activity;
    std::unique_ptr<QWidget> window;
    ui::Navigator* navigator = nullptr;
    QWidget* place = nullptr;
    ui::chart_terminal::TerminalPage* page = nullptr;

    ui::chart_terminal::TerminalPageState& state() { return page->state(); }

    // Made after the fixture's reset (which drops the service's handlers):
    // a store with recorded sounds, signed in on "acc-1"; the page is not
    // made yet.
    void prepare()
    {
        sounds = std::make_unique<workspace::VelkSounds>(*f.clock, *f.clock,
                                                         std::make_unique<RecordingSoundPlayer>(played));
        workspace::VelkStoreOptions options = f.storeOptions();
        options.sounds = sounds.get();
        f.store = std::make_unique<workspace::VelkStore>(f.makeApi(), f.preferences, f.research, options);
        rig.before = [this](const RecordedRequest& request) { return documents.answer(request); };
        f.fake.on("GET", "/api/activity", ScriptedReply::json(200, R"({"items":[],"unread":0})"));
        f.signIn(QStringLiteral("acc-1"));
    }

    // Shows the page in a `size` window, with the activity scope above it when
    // `withActivity`, and waits for its first chart reply. The theme sits on
    // the window, or, as in the program, on the navigator under a window that
    // carries none (`themedWindow` false).
    bool open(bool withActivity, QSize size = QSize(1440, 900), bool dark = false, bool themedWindow = true)
    {
        if (withActivity) {
            source = std::make_unique<workspace::StoreActivitySource>(*f.store);
            activity = std::make_unique<workspace::MemberActivity>(*source, *f.lifecycle, *f.clock, *f.clock);
        }
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new ui::Navigator(window.get());
        ui::applyVelkTheme(themedWindow ? window.get() : static_cast<QWidget*>(navigator), ui::velkTheme(dark, true));
        navigator->setAnimationsEnabled(false);
        column->addWidget(navigator);
        place = new QWidget;
        auto* placeColumn = new QVBoxLayout(place);
        placeColumn->setContentsMargins(0, 0, 0, 0);
        if (activity) {
            new workspace::MemberActivityScope(activity.get(), place);
        }
        page = new ui::chart_terminal::TerminalPage(
            ui::chart_terminal::TerminalPageInputs{f.store.get(), std::nullopt, true}, f.lifecycle.get());
        page->state()._haptics = haptics;
        // No candle archive unless a test gives the state a root of its own.
        page->state()._archiveRoot.clear();
        placeColumn->addWidget(page);
        navigator->setHome(place);
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return false;
        }
        return QTest::qWaitFor([this] { return rig.posts().size() >= 1 && !state()._loading; });
    }

    ~TerminalScreen()
    {
        window.reset();
        if (activity) {
            activity->dispose();
        }
        activity.reset();
        source.reset();
        // The store points at the recorded sounds: it goes first.
        f.store.reset();
    }
};

} // namespace velk::testing
