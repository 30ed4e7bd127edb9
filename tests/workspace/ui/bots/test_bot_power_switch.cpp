/*
 * Checks how BotPowerSwitch paints, sizes, animates and reacts to input, and how
 * BotSetupProgressCard counts and marks its steps. The tests build the widgets directly with fixed
 * values and keep no state between them. Theme, density and reduced motion are not passed to the
 * switch: they are set on the widgets around it, and the tests check that it follows them. The
 * last test renders both widgets in the light and the dark theme and saves the images.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/setup_progress.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using ui::BotPowerSwitch;
using ui::BotSetupProgressCard;

namespace {

QStringList powerSwitchList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

// Gives the largest difference in a single channel, not the sum. For (250, 150, 0) and (245, 160,
// 0) that is 10. Alpha is left out.
int powerSwitchDistance(const QColor& a, const QColor& b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Searches the card at all depths and yields an empty list if nothing matches, so comparing with a
// list of one text also catches a missing or doubled label.
QStringList powerSwitchLabels(QWidget* card, const char* name)
{
    QStringList out;
    for (QLabel* label : card->findChildren<QLabel*>(QLatin1String(name)))
        out << label->text();
    return out;
}

} // namespace

class TestBotPowerSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void busyAndOnDrawsAmberWithTheKnobRight()
    {
        QWidget window;
        ui::applyVelkTheme(&window, ui::velkTheme(false, true));
        auto* power = new BotPowerSwitch(true, true, QStringLiteral("Sending"), QStringLiteral("Stop the Bot"),
                                         [] {}, &window);
        window.resize(200, 80);
        window.show();
        QCOMPARE(power->size(), QSize(134, 46));
        QCOMPARE(power->toneColor(), ui::velkTone(false, ui::accent::orange));
        // The position is 1.0 for on, and it is there right after construction: the first state is
        // not animated.
        QCOMPARE(power->knobPosition(), 1.0);
        const QRect knob = power->knobRect();
        QCOMPARE(knob.size(), QSize(36, 36));
        // The switch is 134 wide, so the knob's right edge has to lie beyond 124.
        QVERIFY(knob.right() > power->width() - 10);
        const QImage image = power->grab().toImage();
        // The knob is filled amber; the spinner is a white arc inside it.
        QVERIFY(powerSwitchDistance(image.pixelColor(knob.left() + 3, knob.center().y()), power->toneColor()) < 40);
        bool white = false;
        // Scans the inside of the knob, 6 pixels in from the edge, and stops at the first nearly
        // white pixel. That way the test does not depend on where the spinner's arc stands when
        // the image is taken.
        for (int x = knob.left() + 6; x < knob.right() - 5 && !white; ++x) {
            for (int y = knob.top() + 6; y < knob.bottom() - 5 && !white; ++y)
                white = powerSwitchDistance(image.pixelColor(x, y), Qt::white) < 30;
        }
        QVERIFY(white);
        QCOMPARE(power->toolTip(), QStringLiteral("Stop the Bot"));
    }

    void colours_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QColor>("tone");
        QTest::newRow("off") << false << false << ui::accent::blue;
        QTest::newRow("on") << true << false << ui::accent::green;
        // Busy takes precedence over the blue of a switch that is off.
        // busyAndOnDrawsAmberWithTheKnobRight() checks the same against the green of one that is
        // on.
        QTest::newRow("busy and off") << false << true << ui::accent::orange;
    }

    void colours()
    {
        QFETCH(bool, on);
        QFETCH(bool, busy);
        QFETCH(QColor, tone);
        for (const bool dark : {false, true}) {
            QWidget window;
            ui::applyVelkTheme(&window, ui::velkTheme(dark, true));
            // There is no action here, so the colours are also shown to hold for a disabled
            // switch.
            BotPowerSwitch power(on, busy, QStringLiteral("Start"), QString(), {}, &window);
            QCOMPARE(power.toneColor(), ui::velkTone(dark, tone));
            // On dark themes the label is 45% tone and 55% white in each channel. A channel of 0.2
            // becomes 0.2 * 0.45 + 0.55 = 0.64, and a full one stays at 1.0. On light themes the
            // label has the plain tone.
            const QColor expected = dark ? QColor::fromRgbF(power.toneColor().redF() * 0.45 + 0.55,
                                                            power.toneColor().greenF() * 0.45 + 0.55,
                                                            power.toneColor().blueF() * 0.45 + 0.55)
                                         : power.toneColor();
            // A difference of 1 is allowed for rounding the blended fractions to whole colour
            // steps.
            QVERIFY(powerSwitchDistance(power.labelColor(), expected) <= 1);
        }
    }

    void withoutAnActionItIsDisabledAndIgnoresInput_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("no action") << false;
        QTest::newRow("action") << true;
    }

    void withoutAnActionItIsDisabledAndIgnoresInput()
    {
        QFETCH(bool, withAction);
        QWidget window;
        int presses = 0;
        // Stays empty in the "no action" row, and an empty function is what disables the switch.
        std::function<void()> action;
        if (withAction)
            action = [&presses] { ++presses; };
        auto* power = new BotPowerSwitch(false, false, QStringLiteral("Start"), QStringLiteral("Start the Bot"),
                                         action, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(power);
        QVERIFY(node);
        QCOMPARE(node->state().disabled, !withAction);
        // The switch is announced as checkable even while it is disabled, so its on or off state
        // stays readable.
        QVERIFY(node->state().checkable);
        QVERIFY(!node->state().checked);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Start"));
        QCOMPARE(node->text(QAccessible::Description), QStringLiteral("Start the Bot"));
        // The label must not show up as a node of its own, since its text is already the name of
        // the switch.
        QCOMPARE(node->childCount(), 0);

        QTest::mouseClick(power, Qt::LeftButton);
        power->setFocus();
        QTest::keyClick(power, Qt::Key_Space);
        QTest::keyClick(power, Qt::Key_Return);
        QTest::keyClick(power, Qt::Key_Enter);
        // One click and three keys make 4 presses. Without an action none of them may count.
        QCOMPARE(presses, withAction ? 4 : 0);
        // Pressing never flips the switch: the caller decides its state.
        QVERIFY(!power->isChecked());
    }

    void denseInsideTheMarker()
    {
        QWidget window;
        auto* holder = new QWidget;
        // The marker wraps the holder, so a switch inside the holder has it as an ancestor. The
        // window owns the marker.
        auto* density = new ui::BotPowerSwitchDensity(holder, &window);
        auto* power = new BotPowerSwitch(false, false, QStringLiteral("Start"), QString(), {}, holder);
        QVERIFY(power->dense());
        QCOMPARE(power->size(), QSize(128, 30));
        QCOMPARE(power->knobRect().size(), QSize(22, 22));
        // Moving the switch out of the marker has to bring back the regular size at once: density
        // follows the present parent and is not fixed at construction.
        power->setParent(&window);
        QVERIFY(!power->dense());
        QCOMPARE(power->size(), QSize(134, 46));
        Q_UNUSED(density);
    }

    void changesAnimateUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    void changesAnimateUnlessMotionIsReduced()
    {
        QFETCH(bool, reduced);
        QWidget window;
        // Placed in the window before the switch is built, so the switch can find the setting
        // among its surroundings.
        auto* settings = new ui::FakePlatformSettings(&window);
        settings->setReducedMotion(reduced);
        auto* power = new BotPowerSwitch(false, false, QStringLiteral("Start"), QString(), [] {}, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        power->setState(true, false, QStringLiteral("Stop"), QString(), [] {});
        // With reduced motion the knob and the label colour are at their end values as soon as
        // setState() returns.
        if (reduced) {
            QVERIFY(!power->animating());
            QCOMPARE(power->knobPosition(), 1.0);
            QCOMPARE(power->labelColor(), power->toneColor());
            return;
        }
        QVERIFY(power->animating());
        QVERIFY(power->knobPosition() < 1.0);
        // The animation runs in real time, so its end is awaited, for 3 seconds at most.
        QTRY_VERIFY_WITH_TIMEOUT(!power->animating(), 3000);
        QCOMPARE(power->knobPosition(), 1.0);
    }

    void progressCardMarksTheSteps()
    {
        QWidget window;
        ui::applyVelkTheme(&window, ui::velkTheme(false, true));
        auto* card = new BotSetupProgressCard(
            models::decodeJson(QByteArray(R"({"title":"Connecting","steps":["Saved","Connected","Confirmed"],
                "completed":1,"needsAttention":true,"detail":"Reconnect MT5."})")),
            &window);
        QCOMPARE(card->bar()->value(), 1.0 / 3);
        QCOMPARE(card->bar()->colour(), ui::velkTone(false, ui::accent::orange));
        // One completed step makes the first one done. The next is the current step and shows a
        // warning because needsAttention is set; the last is still open.
        QCOMPARE(card->stepMark(0), BotSetupProgressCard::StepMark::done);
        QCOMPARE(card->stepMark(1), BotSetupProgressCard::StepMark::warning);
        QCOMPARE(card->stepMark(2), BotSetupProgressCard::StepMark::open);
        const QList<QLabel*> steps = card->findChildren<QLabel*>(QStringLiteral("bot-setup-progress-step-text"));
        QCOMPARE(steps.size(), 3);
        // The style's fonts are applied when a widget is polished, which normally happens on
        // showing. This card is not shown, so it is done by hand before the weights are read.
        for (QLabel* step : steps)
            step->ensurePolished();
        // Only the current step is compared as demi-bold; a finished one goes back to normal
        // weight.
        QCOMPARE(steps[1]->font().weight(), QFont::DemiBold);
        QCOMPARE(steps[0]->font().weight(), QFont::Normal);
        QCOMPARE(powerSwitchLabels(card, "bot-setup-progress-count"), powerSwitchList({"1 of 3 steps confirmed"}));
        QCOMPARE(powerSwitchLabels(card, "bot-setup-progress-detail"), powerSwitchList({"Reconnect MT5."}));
    }

    void progressCardCounts_data()
    {
        QTest::addColumn<QByteArray>("progress");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("done");
        // The fraction is cut off, not rounded: 2.7 counts as 2 steps.
        QTest::newRow("fraction") << QByteArray(R"({"title":"T","steps":["a","b","c"],"completed":2.7})")
                                  << "2 of 3 steps confirmed" << "T" << 2;
        // A count of 9 is limited to the 3 steps there are, and -2 in the next row is raised to 0.
        // A missing title is shown as a dash.
        QTest::newRow("above the steps") << QByteArray(R"({"steps":["a","b","c"],"completed":9})")
                                         << "3 of 3 steps confirmed" << "—" << 3;
        QTest::newRow("negative") << QByteArray(R"({"steps":["a","b","c"],"completed":-2})")
                                  << "0 of 3 steps confirmed" << "—" << 0;
        // Steps given as a text instead of an array count as none, which also limits the 2
        // completed steps to 0.
        QTest::newRow("no steps") << QByteArray(R"({"completed":2,"steps":"a"})") << "0 of 0 steps confirmed"
                                  << "—" << 0;
        QTest::newRow("empty") << QByteArray("{}") << "0 of 0 steps confirmed" << "—" << 0;
    }

    void progressCardCounts()
    {
        QFETCH(QByteArray, progress);
        QFETCH(QString, count);
        QFETCH(QString, title);
        QFETCH(int, done);
        BotSetupProgressCard card(models::decodeJson(progress));
        QCOMPARE(powerSwitchLabels(&card, "bot-setup-progress-count"), QStringList{count});
        QCOMPARE(powerSwitchLabels(&card, "bot-setup-progress-title"), QStringList{title});
        QCOMPARE(card.completed(), done);
        // Without steps the share would be 0 divided by 0, so the bar has to show a plain 0.0.
        // These rows have no detail either, and it becomes a dash like the title.
        if (card.stepCount() == 0) {
            QCOMPARE(card.bar()->value(), 0.0);
            QCOMPARE(powerSwitchLabels(&card, "bot-setup-progress-detail"), powerSwitchList({"—"}));
        }
    }

    void screenshot()
    {
        for (const bool dark : {false, true}) {
            QWidget window;
            const ui::VelkTheme& theme = ui::velkTheme(dark, true);
            ui::applyVelkTheme(&window, theme);
            window.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&window);
            auto* regular = new QHBoxLayout;
            auto* denseRow = new QWidget;
            auto* dense = new QHBoxLayout(denseRow);
            dense->setContentsMargins(0, 0, 0, 0);
            const struct {
                bool on;
                bool busy;
                const char* label;
            } states[] = {{false, false, "Start"}, {true, false, "Stop"}, {true, true, "Confirming"}};
            // The marker takes over denseRow, so the marker is what goes into the column further
            // down. The dense switches get denseRow as their parent on construction.
            auto* marker = new ui::BotPowerSwitchDensity(denseRow);
            for (const auto& state : states) {
                regular->addWidget(new BotPowerSwitch(state.on, state.busy, QString::fromLatin1(state.label),
                                                      QString(), [] {}));
                dense->addWidget(new BotPowerSwitch(state.on, state.busy, QString::fromLatin1(state.label),
                                                    QString(), [] {}, denseRow));
            }
            // Shows a long label on a switch without an action, to see how the text fits and how
            // the disabled state looks.
            regular->addWidget(new BotPowerSwitch(false, false, QStringLiteral("Open the selected Bot first"),
                                                  QString(), {}));
            column->addLayout(regular);
            column->addWidget(marker);
            column->addWidget(new BotSetupProgressCard(models::decodeJson(QByteArray(
                R"({"title":"MT5 has not confirmed your settings","steps":["Settings saved","Bot connected",
                    "MT5 confirmed the settings"],"completed":1,"needsAttention":true,
                    "detail":"Reconnect the terminal, then apply the saved settings again."})"))));
            window.resize(620, 420);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Lets outstanding layout and paint events run before the window is grabbed.
            QApplication::processEvents();
            // Each theme has its own file name, so the dark image does not replace the light one.
            // Nothing is compared with a stored image here.
            testing::saveScreenshot(window.grab().toImage(),
                                    dark ? QStringLiteral("bot_power_switch_dark") : QStringLiteral("bot_power_switch_light"));
        }
    }
};

VELK_TEST_MAIN(TestBotPowerSwitch)
#include "test_bot_power_switch.moc"
