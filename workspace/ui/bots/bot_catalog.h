#pragma once

// The bot library: one card per hosted bot system that the service offers the
// member, with what it does, its state on the selected trading account and
// the button that opens it. The member pages show it as their bots page and
// the desktop bot studio as its library view; both rebuild it whenever the
// store changes.

#include "workspace/core/models/json.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ResourceView;

class BotCatalog final : public QWidget {
    Q_OBJECT
public:
    // Receives the id of the bot whose button the member pressed.
    using Select = std::function<void(const QString& botId)>;

    static constexpr int cardGap = 20;
    // What the library says when the service offers no bot system.
    static QString emptySentence()
    {
        return QStringLiteral("No trading systems are offered to you yet. Refresh the workspace later to check again.");
    }

    BotCatalog(workspace::VelkStore& store, Select select, QWidget* parent = nullptr);

    // 3 columns at 1440 wide or more, 2 at 760 or more, else 1.
    static int columnsFor(int width);
    // (width − (columns × 20 − 20)) / columns.
    static int cardWidth(int width, int columns);

    ResourceView* resourceView() const { return _view; }
    QLabel* accountLine() const { return _account; }
    QLabel* accountNote() const { return _note; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* buildGrid(const Json& data);

    workspace::VelkStore& _store;
    Select _select;
    QLabel* _account;
    QLabel* _note;
    ResourceView* _view;
    bool _asked = false;
};

} // namespace velk::ui
