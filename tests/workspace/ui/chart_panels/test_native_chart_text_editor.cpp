/*
 * Exercises a text editor that is laid over a chart and writes into a document owned by its
 * caller. A fixture counts the editor's change, submit and cancel callbacks, while the tests send
 * key presses and clipboard pastes to its inner text field. They then read the document, the size
 * of the box or its rendered pixels. The last test checks the cutting function directly, with a
 * grapheme counter as an independent measure.
 */
#include "workspace/ui/chart_panels/native_chart_text_editor.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace velk::ui;

namespace {

const QColor chartTextTestInk(0x20, 0x40, 0xC0);
const QColor chartTextTestCanvas(0xF0, 0xF0, 0xF0);

struct ChartTextEditorFixture {
    // Declared before the editor so that it is destroyed after it; the editor works on this
    // document through a plain pointer.
    QTextDocument document;
    int changes = 0;
    int submits = 0;
    int cancels = 0;
    std::unique_ptr<NativeChartTextEditor> editor;

    // The callbacks capture this fixture's address, so the fixture has to stay where it was built
    // while the editor lives.
    ChartTextEditorFixture()
    {
        NativeChartTextEditorOptions options;
        options.fontSize = 14;
        options.ink = chartTextTestInk;
        options.background = chartTextTestCanvas;
        options.placeholder = QStringLiteral("Text");
        options.onChange = [this] { ++changes; };
        options.onSubmit = [this] { ++submits; };
        options.onCancel = [this] { ++cancels; };
        editor = std::make_unique<NativeChartTextEditor>(&document, std::move(options));
        _editor = editor.get();
    }
    // Still the editor once a test hands it to a parent.
    NativeChartTextEditor* _editor = nullptr;

    QTextEdit* field() const { return static_cast<QTextEdit*>(_editor->field()); }

    // Goes through the application's clipboard and the field's own paste, so the text takes the
    // same path as a user's paste. It lands at the cursor and replaces what the clipboard held.
    void paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        field()->paste();
    }
};

// Counts the boundaries after the start; the finder returns -1 past the last one, which ends the
// loop. Two letters, each with a combining accent, have boundaries at 2 and 4 and count as 2. An
// empty text counts as 0.
qsizetype countGraphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

class TestNativeChartTextEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysEditSubmitAndCancel()
    {
        ChartTextEditorFixture fixture;
        // Laid over a chart that holds the focus: the editor never takes it itself.
        QWidget chart;
        QLineEdit chartFocus(&chart);
        // Ownership moves from the fixture to the chart. The chart is declared after the fixture,
        // so it is destroyed first and deletes the editor while the document still exists.
        NativeChartTextEditor* editor = fixture.editor.release();
        editor->setParent(&chart);
        editor->move(20, 40);
        chartFocus.setFocus();
        chart.resize(400, 300);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY(chartFocus.hasFocus());
        QVERIFY(!fixture.field()->hasFocus());
        // Focus given to the editor from outside must arrive at its inner field.
        editor->setFocus();
        QTRY_VERIFY(fixture.field()->hasFocus());

        QTest::keyClicks(fixture.field(), QStringLiteral("ab"));
        QTest::keyClick(fixture.field(), Qt::Key_Return);
        QTest::keyClick(fixture.field(), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(fixture.field(), QStringLiteral("c"));
        QCOMPARE(fixture.document.toPlainText(), QStringLiteral("ab\n\nc"));
        // Two letters, two line breaks and one more letter make five edits. The check is a lower
        // bound, as one key press may report more than one change.
        QVERIFY(fixture.changes >= 5);
        QCOMPARE(fixture.submits, 0);

        QTest::keyClick(fixture.field(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(fixture.field(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QTest::keyClick(fixture.field(), Qt::Key_Return, Qt::MetaModifier);
        // Control with either Enter key and Meta with Return each submit once, and none of them
        // adds a line break.
        QCOMPARE(fixture.submits, 3);
        QTest::keyClick(fixture.field(), Qt::Key_Escape);
        QCOMPARE(fixture.cancels, 1);
        QCOMPARE(fixture.document.toPlainText(), QStringLiteral("ab\n\nc"));
    }

    void anEmptyTextShowsTheFadedPlaceholder()
    {
        ChartTextEditorFixture fixture;
        QVERIFY(fixture.editor->width() >= 24);
        QImage image(fixture.editor->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        fixture.editor->render(&image);
        // The border is the ink at 70 % over the canvas.
        const QColor border = image.pixelColor(0, image.height() / 2);
        // For blue this is 192 * 0.7 + 240 * 0.3 = 206.4, with a margin of 4 for rounding and
        // blending.
        QVERIFY(std::abs(border.blue() - (0xC0 * 0.7 + 0xF0 * 0.3)) < 4);
        // Somewhere inside, the placeholder shows in faded ink: bluer than the
        // canvas, never as dark as the ink itself.
        bool faded = false;
        int darkest = 255;
        // The scan leaves out the outer pixels so that the border is not taken for text. Red is
        // measured because ink and canvas differ most there, 32 against 240: some pixel must fall
        // below 220, but none to 72 or less.
        for (int y = 2; y < image.height() - 2; ++y) {
            for (int x = 3; x < image.width() - 3; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                darkest = std::min(darkest, pixel.red());
                faded = faded || pixel.red() < 0xF0 - 20;
            }
        }
        QVERIFY(faded);
        QVERIFY(darkest > 0x20 + 40);
    }

    void theBoxFollowsTheTextUpTo600AndWraps()
    {
        ChartTextEditorFixture fixture;
        const int emptyHeight = fixture.editor->height();
        fixture.paste(QStringLiteral("word"));
        const int shortWidth = fixture.editor->width();
        QVERIFY(shortWidth >= 24 && shortWidth < 100);
        fixture.paste(QString(40, u' ') + QStringLiteral("more words"));
        QVERIFY(fixture.editor->width() > shortWidth);
        QCOMPARE(fixture.editor->height(), emptyHeight);

        fixture.paste(QStringLiteral(" a long line").repeated(40));
        // The field stops growing at 600 and the box adds 3 on each side. From here on, more text
        // makes the box higher instead of wider.
        QCOMPARE(fixture.editor->width(), 600 + 6);
        QVERIFY(fixture.editor->height() > 2 * emptyHeight);
        QCOMPARE(fixture.field()->width(), 600);
    }

    void pastesAreCutAtTheBound()
    {
        ChartTextEditorFixture fixture;
        fixture.paste(QString(2500, u'a'));
        QCOMPARE(fixture.document.toPlainText().size(), qsizetype(2000));
        QVERIFY(fixture.changes >= 1);

        // A family emoji is one grapheme of 11 code units: whole ones only,
        // and no more code units than a drawing text takes.
        ChartTextEditorFixture emoji;
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QCOMPARE(family.size(), qsizetype(11));
        emoji.paste(family.repeated(1500));
        const QString kept = emoji.document.toPlainText();
        QVERIFY(kept.size() <= 2000);
        QCOMPARE(kept.size() % 11, qsizetype(0));
        // 2000 / 11 gives 181 whole families, or 1991 code units. The 9 units left over cannot
        // hold another one and stay unused.
        QCOMPARE(kept, family.repeated(2000 / 11));

        // An insertion into the middle is cut from its own end; the text after it stays.
        ChartTextEditorFixture middle;
        middle.paste(QStringLiteral("endX"));
        QTextCursor cursor = middle.field()->textCursor();
        cursor.setPosition(3);
        middle.field()->setTextCursor(cursor);
        // Four units are already there, so 1996 of the 3000 fit. The result is "end", 1996 times
        // b, then X.
        middle.paste(QString(3000, u'b'));
        const QString text = middle.document.toPlainText();
        QCOMPARE(text.size(), qsizetype(2000));
        QVERIFY(text.startsWith(QStringLiteral("endb")));
        QVERIFY(text.endsWith(QStringLiteral("bX")));
    }

    // The kept column is a number of code units. With a limit of 3, the second accented letter
    // would end at 4, so the cut falls back to 2; with a limit of 2, the emoji after the a would
    // end at 3, so just the a remains.
    void theCutKeepsGraphemesWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("kept");
        QTest::newRow("short") << QStringLiteral("abc") << qsizetype(5) << qsizetype(3);
        QTest::newRow("plain") << QStringLiteral("abcdef") << qsizetype(4) << qsizetype(4);
        // e + combining acute is one grapheme of two units.
        QTest::newRow("combining") << QStringLiteral("e\u0301e\u0301e\u0301") << qsizetype(3) << qsizetype(2);
        QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600b") << qsizetype(2) << qsizetype(1);
        QTest::newRow("empty") << QString() << qsizetype(3) << qsizetype(0);
    }

    void theCutKeepsGraphemesWhole()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, kept);
        QCOMPARE(nativeChartTextCut(text, limit), kept);
        QVERIFY(countGraphemes(text.left(kept)) <= limit);
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeChartTextEditor)
#include "test_native_chart_text_editor.moc"
