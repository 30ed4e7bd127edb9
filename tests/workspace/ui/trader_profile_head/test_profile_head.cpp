/*
 * Tests the parts of a profile page's head: the collapse arithmetic, cover art, pictures, marks,
 * counters, buttons, links, tabs and the scroll that joins them. The arithmetic is checked first
 * as plain numbers, and the last widget tests expect the same numbers as pixel heights, so the two
 * must change together. Pictures are answered by the fixture's scripted replies and links go to a
 * recording opener, so neither leaves the test. The fixture starts once and is reset before each
 * test function and data row, which the exact request counts rely on.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile_head/profile_head.h"

#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QMenu>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::ui::ProfileTopGeometry;
using FeedLookList = std::vector<velk::workspace::FeedLook>;

namespace {

// Keeps the URLs instead of opening them, and reports success so that the caller carries on as if
// a browser had taken the link.
class RecordingOpener final : public velk::platform::UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

QImage coverChart(quint32 seed, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without the fill, two charts from the same seed
    // could differ wherever nothing was painted.
    image.fill(Qt::black);
    QPainter painter(&image);
    velk::ui::paintTraderCoverChart(painter, QSizeF(size), seed);
    return image;
}

// Encodes a real PNG in memory, so the picture goes through actual decoding; the garbage row of
// the picture test sends the same content type with bytes that do not decode.
velk::testing::ScriptedReply headPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(0x10, 0xC0, 0x30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    velk::testing::ScriptedReply reply;
    reply.status = 200;
    reply.chunks = {bytes};
    reply.addHeader("Content-Type", "image/png");
    return reply;
}

// Only the first label can vary. That lets a test change a tab's wording while the number of tabs
// and their icons stay the same.
std::vector<std::pair<char32_t, QString>> headTabs(const QString& first)
{
    return {{0xE348, first}, {0xE241, u"Trades"_s}, {0xE142, u"Ideas"_s}};
}

} // namespace

class ProfileHeadTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so none runs without a started
    // fixture.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // The height goes from maxExtent to minExtent, and shrink is capped at the difference: 182 -
    // 48 = 134, so 500 becomes 134. The fade takes the last 26 pixels of that way, from 108 to
    // 134. The wide head follows the same rule: 234 - 48 = 186, with the fade still 0 at 160 and
    // complete at 186.
    void headGeometry()
    {
        const auto narrow = [](qreal shrink) { return ProfileTopGeometry::of(0, false, 60, true, shrink); };
        QCOMPARE(narrow(0).maxExtent, 182.0);
        QCOMPARE(narrow(0).minExtent, 48.0);
        QCOMPARE(narrow(108).fade, 0.0);
        QVERIFY(narrow(121).fade > 0 && narrow(121).fade < 1);
        QCOMPARE(narrow(134).fade, 1.0);
        QCOMPARE(narrow(500).shrink, 134.0);
        // The picture goes in one step between 127 and 128, while the fade is still under way.
        QVERIFY(narrow(127).pictureShown);
        QVERIFY(!narrow(128).pictureShown);
        // The crop shrinks with the head but stops at 48, the same as the collapsed height.
        QCOMPARE(narrow(60).coverCrop, 68.0);
        QCOMPARE(narrow(100).coverCrop, 48.0);
        const auto wide = ProfileTopGeometry::of(0, true, 104, false, 160);
        QCOMPARE(wide.maxExtent, 234.0);
        QCOMPARE(wide.fade, 0.0);
        QCOMPARE(ProfileTopGeometry::of(0, true, 104, false, 186).fade, 1.0);
        // A framed picture makes the wide head 14 pixels taller than the unframed one, 248 against
        // 234.
        QCOMPARE(ProfileTopGeometry::of(0, true, 104, true, 0).maxExtent, 248.0);
        // The first argument is added to the collapsed height: 48 + 20 = 68.
        QCOMPARE(ProfileTopGeometry::of(20, true, 104, false, 0).minExtent, 68.0);
    }

    void coverArtFollowsItsSeed()
    {
        // Pins the number for a known text, since a change would give existing profiles different
        // art. Both values agree with starting at 7 and taking number * 31 + character for each
        // character, kept to 31 bits; an empty text therefore leaves 7.
        QCOMPARE(velk::ui::traderCoverNumber(u"Kai@kai"_s), 34079711u);
        QCOMPARE(velk::ui::traderCoverNumber(QString()), 7u);
        // This image is left unfilled because only the return values are checked. They vary with
        // the width, and a width of 0 must give 0 instead of failing.
        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QCOMPARE(velk::ui::paintTraderCoverChart(painter, QSizeF(100, 60), 34079711), 7);
        QCOMPARE(velk::ui::paintTraderCoverChart(painter, QSizeF(190, 60), 1), 11);
        QCOMPARE(velk::ui::paintTraderCoverChart(painter, QSizeF(0, 60), 1), 0);
        painter.end();
        QCOMPARE(coverChart(34079711, {300, 120}), coverChart(34079711, {300, 120}));
        QVERIFY(coverChart(34079711, {300, 120}) != coverChart(5, {300, 120}));
    }

    void coverPicturesPassTheMemberCheck()
    {
        // The path climbs out of the media folder with "..", so it must be refused before any
        // request is made. The cover then stays plain: it does not fall back to the chart.
        velk::ui::TraderCover bad(f.store.get(), QColor(0x2864ED), u"Kai"_s, u"/api/creators/media/../x"_s);
        bad.resize(200, 100);
        bad.show();
        QCoreApplication::processEvents();
        QVERIFY(!bad.charted());
        QVERIFY(f.fake.requests().isEmpty());
        // Nothing drawn over the colour.
        QImage shot(bad.size(), QImage::Format_ARGB32_Premultiplied);
        bad.render(&shot);
        // Each of the 20,000 pixels must lie within 2 of the base colour, so even a faint overlay
        // would fail.
        QCOMPARE(velk::testing::pixelsNear(shot, QColor(0x2864ED).rgba(), 2), 200 * 100);
    }

    // A status of -1 is no real status; it selects the reply that says 200 but carries bytes that
    // are not a picture. The last two rows have a good PNG ready and still expect no request, so
    // it is the path that stops them and not a failed load.
    void picturesShowPhotosOrInitials_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<int>("requests");
        QTest::newRow("png") << "/api/creators/media/p.png" << 200 << true << 1;
        QTest::newRow("404") << "/api/creators/media/gone.png" << 404 << false << 1;
        QTest::newRow("garbage") << "/api/creators/media/junk.png" << -1 << false << 1;
        QTest::newRow("escaping path") << "/api/creators/media/../x" << 200 << false << 0;
        QTest::newRow("none") << "" << 200 << false << 0;
    }

    void picturesShowPhotosOrInitials()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, photo);
        QFETCH(int, requests);
        if (status == 200) {
            f.fake.on("GET", path, headPng());
        } else if (status == 404) {
            f.fake.on("GET", path, velk::testing::ScriptedReply::json(404, "{}"));
        } else {
            velk::testing::ScriptedReply junk;
            junk.status = 200;
            junk.chunks = {"not a picture"};
            junk.addHeader("Content-Type", "image/png");
            f.fake.on("GET", path, junk);
        }
        velk::ui::ProfilePicture picture(f.store.get(), u"  "_s, path, QColor(0x2864ED), 104, std::nullopt,
                                         new velk::ui::ProfilePictureMark(false));
        picture.show();
        // A name of nothing but spaces has no letters to take, and the initials fall back to Q.
        QCOMPARE(picture.initials(), u"Q"_s);
        if (requests > 0)
            QTRY_COMPARE(int(f.fake.requests().size()), requests);
        // In rows that expect no photo this passes at once, even before the reply has been
        // handled. The wait and the repeated checks below catch a photo or a second request that
        // arrives late.
        QTRY_COMPARE(picture.showingPhoto(), photo);
        QTest::qWait(20);
        QCOMPARE(int(f.fake.requests().size()), requests);
        QCOMPARE(picture.showingPhoto(), photo);
    }

    void marksAndNameLine()
    {
        velk::ui::ProfilePictureMark owner(true);
        velk::ui::ProfilePictureMark member(false);
        QCOMPARE(owner.width(), 30);
        QCOMPARE(member.width(), 26);
        QCOMPARE(owner.toolTip(), u"Verified \u00B7 Founder of Quenzar Velk"_s);
        QCOMPARE(member.toolTip(), u"Approved Velk member"_s);
        QVERIFY(owner.findChild<velk::ui::FeedOwnerSeal*>());

        FeedLookList tags;
        velk::workspace::FeedLook tag;
        tag.id = u"t"_s;
        tag.effect = u"glow"_s;
        tag.text = u"Pro"_s;
        tags.push_back(tag);
        // The name contains markup, and the label must show it as typed instead of as bold text.
        // Compared with the founder's line below, the third and fifth arguments are swapped and
        // the fourth stays true: this line gets the team mark, the other the owner badge.
        velk::ui::ProfileNameLine team(u"<b>Kai</b>"_s, tags, false, true, true);
        auto* name = team.findChild<QLabel*>(u"profile-name"_s);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QVERIFY(team.findChild<velk::ui::ChatTeamMark*>());
        QVERIFY(!team.findChild<velk::ui::FeedOwnerBadge*>());
        QCOMPARE(team.findChildren<velk::ui::FeedDecorTag*>().size(), 1);
        QCOMPARE(team.findChild<velk::ui::FeedDecorTag*>()->height(), 29);
        velk::ui::ProfileNameLine founder(u"Ana"_s, {}, true, true, false);
        QVERIFY(founder.findChild<velk::ui::FeedOwnerBadge*>());
        QVERIFY(!founder.findChild<velk::ui::ChatTeamMark*>());
    }

    void numbersCountsAndButtons()
    {
        velk::ui::ProfileNumbers numbers({{u"12"_s, u"Trades"_s}, {u"75%"_s, u"Win rate"_s}, {u"3"_s, u"Open"_s}});
        numbers.resize(360, 80);
        numbers.show();
        QCoreApplication::processEvents();
        // Direct children only, so that widgets nested inside a cell are not counted as cells.
        const auto cells = numbers.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0]->height(), cells[2]->height());
        // Allows one pixel, because the available width need not divide evenly by three.
        QVERIFY(qAbs(cells[0]->width() - cells[1]->width()) <= 1);

        int taps = 0;
        velk::ui::ProfileCount count(u"1.2K"_s, u"followers"_s, [&] { ++taps; });
        count.show();
        QTest::mouseClick(&count, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(taps, 1);
        // Built without a callback: the click must pass without effect, and the tooltip is still
        // there.
        velk::ui::ProfileOverButton inert(0xE0F1, u"Share"_s);
        inert.show();
        QTest::mouseClick(&inert, Qt::LeftButton);
        QCOMPARE(inert.toolTip(), u"Share"_s);

        QStringList chosen;
        // Each entry is a value, a label and an object name. The action is found by its object
        // name, while the callback receives the value.
        velk::ui::ProfileOverMenu more({{u"block"_s, u"Block"_s, u"profile-block"_s}},
                                       [&](const QString& value) { chosen << value; });
        more.show();
        QCOMPARE(more.toolTip(), u"More"_s);
        // Opening returns at once: the menu is a popup, not a nested loop.
        QTest::mouseClick(&more, Qt::LeftButton, {}, QPoint(18, 18));
        QVERIFY(more.menu());
        more.menu()->findChild<QAction*>(u"profile-block"_s)->trigger();
        QCOMPARE(chosen, QStringList{u"block"_s});
        // Triggering an action from code does not close its menu as a mouse click would, so the
        // popup is closed by hand.
        more.menu()->close();
    }

    // The label is the host when the link has one, and "Link" otherwise. The two are independent
    // of opening: plain http shows its host but cannot be tapped. Without a scheme, "x.example/p"
    // parses as a path and so has no host.
    void linksOpenOnlyOverHttps_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://x.example/p" << "x.example" << true;
        QTest::newRow("http") << "http://x.example" << "x.example" << false;
        QTest::newRow("no scheme") << "x.example/p" << "Link" << false;
        QTest::newRow("garbage") << "http://[::1" << "Link" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << "Link" << false;
    }

    void linksOpenOnlyOverHttps()
    {
        QFETCH(QString, link);
        QFETCH(QString, label);
        QFETCH(bool, opens);
        // Declared before the tag, so it is destroyed after it and the pointer the tag was given
        // stays valid.
        RecordingOpener opener;
        velk::ui::ProfileLinkTag tag(link, &opener);
        tag.show();
        QCOMPARE(tag.label(), label);
        QCOMPARE(tag.tappable(), opens);
        QTest::mouseClick(&tag, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(opener.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opener.opened[0], QUrl(link));
    }

    void tabsRebuildOnlyForTheirShape()
    {
        QList<int> chosen;
        velk::ui::ProfileTabs tabs(headTabs(u"Posts"_s), 0, [&](int i) { chosen << i; }, Qt::white, true, 16);
        tabs.resize(360, 46);
        tabs.show();
        QCOMPARE(tabs.height(), 46);
        QCOMPARE(tabs.builds(), 1);
        // Only a label changes here, so the existing tab widgets are kept and the build count
        // stays at 1.
        tabs.update(headTabs(u"All posts"_s), 0, Qt::white, true);
        QCOMPARE(tabs.builds(), 1);
        auto* second = tabs.findChild<QWidget*>(u"profile-tab-1"_s);
        QVERIFY(second);
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(chosen, QList<int>{1});
        // The label changes back too, but the step above showed that a label alone does not
        // rebuild. The second build therefore comes from the new selection.
        tabs.update(headTabs(u"Posts"_s), 1, Qt::white, true);
        QCOMPARE(tabs.builds(), 2);
        QCOMPARE(tabs.selected(), 1);
        // Filling, the tabs share the width.
        QCoreApplication::processEvents();
        QCOMPARE(tabs.findChild<QWidget*>(u"profile-tab-0"_s)->width(), tabs.findChild<QWidget*>(u"profile-tab-2"_s)->width());
    }

    void coloursFadeOverTwoHundredMs_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    // The tab strip's background and the over-cover circle ease to a new
    // colour; under reduced motion they jump, and turning it on mid-way
    // lands the fade at once.
    void coloursFadeOverTwoHundredMs()
    {
        QFETCH(bool, reduced);
        QWidget window;
        auto* settings = new velk::ui::FakePlatformSettings(&window);
        settings->setReducedMotion(reduced);
        auto* tabs = new velk::ui::ProfileTabs(headTabs(u"Posts"_s), 0, {}, Qt::white, true, 16, &window);
        auto* over = new velk::ui::ProfileOverButton(0xE0F1, u"Back"_s, [] {}, &window);
        auto* inert = new velk::ui::ProfileOverButton(0xE0F1, u"Share"_s, {}, &window);
        tabs->setGeometry(0, 0, 360, 46);
        over->move(10, 60);
        inert->move(60, 60);
        window.resize(360, 120);
        window.show();
        const QColor rest = over->shownColour();
        // 255 * 0.42 is 107.1, so the resting circle has an alpha of 107.
        QCOMPARE(rest.alpha(), qRound(255 * 0.42));

        tabs->update(headTabs(u"Posts"_s), 0, Qt::black, true);
        // The event is sent directly, so the result does not depend on where the real pointer is.
        // The button without a callback gets the same event and must keep its resting colour.
        QEnterEvent enter(QPointF(18, 18), QPointF(18, 18), QPointF(18, 18));
        QCoreApplication::sendEvent(over, &enter);
        QCoreApplication::sendEvent(inert, &enter);
        QCOMPARE(inert->shownColour(), rest);
        auto* tabFade = tabs->findChild<QVariantAnimation*>();
        auto* overFade = over->findChild<QVariantAnimation*>();
        // With reduced motion the end colours are already in place, with no turn of the event loop
        // in between.
        if (reduced) {
            QCOMPARE(tabFade->state(), QAbstractAnimation::Stopped);
            QCOMPARE(tabs->shownBackground(), QColor(Qt::black));
            QVERIFY(over->shownColour() != rest);
            return;
        }
        QCOMPARE(tabFade->duration(), 200);
        // Moves both fades to the middle of their 200 ms by hand, so the test neither waits nor
        // depends on the machine's speed. Halfway from white to black, the red channel must lie
        // strictly between 255 and 0.
        tabFade->setCurrentTime(100);
        overFade->setCurrentTime(100);
        const QColor half = tabs->shownBackground();
        QVERIFY2(half.red() > 0 && half.red() < 255, qPrintable(half.name()));
        // Compares a painted pixel with the reported colour, so the accessor cannot run ahead of
        // what is drawn.
        QCOMPARE(tabs->grab().toImage().pixelColor(2, 2), half);
        const QColor lit = over->shownColour();
        QVERIFY(lit != rest);

        // Switching the setting while the fades are halfway must finish them at once. The tabs
        // land on black, and the circle goes past its halfway colour.
        settings->setReducedMotion(true);
        QCOMPARE(tabFade->state(), QAbstractAnimation::Stopped);
        QCOMPARE(tabs->shownBackground(), QColor(Qt::black));
        QVERIFY(over->shownColour().red() > lit.red());
    }

    // A collapsing head at three offsets in one window.
    void headCollapsesInPlace()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(20);
        QList<velk::ui::ProfileTop*> tops;
        for (const int offset : {0, 90, 134}) {
            // Made anew in each round, because the inputs are moved into the head and because
            // every head needs a picture widget of its own.
            velk::ui::ProfileTopInputs in;
            in.makeCover = [this] {
                return new velk::ui::TraderCover(f.store.get(), QColor(0x2864ED), u"Kai@kai"_s, QString());
            };
            auto* picture = new QLabel(u"KA"_s);
            picture->setAlignment(Qt::AlignCenter);
            picture->setStyleSheet(u"background: #C3465B; color: white; border-radius: 30px; font-weight: 600;"_s);
            in.picture = picture;
            in.pictureSize = 60;
            in.framed = true;
            in.background = Qt::white;
            in.title = u"Kai Tanaka"_s;
            auto* column = new QWidget;
            // The column keeps its size while the head inside shrinks, so all three heads stay
            // aligned at the top. No layout manages the head there, which is why its width is set
            // by hand.
            column->setFixedSize(300, 200);
            auto* top = new velk::ui::ProfileTop(std::move(in), column);
            top->setFixedWidth(300);
            top->setShrink(offset);
            tops << top;
            row->addWidget(column, 0, Qt::AlignTop);
        }
        // Three columns of 300, two gaps of 20 and two margins of 20 make 980; a column of 200
        // with its margins makes 240.
        window.resize(980, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // Saved before the heights are compared, so the picture is there to look at even when a
        // check fails.
        velk::testing::saveScreenshot(window.grab().toImage(), u"profile-top-collapsing"_s);
        QCOMPARE(tops[0]->height(), 182);
        // 182 - 90 = 92. The last head is at the full 134, which leaves 48 and is past the point
        // where the picture is hidden.
        QCOMPARE(tops[1]->height(), 92);
        QCOMPARE(tops[2]->height(), 48);
        QVERIFY(tops[0]->picture()->isVisible());
        QVERIFY(!tops[2]->picture()->isVisible());
    }

    void scrollPinsTheHeadAndTabs()
    {
        velk::ui::ProfileTopInputs in;
        in.makeCover = [] { return new QWidget; };
        in.picture = new QWidget;
        in.pictureSize = 60;
        in.framed = true;
        in.background = Qt::white;
        auto* top = new velk::ui::ProfileTop(std::move(in));
        auto* tabs = new velk::ui::ProfileTabs(headTabs(u"Posts"_s), 0, {}, Qt::white, true, 16);
        auto* content = new QWidget;
        // A scroll bar limits setValue to its range, so the content must be much taller than the
        // 600 pixel view for 100 and 900 to be reached.
        content->setMinimumHeight(2000);
        velk::ui::ProfileScroll scroll(top, tabs, content);
        scroll.resize(360, 600);
        scroll.show();
        QCOMPARE(top->height(), 182);
        QCOMPARE(tabs->y(), 182);
        // Heights are read right after setValue, without processing events, so the head and tabs
        // must follow the scroll bar directly. The tabs sit at the head's lower edge: 182 - 100 =
        // 82.
        scroll.scrollArea()->verticalScrollBar()->setValue(100);
        QCOMPARE(top->height(), 82);
        QCOMPARE(tabs->y(), 82);
        // 900 is far past the 134 the head can give up, so it stays at 48 with the tabs pinned
        // below it while the content scrolls on.
        scroll.scrollArea()->verticalScrollBar()->setValue(900);
        QCOMPARE(top->height(), 48);
        QCOMPARE(tabs->y(), 48);
    }
};

VELK_TEST_MAIN(ProfileHeadTest)

#include "test_profile_head.moc"
