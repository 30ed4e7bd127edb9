#pragma once

// The in-place editor of a text drawing: a bordered box laid over the
// drawing's text on the chart, in the drawing's size and colour. The chart
// view owns the text document and the focus and decides what happens to the
// text when editing ends; the editor only reports.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>

class QTextDocument;
class QTimer;

namespace velk::ui {

class NativeChartTextField;

// The most user-perceived characters (graphemes) a drawing text holds. A
// drawing also refuses more code units than this, so both bounds apply.
inline constexpr qsizetype nativeChartTextLimit = 2000;

// The length of the longest start of `text` that ends at a grapheme boundary
// and holds at most `limit` graphemes and at most `limit` UTF-16 code units.
qsizetype nativeChartTextCut(QStringView text, qsizetype limit = nativeChartTextLimit);

struct NativeChartTextEditorOptions {
    double fontSize = 14;
    QColor ink = Qt::black;
    QColor background = Qt::white;
    QString placeholder = QStringLiteral("Text");
    std::function<void()> onChange;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
};

class NativeChartTextEditor : public QFrame {
    Q_OBJECT

public:
    // `document` stays the caller's; the editor sets its font and wrap width.
    NativeChartTextEditor(QTextDocument* document, NativeChartTextEditorOptions options, QWidget* parent = nullptr);

    // The multi-line field inside the box; the editor's focus proxy.
    QWidget* field() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void documentChanged();
    void fitToText();
    void limitText();

    QPointer<QTextDocument> _document;
    NativeChartTextEditorOptions _options;
    NativeChartTextField* _field = nullptr;
    bool _changing = false;
    // Where the last change ended, so that an over-long insertion is cut from
    // its own end rather than from the text after it.
    int _changeStart = 0;
    int _changeEnd = 0;
};

} // namespace velk::ui
