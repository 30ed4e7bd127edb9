#pragma once

// The jump list: a keyboard-driven dialog over a fixed list of the
// workspace's screens, filtered as the member types, moved through with the
// arrow keys and opened with Enter or a click.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class OriginalVelkShellModel;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

// One screen the jump list offers: a section of the shell (`page`) or a
// workspace path (`route`); every destination has one of the two.
struct JumpDestination {
    QString group;
    char32_t icon = 0; // 0: the Material graphic_eq glyph
    std::optional<int> page;
    std::optional<QString> route;
    QString title;

    bool operator==(const JumpDestination&) const = default;
};

// True when the store is signed in and is not the sample workspace.
bool desktopFundOffered(const workspace::VelkStore& store);
// The destinations for the store, in the list's order (22 when offered).
QList<JumpDestination> desktopDestinations(const workspace::VelkStore& store);
// The destinations whose title, a blank and group contain every word of the
// query (lower-cased, split at blanks); all of them for a query without words.
QList<JumpDestination> jumpMatches(const QList<JumpDestination>& destinations, const QString& query);

// The field and the results. Keys: the field "desktop-jump-field", a row
// "desktop-jump-" followed by its title, the empty text "desktop-jump-empty".
class JumpList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 38;
    static constexpr int maxResultsHeight = 380;

    JumpList(QList<JumpDestination> destinations, std::function<void(const JumpDestination&)> onChoose,
             QWidget* parent = nullptr);

    QLineEdit* field() const { return _query; }
    // The matches of the field's text (`_found`).
    const QList<JumpDestination>& found() const { return _found; }
    // The highlighted match, none without matches.
    std::optional<int> highlighted() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged();
    void showResults();
    void move(int step);
    void choose(int index);

    QList<JumpDestination> _destinations;
    std::function<void(const JumpDestination&)> _onChoose;
    QList<JumpDestination> _found;
    int _selected = 0;
    QLineEdit* _query;
    QScrollArea* _scroll;
    QWidget* _results;
    QVBoxLayout* _resultsLayout;
    QList<QWidget*> _rows;
};

// Opens a title and path as the shell's extra page; selects a section.
using JumpOpen = std::function<void(const QString& title, const QString& path)>;
using JumpSelect = std::function<void(int section)>;

// Shows the jump list for the store over the screen of `context` (on the
// outermost navigator) and completes when it closes. Choosing closes the
// dialog first, then opens the destination; Escape or a click on the scrim
// closes it without a choice. Nothing shows without a navigator.
QCoro::Task<void> showDesktopJump(QWidget* context, JumpOpen open, JumpSelect select, workspace::VelkStore& store);

// The shell frame's jump action (also behind Ctrl+K and Cmd+K): the jump list
// for the shell's store, opening with the shell's own operations.
QCoro::Task<void> openJump(QWidget* context, workspace::OriginalVelkShellModel& shell);

} // namespace velk::ui
