// The picture thumbnail through its four states and the dashed empty frame
// whose dashes start again on every contour.

#include "tests/support/test_main.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBuffer>
#include <QImage>
#include <QPainterPath>
#include <QVBoxLayout>

#include <memory>

using namespace velk::ui;

static QByteArray pngOf(QColor colour, QSize size = QSize(20, 10))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts paint events of a frame.
class CountingFilter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class TestFundPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void thumbStates()
    {
        QWidget window;
        applyVelkTheme(&window, velkTheme(false, true));
        auto* column = new QVBoxLayout(&window);
        FundThumbOptions options;
        options.icon = velk::icons::imagePlus;
        auto* thumb = new FundThumb(nullptr, options);
        column->addWidget(thumb);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // No read: the dashed frame and the placeholder.
        QCOMPARE(thumb->showing(), FundThumb::Showing::empty);
        QVERIFY(thumb->frame());
        QCOMPARE(thumb->shownIcon(), velk::icons::imagePlus);

        // A running read shows the placeholder, an empty end the unavailable glyph.
        auto empty = std::make_shared<FundPictureRead>();
        thumb->setRead(empty);
        QVERIFY(!thumb->frame());
        QCOMPARE(thumb->showing(), FundThumb::Showing::waiting);
        QCOMPARE(thumb->shownIcon(), velk::icons::imagePlus);
        empty->finish(std::nullopt);
        QCOMPARE(thumb->showing(), FundThumb::Showing::unavailable);
        QCOMPARE(thumb->shownIcon(), velk::icons::imageOff);

        // Bytes that decode become the picture.
        auto red = std::make_shared<FundPictureRead>();
        thumb->setRead(red);
        red->finish(FundPictureBytes{pngOf(Qt::red), QStringLiteral("image/png")});
        QTRY_COMPARE(thumb->showing(), FundThumb::Showing::picture);
        QCOMPARE(thumb->image().pixelColor(0, 0), QColor(Qt::red));

        // The next read keeps the last frame until its own bytes decode.
        auto blue = std::make_shared<FundPictureRead>();
        thumb->setRead(blue);
        QCOMPARE(thumb->showing(), FundThumb::Showing::picture);
        QCOMPARE(thumb->image().pixelColor(0, 0), QColor(Qt::red));
        blue->finish(FundPictureBytes{pngOf(Qt::blue), QStringLiteral("image/png")});
        QTRY_COMPARE(thumb->image().pixelColor(0, 0), QColor(Qt::blue));

        // Bytes that are no picture.
        auto broken = std::make_shared<FundPictureRead>();
        broken->finish(FundPictureBytes{QByteArray("not a picture"), QStringLiteral("image/png")});
        thumb->setRead(broken);
        QTRY_COMPARE(thumb->showing(), FundThumb::Showing::unavailable);
    }

    void dashesRestartOnEveryContour()
    {
        // Two contours of 10 px: a dash pattern carried over from the first
        // would start the second 4 px into a gap.
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(10, 0);
        path.moveTo(0, 20);
        path.lineTo(10, 20);
        const std::vector<QPolygonF> dashes = fundDashes(path);
        QCOMPARE(dashes.size(), std::size_t(4));
        QCOMPARE(dashes[0].first(), QPointF(0, 0));
        QCOMPARE(dashes[0].last(), QPointF(3, 0));
        QCOMPARE(dashes[1].first(), QPointF(6, 0));
        QCOMPARE(dashes[1].last(), QPointF(9, 0));
        QCOMPARE(dashes[2].first(), QPointF(0, 20));
        QCOMPARE(dashes[3].last(), QPointF(9, 20));

        // Round corners: each dash is 3 px long (or cut by the end), across bends.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0.5, 0.5, 83, 83), 8, 8);
        for (const QPolygonF& dash : fundDashes(rounded)) {
            qreal length = 0;
            for (qsizetype i = 1; i < dash.size(); ++i)
                length += QLineF(dash[i - 1], dash[i]).length();
            QVERIFY(length <= 3.0001);
        }
    }

    void frameRepaintsOnlyOnChange()
    {
        QWidget window;
        auto* frame = new DashedFrame(Qt::gray, 8, &window);
        frame->resize(84, 84);
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CountingFilter counter;
        frame->installEventFilter(&counter);
        frame->setColour(Qt::gray);
        frame->setRadius(8);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        frame->setRadius(12);
        QTRY_COMPARE(counter.paints, 1);
    }
};

VELK_TEST_MAIN(TestFundPictures)
#include "test_fund_pictures.moc"
