#include "tests/support/test_main.h"
#include "workspace/core/bots/bot_state.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestBotState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandIdsAreFreshVersionFourUuids()
    {
        const QRegularExpression form(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = velk::workspace::commandId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }
};

VELK_TEST_GUILESS_MAIN(TestBotState)
#include "test_bot_state.moc"
