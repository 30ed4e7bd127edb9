/*
 * Takes screenshots of the GIF picker and of the reply box with its attachment row, once in each
 * theme, and checks the states they pass through. Pictures, search results, voice player, recorder
 * and file picker are all replaced by local ones, so nothing reaches the network or a sound
 * device. The picker is shown and ended first; then a voice note is recorded and stopped, and a
 * file that is no GIF is offered while that draft is present. The replacements are set through
 * free functions and are reset once the pictures they serve are taken.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/voice_note_recorder.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_gif_picker.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_attach_views.h"
#include "workspace/ui/theme/theme.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

// Answers every picture request with a coloured picture of its own.
class PaintedPictures final : public platform::HttpClient {
public:
    platform::ManualClock timers;
    int sent = 0;
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request, qint64) override
    {
        ++sent;
        QImage image(200, 150, QImage::Format_RGB32);
        // fromHsv takes a hue from 0 to 359, which the remainder keeps to. The hue depends on the
        // path, so tiles can be told apart and each address keeps its colour throughout the run.
        image.fill(QColor::fromHsv(int(qHash(request.url.path()) % 360), 120, 220));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Roboto"), 28, QFont::Bold));
        // Writes the part of the file name before the first dash: 1-sm.webp is labelled 1, so the
        // picture shows which result a tile belongs to.
        painter.drawText(image.rect(), Qt::AlignCenter, request.url.fileName().section(u'-', 0, 0));
        // Painting has to end before the image is encoded below.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        co_return std::make_unique<platform::HttpReply>(request, 200, "OK", platform::HttpHeaders{}, bytes, timers);
    }
    void close() override {}
};

// The shared player with a fixed state.
class StillPlayer final : public chat::ChatVoicePlayer {
public:
    chat::ChatVoiceState state() const override { return {}; }
    QCoro::Task<void> toggle(QString, QUrl) override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> seek(qint64) override { co_return; }
};

// Stands in for the file dialog and answers at once with the path it was given, as if the member
// had chosen that file.
class OneGif final : public workspace::FeedGifFilePicker {
public:
    explicit OneGif(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> gif() override
    {
        std::optional<QString> path = _path;
        co_return path;
    }

private:
    QString _path;
};

// The picker with a grid of painted pictures and the attachment row with a
// voice draft and a notice, in both themes, as the developer looks at them.
class FeedReplyScreensTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void pickerAndRow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void pickerAndRow()
    {
        QFETCH(bool, dark);
        // Each theme starts from a fresh, signed-in store, so the draft and notice of the light
        // run do not carry over into the dark one.
        f.reset();
        f.signIn();
        QWidget frame;
        applyVelkTheme(&frame, velkTheme(dark, true));
        frame.setAutoFillBackground(true);
        frame.resize(1440, 900);
        frame.show();

        auto client = std::make_shared<PaintedPictures>();
        NetworkPictures pictures(client);
        workspace::setFeedGifFetch([](QUrl) -> QCoro::Task<workspace::FeedGifAnswer> {
            Json data = Json::array();
            for (int i = 0; i < 18; ++i) {
                // Numbers start at 1, so the addresses run from 1-md.gif to 18-md.gif, each with
                // an -sm.webp beside it. The wait below names the small one, as the grid loads its
                // tiles from that.
                const std::string name = "https://media.example.net/g/" + std::to_string(i + 1);
                data.push_back(Json{{"title", "Result " + std::to_string(i + 1)},
                                    {"file", Json{{"md", Json{{"gif", Json{{"url", name + "-md.gif"}, {"width", 400}, {"height", 300}}}}},
                                                  {"sm", Json{{"webp", Json{{"url", name + "-sm.webp"}, {"width", 200}, {"height", 150}}}}}}}});
            }
            co_return workspace::FeedGifAnswer{200, models::encodeJson(Json{{"data", Json{{"data", data}, {"has_next", true}}}})};
        });
        FeedGifWindowOptions options;
        options.pictures = &pictures;
        options.timers = f.clock.get();
        options.hosts = QStringList{QStringLiteral("media.example.net")};
        options.apiHost = QStringLiteral("api.example.net");
        auto* window = new FeedGifWindow(&frame, workspace::FeedGifLibrary{QStringLiteral("key-12345678"), QStringLiteral("c-12345678"),
                                                                           QStringLiteral("high")},
                                         options);
        window->open();
        // The picks arrive before their pictures do. The first tile's picture is awaited
        // separately, and the short wait after it gives the remaining tiles time to load and
        // paint.
        QTRY_COMPARE(window->picks().size(), 18);
        QTRY_COMPARE(pictures.state(QStringLiteral("klipy-tile:https://media.example.net/g/1-sm.webp")),
                     NetworkPictures::State::ready);
        QTest::qWait(50);
        testing::saveScreenshot(window->grab().toImage(), QStringLiteral("feed-gif-window-") + QLatin1String(dark ? "dark" : "light"));
        // Ends the picker without a choice before the real fetch is put back, so it is no longer
        // in use when that happens.
        window->answer(std::nullopt);
        workspace::resetFeedGifFetch();

        // Set before the attachment object and its row are made, so that both meet the
        // replacements from the start.
        chat::setChatVoicePlayer(std::make_shared<StillPlayer>());
        chat::setChatVoiceRecorder([] { return std::make_unique<testing::NoteRecorder>(); });
        // The same media object that a feed answer carries, here with more than the pass. 60,000
        // ms is one minute and 4,194,304 bytes are 4 × 1024 × 1024; the 4,000 ms recorded below
        // stay well under the first.
        Json media{{"pass", "p"}, {"voiceMs", 60'000}, {"gifBytes", 4'194'304}};
        workspace::FeedMediaBook::of(*f.store).learn(Json{{"media", media}});
        workspace::FeedReplyAttach attach(*f.store);
        auto* box = new QWidget(&frame);
        box->setObjectName(QStringLiteral("reply-box"));
        // The rule is bound to the object name, so the surface colour applies to the box alone and
        // is not handed down to the row and buttons inside it.
        box->setStyleSheet(QStringLiteral("#reply-box { background: %1; }").arg(velkTheme(dark, true).scheme.surface.name()));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setGeometry(40, 40, 560, 160);
        auto* column = new QVBoxLayout(box);
        auto* row = new FeedReplyAttachRow(attach, true, box);
        column->addWidget(row);
        column->addWidget(new FeedReplyAttachButtons(attach, true, [] {}, box), 0, Qt::AlignLeft);
        // The stretch takes up the spare height, so the row and buttons stay together at the top.
        column->addStretch(1);
        box->show();
        testing::awaitTask(attach.record());
        // Advances the fixture's clock, so the recording screenshot shows the same elapsed time in
        // every run without a real wait of four seconds.
        f.clock->advance(4'000);
        testing::saveScreenshot(box->grab().toImage(), QStringLiteral("feed-reply-recording-") + QLatin1String(dark ? "dark" : "light"));
        testing::awaitTask(attach.stop());
        // The draft may appear only after the event loop has run, so the check retries. It has to
        // be there before the file is offered, or the later check that it survives would prove
        // nothing.
        QTRY_VERIFY(attach.draft().has_value());
        // A refused disk file leaves the voice draft and names why.
        QTemporaryDir folder;
        // The name ends in .gif but the content is plain text, so the refusal has to come from
        // reading the file and not from its ending.
        QFile text(folder.filePath(QStringLiteral("notes.gif")));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture") > 0);
        // Closing writes the buffered text to disk before the file is read by its path.
        text.close();
        workspace::setFeedGifFilePicker(std::make_shared<OneGif>(text.fileName()));
        testing::awaitTask(attach.gifFromDevice());
        QCOMPARE(attach.notice(), QStringLiteral("Choose a GIF."));
        // Refusing the file must not cost the member the voice note already recorded.
        QVERIFY(attach.draft()->voice());
        QTest::qWait(50);
        testing::saveScreenshot(box->grab().toImage(), QStringLiteral("feed-reply-row-") + QLatin1String(dark ? "dark" : "light"));
        // These replacements are not tied to the fixture, so resetting the store would not remove
        // them.
        chat::resetChatVoicePlayer();
        chat::resetChatVoiceRecorder();
        workspace::resetFeedGifFilePicker();
    }
};

VELK_TEST_MAIN(FeedReplyScreensTest)
#include "test_feed_reply_screens.moc"
