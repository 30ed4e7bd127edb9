/*
 * Runs the preset panel of one bot against a fake service, a real store, an in-memory clipboard
 * and scripted file choosers. Each test builds the panel with makePanel(), clicks one of its
 * buttons and answers the dialogs that follow, found by object name among the top-level widgets.
 * Results are read from the panel's message, the store, the recorded requests and the list of
 * loads the panel hands out. The panel takes the form's draft through a callback and reports a
 * chosen preset through another, so the form itself is not needed here. init() resets the shared
 * state before each test, and cleanup() deletes the window with the panel in it.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/core/bots/bot_presets.h"
#include "workspace/core/bots/bot_settings.h"
#include "workspace/ui/bots/settings/bot_settings_confirmation.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/components/support/text_clipboard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::ui::ActionDialog;
using velk::ui::BotSettingsPresets;
namespace models = velk::models;
namespace ws = velk::workspace;

namespace {

// Keeps the text in memory, so a test can read back what the panel copied without touching the
// system clipboard.
class PresetsTestClipboard final : public velk::ui::TextClipboard {
public:
    void setText(const QString& text) override { _text = text; }
    QString text() const override { return _text; }

private:
    QString _text;
};

// Answers the panel's file questions without showing a chooser. A test sets savePath or openPath
// before the click that leads to the question, and afterwards reads which file name or filter the
// panel passed in.
class PresetsTestFiles final : public velk::ui::PresetFileDialogs {
public:
    QString savePath;
    QString openPath;
    QString suggested;
    QString filter;
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString suggestedName) override
    {
        suggested = suggestedName;
        const QString path = savePath;
        co_return path;
    }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString nameFilter) override
    {
        filter = nameFilter;
        const QString path = openPath;
        co_return path;
    }
};

// Holds five keys, the number the library row shows as "5 settings". DisasterStop is false here
// and absent from the draft that init() builds, yet a saved preset is expected to carry it as
// false.
const Json presetsDefaults = Json::parse(
    R"({"StartingLots":0.01,"EnableMartingale":false,"EnableBasketSL":true,"AutoCloseAtSL":true,"DisasterStop":false})");
const Json presetsSchema = Json::parse(R"([{"name":"StartingLots","min":0.01,"max":5}])");

// Waits up to 3 seconds for a visible dialog with this object name and returns null if none comes.
// A check that a dialog does not appear therefore takes the full 3 seconds.
ActionDialog* presetsDialog(const QString& name)
{
    ActionDialog* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<ActionDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->objectName() == name) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        3000);
    return found;
}

// Turns a missing dialog or button into false, so the QVERIFY around the call fails at the step
// that went wrong instead of crashing on a null pointer.
bool presetsAnswer(const QString& dialogName, const QString& button)
{
    ActionDialog* dialog = presetsDialog(dialogName);
    if (!dialog) {
        return false;
    }
    auto* target = dialog->findChild<QPushButton*>(button);
    if (!target) {
        return false;
    }
    target->click();
    return true;
}

// Answers the name question that saving, sharing and publishing have in common. setText replaces
// whatever the field held before, so the result does not depend on a suggested name.
bool presetsName(const QString& name)
{
    ActionDialog* dialog = presetsDialog(QStringLiteral("presets-name-dialog"));
    if (!dialog) {
        return false;
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("presets-name-field"))->setText(name);
    dialog->findChild<QPushButton*>(QStringLiteral("input-accept"))->click();
    return true;
}

// Builds a preset in its stored form. The settings are the same defaults for each product, so
// presets in a test differ only by product, name and timeframe. The default M5 differs from the
// panel's M15, which shows whether a preset was written by the panel or put there by the test.
Json presetsStored(const char* product, const QString& name, const char* timeframe = "M5")
{
    Json preset = Json::parse(R"({"format":"quenzar.bot-settings","version":1})");
    preset["product"] = product;
    preset["name"] = models::jsonText(name);
    preset["timeframe"] = timeframe;
    preset["settings"] = presetsDefaults;
    return preset;
}

} // namespace

class TestBotSettingsPresets : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    PresetsTestClipboard clipboard;
    PresetsTestFiles files;
    std::unique_ptr<QWidget> window;
    // Created with window as its parent and deleted together with it, hence the plain pointer.
    BotSettingsPresets* panel = nullptr;
    Json draft;
    // What the panel handed to its load callback, in order. Nothing is applied, so the size of the
    // list tells how many loads really went through.
    QList<std::pair<Json, QString>> loads;
    bool mayPublish = false;

    QPushButton* button(const char* name) const { return panel->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // Registers the reply before building the panel, because the panel asks for the company preset
    // as soon as it exists.
    void makePanel(const QByteArray& presetsReply = R"({"company":null,"canPublish":false})")
    {
        f.fake.on("GET", "/api/bots/presets", ScriptedReply::json(200, presetsReply));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        // The first callback copies draft at the moment the panel asks, so a test may change draft
        // after the panel is built. The second one only records.
        panel = new BotSettingsPresets(
            *f.store, QStringLiteral("orvane-quick-scalp"), QStringLiteral("M15"), presetsDefaults, presetsSchema,
            [this] { return std::optional<Json>(draft); },
            [this](const Json& settings, const QString& timeframe) { loads.append({settings, timeframe}); }, true,
            clipboard, files, window.get());
        window->show();
        // The request being recorded does not mean that its reply has been handled, so a short
        // wait follows to let the panel take in the company preset and the right to publish.
        QTRY_COMPARE(f.fake.requestsTo("/api/bots/presets").size(), 1);
        QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        draft = Json::parse(R"({"StartingLots":0.02,"EnableMartingale":false,"EnableBasketSL":true,"AutoCloseAtSL":true})");
        loads.clear();
        mayPublish = false;
        // Answers only the POST that publishes a preset. For other requests it returns nullopt,
        // which leaves the GET to the reply registered in makePanel(). mayPublish is read when the
        // request arrives, so a test can set it after init().
        f.fake.onRequest([this](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST" && request.path == QLatin1String("/api/bots/presets")) {
                if (!mayPublish) {
                    return ScriptedReply::json(403, R"({"message":"Only the desk may publish company defaults."})");
                }
                const Json body = models::decodeJson(request.body);
                // Accepts by sending the posted preset back as revision 1, which the panel then
                // takes as its company default.
                Json reply = Json::object();
                reply["company"] = {{"revision", 1}, {"preset", body["preset"]}};
                return ScriptedReply::json(200, models::encodeJson(reply));
            }
            return std::nullopt;
        });
    }
    void cleanup()
    {
        // Deletes the panel as a child of the window; the pointer is cleared afterwards because it
        // would dangle.
        window.reset();
        panel = nullptr;
    }

    // Saving stays unfinished for as long as its name dialog is open, which gives the test time to
    // look at the busy state. Cancelling must end that state without leaving a message.
    void busyWhileAnActionRuns()
    {
        makePanel();
        QVERIFY(!button("presets-publish")->isVisible());
        button("presets-save")->click();
        QVERIFY(presetsDialog(QStringLiteral("presets-name-dialog")));
        for (const char* name : {"presets-library", "presets-save", "presets-import", "presets-share"}) {
            QVERIFY2(!button(name)->isEnabled(), name);
        }
        QVERIFY(panel->findChild<QLabel*>(QStringLiteral("presets-busy"))->isVisible());
        QVERIFY(presetsAnswer(QStringLiteral("presets-name-dialog"), QStringLiteral("input-cancel")));
        QTRY_VERIFY(button("presets-save")->isEnabled());
        QVERIFY(!panel->findChild<QLabel*>(QStringLiteral("presets-busy"))->isVisible());
        QVERIFY(!panel->message());

        panel->setActionsEnabled(false);
        // click() on a disabled button emits nothing, so no name dialog may follow.
        button("presets-save")->click();
        QTest::qWait(50);
        QVERIFY(!presetsDialog(QStringLiteral("presets-name-dialog")));
    }

    void savesTheBrokerStopAsOff()
    {
        // The draft is the form's validated draft: the broker stop is off and
        // the send-time rules would drop it.
        QVERIFY(!ws::velkBotSettings(QStringLiteral("orvane-quick-scalp"), draft).contains("DisasterStop"));
        makePanel();
        button("presets-save")->click();
        // The blanks around the name are trimmed: "  Calm  " is stored as "Calm".
        QVERIFY(presetsName(QStringLiteral("  Calm  ")));
        QTRY_VERIFY(panel->message());
        QCOMPARE(*panel->message(), QStringLiteral("Personal preset saved on this device. No settings were applied."));
        const auto stored = f.store->botPresets();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0]["name"], Json("Calm"));
        QCOMPARE(stored[0]["timeframe"], Json("M15"));
        QCOMPARE(stored[0]["settings"]["DisasterStop"], Json(false));
    }

    // The limit of 30 counts presets across bots: 29 belong to another product and one to this
    // bot, so a new name is refused although this bot has a single preset.
    void fullListRefusesNewNamesButReplaces()
    {
        for (int i = 0; i < 29; ++i) {
            awaitTask(f.store->saveBotPreset(presetsStored("orvane-semi-auto", QStringLiteral("Semi %1").arg(i))));
        }
        awaitTask(f.store->saveBotPreset(presetsStored("orvane-quick-scalp", QStringLiteral("Calm"))));
        makePanel();
        button("presets-save")->click();
        QVERIFY(presetsName(QStringLiteral("Fresh")));
        QTRY_VERIFY(panel->message());
        QCOMPARE(*panel->message(), QStringLiteral("Keep up to 30 personal presets. Remove an older preset first."));

        button("presets-save")->click();
        // A name this bot already uses leads to a question about replacing it, and the count stays
        // at 30.
        QVERIFY(presetsName(QStringLiteral("Calm")));
        QVERIFY(presetsAnswer(QStringLiteral("presets-replace-dialog"), QStringLiteral("confirm-action")));
        // Compares the text and not just the presence of a message, because the refusal of the
        // first attempt may still be standing when the wait begins.
        QTRY_VERIFY(panel->message()
                    && *panel->message() == QStringLiteral("Personal preset saved on this device. No settings were applied."));
        QCOMPARE(f.store->botPresets().size(), std::size_t(30));
        // "Calm" was saved last with M5, so finding M15 at the end of the list proves that the
        // entry was replaced by the panel's version.
        QCOMPARE(f.store->botPresets().back()["timeframe"], Json("M15"));
    }

    // Stores one preset for another bot and one for this bot, and lets the service supply a
    // company preset. The library must show one personal row, and picking it must ask before
    // anything is loaded.
    void libraryListsThisBotAndLoads()
    {
        awaitTask(f.store->saveBotPreset(presetsStored("orvane-semi-auto", QStringLiteral("Other bot"))));
        awaitTask(f.store->saveBotPreset(presetsStored("orvane-quick-scalp", QStringLiteral("Mine"), "H1")));
        Json company = Json::object();
        company["revision"] = 4;
        company["preset"] = presetsStored("orvane-quick-scalp", QStringLiteral("Desk"));
        Json reply = Json::object();
        reply["company"] = company;
        reply["canPublish"] = false;
        makePanel(models::encodeJson(reply));
        // The company row needs the parsed reply, so the library is opened only once the panel
        // holds it.
        QTRY_VERIFY(panel->company());
        button("presets-library")->click();
        ActionDialog* library = presetsDialog(QStringLiteral("presets-library-dialog"));
        QVERIFY(library);
        QCOMPARE(library->width(), 460);
        const auto rows = library->findChildren<QPushButton*>(QStringLiteral("presets-personal-row"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->findChild<QLabel*>(QStringLiteral("preset-row-name"))->text(), QStringLiteral("Mine"));
        // Built from the preset itself: its timeframe H1 and the five keys of presetsDefaults.
        QCOMPARE(rows[0]->findChild<QLabel*>(QStringLiteral("preset-row-subtitle"))->text(),
                 QStringLiteral("H1 \u00b7 5 settings"));
        auto* companyRow = library->findChild<QPushButton*>(QStringLiteral("presets-company-row"));
        QCOMPARE(companyRow->findChild<QLabel*>(QStringLiteral("preset-row-subtitle"))->text(),
                 QStringLiteral("Revision 4 \u00b7 fills a draft"));
        rows[0]->click();
        ActionDialog* load = presetsDialog(QStringLiteral("presets-load-dialog"));
        QVERIFY(load);
        QCOMPARE(load->windowTitle(), QStringLiteral("Load Mine?"));
        load->findChild<QPushButton*>(QStringLiteral("confirm-action"))->click();
        QTRY_COMPARE(loads.size(), 1);
        QCOMPARE(loads[0].second, QStringLiteral("H1"));
        QCOMPARE(loads[0].first, presetsDefaults);
        QCOMPARE(*panel->message(), QStringLiteral("Preset loaded into your draft. Review it before applying."));

        // Removing closes the library without loading anything.
        button("presets-library")->click();
        library = presetsDialog(QStringLiteral("presets-library-dialog"));
        QVERIFY(library);
        // "Mine" is the only personal row, so the first remove button found belongs to it.
        library->findChild<QToolButton*>(QStringLiteral("presets-remove"))->click();
        QVERIFY(presetsAnswer(QStringLiteral("presets-remove-dialog"), QStringLiteral("confirm-action")));
        QTRY_VERIFY(!panel->busy());
        // Still the one load from above: removing a preset must not add another.
        QCOMPARE(loads.size(), 1);
        QCOMPARE(f.store->botPresets().size(), std::size_t(1));
        QCOMPARE(f.store->botPresets()[0]["name"], Json("Other bot"));
    }

    void publishes_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allowed") << true;
        QTest::newRow("refused by the service") << false;
    }

    // Runs the same steps with the service accepting and refusing. The button shows in both cases,
    // since canPublish comes from the GET while the outcome depends on the answer to the POST.
    void publishes()
    {
        QFETCH(bool, allowed);
        mayPublish = allowed;
        makePanel(R"({"company":null,"canPublish":true})");
        QTRY_VERIFY(button("presets-publish")->isVisible());
        button("presets-publish")->click();
        QVERIFY(presetsName(QStringLiteral("Desk")));
        QVERIFY(presetsAnswer(QStringLiteral("presets-publish-dialog"), QStringLiteral("confirm-action")));
        QTRY_VERIFY(panel->message());
        // The list also holds the GET sent when the panel was built, so the POST is looked for at
        // the end.
        const auto posts = f.fake.requestsTo("/api/bots/presets");
        QCOMPARE(posts.last().method, QByteArray("POST"));
        const Json body = models::decodeJson(posts.last().body);
        // The GET reported no company preset, and the request then names revision 0 as the one it
        // builds on.
        QCOMPARE(body["revision"], Json(0));
        QCOMPARE(body["confirm"], Json(true));
        QCOMPARE(body["preset"]["name"], Json("Desk"));
        // On a refusal the panel shows the sentence from the body of the 403 reply, not one of its
        // own.
        QCOMPARE(*panel->message(), allowed ? QStringLiteral("Company default published. Existing accounts were not changed.")
                                            : QStringLiteral("Only the desk may publish company defaults."));
        QCOMPARE(panel->company().has_value(), allowed);
    }

    // Takes one preset through the clipboard, a file and back into the draft, with failing files
    // in between. The steps depend on each other: the copied code is compared with the exported
    // file, and that file is imported near the end.
    void sharesAndImportsFiles()
    {
        QTemporaryDir folder;
        makePanel();
        // Grabbed only when the variable is set. Dark comes first, so the panel is left in the
        // light theme for the steps below.
        if (!qEnvironmentVariableIsEmpty("VELK_SCREENSHOT_DIR")) {
            for (bool dark : {true, false}) {
                velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
                QTest::qWait(50);
                // Without a layout around it the panel keeps its first size.
                panel->adjustSize();
                velk::testing::saveScreenshot(window->grab().toImage(),
                                              dark ? QStringLiteral("presets_panel_dark") : QStringLiteral("presets_panel"));
            }
        }
        button("presets-share")->click();
        QVERIFY(presetsName(QStringLiteral("Shared")));
        if (ActionDialog* shown = presetsDialog(QStringLiteral("presets-share-dialog")))
            velk::testing::saveScreenshot(shown->grab().toImage(), QStringLiteral("presets_share"));
        QVERIFY(presetsAnswer(QStringLiteral("presets-share-dialog"), QStringLiteral("share-copy")));
        QTRY_VERIFY(!panel->busy());
        // The copied code is indented JSON that begins with the format key. It is kept for the
        // comparison with the file and for the pasted code at the end.
        const QString code = clipboard.text();
        QVERIFY(code.startsWith(QStringLiteral("{\n  \"format\"")));

        files.savePath = folder.filePath(QStringLiteral("out.json"));
        button("presets-share")->click();
        QVERIFY(presetsName(QStringLiteral("Shared")));
        QVERIFY(presetsAnswer(QStringLiteral("presets-share-dialog"), QStringLiteral("share-export")));
        QTRY_VERIFY(!panel->busy());
        QCOMPARE(files.suggested, QStringLiteral("orvane-quick-scalp.quenzar.json"));
        QCOMPARE(*panel->message(), QStringLiteral("Preset file exported. No Bot settings were applied."));
        QFile exported(files.savePath);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // Copying and exporting must give the same text byte for byte, the file being its UTF-8
        // form.
        QCOMPARE(exported.readAll(), code.toUtf8());
        // savePath is pointed at a failing target next, and the good file is needed again for the
        // import.
        const QString exportedPath = files.savePath;

        // A write that cannot happen shows its error and leaves no file.
        files.savePath = folder.filePath(QStringLiteral("missing/out.json"));
        button("presets-share")->click();
        QVERIFY(presetsName(QStringLiteral("Shared")));
        QVERIFY(presetsAnswer(QStringLiteral("presets-share-dialog"), QStringLiteral("share-export")));
        QTRY_VERIFY(!panel->busy());
        QVERIFY(panel->message()->startsWith(QStringLiteral("The preset file could not be saved (")));
        QVERIFY(!QFile::exists(files.savePath));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.json")});

        // A file larger than 32 KB is refused before it is read, JSON or not.
        QFile big(folder.filePath(QStringLiteral("big.json")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 40 * 1024 is 40960 bytes, over the limit of 32768. The content is not JSON either, so
        // the size message proves that the size was checked first.
        big.write(QByteArray(40 * 1024, 'x'));
        big.close();
        files.openPath = big.fileName();
        button("presets-import")->click();
        QVERIFY(presetsAnswer(QStringLiteral("presets-code-dialog"), QStringLiteral("input-choose-file")));
        QTRY_VERIFY(panel->message());
        QCOMPARE(files.filter, QStringLiteral("Quenzar settings (*.json)"));
        QCOMPARE(*panel->message(), QStringLiteral("Choose a preset smaller than 32 KB."));

        // Invalid UTF-8 is refused with the JSON sentence; the exported file loads.
        QFile broken(folder.filePath(QStringLiteral("broken.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The byte 0xFF cannot occur in UTF-8, while the rest of the text would be valid JSON.
        // Decoding that quietly replaced the byte would let the file through.
        broken.write("{\"name\":\"\xff\"}");
        broken.close();
        files.openPath = broken.fileName();
        button("presets-import")->click();
        QVERIFY(presetsAnswer(QStringLiteral("presets-code-dialog"), QStringLiteral("input-choose-file")));
        QTRY_VERIFY(panel->message()
                    && *panel->message() == QStringLiteral("This settings code is not valid JSON. Copy it again in full."));

        files.openPath = exportedPath;
        button("presets-import")->click();
        QVERIFY(presetsAnswer(QStringLiteral("presets-code-dialog"), QStringLiteral("input-choose-file")));
        // A valid file still goes through the same confirmation as a preset from the library
        // before it reaches the draft.
        QVERIFY(presetsAnswer(QStringLiteral("presets-load-dialog"), QStringLiteral("confirm-action")));
        QTRY_COMPARE(loads.size(), 1);
        QCOMPARE(loads[0].first["DisasterStop"], Json(false));

        // A pasted code that does not fit is refused with the check's sentence.
        button("presets-import")->click();
        ActionDialog* codeDialog = presetsDialog(QStringLiteral("presets-code-dialog"));
        QVERIFY(codeDialog);
        // Only the product name changes, so the code remains well-formed JSON and is refused for
        // belonging to another bot.
        QString other = code;
        other.replace(QStringLiteral("orvane-quick-scalp"), QStringLiteral("orvane-semi-auto"));
        codeDialog->findChild<QPlainTextEdit*>(QStringLiteral("presets-code-field"))->setPlainText(other);
        codeDialog->findChild<QPushButton*>(QStringLiteral("input-accept"))->click();
        QTRY_VERIFY(panel->message()
                    && *panel->message() == QStringLiteral("Choose a compatible Quenzar settings preset for this Bot."));
    }
};

VELK_TEST_MAIN(TestBotSettingsPresets)
#include "test_bot_settings_presets.moc"
