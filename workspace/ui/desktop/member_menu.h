#pragma once

// The member menu ("Your Velk"): notifications, chats, the feed, shortcuts
// to pages, the private fund and the academy, app updates, and the member's
// look and sound settings. It opens in the adaptive panel from the header's
// mark and closes itself before it leads anywhere.

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace velk::workspace {
class MemberActivity;
class OriginalVelkShellModel;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class HeaderIconButton;
class LiquidGlassScope;
class LockedFeatureIcon;
class MenuRow;
class ToggleSwitch;
class SegmentedChoice;
class VelkPanel;

// What the menu works with: the shell's page model and the shell's own place
// in the widget tree, which lies above the shell's workspace navigation (the
// menu's look-ups start there, and pages it pushes go over the whole window).
struct MemberMenuShell {
    QPointer<workspace::OriginalVelkShellModel> model;
    QPointer<QWidget> context;
    // The key (object name) that marks the voice row, made with the shell.
    QString voiceRowKey = QStringLiteral("menu-voice-row");
};

// The notifications row: the bell with the unread badge, "Notifications" and
// the unread count in words. An empty box without an activity. Keyed
// "menu-notifications".
class NotificationMenuItem final : public QWidget {
    Q_OBJECT
public:
    // Without `activity`, the one above `lookup` (or above the item itself).
    NotificationMenuItem(std::function<void()> onTap, workspace::MemberActivity* activity = nullptr,
                         QWidget* lookup = nullptr, QWidget* parent = nullptr);

    // The badge's label; empty while hidden.
    QString badge() const;
    QString subtitle() const;
    MenuRow* row() const { return _row; }

private:
    MenuRow* _row = nullptr;
    HeaderIconButton* _bell = nullptr;
};

// The glass note for a level; the accessibility sentence whenever solid glass
// is required.
QString glassNote(int level, bool solidRequired);

// The glass panel's content, following the store while open. Keys: the
// level choice "glass-level", the note "glass-note".
class GlassAppearancePanel final : public QWidget {
    Q_OBJECT
public:
    // `lookup`: where the enclosing glass scope and the platform settings are
    // looked up (the panel itself lies in a window of its own).
    GlassAppearancePanel(workspace::VelkStore& store, QWidget* lookup, QWidget* parent = nullptr);

    SegmentedChoice* levels() const { return _levels; }
    QString note() const;
    LiquidGlassScope* previewScope() const { return _scope; }

private:
    void follow();
    bool solidRequired() const;

    QPointer<workspace::VelkStore> _store;
    QPointer<QWidget> _lookup;
    LiquidGlassScope* _scope;
    SegmentedChoice* _levels;
    QLabel* _note;
};

// The icon button that opens the glass panel. Keyed "glass-appearance".
class GlassAppearanceButton final : public QToolButton {
    Q_OBJECT
public:
    GlassAppearanceButton(workspace::VelkStore& store, QWidget* lookup = nullptr, QWidget* parent = nullptr);

    // The panel while it is open.
    VelkPanel* panel() const;

private:
    void open();

    QPointer<workspace::VelkStore> _store;
    QPointer<QWidget> _lookup;
    QPointer<VelkPanel> _panel;
};

class MemberMenu final : public QWidget {
    Q_OBJECT
public:
    static constexpr int scrollMs = 200;

    MemberMenu(MemberMenuShell shell, VelkPanel& panel, QWidget* parent = nullptr);

    // Shows the menu in the adaptive panel; completes when the panel closes.
    static QCoro::Task<void> _openMenu(MemberMenuShell shell);

    QScrollArea* scrollArea() const { return _scroll; }
    // The voice row while sounds are on.
    QWidget* voiceRow() const { return _voiceRow; }

    // The private-fund row, following the store.
    MenuRow* _fundMenuRow();
    // Open the fund or the academy page in the shell, while offered.
    void _openFund();
    void _openAcademy();
    // After the next frame, scrolls the voice row into view from the bottom
    // edge (over 200 ms; at once under reduced motion).
    void _bringVoiceRowIntoView();

private:
    workspace::VelkStore* store() const;
    bool offered() const;
    // Closes the panel, then runs `then`.
    void leadAway(const std::function<void()>& then);
    MenuRow* addRow(QWidget* leading, const QString& title, const QString& subtitle, const std::function<void()>& then,
                    bool chevron = true);
    QWidget* buildSounds();
    void followStore();
    void changeSounds(bool on);

    MemberMenuShell _shell;
    QPointer<VelkPanel> _panel;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    MenuRow* _fund = nullptr;
    LockedFeatureIcon* _fundIcon = nullptr;
    QVBoxLayout* _soundsColumn = nullptr;
    MenuRow* _soundsRow = nullptr;
    ToggleSwitch* _soundsSwitch = nullptr;
    QPointer<QWidget> _voiceRow;
    SegmentedChoice* _voiceChoice = nullptr;
    QPointer<QVariantAnimation> _scrollAnimation;
};

} // namespace velk::ui
