#pragma once

// Saved chart layouts: the member's named chart views, kept in the
// "workspace" document next to the alert rules, so that a view can be
// restored on any device. The sheet holds nothing of its own: it shows the
// store's copy of the document and rebuilds whenever the store notifies.
// Every write carries the document's other keys as the sheet last read them.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui::chart_tools {

// The chart terminal's hook that applies a layout record.
using LayoutRestore = std::function<void(const Json& layout)>;

class LayoutSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLayouts = 8;
    static constexpr int maxNameLength = 32;

    // `currentView` is the record a save copies; `restore` applies a loaded one.
    LayoutSheet(QPointer<workspace::VelkStore> store, Json currentView, LayoutRestore restore,
                QWidget* parent = nullptr);

    // The document as the last rebuild read it, and its layouts.
    const Json& document() const { return _document; }
    models::JsonList layouts() const;

    // "Save current layout", "Load", "Rename" and "Delete" of a layout record.
    QCoro::Task<void> saveCurrent();
    void load(const Json& layout);
    QCoro::Task<void> rename(Json layout);
    QCoro::Task<void> remove(Json layout);
    // Writes the document as last read with `layouts` replaced; a failure
    // shows its sentence in the window's snack bar while the sheet is shown.
    // While a write runs the sheet's buttons are off and a busy bar shows;
    // a further write asked for meanwhile (from a prompt opened before) is
    // refused with a sentence, since it would carry the document as it was
    // before the running one.
    QCoro::Task<void> save(models::JsonList layouts);
    bool writing() const { return _writing; }
    static QString writeRunningMessage()
    {
        return QStringLiteral("A layout change is still being saved. Try again when it has finished.");
    }

private:
    void rebuild();
    // Buttons and the busy bar follow _writing.
    void showWriting();
    QWidget* layoutCard(const Json& layout, int index);

    QPointer<workspace::VelkStore> _store;
    Json _currentView;
    LayoutRestore _restore;
    Json _document = Json::object();
    QVBoxLayout* _cards;
    QWidget* _cardList = nullptr;
    QPushButton* _saveButton = nullptr;
    QProgressBar* _busyBar = nullptr;
    bool _writing = false;
};

// Loads the "workspace" document, then shows the layouts sheet over the
// window of `context` until it closes. Nothing opens when `context` went
// away during the load.
QCoro::Task<void> layoutSheet(QWidget* context, QPointer<workspace::VelkStore> store, Json currentView,
                              LayoutRestore restore);

} // namespace velk::ui::chart_tools
