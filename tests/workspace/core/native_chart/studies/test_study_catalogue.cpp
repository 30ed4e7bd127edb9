#include "tests/support/test_main.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"

#include <QtTest>

#include <QSet>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

class TestStudyCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The engine looks a name up once: a name in two families would hide one
    // of its calculations without a word.
    void everyNameIsOneRowOfOneFamily()
    {
        QSet<QString> names;
        for (const std::span<const study_engine::Row> family :
             {study_engine::movingAverageStudies(), study_engine::oscillatorStudies(),
              study_engine::volatilityStudies(), study_engine::volumeStudies(), study_engine::bandStudies(),
              study_engine::trendStudies(), study_engine::levelStudies()}) {
            for (const study_engine::Row& row : family) {
                const QString name = QString::fromLatin1(row.name);
                QVERIFY2(!names.contains(name), qPrintable(name));
                names.insert(name);
                const NativeStudyEntry* entry = nativeStudyEntry(name);
                QVERIFY2(entry, qPrintable(name));
                QVERIFY(entry->calculate == row.calculate);
            }
        }
    }

    // A study the picker offers is calculated through the same row that holds
    // its definition; a name of no row has no entry.
    void definitionsAndCalculationsShareTheirRow()
    {
        const NativeNamedValues<NativeStudyDefinition>& catalogue = nativeStudyCatalogue();
        QVERIFY(!catalogue.isEmpty());
        for (const auto& [name, definition] : catalogue) {
            const NativeStudyEntry* entry = nativeStudyEntry(name);
            QVERIFY2(entry && entry->calculate, qPrintable(name));
            QCOMPARE(entry->definition, catalogue.find(name));
        }
        QVERIFY(!nativeStudyEntry(u"Volume"_s)->definition);
        QCOMPARE(nativeStudyEntry(u"Moving Average Quintuple"_s), nullptr);
    }
};

VELK_TEST_GUILESS_MAIN(TestStudyCatalogue)
#include "test_study_catalogue.moc"
