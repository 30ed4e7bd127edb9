/*
 * Builds cards, pills, tiles, headings and pickers and checks their geometry, texts and colours
 * against exact values. Host carries the common path: it themes a window, add() hands a widget to
 * its column, and show() waits for exposure and flushes pending events, after which sizes and
 * positions can be read. Tests with several cases come in pairs: a slot ending in _data fills
 * named columns, and the slot without that ending fetches them for each row. Windows and widgets
 * are local to a test; the default locale set in initTestCase carries over.
 */
#include "workspace/core/platform/clock.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/month_picker.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/market/trade_tile.h"
#include "workspace/ui/components/titled_page.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace velk;
using namespace velk::ui;

namespace {

// A shown window with a theme, holding the widget under test in a column.
struct Host {
    // The theme goes on the window before a widget joins it, so the widget can take it from its
    // surroundings. Without margins the column offers a child the full width: Host(false, 150)
    // gives it 150 px.
    explicit Host(bool dark = false, int width = 480)
    {
        applyVelkTheme(&window, velkTheme(dark, true));
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(width, 400);
    }
    template <class W>
    W* add(W* widget)
    {
        // Adding to the layout makes the window the widget's parent, so the window deletes it and
        // the returned pointer is good for as long as the Host lives.
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposure alone does not mean the layout is finished. Layout requests are posted events,
        // so they are delivered here before a test reads a size or a position.
        QCoreApplication::processEvents();
    }
    QWidget window;
    QVBoxLayout* layout;
};

// A store with the shape the month picker binds to.
class MonthStore : public QObject {
    Q_OBJECT
public:
    QDateTime month() const { return _month; }
    // Keeps the first day of the month at midnight, whatever day comes in: 20 January 12:00
    // becomes 1 January 00:00. The signal goes out even when the month stays the same.
    void setMonth(const QDateTime& month)
    {
        _month = QDateTime(QDate(month.date().year(), month.date().month(), 1), QTime(0, 0));
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    QDateTime _month;
};

Json tradeJson(const char* text) { return Json::parse(text); }

class TestCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots. Text formatted through the default locale, such as a month
    // name, then comes out the same whatever language the machine uses.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The way back is drawn in the ink of the theme the page is made in, and
    // again in a theme that reaches it later.
    void aTitledPagesBackArrowTakesTheTheme()
    {
        QWidget host;
        const VelkTheme& dark = velkTheme(true, true);
        const VelkTheme& light = velkTheme(false, true);
        // The theme is in place before the page is built. The host is never shown: the icon is
        // rendered straight from the button's QIcon.
        applyVelkTheme(&host, dark);
        auto* page = new TitledPage(QStringLiteral("Trader profile"), &host);
        auto* back = page->findChild<QToolButton*>(QStringLiteral("titled-page-back"));
        QVERIFY(back);
        // The colour of the arrow's most solid pixel.
        const auto inkOfArrow = [back] {
            const QImage arrow = back->icon().pixmap(QSize(48, 48)).toImage();
            QColor solid(Qt::transparent);
            // Antialiased edges are partly transparent, so the pixel with the highest alpha gives
            // the truest ink. The comparison is strict, so among equally solid pixels the first
            // one met stays.
            for (int y = 0; y < arrow.height(); ++y)
                for (int x = 0; x < arrow.width(); ++x)
                    if (const QColor c = arrow.pixelColor(x, y); c.alpha() > solid.alpha())
                        solid = c;
            return solid;
        };
        // Sums the differences of the three channels and ignores alpha. Differences of 10, 10 and
        // 9 add up to 29 and pass; 10, 10 and 10 reach 30 and fail.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
        };
        QVERIFY2(near(inkOfArrow(), dark.ink()), qPrintable(inkOfArrow().name()));
        // No events are processed between the switch and the check, so the new ink has to be in
        // effect by the time this call returns.
        applyVelkTheme(&host, light);
        QVERIFY2(near(inkOfArrow(), light.ink()), qPrintable(inkOfArrow().name()));
    }

    // Margins are given as left, top, right, bottom. The rows pin one exception: 18 on all four
    // sides is drawn as 16, while 18 at the left and right alone is kept.
    void glassCardPadding_data()
    {
        QTest::addColumn<QMargins>("given");
        QTest::addColumn<QMargins>("drawn");
        QTest::newRow("default 18 draws as 16") << QMargins(18, 18, 18, 18) << QMargins(16, 16, 16, 16);
        QTest::newRow("20 as given") << QMargins(20, 20, 20, 20) << QMargins(20, 20, 20, 20);
        QTest::newRow("symmetric 18 x 10 as given") << QMargins(18, 10, 18, 10) << QMargins(18, 10, 18, 10);
    }

    void glassCardPadding()
    {
        QFETCH(QMargins, given);
        QFETCH(QMargins, drawn);
        Host host;
        auto* child = new QLabel(QStringLiteral("Body"));
        GlassCardOptions options;
        options.padding = given;
        options.key = QStringLiteral("card-under-test");
        auto* card = host.add(new GlassCard(child, options));
        host.show();
        QCOMPARE(card->objectName(), QStringLiteral("card-under-test"));
        QCOMPARE(child->geometry().topLeft(), QPoint(drawn.left(), drawn.top()));
        // QRect::right() is the last column inside the rectangle, so one more pixel comes off. In
        // a card 480 px wide with 16 px of padding the child ends in column 463, and 480 - 463 - 1
        // = 16.
        QCOMPARE(card->width() - child->geometry().right() - 1, drawn.right());
        QCOMPARE(card->radius(), 8.0);
        QCOMPARE(card->borderColor(), velkTheme(false, true).hairline());
        QCOMPARE(card->fillColor(), velkTheme(false, true).scheme.surface);
    }

    void pillWrapsItsLabelInsteadOfOverflowing()
    {
        Host host(false, 200);
        auto* pill = host.add(new Pill(QStringLiteral("Trading unavailable until the broker confirms the account"),
                                       accent::red, icons::lock));
        auto* shortPill = host.add(new Pill(QStringLiteral("Fresh"), accent::green));
        host.show();
        QVERIFY(pill->width() <= 200);
        QLabel* label = pill->label();
        QVERIFY(label->geometry().right() < pill->width());
        // Asks for two lines or more, with 2 px of slack. With a line height of 16 the label must
        // be taller than 30: one line of 16 fails, two lines of 32 pass.
        QVERIFY2(label->height() > 2 * label->fontMetrics().height() - 2, "the label did not wrap");
        QVERIFY(pill->height() >= label->height() + 14);
        // As narrow as its content.
        QVERIFY(shortPill->width() < 100);
        QCOMPARE(shortPill->label()->palette().color(QPalette::WindowText), accent::green);
    }

    // A short label keeps one line where there is room and wraps, never
    // clipped, only where there is not.
    void pillIsSizedToItsText_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("room for the line") << 480 << false;
        QTest::newRow("short of space") << 150 << true;
    }
    void pillIsSizedToItsText()
    {
        QFETCH(int, width);
        QFETCH(bool, wraps);
        Host host(false, width);
        auto* pill = host.add(new Pill(QStringLiteral("Preview \u00b7 Saved only for this session"), accent::purple));
        host.layout->addStretch(1);
        host.show();
        QLabel* label = pill->label();
        const int line = label->fontMetrics().height();
        // One comparison serves both rows. With a line height of 17, a label of up to 19 px counts
        // as one line; the 480 px row must stay within that and the 150 px row must exceed it.
        QCOMPARE(label->height() > line + 2, wraps);
        // An unwrapped pill fits tightly round its text, 22 px wider than the label. A wrapped one
        // has no such fixed width, so for it the limit below is the width check.
        if (!wraps)
            QCOMPARE(pill->width(), label->width() + 22);
        QVERIFY(pill->width() <= width);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(pill->height() >= label->height() + 14);
    }

    void pageHeadingShowsTitleOnlyOutsideTheShellAndAppBars_data()
    {
        QTest::addColumn<bool>("inShell");
        QTest::addColumn<bool>("appBar");
        QTest::addColumn<bool>("title");
        QTest::newRow("own page") << false << false << true;
        QTest::newRow("inside the shell") << true << false << false;
        QTest::newRow("page with an app bar") << false << true << false;
    }

    void pageHeadingShowsTitleOnlyOutsideTheShellAndAppBars()
    {
        QFETCH(bool, inShell);
        QFETCH(bool, appBar);
        QFETCH(bool, title);
        Host host;
        QString opened;
        if (inShell) {
            new WorkspaceNavigation(&host.window,
                                    [&](const QString&, const QString& path) { opened = path; });
        }
        if (appBar)
            host.window.setProperty(pageAppBarProperty, true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* heading = new PageHeading(QStringLiteral("History"), QStringLiteral("Closed trades by broker day"));
        column->addWidget(heading);
        host.add(page);
        host.show();
        QCOMPARE(heading->titleLabel()->isVisible(), title);
        QVERIFY(heading->subtitleLabel()->isVisible());
        // The 6-px gap stays either way: 4 above plus the gap when the title is hidden.
        if (!title)
            QCOMPARE(heading->subtitleLabel()->y(), 4 + 6);
        if (inShell) {
            WorkspaceNavigation::maybeOf(heading)->openDesktop(QStringLiteral("Bots"), QStringLiteral("/app/bots"));
            QCOMPARE(opened, QStringLiteral("/app/bots"));
        }
    }

    // The names that get the logo differ in case and in what follows the broker's name, so the
    // match cannot be an exact comparison. An unknown broker gives an empty path and a generic
    // mark.
    void brokerMarkDrawsTheBundledLogoForExness()
    {
        QCOMPARE(BrokerMark::logoFor(QStringLiteral("Exness Technologies")),
                 QStringLiteral(":/assets/brokers/exness.svg"));
        QVERIFY(BrokerMark::logoFor(QStringLiteral("Other Broker")).isEmpty());
        Host host;
        auto* exness = host.add(new BrokerMark(QStringLiteral("EXNESS-Real")));
        auto* other = host.add(new BrokerMark(QStringLiteral("Other Broker")));
        host.show();
        QCOMPARE(exness->size(), QSize(32, 32));
        QCOMPARE(exness->accessibleName(), QStringLiteral("Exness"));
        const QImage logo = exness->grab().toImage();
        const QImage generic = other->grab().toImage();
        // White around the mark, the mark itself in the middle.
        QCOMPARE(QColor(logo.pixel(logo.width() / 2, 3)), QColor(Qt::white));
        QVERIFY(QColor(logo.pixel(logo.width() / 2, logo.height() / 2)) != QColor(Qt::white));
        QVERIFY(QColor(generic.pixel(generic.width() / 2, 3)) != QColor(Qt::white));
    }

    void marketBadgeAndLabel()
    {
        Host host(true);
        auto* badge = host.add(new MarketBadge(QStringLiteral("XAUUSDm"), 40));
        auto* label = host.add(new MarketLabel(QStringLiteral("eurusd")));
        auto* compact = host.add(new MarketLabel(QStringLiteral("btcusd"), true));
        host.show();
        QCOMPARE(badge->size(), QSize(40, 40));
        // At 40 px the corner comes to 0.32 of the size and the mark to 0.43 of it. QCOMPARE
        // allows doubles a small relative difference, so the fractions need no rounding.
        QCOMPARE(badge->cornerRadius(), 12.8);
        QCOMPARE(badge->markSize(), 17.2);
        // Dark theme: the market colour 48 % toward white.
        QCOMPARE(badge->markColour(), QColor(0xD1, 0xB7, 0x86));
        QCOMPARE(label->badge()->width(), 30);
        QCOMPARE(label->pairText()->text(), QStringLiteral("EUR/USD"));
        QCOMPARE(label->nameText()->text(), QString::fromUtf8("Euro · US Dollar"));
        // The compact form has a smaller badge, keeps the symbol as it was passed in and builds no
        // name label, so nameText() is null there and must be checked before use.
        QCOMPARE(compact->badge()->width(), 26);
        QVERIFY(!compact->nameText());
        QCOMPARE(compact->pairText()->text(), QStringLiteral("btcusd"));
        QCOMPARE(label->badge()->geometry().right() + 1 + 9, label->pairText()->x());

        const BoxDecoration hero = dashboardHeroDecoration();
        QCOMPARE(hero.radius, 8.0);
        QCOMPARE(hero.borderColor.rgba(), QRgb(0xFF487DCC));
        QCOMPARE(hero.gradient.size(), 3);
        QCOMPARE(hero.gradient[1].rgba(), QRgb(0xFF2864ED));
    }

    // The net is profit plus commission plus swap: in the first row -5 - 1 + 0.5 = -5.50. The
    // expected colours come from the dark theme because the tile is shown in a dark window.
    void tradeTileNetResult_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("detail");
        const QColor redDark = velkTone(true, accent::red);
        const QColor greenDark = velkTone(true, accent::green);
        const QColor plain = velkTheme(true, true).text.bodyMedium.color;
        QTest::newRow("loss")
            << R"({"symbol":"XAUUSD","side":"buy","lots":0.25,"profit":-5,"commission":-1,"swap":0.5,"day":"2026-01-05"})"
            << "-$5.50" << redDark << QString::fromUtf8("XAUUSD · buy · 0.25 lots");
        // 1 - 1 + 0 = 0. Zero takes the colour of a gain, and a whole lot size is written with one
        // decimal.
        QTest::newRow("break-even is green")
            << R"({"symbol":"EURUSD","side":"sell","lots":1,"profit":1,"commission":-1,"swap":0})" << "$0.00"
            << greenDark << QString::fromUtf8("EURUSD · sell · 1.0 lots");
        // A missing commission is not read as zero, which would give 12.00: the net turns into a
        // dash in the plain text colour. Missing lots become a dash too.
        QTest::newRow("no commission")
            << R"({"symbol":"XAUUSD","side":"sell","profit":12,"swap":0})" << QString::fromUtf8("—") << plain
            << QString::fromUtf8("XAUUSD · sell · — lots");
    }

    void tradeTileNetResult()
    {
        QFETCH(QString, json);
        QFETCH(QString, net);
        QFETCH(QColor, colour);
        QFETCH(QString, detail);
        Host host(true);
        const models::Trade trade = models::Trade::fromJson(Json::parse(json.toStdString()));
        auto* tile = host.add(new TradeTile(trade, QStringLiteral("USD")));
        host.show();
        QCOMPARE(tile->netLabel()->text(), net);
        QCOMPARE(tile->netLabel()->palette().color(QPalette::WindowText), colour);
        QCOMPARE(tile->detailLabel()->text(), detail);
        QCOMPARE(tile->badge()->width(), 40);
        QCOMPARE(tile->pairLabel()->text(), marketIdentity(trade.symbol).pair);
    }

    // The palette check in tradeTileNetResult tells which colour was asked for; here the rendered
    // pixels tell whether it is really painted. One exact match is enough, as the edges of the
    // strokes are blended.
    void tradeTilePaintsTheTonedRed()
    {
        Host host(true);
        auto* tile = host.add(new TradeTile(
            models::Trade::fromJson(tradeJson(R"({"symbol":"XAUUSD","profit":-5,"commission":-1,"swap":0.5})"))));
        host.show();
        const QImage image = tile->netLabel()->grab().toImage();
        const QColor red = velkTone(true, accent::red);
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = 0; x < image.width() && !found; ++x)
                found = QColor(image.pixel(x, y)) == red;
        QVERIFY2(found, "the net result is not painted in the toned red");
    }

    // The expected clock times are seven hours ahead of UTC: 03:05 UTC reads 10:05, and
    // 1767229500000 ms is 01:05 UTC on 1 January 2026 and reads 08:05.
    void dataStamp_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("expected");
        // An error next to data that is still held marks a saved snapshot. The last row has the
        // error but no data, and gets no such note.
        QTest::newRow("older copy")
            << R"({"trades":[]})" << true << true << false
            << QString::fromUtf8("Loaded 10:05 · Account data is read only · Saved snapshot");
        // checkedAt takes precedence over the fetch time, and the history flag swaps the read-only
        // note for the one about broker dates.
        QTest::newRow("broker snapshot")
            << R"({"checkedAt":1767229500000})" << false << true << true
            << QString::fromUtf8("Broker snapshot 08:05 · Broker dates · commission & swap included");
        // A number too large for a date is ignored and the fetch time steps in. Zero is ignored
        // too, and as the next row has no fetch time, no time is shown.
        QTest::newRow("checkedAt out of range")
            << R"({"checkedAt":1e300})" << false << true << false
            << QString::fromUtf8("Loaded 10:05 · Account data is read only");
        QTest::newRow("checkedAt zero") << R"({"checkedAt":0})" << false << false << false
                                        << QStringLiteral("Account data is read only");
        QTest::newRow("error without data") << "" << true << false << false
                                            << QStringLiteral("Account data is read only");
    }

    void dataStamp()
    {
        QFETCH(QString, data);
        QFETCH(bool, error);
        QFETCH(bool, fetched);
        QFETCH(bool, history);
        QFETCH(QString, expected);
        workspace::Resource resource;
        if (!data.isEmpty())
            resource.data = Json::parse(data.toStdString());
        if (error)
            resource.error = workspace::VelkApiError(QStringLiteral("The service did not answer."), 500);
        if (fetched)
            resource.fetchedAt = QDateTime(QDate(2026, 1, 5), QTime(3, 5), Qt::UTC).toLocalTime();
        QCOMPARE(dataStampText(resource, history), expected);
        Host host;
        auto* stamp = host.add(new DataStamp(resource, history));
        host.show();
        QCOMPARE(stamp->text(), expected);
        QCOMPARE(stamp->label()->y(), 18);
    }

    void monthPickerMovesThroughTheStore()
    {
        // The picker takes the current month from this clock, so the result does not depend on the
        // day of the run. Clock and store are declared before the host and so outlive the picker
        // that uses them.
        platform::ManualClock clock(QDateTime(QDate(2026, 1, 20), QTime(12, 0)).toMSecsSinceEpoch());
        MonthStore store;
        store.setMonth(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        Host host;
        MonthPicker* picker = host.add(monthPickerFor(&store, clock));
        host.show();
        QCOMPARE(picker->monthLabel()->text(), QStringLiteral("January 2026"));
        QCOMPARE(picker->previousButton()->toolTip(), QStringLiteral("Previous month"));
        QVERIFY(!picker->nextButton()->isEnabled());

        // The click goes to setMonth, and the store's changed signal brings the new label and
        // button state back. Starting in January makes the step cross the year, from 2026-01 to
        // 2025-12.
        picker->previousButton()->click();
        QCOMPARE(store.month().date(), QDate(2025, 12, 1));
        QCOMPARE(picker->monthLabel()->text(), QStringLiteral("December 2025"));
        QVERIFY(picker->nextButton()->isEnabled());

        picker->nextButton()->click();
        QCOMPARE(store.month().date(), QDate(2026, 1, 1));
        QVERIFY(!picker->nextButton()->isEnabled());
    }

    void summaryAndMetricTilesTakeTheirColours()
    {
        Host host(true);
        auto* summary = host.add(new DesktopSummary(QStringLiteral("Net"), QStringLiteral("$12.00"),
                                                    QStringLiteral("This month"), accent::green));
        auto* plain = host.add(new DesktopSummary(QStringLiteral("Trades"), QStringLiteral("14")));
        auto* loss = host.add(new OrvaneMetricTile(QStringLiteral("Drawdown"), QStringLiteral("-$40.00"),
                                                   QStringLiteral("Largest fall"), icons::activity, accent::red));
        // A blue accent does not colour the value: it keeps the theme's ink, where the red of the
        // loss tile is applied.
        auto* blue = host.add(new OrvaneMetricTile(QStringLiteral("Trades"), QStringLiteral("14"),
                                                   QStringLiteral("Closed"), icons::activity, accent::blue));
        auto* intro = host.add(new DesktopPageIntro(QStringLiteral("Bots"), QStringLiteral("Your automation")));
        auto* eyebrow = host.add(new Eyebrow(QStringLiteral("Your execution")));
        host.show();
        const VelkTheme& theme = velkTheme(true, true);
        QCOMPARE(summary->valueLabel()->palette().color(QPalette::WindowText), velkTone(true, accent::green));
        QCOMPARE(plain->valueLabel()->palette().color(QPalette::WindowText), theme.ink());
        QVERIFY(!plain->captionLabel());
        QCOMPARE(loss->valueText()->colour(), velkTone(true, accent::red));
        QCOMPARE(blue->valueText()->colour(), theme.ink());
        QCOMPARE(loss->labelLabel()->text(), QStringLiteral("DRAWDOWN"));
        QCOMPARE(loss->fillColor().rgba(), QRgb(0xFF131519));
        QCOMPARE(intro->titleLabel()->font().pixelSize(), 25);
        QCOMPARE(eyebrow->label()->text(), QStringLiteral("YOUR EXECUTION"));
        QVERIFY(qAbs(eyebrow->label()->font().letterSpacing() - 1.8) < 0.01);

        // A theme switch above them recolours them.
        applyVelkTheme(&host.window, velkTheme(false, true));
        // The accent is toned in the dark theme and used unchanged in the light one. The tile's
        // fill goes from an opaque dark to white at 72 % opacity.
        QCOMPARE(summary->valueLabel()->palette().color(QPalette::WindowText), accent::green);
        QCOMPARE(loss->fillColor().rgba(), QColor::fromRgbF(1, 1, 1, 0.72).rgba());
    }
};

} // namespace

// The moc output is included after MonthStore and TestCards because both are defined in this
// source and the generated code has to see them.
VELK_TEST_MAIN(TestCards)
#include "test_cards.moc"
