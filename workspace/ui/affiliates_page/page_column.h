#pragma once

// The scrolling column both affiliate pages lay out in: centred, at most a
// given width, a fixed space around it and between its items. The pages fill
// it afresh on every change.

#include <QWidget>

class QVBoxLayout;

namespace velk::ui::affiliates {

class PageColumn final : public QWidget {
public:
    PageColumn(int maxWidth, int margin, int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return _column; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* _column;
    int _maxWidth;
    int _margin;
};

// Removes every item; a widget that was pressed goes later, but leaves the
// page (and its focus chain) now.
void clearColumn(QVBoxLayout* column);
// Shows what was just added, so that the column is laid out with it in this
// pass rather than after a queued show.
void showColumn(QVBoxLayout* column);

} // namespace velk::ui::affiliates
