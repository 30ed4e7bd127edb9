/*
 * Drives the story composer inside its full page, from choosing a kind and a file to sharing the
 * result. build() makes the page for each test; the picker is replaced by one that hands out
 * prepared PNG files, and the server by scripted replies on the feed path. Much of it guards the
 * story id, which has to stay the same through edits and a failed share but change with the kind
 * or a new pick. The rest covers the share button, the preview, the notices and the locked page
 * while a share is running. The host must be destroyed before the book its composer uses.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/quenzar_feed_stories/story_composer.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// Hands out the files it holds, or fails when told to.
class ListedPicker final : public workspace::FeedMediaPicker {
public:
    QStringList files;
    bool fails = false;
    // Hands out at most the number asked for, from the front of the list and without using it up,
    // so picking twice returns the same file.
    QCoro::Task<QStringList> photos(int most) override
    {
        if (fails) {
            throw std::runtime_error("the chooser broke");
        }
        QStringList chosen = files.mid(0, most);
        co_return chosen;
    }
    // Takes the first file, or none from an empty list. The failure flag is not read here, so it
    // affects photos only.
    QCoro::Task<std::optional<QString>> video() override
    {
        std::optional<QString> chosen;
        if (!files.isEmpty()) {
            chosen = files.constFirst();
        }
        co_return chosen;
    }
};

} // namespace

class FeedStoryComposerTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    QTemporaryDir folder;
    std::shared_ptr<ListedPicker> picker;
    std::unique_ptr<workspace::FeedStoryBook> book;
    std::unique_ptr<QWidget> host;
    // Not owned by the test: build() gives the composer to the page and the page to the host. Both
    // pointers are stale once cleanup() has reset the host.
    FeedStoryComposer* composer = nullptr;
    FeedFullPage* page = nullptr;

    // A photo file of the given size in one colour.
    QString photo(const QString& name, QSize size, QColor colour = Qt::red)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // The composer comes first because the page takes both its share button and the composer
    // itself; only then can the composer be told its page. The host has no layout, so the page is
    // sized by hand to match it.
    void build(const QStringList& markets = {})
    {
        host = std::make_unique<QWidget>();
        applyVelkTheme(host.get(), velkTheme(false, true));
        composer = new FeedStoryComposer(*f.store, *book, markets);
        FeedFullPage::Parts parts;
        parts.title = QStringLiteral("New story");
        parts.action = composer->shareButton();
        parts.body = composer;
        page = new FeedFullPage(parts, host.get());
        composer->setPage(page);
        host->resize(760, 900);
        page->resize(760, 900);
        host->show();
    }
    QPushButton* share() const { return composer->shareButton(); }
    template <class T = QWidget> T* find(const char* key) const { return host->findChild<T*>(QLatin1String(key)); }
    // Fields come in two widget classes. The lookup by class and name gives null for a single-line
    // field, which then takes the second branch; a key that matches neither is dereferenced as
    // null, so it must exist.
    void type(const char* key, const QString& text)
    {
        if (auto* edit = find<QPlainTextEdit>(key)) {
            edit->setPlainText(text);
        } else {
            find<QLineEdit>(key)->setText(text);
        }
    }
    void choose(const char* kind) { composer->setKind(QString::fromLatin1(kind)); }
    // Reads and shares use the same path, so the requests are filtered by method before they are
    // counted.
    QList<RecordedRequest> storyPosts() const
    {
        QList<RecordedRequest> posts;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            if (request.method == "POST") {
                posts << request;
            }
        }
        return posts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(f.start());
        QVERIFY(folder.isValid());
    }
    void init()
    {
        f.reset();
        f.signIn();
        picker = std::make_shared<ListedPicker>();
        workspace::setFeedMediaPicker(picker);
        // Made after the reset and the sign-in, so the book starts on the store as this test will
        // use it.
        book = std::make_unique<workspace::FeedStoryBook>(*f.store);
    }
    void cleanup()
    {
        // The composer in the host refers to the book, so the host goes first.
        host.reset();
        book.reset();
        workspace::resetFeedMediaPicker();
    }

    void sharingNeedsWordsOrAPick()
    {
        build();
        QCOMPARE(composer->kind(), QStringLiteral("image"));
        QVERIFY(find("feed-story-pick"));
        QVERIFY(!share()->isEnabled());
        choose("video");
        QVERIFY(!share()->isEnabled());
        QVERIFY(find("feed-story-pick"));
        choose("text");
        // Spaces alone do not count as words.
        type("feed-story-words", QStringLiteral("   "));
        QVERIFY(!share()->isEnabled());
        type("feed-story-words", QStringLiteral("x"));
        QVERIFY(share()->isEnabled());
        QCOMPARE(share()->text(), QStringLiteral("Share story"));
        QVERIFY(find("feed-story-style-gold"));
        QCOMPARE(find("feed-story-style-gold")->toolTip(), QStringLiteral("Gold"));
    }

    void theStoryIdChangesOnlyWithTheKindOrAPick()
    {
        // The only file on offer; both picks below return it.
        picker->files = {photo(QStringLiteral("a.png"), {90, 160})};
        build({QStringLiteral("XAUUSD")});
        const QString first = composer->storyId();
        awaitTask(composer->pick());
        QVERIFY(composer->picked());
        const QString picked = composer->storyId();
        QVERIFY(picked != first);
        type("feed-story-words", QStringLiteral("Caption"));
        type("feed-story-symbol", QStringLiteral("eurusd"));
        QTest::mouseClick(find<QPushButton>("feed-story-mood-bull"), Qt::LeftButton);
        composer->setStyle(QStringLiteral("mint"));
        // Words, market, mood and style were all changed since the pick, and the id is still the
        // one the pick gave.
        QCOMPARE(composer->storyId(), picked);
        QCOMPARE(composer->mood(), QStringLiteral("bull"));
        // The chosen mood chip again clears it.
        QTest::mouseClick(find<QPushButton>("feed-story-mood-bull"), Qt::LeftButton);
        QCOMPARE(composer->mood(), QString());
        // A market pill writes the market.
        QTest::mouseClick(find("feed-story-market-XAUUSD"), Qt::LeftButton);
        QCOMPARE(find<QLineEdit>("feed-story-symbol")->text(), QStringLiteral("XAUUSD"));

        awaitTask(composer->pick());
        // The same file came back, yet a pick counts as a new story whatever it returns.
        QVERIFY(composer->storyId() != picked);
        // Each kind keeps its own pick; a change of kind is a new story.
        const QString second = composer->storyId();
        const auto held = composer->picked();
        choose("text");
        QVERIFY(!composer->picked());
        choose("image");
        // The photo was held while the text kind, which has no pick, was on show. Its id was not:
        // going away and back gives another one.
        QCOMPARE(composer->picked(), held);
        QVERIFY(composer->storyId() != second);
    }

    void thePreviewWordsShrinkFromSixtyCharacters()
    {
        build();
        choose("text");
        // 57 letters and three spaces make 60, which is enough for the smaller size, so trailing
        // spaces count here although they do not count for sharing.
        type("feed-story-words", QString(57, u'a') + QStringLiteral("   "));
        QCOMPARE(composer->previewTextSize(), 13.5);
        type("feed-story-words", QString(59, u'a'));
        QCOMPARE(composer->previewTextSize(), 17.0);
        auto* words = find<StoryText>("feed-story-preview-words");
        QCOMPARE(words->look().font.pointSizeF() / 0.75, 17.0);
        // With no words the preview shows a prompt in their place.
        type("feed-story-words", QString());
        QCOMPARE(find<StoryText>("feed-story-preview-words")->text(), QStringLiteral("Your take shows here"));
    }

    void aPortraitPhotoCoversAndAThreeByFourIsContained_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("covers");
        // 90 / 160 is 0.5625, the shape of a story, so the photo fills it to the edges. 300 / 400
        // is 0.75, too wide for that, and is shown whole with bars.
        QTest::newRow("9 : 16") << QSize(90, 160) << true;
        QTest::newRow("3 : 4") << QSize(300, 400) << false;
        QTest::newRow("1 : 1") << QSize(200, 200) << false;
    }
    void aPortraitPhotoCoversAndAThreeByFourIsContained()
    {
        QFETCH(QSize, size);
        QFETCH(bool, covers);
        picker->files = {photo(QStringLiteral("p.png"), size)};
        build();
        awaitTask(composer->pick());
        QVERIFY(find("feed-story-repick"));
        const QImage shown = find("feed-story-picked")->grab().toImage();
        // Contained, the picture leaves black above and below.
        const QRgb top = shown.pixel(shown.width() / 2, 3);
        QCOMPARE(qRed(top) > 200, covers);
        // The centre is red in both cases, which proves that a dark top comes from the bar and not
        // from a picture that failed to draw.
        QVERIFY(qRed(shown.pixel(shown.width() / 2, shown.height() / 2)) > 200);
    }

    void aFailedPickSaysSo()
    {
        picker->fails = true;
        build();
        // The picker's exception must end inside pick() as a notice, with the picking state
        // cleared so that another try is possible.
        awaitTask(composer->pick());
        QCOMPARE(composer->notice(), FeedStoryComposer::pickFailure);
        QVERIFY(find<QLabel>("feed-story-notice")->isVisible() || !host->isVisible());
        QVERIFY(!composer->picking());
    }

    void sharingLocksThePageAndKeepsTheStoryForARetry()
    {
        build();
        choose("text");
        type("feed-story-words", QStringLiteral("Breakout"));
        const QString id = composer->storyId();
        ScriptedReply refused = ScriptedReply::json(422, R"({"error":"Stories need a market."})");
        // Holds the answer back for 150 ms, which leaves time to look at the locked page between
        // starting the share and waiting for it.
        refused.headDelayMs = 150;
        f.fake.on("POST", "/api/quenzar-feed", refused);
        testing::RunningTask sharing(composer->share());
        QVERIFY(composer->sharing());
        QCOMPARE(share()->text(), QStringLiteral("Sharing\u2026"));
        QVERIFY(!find("feed-full-close")->isEnabled());
        QVERIFY(!find("feed-story-words")->isEnabled());
        QVERIFY(sharing.wait());
        // The server's own error text is shown unchanged.
        QCOMPARE(composer->notice(), QStringLiteral("Stories need a market."));
        QVERIFY(find("feed-full-close")->isEnabled());
        // With the id kept, a retry would send the same story and not a second one.
        QCOMPARE(composer->storyId(), id);
        QCOMPARE(storyPosts().size(), 1);

        // Another member in the same store: the retry sends nothing.
        awaitTask(f.store->clearSession());
        // Drops the refusal, and a success is scripted below. A retry that did go out would be
        // answered and counted, so it could not pass unnoticed.
        f.fake.clearReplies();
        f.scriptAccount(QStringLiteral("member-2"));
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), f.memberEmail));
        QCOMPARE(f.store->owner(), QStringLiteral("member-2"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, "{}"));
        QTest::mouseClick(share(), Qt::LeftButton);
        // Nothing is expected to happen, so there is no change to wait for; the pause gives a
        // wrongly sent request time to arrive.
        QTest::qWait(50);
        QCOMPARE(storyPosts().size(), 1);
        QVERIFY(!composer->sharing());
        QCOMPARE(composer->notice(), QStringLiteral("Stories need a market."));
    }

    void aSharedStoryClosesWithTrue()
    {
        build();
        choose("text");
        type("feed-story-words", QStringLiteral("x"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, "{}"));
        // The path also answers reads, so loading the stories after the post gets a valid, empty
        // list.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"stories":[]})"));
        awaitTask(composer->share());
        QVERIFY(composer->notice().isEmpty());
        // The id sent is the composer's own. value(0) yields an empty request if none was posted,
        // so the comparison fails instead of reading past the list.
        QCOMPARE(models::textValue(models::decodeJson(storyPosts().value(0).body), "id", QString()), composer->storyId());
    }

    void theComposerWithAPickedPhoto_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theComposerWithAPickedPhoto()
    {
        QFETCH(bool, dark);
        // 360 × 640 is 9 : 16, so the chart covers the preview in the screenshot.
        QImage chart(360, 640, QImage::Format_RGB32);
        chart.fill(QColor::fromRgb(0x1C2F72));
        {
            // The block ends the painter before the image is saved; an image should not be used
            // while a painter is still active on it.
            QPainter painter(&chart);
            painter.setPen(QPen(QColor::fromRgb(0x2FD3B5), 6));
            for (int i = 0; i < 8; ++i) {
                // Each step moves 40 right and 40 up, and odd ones start 30 higher: the first runs
                // from (20, 500) to (60, 470), the second from (60, 430) to (100, 430).
                painter.drawLine(20 + i * 40, 500 - i * 40 - (i % 2) * 30, 60 + i * 40, 470 - i * 40);
            }
        }
        const QString path = folder.filePath(QStringLiteral("chart.png"));
        chart.save(path, "PNG");
        picker->files = {path};
        build({QStringLiteral("XAUUSD"), QStringLiteral("EURUSD")});
        // build() applied the light theme; this replaces it for the dark row, before the pick and
        // the grab.
        applyVelkTheme(host.get(), velkTheme(dark, true));
        awaitTask(composer->pick());
        type("feed-story-words", QStringLiteral("Gold breaking out of the range"));
        composer->setMood(QStringLiteral("bull"));
        // The grab waits until the window is really on screen, so the layout is settled in the
        // saved picture.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        testing::saveScreenshot(host->grab().toImage(),
                                dark ? QStringLiteral("story-composer-dark") : QStringLiteral("story-composer-light"));
        QVERIFY(share()->isEnabled());
    }
};

VELK_TEST_MAIN(FeedStoryComposerTest)

#include "test_feed_story_composer.moc"
