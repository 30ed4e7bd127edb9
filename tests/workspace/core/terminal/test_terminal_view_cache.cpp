#include "workspace/core/platform/clock.h"
#include "tests/support/test_main.h"
#include "workspace/core/terminal/terminal_view_cache.h"

#include <QtTest>

using velk::platform::ManualClock;
using velk::workspace::TerminalViewCache;

namespace {

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items) {
        list.append(QString::fromUtf8(item));
    }
    return list;
}

QStringList inputsOf(const TerminalViewCache& cache)
{
    QStringList inputs;
    for (const auto& entry : cache.entries()) {
        inputs.append(entry.inputs);
    }
    return inputs;
}

class TestTerminalViewCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheNewestSixForFiveMinutes()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        for (int i = 0; i < 7; ++i) {
            cache.save(QStringLiteral("m"), QStringLiteral("a"), QString::number(i), QStringLiteral("view %1").arg(i));
        }
        QCOMPARE(inputsOf(cache), texts({"1", "2", "3", "4", "5", "6"}));
        // Saving a key again moves it to the newest end.
        cache.save(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("again"));
        QCOMPARE(inputsOf(cache), texts({"2", "3", "4", "5", "6", "1"}));
        QCOMPARE(cache.read(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("1")), QStringLiteral("again"));
        clock.advance(300'000);
        QVERIFY(cache.read(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("1")));
        clock.advance(1);
        QVERIFY(!cache.read(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("1")));
        cache.clear();
        QVERIFY(cache.entries().empty());
    }

    void restoreCopiesTheFreshViewsOfOneMemberAndAccount()
    {
        ManualClock clock;
        TerminalViewCache source(clock);
        source.save(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("old"), QStringLiteral("x"));
        clock.advance(200'000);
        source.save(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("y"));
        source.save(QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("other account"), QStringLiteral("z"));
        source.save(QStringLiteral("n"), QStringLiteral("a"), QStringLiteral("other member"), QStringLiteral("z"));
        clock.advance(100'001);

        TerminalViewCache target(clock);
        target.save(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("mine"), QStringLiteral("w"));
        target.restoreFrom(source, QStringLiteral("m"), QStringLiteral("a"));
        QCOMPARE(inputsOf(target), texts({"new"}));
        QCOMPARE(inputsOf(*source.copyFor(QStringLiteral("m"), QStringLiteral("a"))), texts({"new"}));

        target.restoreFrom(target, QStringLiteral("m"), QStringLiteral("a"));
        QCOMPARE(inputsOf(target), texts({"new"}));
        target.restoreFrom(source, QString(), QStringLiteral("a"));
        QVERIFY(target.entries().empty());
    }

    void restoreKeepsTheNewestWithinTheLimit()
    {
        ManualClock clock;
        TerminalViewCache source(clock, 10);
        for (int i = 0; i < 8; ++i) {
            source.save(QStringLiteral("m"), QStringLiteral("a"), QString::number(i), QString());
        }
        TerminalViewCache target(clock);
        target.restoreFrom(source, QStringLiteral("m"), QStringLiteral("a"));
        QCOMPARE(inputsOf(target), texts({"2", "3", "4", "5", "6", "7"}));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTerminalViewCache)
#include "test_terminal_view_cache.moc"
