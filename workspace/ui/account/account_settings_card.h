#pragma once

// The card "Account" of the member's own account section: the display name
// with its save button, the sign-in e-mail, the appearance and trade-sound
// switches with the voice language, the privacy policy, the account-deletion
// request and sign-out. It holds no state and calls nothing by itself: every
// value and action comes from its host, which hands in new inputs whenever
// they change (the card then updates in place, so typing and focus survive).

#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/segmented_choice.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::ui {

class ToggleSwitch;

// A divider in the hairline colour of the theme (0xFF2A2E39 on dark,
// 0xFFE0E3EB on light).
QWidget* accountHairline(QWidget* parent = nullptr);

// A switch row: the title, a muted subtitle and the switch at the right end.
// The switch is keyed `key` when one is given.
class AccountSwitchRow final : public QWidget {
    Q_OBJECT
public:
    AccountSwitchRow(const QString& title, const QString& subtitle, const QString& key = {},
                     QWidget* parent = nullptr);
    ToggleSwitch* toggle() const { return _switch; }
    // Shows `on` without announcing a change.
    void setOn(bool on);

private:
    ToggleSwitch* _switch;
};

// A tappable row of an icon, the label and a trailing arrow; Tab reaches it
// and Space, Return or Enter run it. Without a colour the icon is muted and
// the label takes the surface text colour.
class AccountLinkRow final : public ThemedWidget {
    Q_OBJECT
public:
    AccountLinkRow(char32_t icon, const QString& label, std::optional<QColor> colour = std::nullopt,
                   QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    void setAction(std::function<void()> action) { _action = std::move(action); }
    // What the label is drawn in now.
    QColor labelColour() const;

Q_SIGNALS:
    void activated();

protected:
    void applyTheme() override;

private:
    std::optional<QColor> _colour;
    IconGlyph* _icon;
    QLabel* _label;
    IconGlyph* _arrow;
    std::function<void()> _action;
};

// The voice row: "Voice" with the segmented choice keyed "sound-voice".
class AccountVoiceRow final : public QWidget {
    Q_OBJECT
public:
    // The voice languages, in order: "en" "English", "km" "ខ្មែរ".
    static const QList<SegmentedChoice::Segment>& voices();

    explicit AccountVoiceRow(const QString& voice, QWidget* parent = nullptr);
    SegmentedChoice* choice() const { return _choice; }

private:
    SegmentedChoice* _choice;
};

struct AccountSettingsInputs {
    // The display-name field's text, owned by the host.
    QLineEdit* nameController = nullptr;
    // Saves the name; none disables "Save name".
    std::function<void()> onSaveName;
    // The sign-in e-mail; empty when absent.
    QString email;
    bool dark = false;
    std::function<void()> onToggleDark;
    bool sounds = false;
    std::function<void(bool on)> onSounds;
    QString voice;
    std::function<void(const QString& code)> onVoice;
    std::function<void()> onPrivacy;
    std::function<void()> onSignOut;
    // Opens the account-deletion request; none hides the row.
    std::function<void()> onDelete;
    QString signOutLabel;
};

class AccountSettingsCard final : public GlassCard {
    Q_OBJECT
public:
    static constexpr int nameLimit = 80;

    explicit AccountSettingsCard(AccountSettingsInputs inputs, QWidget* parent = nullptr);

    // Shows new inputs (the same name controller).
    void setInputs(AccountSettingsInputs inputs);
    const AccountSettingsInputs& inputs() const { return _inputs; }

    QLineEdit* nameField() const { return _nameField; }
    QPushButton* saveButton() const { return _save; }
    QLabel* emailLabel() const { return _email; }
    AccountSwitchRow* darkRow() const { return _dark; }
    AccountSwitchRow* soundsRow() const { return _sounds; }
    // The voice row while sounds are on, else none.
    AccountVoiceRow* voiceRow() const { return _voice; }
    AccountLinkRow* privacyLink() const { return _privacy; }
    // The deletion row when offered, else none.
    AccountLinkRow* deletionLink() const { return _inputs.onDelete ? _delete : nullptr; }
    AccountLinkRow* signOutLink() const { return _signOut; }

private:
    void sync();

    AccountSettingsInputs _inputs;
    QVBoxLayout* _column;
    QLineEdit* _nameField;
    QPushButton* _save;
    QLabel* _email;
    AccountSwitchRow* _dark;
    AccountSwitchRow* _sounds;
    QWidget* _soundsHairline;
    QPointer<AccountVoiceRow> _voice;
    QPointer<QWidget> _voiceHairline;
    AccountLinkRow* _privacy;
    QWidget* _deleteHairline;
    AccountLinkRow* _delete;
    AccountLinkRow* _signOut;
};

} // namespace velk::ui
