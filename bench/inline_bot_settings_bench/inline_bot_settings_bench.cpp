// The bot page rebuilds its settings form with fresh parameters on every
// poll. Two rebuilds of an open Semi Auto form of 60 fields (the shipped
// schema and four more), each followed by the layout it causes:
// - BM_UnchangedPoll: new parameters that change nothing visible; goal well
//   under one frame (16 ms);
// - BM_NewSavedRevision: a clean form whose saved revision moves on, so the
//   draft and every field text are restored.

#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/sample_network_blocked.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/bots/settings/inline_bot_settings.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using velk::Json;
namespace models = velk::models;
namespace ws = velk::workspace;
using velk::ui::InlineBotSettings;

// Keeps the benchmark off the system clipboard: writes are dropped and reads are empty.
class BenchClipboard final : public velk::ui::TextClipboard {
public:
    void setText(const QString&) override {}
    QString text() const override { return {}; }
};

// Both choices finish at once with an empty path, so no dialog can open and hold up the run.
class BenchFiles final : public velk::ui::PresetFileDialogs {
public:
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString) override { co_return QString(); }
};

// Finds the shipped configuration relative to this source file, so the source tree must be there
// at run time. If the file cannot be opened the result is an empty object, and the form is then
// filled with generated fields alone.
Json benchConfig()
{
    const QString here = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    QFile file(here + QStringLiteral("/../../app/auth/assets/mobile-config.json"));
    return file.open(QIODevice::ReadOnly) ? models::decodeJson(file.readAll()) : Json::object();
}

// A form with all it needs, kept in memory or in a temporary folder. The order of the members
// matters: they are destroyed from last to first, so the window and the form inside it go before
// the store, clipboard, dialogs and clock they use.
struct BenchForm {
    velk::platform::ManualClock clock;
    QTemporaryDir folder;
    std::unique_ptr<ws::VelkStore> store;
    BenchClipboard clipboard;
    BenchFiles files;
    std::unique_ptr<QScrollArea> window;
    InlineBotSettings* form = nullptr;
    InlineBotSettings::Parameters parameters;

    BenchForm()
    {
        ws::VelkApiOptions apiOptions;
        apiOptions.tradingVault = std::make_shared<ws::MemorySessionVault>();
        // The API gets a blocked network and vaults held in memory, so a run depends on no service
        // and leaves no session behind.
        auto api = std::make_unique<ws::VelkApi>(std::make_shared<ws::SampleNetworkBlocked>(),
                                                 std::make_shared<ws::MemorySessionVault>(), clock, clock,
                                                 apiOptions);
        auto preferences = std::make_shared<ws::SecureDevicePreferences>(
            std::make_shared<velk::platform::MemorySecureStore>());
        auto research = std::make_shared<ws::ResearchCache>([path = folder.path()] { return path; });
        store = std::make_unique<ws::VelkStore>(std::move(api), preferences, research,
                                                ws::VelkStoreOptions{.clock = &clock});

        const Json config = benchConfig();
        Json schema = config.contains("semiFields") ? config["semiFields"] : Json::array();
        Json values = config.contains("semi") ? config["semi"] : Json::object();
        // Tops the schema up to 60 fields so that the load stays the same. With 56 shipped fields
        // it adds BenchSetting56 to BenchSetting59, each with its own number as value, inside the
        // range 0 to 1000. A schema of 60 or more gets none.
        for (int i = schema.size(); i < 60; ++i) {
            const std::string name = "BenchSetting" + std::to_string(i);
            schema.push_back(Json{{"name", name}, {"group", "Display"}, {"min", 0}, {"max", 1000}});
            values[name] = i;
        }
        parameters.botId = QStringLiteral("orvane-semi-auto");
        parameters.settingsSchema = schema;
        parameters.savedValues = values;
        // The saved values equal the defaults and the revision is 1, the state that
        // BM_UnchangedPoll repeats.
        parameters.defaultValues = values;
        parameters.savedRevision = 1;
        parameters.selectedSymbol = QStringLiteral("XAUUSD");
        parameters.selectedTimeframe = QStringLiteral("M5");
        parameters.store = store.get();
        parameters.header = new QLabel(QStringLiteral("XAUUSD · M5"));
        parameters.onApply = [](Json, qint64) -> QCoro::Task<bool> { co_return true; };

        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(false, true));
        form = new InlineBotSettings(parameters, {&clipboard, &files});
        // The scroll area takes ownership of the form; the form pointer kept here only refers to
        // it.
        window->setWidget(form);
        window->resize(1000, 900);
        window->show();
        // Opens the advanced section and each group, so that their fields take part in the layout
        // being timed.
        form->advancedSection()->setExpanded(true);
        for (const QString& group : form->groupNames()) {
            form->groupCard(group)->setExpanded(true);
        }
        // Finishes the first layout here, so that it is not charged to the first timed round.
        settle();
    }

    // A poll's parameters: the same state, decoded afresh.
    InlineBotSettings::Parameters poll(qint64 revision)
    {
        // Starts from the form's present parameters, so only the schema, the saved values and the
        // revision are replaced. The two JSON values go through text and back, which gives equal
        // content in newly built objects, as a decoded reply would.
        InlineBotSettings::Parameters next = form->parameters();
        next.settingsSchema = models::decodeJson(QByteArray::fromStdString(parameters.settingsSchema.dump()));
        next.savedValues = models::decodeJson(QByteArray::fromStdString(parameters.savedValues.dump()));
        next.savedRevision = revision;
        return next;
    }

    // Delivers the waiting layout requests of all widgets at once, without running the event loop,
    // so paints and timers stay out of the figure. The second call handles requests still queued
    // after the first.
    static void settle()
    {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

void BM_UnchangedPoll(benchmark::State& state)
{
    BenchForm bench;
    for (auto _ : state) {
        // Decoding the poll's parameters is kept off the clock; what is timed is setParameters()
        // and the layout that follows it.
        state.PauseTiming();
        // Revision 1 is the one the form was built with, so neither the values nor the revision
        // differ from what it already has.
        InlineBotSettings::Parameters next = bench.poll(1);
        state.ResumeTiming();
        bench.form->setParameters(std::move(next));
        BenchForm::settle();
    }
}
BENCHMARK(BM_UnchangedPoll)->Unit(benchmark::kMicrosecond);

// The revision goes up by one each round and is never reused, so the form sees a newer save each
// time. Nothing edits the form between rounds, so it has no draft changes of its own.
void BM_NewSavedRevision(benchmark::State& state)
{
    BenchForm bench;
    qint64 revision = 1;
    for (auto _ : state) {
        state.PauseTiming();
        InlineBotSettings::Parameters next = bench.poll(++revision);
        // Alternates the value so that each poll differs from the one before: revision 2 gives
        // 0.03, revision 3 gives 0.02, revision 4 gives 0.03 again. Only this poll's copy is
        // changed; the parameters that poll() decodes from stay as built.
        next.savedValues["StartingLots"] = revision % 2 ? 0.02 : 0.03;
        state.ResumeTiming();
        bench.form->setParameters(std::move(next));
        BenchForm::settle();
    }
}
BENCHMARK(BM_NewSavedRevision)->Unit(benchmark::kMicrosecond);

} // namespace

// The form is made of widgets, so this runs under a QApplication; a QGuiApplication would not be
// enough.
int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
