// A reply thread in a window of its own, over the loopback fake service with
// a signed-in store and reply media offered: the replies show their voice
// note and GIF, the box holds an attached GIF; the mic records a short note
// (a recorder that needs no microphone), and "Reply" sends.

#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/voice_note_recorder.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using velk::testing::ScriptedReply;

namespace {

// One page of three replies: text with a mention, a voice note of 14,000 ms (14 s) and the
// member's own GIF. The raw string pieces join into a single JSON text, so the commas at their
// ends belong to it. The mention's name has to match the "@Ana Ray" in the body.
const QByteArray threadViewReplies =
    R"({"items":[{"id":"r3","author":"Kai Moreno","authorId":"t1","authorAvatar":"teal","createdAt":1766100000000,)"
    R"("body":"Held the shelf again, @Ana Ray. Same stop under the wick.","mentions":[{"id":"t2","name":"Ana Ray"}]},)"
    R"({"id":"r2","author":"Ana Ray","authorId":"t2","authorAvatar":"purple","createdAt":1766100000000,)"
    R"("media":{"kind":"voice","key":"v1","durationMs":14000}},)"
    R"({"id":"r1","author":"You","mine":true,"createdAt":1766100000000,"body":"That was the move.",)"
    R"("media":{"kind":"gif","key":"g1","width":320,"height":200}}],"nextCursor":"c1"})";

// Draws the PNG served for media requests. Its 320 × 200 matches the width and height that the GIF
// reply "r1" declares, so keep the two the same.
QByteArray threadViewPicture()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0xFF0E9AA7));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Roboto"), 30, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("GIF"));
    // The painter has to let go of the image before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

int viewFeedThread(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool dark = app.arguments().contains(QStringLiteral("--dark"));
    velk::testing::StoreFixture f;
    if (!f.start())
        return 1;
    f.reset();
    f.signIn(QStringLiteral("a9"));
    // Made once, after the application object exists, because drawing text needs Qt's font system.
    // The handler then serves the same bytes each time.
    const QByteArray picture = threadViewPicture();
    int sent = 0;
    // Media paths are checked first, whatever the method; then a POST counts as a new reply, and
    // anything else gets the fixed page of replies. There is no branch that declines a request.
    f.fake.onRequest([&](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path.contains(QStringLiteral("/media")))
            return ScriptedReply::text(200, picture, "image/png");
        if (request.method == "POST") {
            const velk::Json body = velk::models::decodeJson(request.body);
            // Echoes the sent text under a fresh id, with an empty body if none was sent. The
            // first reply becomes "n1" with a commentCount of 3 + 1 = 4; the 3 is the count on the
            // head card below, so the two must change together.
            velk::Json comment{{"id", "n" + std::to_string(++sent)}, {"author", "You"}, {"mine", true},
                               {"createdAt", 1766100000000}, {"body", body.value("body", "")}};
            // A sent GIF comes back as the stored "g1" at 320 × 200, whichever GIF was picked.
            if (body.contains("gif"))
                comment["media"] = velk::Json{{"kind", "gif"}, {"key", "g1"}, {"width", 320}, {"height", 200}};
            return ScriptedReply::json(200, QByteArray::fromStdString(
                                                velk::Json{{"comment", comment}, {"commentCount", 3 + sent}}.dump()));
        }
        return ScriptedReply::json(200, threadViewReplies);
    });
    // Tells the store's media book what is offered before the thread is built: voice notes up to
    // 60,000 ms (one minute) and GIFs up to 4,194,304 bytes (4 × 1,024 × 1,024, or 4 MiB).
    velk::workspace::FeedMediaBook::of(*f.store)
        .learn(velk::Json{{"media", velk::Json{{"pass", "m1"}, {"voiceMs", 60'000}, {"gifBytes", 4'194'304}}}});
    // Installed before the thread exists, so that a recording started there uses the test
    // recorder. Each call of the factory makes a new one.
    velk::chat::setChatVoiceRecorder([] { return std::make_unique<velk::testing::NoteRecorder>(); });

    // The fixture's clock keeps up with the wall clock.
    QTimer wall;
    QObject::connect(&wall, &QTimer::timeout, &app, [&f] { f.clock->advance(40); });
    wall.start(40);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Reply thread"));
    window.resize(760, 860);
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
    window.setAutoFillBackground(true);
    velk::ui::FeedThreadInputs inputs;
    inputs.store = f.store.get();
    // The store's owner is also passed as the member's own id, so both name the account signed in
    // above.
    inputs.owner = f.store->owner();
    inputs.selfId = f.store->owner();
    inputs.post = velk::Json{{"id", "p1"}, {"author", "Kai Moreno"}};
    inputs.mediaOn = true;
    inputs.badges = true;
    inputs.onAuthor = [](const velk::Json&) {};
    // Builds the post above the replies. The thread hands in a function that focuses its reply
    // box, and the card runs it as its reply action. The card is made without a parent, so the
    // caller has to take it over. Its id "p1" must match inputs.post.
    inputs.headCard = [&f](std::function<void()> focus) -> QWidget* {
        velk::ui::FeedPostCardInputs card;
        card.post = velk::Json{{"id", "p1"}, {"author", "Kai Moreno"}, {"authorAvatar", "teal"},
                               {"body", "Gold held the 2,400 shelf again; long from the retest."},
                               {"repostCount", 1}, {"commentCount", 3}, {"createdAt", 1766100000000}};
        card.store = f.store.get();
        card.full = true;
        card.onReply = std::move(focus);
        return new velk::ui::FeedPostCard(card);
    };
    auto* thread = new velk::ui::FeedThread(inputs, &window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(thread);
    // Attached before the window is shown, so the reply box already holds the GIF when it first
    // appears.
    thread->attachment()->choose(velk::workspace::FeedGifPick{
        QStringLiteral("https://static.klipy.com/ii/nod.gif"), QStringLiteral("https://static.klipy.com/ii/nod.jpg"),
        QString(), QStringLiteral("Nod"), 320, 240});
    window.show();
    return app.exec();
}

} // namespace

// The test support's entry runs it: feed_thread_view feed_thread_view [--dark].
VELK_TEST_CUSTOM_MAIN(viewFeedThread)
