/*
 * Provides the text box for typing on a chart: a painted frame around a borderless field that
 * edits a document supplied by the caller. Each document change is noted as a range, cut to the
 * length limit, used to resize the frame to the text, and then reported through the onChange
 * option. Submit and cancel leave through the other callbacks, set off by keys in the field.
 * Cutting edits the same document, so a flag keeps that edit from being handled as a new change.
 */
#include "workspace/ui/chart_panels/native_chart_text_editor.h"

#include "workspace/ui/chart_panels/parts/native_panel_action.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

constexpr int chartTextBorder = 1;
constexpr int chartTextInsetX = 2;
constexpr int chartTextInsetY = 1;
constexpr double chartTextMinWidth = 24;
constexpr double chartTextMaxWidth = 600;
constexpr double chartTextCursorWidth = 1.5;

// The longest start of `text` that ends at a grapheme boundary and holds at
// most `graphemes` graphemes and `units` code units.
qsizetype chartTextCutWithin(QStringView text, qsizetype graphemes, qsizetype units)
{
    if (graphemes <= 0 || units <= 0) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype kept = 0;
    qsizetype counted = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        // Stops at the first boundary past either bound. For "a", a surrogate-pair emoji and "b",
        // the boundaries are 1, 3 and 4: three units keep 3, while two units keep 1, so the pair
        // is not split.
        if (next > units || ++counted > graphemes) {
            break;
        }
        kept = next;
    }
    return kept;
}

// Each step to a boundary ends one grapheme, and the finder returns -1 at the end, so empty text
// counts 0.
qsizetype chartTextGraphemes(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype counted = 0;
    while (finder.toNextBoundary() > 0) {
        ++counted;
    }
    return counted;
}

} // namespace

qsizetype nativeChartTextCut(QStringView text, qsizetype limit)
{
    // A grapheme has at least one code unit, so with equal bounds the unit bound decides. Grapheme
    // boundaries only pull the cut back: limit 2 on "a" plus a surrogate-pair emoji gives 1.
    return chartTextCutWithin(text, limit, limit);
}

// The field inside the box: plain multi-line text, the editor's keys and a
// cursor of its own, since Qt draws cursors only in whole pixels.
class NativeChartTextField : public QTextEdit {
public:
    NativeChartTextField(const NativeChartTextEditorOptions& options, QWidget* parent)
        : QTextEdit(parent)
        , _options(options)
        , _blink(new QTimer(this))
    {
        setFrameShape(QFrame::NoFrame);
        setAcceptRichText(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // Width zero hides Qt's own cursor; paintEvent draws the replacement.
        setCursorWidth(0);
        const int flash = QApplication::cursorFlashTime();
        // The flash time covers a full on-and-off cycle, so each phase lasts half: 1000 ms gives
        // 500. Zero or less means no blinking, and restartBlink then leaves the timer stopped.
        _blink->setInterval(flash > 0 ? flash / 2 : 0);
        connect(_blink, &QTimer::timeout, this, [this] {
            _cursorShown = !_cursorShown;
            viewport()->update();
        });
        connect(this, &QTextEdit::cursorPositionChanged, this, [this] { restartBlink(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (event->key() == Qt::Key_Escape) {
            runNativePanelAction(_options.onCancel);
        } else if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            // Control or Meta with Enter submits. Enter with other modifiers, such as Shift, falls
            // to the next branch and breaks the line.
            runNativePanelAction(_options.onSubmit);
        } else if (enter) {
            insertPlainText(QStringLiteral("\n"));
        } else {
            QTextEdit::keyPressEvent(event);
            return;
        }
        // Marks the handled key as used, so it does not travel on to a parent widget.
        event->accept();
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QTextEdit::focusInEvent(event);
        restartBlink();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QTextEdit::focusOutEvent(event);
        // Without focus paintEvent skips the cursor; the repaint wipes one that was showing.
        _blink->stop();
        viewport()->update();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QTextEdit::paintEvent(event);
        if (!hasFocus() || !_cursorShown || isReadOnly()) {
            return;
        }
        // cursorRect is in viewport coordinates, which is why the painter works on the viewport
        // and not on the field.
        const QRect cursor = cursorRect();
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(cursor.left(), cursor.top(), chartTextCursorWidth, cursor.height()), _options.ink);
    }

private:
    void restartBlink()
    {
        // Starts a fresh visible phase. Restarting a running timer resets its interval, so the
        // cursor stays solid while the member types or moves it.
        _cursorShown = true;
        if (hasFocus() && _blink->interval() > 0) {
            _blink->start();
        }
        viewport()->update();
    }

    // A reference, not a copy: the options must outlive each key press and repaint.
    const NativeChartTextEditorOptions& _options;
    QTimer* _blink;
    bool _cursorShown = true;
};

NativeChartTextEditor::NativeChartTextEditor(QTextDocument* document, NativeChartTextEditorOptions options,
                                             QWidget* parent)
    : QFrame(parent)
    , _document(document)
    , _options(std::move(options))
    , _field(new NativeChartTextField(_options, this))
{
    const QFont font = nativeChartFont(_options.fontSize);
    if (_document) {
        _document->setDocumentMargin(0);
        _document->setDefaultFont(font);
        _field->setDocument(_document);
    }
    // The document already has this font, but fitToText measures with the field's, so both must
    // match or the width would be wrong.
    _field->setFont(font);
    QPalette palette = _field->palette();
    palette.setColor(QPalette::Text, _options.ink);
    QColor faded = _options.ink;
    faded.setAlphaF(faded.alphaF() * 0.45);
    palette.setColor(QPalette::PlaceholderText, faded);
    palette.setColor(QPalette::Base, Qt::transparent);
    _field->setPalette(palette);
    _field->setPlaceholderText(_options.placeholder);
    _field->move(chartTextBorder + chartTextInsetX, chartTextBorder + chartTextInsetY);
    setFocusProxy(_field);
    if (_document) {
        // Qt sends contentsChange before contentsChanged, so the range is ready when
        // documentChanged runs. Inserting three characters at 5 records 5 to 8; a pure removal
        // records an empty range.
        connect(_document, &QTextDocument::contentsChange, this, [this](int position, int, int added) {
            _changeStart = position;
            _changeEnd = position + added;
        });
        connect(_document, &QTextDocument::contentsChanged, this, &NativeChartTextEditor::documentChanged);
        // A text handed in over the bound is cut like any other input.
        _changeStart = 0;
        // The count includes the final paragraph separator, one more than the raw text holds;
        // limitText clamps it.
        _changeEnd = int(_document->characterCount());
        // The signals are already connected, so without the flag a cut here would report a change
        // during construction.
        _changing = true;
        limitText();
        _changing = false;
    }
    fitToText();
}

QWidget* NativeChartTextEditor::field() const
{
    return _field;
}

void NativeChartTextEditor::documentChanged()
{
    if (_changing) {
        return;
    }
    _changing = true;
    limitText();
    fitToText();
    _changing = false;
    // Called last, with the flag cleared: the callback sees the cut text and the fitted box, and
    // an edit it makes is handled as a new change.
    runNativePanelAction(_options.onChange);
}

void NativeChartTextEditor::limitText()
{
    if (!_document) {
        return;
    }
    // Raw text matches cursor positions unit for unit, so its offsets can go straight to
    // QTextCursor.
    const QString text = _document->toRawText();
    if (nativeChartTextCut(text) == text.size()) {
        return;
    }
    QTextCursor cursor(_document);
    const qsizetype start = std::clamp<qsizetype>(_changeStart, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(_changeEnd, start, text.size());
    const QStringView head = QStringView(text).left(start);
    const QStringView tail = QStringView(text).mid(end);
    // With a limit of 10, a head of 4 and a tail of 3 leave room for 3; of six inserted plain
    // characters, those from 7 to 10 are removed.
    const qsizetype unitRoom = nativeChartTextLimit - head.size() - tail.size();
    const qsizetype graphemeRoom = nativeChartTextLimit - chartTextGraphemes(head) - chartTextGraphemes(tail);
    if (unitRoom >= 0 && graphemeRoom >= 0) {
        // Keep the text around the insertion and as much of the insertion as fits.
        const qsizetype kept = chartTextCutWithin(QStringView(text).mid(start, end - start), graphemeRoom, unitRoom);
        cursor.setPosition(int(start + kept));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    } else {
        // The text around the change is already too long by itself, so the whole text is cut at
        // its end instead.
        cursor.setPosition(int(nativeChartTextCut(text)));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void NativeChartTextEditor::fitToText()
{
    const QFontMetricsF metrics(_field->font());
    QString text = _document ? _document->toRawText() : QString();
    if (text.isEmpty()) {
        text = _options.placeholder;
    }
    double natural = 0;
    // Raw text keeps Qt's paragraph and line separators; the plain newline covers a placeholder.
    const QChar breaks[] = {QChar::ParagraphSeparator, QChar::LineSeparator, QChar(u'\n')};
    qsizetype lineStart = 0;
    // Runs one step past the last character so that the final line is measured too; the size test
    // comes first and keeps text[i] in range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || std::find(std::begin(breaks), std::end(breaks), text[i]) != std::end(breaks)) {
            natural = std::max(natural, metrics.horizontalAdvance(text.mid(lineStart, i - lineStart)));
            lineStart = i + 1;
        }
    }
    // Room for the cursor after the last character.
    const double width = std::clamp(std::ceil(natural + chartTextCursorWidth + 1), chartTextMinWidth, chartTextMaxWidth);
    double height = metrics.height();
    if (_document) {
        // The width must be set first, because the document's height depends on where lines wrap.
        _document->setTextWidth(width);
        height = std::max(height, _document->size().height());
    }
    const int fieldWidth = int(width);
    const int fieldHeight = int(std::ceil(height));
    _field->resize(fieldWidth, fieldHeight);
    // Border and inset count on both sides: a measured 97.2 becomes 99.7 with cursor room, rounds
    // up to 100, and the box is 106 wide.
    setFixedSize(fieldWidth + 2 * (chartTextBorder + chartTextInsetX),
                 fieldHeight + 2 * (chartTextBorder + chartTextInsetY));
}

void NativeChartTextEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), _options.background);
    QColor border = _options.ink;
    border.setAlphaF(border.alphaF() * 0.7);
    painter.setPen(QPen(border, chartTextBorder));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace velk::ui

#include "moc_native_chart_text_editor.cpp"
