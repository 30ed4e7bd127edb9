/*
 * Exercises the small helpers that views are built from: bindings that rerun a function when an
 * object signals a change, look-ups that walk up the widget tree, a slot that rebuilds its child
 * for a new key, and callbacks postponed to a later turn. Most tests count calls in a local
 * variable and compare the count before and after events are processed. That separates work done
 * at once from deferred work. Objects are also destroyed on purpose midway, to show that a
 * callback ends with the object it is tied to.
 */
#include "workspace/ui/view/change_binding.h"
#include "tests/support/test_main.h"
#include "workspace/ui/view/keyed_slot.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

// A state holder as screens see them: one changed() signal.
class Counter final : public QObject {
    Q_OBJECT
public:
    int value = 0;
    void bump()
    {
        ++value;
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();
};

// A scope that never notifies (it has no changed signal).
class QuietScope final : public QObject {
    Q_OBJECT
public:
    // The host becomes the QObject parent, which both owns the scope and places it in the tree
    // where scopeOf looks for it.
    explicit QuietScope(QWidget* host, int tag = 0) : QObject(host), tag(tag) {}
    int tag;
};

} // namespace

class TestViewSupport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bindingRebuildsUntilTheWidgetGoes()
    {
        Counter counter;
        int runs = 0;
        auto widget = std::make_unique<QWidget>();
        bindRebuild(widget.get(), &counter, [&] { ++runs; });
        QCOMPARE(runs, 1); // built once at once
        counter.bump();
        counter.bump();
        // One run at binding time plus one for each of the two bumps makes 3. This binding isn't
        // coalesced, so both bumps run it synchronously.
        QCOMPARE(runs, 3);
        // Destroying the widget ends the binding while the counter lives on, so the next bump must
        // not reach a function that would rebuild a missing widget.
        widget.reset();
        counter.bump();
        QCOMPARE(runs, 3);
    }

    void bindingForgetsAGoneSourceAndReplacesSources()
    {
        auto first = std::make_unique<Counter>();
        Counter second;
        int runs = 0;
        QWidget widget;
        ChangeBinding binding(&widget, [&] { ++runs; });
        binding.watch(first.get());
        binding.watch(first.get()); // twice is once
        binding.watch(&second);
        first->bump();
        // The same source was watched twice, so a second connection would show here as 2 runs.
        QCOMPARE(runs, 1);
        first.reset();
        // A destroyed source leaves the list by itself, so sources() holds no dangling pointer and
        // the binding goes on with the second one.
        QCOMPARE(binding.sources(), QList<QObject*>{&second});
        second.bump();
        QCOMPARE(runs, 2);

        Counter third;
        // setSource replaces the watched objects, where watch adds to them. The second counter is
        // dropped although it is still alive.
        binding.setSource(&third);
        second.bump();
        QCOMPARE(runs, 2);
        third.bump();
        QCOMPARE(runs, 3);

        // A source without changed() is accepted and stays silent.
        QuietScope quiet(&widget);
        binding.watch(&quiet);
        // The two are the third counter and the quiet object: being unable to signal doesn't keep
        // an object out of the list.
        QCOMPARE(binding.sources().size(), 2);
    }

    void coalescedBindingRunsOncePerTurn()
    {
        Counter counter;
        int runs = 0;
        QWidget widget;
        ChangeBinding binding(&widget, [&] { ++runs; });
        binding.setCoalesced(true);
        binding.watch(&counter);
        counter.bump();
        counter.bump();
        counter.bump();
        // With coalescing on, a bump only schedules a run. The three bumps are served by one run
        // when events are next processed.
        QCOMPARE(runs, 0);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void bindingSurvivesAThrowingRebuild()
    {
        Counter counter;
        QWidget widget;
        int runs = 0;
        bindRebuild(&widget, &counter, [&] {
            // Counting before the throw records the failed runs as well. The final false skips the
            // initial run, so the two bumps alone give 2, and the second shows that the exception
            // neither escaped nor ended the binding.
            ++runs;
            throw std::runtime_error("broken");
        }, false);
        counter.bump();
        counter.bump();
        QCOMPARE(runs, 2);
    }

    void repaintBindingUpdatesTheWidget()
    {
        class Painted final : public QWidget {
        public:
            // Counts paint events. The baseline is taken after the first paint, so that the
            // window's initial painting isn't mistaken for the effect of the bump.
            int paints = 0;
        protected:
            void paintEvent(QPaintEvent*) override { ++paints; }
        };
        Counter counter;
        Painted widget;
        widget.resize(40, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTRY_VERIFY(widget.paints > 0);
        const int before = widget.paints;
        bindRepaint(&widget, &counter);
        counter.bump();
        // Repaints are delivered by the event loop and may be merged or added to by the platform,
        // so the test waits for an increase and not for an exact number.
        QTRY_VERIFY(widget.paints > before);
    }

    void scopesAreFoundUpTheTreeAndShadowed()
    {
        QWidget root;
        auto* outer = new QuietScope(&root, 1);
        auto* middle = new QWidget(&root);
        auto* inner = new QWidget(middle);
        auto* leaf = new QLabel(inner);
        QCOMPARE(scopeOf<QuietScope>(leaf), outer);
        // This scope is added after the first look-up, and the same leaf must now find it, so the
        // result has to come from a fresh walk. The root itself lies above it and still finds the
        // outer one.
        auto* nearer = new QuietScope(middle, 2);
        QCOMPARE(scopeOf<QuietScope>(leaf), nearer);
        QCOMPARE(scopeOf<QuietScope>(&root), outer);
        // The walk below a boundary does not see the boundary's scopes.
        QCOMPARE(scopeBelow<QuietScope>(leaf, middle), nullptr);
        // The boundary itself is left out of the walk. From the leaf up to middle only inner is
        // passed, so nothing is found; with root as the boundary, middle is passed and its scope
        // counts.
        QCOMPARE(scopeBelow<QuietScope>(leaf, &root), nearer);
        // A widget elsewhere sees nothing.
        QWidget stranger;
        QCOMPARE(scopeOf<QuietScope>(&stranger), nullptr);
        QCOMPARE(scopeOf<QuietScope>(nullptr), nullptr);
        // A scope is not a child widget's look-up target of a sibling branch.
        auto* sibling = new QWidget(&root);
        QCOMPARE(scopeOf<QuietScope>(sibling), outer);

        // The walk starts at the widget itself, so a label is its own nearest QLabel, while the
        // plain widget above it has none.
        QCOMPARE(ancestorOf<QLabel>(leaf), leaf);
        QCOMPARE(ancestorOf<QLabel>(inner), nullptr);
        QCOMPARE(outermostAncestorOf<QWidget>(leaf), &root);
    }

    void theOnboardingExemptionIsInheritedAndAnnouncesOnlyChanges()
    {
        QWidget root;
        auto* middle = new QWidget(&root);
        auto* leaf = new QLabel(middle);
        QVERIFY(!OnboardingExempt::of(leaf));
        QCOMPARE(OnboardingExempt::maybeOf(leaf), nullptr);

        auto* outer = new OnboardingExempt(&root, true);
        QVERIFY(OnboardingExempt::of(leaf));
        // The nearest flag holds, also when it says no.
        auto* nearer = new OnboardingExempt(middle);
        // Without an argument the flag starts as false, and the look-up stops there instead of
        // going on to the true one on the root.
        QVERIFY(!OnboardingExempt::of(leaf));
        QVERIFY(OnboardingExempt::of(&root));

        QSignalSpy changed(nearer, &OnboardingExempt::changed);
        nearer->setExempt(false);
        QCOMPARE(changed.count(), 0);
        nearer->setExempt(true);
        nearer->setExempt(true);
        // Three calls give one signal: false to false and true to true are silent, and only false
        // to true is announced.
        QCOMPARE(changed.count(), 1);
        QVERIFY(OnboardingExempt::of(leaf));
        Q_UNUSED(outer);
    }

    void valueScopesByName()
    {
        QWidget root;
        auto* child = new QWidget(&root);
        auto* flag = new ValueScope(&root, QStringLiteral("onboarding"), true);
        // A second scope on the same widget shows that the look-up goes by name and not by the
        // first ValueScope it meets.
        new ValueScope(&root, QStringLiteral("other"), 5);
        QCOMPARE(ValueScope::of(child, QStringLiteral("onboarding")), flag);
        QCOMPARE(ValueScope::valueOf(child, QStringLiteral("onboarding")), QVariant(true));
        QCOMPARE(ValueScope::valueOf(child, QStringLiteral("missing"), 7), QVariant(7));

        QSignalSpy spy(flag, &ValueScope::changed);
        flag->setValue(true);
        QCOMPARE(spy.count(), 0);
        flag->setValue(false);
        QCOMPARE(spy.count(), 1);
        // An invalid QVariant is a different value from false, so clearing the scope is announced
        // as a change too.
        flag->setValue(QVariant());
        QCOMPARE(spy.count(), 2);
    }

    void keyedSlotRebuildsOnlyForANewKey()
    {
        int builds = 0;
        KeyedSlot slot([&](QWidget* parent) {
            ++builds;
            return new QLabel(QString::number(builds), parent);
        });
        QCOMPARE(slot.child(), nullptr);
        slot.setKey(QStringLiteral("account-1"));
        QCOMPARE(builds, 1);
        // Held through a QPointer, because the old child is deleted later and the test watches for
        // that.
        QPointer<QWidget> first = slot.child();
        QVERIFY(first);
        QCOMPARE(first->parentWidget(), &slot);
        slot.setKey(QStringLiteral("account-1"));
        QCOMPARE(builds, 1);
        QCOMPARE(slot.child(), first.data());

        QSignalSpy rebuilt(&slot, &KeyedSlot::rebuilt);
        slot.setKey(QStringLiteral("account-2"));
        QCOMPARE(builds, 2);
        QCOMPARE(rebuilt.count(), 1);
        QVERIFY(slot.child() != first.data());
        // Right after the switch the slot has a single label among its children, so the old one is
        // already out of the tree even if its deletion is still pending.
        QCOMPARE(slot.findChildren<QLabel*>().size(), 1);
        QTRY_VERIFY(!first); // the old child and its state are gone

        // A null key is a key too: the first setKey builds.
        int nullBuilds = 0;
        KeyedSlot empty([&](QWidget* parent) {
            ++nullBuilds;
            return new QWidget(parent);
        });
        empty.setKey(QVariant());
        empty.setKey(QVariant());
        QCOMPARE(nullBuilds, 1);
        // An explicit rebuild runs the builder although the key hasn't changed.
        empty.rebuild();
        QCOMPARE(nullBuilds, 2);
    }

    void postFrameRunsLaterAndOnlyWhileTheContextLives()
    {
        auto context = std::make_unique<QObject>();
        int runs = 0;
        postFrame(context.get(), [&] { ++runs; });
        QCOMPARE(runs, 0);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);

        postFrame(context.get(), [&] { ++runs; });
        // The context is destroyed between posting and running. The callback captures a local by
        // reference, so being tied to the context is what keeps it from running too late.
        context.reset();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void afterFirstShowWaitsForTheShow()
    {
        int runs = 0;
        QWidget widget;
        afterFirstShow(&widget, [&] { ++runs; });
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        widget.show();
        // Showing the widget only schedules the callback, so the count is still 0 when show
        // returns and becomes 1 once events run.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        // Hiding and showing again must not repeat the callback: it belongs to the first show
        // alone.
        widget.hide();
        widget.show();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);

        // Already visible: runs on the next turn.
        afterFirstShow(&widget, [&] { ++runs; });
        QCOMPARE(runs, 1);
        QTRY_COMPARE(runs, 2);

        // Gone before it was shown: never runs.
        auto hidden = std::make_unique<QWidget>();
        afterFirstShow(hidden.get(), [&] { ++runs; });
        hidden.reset();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }
};

VELK_TEST_MAIN(TestViewSupport)
#include "test_view_support.moc"
