#pragma once

// An on/off switch: a rounded track in the primary colour while on, with a
// round knob; dimmed while disabled.

#include <QAbstractButton>
#include <QSize>

namespace velk::ui {

class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QSize size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize _size;
};

} // namespace velk::ui
