// The fund forms' text field typed into for real: what money mode and the
// caller's filters let in, and the message colours of both themes.

#include "tests/support/test_main.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

using namespace velk::ui;

// Two independent checks on FundField. The data-driven one builds a field from each row's options,
// sends the row's text as key presses and compares what stays in the edit with the last text
// handed to the callback. The other builds money fields for both themes, with and without an
// error, and reads the message label's palette without showing the field.
class TestFundField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void typing_data()
    {
        QTest::addColumn<bool>("money");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // Letters go while the comma and the point stay: 12a,5b00.5x loses a, b and x.
        QTest::newRow("money drops letters") << true << QString() << 0 << "12a,5b00.5x" << "12,500.5";
        // The row's maxLength is 0, so the stop after 16 characters comes from money mode itself.
        QTest::newRow("money stops at 16") << true << QString() << 0 << "12345678901234567" << "1234567890123456";
        // The spaces on both sides of the dropped "abc" are allowed, so two stand together in the
        // result.
        QTest::newRow("phone filter") << false << QStringLiteral("[0-9+ ()-]") << 24 << "+855 (12) abc 345-678"
                                      << "+855 (12)  345-678";
        QTest::newRow("phone 25th character") << false << QStringLiteral("[0-9+ ()-]") << 24
                                              << "1234567890123456789012345" << "123456789012345678901234";
        QTest::newRow("plain text") << false << QString() << 0 << "SOK dara" << "SOK dara";
    }
    void typing()
    {
        QFETCH(bool, money);
        QFETCH(QString, accepted);
        QFETCH(int, maxLength);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // The callback captures this by reference, so it is declared before the field and outlives
        // it.
        QString reported;
        FundFieldOptions options;
        options.money = money;
        options.accepted = accepted;
        options.maxLength = maxLength;
        FundField field(QStringLiteral("fund-apply-amount"), QStringLiteral("Amount"), QString(),
                        [&](const QString& text) { reported = text; }, options);
        applyVelkTheme(&field, velkTheme(false, true));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // One key event goes out per character, so a refused one leaves its neighbours in place.
        QTest::keyClicks(field.edit(), typed);
        QCOMPARE(field.edit()->text(), kept);
        QCOMPARE(reported, kept);
        // There is no prefix outside money mode, so the texts are read only inside the branch.
        QCOMPARE(field.prefix() != nullptr, money);
        if (money) {
            QCOMPARE(field.prefix()->text(), QStringLiteral("$"));
            QCOMPARE(field.suffix()->text(), QStringLiteral("USD"));
        }
    }

    void messageColours()
    {
        for (bool dark : {false, true}) {
            const VelkTheme& theme = velkTheme(dark, true);
            for (bool error : {false, true}) {
                FundFieldOptions options;
                options.money = true;
                options.message = QStringLiteral("From $5,000. You can add more later.");
                options.error = error;
                FundField field(QStringLiteral("fund-apply-amount"), QStringLiteral("Amount"), QStringLiteral("1"),
                                {}, options);
                applyVelkTheme(&field, theme);
                QLabel* message = field.findChild<QLabel*>(QStringLiteral("fund-apply-amount-message"));
                QVERIFY(message);
                QCOMPARE(message->textFormat(), Qt::PlainText);
                // The error colour is a fixed tone adapted to the dark flag; the ordinary one
                // comes from the theme's scheme.
                const QColor expected = error ? velkTone(dark, QColor::fromRgba(0xFFC3465B))
                                              : theme.scheme.onSurfaceVariant;
                QCOMPARE(message->palette().color(QPalette::WindowText), expected);
            }
        }
    }
};

VELK_TEST_MAIN(TestFundField)
#include "test_fund_field.moc"
