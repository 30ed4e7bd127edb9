// The broker sign-up card with a partner table of the test's own: what it
// shows per broker, what opening and copying report, and the disabled card.

#include "tests/support/recording_url_opener.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/broker_referral_card/broker_referral_card.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace velk;
using velk::ui::BrokerReferralCard;

// A clipboard that keeps nothing, as when another program holds it.
class FailingCardClipboard final : public ui::TextClipboard {
public:
    // Drops the text without a word: the method returns nothing, so a caller cannot tell from this
    // call that the write was lost.
    void setText(const QString&) override {}
    // The null string is the one sign a caller of these two methods gets of the failed write,
    // because it differs from what was just set.
    QString text() const override { return QString(); }
};

// Each row covers one case: Exness has an https link and a code, Lirunex Limited a link without a
// code, and Plainbroker a code but a plain http link. The last one has to stay hidden although its
// name matches exactly, so keep its link on http.
ui::BrokerPartners testPartners()
{
    return {{QStringLiteral("Exness"), {QStringLiteral("https://partners.example/exness?c=1"), QStringLiteral("QV-EX")}},
            {QStringLiteral("Lirunex Limited"), {QStringLiteral("https://partners.example/lirunex"), QString()}},
            {QStringLiteral("Plainbroker"), {QStringLiteral("http://partners.example/plain"), QStringLiteral("P")}}};
}

// The opener is declared before the form, so members are destroyed in the order form, opener, and
// a card still in the form does not outlive the opener it points to.
class TestBrokerReferralCard : public QObject {
    Q_OBJECT

    testing::RecordingUrlOpener opener;
    // Owns the form and, through it, the card of the latest card() call. It stays alive after a
    // test ends, until the next call replaces it.
    std::unique_ptr<QWidget> form;

    // The card in a form, as the account tools place it.
    BrokerReferralCard* card(const QString& broker, bool enabled = true, ui::TextClipboard* clipboard = nullptr)
    {
        // Replacing the form deletes the one before together with its card, so a pointer from an
        // earlier call must not be used after this.
        form = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(form.get());
        auto* made = new BrokerReferralCard(broker, enabled, testPartners(),
                                            ui::BrokerReferralServices{clipboard, &opener});
        // The layout hands the card to the form as its child, which is why the returned pointer is
        // not owned by the caller.
        column->addWidget(made);
        ui::applyVelkTheme(form.get(), ui::velkTheme(false, true));
        // Measured after the theme is applied, because a theme can change fonts and padding and
        // with them the size hint.
        form->resize(520, form->sizeHint().height());
        // Without showing the form, isVisible() would be false for a card that is meant to show.
        form->show();
        return made;
    }

    // Null means either that no button has this object name or that it is hidden inside the card.
    // isVisibleTo(card) looks only at the levels up to the card, so the result does not depend on
    // the form being shown. Callers that use the result directly expect the button to be there.
    static QPushButton* button(const QWidget* card, const char* key)
    {
        QPushButton* found = card->findChild<QPushButton*>(QString::fromLatin1(key));
        return found && found->isVisibleTo(card) ? found : nullptr;
    }

    // A hidden label reads as an empty string, so comparing with QString() checks that no message
    // is showing. The label itself has to exist in either case.
    static QString status(const QWidget* card)
    {
        QLabel* label = card->findChild<QLabel*>(QStringLiteral("broker-referral-status"));
        return label->isVisibleTo(card) ? label->text() : QString();
    }

private Q_SLOTS:
    // Runs before each test function and each data row, as the opener is shared by them all.
    void init()
    {
        opener.opened.clear();
        opener.answer = true;
    }

    // A row with shown set to false leaves the test before code is compared, so its code value has
    // no effect.
    void showsPerExactBrokerName_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("code");
        QTest::newRow("Exness") << "Exness" << true << true;
        QTest::newRow("Lirunex Limited") << "Lirunex Limited" << true << false;
        QTest::newRow("other case") << "exness" << false << false;
        QTest::newRow("unknown") << "Other Broker" << false << false;
        QTest::newRow("link not https") << "Plainbroker" << false << false;
    }
    void showsPerExactBrokerName()
    {
        QFETCH(QString, broker);
        QFETCH(bool, shown);
        QFETCH(bool, code);
        auto made = card(broker);
        QCOMPARE(made->isVisible(), shown);
        if (!shown) {
            // It takes no space in the form.
            const QMargins margins = form->layout()->contentsMargins();
            // A box layout skips hidden widgets, so only the margins are left: with margins of 9
            // above and below, the height would be 18.
            QCOMPARE(form->layout()->sizeHint().height(), margins.top() + margins.bottom());
            return;
        }
        QCOMPARE(button(made, "broker-referral-register")->text(), QStringLiteral("Register with ") + broker);
        QCOMPARE(button(made, "broker-referral-copy") != nullptr, code);
        QVERIFY(made->findChild<QLabel*>(QStringLiteral("broker-referral-sentence"))->text().contains(
            QStringLiteral("Use Quenzar\u2019s ") + broker + QStringLiteral(" partner link")));
    }

    // A widget without a parent becomes a window of its own once it is made visible. A card that
    // showed itself while being built would flash up before the form takes it in.
    void cardMadeBeforeItsFormOpensNoWindow()
    {
        BrokerReferralCard made(QStringLiteral("Exness"), true, testPartners());
        QVERIFY(!made.isVisible());
    }

    void copyReportsAndClearsOnBrokerChange()
    {
        ui::SystemClipboard system;
        auto made = card(QStringLiteral("Exness"), true, &system);
        QTest::mouseClick(button(made, "broker-referral-copy"), Qt::LeftButton);
        // Read through Qt and not through the card's clipboard object, to show that the text
        // reached the system.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("QV-EX"));
        QCOMPARE(status(made), QStringLiteral("Partner code copied."));
        QCOMPARE(button(made, "broker-referral-copy")->text(), QStringLiteral("Copied"));
        // The accessible name has to follow the visible text, so that a screen reader gets the
        // same message.
        QCOMPARE(made->findChild<QLabel*>(QStringLiteral("broker-referral-status"))->accessibleName(),
                 QStringLiteral("Partner code copied."));
        testing::saveScreenshot(form->grab().toImage(), QStringLiteral("broker_referral_card"));
        made->setBroker(QStringLiteral("Lirunex Limited"));
        QCOMPARE(status(made), QString());
        QVERIFY(!button(made, "broker-referral-copy"));
        // Returning to the first broker shows that the "Copied" caption was reset and not merely
        // hidden with the button.
        made->setBroker(QStringLiteral("Exness"));
        QCOMPARE(button(made, "broker-referral-copy")->text(), QStringLiteral("Copy code"));
    }

    void failingClipboardAndOpenerReport()
    {
        FailingCardClipboard failing;
        auto made = card(QStringLiteral("Exness"), true, &failing);
        QTest::mouseClick(button(made, "broker-referral-copy"), Qt::LeftButton);
        QCOMPARE(status(made), QStringLiteral("Could not copy. Select the code to copy it."));
        QTest::mouseClick(button(made, "broker-referral-register"), Qt::LeftButton);
        // Exactly one open, with the link's query part kept.
        QCOMPARE(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://partners.example/exness?c=1"))}));
        // A successful open leaves the status as it was.
        QCOMPARE(status(made), QStringLiteral("Could not copy. Select the code to copy it."));
        // From here the opener reports failure, and that message replaces the one left by the
        // failed copy.
        opener.answer = false;
        QTest::mouseClick(button(made, "broker-referral-register"), Qt::LeftButton);
        QCOMPARE(status(made), QStringLiteral("Could not open the broker. Try again shortly."));
    }

    void disabledCardOpensAndCopiesNothing()
    {
        ui::SystemClipboard system;
        // A known text to compare with later: if the disabled card copied, it would be replaced by
        // the partner code.
        system.setText(QStringLiteral("before"));
        auto made = card(QStringLiteral("Exness"), false, &system);
        QVERIFY(!button(made, "broker-referral-copy")->isEnabled());
        QVERIFY(!button(made, "broker-referral-register")->isEnabled());
        // Called directly because a disabled button would swallow a click. This way the methods'
        // own check is tested, not just the button state.
        made->copy();
        made->open();
        QCOMPARE(system.text(), QStringLiteral("before"));
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(status(made), QString());
        // The same card has to come back to life without being built again.
        made->setControlsEnabled(true);
        QVERIFY(button(made, "broker-referral-register")->isEnabled());
    }
};

VELK_TEST_MAIN(TestBrokerReferralCard)
#include "test_broker_referral_card.moc"
