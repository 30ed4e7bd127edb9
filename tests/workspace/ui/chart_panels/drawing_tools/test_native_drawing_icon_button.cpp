/*
 * Tests the icon button as a user and as a screen reader meet it. A painter callback supplies the
 * icon and an action callback the press, and the accessible interface is checked beside real mouse
 * clicks. Whether the button is enabled follows from having an action.
 */
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

// The id is captured by value, so the callback outlives the argument. The glyph function takes a
// size but no position, so the painter is moved to the box and restored afterwards.
NativeDrawingIcon glyphIconFor(const QString& toolId)
{
    return [toolId](QPainter& painter, const QRectF& box, const QColor& color) {
        painter.save();
        painter.translate(box.topLeft());
        drawNativeToolGlyph(painter, box.size(), toolId, color);
        painter.restore();
    };
}

class TestNativeDrawingIconButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLabelIsAnnouncedOnceAndShownAsTooltip()
    {
        int presses = 0;
        NativeDrawingIconButton button(glyphIconFor(QStringLiteral("trend_line")), [&] { ++presses; },
                                       QStringLiteral("Pin Trend line"), 17, Qt::red);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Pin Trend line"));
        // The label is already the accessible name; repeating it as the description would have it
        // read out twice.
        QVERIFY(node->text(QAccessible::Description).isEmpty());
        QVERIFY(!node->state().disabled);

        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Sending the help event directly avoids waiting for the hover delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&button, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Pin Trend line"));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, 1);
        // The accessible press has to reach the same callback as the click, so the count goes from
        // 1 to 2.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(presses, 2);
        // Neither press may select the button; that takes setSelected.
        QVERIFY(!node->state().selected);
        button.setSelected(true);
        QVERIFY(node->state().selected);
    }

    void withoutAnActionItIsDisabled()
    {
        NativeDrawingIconButton button(glyphIconFor(QStringLiteral("circle")), {}, QStringLiteral("Close"), 20,
                                       Qt::black);
        QVERIFY(!button.isEnabled());
        QVERIFY(QAccessible::queryAccessibleInterface(&button)->state().disabled);
        QTest::mouseClick(&button, Qt::LeftButton);

        // The icon is painted in the given colour, faded while disabled.
        button.resize(button.sizeHint());
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        button.render(&image);
        const int middle = button.width() / 2;
        // The 20 pixel icon is centred vertically. The ring's top lies at 3 of 26 units, so 3 * 20
        // / 26 puts it about 2 pixels below the icon's top edge.
        const QColor ring = image.pixelColor(middle, (button.height() - 20) / 2 + 2);
        // Opaque black ink would give 0 and the bare background 255, so a value in between shows
        // the fading.
        QVERIFY(ring.red() < 250 && ring.red() > 60);

        int presses = 0;
        // Setting an action later has to enable the button without another call.
        button.setAction([&] { ++presses; });
        QVERIFY(button.isEnabled());
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, 1);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingIconButton)
#include "test_native_drawing_icon_button.moc"
