#pragma once

// The academy's entry screen ("/app/academy"): a shelf of the member's books
// and videos with their covers and positions. It owns the academy library
// for its lifetime and opens each item in the reader or the video player.

#include "workspace/ui/academy_video/academy_video.h"
#include "workspace/ui/components/support/component_support.h"

#include <QPointer>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {
class RefreshList;
}

namespace velk::ui::academy {

class AcademyPage final : public ThemedWidget {
    Q_OBJECT
public:
    static inline const QString signInFirst = QStringLiteral("Sign in to open the Academy.");
    static inline const QString notOpen = QStringLiteral("The Academy is not open yet.");

    // Loads the library at once when the academy is offered. `video` is
    // handed to every player this page opens.
    explicit AcademyPage(workspace::VelkStore& store, AcademyVideoOptions video = {}, QWidget* parent = nullptr);
    ~AcademyPage() override;

    workspace::VelkStore* store() const;
    // A signed-in member outside the sample workspace.
    bool offered() const;
    // Made on first use.
    AcademyLibrary& library();
    int columns() const { return _columns; }

    // Opens an item on the root navigator.
    void open(const AcademyBook& item);

protected:
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fillShelf();
    void showCalm(const QString& message, const QString& second, bool retry);
    void reload();

    QPointer<workspace::VelkStore> _store;
    AcademyVideoOptions _video;
    std::unique_ptr<AcademyLibrary> _library;
    int _columns = 0;

    QVBoxLayout* _layout = nullptr;
    QWidget* _calm = nullptr;
    QLabel* _calmText = nullptr;
    QLabel* _calmSecond = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _waiting = nullptr;
    RefreshList* _shelf = nullptr;
    QWidget* _shelfContent = nullptr;
    QLabel* _unread = nullptr;
    QLabel* _line = nullptr;
    QWidget* _rows = nullptr;
};

} // namespace velk::ui::academy
