/*
 * Checks the text that connectionStateLabel() gives for a JSON connection state. label_data()
 * fills a table of states and expected labels, and Qt Test then runs label() once per row with
 * that row's values. The rows cover known state words, texts that match none of them, and JSON
 * values that are not text.
 */
#include "workspace/core/models/connection_state.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <cmath>

using velk::Json;

// Test columns hold their values by Qt meta-type, so Json must be declared as one before
// addColumn() and QFETCH can carry it.
Q_DECLARE_METATYPE(velk::Json)

class ConnectionStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void label_data()
    {
        QTest::addColumn<Json>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("no value") << Json() << QStringLiteral("Not connected");
        QTest::newRow("empty") << Json("") << QStringLiteral("Not connected");
        QTest::newRow("not_connected") << Json("not_connected") << QStringLiteral("Not connected");
        QTest::newRow("connected") << Json("connected") << QStringLiteral("Broker connected");
        QTest::newRow("terminal_connected") << Json("terminal_connected") << QStringLiteral("Broker connected");
        QTest::newRow("terminal_queued") << Json("terminal_queued") << QStringLiteral("Waiting for installation");
        QTest::newRow("terminal_installing") << Json("terminal_installing") << QStringLiteral("Installing MT5");
        QTest::newRow("terminal_starting") << Json("terminal_starting") << QStringLiteral("Starting MT5");
        QTest::newRow("terminal_checking") << Json("terminal_checking") << QStringLiteral("Verifying broker data");
        QTest::newRow("terminal_stopping") << Json("terminal_stopping") << QStringLiteral("Finishing account cleanup");
        QTest::newRow("terminal_stopped") << Json("terminal_stopped") << QStringLiteral("Connection stopped");
        QTest::newRow("broker_login_failed") << Json("broker_login_failed") << QStringLiteral("Check server and password");
        QTest::newRow("login_failed") << Json("login_failed") << QStringLiteral("Check server and password");
        // An unmatched text is shown itself, with underscores turned into blanks: "broker_offline"
        // becomes "broker offline".
        QTest::newRow("unknown") << Json("broker_offline") << QStringLiteral("broker offline");
        // Matching is exact. "Connected" is not "connected", so it comes back unchanged instead of
        // as "Broker connected".
        QTest::newRow("case differs") << Json("Connected") << QStringLiteral("Connected");
        QTest::newRow("blanks kept") << Json(" connected ") << QStringLiteral(" connected ");
        QTest::newRow("number") << Json(3) << QStringLiteral("3");
        QTest::newRow("float") << Json(2.5) << QStringLiteral("2.5");
        QTest::newRow("boolean") << Json(true) << QStringLiteral("Not connected");
        // A map is not searched for a state, even when it holds "connected".
        QTest::newRow("map") << Json{{"state", "connected"}} << QStringLiteral("Not connected");
        QTest::newRow("NaN") << Json(std::nan("")) << QStringLiteral("Not connected");
    }
    void label()
    {
        QFETCH(Json, state);
        QTEST(velk::models::connectionStateLabel(state), "label");
    }
};

VELK_TEST_GUILESS_MAIN(ConnectionStateTest)
#include "test_connection_state.moc"
