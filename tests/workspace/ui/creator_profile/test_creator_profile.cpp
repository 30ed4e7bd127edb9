/*
 * Drives the creator profile page and its editor against a fake service, from the first read to
 * saved pictures. Helpers sign in, script the replies, show the page with a queued file chooser
 * and run the event loop until a read, an editor or a pick is ready. The tests then use the page's
 * own buttons and read back the recorded requests, whose order and bodies prove what was saved.
 * Before each test the store is reset and the chooser replaced, so no queued file carries over.
 */
#include "tests/support/recording_url_opener.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/profile_picture/profile_picture.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/creator_profile/creator_profile.h"
#include "workspace/ui/creator_profile/creator_profile_editor.h"
#include "workspace/ui/creator_profile/creator_profile_page.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

// Hands out the files it was given, one per question, and counts the questions.
class QueuedChooser final : public FeedFileChooser {
public:
    // The question is recorded before the queue is looked at, so asks also counts questions that
    // got no file. An empty queue gives an empty list; the check is needed because takeFirst()
    // must not be called on an empty list.
    QCoro::Task<QStringList> choose(FeedFileAsk ask) override
    {
        asks.append(ask);
        if (files.isEmpty())
            co_return QStringList();
        co_return QStringList{files.takeFirst()};
    }

    // Used up from the front, so a test lists its files in the order of its picks.
    QStringList files;
    QList<FeedFileAsk> asks;
};

// Writes a picture of one colour into the folder and returns its path; a file of the same name is
// replaced.
QString pictureFile(const QTemporaryDir& folder, const QString& name, QColor colour, QSize size = QSize(40, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder.filePath(name);
    image.save(path, "PNG");
    return path;
}

// The picture data an upload is expected to carry. It goes through the same preparation as the
// program's own, so the tests compare with the prepared bytes and not with the file as it was on
// disk.
QString preparedData(const QString& path, const QString& kind)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(workspace::prepareProfilePictureNow(file.readAll(), kind).bytes.toBase64());
}

Json bodyOf(const testing::RecordedRequest& request) { return Json::parse(request.body.toStdString()); }

} // namespace

class CreatorProfileTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Shared by all tests of the class and not emptied between them, so a test must expect files
    // left by an earlier one.
    QTemporaryDir folder;
    // Each page made by page() shares this chooser, so a test can queue files after the page is
    // already open.
    std::shared_ptr<QueuedChooser> chooser;

    // Signs in and scripts the service for an ordinary account; a test passes its own profile JSON
    // to change what the page reads. The replies are cleared after signing in, so that only those
    // set here, and any a test adds later, are in force.
    void serve(const QByteArray& profile = R"({"profile":{"name":"Dara Sok"}})")
    {
        f.signIn();
        f.fake.clearReplies();
        f.fake.on("GET", "/api/custom-velk", ScriptedReply::json(200, profile));
        // Texts and pictures are posted to the same address and told apart by "action" in the
        // body, so this one reply accepts both.
        f.fake.on("POST", "/api/custom-velk", ScriptedReply::json(200, R"({"ok":true})"));
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
    }

    // Puts the test's chooser into the options, whatever they held, so no real file dialog can
    // open. The size of 1200 by 900 is large enough for the wide layout that one test checks.
    std::unique_ptr<NativeCreatorProfile> page(NativeCreatorProfileOptions options = {})
    {
        options.pictureChooser = chooser;
        auto view = std::make_unique<NativeCreatorProfile>(f.store.get(), std::move(options));
        view->resize(1200, 900);
        view->show();
        return view;
    }

    // Runs the event loop until the first read has ended, and gives false on a timeout, so callers
    // must check the result.
    static bool loaded(NativeCreatorProfile& view) { return QTest::qWaitFor([&] { return view.loaded(); }); }

    // Opens the editor and waits for it.
    static CreatorProfileEditor* editor(NativeCreatorProfile& view)
    {
        // The task is held but not awaited; what counts is the moment the editor exists. The
        // result is null on a timeout.
        auto editing = view.edit();
        Q_UNUSED(editing);
        if (!QTest::qWaitFor([&] { return view.editor() != nullptr; }))
            return nullptr;
        return view.editor();
    }

    // Picks one file for the given kind and waits until the editor is idle and its button can be
    // pressed again. True means only that the pick has ended: a refused file gives true as well,
    // and the test has to look at error() or pending().
    static bool picked(CreatorProfileEditor& editor, const QString& kind)
    {
        auto picking = editor.pick(kind);
        Q_UNUSED(picking);
        return QTest::qWaitFor([&] { return editor.busy().isEmpty() && editor.pictureButton(kind)->isEnabled(); });
    }

    // Reads and saves alike, in the order they arrived; the tests rely on that order.
    QList<testing::RecordedRequest> profileRequests() const { return f.fake.requestsTo("/api/custom-velk"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(f.start());
        QVERIFY(folder.isValid());
    }

    // Qt Test runs this before each test function and again before each data row.
    void init()
    {
        f.reset();
        chooser = std::make_shared<QueuedChooser>();
    }

    void savesTextsThenPicturesInTheirFirstOrder()
    {
        serve();
        auto view = page();
        QVERIFY(loaded(*view));
        CreatorProfileEditor* edit = editor(*view);
        QVERIFY(edit);
        QCOMPARE(edit->nameField()->text(), QStringLiteral("Dara Sok"));
        // The capitals check that the handle is sent in lower case, as "mix_case".
        edit->handleField()->setText(QStringLiteral("Mix_Case"));
        // Splitting at line ends gives "a", " ", "b" and an empty last piece. The empty piece is
        // dropped, but the line with one space is kept, as the expected body shows.
        edit->linksField()->setPlainText(QStringLiteral("a\n \nb\n"));
        edit->setAvatar(QStringLiteral("teal"));

        const QString photo = pictureFile(folder, QStringLiteral("p1.png"), Qt::red);
        const QString cover = pictureFile(folder, QStringLiteral("c.png"), Qt::green, QSize(80, 40));
        const QString second = pictureFile(folder, QStringLiteral("p2.png"), Qt::blue);
        // One file for each pick below: photo, cover, then photo again. The second photo replaces
        // the first but keeps its place ahead of the cover.
        chooser->files = {photo, cover, second};
        // With no picture waiting there is nothing to consent to, so the box is hidden.
        QVERIFY(!edit->consentBox()->isVisibleTo(edit));
        QVERIFY(picked(*edit, QStringLiteral("photo")));
        QCOMPARE(edit->pictureButton(QStringLiteral("photo"))->text(), QStringLiteral("New photo ready"));
        QCOMPARE(edit->pictureButton(QStringLiteral("cover"))->text(), QStringLiteral("Choose cover"));
        QVERIFY(picked(*edit, QStringLiteral("cover")));
        QVERIFY(picked(*edit, QStringLiteral("photo")));
        QCOMPARE(chooser->asks.constFirst().group, QStringLiteral("Pictures"));
        QCOMPARE(chooser->asks.constFirst().extensions.size(), 6);

        // A pending picture asks for consent before anything is sent.
        QVERIFY(edit->consentBox()->isVisibleTo(edit));
        QVERIFY(!edit->saveButton()->isEnabled());
        edit->consentBox()->setChecked(true);
        QVERIFY(edit->saveButton()->isEnabled());

        // Forgets the reads made so far, so that the counts below start at the save.
        f.fake.clearRequests();
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view->editor() == nullptr; }));
        const auto requests = profileRequests();
        // The texts, the photo, the cover and the read that follows: four requests for three
        // picks, because the replaced photo is never sent.
        QCOMPARE(requests.size(), 4);
        const Json texts = bodyOf(requests[0]);
        // The whole profile is sent, untouched fields included: the name as it was read, and an
        // empty bio.
        QCOMPARE(texts, Json::parse(R"({"action":"profile","name":"Dara Sok","handle":"mix_case","bio":"",
                                        "avatar":"teal","links":["a"," ","b"]})"));
        const Json first = bodyOf(requests[1]);
        QCOMPARE(QString::fromStdString(first["kind"].get<std::string>()), QStringLiteral("photo"));
        // The data comes from p2.png, although it is sent in the place that p1.png took first.
        QCOMPARE(QString::fromStdString(first["data"].get<std::string>()), preparedData(second, QStringLiteral("photo")));
        QCOMPARE(first["publicConsent"], Json(true));
        QCOMPARE(QString::fromStdString(bodyOf(requests[2])["kind"].get<std::string>()), QStringLiteral("cover"));
        // The editor closes only after the saved profile has been read back.
        QCOMPARE(requests[3].method, QByteArray("GET"));
        QCOMPARE(requests[3].queryValue(QStringLiteral("view")), QStringLiteral("profile"));
        QCOMPARE(view->notice(), NativeCreatorProfile::savedNotice);
    }

    void aFailedPictureKeepsTheEditAndTheNextSaveRepeatsAll()
    {
        serve();
        // Refuses picture posts only. Returning nullopt leaves every other request to the replies
        // set in serve(), so the texts still save.
        f.fake.onRequest([](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST" && request.body.contains("profile-image"))
                return ScriptedReply::json(400, R"({"error":"Pictures are paused."})");
            return std::nullopt;
        });
        auto view = page();
        QVERIFY(loaded(*view));
        CreatorProfileEditor* edit = editor(*view);
        QVERIFY(edit);
        chooser->files = {pictureFile(folder, QStringLiteral("f.png"), Qt::red)};
        QVERIFY(picked(*edit, QStringLiteral("cover")));
        edit->consentBox()->setChecked(true);
        f.fake.clearRequests();
        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !edit->saving(); }));
            // The same editor object must still be there, so that what the user entered is not
            // lost.
            QVERIFY(view->editor() == edit);
            QVERIFY(!edit->error().isEmpty());
            QVERIFY(edit->errorLabel()->isVisibleTo(edit));
            QCOMPARE(edit->pending().size(), 1);
            // Each round sends the texts and the picture and then stops without the closing read:
            // 2 requests after the first round, 4 after the second.
            QCOMPARE(profileRequests().size(), 2 * round);
        }
        const auto requests = profileRequests();
        // Requests 2 and 3 belong to the second round. The texts had already been accepted in the
        // first, yet they are sent again before the picture.
        QCOMPARE(QString::fromStdString(bodyOf(requests[2])["action"].get<std::string>()), QStringLiteral("profile"));
        QCOMPARE(QString::fromStdString(bodyOf(requests[3])["action"].get<std::string>()), QStringLiteral("profile-image"));
        QVERIFY(view->notice().isEmpty());
    }

    void anOlderReadLandingLateLeavesTheSavedProfile()
    {
        serve();
        auto view = page();
        QVERIFY(loaded(*view));
        // The next read is slow and answers with the profile as it was; the
        // reload after the save answers at once with the saved one.
        int reads = 0;
        f.fake.onRequest([&reads](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method != "GET" || request.path != u"/api/custom-velk")
                return std::nullopt;
            if (++reads == 1) {
                ScriptedReply slow = ScriptedReply::json(200, R"({"profile":{"name":"Old"}})");
                // Delays the old answer by 700 ms, so that it lands after the save and its reload.
                slow.headDelayMs = 700;
                return slow;
            }
            return ScriptedReply::json(200, R"({"profile":{"name":"Saved"}})");
        });
        // Starts the older read and keeps it running while the editor is opened and saved.
        testing::RunningTask older(view->load());
        QVERIFY(f.fake.waitForRequests(1));
        CreatorProfileEditor* edit = editor(*view);
        QVERIFY(edit);
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view->editor() == nullptr; }));
        // The old answer must have arrived before the profile is compared; otherwise the check
        // would pass without testing anything.
        QVERIFY(older.wait());
        // The slow read and the reload after the save; opening the editor adds none.
        QCOMPARE(reads, 2);
        QCOMPARE(QString::fromStdString(view->profile()["name"].get<std::string>()), QStringLiteral("Saved"));
    }

    void refusesFilesThatAreNoPicturesItCanRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("65 MiB") << QStringLiteral("huge.png");
        // The row gives only a file name; the test itself makes the matching file or folder.
        QTest::newRow("a folder") << QStringLiteral("folder.png");
        QTest::newRow("text") << QStringLiteral("notes.png");
    }

    void refusesFilesThatAreNoPicturesItCanRead()
    {
        QFETCH(QString, file);
        const QString path = folder.filePath(file);
        if (file == u"huge.png") {
            // A real picture's start, then zeros to 65 MiB: read whole it
            // would still decode, so only the size check refuses it.
            const QString start = pictureFile(folder, QStringLiteral("start.png"), Qt::red);
            // QFile::copy does not overwrite, so a file left under this name has to go first.
            QFile::remove(path);
            QVERIFY(QFile::copy(start, path));
            QFile grown(path);
            QVERIFY(grown.open(QIODevice::ReadWrite));
            QVERIFY(grown.resize(65LL * 1024 * 1024));
        } else if (file == u"folder.png") {
            // The path exists and ends like a picture, but it cannot be opened and read as a file.
            QVERIFY(QDir(folder.path()).mkpath(file));
        } else {
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            // This file opens and reads without trouble and fails only when it is decoded as a
            // picture.
            text.write("no picture here");
        }
        serve();
        auto view = page();
        QVERIFY(loaded(*view));
        CreatorProfileEditor* edit = editor(*view);
        QVERIFY(edit);
        // The readable picture comes first, so that there is a pending one the refused file could
        // wrongly replace.
        chooser->files = {pictureFile(folder, QStringLiteral("good.png"), Qt::blue), path};
        QVERIFY(picked(*edit, QStringLiteral("photo")));
        const auto before = edit->pending();
        QVERIFY(picked(*edit, QStringLiteral("photo")));
        QCOMPARE(edit->error(), CreatorProfileEditor::unreadable);
        // The earlier picture must still be waiting, unchanged, beside the error.
        QCOMPARE(edit->pending(), before);
        QCOMPARE(edit->pictureButton(QStringLiteral("photo"))->text(), QStringLiteral("New photo ready"));
    }

    void aProfileWithoutHandleInvitesOne()
    {
        // The links cover four cases: a number, a plain http address, an https address and text
        // that is no address.
        serve("{\"profile\":{\"name\":\"dara\",\"links\":[7,\"http:/" "/plain.example/x\",\"https:/" "/ok.example/p\","
              "\"not a uri\"]}}");
        testing::RecordingUrlOpener* opener = nullptr;
        auto view = page();
        auto shared = std::make_shared<testing::RecordingUrlOpener>();
        opener = shared.get();
        // Hangs the recording opener on the view, so that pressed links are noted and no browser
        // starts.
        new UrlOpenerScope(view.get(), shared);
        CreatorFullPage* full = view->fullPage();
        QVERIFY(full);
        auto* handleLine = full->findChild<QLabel*>(QStringLiteral("creator-handle-line"));
        QVERIFY(handleLine);
        // Checked before the event loop has run, while the first read is still open; editing is
        // disabled for that time too.
        QCOMPARE(handleLine->text(), QStringLiteral("Loading creator profile\u2026"));
        QVERIFY(!full->findChild<QPushButton*>(QStringLiteral("creator-edit"))->isEnabled());
        QVERIFY(loaded(*view));
        // The label is looked up again at each poll, because a page that rebuilds its content
        // would leave the earlier pointer dangling.
        QVERIFY(QTest::qWaitFor([&] {
            auto* line = full->findChild<QLabel*>(QStringLiteral("creator-handle-line"));
            return line && line->text() == QStringLiteral("Trader \u00b7 Create your creator identity");
        }));
        // A single lower-case name gives one capital letter.
        QCOMPARE(full->initials(), QStringLiteral("D"));
        // There is no public page to show without a handle, while editing stays possible so that
        // one can be created.
        QVERIFY(!full->findChild<QPushButton*>(QStringLiteral("creator-view-public"))->isEnabled());
        QVERIFY(full->findChild<QPushButton*>(QStringLiteral("creator-edit"))->isEnabled());
        QVERIFY(full->findChild<QLabel*>(QStringLiteral("creator-handle-hint")));

        QStringList labels;
        QWidget* about = full->findChild<QWidget*>(QStringLiteral("creator-about"));
        const auto rows = about->findChildren<QWidget*>(QStringLiteral("creator-link"));
        for (QWidget* row : rows) {
            // The row's second label holds the link's text.
            labels << row->findChildren<QLabel*>().at(1)->text();
            QTest::mouseClick(row, Qt::LeftButton);
        }
        // The number is dropped. The two addresses are labelled by their host, and the text that
        // is no address gets a general label.
        QCOMPARE(labels, (QStringList{QStringLiteral("plain.example"), QStringLiteral("ok.example"),
                                      QStringLiteral("Public link")}));
        // All three rows were pressed, but only the https link is opened; the http one is listed
        // and stays without effect.
        QCOMPARE(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://ok.example/p"))});
    }

    void drawsTheWidePageWithItsAvatarOverTheCoverInBothThemes()
    {
        serve(R"({"profile":{"name":"Dara Sok","handle":"dara","avatar":"violet","bio":"Gold, patiently."}})");
        auto settings = new QLabel(QStringLiteral("Sign-in identity"));
        NativeCreatorProfileOptions options;
        options.privateSettings = {settings};
        auto view = page(std::move(options));
        QVERIFY(loaded(*view));
        QTest::qWait(20);
        // The store's own changes leave the page as it is drawn.
        QWidget* drawn = view->fullPage()->findChild<QWidget*>(QStringLiteral("creator-page-content"));
        Q_EMIT f.store->changed();
        QTest::qWait(20);
        // The same widget pointer shows that the content was kept and not built anew.
        QCOMPARE(view->fullPage()->findChild<QWidget*>(QStringLiteral("creator-page-content")), drawn);
        for (const bool dark : {false, true}) {
            applyVelkTheme(view.get(), velkTheme(dark, true));
            QTest::qWait(50);
            CreatorFullPage* full = view->fullPage();
            QVERIFY(full->wide());
            auto* avatar = full->findChild<QWidget*>(QStringLiteral("creator-avatar"));
            QVERIFY(avatar && avatar->isVisibleTo(full));
            const QPoint centre = avatar->mapTo(full, avatar->rect().center());
            // Position of the avatar's top left corner in the page's own coordinates.
            QCOMPARE(avatar->mapTo(full, QPoint(0, 0)), QPoint(30, 80));
            QCOMPARE(full->findChild<QWidget*>(QStringLiteral("creator-tab-settings"))->width(), 155);
            const QImage shot = full->grab().toImage();
            // The avatar's violet face, not the cover's or the page's ground, under its middle.
            const QColor face = shot.pixelColor(centre + QPoint(0, 30) * shot.devicePixelRatio());
            // White, grey and black have equal blue and green, so a lead of 40 for blue rules out
            // a neutral ground in either theme without fixing the exact shade.
            QVERIFY2(face.blue() > face.green() + 40, qPrintable(face.name()));
            testing::saveScreenshot(shot, dark ? QStringLiteral("creator_page_dark") : QStringLiteral("creator_page_light"));
            view->setShowSettings(true);
            QTest::qWait(20);
            QVERIFY(settings->isVisibleTo(view.get()));
            testing::saveScreenshot(view->fullPage()->grab().toImage(),
                                    dark ? QStringLiteral("creator_settings_dark") : QStringLiteral("creator_settings_light"));
            // Returns to the main page, so that the dark round starts from the same place as the
            // light one.
            view->setShowSettings(false);
        }
    }

    void theOverviewGetsTheReadsOfItsPlace()
    {
        serve(R"({"profile":{"name":"Dara","handle":"dara"}})");
        // Declared before the views that are given its pointer, so it is still alive when they are
        // destroyed.
        auto card = std::make_unique<QWidget>();
        NativeCreatorProfileOptions options;
        options.settings = card.get();
        auto view = page(std::move(options));
        QVERIFY(loaded(*view));
        AccountOverview* overview = view->overview();
        QVERIFY(overview);
        const AccountOverviewInputs& inputs = overview->inputs();
        QVERIFY(inputs.onEdit);
        QVERIFY(inputs.onPublic);
        QVERIFY(inputs.profileLoaded);
        // Drops the page's own reads, so that the two calls below are the only ones counted.
        f.fake.clearRequests();
        // The callbacks are called directly, in place of the overview, to see which query each one
        // sends: trader=t-9 for a trader, mine=1 for the account's own posts.
        testing::awaitTask(inputs.readTrader(QStringLiteral("t-9")));
        testing::awaitTask(inputs.readPosts());
        const auto reads = f.fake.requestsTo("/api/quenzar-feed");
        QCOMPARE(reads.size(), 2);
        QCOMPARE(reads[0].queryValue(QStringLiteral("trader")), QStringLiteral("t-9"));
        QCOMPARE(reads[1].queryValue(QStringLiteral("mine")), QStringLiteral("1"));

        // The sample workspace: no readers or builders, this UTC+7 month's history.
        f.reset();
        f.store->startPreview();
        NativeCreatorProfileOptions sampleOptions;
        sampleOptions.settings = card.get();
        auto sample = page(std::move(sampleOptions));
        QVERIFY(loaded(*sample));
        const AccountOverviewInputs& offline = sample->overview()->inputs();
        // An empty callback tells the overview that the feature is absent, so these must be unset
        // and not merely do nothing.
        QVERIFY(!offline.readTrader && !offline.readPosts && !offline.cardTop);
        QVERIFY(offline.openList);
        QVERIFY(!offline.onPublic);
        // The host marks the sample itself: the overview shows only the host's own status text.
        QVERIFY(offline.notice.isEmpty());
        NativeCreatorProfileOptions statusOptions;
        statusOptions.settings = card.get();
        statusOptions.status = QStringLiteral("Registration saved");
        auto withStatus = page(std::move(statusOptions));
        QVERIFY(loaded(*withStatus));
        QCOMPARE(withStatus->overview()->inputs().notice, QStringLiteral("Registration saved"));
        // Today is taken from the store's clock and in the broker's zone, so the test and the page
        // agree on the month even near midnight. The key uses the first day: any date in March
        // gives 1 March.
        const QDate today = models::cambodiaNow(f.store->clock()).date();
        const auto month = f.store->resource(f.store->monthHistoryKey(QDate(today.year(), today.month(), 1)));
        QCOMPARE(offline.month, month->data);
    }

    void thePublicViewReadsByHandleAndKeepsItsHeaderOnFailure()
    {
        // serve() is not used here, because the profile read has to fail.
        f.signIn();
        f.fake.clearReplies();
        f.fake.on("GET", "/api/custom-velk", ScriptedReply::json(404, R"({"error":"No creator with that handle."})"));
        NativeCreatorProfileOptions options;
        options.handle = QStringLiteral("dara");
        auto view = page(std::move(options));
        // Waits for the error text, since this read ends without a profile.
        QVERIFY(QTest::qWaitFor([&] { return !view->error().isEmpty(); }));
        const auto reads = profileRequests();
        // A handle in the options switches the page from the account's own profile to the public
        // one, and the read carries that handle.
        QCOMPARE(reads.constLast().queryValue(QStringLiteral("view")), QStringLiteral("public-profile"));
        QCOMPARE(reads.constLast().queryValue(QStringLiteral("handle")), QStringLiteral("dara"));
        QVERIFY(view->publicError()->isVisibleTo(view.get()));
        QCOMPARE(view->publicError()->text(), view->error());
        QVERIFY(view->publicHeader());
        // No profile arrived, so the header stays and shows the general name.
        QCOMPARE(view->publicHeader()->nameLabel()->text(), QStringLiteral("Trader"));
    }
};

VELK_TEST_MAIN(CreatorProfileTest)
#include "test_creator_profile.moc"
