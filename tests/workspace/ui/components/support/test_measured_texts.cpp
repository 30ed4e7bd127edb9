/*
 * Checks that text views measure themselves again after their text or font changes. Each row pairs
 * a maker with a change, and the test applies them to two views: one measured before the change
 * and one not. Both must report the same sizes, so a size kept from before the change shows up as
 * a difference.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/components/support/component_support.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

QFont measuredFont(int pixelSize, int weight = 400)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// What a text view reports: its size hint, and its height at a few widths.
QList<int> measuredSizes(const QWidget& view)
{
    return {view.sizeHint().width(), view.sizeHint().height(), view.minimumSizeHint().height(),
            view.heightForWidth(40), view.heightForWidth(400)};
}

using MeasuredChange = std::function<void(QWidget&)>;
using MeasuredMaker = std::function<std::unique_ptr<QWidget>(const QString&)>;

} // namespace

// One-line and clamped texts keep what they measured while nothing changed:
// a new text or font is measured again, as a view made with it would be.
class TestMeasuredTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChangeIsMeasuredAgain_data()
    {
        // The columns hold functions because a widget can't be copied into a row, and the test
        // needs two views from one maker.
        QTest::addColumn<MeasuredMaker>("make");
        QTest::addColumn<MeasuredChange>("change");
        const MeasuredMaker elided = [](const QString& text) { return std::make_unique<velk::ui::ElidedText>(text); };
        const MeasuredMaker fitted = [](const QString& text) { return std::make_unique<velk::ui::FittedText>(text); };
        const MeasuredMaker clamped = [](const QString& text) {
            return std::make_unique<velk::ui::ClampedText>(text, 2);
        };
        // A ClampedText matches neither cast and would stay as it was, so a new-text row for it
        // would fail the check that the sizes differ.
        const MeasuredChange longer = [](QWidget& view) {
            if (auto* text = qobject_cast<velk::ui::ElidedText*>(&view))
                text->setText(QStringLiteral("A much longer line of text"));
            if (auto* text = qobject_cast<velk::ui::FittedText*>(&view))
                text->setText(QStringLiteral("A much longer line of text"));
        };
        const MeasuredChange bigger = [](QWidget& view) { view.setFont(measuredFont(22, 700)); };
        QTest::newRow("elided, new text") << elided << longer;
        QTest::newRow("elided, new font") << elided << bigger;
        QTest::newRow("fitted, new text") << fitted << longer;
        QTest::newRow("fitted, new font") << fitted << bigger;
        QTest::newRow("clamped, new font") << clamped << bigger;
    }

    void aChangeIsMeasuredAgain()
    {
        QFETCH(MeasuredMaker, make);
        QFETCH(MeasuredChange, change);
        const QString text = QStringLiteral("Short words that wrap");
        std::unique_ptr<QWidget> changed = make(text);
        changed->setFont(measuredFont(12));
        // This first measurement is essential: it gives the view sizes to keep, without which a
        // stale one could not show.
        const QList<int> before = measuredSizes(*changed);
        change(*changed);
        const QList<int> after = measuredSizes(*changed);
        // Guards the comparison at the end: a change with no effect on size would pass it even if
        // nothing was measured again.
        QVERIFY(after != before);

        // This view is not measured until after the change, so its sizes can't be left over from
        // before.
        std::unique_ptr<QWidget> fresh = make(text);
        fresh->setFont(measuredFont(12));
        change(*fresh);
        QCOMPARE(after, measuredSizes(*fresh));
    }
};

VELK_TEST_MAIN(TestMeasuredTexts)

#include "test_measured_texts.moc"
