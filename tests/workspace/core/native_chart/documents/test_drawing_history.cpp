/*
 * Tests the undo and redo history of a chart document: its storage bound in bytes, its bound on
 * steps, and what replace() keeps, drops or refuses. The helpers before the class build documents
 * that differ in one note, or that encode to an exact byte count, so that a test can stand right
 * at a limit. Within the class, failure() turns a thrown ChartError into its message and state()
 * takes a snapshot of the history; together they show that a refused replace changes nothing.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/drawing_history.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

NativeChartDocumentRef historyDocument(QList<NativeDrawingRef> drawings, const QString& timeframe = u"M5"_s)
{
    return NativeChartDocument::create({.owner = u"member-1"_s,
                                        .account = u"account-1"_s,
                                        .symbol = u"XAUUSD"_s,
                                        .timeframe = timeframe,
                                        .drawings = std::move(drawings)});
}

// Padding the index to four digits (b0007, b0012) gives brushes with equal anchors the same
// encoded length, on which the arithmetic in sizedDocument() rests. That holds up to index 9999.
NativeDrawingRef historyBrush(int index, qsizetype anchors, double price)
{
    return NativeDrawing::create(u"b%1"_s.arg(index, 4, 10, QLatin1Char('0')), u"brush"_s,
                                 QList<NativeAnchor>(anchors, NativeAnchor(1'700'000'000, price)));
}

NativeDrawingRef historyNote(const QString& text)
{
    return NativeDrawing::create(u"note"_s, u"note"_s, {NativeAnchor(1'700'000'000, 2000)}, {.text = text});
}

// A document of real drawings that encodes to exactly `bytes`: 2,048-anchor
// brushes, one shorter brush, then a note's text to the byte. `price`
// tells documents of one size apart.
NativeChartDocumentRef sizedDocument(qsizetype bytes, double price)
{
    // The costs are measured by encoding small documents: no brush against one gives the price of
    // a brush with its first anchor, and one anchor against two gives the price of each further
    // anchor. `bytes` must be at least `empty`, since the note cannot shrink below its empty form.
    const qsizetype empty = historyDocument({historyNote({})})->encode().size();
    const qsizetype one = historyDocument({historyNote({}), historyBrush(0, 1, price)})->encode().size();
    const qsizetype two = historyDocument({historyNote({}), historyBrush(0, 2, price)})->encode().size();
    const qsizetype perAnchor = two - one;
    const qsizetype firstAnchor = one - empty;
    const qsizetype fullBrush = firstAnchor + 2047 * perAnchor;
    qsizetype remaining = bytes - empty;
    // Taking firstAnchor off before dividing leaves at least that much for a shorter brush after
    // the full ones. With example costs of 40 for the first anchor and 20 for a further one, a
    // full brush takes 40 + 2047 * 20 = 40,980, so 100,007 remaining bytes give 2 full brushes and
    // leave 18,047.
    const qsizetype fullBrushes = std::max<qsizetype>(0, (remaining - firstAnchor) / fullBrush);
    QList<NativeDrawingRef> brushes;
    for (int i = 0; i < fullBrushes; ++i) {
        brushes.append(historyBrush(i, 2048, price));
    }
    remaining -= fullBrushes * fullBrush;
    if (remaining >= firstAnchor) {
        // In the same example this gives 1 + 18,007 / 20 = 901 anchors and leaves 7 bytes for the
        // note. The cap of 2048 matters when the rest exceeds a full brush by less than another
        // first anchor.
        const qsizetype anchors = std::min<qsizetype>(2048, 1 + (remaining - firstAnchor) / perAnchor);
        brushes.append(historyBrush(int(fullBrushes), anchors, price));
        remaining -= firstAnchor + (anchors - 1) * perAnchor;
    }
    // Each ASCII letter encodes to one byte, so the text fills the rest exactly; the empty note
    // around it is already counted in `empty`.
    QList<NativeDrawingRef> drawings = {historyNote(QString(remaining, u'x'))};
    drawings.append(brushes);
    return historyDocument(drawings);
}

class TestDrawingHistory : public QObject {
    Q_OBJECT

    static QString failure(const std::function<void()>& run)
    {
        try {
            run();
            return u"none"_s;
        } catch (const ChartError& error) {
            return error.message();
        }
    }

    // Every field a refused replace must leave as it was.
    static QString state(const NativeDrawingHistory& history)
    {
        // The address is in the snapshot so that swapping in another object with the same text
        // shows too.
        return u"%1 %2 %3 %4 %5"_s.arg(quintptr(history.current().get()))
            .arg(history.currentBytes())
            .arg(history.undoCount())
            .arg(history.redoCount())
            .arg(history.heldBytes());
    }

private Q_SLOTS:
    void storageBound()
    {
        const NativeChartDocumentRef exact = sizedDocument(NativeDrawingHistory::maxBytes, 2000.5);
        QCOMPARE(exact->encode().size(), NativeDrawingHistory::maxBytes);
        const NativeChartDocumentRef over = sizedDocument(NativeDrawingHistory::maxBytes + 1, 2000.5);
        QCOMPARE(over->encode().size(), NativeDrawingHistory::maxBytes + 1);

        QCOMPARE(NativeDrawingHistory(exact).currentBytes(), NativeDrawingHistory::maxBytes);
        QCOMPARE(failure([&] { NativeDrawingHistory{over}; }), u"Invalid undo storage bound"_s);

        // Three documents and one undo leave b current with one step on either side, so the
        // snapshot would show a loss of undo as well as redo steps.
        NativeDrawingHistory history(historyDocument({historyNote(u"a"_s)}));
        history.replace(historyDocument({historyNote(u"b"_s)}));
        history.replace(historyDocument({historyNote(u"c"_s)}));
        history.undo();
        const QString before = state(history);
        QCOMPARE(failure([&] { history.replace(over); }), u"Chart exceeds its undo storage bound"_s);
        QCOMPARE(state(history), before);

        // Accepted, and alone it fills the bound: no undo step fits beside it.
        history.replace(exact);
        QCOMPARE(history.current(), exact);
        QVERIFY(!history.canUndo());
        QVERIFY(!history.canRedo());
    }

    void bytesTrimSteps()
    {
        // heldBytes() counts the current document along with the steps: two documents of 3 MiB
        // hold 6 MiB and both stay. A third would make 9 MiB, so `first` is dropped and one undo
        // from `third` ends at `second`.
        const qsizetype mebibytes3 = 3 * 1024 * 1024;
        const NativeChartDocumentRef first = sizedDocument(mebibytes3, 2000.25);
        const NativeChartDocumentRef second = sizedDocument(mebibytes3, 2001.25);
        const NativeChartDocumentRef third = sizedDocument(mebibytes3, 2002.25);
        NativeDrawingHistory history(first);
        history.replace(second);
        QCOMPARE(history.undoCount(), 1);
        QCOMPARE(history.heldBytes(), 2 * mebibytes3);
        history.replace(third);
        QCOMPARE(history.undoCount(), 1);
        history.undo();
        QCOMPARE(history.current(), second);
        QVERIFY(!history.canUndo());
        // Undo and redo move steps without dropping any.
        history.redo();
        QCOMPARE(history.current(), third);
        QCOMPARE(history.undoCount(), 1);
    }

    void stepBound()
    {
        QList<NativeChartDocumentRef> documents;
        for (int i = 0; i <= 101; ++i) {
            documents.append(historyDocument({historyNote(u"step %1"_s.arg(i))}));
        }
        NativeDrawingHistory history(documents[0]);
        // 101 replaces make one step more than the history keeps. The step back to documents[0]
        // falls out, so 100 undos end at documents[1], and a further undo changes nothing.
        for (int i = 1; i <= 101; ++i) {
            history.replace(documents[i]);
        }
        QCOMPARE(history.undoCount(), 100);
        for (int i = 0; i < 100; ++i) {
            history.undo();
        }
        QCOMPARE(history.current(), documents[1]);
        QVERIFY(!history.canUndo());
        QCOMPARE(history.redoCount(), 100);
        history.undo();
        QCOMPARE(history.current(), documents[1]);
    }

    void sameText()
    {
        const NativeChartDocumentRef a = historyDocument({historyNote(u"a"_s)});
        const NativeChartDocumentRef b = historyDocument({historyNote(u"b"_s)});
        NativeDrawingHistory history(a);
        // With no redo step to take, redo() leaves the current document in place.
        history.redo();
        QCOMPARE(history.current(), a);
        history.replace(b);
        history.undo();
        QCOMPARE(history.current(), a);
        // An equal document changes nothing: the redo step survives.
        history.replace(historyDocument({historyNote(u"a"_s)}));
        QCOMPARE(history.current(), a);
        QVERIFY(history.canRedo());
        QVERIFY(!history.canUndo());
        history.redo();
        QCOMPARE(history.current(), b);
        // A new edit after an undo drops the redo steps.
        history.undo();
        history.replace(historyDocument({historyNote(u"c"_s)}));
        QVERIFY(!history.canRedo());
        QCOMPARE(history.undoCount(), 1);
    }

    void identity()
    {
        NativeDrawingHistory history(historyDocument({historyNote(u"a"_s)}));
        history.replace(historyDocument({historyNote(u"b"_s)}));
        const QString before = state(history);
        // Only the timeframe differs in kind here, H1 against M5, and that alone makes it another
        // chart. The earlier replace gives the history an undo step that the refusal has to keep.
        QCOMPARE(failure([&] { history.replace(historyDocument({historyNote(u"c"_s)}, u"H1"_s)); }),
                 u"Changing chart identity requires a separate history"_s);
        QCOMPARE(state(history), before);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestDrawingHistory)
#include "test_drawing_history.moc"
