#pragma once

// The card that draws one set-up progress map of a hosted bot: its title, a
// bar of the confirmed share, "<n> of <m> steps confirmed", one mark per step
// and the detail line. The whole card is announced as it changes.

#include "workspace/core/models/json.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velk::ui {

// The thin determinate bar of the card: 5 high with rounded ends.
class SetupProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit SetupProgressBar(QWidget* parent = nullptr);
    void setValue(qreal fraction, const QColor& colour);
    qreal value() const { return _fraction; }
    QColor colour() const { return _colour; }
    QSize sizeHint() const override { return {120, 5}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _fraction = 0;
    QColor _colour;
};

class BotSetupProgressCard final : public QWidget {
    Q_OBJECT
public:
    // How a step is marked.
    enum class StepMark { done, warning, open };
    Q_ENUM(StepMark)

    explicit BotSetupProgressCard(const Json& progress, QWidget* parent = nullptr);

    // The caller's rebuild with a new map.
    void setProgress(const Json& progress);
    const Json& progress() const { return _progress; }

    // The completed count: the integer part, clamped to 0 … the number of steps.
    int completed() const { return _completed; }
    int stepCount() const { return _steps.size(); }
    StepMark stepMark(int index) const;
    SetupProgressBar* bar() const { return _bar; }

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    Json _progress;
    QStringList _steps;
    int _completed = 0;
    bool _attention = false;
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
    SetupProgressBar* _bar = nullptr;
};

} // namespace velk::ui
