/*
 * Checks the small chat widgets by what they paint and say: count badges, avatars, list times, the
 * team mark and the profile dialog. Most widgets are rendered straight into an image, whose pixels
 * are compared with the expected colours within a tolerance. Photos come from the fixture's fake
 * server through the store's NetworkPictures, so a test scripts the reply before it builds the
 * avatar. The chat state is reset before each test and the controller dropped after it; only the
 * profile dialog tests create one.
 */
#include "tests/support/chat_fixture.h"
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_inbox_rows.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/chat_topic_icon.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBuffer>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::ChatAvatar;
using velk::ui::ChatCount;
using velk::ui::NetworkPictures;

namespace {

// Encodes a picture of one flat colour in memory, so a single pixel from the middle of an avatar
// tells which photo it shows.
ScriptedReply pngReply(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ScriptedReply reply;
    reply.status = 200;
    reply.chunks = {bytes};
    reply.addHeader("Content-Type", "image/png");
    return reply;
}

// Leaves the avatar colour word unset, so a member made here gets the default blue accent unless
// the test sets one.
chat::ChatProfile member(const QString& name, std::optional<QString> photo = std::nullopt)
{
    chat::ChatProfile profile;
    profile.id = QStringLiteral("m1");
    profile.name = name;
    profile.photo = std::move(photo);
    return profile;
}

// Draws the widget onto a transparent image without its window background, so a pixel the widget
// does not paint keeps an alpha of 0. It works for widgets that were never shown.
QImage grab(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Takes the middle of the avatar's own rectangle, not of the widget, which can be larger to make
// room for a badge.
QRgb centreOf(ChatAvatar& avatar)
{
    return grab(avatar).pixel(avatar.avatarRect().center());
}

// The local zone for one test, and back to the machine's afterwards.
class LocalZone {
public:
    // The old value is saved before it is overwritten, and tzset makes the C library read the new
    // one. The zone belongs to the whole process, so it also changes what Qt calls local time.
    explicit LocalZone(const char* zone) : _before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        // qgetenv gives an empty value for a variable that is not set, so empty is restored by
        // removing TZ.
        if (_before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", _before);
        tzset();
    }

private:
    QByteArray _before;
};

} // namespace

class TestChatComponents : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Filled only by the tests that need a controller. Being declared after the fixture, it is
    // also destroyed before it.
    std::unique_ptr<chat::ChatController> controller;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { resetChat(f, controller); }
    void cleanup() { controller.reset(); }

    void countsCapAtNinetyNine_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("7") << qint64(7) << "7";
        // 99 is the last count shown as it is, and 100 the first that turns into 99+.
        QTest::newRow("99") << qint64(99) << "99";
        QTest::newRow("100") << qint64(100) << "99+";
        QTest::newRow("12345") << qint64(12345) << "99+";
    }

    void countsCapAtNinetyNine()
    {
        QFETCH(qint64, count);
        QFETCH(QString, label);
        ChatCount badge(count);
        QCOMPARE(badge.text(), label);
        // The height is fixed at 18 and the width is at least that, so a single digit still gets a
        // full circle and longer labels widen it into a pill.
        QVERIFY(badge.width() >= 18);
        QCOMPARE(badge.height(), 18);
        // A red pill with white text.
        const QImage image = grab(badge);
        // The point is in the middle, one pixel below the top edge, where the pill's red shows
        // above the digits. Text edges are smoothed, so white is matched loosely and only a few
        // pixels are asked for.
        QVERIFY(nearColour(image.pixel(badge.width() / 2, 1), 0xFFD64545, 3));
        QVERIFY(pixelsNear(image, 0xFFFFFFFF, 40) > 3);
    }

    void colourWordsAreExact_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<uint>("colour");
        QTest::newRow("blue") << "blue" << 0xFF2864EDu;
        QTest::newRow("green") << "green" << 0xFF1F9D63u;
        QTest::newRow("purple") << "purple" << 0xFF7A5AF8u;
        QTest::newRow("amber") << "amber" << 0xFFC77D0Au;
        QTest::newRow("red") << "red" << 0xFFD64545u;
        QTest::newRow("teal") << "teal" << 0xFF0E9AA7u;
        QTest::newRow("pink") << "pink" << 0xFFD6409Fu;
        QTest::newRow("gray") << "gray" << 0xFF64748Bu;
        // From here on the rows expect the default blue. An empty or unknown word falls back to
        // it, and the padded red gives blue as well, so words are not trimmed before they are
        // matched.
        QTest::newRow("Blue") << "Blue" << 0xFF2864EDu;
        QTest::newRow("empty") << "" << 0xFF2864EDu;
        QTest::newRow("orange") << "orange" << 0xFF2864EDu;
        QTest::newRow("padded") << " red" << 0xFF2864EDu;
    }

    void colourWordsAreExact()
    {
        QFETCH(QString, word);
        QFETCH(uint, colour);
        QCOMPARE(ui::chatAvatarColor(word), QColor::fromRgba(colour));
    }

    void listTimesReadTheLocalDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("label");
        QTest::newRow("earlier today") << QByteArray("America/New_York") << "2027-03-04 15:05" << "2027-03-04 18:00"
                                       << "3:05 PM";
        QTest::newRow("midnight") << QByteArray("Asia/Tokyo") << "2027-03-04 00:00" << "2027-03-04 09:30"
                                  << "12:00 AM";
        // Only two minutes lie between the moments, but midnight falls between them, so the label
        // is a date. The local calendar day decides, not the time passed.
        QTest::newRow("yesterday late") << QByteArray("Europe/Berlin") << "2027-03-03 23:59" << "2027-03-04 00:01"
                                        << "Mar 3";
        // The date is given without a year, even when the moment lies in the year before.
        QTest::newRow("last year") << QByteArray("America/New_York") << "2026-12-31 23:59" << "2027-01-01 00:01"
                                   << "Dec 31";
        // The same moment is a day apart in two zones.
        QTest::newRow("zone decides the day") << QByteArray("Pacific/Kiritimati") << "2027-03-04 13:00"
                                              << "2027-03-04 15:00" << "1:00 PM";
    }

    // In the last row the zone is 14 hours ahead of UTC: 13:00 and 15:00 on March 4 are 23:00 UTC
    // on March 3 and 01:00 UTC on March 4. Days counted in UTC would give Mar 3, while the local
    // day gives 1:00 PM.
    void listTimesReadTheLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, at);
        QFETCH(QString, now);
        QFETCH(QString, label);
        // The moments are written in the zone they are read in.
        LocalZone local(zone.constData());
        // Reads the text as local time when it is called, so the zone has to be set before the
        // first call.
        const auto millis = [](const QString& text) {
            QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
            moment.setTimeSpec(Qt::LocalTime);
            return moment.toMSecsSinceEpoch();
        };
        f.clock->setNowMillis(millis(now));
        QCOMPARE(ui::chatListTime(*f.clock, millis(at)), label);
    }

    // One build's labels keep each day's offset: around the days the offset
    // changes they still read what the local calendar says.
    void listTimesAcrossOffsetChanges_data()
    {
        // Each start lies a day or so before the change of offset, and the four days that follow
        // run past it. Lord Howe moves its clocks by half an hour, so an offset kept in whole
        // hours would fail there.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("from");
        QTest::newRow("spring forward") << QByteArray("America/New_York") << qint64(1'804'910'400'000); // 2027-03-13
        QTest::newRow("fall back") << QByteArray("America/New_York") << qint64(1'825'470'000'000);      // 2027-11-06
        QTest::newRow("half-hour shift") << QByteArray("Australia/Lord_Howe") << qint64(1'806'700'000'000);
    }
    void listTimesAcrossOffsetChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, from);
        LocalZone local(zone.constData());
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // Now is 36 hours after the start, on the day of the change itself. In the spring row that
        // is noon in New York on March 14, so today's moments fall on both sides of the jump.
        f.clock->setNowMillis(from + 36 * 3'600'000);
        // Built once, after the zone and the clock are set, and then used for all the moments.
        // That is the point of the test: what it keeps must hold for days with different offsets.
        const ui::ChatListTimes times(*f.clock);
        const QDate today = QDateTime::fromMSecsSinceEpoch(f.clock->nowMillis()).toLocalTime().date();
        // Steps of 17 minutes do not divide an hour evenly, so the moments land on changing
        // minutes. Four days are 5760 minutes, which makes 339 moments.
        for (qint64 at = from; at < from + 4 * 86'400'000; at += 17 * 60'000) {
            // The expected label is worked out anew for each moment from Qt's own conversion,
            // independently of anything the tested object keeps.
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(at).toLocalTime();
            const QString expected = moment.date() == today ? english.toString(moment.time(), QStringLiteral("h:mm AP"))
                                                            : english.toString(moment.date(), QStringLiteral("MMM d"));
            QCOMPARE(times.label(at), expected);
        }
    }

    void photosLoadWithoutTheCookieAndStayWhileTheNextLoads()
    {
        const QString path = QStringLiteral("/api/creators/media/a.png");
        // The reply has to be in place before the avatar is built, since building it is what asks
        // for the photo.
        f.fake.on("GET", path, pngReply(Qt::green));
        ChatAvatar avatar(f.store.get(), {.profile = member(QStringLiteral("Ana"), path), .size = 40});
        QTRY_VERIFY(avatar.showsPhoto());
        QVERIFY(nearColour(centreOf(avatar), 0xFF00FF00, 3));
        const QList<RecordedRequest> sent = f.fake.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        // The picture request must go out without the member's session cookie.
        QVERIFY(!sent.front().hasHeader("Cookie"));

        // A new photo held by the service: the old one stays on screen.
        const QString next = QStringLiteral("/api/creators/media/b.png");
        ScriptedReply held = pngReply(Qt::red);
        // The request is received but left open, so the picture stays in the loading state for as
        // long as the checks need.
        held.neverAnswer = true;
        f.fake.on("GET", next, held);
        avatar.setLook({.profile = member(QStringLiteral("Ana"), next), .size = 40});
        // The number counts both requests: the first photo's and this one's.
        QVERIFY(f.fake.waitForRequests(2));
        QCOMPARE(NetworkPictures::of(*f.store).state(next), NetworkPictures::State::loading);
        QVERIFY(avatar.showsPhoto());
        QVERIFY(nearColour(centreOf(avatar), 0xFF00FF00, 3));
    }

    // The flag tells whether a request may go out at all. The first four addresses have to be
    // turned down before anything is sent; the last has an allowed path and fails only on the 404.
    void unsafeOrBrokenPhotosShowTheInitials_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("dot dot") << "/api/creators/media/../x.png" << false;
        QTest::newRow("dot dot deeper") << "/api/creators/media/../../api/account" << false;
        QTest::newRow("elsewhere") << "https://elsewhere.example/x.png" << false;
        QTest::newRow("other path") << "/api/account/photo.png" << false;
        QTest::newRow("404") << "/api/creators/media/gone.png" << true;
    }

    void unsafeOrBrokenPhotosShowTheInitials()
    {
        QFETCH(QString, photo);
        QFETCH(bool, fetched);
        if (fetched)
            f.fake.on("GET", photo, ScriptedReply::text(404, "no"));
        ChatAvatar avatar(f.store.get(), {.profile = member(QStringLiteral("ana bea cruz"), photo), .size = 40});
        if (fetched) {
            QVERIFY(f.fake.waitForRequests(1));
            QTRY_COMPARE(NetworkPictures::of(*f.store).state(photo), NetworkPictures::State::failed);
        } else {
            // There is no event to wait for when nothing should happen, so the test allows 50 ms
            // for a request that must not come.
            QTest::qWait(50);
            QCOMPARE(f.fake.requestCount(), 0);
        }
        QVERIFY(!avatar.showsPhoto());
        // Three words give two letters: the first letters of ana and bea, in capitals.
        QCOMPARE(avatar.initials(), QStringLiteral("AB"));
        // The initials in the accent on its pale circle.
        QVERIFY(pixelsNear(grab(avatar), 0xFF2864ED, 20) > 10);
    }

    void avatarsTakeTheirLooks()
    {
        // Without a photo to fetch the avatar needs no store, so null will do. No profile and a
        // name made of blanks both end in a question mark.
        ChatAvatar none(nullptr, {.size = 36});
        QCOMPARE(none.initials(), QStringLiteral("?"));
        QCOMPARE(none.accent(), QColor::fromRgba(0xFF2864ED));
        ChatAvatar blank(nullptr, {.profile = member(QStringLiteral("   ")), .size = 36});
        QCOMPARE(blank.initials(), QStringLiteral("?"));

        // The room look wins over the profile given with it: the accent is the room's purple, not
        // the member's default blue.
        ChatAvatar room(nullptr, {.profile = member(QStringLiteral("Ana")), .room = true, .announce = true, .size = 36});
        QCOMPARE(room.accent(), QColor::fromRgba(0xFF7A5AF8));
        QVERIFY(ui::hasIconGlyph(0xE235) && ui::hasIconGlyph(0xE1A4));
        QVERIFY(pixelsNear(grab(room), 0xFF7A5AF8, 20) > 10);

        ChatAvatar online(nullptr, {.profile = member(QStringLiteral("Ana")), .online = true, .size = 36});
        const QImage dotted = grab(online);
        // The dot sits in the lower right corner. For a size of 36 the point checked is (31, 31),
        // five pixels in from both edges.
        QVERIFY(nearColour(dotted.pixel(36 - 5, 36 - 5), 0xFF1F9D63, 3));

        // The badge stands 4 up and 4 right of the corner, inside the widget.
        ChatAvatar counted(nullptr, {.profile = member(QStringLiteral("Ana")), .size = 36, .count = 120});
        QVERIFY(counted.badge());
        QCOMPARE(counted.badge()->text(), QStringLiteral("99+"));
        const QRect badge = counted.badge()->geometry();
        const QRect avatar = counted.avatarRect();
        // The badge sticks out of the avatar's rectangle, so the widget has to be larger than the
        // avatar. A child is clipped to its parent, so a badge outside the widget would be cut
        // off.
        QCOMPARE(badge.top(), avatar.top() - 4);
        QCOMPARE(badge.right(), avatar.right() + 4);
        QVERIFY(counted.rect().contains(badge));
        QCOMPARE(avatar.size(), QSize(36, 36));
        // A long label on a small avatar is the tight case: 99+ beside 24 pixels still has to fit
        // within the widget.
        ChatAvatar small(nullptr, {.size = 24, .count = 100});
        QVERIFY(small.rect().contains(small.badge()->geometry()));

        // A topic shows its icon and never the dot.
        chat::ChatTopic topic;
        topic.icon = QStringLiteral("chat");
        ChatAvatar topical(nullptr, {.online = true, .topic = topic, .size = 36, .count = 2});
        QVERIFY(topical.topicIcon());
        QCOMPARE(ui::toString(topical.topicIcon()->painter().glyph()), QStringLiteral("ChatGlyph.bubbles"));
        QCOMPARE(topical.topicIcon()->geometry(), topical.avatarRect());
        QVERIFY(topical.badge());
    }

    // A count that comes to an avatar already on screen (a bubble after a
    // read of the inbox) shows, for a member as for a topic.
    void aCountGivenLaterShows()
    {
        chat::ChatTopic topic;
        topic.icon = QStringLiteral("chat");
        for (const ChatAvatar::Look& look : {ChatAvatar::Look{.profile = member(QStringLiteral("Ana")), .size = 38},
                                             ChatAvatar::Look{.topic = topic, .size = 42}}) {
            ChatAvatar avatar(nullptr, look);
            avatar.show();
            // The avatar must be on screen before the count arrives. Qt does not show a child that
            // is added to a visible parent until it is told to, so a badge made this late needs
            // its own show.
            QVERIFY(QTest::qWaitForWindowExposed(&avatar));
            ChatAvatar::Look counted = look;
            counted.count = 2;
            avatar.setLook(counted);
            QVERIFY(avatar.badge());
            QVERIFY(avatar.badge()->isVisible());
            // The second change finds a badge already there, which has to take the new label and
            // stay visible.
            counted.count = 120;
            avatar.setLook(counted);
            QVERIFY(avatar.badge()->isVisible());
            QCOMPARE(avatar.badge()->text(), QStringLiteral("99+"));
        }
    }

    void theTeamMarkExplainsItself()
    {
        ui::ChatTeamMark mark;
        QCOMPARE(mark.toolTip(), QStringLiteral("Quenzar team"));
        QCOMPARE(mark.size(), QSize(19, 14));
        // Two pixels from the left edge, halfway down, nothing is painted. The mark brings its own
        // gap, so it can stand right behind a name in a row without spacing.
        QCOMPARE(grab(mark).pixel(2, 7), qRgba(0, 0, 0, 0));
    }

    void theProfileDialogShowsTheMemberOnceKnown()
    {
        Json home = chatHome();
        // The name holds markup on purpose: it has to come through letter by letter and not be
        // read as formatting.
        home["me"] = Json{{"id", "member-1"}, {"name", "Ana <b>Bea</b>"}, {"avatar", "teal"}};
        scriptChatHome(f.fake, home);
        controller = chatController(f);
        QWidget host;
        host.resize(400, 300);
        host.show();
        // The dialog is opened before the controller is started, so there is no member to show
        // yet; it must open all the same, without a name or an avatar.
        RunningTask shown(ui::showChatProfileDialog(&host, *controller));
        QDialog* dialog = nullptr;
        // The assignment is part of the condition, so each retry searches again and the pointer is
        // set as soon as the dialog exists.
        QTRY_VERIFY((dialog = host.window()->findChild<QDialog*>(QStringLiteral("chat-profile-dialog"))));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("You in chat"));
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("chat-profile-name")));
        QVERIFY(!dialog->findChild<ChatAvatar*>());

        RunningTask started(controller->start());
        QVERIFY(started.wait());
        QWidget* name = nullptr;
        // The open dialog fills itself in once the controller has loaded the inbox, with no need
        // to open it again.
        QTRY_VERIFY((name = dialog->findChild<QWidget*>(QStringLiteral("chat-profile-name"))));
        QCOMPARE(name->accessibleName(), QStringLiteral("Ana <b>Bea</b>"));
        auto* avatar = dialog->findChild<ChatAvatar*>();
        QVERIFY(avatar);
        QCOMPARE(avatar->avatarRect().size(), QSize(44, 44));
        // This is the colour for the word teal in the scripted profile.
        QCOMPARE(avatar->accent(), QColor::fromRgba(0xFF0E9AA7));

        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("chat-profile-close"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Got it"));
        QTest::mouseClick(close, Qt::LeftButton);
        // The task ends only when the dialog is closed, so waiting for it checks that the button
        // really closed it.
        QVERIFY(shown.wait());
    }

    void theProfileDialogClosesOnEscapeAndOutside_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("outside") << false;
    }

    void theProfileDialogClosesOnEscapeAndOutside()
    {
        QFETCH(bool, escape);
        // The controller is not started here: closing has to work even while the member is
        // unknown.
        controller = chatController(f);
        QWidget host;
        host.resize(400, 300);
        host.show();
        RunningTask shown(ui::showChatProfileDialog(&host, *controller));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<QDialog*>(QStringLiteral("chat-profile-dialog"))));
        QVERIFY(dialog->isVisible());
        // Checked before the dialog is closed, so that the wait at the end cannot pass on a task
        // that had already finished.
        QVERIFY(!shown.done());
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(shown.wait());
    }

    // Every glyph at 36 and 42 beside the avatar looks, in both themes, for a
    // person to look at (VELK_SCREENSHOT_DIR).
    void gallery()
    {
        const QString path = QStringLiteral("/api/creators/media/face.png");
        f.fake.on("GET", path, pngReply(QColor(0xE0, 0x90, 0x40)));
        QWidget sheet;
        auto* rows = new QVBoxLayout(&sheet);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // Collects the avatars that load a photo, one for each theme, so the screenshot can wait
        // for them.
        QList<ChatAvatar*> photos;
        for (const bool dark : {false, true}) {
            auto* panel = new QWidget;
            panel->setAutoFillBackground(true);
            // The theme is set on the panel before its children are made, so light and dark can
            // stand in one window.
            ui::applyVelkTheme(panel, ui::velkTheme(dark, true));
            auto* grid = new QGridLayout(panel);
            grid->setContentsMargins(16, 16, 16, 16);
            grid->setSpacing(10);
            int column = 0;
            // Each glyph gets a column: the top row at 36 without a colour, the one below at 42
            // with amber in even columns and green in odd ones.
            for (const ui::ChatGlyph glyph : ui::allChatGlyphs) {
                grid->addWidget(new ui::ChatTopicIcon(glyph, std::nullopt, 36), 0, column);
                chat::ChatTopic topic;
                topic.color = column % 2 ? 0xFF1F9D63 : 0xFFC77D0A;
                grid->addWidget(new ui::ChatTopicIcon(glyph, QColor::fromRgba(*topic.color), 42), 1, column);
                ++column;
            }
            chat::ChatProfile teal = member(QStringLiteral("Ana Bea Cruz"));
            teal.avatar = QStringLiteral("teal");
            const QList<ChatAvatar::Look> looks = {
                {.profile = teal, .size = 42},
                {.profile = member(QStringLiteral("Photo Member"), path), .size = 42},
                {.room = true, .size = 42},
                {.room = true, .announce = true, .size = 42},
                {.profile = member(QStringLiteral("Online Member")), .online = true, .size = 42},
                {.profile = member(QStringLiteral("Busy Member")), .size = 42, .count = 7},
                {.profile = member(QStringLiteral("Busy Member")), .size = 36, .count = 120},
            };
            // The avatars start a new row from the left again. After the seven looks the column is
            // 7, and the marked name below spans columns 7 to 10.
            column = 0;
            for (const ChatAvatar::Look& look : looks) {
                auto* avatar = new ChatAvatar(f.store.get(), look);
                if (look.profile && look.profile->photo)
                    photos.append(avatar);
                grid->addWidget(avatar, 2, column++, Qt::AlignLeft | Qt::AlignBottom);
            }
            auto* marked = new QWidget;
            auto* line = new QHBoxLayout(marked);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            auto* name = new QLabel(QStringLiteral("Team member"));
            line->addWidget(name);
            line->addWidget(new ui::ChatTeamMark);
            grid->addWidget(marked, 2, column, 1, 4, Qt::AlignLeft | Qt::AlignVCenter);
            // The layout hands the panel over to the sheet, which lives on the stack and takes all
            // the widgets with it at the end.
            rows->addWidget(panel);
        }
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // A grab taken earlier would show initials where the photos belong.
        for (ChatAvatar* avatar : photos)
            QTRY_VERIFY(avatar->showsPhoto());
        QTest::qWait(100);
        saveScreenshot(sheet.grab().toImage(), QStringLiteral("chat-components"));
        if (qEnvironmentVariableIsSet("VELK_GALLERY_HOLD_MS"))
            QTest::qWait(qEnvironmentVariableIntValue("VELK_GALLERY_HOLD_MS"));
    }
};

VELK_TEST_MAIN(TestChatComponents)
#include "test_chat_components.moc"
