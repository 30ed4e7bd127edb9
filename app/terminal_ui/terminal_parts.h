#pragma once

// Small pieces the compact terminal's sections share: their inks, a text line
// for what the service or the member wrote, and how a received value is
// written out.

#include "workspace/core/models/json.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace velk::app::terminal_parts {

inline const QColor pageInk = QColor(0x14, 0x1B, 0x2D);
inline const QColor quietInk = QColor(0x6B, 0x72, 0x80);
inline const QColor errorInk = QColor(0xC3, 0x46, 0x5B);
inline const QColor warningInk = QColor(0xC4, 0x61, 0x0C);

// A wrapping plain-text label in the font and colour.
QLabel* textLine(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A value as the service sent it: a text as it is, a number in its JSON
// form, "—" when missing or null.
QString receivedText(const Json& value);

// A finite number under `key` of a map, else none.
std::optional<double> numberOf(const Json& map, const char* key);

// Sets a label's text and, when it changed to something, tells assistive
// technology, as a live region would.
void announce(QLabel* label, const QString& text);

} // namespace velk::app::terminal_parts
