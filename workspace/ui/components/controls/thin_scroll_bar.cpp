/*
 * Builds a style sheet for the bar's orientation, fills in the theme's hairline colour and sets it
 * on the bar. Nothing is remembered between calls: the sheet already on the bar tells whether
 * there is work to do. A null bar is ignored.
 */
#include "workspace/ui/components/controls/thin_scroll_bar.h"

#include "workspace/ui/theme/theme.h"

#include <QScrollBar>

namespace velk::ui {

void styleThinScrollBar(QScrollBar* bar, const VelkTheme& theme)
{
    if (!bar) {
        return;
    }
    // Rules on the bar itself: a style sheet on the scroll area would hand the
    // bar an opaque window colour, painted as a dark band over the content.
    const bool across = bar->orientation() == Qt::Horizontal;
    // Both variants mirror each other and need the same edits. The minimum of 24px keeps the
    // handle large enough to grab over long content, and the zero-sized line controls remove the
    // arrows.
    const QString sheet
        = across ? QStringLiteral("QScrollBar:horizontal { height: 6px; background: transparent; border: none; "
                                  "margin: 0; }"
                                  " QScrollBar::handle:horizontal { background: %1; border-radius: 3px; "
                                  "min-width: 24px; }"
                                  " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; "
                                  "border: none; }"
                                  " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { "
                                  "background: none; }")
                 : QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; border: none; "
                                  "margin: 0; }"
                                  " QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
                                  "min-height: 24px; }"
                                  " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; "
                                  "border: none; }"
                                  " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
                                  "background: none; }");
    // HexArgb writes #AARRGGBB, which keeps the colour's transparency; the default name format
    // would drop it.
    const QString styled = sheet.arg(theme.hairline().name(QColor::HexArgb));
    // Setting a sheet makes Qt restyle the widget, so repeated calls with an unchanged theme skip
    // it.
    if (bar->styleSheet() != styled) {
        bar->setStyleSheet(styled);
    }
}

} // namespace velk::ui
