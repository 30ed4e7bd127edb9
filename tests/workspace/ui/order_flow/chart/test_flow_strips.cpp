/*
 * Checks the cumulative delta and imbalance strip painters by drawing them offscreen and examining
 * the result in two ways: pixels compared with a white background, and entries in the label cache
 * that painting leaves behind. Each case builds a painter over a small two-bar series, passes it
 * to render, then reads the image or asks FlowLabels which keys it holds. The label cache outlives
 * a single render, so the reset before each case, and the order of renders within a case, decide
 * what a cache check proves.
 */
#include "tests/support/test_main.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QThread>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::order_flow::CvdPainter;
using velk::order_flow::FlowBar;
using velk::order_flow::FlowImbalancePoint;
using velk::order_flow::FlowLabels;
using velk::order_flow::FlowSeries;
using velk::order_flow::FlowViewport;
using velk::order_flow::ImbalancePainter;

namespace {

constexpr qint64 t0 = 1'767'225'600'000;
// Bars start at t0 and t0 + tf, so a viewport whose time is t0 + 2 * tf has its right edge where
// the second bar ends.
constexpr qint64 tf = 5000;

const QColor ink = QColor::fromRgba(0xFF1F2D3D);
const QColor buy = QColor::fromRgba(0xFF26A69A);
const QColor sell = QColor::fromRgba(0xFFEF5350);

void addBar(FlowSeries& series, qint64 at, double cvdOpen, double cvd)
{
    FlowBar bar;
    bar.at = at;
    bar.cvdOpen = cvdOpen;
    bar.cvd = cvd;
    // Buy and sell are the two halves of the net change, and at most one is above zero: 0 to 100
    // gives buy 100 and sell 0, while 100 to 100 gives 0 for both.
    bar.buy = std::max(cvd - cvdOpen, 0.0);
    bar.sell = std::max(cvdOpen - cvd, 0.0);
    series.bars[at] = std::make_shared<const FlowBar>(std::move(bar));
}

template <typename Painter>
// Painted on a pixmap, as a widget paints itself: on this thread, so the
// labels it lays out land in this thread's label cache, which the tests read.
QImage render(const Painter& painter, QSize size)
{
    QPixmap pixmap(size);
    // White marks untouched pixels; the assertions take any other colour as proof that something
    // was drawn.
    pixmap.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixmap is converted to an image.
        QPainter p(&pixmap);
        painter.paint(p, size);
    }
    return pixmap.toImage();
}

// QtTest runs the private slots as test cases, so helpers such as cvd() stay outside that section.
class TestFlowStrips : public QObject {
    Q_OBJECT

    FlowSeries _series;
    // Painters receive this object's address, so it has to outlive them; a member does so for each
    // case.
    const Json _message = Json::object();

    // The first bar rises from 0 to 100, the second stays at 100.
    CvdPainter cvd(double barWidth, const velk::order_flow::FlowHoverTime* hover = nullptr, bool utc = true)
    {
        const FlowViewport viewport{0, 300, barWidth, t0 + 2 * tf, tf};
        return CvdPainter(&_series, viewport, ink, buy, sell, hover, &_message, _series.barRevision, utc);
    }

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, so no labels or bars carry
    // over from an earlier one.
    void init()
    {
        FlowLabels::reset();
        _series = FlowSeries();
        addBar(_series, t0, 0, 100);
        addBar(_series, t0 + tf, 100, 100);
    }

    void drawsCandlesFromFivePixels_data()
    {
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<bool>("candles");
        QTest::newRow("4.9 px: a line") << 4.9 << false;
        QTest::newRow("5 px: candles") << 5.0 << true;
    }
    void drawsCandlesFromFivePixels()
    {
        QFETCH(double, barWidth);
        QFETCH(bool, candles);
        const QImage image = render(cvd(barWidth), QSize(300, 100));
        // Halfway up the first bar's body, at its middle.
        const int x = int(300 - 2 * barWidth + barWidth / 2);
        const int y = int((100 - 5) - 0.5 * (100 - 5 - 18));
        QCOMPARE(image.pixelColor(x, y) != QColor(Qt::white), candles);
        // The line, or the top of the body, is drawn at the top of the band.
        QVERIFY(image.pixelColor(x, 18) != QColor(Qt::white));
    }

    void notesTheResetOnWideStrips()
    {
        const QString note = QStringLiteral("cumulative delta  \u00B7  starts again 00:00 UTC");
        QColor faint = ink;
        faint.setAlphaF(0.45f);
        // The narrow strip must come first: once the wider one has cached the note, its absence
        // could no longer be checked. The note appears at 301 px but not at 300.
        render(cvd(5), QSize(300, 100));
        QVERIFY(!FlowLabels::holds(FlowLabels::keyOf(note, faint, 9, 400)));
        render(cvd(5), QSize(301, 100));
        QVERIFY(FlowLabels::holds(FlowLabels::keyOf(note, faint, 9, 400)));
        QVERIFY(FlowLabels::holds(FlowLabels::keyOf(QStringLiteral("0.100"), buy, 9, 600)));
        // With utc off the note shows local time and drops the UTC suffix, so this expectation
        // depends on a local zone seven hours ahead of UTC.
        render(cvd(5, nullptr, false), QSize(301, 100));
        QVERIFY(FlowLabels::holds(
            FlowLabels::keyOf(QStringLiteral("cumulative delta  \u00B7  starts again 07:00"), faint, 9, 400)));
    }

    void labelsLaidOutOnAnotherThreadStayWithIt()
    {
        // A label holds the font engines of the thread that laid it out; once
        // that thread has ended, no other thread may be handed it.
        const QString key = FlowLabels::keyOf(QStringLiteral("12.5"), buy, 9, 600);
        bool heldThere = false;
        std::unique_ptr<QThread> thread(QThread::create([&heldThere] {
            FlowLabels::get(QStringLiteral("12.5"), buy, 9, 600);
            heldThere = FlowLabels::holds(FlowLabels::keyOf(QStringLiteral("12.5"), buy, 9, 600));
        }));
        thread->start();
        // The flag is written by the other thread, so it is read only after the wait has confirmed
        // that thread ended.
        QVERIFY(thread->wait(10'000));
        QVERIFY(heldThere);
        QVERIFY(!FlowLabels::holds(key));
        QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        QVERIFY(velk::order_flow::flowText(p, QStringLiteral("12.5"), QPointF(2, 2), buy, 9, std::nullopt, false, 600).has_value());
    }

    void staysEmptyWithoutAViewport()
    {
        const CvdPainter empty(&_series, std::nullopt, ink, buy, sell, nullptr, &_message, 0, true);
        const QImage image = render(empty, QSize(300, 100));
        QCOMPARE(FlowLabels::count(), std::size_t(0));
        QCOMPARE(image.pixelColor(150, 50), QColor(Qt::white));
    }

    void crosshairLineStopsBeforeTheRightEdge()
    {
        velk::order_flow::FlowHoverTime hover;
        hover.setValue(double(t0 + 2 * tf)); // exactly the right edge: no line
        const QImage atEdge = render(cvd(5, &hover), QSize(300, 100));
        // One unit before the edge falls in the last bar, x 295 to 300, and the line is looked for
        // at that bar's middle, 297. The second bar is flat at the top of the band, so row 60 is
        // otherwise white there.
        hover.setValue(double(t0 + 2 * tf - 1));
        const QImage inside = render(cvd(5, &hover), QSize(300, 100));
        QCOMPARE(atEdge.pixelColor(297, 60), QColor(Qt::white));
        QVERIFY(inside.pixelColor(297, 60) != QColor(Qt::white));
    }

    void coloursTheImbalanceFromHalfAPercent()
    {
        const FlowViewport viewport{0, 300, 5, t0 + 2 * tf, tf};
        const QColor muted = [] {
            QColor c = ink;
            c.setAlphaF(0.6f);
            return c;
        }();
        const ImbalancePainter painter({FlowImbalancePoint{t0, 0.0049}}, nullptr, ink, buy, sell, nullptr, &_message,
                                       viewport);
        // The threshold is inclusive on both sides: 0.005 and -0.005 already take the buy and sell
        // colours, while 0.0049 either way stays muted.
        QCOMPARE(painter.labelColour(0.0049), muted);
        QCOMPARE(painter.labelColour(0.005), buy);
        QCOMPARE(painter.labelColour(-0.005), sell);
        QCOMPARE(painter.labelColour(-0.0049), muted);
    }

    void waitsForDepth()
    {
        const FlowViewport viewport{0, 300, 5, t0 + 2 * tf, tf};
        QColor muted = ink;
        muted.setAlphaF(0.6f);
        render(ImbalancePainter({}, nullptr, ink, buy, sell, nullptr, &_message, viewport), QSize(300, 80));
        QVERIFY(FlowLabels::holds(FlowLabels::keyOf(QStringLiteral("BOOK"), muted, 9, 600)));
        QVERIFY(FlowLabels::holds(FlowLabels::keyOf(QStringLiteral("waiting for depth"), muted, 9, 600)));
        // Without a viewport the message's own rows give the range; without rows nothing is drawn.
        FlowLabels::reset();
        // The cache was cleared just above because the first render left BOOK in it, which would
        // spoil the zero count below.
        const Json noRows = Json::array();
        render(ImbalancePainter({}, &noRows, ink, buy, sell, nullptr, &_message, std::nullopt), QSize(300, 80));
        QCOMPARE(FlowLabels::count(), std::size_t(0));
        const Json rows = Json::array({Json{{"at", t0}}, Json{{"at", t0 + tf}}});
        const Json message{{"timeframe", tf}};
        const QImage image = render(
            ImbalancePainter({FlowImbalancePoint{t0, 0.5}, FlowImbalancePoint{t0 + tf, 0.5}}, &rows, ink, buy, sell, nullptr, &message, std::nullopt),
            QSize(300, 80));
        QVERIFY(FlowLabels::holds(FlowLabels::keyOf(QStringLiteral("BOOK"), muted, 9, 600)));
        // Bids heavier over the first half of the range: filled above the centre line, not below.
        const double y0 = (80 - 5 + 18) / 2.0;
        // The centre is (80 - 5 + 18) / 2 = 46.5, so the rows read are 41 above it and 51 below.
        QVERIFY(image.pixelColor(60, int(y0 - 5)) != QColor(Qt::white));
        QCOMPARE(image.pixelColor(60, int(y0 + 5)), QColor(Qt::white));
    }
};

} // namespace

VELK_TEST_MAIN(TestFlowStrips)

#include "test_flow_strips.moc"
