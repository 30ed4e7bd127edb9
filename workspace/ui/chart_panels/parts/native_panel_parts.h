#pragma once

// Pieces shared by the chart's settings panels: labelled switches, plain
// labels, the error line and the one-line button that elides its text.

#include "workspace/ui/theme/theme.h"

#include <QPushButton>
#include <QString>

#include <optional>

class QBoxLayout;
class QLabel;

namespace velk::ui {

class ToggleSwitch;

// Gives `root` and every widget under it the palette of the theme it is in.
// Widgets polished under the panel's style sheet otherwise fall back to the
// default palette, and painted views read their colours from the palette.
void applyNativePanelPalette(QWidget* root);

// A row with `title` on the left and a switch on the right, added to `into`.
// The switch is announced by the title.
ToggleSwitch* nativePanelSwitch(const QString& title, QBoxLayout* into, QWidget* parent);

// A plain-text label in a text role of the theme.
QLabel* nativePanelLabel(const QString& text, TextRole role, QWidget* parent);

// The error line: the theme's error colour, wrapped, hidden while empty.
QLabel* nativePanelErrorLine(QWidget* parent);
// Shows `error` on the line, or hides the line.
void showNativePanelError(QLabel* line, const std::optional<QString>& error);

// A push button whose text stays on one line, cut with an ellipsis when the
// button is narrow; accessibility always has the whole text.
class NativePanelElidedButton final : public QPushButton {
public:
    NativePanelElidedButton(const QString& text, QWidget* parent = nullptr);

    const QString& fullText() const { return _fullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString _fullText;
};

} // namespace velk::ui
