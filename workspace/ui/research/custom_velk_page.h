#pragma once

// The custom-indicator page: it hands its inputs to the page of the maker's
// own indicators, which builds the content.

#include <QWidget>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class QuenzarOriginals;

class CustomVelkPage final : public QWidget {
    Q_OBJECT
public:
    // `embedded`: inside a frame with its own app bar, so the page shows its
    // heading in the list instead. `injectedView` (taken by the page) stands
    // in for the originals' indicator cards.
    CustomVelkPage(workspace::VelkStore* store, bool indicatorMode, bool embedded, QWidget* injectedView = nullptr,
                   QWidget* parent = nullptr);

    QuenzarOriginals* originals() const { return _originals; }

private:
    QuenzarOriginals* _originals = nullptr;
};

} // namespace velk::ui
