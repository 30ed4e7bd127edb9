#pragma once

// The maker's originals: the two indicator cards (or a view given in their
// place) and the signal-strategy card, as the originals page, the assistant
// page and the indicator library show them.

#include "workspace/ui/components/support/originals_names.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class QuenzarOriginals final : public QWidget {
    Q_OBJECT
public:
    // `injected` (taken by the page) replaces the two indicator cards.
    QuenzarOriginals(workspace::VelkStore* store, QWidget* injected, bool indicatorMode, bool embedded,
                     QWidget* parent = nullptr);

    // "Indicators" in indicator mode, else "Quenzar originals".
    QString pageTitle() const;
    bool indicatorMode() const { return _indicatorMode; }
    // The app bar's title (none when embedded) and the heading in the list
    // (none when not embedded).
    QLabel* appBarTitle() const { return _appBarTitle; }
    QLabel* heading() const { return _heading; }
    QList<QPushButton*> indicatorCards() const { return _cards; }
    QWidget* strategyCard() const { return _strategy; }
    QPushButton* rulesButton() const { return _rules; }
    QPushButton* setupButton() const { return _setup; }

private:
    void open(const QString& title, const QString& path);

    QPointer<workspace::VelkStore> _store;
    bool _indicatorMode;
    QLabel* _appBarTitle = nullptr;
    QLabel* _heading = nullptr;
    QList<QPushButton*> _cards;
    QWidget* _strategy = nullptr;
    QPushButton* _rules = nullptr;
    QPushButton* _setup = nullptr;
};

// The assistant page: the originals page without an injected view, not in
// indicator mode.
class VelkAssistantPage final : public QWidget {
    Q_OBJECT
public:
    VelkAssistantPage(workspace::VelkStore* store, bool embedded, QWidget* parent = nullptr);
    QuenzarOriginals* originalsPage() const { return _originals; }

private:
    QuenzarOriginals* _originals;
};

} // namespace velk::ui
