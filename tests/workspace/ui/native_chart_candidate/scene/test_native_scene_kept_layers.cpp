// A scene repainted with the camera still reuses what it painted (the market
// layers and the drawing layer) and must show exactly what a fresh paint
// shows, on any target; drawings that follow the clock must still change. A
// pan lays the drawings from the images of the frames before, which must show
// what a fresh paint shows but for the rounding of laying an image down.

#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace velk::ui;
using namespace Qt::StringLiterals;
using velk::Json;
using velk::workspace::Bar;
using velk::workspace::BarList;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeChartAppearance;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;

namespace {

constexpr double keptStart = 1'700'000'000;
constexpr int keptBars = 300;
constexpr double keptStep = 300;
constexpr double keptLast = keptStart + keptStep * (keptBars - 1);

BarList keptSceneBars()
{
    BarList bars;
    for (int i = 0; i < keptBars; ++i) {
        const double open = 50 + 8 * std::sin(i / 9.0);
        const double close = 50 + 8 * std::sin((i + 1) / 9.0);
        bars.append(Bar(keptStart + keptStep * i, open, std::max(open, close) + 0.5, std::min(open, close) - 0.5,
                        close, 100 + i));
    }
    return bars;
}

QDateTime keptClock(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
}

// Drawings of every kind the layer paints: strokes, fills, texts, a brush,
// a volume band, a position, a forecast and a selected note with its frame.
QList<velk::workspace::NativeDrawingRef> keptDrawings()
{
    const auto at = [](int bar) { return keptStart + keptStep * bar; };
    NativeDrawingOptions note;
    note.text = u"Watch this level"_s;
    NativeDrawingOptions wide;
    wide.lineWidth = 4;
    wide.color = u"#E0A030"_s;
    QList<NativeAnchor> brush;
    for (int k = 0; k < 200; ++k) {
        brush.append(NativeAnchor(at(200 + k % 90), 50 + 5 * std::sin(k / 12.0)));
    }
    return {
        NativeDrawing::create(u"vwap"_s, u"anchored_vwap"_s, {NativeAnchor(at(230), 50)}),
        NativeDrawing::create(u"box"_s, u"rectangle"_s, {NativeAnchor(at(235), 46), NativeAnchor(at(260), 54)}),
        NativeDrawing::create(u"fib"_s, u"fib_retracement"_s, {NativeAnchor(at(240), 43), NativeAnchor(at(280), 57)}),
        NativeDrawing::create(u"trend"_s, u"trend_line"_s, {NativeAnchor(at(210), 44), NativeAnchor(at(290), 58)}, wide),
        NativeDrawing::create(u"brush"_s, u"brush"_s, brush),
        NativeDrawing::create(u"long"_s, u"long_position"_s,
                              {NativeAnchor(at(250), 50), NativeAnchor(at(275), 47), NativeAnchor(at(275), 56)}),
        NativeDrawing::create(u"forecast"_s, u"forecast"_s,
                              {NativeAnchor(at(270), 49), NativeAnchor(keptLast + 1'800, 55)}),
        NativeDrawing::create(u"note"_s, u"note"_s, {NativeAnchor(at(220), 52)}, note),
    };
}

struct KeptSceneFixture {
    NativeView view;
    NativeChartClock clock{keptClock(keptLast + 600)};
    NativeCrosshairPoint crosshair;
    QSizeF size{800, 500};
    BarList bars = keptSceneBars();
    QList<velk::workspace::NativeDrawingRef> drawings = keptDrawings();

    std::shared_ptr<NativeSceneFrame> frame(bool dark, const Json& settings)
    {
        view.update(bars.size(), 100, 0, false);
        auto f = std::make_shared<NativeSceneFrame>();
        f->bars = bars;
        f->view = &view;
        f->size = size;
        f->dark = dark;
        Json own = settings;
        own["timezone"] = "Etc/UTC";
        f->appearance = std::make_shared<const NativeChartAppearance>(NativeChartAppearance(own).forRendering(dark));
        f->now = &clock;
        f->crosshair = &crosshair;
        f->timeframe = u"M5"_s;
        f->instrument = u"XAU_USD"_s;
        f->precision = 2;
        f->drawings = drawings;
        f->selectedId = u"note"_s;
        return f;
    }
};

struct KeptTarget {
    QImage::Format format;
    QColor fill;
    QPoint offset;
    // Device pixels to a canvas pixel.
    qreal ratio = 1;
};

// One paint of `renderer` into a fresh target, cut back to the canvas.
QImage keptPaint(NativeSceneRenderer& renderer, QSizeF size, const KeptTarget& target)
{
    if (target.ratio != 1) {
        QImage image((size * target.ratio).toSize(), target.format);
        image.setDevicePixelRatio(target.ratio);
        image.fill(target.fill);
        QPainter painter(&image);
        renderer.paint(painter, size);
        painter.end();
        return image;
    }
    QImage image((size.toSize() + QSize(target.offset.x(), target.offset.y()) * 2), target.format);
    image.fill(target.fill);
    {
        QPainter painter(&image);
        painter.translate(target.offset);
        renderer.paint(painter, size);
    }
    return image.copy(QRect(target.offset, size.toSize()));
}

// Bars whose highs and lows reach the same extremes everywhere, so that a pan
// keeps the price range.
BarList keptFlatRangeBars()
{
    BarList bars;
    for (int i = 0; i < keptBars; ++i) {
        const double open = 50 + 6 * std::sin(i / 9.0);
        const double close = 50 + 6 * std::sin((i + 1) / 9.0);
        bars.append(Bar(keptStart + keptStep * i, open, 59, 41, close, 100 + i));
    }
    return bars;
}

} // namespace

class TestNativeSceneKeptLayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repaintsMatchAFreshPaint_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Json>("settings");
        QTest::addColumn<int>("format");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QPoint>("offset");
        const int premultiplied = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("dark") << true << Json::object() << premultiplied << QColor(Qt::transparent) << QPoint();
        QTest::newRow("light, shifted")
            << false << Json::object() << premultiplied << QColor(Qt::transparent) << QPoint(7, 3);
        // The canvas lets the target show through: what lies beneath differs
        // from the kept image's own transparent ground.
        QTest::newRow("see-through canvas over a filled target")
            << true << Json{{"theme", "custom"}, {"background", "#10202080"}, {"gradient", false}} << premultiplied
            << QColor(0xC0, 0x40, 0x40) << QPoint();
        QTest::newRow("another target format")
            << false << Json::object() << int(QImage::Format_RGB32) << QColor(Qt::white) << QPoint();
    }

    void repaintsMatchAFreshPaint()
    {
        QFETCH(bool, dark);
        QFETCH(Json, settings);
        QFETCH(int, format);
        QFETCH(QColor, fill);
        QFETCH(QPoint, offset);
        const KeptTarget target{QImage::Format(format), fill, offset};
        KeptSceneFixture fixture;
        NativeSceneRenderer kept(fixture.frame(dark, settings));
        NativeSceneRenderer fresh(fixture.frame(dark, settings));
        const QImage expected = keptPaint(fresh, fixture.size, target);
        velk::testing::saveScreenshot(expected, u"scene_kept_layers_"_s + QString::fromLatin1(QTest::currentDataTag()));
        // Painted directly, then into the kept image, then from it.
        for (int paint = 0; paint < 4; ++paint) {
            QCOMPARE(velk::testing::largestChannelDifference(keptPaint(kept, fixture.size, target), expected), 0);
        }
    }

    void pansMatchAFreshPaint_data()
    {
        QTest::addColumn<QList<double>>("offsets");
        QTest::addColumn<bool>("newRenderers");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("one bar") << QList<double>{1, 2} << false << false << qreal(1);
        QTest::newRow("several bars, there and back") << QList<double>{5, 10, 4, 0} << false << false << qreal(1);
        // The chart view makes a renderer for every frame of a drag.
        QTest::newRow("a renderer per frame") << QList<double>{3, 6, 7} << true << false << qreal(1);
        QTest::newRow("a selected note among them") << QList<double>{2, 4} << false << true << qreal(1);
        // Two device pixels a canvas pixel: the kept images are laid by the
        // engine rather than from their packed pixels.
        QTest::newRow("a screen of twice the density") << QList<double>{2, 4, 3} << false << false << qreal(2);
    }

    void pansMatchAFreshPaint()
    {
        QFETCH(QList<double>, offsets);
        QFETCH(bool, newRenderers);
        QFETCH(bool, selected);
        QFETCH(qreal, ratio);
        KeptSceneFixture fixture;
        fixture.bars = keptFlatRangeBars();
        const KeptTarget target{QImage::Format_ARGB32_Premultiplied, Qt::transparent, {}, ratio};
        const auto frame = [&fixture, selected](double offset) {
            auto f = fixture.frame(true, Json::object());
            fixture.view.update(fixture.bars.size(), 100, offset, false);
            if (!selected) {
                f->selectedId.reset();
            }
            return f;
        };
        auto kept = std::make_unique<NativeSceneRenderer>(frame(0));
        keptPaint(*kept, fixture.size, target);
        int laid = 0;
        for (const double offset : offsets) {
            if (newRenderers) {
                auto next = std::make_unique<NativeSceneRenderer>(frame(offset));
                next->adoptKeptDrawings(*kept);
                kept = std::move(next);
            } else {
                frame(offset);
            }
            const QImage moved = keptPaint(*kept, fixture.size, target);
            laid = std::max(laid, kept->keptDrawingsLaid());
            NativeSceneRenderer fresh(frame(offset));
            const QImage expected = keptPaint(fresh, fixture.size, target);
            QVERIFY2(velk::testing::largestChannelDifference(moved, expected) <= 2,
                     qPrintable(u"offset %1"_s.arg(offset)));
            // A translucent fill laid over the target through its own image
            // rounds up to two levels apart from one laid straight on it.
            QVERIFY(velk::testing::pixelsApart(moved, expected, 1) < moved.width() * moved.height() / 500);
        }
        // The vwap, box, fib, trend line, brush and note (selected or not);
        // the position paints itself.
        QVERIFY(laid >= (selected ? 5 : 6));
    }

    // Without drawings a pan shows exactly what a fresh paint shows: the
    // grid's lines laid from their pictures where they stay, the labels and
    // all that follows the camera painted again.
    void stillLayersMatchAFreshPaint_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Json>("settings");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QList<double>>("offsets");
        QTest::newRow("dark, one bar") << true << Json::object() << true << QPoint() << QList<double>{1, 2};
        QTest::newRow("light, several bars, shifted target")
            << false << Json::object() << true << QPoint(7, 3) << QList<double>{6, 12, 5, 0};
        // The price range, and with it the price labels, moves with the pan.
        QTest::newRow("range that changes") << true << Json::object() << false << QPoint() << QList<double>{20, 45, 3};
        QTest::newRow("solid grid") << false << Json{{"horizontalGridStyle", "solid"}, {"verticalGridStyle", "dashed"}}
                                    << true << QPoint() << QList<double>{2, 30};
        QTest::newRow("see-through canvas")
            << true << Json{{"theme", "custom"}, {"background", "#10202080"}, {"gradient", false}} << true << QPoint()
            << QList<double>{1, 4};
    }

    void stillLayersMatchAFreshPaint()
    {
        QFETCH(bool, dark);
        QFETCH(Json, settings);
        QFETCH(bool, flat);
        QFETCH(QPoint, offset);
        QFETCH(QList<double>, offsets);
        KeptSceneFixture fixture;
        fixture.drawings.clear();
        if (flat) {
            fixture.bars = keptFlatRangeBars();
        } else {
            // A rising market: every pan shows another price range.
            fixture.bars.clear();
            for (int i = 0; i < keptBars; ++i) {
                const double open = 40 + 0.2 * i;
                fixture.bars.append(Bar(keptStart + keptStep * i, open, open + 1, open - 1, open + 0.2, 100));
            }
        }
        const KeptTarget target{QImage::Format_ARGB32_Premultiplied, QColor(0x30, 0x90, 0x40), offset};
        const auto frame = [&fixture, dark, &settings](double at) {
            auto f = fixture.frame(dark, settings);
            fixture.view.update(fixture.bars.size(), 100, at, false);
            return f;
        };
        auto kept = std::make_unique<NativeSceneRenderer>(frame(0));
        QImage before = keptPaint(*kept, fixture.size, target);
        for (const double at : offsets) {
            auto next = std::make_unique<NativeSceneRenderer>(frame(at));
            next->adoptKeptDrawings(*kept);
            kept = std::move(next);
            const QImage moved = keptPaint(*kept, fixture.size, target);
            NativeSceneRenderer fresh(frame(at));
            QCOMPARE(velk::testing::largestChannelDifference(moved, keptPaint(fresh, fixture.size, target)), 0);
            QVERIFY(velk::testing::largestChannelDifference(moved, before) > 0);
            before = moved;
        }
        // At the image's own origin the grid's dotted lines were laid from
        // their pictures.
        if (offset.isNull()) {
            QVERIFY(kept->linePictures() > 0);
        }
    }

    // A zoom paints every drawing again.
    void zoomPaintsTheDrawingsAgain()
    {
        KeptSceneFixture fixture;
        fixture.bars = keptFlatRangeBars();
        const KeptTarget target{QImage::Format_ARGB32_Premultiplied, Qt::transparent, {}};
        NativeSceneRenderer kept(fixture.frame(true, Json::object()));
        keptPaint(kept, fixture.size, target);
        fixture.view.update(fixture.bars.size(), 100, 1, false);
        keptPaint(kept, fixture.size, target);
        QVERIFY(kept.keptDrawingsLaid() > 0);
        fixture.view.update(fixture.bars.size(), 80, 1, false);
        const QImage zoomed = keptPaint(kept, fixture.size, target);
        QCOMPARE(kept.keptDrawingsLaid(), 0);
        NativeSceneRenderer fresh(fixture.frame(true, Json::object()));
        fixture.view.update(fixture.bars.size(), 80, 1, false);
        QCOMPARE(velk::testing::largestChannelDifference(zoomed, keptPaint(fresh, fixture.size, target)), 0);
    }

    // The clock settles a forecast under a still camera: the kept picture
    // gives way to the new label.
    void clockMovesWhatFollowsIt()
    {
        KeptSceneFixture fixture;
        const KeptTarget target{QImage::Format_ARGB32_Premultiplied, Qt::transparent, {}};
        NativeSceneRenderer kept(fixture.frame(true, Json::object()));
        QImage pending;
        for (int paint = 0; paint < 3; ++paint) {
            pending = keptPaint(kept, fixture.size, target);
        }
        fixture.clock.setNow(keptClock(keptLast + 3'600));
        NativeSceneRenderer fresh(fixture.frame(true, Json::object()));
        const QImage settled = keptPaint(fresh, fixture.size, target);
        QVERIFY(velk::testing::largestChannelDifference(pending, settled) > 64);
        for (int paint = 0; paint < 3; ++paint) {
            QCOMPARE(velk::testing::largestChannelDifference(keptPaint(kept, fixture.size, target), settled), 0);
        }
    }
};

VELK_TEST_MAIN(TestNativeSceneKeptLayers)
#include "test_native_scene_kept_layers.moc"
