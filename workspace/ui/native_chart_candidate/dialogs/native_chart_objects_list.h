#pragma once

// "Chart objects": one row per drawing with its title and status, a button
// that hides or shows it and one that locks or unlocks it. Both buttons act
// at once and the list redraws from the chart; tapping a row picks that
// drawing and closes the list.

#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {

class NativeChartObjectsList final : public QWidget {
    Q_OBJECT
public:
    explicit NativeChartObjectsList(NativeChartObjectsInputs inputs, QWidget* parent = nullptr);

    // The rows shown now.
    const QList<NativeChartObjectRow>& shownRows() const { return _rows; }
    QLabel* emptyText() const { return _empty; }
    // The row's visibility or lock button, found by the drawing id.
    QToolButton* visibilityButton(const QString& id) const;
    QToolButton* lockButton(const QString& id) const;
    // Picks the row of `id` as a tap does.
    void choose(const QString& id);
    // Reads the rows again.
    void refresh();

Q_SIGNALS:
    void chosen(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NativeChartObjectsInputs _inputs;
    QList<NativeChartObjectRow> _rows;
    QLabel* _empty;
    QWidget* _rowsBox;
    QVBoxLayout* _rowsLayout;
};

} // namespace velk::ui
