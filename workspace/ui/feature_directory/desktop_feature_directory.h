#pragma once

// The workspace's "All features" page: every workspace page as a task card,
// grouped by task and found by a search. The page only reports the chosen
// title and route; its host decides how the route opens.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::ui {

class DesktopPageIntro;
class StudioCardGrid;

struct DesktopFeature {
    QString group;
    QString title;
    QString description;
    QString route;
    char32_t icon;
};

// The directory's table, in its order.
const QList<DesktopFeature>& desktopFeatures();
// The groups in the order they are shown.
QStringList desktopFeatureGroups();
// The query as the page keeps it: trimmed and in lower case.
QString desktopFeatureQuery(const QString& typed);
// Whether the feature matches a kept query: the lower-case "<title> <description>" contains it.
bool desktopFeatureMatches(const DesktopFeature& feature, const QString& query);

class DesktopFeatureDirectory final : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& title, const QString& route)>;

    // `preview` is true in the offline sample workspace (the intro's button
    // then reads "Leave preview"; it runs `signOut` all the same).
    DesktopFeatureDirectory(Open open, std::function<void()> signOut, bool preview, QWidget* parent = nullptr);

    QString query() const { return _query; }
    DesktopPageIntro* intro() const { return _intro; }
    QPushButton* signOutButton() const { return _signOut; }
    QLineEdit* searchField() const { return _search; }
    // The group headings and grids shown now, in order.
    QStringList shownGroups() const;
    QList<StudioCardGrid*> grids() const { return _grids; }
    QLabel* noMatchLabel() const { return _noMatch; }

private:
    void rebuild();

    Open _open;
    std::function<void()> _signOutAction;
    QString _query;
    DesktopPageIntro* _intro = nullptr;
    QPushButton* _signOut = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _groups = nullptr;
    QVBoxLayout* _groupColumn = nullptr;
    QStringList _shownGroups;
    QList<StudioCardGrid*> _grids;
    QLabel* _noMatch = nullptr;
    QWidget* _noMatchBox = nullptr;
};

} // namespace velk::ui
