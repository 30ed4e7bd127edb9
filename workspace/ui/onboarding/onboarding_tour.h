#pragma once

// The guide under the account set-up card: the workstation's main tasks, each
// with where to find it, the safe way to do it and a button that opens it.
// It reads nothing and keeps no state.

#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QString>

#include <functional>

class QLabel;

namespace velk::ui {

class DesktopTaskCard;
class StudioCardGrid;

struct OnboardingTask {
    QString title;
    QString where;
    QString description;
    QString path;
};

class VelkOnboardingTour final : public ThemedWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& path)>;

    static constexpr qreal minCardWidth = 280;
    static constexpr int maxColumns = 3;

    explicit VelkOnboardingTour(Open onOpen, QWidget* parent = nullptr);

    // The tasks in the order they are shown.
    static const QList<OnboardingTask>& tasks();

    StudioCardGrid* grid() const { return _grid; }
    QList<DesktopTaskCard*> cards() const { return _cards; }
    QLabel* note() const { return _note; }

private:
    StudioCardGrid* _grid = nullptr;
    QList<DesktopTaskCard*> _cards;
    QLabel* _note = nullptr;
};

} // namespace velk::ui
