/*
 * Checks the widgets that draw the window's own title bar: the frame, the bar with its brand, drag
 * area and caption buttons, and the override that puts another bar on top. They share a
 * VelkWindow, whose custom flag decides whether the parts appear and whose channel carries clicks
 * and drags to the test host. Zoom reports come back the same way and change the zoom button. The
 * Chrome helper finishes the start and empties the call list first, so a test sees only the
 * requests its own input caused.
 */
#include "tests/workspace/ui/chrome/chrome_test_host.h"
#include "tests/support/test_main.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/theme/theme.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using velk::ui::CaptionButton;
using velk::ui::VelkWindow;
using velk::ui::WindowBarOverride;
using velk::ui::WindowBrand;
using velk::ui::WindowCaptionButtons;
using velk::ui::WindowDragArea;
using velk::ui::WindowFrame;
using velk::ui::WindowTitleBar;

namespace {

// A started window chrome client on a test host.
struct Chrome {
    // Declared before window, which is built from its app end; in reverse order the window is
    // destroyed first, while the channel still exists.
    ChromeTestHost host;
    VelkWindow window{host.appEnd()};
    QCoro::Task<void> start;

    explicit Chrome(bool customFrame = true)
    {
        // The start asks for the frame, so the answer has to be set before start() is called.
        host.frame = customFrame;
        start = window.start();
        QVERIFY(QTest::qWaitFor([this] { return window.isStartFinished(); }));
        // Drops the questions of the start, so tests can compare the list with their own requests
        // alone.
        host.calls.clear();
    }
};

// Paints the widget into an image and reads one pixel, with the point in the widget's own
// coordinates. Other windows on the screen do not affect the result.
QColor pixelAt(QWidget* widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

class WindowChromeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frameKeepsItsChildWhenTheCustomFrameArrives()
    {
        ChromeTestHost host;
        VelkWindow window(host.appEnd());
        auto start = window.start(); // answered only on a later turn of the loop
        auto* field = new QPlainTextEdit;
        WindowFrame frame(&window, field);
        frame.resize(900, 640);
        QVERIFY(frame.titleBar() == nullptr);
        // Typed while there is no title bar yet. Finding the same text and the same field later
        // shows that the child was moved down and not built anew.
        QTest::keyClicks(field, QStringLiteral("typed text"));
        QCOMPARE(field->toPlainText(), QStringLiteral("typed text"));
        QVERIFY(!window.custom());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QTRY_VERIFY(window.custom());
        QVERIFY(frame.titleBar() != nullptr);
        // The bar exists as soon as the flag is set, but its place may come with a later layout
        // pass, hence the retry.
        QTRY_COMPARE(frame.titleBar()->geometry(), QRect(0, 0, 900, 40));
        QCOMPARE(frame.child(), field);
        QCOMPARE(field->parentWidget(), &frame);
        QCOMPARE(field->toPlainText(), QStringLiteral("typed text"));
        QTRY_COMPARE(field->geometry().top(), 40);
        // QRect::bottom() is the last row inside: of 640 rows the bar takes 0 to 39 and the field
        // 40 to 639.
        QCOMPARE(field->geometry().bottom(), 639);
    }

    void titleBarPartsFollowTheCustomFlag()
    {
        Chrome without(false);
        WindowTitleBar plain(&without.window);
        plain.resize(900, 40);
        QCOMPARE(plain.objectName(), QStringLiteral("window-title-bar"));
        QCOMPARE(plain.captionButtons()->size(), QSize(0, 0));
        // The names go as well as the size, so looking these parts up by object name finds nothing
        // when the system draws the frame.
        QVERIFY(plain.captionButtons()->objectName().isEmpty());
        QVERIFY(plain.dragArea()->objectName().isEmpty());
        // Presses pass through the area, so it cannot start a move without a custom frame.
        QVERIFY(plain.dragArea()->testAttribute(Qt::WA_TransparentForMouseEvents));

        Chrome with;
        WindowTitleBar bar(&with.window);
        bar.resize(900, 40);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.height(), 40);
        QCOMPARE(bar.captionButtons()->objectName(), QStringLiteral("window-caption-buttons"));
        // Three buttons of 46 pixels each: 3 * 46 = 138.
        QCOMPARE(bar.captionButtons()->size(), QSize(138, 40));
        QCOMPARE(bar.dragArea()->objectName(), QStringLiteral("window-drag-area"));
        // Flush with the right edge: the last column of a bar 900 wide is 899.
        QCOMPARE(bar.captionButtons()->geometry().right(), 899);
        for (CaptionButton* button : bar.captionButtons()->findChildren<CaptionButton*>()) {
            QCOMPARE(button->size(), QSize(46, 40));
            // A click on a caption button must not take the keyboard focus away from the content.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }

    void captionButtonsDriveTheWindow()
    {
        Chrome chrome;
        WindowCaptionButtons buttons(&chrome.window);
        buttons.show();
        QCOMPARE(buttons.minimizeButton()->toolTip(), QStringLiteral("Minimize"));
        QCOMPARE(buttons.zoomButton()->toolTip(), QStringLiteral("Maximize"));
        QCOMPARE(buttons.zoomButton()->glyph(), char32_t(57703));
        QCOMPARE(buttons.zoomButton()->glyphSize(), 12);
        QCOMPARE(buttons.hideButton()->toolTip(), QStringLiteral("Hide window"));
        QCOMPARE(buttons.hideButton()->glyph(), char32_t(57778));
        QCOMPARE(buttons.minimizeButton()->glyph(), char32_t(57628));
        QVERIFY(buttons.hideButton()->isDestructive());
        // Tooltips come up after the pointer has rested 700 ms.
        QCOMPARE(buttons.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, buttons.hideButton()), 700);

        QTest::mouseClick(buttons.minimizeButton(), Qt::LeftButton);
        QTest::mouseClick(buttons.zoomButton(), Qt::LeftButton);
        QTest::mouseClick(buttons.hideButton(), Qt::LeftButton);
        ChromeTestHost::settle();
        // The hide button sends "close"; what closing means is left to the host.
        QCOMPARE(chrome.host.calls, (QStringList{QStringLiteral("minimize"), QStringLiteral("toggleMaximize"),
                                                 QStringLiteral("close")}));

        // The test host only records "toggleMaximize" and reports nothing by itself, so the zoom
        // report is sent by hand. Label, tooltip, glyph and glyph size then have to change
        // together.
        chrome.host.reportZoom(true);
        QTRY_COMPARE(buttons.zoomButton()->label(), QStringLiteral("Restore"));
        QCOMPARE(buttons.zoomButton()->toolTip(), QStringLiteral("Restore"));
        QCOMPARE(buttons.zoomButton()->glyph(), char32_t(57502));
        QCOMPARE(buttons.zoomButton()->glyphSize(), 13);
        chrome.host.reportZoom(false);
        QTRY_COMPARE(buttons.zoomButton()->label(), QStringLiteral("Maximize"));
    }

    void captionButtonHoverColours()
    {
        Chrome chrome;
        QWidget themed;
        velk::ui::applyVelkTheme(&themed, velk::ui::velkTheme(true, true));
        // A child of the themed widget, so the buttons find the dark theme through their parent.
        auto* buttons = new WindowCaptionButtons(&chrome.window, &themed);
        themed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&themed));
        const QColor ink = velk::ui::themeOf(buttons).ink();

        CaptionButton* minimize = buttons->minimizeButton();
        CaptionButton* hide = buttons->hideButton();
        // Wherever the pointer happens to be, start from no hover.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(minimize, &leave);
        QApplication::sendEvent(hide, &leave);
        QCOMPARE(minimize->backgroundColor().alpha(), 0);
        // rgb() leaves the transparency out, so the ink's colour and its strength are checked
        // apart.
        QCOMPARE(minimize->iconColor().rgb(), ink.rgb());
        // The tolerance allows for an alpha kept in 255 steps: 0.82 * 255 = 209.1 becomes 209,
        // which reads back as about 0.8196.
        QVERIFY(qAbs(minimize->iconColor().alphaF() - 0.82) < 0.005);
        QCOMPARE(hide->iconColor().rgb(), ink.rgb());

        // Enter and leave events are sent straight to the buttons, so the test does not depend on
        // where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(minimize, &enter);
        QApplication::sendEvent(hide, &enter);
        QVERIFY(minimize->isHovered());
        QCOMPARE(minimize->backgroundColor().rgb(), ink.rgb());
        QVERIFY(qAbs(minimize->backgroundColor().alphaF() - 0.08) < 0.005);
        QCOMPARE(hide->backgroundColor(), QColor::fromRgba(0xFFE81123));
        QCOMPARE(hide->iconColor(), QColor(Qt::white));
        // The red fills the whole cell.
        QCOMPARE(pixelAt(hide, QPoint(1, 1)), QColor::fromRgba(0xFFE81123));
        // The cell is 46 by 40, so its last pixel is (45, 39); this point and (1, 1) lie one pixel
        // in from opposite corners.
        QCOMPARE(pixelAt(hide, QPoint(44, 38)), QColor::fromRgba(0xFFE81123));

        QApplication::sendEvent(hide, &leave);
        QVERIFY(!hide->isHovered());
        QCOMPARE(hide->backgroundColor().alpha(), 0);
    }

    void dragAreaMovesOncePerPressAndZoomsOnDoubleClick()
    {
        Chrome chrome;
        WindowDragArea area(&chrome.window);
        area.resize(400, 40);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Taken from the application and not fixed, as it can differ between systems. With a
        // distance of 10 the first move goes 9 pixels and stays below it, the next goes 12 and
        // passes it.
        const int threshold = QApplication::startDragDistance();

        // Under the drag distance nothing moves.
        QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(100, 20));
        QTest::mouseMove(&area, QPoint(100 + threshold - 1, 20));
        ChromeTestHost::settle();
        QVERIFY(chrome.host.calls.isEmpty());
        // Past it, one move per press however far the pointer goes.
        QTest::mouseMove(&area, QPoint(100 + threshold + 2, 20));
        // Still the same press, and far past the distance again, yet it must not ask for a second
        // move.
        QTest::mouseMove(&area, QPoint(180, 30));
        QTest::mouseRelease(&area, Qt::LeftButton, {}, QPoint(180, 30));
        ChromeTestHost::settle();
        QCOMPARE(chrome.host.calls, QStringList{QStringLiteral("drag")});

        chrome.host.calls.clear();
        // The double click contains presses of its own, but the pointer stays in place, so no
        // "drag" may show up beside the zoom.
        QTest::mouseDClick(&area, Qt::LeftButton, {}, QPoint(50, 20));
        ChromeTestHost::settle();
        QCOMPARE(chrome.host.calls, QStringList{QStringLiteral("toggleMaximize")});
    }

    void clickingTheBrandDoesNothing()
    {
        Chrome chrome;
        WindowTitleBar bar(&chrome.window);
        bar.resize(900, 40);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        WindowBrand* brand = bar.brand();
        QVERIFY(!brand->hasAction());
        QCOMPARE(brand->sizeHint().height(), 20);
        const QPoint onBrand = brand->geometry().center();
        // The brand takes no pointer input: a press there reaches the bar under it.
        QCOMPARE(bar.childAt(onBrand), nullptr);
        // QTest hands the event to the widget it is given without looking for a child under the
        // point, so the clicks go to the bar, where a real press on the brand would arrive. The
        // bar must neither drag nor zoom there.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, onBrand);
        QTest::mouseDClick(&bar, Qt::LeftButton, {}, onBrand);
        ChromeTestHost::settle();
        QVERIFY(chrome.host.calls.isEmpty());
    }

    void brandWithAnAction()
    {
        int taps = 0;
        WindowBrand brand([&] { ++taps; });
        brand.show();
        QVERIFY(QTest::qWaitForWindowExposed(&brand));
        // With an action but no text of its own, the brand uses the product name as its tooltip.
        QCOMPARE(brand.toolTip(), QStringLiteral("Quenzar Velk"));
        QTest::mouseClick(&brand, Qt::LeftButton);
        QCOMPARE(taps, 1);
        WindowBrand named([] {}, QStringLiteral("Open the workspace"), false);
        QCOMPARE(named.toolTip(), QStringLiteral("Open the workspace"));
    }

    void barOverrideDrawsInTheOutermostFrameInItsOwnTheme()
    {
        Chrome chrome;
        // The nesting is outer frame, inner frame, screen, override, content. The bar has to pass
        // the inner frame and end up in the outer one, yet keep the theme of the screen.
        auto* screen = new QWidget;
        velk::ui::applyVelkTheme(screen, velk::ui::velkTheme(true, true));
        auto* content = new QWidget;
        auto* override = new WindowBarOverride(
            &chrome.window, [&](QWidget* context) { return new WindowTitleBar(&chrome.window, context); }, content,
            screen);
        auto* screenLayout = new QVBoxLayout(screen);
        screenLayout->addWidget(override);
        auto* inner = new WindowFrame(&chrome.window, screen);
        WindowFrame outer(&chrome.window, inner);
        // Light outside and dark on the screen, so each bar's theme tells where it was taken from.
        velk::ui::applyVelkTheme(&outer, velk::ui::velkTheme(false, true));
        outer.resize(1000, 700);
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));

        QWidget* bar = override->bar();
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->parentWidget(), &outer);
        QCOMPARE(outer.topBars(), QList<QWidget*>{bar});
        // The inner frame must not hold the bar too, or it would be drawn twice.
        QVERIFY(inner->topBars().isEmpty());
        QCOMPARE(bar->geometry(), QRect(0, 0, 1000, 40));
        QVERIFY(bar->isVisible());
        // Drawn over the frame's own bar, in the theme around the override.
        QVERIFY(outer.children().indexOf(bar) > outer.children().indexOf(outer.titleBar()));
        QVERIFY(velk::ui::themeOf(bar).dark);
        QVERIFY(!velk::ui::themeOf(outer.titleBar()).dark);
        QCOMPARE(pixelAt(&outer, QPoint(500, 5)), velk::ui::velkTheme(true, true).scheme.surface);

        outer.resize(1200, 700);
        QTRY_COMPARE(bar->width(), 1200);
        // The bar is a child of the outer frame, so Qt does not hide it along with the screen; the
        // override has to pass the change on.
        screen->hide();
        QVERIFY(!bar->isVisible());
        // Removing the override must also take its bar off the outer frame, which would otherwise
        // keep showing a bar for a screen that no longer asks for one.
        delete override;
        QVERIFY(outer.topBars().isEmpty());
    }

    void barOverrideWithoutCustomFrameIsJustTheChild()
    {
        Chrome chrome(false);
        auto* content = new QWidget;
        WindowBarOverride override(
            &chrome.window, [&](QWidget* context) { return new WindowTitleBar(&chrome.window, context); }, content);
        override.show();
        // The override stands alone here, with no frame around it, and its builder leaves no title
        // bar behind.
        QVERIFY(override.bar() == nullptr);
        QVERIFY(override.findChildren<WindowTitleBar*>().isEmpty());
        QCOMPARE(override.child(), content);
    }
};

VELK_TEST_MAIN(WindowChromeTest)
#include "test_window_chrome.moc"
