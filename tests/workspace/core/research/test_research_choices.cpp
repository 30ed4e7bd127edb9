/*
 * Checks the choices offered for a research run: the labels of timeframes and periods, and the
 * filter that picks the dashboard's settings out of a larger settings object. All are plain
 * functions called with fixed input, so the tests share no state and can run in any order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/research/research_timeframes.h"
#include "workspace/core/research/sideway_dashboard.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;

class TestResearchChoices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelsTimeframes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("day") << u"D"_s << u"1D"_s;
        QTest::newRow("hours") << u"H6"_s << u"6h"_s;
        QTest::newRow("minutes") << u"M45"_s << u"45m"_s;
        // An unlisted code is no error: W1 falls through to 1m.
        QTest::newRow("any other code") << u"W1"_s << u"1m"_s;
    }

    void labelsTimeframes()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(velk::workspace::timeframeLabel(code), label);
    }

    void labelsPeriods()
    {
        QStringList labels;
        for (int months : velk::workspace::researchPeriods()) {
            labels << velk::workspace::researchPeriodLabel(months);
        }
        // Compares the whole list, so adding, dropping or reordering a period fails here.
        QCOMPARE(labels, QStringList({u"1 month"_s, u"3 months"_s, u"6 months"_s, u"1 year"_s, u"2 years"_s,
                                      u"5 years"_s, u"10 years"_s, u"20 years"_s}));
    }

    // Only the dashboard's settings, in the order they came, values as they were.
    void keepsTheSidewayDashboard()
    {
        const Json settings = velk::models::decodeJson(
            R"({"customTF": "M15", "smtSymbol": "DXY", "sc_on": false, "i_al_disc": "x", "i_adx_len": 14.5,
                "Sc_on": true, "tfMode": {"a": 1}})");
        const Json kept = velk::workspace::sidewayDashboardSettings(settings);
        // Comparing the dumped text checks order as well as values. Keys are case-sensitive: sc_on
        // stays and Sc_on goes.
        QCOMPARE(kept.dump(), R"({"customTF":"M15","sc_on":false,"i_adx_len":14.5,"tfMode":{"a":1}})");
        // Input that is not an object gives an empty result.
        QVERIFY(velk::workspace::sidewayDashboardSettings(Json::array()).empty());
    }
};

VELK_TEST_MAIN(TestResearchChoices)
#include "test_research_choices.moc"
