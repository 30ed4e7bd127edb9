#pragma once

// The label and button that the member pages build most: a wrapping
// plain-text label in one of the theme's text roles, and a button of one of
// the theme's kinds, each findable by its key.

#include "workspace/ui/theme/theme.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace velk::ui {

// Plain text (never read as rich text: texts often come from the service or a
// member), wrapped, named `key` when one is given.
QLabel* roleLabel(const QString& text, TextRole role, const QString& key = {}, QWidget* parent = nullptr);
QPushButton* keyedButton(const QString& text, ButtonKind kind, const QString& key);

} // namespace velk::ui
