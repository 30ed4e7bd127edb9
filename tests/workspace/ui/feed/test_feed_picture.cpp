/*
 * Renders post pictures and compares them as encoded bytes, checks the file names made for them,
 * and follows a share up to the message the member sees. Time comes from the fixture's clock,
 * which tests set or advance by hand, so the photo timeout and the broker day need no real
 * waiting. Sharing is tested from both sides: with a recording sharer in place of the real one,
 * and with the device sharer driven through its save dialog. The fixture is reset before each
 * test, and the installed sharer is put back after it.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_picture.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;

namespace {

Json picturePost(const char* json)
{
    return velk::models::decodeJson(QByteArray(json));
}

// createdAt is 2026-03-05 00:00 UTC in milliseconds, which is 07:00 the same day in UTC+7; hence
// the date in the file names expected below.
const char* pictureIdea = R"({"id":"p1","mine":true,"author":"Ana Costa","topic":"idea","symbol":"XAUUSD.m",
    "title":"Gold into the weekly level","body":"Watching the retest before the close. @Bo agrees.",
    "mentions":[{"id":"b","name":"Bo"}],"direction":"long","entry":2345.5,"stop":2330,"target":2380,
    "createdAt":1772668800000,"repostCount":0,"likeCount":3})";

// Records what it was asked to deliver and answers as told.
class RecordingSharer final : public velk::ui::FeedPictureSharer {
public:
    // Handed back unchanged by share(); the sharing test expects it as the snack text once it is
    // set.
    QString answer;
    bool fail = false;
    QList<QPair<QByteArray, QString>> shared;

    QCoro::Task<QString> share(QWidget*, QByteArray png, QString name, std::optional<QRect>) override
    {
        // Recorded before the failure is thrown, so a failing call is in the list too.
        shared.append({png, name});
        // Thrown inside a coroutine, so it reaches the caller where the task is awaited and not at
        // the call itself.
        if (fail)
            throw std::runtime_error("disk full");
        co_return answer;
    }
};

} // namespace

// The post picture: the same bytes for the same post on any desktop, its
// file name, and what the member is told.
class TestFeedPicture : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
    }

    // Also runs after a failed test, so a recording sharer does not stay installed for the next
    // one.
    void cleanup() { velk::ui::resetFeedPictureSharer(); }

    void theSamePostGivesTheSameBytes()
    {
        QWidget window;
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        window.resize(500, 400);
        window.show();
        const Json features = Json{{"votes", true}, {"badges", true}};
        const std::optional<QByteArray> first = velk::testing::awaitTask(
            velk::ui::feedPostPicture(&window, *f.store, picturePost(pictureIdea), features));
        QVERIFY(first && !first->isEmpty());
        // The member's text size and motion settings change between the two pictures; neither may
        // leave a trace in the bytes.
        settings->setTextScale(1.6);
        settings->setReducedMotion(true);
        const std::optional<QByteArray> second = velk::testing::awaitTask(
            velk::ui::feedPostPicture(&window, *f.store, picturePost(pictureIdea), features));
        QVERIFY(second);
        // Compares the whole encoded files, so a difference of a single pixel or in the PNG data
        // itself fails.
        QCOMPARE(*second, *first);
        const QImage image = QImage::fromData(*first, "PNG");
        QCOMPARE(image.width(), 1260);
        // Only a floor of 600 pixels: the height depends on the content, while the width above is
        // checked exactly.
        QVERIFY(image.height() > 3 * 200);
        // The picture's own dark background at its corner.
        QCOMPARE(image.pixel(2, 2), qRgb(0x13, 0x15, 0x19));
        // Nothing of the attempt stays behind.
        QVERIFY(!window.findChild<velk::ui::FeedPostPicture*>());
        // A view made without a parent would be a top-level widget and escape the search below the
        // window, so both places are looked through.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<velk::ui::FeedPostPicture*>(top));
    }

    void aSilentPhotoWaitsThreeSecondsAtMost()
    {
        velk::testing::ScriptedReply silent;
        // The photo request stays open for good, which leaves the clock as the only thing that can
        // end the wait.
        silent.neverAnswer = true;
        f.fake.on("GET", "/api/creators/media/ana.png", silent);
        const Json post = picturePost(R"({"id":"p1","mine":true,"author":"Ana","authorPhoto":"/api/creators/media/ana.png"})");
        // Without captures the coroutine depends on its parameters alone. out is a reference and
        // has to outlive the task, so it is bound to a member of the test object.
        const auto make = [](QWidget* context, velk::workspace::VelkStore& store, Json post,
                             std::optional<QByteArray>& out) -> QCoro::Task<void> {
            const Json features = {{"badges", true}};
            out = co_await velk::ui::feedPostPicture(context, store, post, features);
        };
        QWidget window;
        velk::testing::RunningTask making(make(&window, *f.store, post, _bytes));
        // The request shows that the picture code has got as far as the photo; a clock advanced
        // before that could pass the time before the wait began.
        QTRY_VERIFY(!f.fake.requests().isEmpty());
        // At 2,999 ms the task still has to be waiting; the next millisecond completes the 3,000,
        // and a picture comes out without the photo.
        f.clock->advance(2'999);
        QVERIFY(!making.done());
        f.clock->advance(1);
        QVERIFY(making.wait());
        QVERIFY(_bytes && !_bytes->isEmpty());

        // The view that asked goes while the photo is awaited: no picture.
        f.fake.on("GET", "/api/creators/media/bo.png", silent);
        auto* gone = new QWidget;
        const Json other = picturePost(R"({"id":"p2","mine":true,"authorPhoto":"/api/creators/media/bo.png"})");
        velk::testing::RunningTask abandoned(make(gone, *f.store, other, _bytes));
        // The task still holds a pointer to this widget, so the picture code has to notice that it
        // is gone and must not draw for it.
        delete gone;
        f.clock->advance(3'000);
        QVERIFY(abandoned.wait());
        // _bytes was filled by the first picture, so it is empty only because the second task has
        // assigned an empty result.
        QVERIFY(!_bytes);
    }

    // The market is put in lower case and loses its punctuation: "XAUUSD.m" gives "xauusdm", while
    // "--." leaves nothing and falls back to "post", as does a missing symbol. A createdAt that is
    // absent or not a number makes the clock supply the day.
    void namesFollowTheMarketAndTheBrokerDay_data()
    {
        QTest::addColumn<QByteArray>("post");
        QTest::addColumn<QString>("name");
        QTest::newRow("market and broker day") << QByteArray(R"({"symbol":"XAUUSD.m","createdAt":1772668800000})")
                                               << "quenzar-xauusdm-2026-03-05.png";
        QTest::newRow("only punctuation") << QByteArray(R"({"symbol":"--.","createdAt":1772668800000})")
                                          << "quenzar-post-2026-03-05.png";
        // The fixture's clock reads 2026-01-01 00:00 UTC: 07:00 on the broker day.
        QTest::newRow("no createdAt") << QByteArray(R"({"symbol":"EURUSD"})") << "quenzar-eurusd-2026-01-01.png";
        QTest::newRow("createdAt as text") << QByteArray(R"({"createdAt":"1772668800000"})")
                                           << "quenzar-post-2026-01-01.png";
    }

    void namesFollowTheMarketAndTheBrokerDay()
    {
        QFETCH(QByteArray, post);
        QFETCH(QString, name);
        // One hour before the new year in UTC: a name built from the UTC date would say 2025-12-31
        // and fail the rows that use the clock.
        f.clock->setNowMillis(1'767'225'600'000 - 3'600'000); // 23:00 UTC on 31 Dec, 06:00 on 1 Jan in UTC+7
        QCOMPARE(velk::ui::feedPictureName(velk::models::decodeJson(post), *f.clock), name);
    }

    void sharingReportsWhatHappened()
    {
        QWidget window;
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto sharer = std::make_shared<RecordingSharer>();
        // The test keeps its own share of the pointer, so it can change the answers and read the
        // calls after installing it.
        velk::ui::setFeedPictureSharer(sharer);
        const Json mine = picturePost(pictureIdea);

        // Another member's post: nothing at all.
        velk::testing::awaitTask(
            velk::ui::shareFeedPostPicture(&window, *f.store, picturePost(R"({"id":"p2"})"), Json::object()));
        // The post carries no "mine" flag, so the call ends before the sharer is asked.
        QVERIFY(sharer->shared.isEmpty());

        // A cancelled save says nothing.
        velk::testing::awaitTask(velk::ui::shareFeedPostPicture(&window, *f.store, mine, Json::object()));
        QCOMPARE(sharer->shared.size(), 1);
        QCOMPARE(sharer->shared.front().second, QStringLiteral("quenzar-xauusdm-2026-03-05.png"));
        QVERIFY(QImage::fromData(sharer->shared.front().first, "PNG").width() == 1260);
        QCOMPARE(velk::testing::shownSnack(&window), QString());

        sharer->answer = QStringLiteral("Picture saved");
        velk::testing::awaitTask(velk::ui::shareFeedPostPicture(&window, *f.store, mine, Json::object()));
        QCOMPARE(velk::testing::shownSnack(&window), QStringLiteral("Picture saved"));

        // The answer is still "Picture saved", so the changed snack can come only from the
        // exception. Its own text, "disk full", is not what the member gets to read.
        sharer->fail = true;
        velk::testing::awaitTask(velk::ui::shareFeedPostPicture(&window, *f.store, mine, Json::object()));
        QCOMPARE(velk::testing::shownSnack(&window), QStringLiteral("The picture could not be shared. Try again."));
    }

    void theDeviceSharerSavesThroughTheDialog()
    {
        QTemporaryDir folder;
        QWidget window;
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        velk::ui::DeviceFeedPictureSharer sharer;
        // Not a real picture, since the sharer only has to write what it is given. The hex escape
        // ends at "P", which is no hex digit.
        const QByteArray png("\x89PNG picture bytes");

        velk::testing::RunningTask cancelled([](velk::ui::DeviceFeedPictureSharer& sharer, QWidget* window,
                                                QByteArray png, QString& said) -> QCoro::Task<void> {
            said = co_await sharer.share(window, png, QStringLiteral("quenzar-post-2026-03-05.png"), std::nullopt);
        }(sharer, &window, png, _said));
        QFileDialog* dialog = nullptr;
        // QTRY_VERIFY evaluates its expression again on every try, so the pointer is assigned
        // afresh until the dialog turns up; the extra parentheses mark the assignment as meant.
        QTRY_VERIFY((dialog = window.findChild<QFileDialog*>(QStringLiteral("feed-picture-save"))));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->nameFilters().contains(QStringLiteral("PNG picture (*.png)")));
        // Escape rejects the dialog, and the sharer then reports no text at all.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(cancelled.wait());
        QCOMPARE(_said, QString());

        velk::testing::RunningTask saved([](velk::ui::DeviceFeedPictureSharer& sharer, QWidget* window,
                                            QByteArray png, QString& said) -> QCoro::Task<void> {
            said = co_await sharer.share(window, png, QStringLiteral("quenzar-post-2026-03-05.png"), std::nullopt);
        }(sharer, &window, png, _said));
        // Visibility is part of the wait here, so a closed dialog left over from the first round
        // does not count as the new one.
        QTRY_VERIFY((dialog = window.findChild<QFileDialog*>(QStringLiteral("feed-picture-save")))
                    && dialog->isVisible());
        // This is the object name of the line edit in Qt's own file dialog. A native system dialog
        // has no such widget, so the sharer has to use the Qt one for this test to work.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("quenzar-post-2026-03-05.png"));
        const QString path = folder.filePath(QStringLiteral("saved.png"));
        // A full path takes precedence over the folder the dialog shows, so the file lands in the
        // temporary folder.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(saved.wait());
        QCOMPARE(_said, QStringLiteral("Picture saved"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes on disk equal those passed in: nothing is decoded or encoded again on the way.
        QCOMPARE(file.readAll(), png);
    }

private:
    // Members and not locals, because running coroutines write to them by reference and a failed
    // check returns from the test early, while such a task may still be unfinished.
    std::optional<QByteArray> _bytes;
    QString _said;
};

VELK_TEST_MAIN(TestFeedPicture)

#include "test_feed_picture.moc"
