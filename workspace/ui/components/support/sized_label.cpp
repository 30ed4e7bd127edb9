/*
 * Builds a plain-text label whose size, weight and colour come from the caller.
 */
#include "workspace/ui/components/support/sized_label.h"

#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QFont>
#include <QLabel>

namespace velk::ui {

QLabel* sizedLabel(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent,
                   qreal letterSpacing)
{
    QLabel* label = plainLabel(text, parent);
    // Starts from the label's own font, so the family is kept and only the given traits change.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace velk::ui
