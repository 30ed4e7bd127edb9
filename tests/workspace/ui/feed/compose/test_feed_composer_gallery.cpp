/*
 * Renders the composer in three forms, idea, journal and quote, each in the light and the dark
 * theme, and saves screenshots of them. Every run signs in against scripted answers, opens the
 * composer on a navigator window, fills it in through its widgets and grabs the window. The
 * journal form also goes through the P&L and trade pickers and saves a picture of both. Two colour
 * checks on the grabbed image then confirm that the page paints its surface and that the form's
 * box has its border where the layout puts it.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/compose/quenzar_feed_composer.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::_FeedComposer;

namespace {

// Draws a diagonal gradient and returns it as PNG bytes, so the tiles have a real picture to
// decode without a file on disk.
QByteArray galleryPicture(int width, int height, QColor from, QColor to)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, from);
    sky.setColorAt(1, to);
    // Covers the whole image, which is needed because a new QImage of a given size starts with
    // undefined pixels.
    painter.fillRect(image.rect(), sky);
    // The painter must be finished before the image is saved, while it still exists in this scope.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A video keeps its preview as the thumbnail, while a photo's preview is its own bytes. Without a
// preview the item has a size but nothing to draw. The size is given apart from the picture, so a
// small one can stand for a 4000 x 3000 photo of the same shape.
velk::workspace::FeedPicked galleryItem(const QString& kind, int width, int height, std::optional<QByteArray> preview)
{
    velk::workspace::FeedPicked picked;
    picked.outgoing.kind = kind;
    picked.outgoing.name = kind;
    picked.outgoing.width = width;
    picked.outgoing.height = height;
    if (kind == u"video")
        picked.outgoing.thumbnail = preview;
    else if (preview)
        picked.outgoing.bytes = *preview;
    return picked;
}

} // namespace

// The composer as the member sees it, pushed over a window of each theme:
// each section paints at its own place in the page.
class TestFeedComposerGallery : public QObject {
    Q_OBJECT

    StoreFixture f;
    // A pick takes the first entry without checking for one, so it has to be queued before the
    // photo button is clicked.
    QList<velk::workspace::FeedPicks> picks;

    QCoro::Task<velk::workspace::FeedPicks> nextPicks() { co_return picks.takeFirst(); }
    static QCoro::Task<QString> stored() { co_return u"k"_s; }

    // Uploads return one fixed key at once, since no run here publishes; the seam is there mainly
    // to feed the photo row.
    velk::ui::FeedComposerMedia media()
    {
        velk::ui::FeedComposerMedia seam;
        seam.photos = [this](velk::workspace::VelkStore&, int) { return nextPicks(); };
        seam.video = [this](velk::workspace::VelkStore&, std::function<void(double)>) { return nextPicks(); };
        seam.upload = [](velk::workspace::VelkApi&, velk::chat::ChatOutgoing, QString, std::function<void(double)>,
                         std::function<bool()>) { return stored(); };
        seam.photoLimit = [](velk::workspace::VelkStore&) { return 4; };
        return seam;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void composerPaintsInPlace_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("dark");
        // Three forms in two themes make six rows. The form's name also goes into the screenshot
        // name, so the pictures do not overwrite one another.
        for (const char* form : {"idea", "journal", "quote"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(form) + u" light"_s)) << QString::fromLatin1(form) << false;
            QTest::newRow(qPrintable(QString::fromLatin1(form) + u" dark"_s)) << QString::fromLatin1(form) << true;
        }
    }

    void composerPaintsInPlace()
    {
        QFETCH(QString, form);
        QFETCH(bool, dark);
        // Reset here rather than in an init() slot, so each row starts from a signed-out store and
        // its own replies.
        f.reset();
        f.fake.on("GET", "/api/accounts/summary",
                  ScriptedReply::json(200, R"({"accounts":[{"id":"a1","broker":"Pepper","login":"98765"},{"id":"a2"}]})"));
        // Both pickers read through this handler and are told apart by their query. The two trades
        // differ on purpose in side, result and the shared mark, so the picture shows both kinds
        // of row.
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.query.hasQueryItem(u"trades"_s))
                return ScriptedReply::json(200, R"({"trades":[
                    {"ticket":77,"symbol":"XAUUSD","side":"buy","open":2345.5,"close":2361.2,"result":"win","net":412.3,"currency":"USD","closedAt":"2026-01-01T09:30:00Z"},
                    {"ticket":78,"symbol":"EURUSD","side":"sell","open":1.085,"close":1.0872,"result":"loss","net":-120.5,"currency":"USD","closedAt":"2025-12-31T16:05:00Z","shared":true}]})");
            if (request.query.hasQueryItem(u"pnl"_s))
                return ScriptedReply::json(200, R"({"period":"month","fromDay":"2025-12-01","throughDay":"2025-12-31",
                    "trades":22,"wins":14,"losses":8,"winRate":63.6,"profitFactor":1.8,"net":1845.2,"currency":"USD","result":"profit"})");
            return std::nullopt;
        });
        f.signIn(u"a1"_s);
        velk::testing::awaitTask(f.store->load(u"account-slots"_s, u"/api/accounts/summary"_s));

        velk::ui::Navigator navigator;
        navigator.setAnimationsEnabled(false);
        // Applied before the window is shown and before the composer exists, so both are first
        // painted in the row's theme.
        velk::ui::applyVelkTheme(&navigator, velk::ui::velkTheme(dark, true));
        navigator.resize(1000, 1100);
        navigator.setHome(new QWidget);
        navigator.show();
        // Grabbing and modal dialogs need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));

        velk::ui::FeedComposerInputs in;
        in.owner = StoreFixture::memberId;
        in.author = u"Ann Trader"_s;
        in.topic = form == u"journal" ? u"journal"_s : u"idea"_s;
        in.markets = {u"XAUUSD"_s, u"EURUSD"_s};
        in.mediaOn = in.levelsOn = in.tradesOn = in.pnlOn = in.mentionsOn = true;
        // A quote is opened without media, trades, P&L or markets; the quoted post brings its own
        // levels, so its card has them to show.
        if (form == u"quote") {
            in.mediaOn = in.tradesOn = in.pnlOn = false;
            in.markets.clear();
            in.quote = velk::models::decodeJson(R"({"id":"p9","author":"Bo Lindqvist","topic":"idea","symbol":"XAUUSD",
                "title":"Gold into the weekly high","body":"Waiting for the retest before adding; the stop sits under the Friday low.",
                "direction":"long","entry":2345.5,"stop":2330,"target":2380,"timeframe":"4h"})");
        }
        // Kept running while the form is filled in; it ends when the page is finished at the
        // bottom of the test.
        auto outcome = velk::testing::started(velk::ui::openFeedComposer(navigator.top()->page(), *f.store, in, media()));
        QTRY_VERIFY(navigator.findChild<_FeedComposer*>());
        auto* composer = navigator.findChild<_FeedComposer*>();
        // Looks for the common base class, so the same helper finds both the chips and the push
        // buttons.
        const auto button = [composer](const QString& key) { return composer->findChild<QAbstractButton*>(key); };
        composer->findChild<QLineEdit*>(u"feed-composer-title"_s)->setText(u"Gold holds the breakout"_s);
        composer->findChild<QPlainTextEdit*>(u"feed-composer-body"_s)
            ->setPlainText(u"Bought the retest of 2,345; the stop is under the morning low."_s);
        // The levels are typed so that they pass as a long idea: the stop of 2330 is below the
        // entry of 2,345.5 and the target of 2380 above it.
        if (form == u"idea") {
            button(u"feed-level-chip-long"_s)->click();
            button(u"feed-level-chip-4h"_s)->click();
            composer->findChild<QLineEdit*>(u"feed-level-entry"_s)->setText(u"2,345.5"_s);
            composer->findChild<QLineEdit*>(u"feed-level-stop"_s)->setText(u"2330"_s);
            composer->findChild<QLineEdit*>(u"feed-level-target"_s)->setText(u"2380"_s);
        }
        if (form == u"journal") {
            button(u"feed-share-pnl"_s)->click();
            velk::ui::_FeedPnlPicker* pnl = nullptr;
            // The dialog opens and loads over several turns of the event loop, so the condition
            // looks for the modal window anew each time and passes once the picker has its
            // preview.
            QTRY_VERIFY((pnl = qApp->activeModalWidget() ? qApp->activeModalWidget()->findChild<velk::ui::_FeedPnlPicker*>()
                                                          : nullptr) && pnl->preview());
            QTest::qWait(50);
            velk::testing::saveScreenshot(pnl->window()->grab().toImage(),
                                          dark ? u"feed-pnl-picker-dark"_s : u"feed-pnl-picker-light"_s);
            // Closes the dialog without attaching the P&L, which leaves the place free for the
            // trade. The wait after it makes sure that the next modal window found is the trade
            // picker.
            pnl->dialog()->done(0);
            QTRY_VERIFY(!qApp->activeModalWidget());
            button(u"feed-attach-trade"_s)->click();
            velk::ui::_FeedTradePicker* picker = nullptr;
            QTRY_VERIFY((picker = qApp->activeModalWidget() ? qApp->activeModalWidget()->findChild<velk::ui::_FeedTradePicker*>()
                                                             : nullptr) && !picker->loading());
            QCoreApplication::processEvents();
            velk::testing::saveScreenshot(picker->window()->grab().toImage(),
                                          dark ? u"feed-trade-picker-dark"_s : u"feed-trade-picker-light"_s);
            QTest::mouseClick(picker->findChild<QWidget*>(u"feed-choice-77"_s), Qt::LeftButton);
            QTRY_VERIFY(composer->findChild<QWidget*>(u"feed-picked-trade"_s));
            // Three shapes for the photo row: landscape, tall portrait, and a square without
            // bytes, which shows how a tile looks when there is no picture.
            picks << velk::workspace::FeedPicks{
                QString(),
                {galleryItem(u"image"_s, 4000, 3000, galleryPicture(400, 300, QColor(0xF5A623), QColor(0x8E2DE2))),
                 galleryItem(u"image"_s, 1000, 3000, galleryPicture(100, 300, QColor(0x2864ED), QColor(0x087D74))),
                 galleryItem(u"image"_s, 1080, 1080, std::nullopt)}};
            button(u"feed-attach-photo"_s)->click();
            QTRY_COMPARE(composer->state().picked.size(), qsizetype(3));
        }
        // Gives layout and late repaints time to finish, as the same image serves both as the
        // screenshot and for the pixel checks.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        const QImage shot = navigator.grab().toImage();
        velk::testing::saveScreenshot(shot, u"feed-composer-"_s + form + (dark ? u"-dark"_s : u"-light"_s));
        // The page paints the theme's surface, and the boxes their hairline, where they are.
        const QColor surface = velk::ui::velkTheme(dark, true).scheme.surface;
        // A point 10 pixels in from the right and bottom edges of the 1000 x 1100 window, clear of
        // the form's content. The tolerance of 8 allows for small differences in rendering.
        QVERIFY(velk::testing::nearColour(shot.pixel(990, 1090), surface.rgba(), 8));
        // Picks the one bordered box that the form is sure to show: the levels for an idea, the
        // attached trade for a journal, the quoted post for a quote.
        const QString boxKey = form == u"idea" ? u"feed-composer-levels"_s
            : form == u"journal"               ? u"feed-picked-trade"_s
                                               : u"feed-composer-quote"_s;
        QWidget* box = composer->findChild<QWidget*>(boxKey);
        QVERIFY(box && box->isVisible());
        // The middle of the left edge, mapped to window coordinates: there the border runs
        // straight, whereas a corner may be rounded. A box painted at another place would miss
        // this pixel.
        const QPoint left = box->mapTo(&navigator, QPoint(0, box->height() / 2));
        const QColor line = velk::ui::FeedColours::of(dark).line;
        QVERIFY2(velk::testing::nearColour(shot.pixel(left), line.rgba(), 12), qPrintable(boxKey));
        // Ends the page and with it the started task, which must be done before the navigator it
        // works on is destroyed at the end of this scope.
        composer->page()->finish();
        QTRY_VERIFY(outcome->done);
    }
};

VELK_TEST_MAIN(TestFeedComposerGallery)
#include "test_feed_composer_gallery.moc"
