#pragma once

// The scrolling column of a page: centred and at most a given width, with at
// least the given space around it, and the helpers pages use to fill it
// afresh.

#include <QMargins>
#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace velk::ui {

class CentredColumn final : public QWidget {
public:
    // `margins` are the least space on each side; the left and right grow to
    // centre a column of `maxWidth`.
    CentredColumn(int maxWidth, QMargins margins, int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return _column; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* _column;
    int _maxWidth;
    QMargins _margins;
};

// Removes every item; a widget that was pressed goes later, but leaves the
// page (and its focus chain) now.
void clearLayout(QLayout* layout);
// Shows what was just added, so that it is laid out and painted in this pass
// rather than after the layout's queued show.
void showLayout(QLayout* layout);

} // namespace velk::ui
