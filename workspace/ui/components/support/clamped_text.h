#pragma once

// A text of at most a number of lines that ends with an ellipsis when it
// needs more; plain text, wrapped at words.

#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace velk::ui {

class ClampedText final : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, int lines, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setColour(const QColor& colour);
    // Line height as a multiple of the font's pixel size; 0 for the font's own.
    void setLineHeight(qreal multiple);
    // The lines drawn at a width, the last one elided when the text is longer.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal lineStep() const;

    QString _text;
    int _lines;
    QColor _colour;
    qreal _lineHeight = 0;
    // The lines per width, for the font they were broken in: a layout asks
    // for the height at the same few widths again and again, and every
    // break shapes the whole text anew.
    mutable QFont _brokenIn;
    mutable QHash<int, QStringList> _broken;
    TextAdvance _advance;
};

} // namespace velk::ui
