#pragma once

// The layer that lays the on-chart text editor over the drawing whose text is
// being typed, so that the typed text sits where the drawing paints it. The
// chart area owns one and syncs it on every pass; the editor stays the same
// widget while the same drawing is edited, so typing never loses the focus.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace velk::ui {

class NativeChartCandidateState;
class NativeChartGeometry;
class NativeChartTextEditor;

class NativeTextEditLayer : public QObject {
public:
    // The editor becomes a child of `area`, the chart area whose left edge is
    // the pane's.
    NativeTextEditLayer(NativeChartCandidateState& state, QWidget* area);
    ~NativeTextEditLayer() override;

    // Lays, moves or removes the editor for the state as it is now.
    void sync(const NativeChartGeometry& geometry);
    NativeChartTextEditor* editor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remove();

    QPointer<NativeChartCandidateState> _state;
    QPointer<QWidget> _area;
    QPointer<NativeChartTextEditor> _editor;
    QString _drawingId;
    int _focusRequests = 0;
};

} // namespace velk::ui
