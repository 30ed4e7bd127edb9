/*
 * Checks how the drawing slider turns a range of decimal values into whole steps, how its value
 * label comes and goes, and how a tooltip helper names a button. The slider wraps a plain QSlider,
 * which the tests move directly to stand in for the user. Changes made by the user are reported
 * through the callback, while setting the value from code is silent.
 */
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "tests/support/test_main.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk::ui;

namespace {

class TestNativeDrawingSlider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepsMapOntoTheRange()
    {
        QList<double> changes;
        NativeDrawingSliderOptions options;
        // A range of 11.5 in 23 steps makes 0.5 a step, so 1.5 stands at step (1.5 - 0.5) / 0.5 =
        // 2.
        options.divisions = 23;
        options.minimum = 0.5;
        options.maximum = 12;
        options.value = 1.5;
        options.accessibleLabel = QStringLiteral("Drawing line width");
        options.key = QStringLiteral("lineWidth");
        options.onChanged = [&](double value) { changes.append(value); };
        NativeDrawingSlider slider(std::move(options));
        QCOMPARE(slider.slider()->maximum(), 23);
        QCOMPARE(slider.slider()->value(), 2);
        QCOMPARE(slider.value(), 1.5);
        QCOMPARE(slider.objectName(), QStringLiteral("lineWidth"));
        QCOMPARE(QAccessible::queryAccessibleInterface(slider.slider())->text(QAccessible::Name),
                 QStringLiteral("Drawing line width"));

        // One step to the right is step 3, which is 0.5 + 3 * 0.5 = 2.0.
        QTest::keyClick(slider.slider(), Qt::Key_Right);
        QCOMPARE(changes, QList<double>{2.0});
        // Setting 12 moves the handle to the last step, 23, but adds no change: the callback must
        // not echo what the caller has just set.
        slider.setValue(12);
        QCOMPARE(slider.slider()->value(), 23);
        QCOMPARE(changes.size(), qsizetype(1));
    }

    void theValueLabelFloatsInTheWindowWhileDragging()
    {
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* panel = new QWidget(&dialog);
        auto* inner = new QVBoxLayout(panel);
        NativeDrawingSliderOptions options;
        // 96 - 8 = 88, so one step is one unit of text size.
        options.divisions = 88;
        options.minimum = 8;
        options.maximum = 96;
        options.value = 14;
        options.accessibleLabel = QStringLiteral("Drawing text size");
        options.label = QStringLiteral("14");
        auto* slider = new NativeDrawingSlider(std::move(options), panel);
        inner->addWidget(slider);
        column->addWidget(panel);
        dialog.resize(300, 120);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!slider->valueLabel());

        // Stands in for pressing the handle; the label exists from here until the release.
        slider->slider()->setSliderDown(true);
        QVERIFY(slider->valueLabel());
        // The label belongs to the dialog and not to the small panel, whose edges would clip it.
        QCOMPARE(slider->valueLabel()->parentWidget(), &dialog);
        QCOMPARE(slider->valueLabel()->text(), QStringLiteral("14"));
        QVERIFY(slider->valueLabel()->isVisible());
        // During a drag the caller supplies the new text together with the value, and the open
        // label takes it over.
        slider->setValue(20, QStringLiteral("20"));
        QCOMPARE(slider->valueLabel()->text(), QStringLiteral("20"));
        slider->slider()->setSliderDown(false);
        QVERIFY(!slider->valueLabel());
    }

    void theTextSizeMenuIsNamedOnce()
    {
        QToolButton menu;
        // The helper returns the button it was given, so the call can be nested where the button
        // is used.
        QCOMPARE(nativeDrawingTooltip(&menu), &menu);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&menu);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Change drawing text size"));
        // An empty description keeps screen readers from reading the same words twice.
        QVERIFY(node->text(QAccessible::Description).isEmpty());
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Sent directly, so the test need not wait for the hover delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), menu.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&menu, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Change drawing text size"));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeDrawingSlider)
#include "test_native_drawing_slider.moc"
