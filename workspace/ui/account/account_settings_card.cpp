/*
 * Builds the settings card and its rows once, then keeps them in step with the host's inputs. The
 * constructor lays out the widgets and wires their signals to small handlers. Those handlers look
 * up the callback in the stored inputs at the moment of the press, so replacing the inputs
 * replaces the behaviour without reconnecting anything. One sync step copies the inputs' values
 * into the widgets and must run after they all exist. The voice row is the exception to the fixed
 * layout: sync creates and deletes it as sounds go on and off.
 */
#include "workspace/ui/account/account_settings_card.h"

#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velk::ui {

QWidget* accountHairline(QWidget* parent)
{
    QWidget* line = makeDivider(parent);
    line->setObjectName(QStringLiteral("account-hairline"));
    return line;
}

// ---- AccountSwitchRow ------------------------------------------------------------

AccountSwitchRow::AccountSwitchRow(const QString& title, const QString& subtitle, const QString& key, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = plainLabel(title, this);
    setTextRole(titleLabel, TextRole::bodyMedium);
    texts->addWidget(titleLabel);
    auto* subtitleLabel = plainLabel(subtitle, this);
    subtitleLabel->setWordWrap(true);
    setTextRole(subtitleLabel, TextRole::bodySmall);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    _switch = new ToggleSwitch({44, 24}, this);
    _switch->setFocusPolicy(Qt::StrongFocus);
    _switch->setAccessibleName(title);
    if (!key.isEmpty())
        _switch->setObjectName(key);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
}

// The host's value arrives here through sync(). Were the switch's toggled signal not blocked, the
// card would treat it as a press and call onToggleDark, which carries no value and so asks the
// host to flip what it has just set.
void AccountSwitchRow::setOn(bool on)
{
    const QSignalBlocker quiet(_switch);
    _switch->setChecked(on);
}

// ---- AccountLinkRow --------------------------------------------------------------

AccountLinkRow::AccountLinkRow(char32_t icon, const QString& label, std::optional<QColor> colour, QWidget* parent)
    : ThemedWidget(parent), _colour(colour)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    _icon = new IconGlyph(icon, 18, {}, this);
    row->addWidget(_icon);
    _label = plainLabel(label, this);
    setTextRole(_label, TextRole::bodyMedium);
    row->addWidget(_label, 1);
    _arrow = new IconGlyph(icons::chevronRight, 16, {}, this);
    row->addWidget(_arrow);
    // The handler reads the action at press time, so setAction() may be called after construction
    // or again later. The stored action runs before activated() is emitted.
    activateOnPress(this, [this] {
        if (_action)
            _action();
        Q_EMIT activated();
    });
    // The icons and the label were created without a colour, so the first colouring happens here.
    // It has to follow the creation of all three children, because applyTheme() dereferences them.
    applyTheme();
}

QString AccountLinkRow::text() const { return _label->text(); }

void AccountLinkRow::setText(const QString& text)
{
    _label->setText(text);
    // Assistive tools read the accessible name, not the inner label, so both must change together
    // when sync() relabels the sign-out row.
    setAccessibleName(text);
}

// Worked out from the current theme on every call, so the result is not to be kept across a theme
// change. An explicit colour goes through velkTone() to fit the theme first.
QColor AccountLinkRow::labelColour() const
{
    const VelkTheme& theme = themeOf(this);
    return _colour ? velkTone(theme, *_colour) : theme.ink();
}

void AccountLinkRow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _icon->setColour(_colour ? velkTone(theme, *_colour) : theme.muted());
    // The arrow stays muted even in a row with its own colour, such as the red sign-out row.
    _arrow->setColour(theme.muted());
    setTextColour(_label, labelColour());
}

// ---- AccountVoiceRow -------------------------------------------------------------

const QList<SegmentedChoice::Segment>& AccountVoiceRow::voices()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The first text of a segment is the code, the second is the name shown to the
    // member.
    static const QList<SegmentedChoice::Segment> list{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("km"), QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a")},
    };
    return list;
}

AccountVoiceRow::AccountVoiceRow(const QString& voice, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("account-voice-row"));
    auto* row = new QHBoxLayout(this);
    // Dense: a shorter row than the switches above it.
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto* glyph = new IconGlyph(icons::languages, 18, themeOf(this).muted(), this);
    row->addWidget(glyph);
    auto* title = plainLabel(QStringLiteral("Voice"), this);
    setTextRole(title, TextRole::bodyMedium);
    row->addWidget(title, 1);
    _choice = new SegmentedChoice(voices(), voice, this);
    _choice->setObjectName(QStringLiteral("sound-voice"));
    _choice->setFixedWidth(180);
    row->addWidget(_choice);
}

// ---- AccountSettingsCard ---------------------------------------------------------

namespace {

// The body is made without a parent because it is an argument to the GlassCard base, which is
// constructed before the card itself exists.
QWidget* settingsCardBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return body;
}

GlassCardOptions settingsCardOptions()
{
    GlassCardOptions options;
    options.key = QStringLiteral("account-settings-card");
    return options;
}

} // namespace

AccountSettingsCard::AccountSettingsCard(AccountSettingsInputs inputs, QWidget* parent)
    : GlassCard(settingsCardBody(), settingsCardOptions(), parent), _inputs(std::move(inputs))
{
    // From here on only _inputs may be read; the parameter was moved from in the initialiser list.
    QWidget* body = child();
    // The cast is valid because settingsCardBody() installs a QVBoxLayout on this very widget.
    // Keep the two in step.
    _column = static_cast<QVBoxLayout*>(body->layout());

    auto* eyebrow = new Eyebrow(QStringLiteral("Account"), body);
    _column->addWidget(eyebrow);
    auto* title = plainLabel(QStringLiteral("Sign-in and settings"), body);
    setTextRole(title, TextRole::titleMedium);
    _column->addWidget(title);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    auto* nameLabel = plainLabel(QStringLiteral("Your name"), body);
    setTextRole(nameLabel, TextRole::labelLarge);
    nameColumn->addWidget(nameLabel);
    _nameField = new QLineEdit(body);
    _nameField->setObjectName(QStringLiteral("account-name"));
    _nameField->setMaxLength(nameLimit);
    _nameField->setAccessibleName(QStringLiteral("Your name"));
    nameLabel->setBuddy(_nameField);
    // Field and controller mirror each other without a loop. Typing "Ann" emits textEdited, which
    // sets the controller; its textChanged comes back, finds the same text and stops. Setting the
    // field from the controller emits no textEdited. The equality test also keeps the cursor in
    // place, since setText() would move it to the end. This wiring happens only here, so
    // setInputs() does not connect a different controller.
    if (QLineEdit* controller = _inputs.nameController) {
        _nameField->setText(controller->text());
        connect(_nameField, &QLineEdit::textEdited, controller, &QLineEdit::setText);
        connect(controller, &QLineEdit::textChanged, _nameField, [field = _nameField](const QString& text) {
            if (field->text() != text)
                field->setText(text);
        });
    }
    nameColumn->addWidget(_nameField);
    nameRow->addLayout(nameColumn, 1);
    _save = new QPushButton(QStringLiteral("Save name"), body);
    _save->setObjectName(QStringLiteral("account-save-name"));
    // With autoDefault on, Return and Enter press the button while it has the focus; otherwise
    // only Space would.
    _save->setAutoDefault(true);
    setButtonKind(_save, ButtonKind::outlined);
    // An empty std::function throws when called, hence the test before this and the other
    // callbacks.
    connect(_save, &QPushButton::clicked, this, [this] {
        if (_inputs.onSaveName)
            _inputs.onSaveName();
    });
    nameRow->addWidget(_save, 0, Qt::AlignBottom);
    _column->addLayout(nameRow);

    auto* emailRow = new QHBoxLayout;
    emailRow->setSpacing(12);
    emailRow->addWidget(new IconGlyph(icons::mail, 18, themeOf(this).muted(), body), 0, Qt::AlignTop);
    auto* emailColumn = new QVBoxLayout;
    emailColumn->setSpacing(2);
    auto* caption = plainLabel(QStringLiteral("Sign-in email"), body);
    setTextRole(caption, TextRole::bodySmall);
    emailColumn->addWidget(caption);
    _email = plainLabel({}, body);
    _email->setObjectName(QStringLiteral("account-email"));
    setTextRole(_email, TextRole::bodyMedium);
    // One line: a long address is cut rather than widening the card.
    _email->setMinimumWidth(1);
    _email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    emailColumn->addWidget(_email);
    emailRow->addLayout(emailColumn, 1);
    _column->addLayout(emailRow);
    _column->addWidget(accountHairline(body));

    _dark = new AccountSwitchRow(QStringLiteral("Dark appearance"), QStringLiteral("Applies to your native workspace"),
                                 QStringLiteral("account-dark"), body);
    // onToggleDark takes no value, so the new switch state is dropped and the host decides what
    // the appearance becomes.
    connect(_dark->toggle(), &QAbstractButton::toggled, this, [this](bool) {
        if (_inputs.onToggleDark)
            _inputs.onToggleDark();
    });
    _column->addWidget(_dark);
    _column->addWidget(accountHairline(body));

    _sounds = new AccountSwitchRow(QStringLiteral("Sounds"),
                                   QStringLiteral("A voice says when an order is filled or a trade is closed, and "
                                                  "when a message or a notification arrives"),
                                   QStringLiteral("account-sounds"), body);
    // The press only reports the wish. The voice row appears or goes when the host answers with
    // inputs whose sounds value has changed.
    connect(_sounds->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        if (_inputs.onSounds)
            _inputs.onSounds(on);
    });
    _column->addWidget(_sounds);
    // Kept as a member because sync() finds the place for the voice row by this divider.
    _soundsHairline = accountHairline(body);
    _column->addWidget(_soundsHairline);

    _privacy = new AccountLinkRow(icons::shieldCheck, QStringLiteral("Privacy policy"), std::nullopt, body);
    _privacy->setObjectName(QStringLiteral("account-privacy"));
    _privacy->setAction([this] {
        if (_inputs.onPrivacy)
            _inputs.onPrivacy();
    });
    _column->addWidget(_privacy);
    // Kept so that it can be hidden along with the deletion row; otherwise two dividers would meet
    // when deletion is not offered.
    _deleteHairline = accountHairline(body);
    _column->addWidget(_deleteHairline);
    _delete = new AccountLinkRow(icons::userCheck, QStringLiteral("Request account deletion"), std::nullopt, body);
    _delete->setObjectName(QStringLiteral("account-delete"));
    _delete->setAction([this] {
        if (_inputs.onDelete)
            _inputs.onDelete();
    });
    _column->addWidget(_delete);
    _column->addWidget(accountHairline(body));
    _signOut = new AccountLinkRow(icons::logOut, _inputs.signOutLabel, accent::red, body);
    _signOut->setObjectName(QStringLiteral("account-sign-out"));
    _signOut->setAction([this] {
        if (_inputs.onSignOut)
            _inputs.onSignOut();
    });
    _column->addWidget(_signOut);
    sync();
}

void AccountSettingsCard::setInputs(AccountSettingsInputs inputs)
{
    _inputs = std::move(inputs);
    sync();
}

// Can be run any number of times with the same inputs: it sets values on existing widgets and adds
// or removes the voice row only when the sounds value calls for it.
void AccountSettingsCard::sync()
{
    _save->setEnabled(bool(_inputs.onSaveName));
    _email->setText(_inputs.email.isEmpty() ? QStringLiteral("Not available") : _inputs.email);
    // The label may be cut to the card's width, so the tooltip carries the whole address. Without
    // an address the tooltip is empty while the label says so in words.
    _email->setToolTip(_inputs.email);
    _dark->setOn(_inputs.dark);
    _sounds->setOn(_inputs.sounds);
    if (_inputs.sounds && !_voice) {
        QWidget* body = child();
        // Looked up rather than fixed, so rows added above do not break it. With the present
        // layout the sounds divider is item 8, so the voice row goes in at 9, its own divider at
        // 10, and the privacy row moves from 9 to 11.
        const int at = _column->indexOf(_soundsHairline) + 1;
        _voice = new AccountVoiceRow(_inputs.voice, body);
        connect(_voice->choice(), &SegmentedChoice::chosen, this, [this](const QVariant& value) {
            if (_inputs.onVoice)
                _inputs.onVoice(value.toString());
        });
        _voiceHairline = accountHairline(body);
        _column->insertWidget(at, _voice);
        _column->insertWidget(at + 1, _voiceHairline);
    } else if (!_inputs.sounds && _voice) {
        // Deleting the widgets also takes them out of the layout and sets both QPointers to null,
        // which is what lets the next sync() with sounds on build a new pair.
        delete _voice.data();
        delete _voiceHairline.data();
    }
    if (_voice)
        _voice->choice()->setSelected(_inputs.voice);
    // The presence of the callback is the whole condition: the row is always built, and is shown
    // only while the host supplies onDelete.
    const bool deletion = bool(_inputs.onDelete);
    _deleteHairline->setVisible(deletion);
    _delete->setVisible(deletion);
    _signOut->setText(_inputs.signOutLabel);
}

} // namespace velk::ui

#include "moc_account_settings_card.cpp"
