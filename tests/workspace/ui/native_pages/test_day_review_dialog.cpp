/*
 * Checks the card that sums up one trading day, together with its confetti and laurel drawings.
 * Each dialog test scripts a history reply, loads March 2026 into the store, and opens the sheet
 * for 6 March on a navigator; the expected title, colour, figures and advice follow from the nets
 * in that reply. Closing is seen through the navigator's depth going back to 1. The store fixture
 * is shared by the tests and reset before each one, while the window is built anew by every open.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/market/trade_tile.h"
#include "workspace/ui/native_pages/day_review.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

const QString reviewPath = QStringLiteral("/api/mobile/review");

// A complete history of 6 March 2026 with trades of the given nets.
QByteArray reviewReply(const QList<double>& nets, bool complete = true)
{
    Json trades = Json::array();
    // Raised before use, so the first trade is ticket 771, the number the advice text for a loss
    // must name.
    int ticket = 770;
    for (double net : nets) {
        ++ticket;
        // The hour is the ticket's last digit, so ticket 771 closes at 01:00 and the following
        // trades an hour apart. Commission and swap are zero, which makes each trade's net equal
        // to its profit.
        trades.push_back(Json{{"ticket", ticket}, {"symbol", "EURUSD"}, {"side", "sell"}, {"day", "2026-03-06"},
                              {"closedAt", "2026-03-06T0" + std::to_string(ticket % 10) + ":00:00"}, {"lots", 0.5},
                              {"profit", net}, {"commission", 0}, {"swap", 0}});
    }
    return QByteArray::fromStdString(Json{{"trades", trades}, {"complete", complete}, {"currency", "USD"}}.dump());
}

} // namespace

class TestDayReviewDialog : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Owns the navigator and the settings, so the raw pointers below are valid only until the
    // window is reset.
    std::unique_ptr<QWidget> _window;
    Navigator* _navigator = nullptr;
    FakePlatformSettings* _settings = nullptr;
    QString _key;

    // Loads the month's history and opens the review of 6 March over a navigator.
    DayReviewSheet* open(const QByteArray& reply, bool reducedMotion = false)
    {
        // The reply has to be in place before the load requests it.
        f.fake.on("GET", reviewPath, ScriptedReply::json(200, reply));
        // The key is taken while acc-1 is signed in. A test that switches the account later leaves
        // the sheet holding a key of the earlier one.
        _key = f.store->monthHistoryKey(QDate(2026, 3, 1));
        testing::awaitTask(f.store->loadHistoryMonth(QDate(2026, 3, 1), true));
        _window = std::make_unique<QWidget>();
        _settings = new FakePlatformSettings(_window.get());
        // Set before the sheet opens, so the card already finds the preference when it is built.
        _settings->setReducedMotion(reducedMotion);
        auto* column = new QVBoxLayout(_window.get());
        _navigator = new Navigator(_window.get());
        _navigator->setAnimationsEnabled(false);
        _navigator->setHome(new QWidget);
        column->addWidget(_navigator);
        _window->resize(900, 900);
        _window->show();
        // The result is not awaited, because the card stays open for the test to work on.
        auto closing = showDayReview(_navigator->top()->page(), QStringLiteral("2026-03-06"), _key, *f.store);
        Q_UNUSED(closing);
        // Gives null when the top page is not the review sheet.
        return qobject_cast<DayReviewSheet*>(_navigator->top()->page());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tests compare written-out dates and grouped numbers as text, which would differ
        // under another system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        // The reset comes before the sign-in, so each test starts as acc-1 without the account
        // change an earlier test made.
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
    }
    // The window goes before the next reset, so no open sheet is still using the store by then.
    void cleanup() { _window.reset(); }

    void aWinningDay()
    {
        DayReviewSheet* sheet = open(reviewReply({20, 5, -5}));
        QVERIFY(sheet);
        DayReviewDialog* dialog = sheet->dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Winning Day"));
        QCOMPARE(dialog->dateLabel()->text(), QStringLiteral("Friday, March 6, 2026"));
        // 20 + 5 - 5 = 20.
        QCOMPARE(dialog->netLabel()->text(), QStringLiteral("+20.00 USD"));
        QCOMPARE(dialog->accent(), DayReviewDialog::winningGreen);
        QStringList values;
        for (QLabel* value : dialog->tiles()->values())
            values << value->text();
        // Three trades, two of them winners: 2 / 3 = 66.7%. The third tile counts winners, losers
        // and break-even trades, and the last adds up the lots, 3 * 0.5 = 1.50.
        QCOMPARE(values, (QStringList{QStringLiteral("3"), QStringLiteral("66.7%"), QStringLiteral("2 / 1 / 0"), QStringLiteral("1.50")}));
        // The advice belongs to the trades section and does not exist until that section is
        // opened.
        QVERIFY(!dialog->focusLabel());
        dialog->tradesButton()->click();
        QCOMPARE(dialog->tradesButton()->text(), QStringLiteral("Hide trades"));
        QCOMPARE(dialog->tradeTiles().size(), 3);
        QVERIFY(dialog->focusLabel()->text().startsWith(QStringLiteral("Journal the entries and exits that worked")));
        QVERIFY(dialog->confettiStarted());
        QCOMPARE(dialog->confetti()->state(), QAbstractAnimation::Running);
        // The layer lies over the card, so it must let clicks through to the buttons.
        QVERIFY(dialog->confettiLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Four tiles to a row at this width, their labels of one height.
        QCOMPARE(dialog->tiles()->perRow(), 4);
        velk::testing::saveScreenshot(dialog->window()->grab().toImage(), QStringLiteral("day_review_winning"));

        // Continue closes the card.
        dialog->continueButton()->click();
        QVERIFY(QTest::qWaitFor([this] { return _navigator->depth() == 1; }));
    }

    void reducedMotionShowsNoConfetti()
    {
        DayReviewSheet* sheet = open(reviewReply({20}), true);
        DayReviewDialog* dialog = sheet->dialog();
        // The started flag is set even though the animation never runs. It tells that the day
        // called for confetti, so the animation's state has to be checked separately.
        QVERIFY(dialog->confettiStarted());
        QCOMPARE(dialog->confetti()->state(), QAbstractAnimation::Stopped);
        QVERIFY(dialog->badge());
        // Escape closes it.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([this] { return _navigator->depth() == 1; }));
    }

    void outcomes_data()
    {
        QTest::addColumn<QList<double>>("nets");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("winRate");
        QTest::addColumn<QString>("focus");
        QTest::newRow("one loss") << QList<double>{-5} << "A day to reflect" << accent::red << "-5.00 USD" << "0.0%"
                                  << "Start with your largest loss: EURUSD, ticket #771. Compare its entry, exit and "
                                     "position size with your plan.";
        // 5 - 5 = 0 counts as balanced and carries no sign; one winner in two trades gives 50.0%.
        QTest::newRow("balanced") << QList<double>{5, -5} << "A balanced day" << accent::blue << "0.00 USD"
                                  << "50.0%" << "Compare your entries and exits";
        // Without trades there is no win rate to work out, so the placeholder text stands in for
        // 0.0%. The trades button is missing too, so the empty focus text is never compared.
        QTest::newRow("no trades") << QList<double>{} << "A quiet day" << accent::blue << "0.00 USD"
                                   << QString(models::noText) << "";
    }

    void outcomes()
    {
        QFETCH(QList<double>, nets);
        QFETCH(QString, title);
        QFETCH(QColor, accent);
        QFETCH(QString, net);
        QFETCH(QString, winRate);
        QFETCH(QString, focus);
        DayReviewDialog* dialog = open(reviewReply(nets))->dialog();
        QCOMPARE(dialog->titleLabel()->text(), title);
        QCOMPARE(dialog->accent(), accent);
        QCOMPARE(dialog->netLabel()->text(), net);
        QCOMPARE(dialog->tiles()->values().at(1)->text(), winRate);
        // Accepts a card that never started confetti as well as one whose animation is stopped;
        // only a running animation fails.
        QVERIFY(!dialog->confettiStarted() || dialog->confetti()->state() == QAbstractAnimation::Stopped);
        QCOMPARE(dialog->tradesButton() != nullptr, !nets.isEmpty());
        if (dialog->tradesButton()) {
            dialog->tradesButton()->click();
            QVERIFY(dialog->focusLabel()->text().startsWith(focus));
        }
    }

    void anotherAccountTurnsItIntoTheAlert()
    {
        DayReviewSheet* sheet = open(reviewReply({20}));
        QVERIFY(sheet->dialog());
        // The sheet itself stays open and swaps its card for the alert. Pointers to the old dialog
        // must not be used after this line.
        f.store->setAccount(QStringLiteral("acc-2"));
        QVERIFY(!sheet->dialog());
        QCOMPARE(sheet->alertText(), QStringLiteral("Open History for the selected account."));
        sheet->alertClose()->click();
        QVERIFY(QTest::qWaitFor([this] { return _navigator->depth() == 1; }));
    }

    void netTexts()
    {
        // The comma between thousands comes from the locale set in initTestCase. A gain carries a
        // plus sign, and a missing net gives the placeholder text, not 0.00.
        QCOMPARE(DayReviewDialog::netText(1234.5, QStringLiteral("USD")), QStringLiteral("+1,234.50 USD"));
        QCOMPARE(DayReviewDialog::netText(-12, QStringLiteral("USD")), QStringLiteral("-12.00 USD"));
        QCOMPARE(DayReviewDialog::netText(std::nullopt, QStringLiteral("USD")), models::noText);
    }

    void confettiPaintsTheSameFrameTwice()
    {
        // Every call paints on a fresh transparent image, so two frames can differ only through
        // the progress.
        const auto frame = [](qreal progress) {
            QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            ConfettiPainter::paint(painter, image.size(), progress);
            return image;
        };
        QImage empty(300, 400, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        // The pieces must depend on nothing but the progress: fresh random positions in each frame
        // would make the confetti jump about.
        QCOMPARE(frame(0.4), frame(0.4));
        QVERIFY(frame(0.4) != empty);
        QVERIFY(frame(0.4) != frame(0.5));
        // Both ends of the animation are blank, so nothing pops up at the start or is left on the
        // card at the end.
        QCOMPARE(frame(0), empty);
        QCOMPARE(frame(1), empty);

        QImage laurel(84, 84, QImage::Format_ARGB32_Premultiplied);
        laurel.fill(Qt::transparent);
        QPainter painter(&laurel);
        LaurelPainter::paint(painter, laurel.size());
        // Painting has to be finished before the pixels are read.
        painter.end();
        // Leaves on both sides, the middle left free for the trophy.
        QCOMPARE(laurel.pixelColor(42, 42).alpha(), 0);
        // Images of different sizes never compare equal, so the blank one is cut to 84 by 84;
        // otherwise this check would pass even with nothing drawn.
        QVERIFY(laurel != empty.copy(0, 0, 84, 84));
    }
};

VELK_TEST_MAIN(TestDayReviewDialog)
#include "test_day_review_dialog.moc"
