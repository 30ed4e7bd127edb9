#pragma once

// Shared steps of the study family tests: one calculation, a plot by name,
// the first bar with a value, and a failure's sentence.

#include "tests/support/study_bars.h"
#include "tests/workspace/core/native_chart/studies/study_result_checks.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QString>
#include <QStringList>
#include <QtTest>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace velk::testing {

inline workspace::NativeStudyResult studyFamilyRun(const QString& name, const workspace::BarList& bars,
                                                   const Json& inputs = Json::object(),
                                                   const Json& options = Json::object())
{
    return workspace::NativeStudyEngine().calculate(name, bars, false, inputs, options);
}

inline const workspace::Series& studyFamilyPlot(const workspace::NativeStudyResult& result, const QString& plot)
{
    return studyPlot(result, plot);
}

inline workspace::Series studyFamilyPlot(workspace::NativeStudyResult&& result, const QString& plot)
{
    return studyPlot(result, plot);
}

inline int studyFamilyFirstValue(const workspace::Series& values)
{
    return firstValueIndex(values);
}

// The seeded bars with every volume raised by one, so that no window of a
// volume study meets a bar without volume.
inline workspace::BarList studyFamilyTradedBars(std::size_t count)
{
    workspace::BarList traded;
    for (const workspace::Bar& bar : studyBars(count)) {
        traded.append(workspace::Bar(bar.time(), bar.open(), bar.high(), bar.low(), bar.close(), bar.volume() + 1));
    }
    return traded;
}

// Bars one minute apart from given closes, each bar opening at the previous
// close with a wick of `wick` on either side.
inline workspace::BarList studyFamilyBarsFromCloses(const std::vector<double>& closes, double wick = 0.5,
                                                   double volume = 100)
{
    workspace::BarList bars;
    double open = closes.empty() ? 0 : closes.front();
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const double close = closes[i];
        bars.append(workspace::Bar(1'700'000'000.0 + 60.0 * double(i), open, std::max(open, close) + wick,
                                   std::min(open, close) - wick, close, volume));
        open = close;
    }
    return bars;
}

// The sentence of the failure `run` throws; empty when it does not fail.
inline QString studyFamilyFailure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const workspace::ChartError& error) {
        return error.message();
    }
    return {};
}

// Checks a result against "Plot|Plot" names and "first|first" indices.
inline QString studyFamilyShape(const workspace::NativeStudyResult& result, const QString& plots, const QString& firsts)
{
    const QStringList names = plots.split(u'|');
    const QStringList indices = firsts.split(u'|');
    if (result.plots().size() != names.size()) {
        return QStringLiteral("%1 plots").arg(result.plots().size());
    }
    for (qsizetype p = 0; p < names.size(); ++p) {
        const auto& [name, values] = result.plots().at(p);
        if (name != names[p]) {
            return QStringLiteral("plot %1 is %2").arg(p).arg(name);
        }
        const int first = studyFamilyFirstValue(*values);
        if (first != indices[p].toInt()) {
            return QStringLiteral("%1 starts at %2").arg(name).arg(first);
        }
    }
    return {};
}

// Value for value within `tolerance` of the expected value's magnitude, NaN
// where the expected value is NaN.
inline void studyFamilyCheckClose(const workspace::Series& actual, const workspace::Series& expected,
                                  double tolerance = 1e-9)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i])) {
            QVERIFY2(std::isnan(actual[i]), qPrintable(QStringLiteral("index %1").arg(i)));
        } else {
            QVERIFY2(std::abs(actual[i] - expected[i]) <= tolerance * std::max(1.0, std::abs(expected[i])),
                     qPrintable(QStringLiteral("index %1: %2 instead of %3").arg(i).arg(actual[i]).arg(expected[i])));
        }
    }
}

// The columns of a table of study names (the row tags) with their plots,
// first values and flags under default inputs.
inline void studyFamilyShapeColumns()
{
    QTest::addColumn<QString>("plots");
    QTest::addColumn<QString>("firsts");
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<bool>("volume");
}

inline void studyFamilyShapeRow(const char* name, const QString& plots, const char* firsts, bool overlay, bool volume)
{
    QTest::newRow(name) << plots << QString::fromLatin1(firsts) << overlay << volume;
}

// Calculates the current row's study over `bars` with default inputs and
// compares it with the row.
inline void studyFamilyCheckShape(const workspace::BarList& bars)
{
    QFETCH(QString, plots);
    QFETCH(QString, firsts);
    QFETCH(bool, overlay);
    QFETCH(bool, volume);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const workspace::NativeStudyResult result = studyFamilyRun(name, bars);
    QCOMPARE(result.name(), name);
    QCOMPARE(studyFamilyShape(result, plots, firsts), QString());
    QCOMPARE(result.overlay(), overlay);
    QCOMPARE(result.volumeDerived(), volume);
    QVERIFY(result.offsets().isEmpty());
    QCOMPARE(result.inputSnapshot().value("length", 0), 14);
}

} // namespace velk::testing
