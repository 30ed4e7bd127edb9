// The fund's components as real widgets in a light and a dark theme: what
// they show, how they react, and what assistive technology reads.

#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <memory>

using namespace velk::ui;

// A themed window holding one component at a width.
struct KitStage {
    // The layout makes the window the parent of the component, which is then deleted with the
    // stage, so pass one created with new. The stretch takes up the spare height below the
    // component. Waiting for exposure means the layout has run before a test reads sizes or sends
    // input.
    explicit KitStage(bool dark, QWidget* component, int width = 360)
    {
        applyVelkTheme(&window, velkTheme(dark, true));
        auto* column = new QVBoxLayout(&window);
        column->addWidget(component);
        column->addStretch();
        window.resize(width, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

static QImage grabbed(QWidget* widget)
{
    // The image matches the widget's size, so pixel coordinates are the widget's own. The white
    // fill gives a defined colour to whatever the widget leaves unpainted.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

class TestFundKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the host's regional settings cannot change
    // formatted text.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void pillColoursOfBothThemes()
    {
        struct Row {
            FundTone tone;
            QRgb lightBackground, lightText, darkBackground, darkText;
        };
        // In the pair that colors() returns, first is the background and second the text. Each row
        // lists the light pair and then the dark pair.
        const Row rows[] = {{FundTone::ok, 0xFFDFF3EE, 0xFF087D74, 0xFF12332F, 0xFF68CABC},
                            {FundTone::due, 0xFFE4ECFF, 0xFF1F4FC4, 0xFF1A2A52, 0xFF8DB5FF},
                            {FundTone::wait, 0xFFFDF1DC, 0xFF94570A, 0xFF3A2C12, 0xFFF0B866},
                            {FundTone::end, 0xFFFBE3E8, 0xFFB0354B, 0xFF3A1820, 0xFFFF94A5},
                            {FundTone::quiet, 0xFFEEF0F5, 0xFF5D6170, 0xFF222632, 0xFF8A8F9C}};
        QWidget light;
        applyVelkTheme(&light, velkTheme(false, true));
        QWidget dark;
        applyVelkTheme(&dark, velkTheme(true, true));
        for (const Row& row : rows) {
            // The widget argument supplies the theme, so the same tone is asked for once per
            // window. Neither window needs to be shown.
            const auto lightPair = FundPill::colors(&light, row.tone);
            const auto darkPair = FundPill::colors(&dark, row.tone);
            QCOMPARE(lightPair.first.rgba(), row.lightBackground);
            QCOMPARE(lightPair.second.rgba(), row.lightText);
            QCOMPARE(darkPair.first.rgba(), row.darkBackground);
            QCOMPARE(darkPair.second.rgba(), row.darkText);
        }
    }

    void rowsDivideOnlyBetweenChildren()
    {
        // The rule is one line fewer than there are children, but never below zero: none and one
        // child both give 0, three give 2.
        QCOMPARE(FundRows({}).findChildren<FundLine*>().size(), 0);
        QCOMPARE(FundRows({new QLabel(QStringLiteral("one"))}).findChildren<FundLine*>().size(), 0);
        auto* three = new FundRows(
            {new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b")), new QLabel(QStringLiteral("c"))});
        KitStage stage(false, three);
        const QList<FundLine*> lines = three->findChildren<FundLine*>();
        QCOMPARE(lines.size(), 2);
        // Labels and lines are matched by index, so this relies on findChildren returning them in
        // the order they stand from top to bottom.
        const QList<QLabel*> labels = three->findChildren<QLabel*>();
        QVERIFY(labels[0]->geometry().bottom() < lines[0]->y() && lines[0]->y() < labels[1]->y());
        QVERIFY(labels[1]->geometry().bottom() < lines[1]->y() && lines[1]->y() < labels[2]->y());
        QCOMPARE(lines[0]->colour().rgba(), 0xFFEEF0F5u);
    }

    void buttonStates_data()
    {
        // Qt Test runs buttonStates once for each row here. Only a missing action dims the button
        // to 0.45; busy and locked keep full opacity, yet neither lets a press through.
        QTest::addColumn<bool>("action");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<bool>("runs");
        QTest::newRow("with action") << true << false << false << 1.0 << true;
        QTest::newRow("without action") << false << false << false << 0.45 << false;
        QTest::newRow("busy") << true << true << false << 1.0 << false;
        QTest::newRow("locked") << true << false << true << 1.0 << false;
    }
    void buttonStates()
    {
        QFETCH(bool, action);
        QFETCH(bool, busy);
        QFETCH(bool, locked);
        QFETCH(qreal, opacity);
        QFETCH(bool, runs);
        // The action captures this counter by reference. It is declared before the stage, so it
        // outlives the button that the stage deletes.
        int presses = 0;
        FundButtonOptions options;
        options.busy = busy;
        options.locked = locked;
        auto* button = new FundButton(QStringLiteral("Send application"), action ? FundAction([&] { ++presses; }) : FundAction(),
                                      options);
        KitStage stage(false, button);
        QCOMPARE(button->opacity(), opacity);
        QCOMPARE(button->isEnabled(), runs);
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        // One mouse click and one press of Space make 2 when the button runs. A disabled button
        // must ignore both.
        QCOMPARE(presses, runs ? 2 : 0);
        // The accessible name stays the plain label in all the rows, so being busy or locked must
        // not alter it.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Send application"));
    }

    void lockedGhostMutesItsLabelOnly()
    {
        for (bool dark : {false, true}) {
            FundButtonOptions options;
            options.kind = FundButtonKind::ghost;
            options.locked = true;
            options.hint = QStringLiteral("From 1 Apr");
            auto* locked = new FundButton(QStringLiteral("Take money out"), [] {}, options);
            // Only the locked flag differs between the two buttons, so any difference in colour
            // comes from it.
            options.locked = false;
            auto* open = new FundButton(QStringLiteral("Take money out"), [] {}, options);
            // The stage takes a single component, so a plain container holds both buttons and puts
            // them in the same theme.
            auto* both = new QWidget;
            auto* column = new QVBoxLayout(both);
            column->addWidget(locked);
            column->addWidget(open);
            KitStage stage(dark, both);
            const VelkTheme& theme = velkTheme(dark, true);
            // Locking swaps the emphasis: the label turns muted while the hint rises to the full
            // text colour. On the open button the label is full and the hint has an opacity of
            // 0.7. The tolerance is there because QColor stores alpha as an integer.
            QCOMPARE(locked->colours().label, fundMuted(theme));
            QCOMPARE(locked->colours().hint, theme.scheme.onSurface);
            QCOMPARE(open->colours().label, theme.scheme.onSurface);
            QVERIFY(qAbs(open->colours().hint.alphaF() - 0.7) < 0.001);
        }
    }

    void eyebrowSpacing()
    {
        FundEyebrow small(QStringLiteral("Report"), 10);
        FundEyebrow large(QStringLiteral("Report"), 11);
        // The capitals are in the label's text itself and are not just a font setting, so code
        // that reads text() sees them too.
        QCOMPARE(small.label()->text(), QStringLiteral("REPORT"));
        // Fonts keep spacing in 64ths of a pixel.
        QVERIFY(qAbs(small.label()->font().letterSpacing() - 0.8) < 1.0 / 64);
        // The spacing is not one fixed fraction of the size: 0.8 is 8 % of 10, while 1.1 is 10 %
        // of 11. In 64ths, 1.1 is 70.4 and is kept as 70 / 64 = 1.09375, inside the tolerance.
        QVERIFY(qAbs(large.label()->font().letterSpacing() - 1.1) < 1.0 / 64);
        QCOMPARE(large.label()->font().weight(), QFont::Bold);
    }

    void stepLine_data()
    {
        // The first and last steps are the two ends: at step 1 no segment is complete, and at step
        // 4 none is still to come.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("caption");
        QTest::newRow("first") << 1 << QStringLiteral("Step 1 of 4 \u00B7 Apply");
        QTest::newRow("last") << 4 << QStringLiteral("Step 4 of 4 \u00B7 Payment");
    }
    void stepLine()
    {
        QFETCH(int, step);
        QFETCH(QString, caption);
        auto* line = new FundStepLine(step);
        KitStage stage(false, line, 420);
        QCOMPARE(line->findChild<QLabel*>(QStringLiteral("fund-step"))->text(), caption);
        const QImage image = grabbed(line);
        const qreal segment = (line->width() - 15) / 4.0;
        const QColor blue = QColor::fromRgba(0xFF2864ED);
        const QColor outline = fundOutlineVariant(velkTheme(false, true));
        // Allows a difference of 2 per channel, so rounding while drawing does not fail the
        // comparison.
        auto near = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
        };
        for (int i = 0; i < 4; ++i) {
            // Probes the middle of each segment, away from its ends, where the colour could blend
            // with the gap.
            const QColor drawn = image.pixelColor(int(i * (segment + 5) + segment / 2), 2);
            // The bytes are kept in a named variable because QVERIFY2 takes a bare pointer, which
            // must stay valid while the check runs.
            const QByteArray name = QStringLiteral("segment %1 is %2").arg(i).arg(drawn.name()).toUtf8();
            // i counts from 0 and step from 1. At step 4, segments 0 to 2 are complete and segment
            // 3 is the current one. Blue at 45 % over white comes to about (158, 185, 247), well
            // clear of both limits in the middle branch.
            if (i + 1 < step)
                QVERIFY2(near(drawn, blue), name.constData());
            else if (i + 1 == step) // the blue at 45 % over the white page: a pale blue
                QVERIFY2(!near(drawn, blue) && !near(drawn, outline) && drawn.blue() > drawn.red() + 20
                             && drawn.red() > blue.red() + 60,
                         name.constData());
            else
                QVERIFY2(near(drawn, outline), name.constData());
        }
    }

    void tickIsOneNodeAndReportsTheWish()
    {
        // The tick's animation runs on this clock, so the test moves time by hand instead of
        // waiting. It is declared before the stage and so outlives the tick.
        velk::platform::ManualClock clock;
        QList<bool> wishes;
        auto* tick = new FundTick(false, [&](bool wish) { wishes.push_back(wish); },
                                  QStringLiteral("I agree to the terms"), &clock);
        KitStage stage(true, tick);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(tick);
        QCOMPARE(node->role(), QAccessible::CheckBox);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("I agree to the terms"));
        QVERIFY(!node->state().checked);

        // A tap at the far end of the label counts; the value stays the caller's.
        QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(tick->width() - 4, tick->height() / 2));
        QCOMPARE(wishes, QList<bool>{true});
        // A click only reports the wanted value, here the opposite of false. The tick changes when
        // the caller answers with setTicked, so a caller that does nothing leaves it as it was.
        QVERIFY(!tick->ticked());

        tick->setTicked(true);
        // The same accessible node is read before and after the change, so its state must follow
        // the widget and not be fixed when the node is created.
        QVERIFY(node->state().checked);
        clock.advance(60);
        // The animation is part way after 60 and complete by 120. The checked state above does not
        // wait for it.
        QVERIFY(tick->progress() > 0 && tick->progress() < 1);
        clock.advance(60);
        QCOMPARE(tick->progress(), 1.0);

        // With an empty callback a click has nothing to report, and the tick keeps its value.
        FundTick inert(true, {}, QStringLiteral("Read only"));
        QTest::mouseClick(&inert, Qt::LeftButton);
        QVERIFY(inert.ticked());
    }

    void keyValueShrinksTheValueSide()
    {
        FundKvOptions options;
        options.pill = new FundPill(QStringLiteral("Approved"), FundTone::ok);
        options.valueKey = QStringLiteral("fund-kv-value");
        auto* row = new FundKv(QStringLiteral("A label long enough to need a second line and then some more words"),
                               QStringLiteral("$92,233,720,368,547,758.07"), options);
        KitStage stage(false, row, 260);
        QTRY_VERIFY(row->width() > 0);
        // The value side, pill included, may take at most 62 % of the row. For a row 240 wide that
        // is int(148.8) = 148. QTRY_VERIFY keeps processing events until the layout settles.
        QTRY_VERIFY(row->valueSide()->width() <= int(0.62 * row->width()));
        QTRY_VERIFY(row->valueSide()->scale() < 1.0);
        // The amount is made to fit by scaling, so its text stays complete and no digits are cut
        // off.
        QCOMPARE(row->findChild<FittedText*>(QStringLiteral("fund-kv-value"))->text(),
                 QStringLiteral("$92,233,720,368,547,758.07"));
        // The label gives way differently: it wraps to two lines at its current width and then
        // ends in an ellipsis.
        const QStringList lines = row->label()->linesAt(row->label()->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(u'\u2026')));

        // Never scaled up when there is room.
        auto* short_ = new FundKv(QStringLiteral("Sent"), QStringLiteral("5 Mar"));
        KitStage wide(false, short_, 600);
        QCOMPARE(short_->valueSide()->scale(), 1.0);
        // With room to spare the value side keeps its natural width, so it does not stretch to its
        // 62 % limit either.
        QCOMPARE(short_->valueSide()->width(), short_->valueSide()->sizeHint().width());
    }

    void fitDrawsAWideChildScaled()
    {
        auto* wide = new QLabel(QStringLiteral("WWWWWWWWWWWWWW"));
        auto* fit = new FundFit(wide, Qt::AlignRight | Qt::AlignVCenter);
        // The fixed width forces the scaling, since the label's natural width is larger. It is
        // also the right edge of the probes below.
        fit->setFixedWidth(80);
        KitStage stage(false, fit);
        QVERIFY(fit->scale() < 0.9);
        // Drawn as a whole at the reduced size inside the fit's own box.
        const QImage image = grabbed(fit);
        // Looks for a pixel darker than grey 160 in columns from up to but not including to. This
        // works because the light theme draws dark text on a light background.
        auto inkInColumns = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qGray(image.pixel(x, y)) < 160)
                        return true;
            return false;
        };
        const int drawn = int(fit->scale() * wide->sizeHint().width());
        // Ink must show at both ends of the box. If the drawn width is 80, the right probe covers
        // columns 80 - 80 / 4 = 60 to 79.
        QVERIFY(inkInColumns(0, 10) && inkInColumns(80 - drawn / 4, 80));
    }
};

VELK_TEST_MAIN(TestFundKit)
#include "test_fund_kit.moc"
