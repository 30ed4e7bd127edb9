/*
 * Edits the member's public profile in a panel and sends the result to the service. open() shows
 * the panel and registers the editor with its page; the constructor fills the fields from the
 * page's profile. pick() turns a chosen file into a prepared picture held in _pending, and save()
 * posts the text, then the pictures, then has the page read itself again. The handlers change
 * _avatar, _pending, _consent, _busy, _saving or _error and call syncControls(), which works out
 * what the controls show and allow. After a wait the code checks its guarded pointers, as editor,
 * page and store may each have gone.
 */
#include "workspace/ui/creator_profile/creator_profile_editor.h"

#include "workspace/core/models/models.h"
#include "workspace/core/profile_picture/profile_picture.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/creator_profile/creator_profile.h"
#include "workspace/ui/creator_profile/creator_profile_page.h"
#include "workspace/ui/fund_picture/fund_picture.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace velk::ui {

namespace {

// The circle over the swatches: the chosen colour with the name's first letter.
class CreatorEditorPreview final : public QWidget {
public:
    explicit CreatorEditorPreview(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

    // Takes the place of QWidget::show() within this class, so callers need this type, not a plain
    // QWidget pointer, to reach it.
    void show(const QColor& colour, const QString& letter)
    {
        _colour = colour;
        _letter = letter;
        // Asks for a repaint later; paintEvent then reads the two stored values.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(velkFont(themeOf(this), 24, 600));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _letter);
    }

private:
    QColor _colour;
    QString _letter;
};

// A round swatch of an avatar colour, with a white check when chosen.
class CreatorSwatch final : public QPushButton {
public:
    CreatorSwatch(const QString& word, QWidget* parent) : QPushButton(parent), _colour(creatorAvatarColour(word))
    {
        setObjectName(QStringLiteral("creator-swatch-") + word);
        // syncControls finds the chosen swatch by comparing this exact text, so a change here has
        // to be made there too.
        setAccessibleName(word + QStringLiteral(" avatar"));
        setCheckable(true);
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(QRectF(rect()));
        // The check follows the button's checked state, which syncControls sets from _avatar.
        if (isChecked())
            paintIcon(painter, QRectF(rect()), icons::check, Qt::white, 16);
    }

private:
    QColor _colour;
};

QString creatorKindLabel(const QString& kind, const QString& busy, bool pending)
{
    // Work under way comes before a picture already held: replacing a ready photo reads "Preparing
    // photo…", and "New photo ready" returns afterwards.
    if (busy == kind)
        return QStringLiteral("Preparing ") + kind + QStringLiteral("\u2026");
    if (pending)
        return QStringLiteral("New ") + kind + QStringLiteral(" ready");
    return QStringLiteral("Choose ") + kind;
}

// The chosen file's bytes: a regular file of at most 64 MiB, read on a
// worker; none for anything else (a folder, a device, a larger file).
QCoro::Task<std::optional<QByteArray>> creatorPictureFile(QString path)
{
    // The path is copied into the worker's function, so nothing is shared with the calling thread.
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([path]() -> std::optional<QByteArray> {
        try {
            return readFundPictureFile(path);
        } catch (const std::exception&) {
            // A standard exception from reading ends as none too, so pick() has one case for a
            // file that cannot be used.
            return std::nullopt;
        }
    });
    co_return co_await reading;
}

} // namespace

QCoro::Task<void> CreatorProfileEditor::open(NativeCreatorProfile* page)
{
    // The builder below may run when the page has gone, so it is given a guarded pointer; the
    // editor accepts a null page.
    QPointer<NativeCreatorProfile> owner(page);
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    options.showDragHandle = true;
    QCoro::Task<std::optional<QVariant>> shown = showVelkPanel(
        page,
        [owner](VelkPanel& panel) -> QWidget* {
            auto* holder = new QWidget(&panel);
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            auto* scroll = new QScrollArea(holder);
            scroll->setObjectName(QStringLiteral("creator-editor-scroll"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setMaximumWidth(560);
            const QScreen* screen = panel.screen() ? panel.screen() : QGuiApplication::primaryScreen();
            // Nine tenths of the usable screen height: 1000 pixels allow 900, and the scroll area
            // takes up whatever does not fit.
            if (screen)
                scroll->setMaximumHeight(int(screen->availableGeometry().height() * 0.9));
            // The editor's title row has its own close button, which stays
            // disabled while a save runs: the panel shows no second one.
            panel.closeButton()->hide();
            auto* editor = new CreatorProfileEditor(owner, &panel);
            scroll->setWidget(editor);
            row->addWidget(scroll);
            // From here the page knows its open editor: edit() refuses a second one, and the
            // page's destructor can close this one.
            if (owner)
                owner->_editor = editor;
            return holder;
        },
        options);
    co_await std::move(shown);
}

CreatorProfileEditor::CreatorProfileEditor(NativeCreatorProfile* page, VelkPanel* panel)
    : QWidget(panel), _page(page), _panel(panel)
{
    setObjectName(QStringLiteral("creator-editor"));
    // A copy, and an empty object without a page, so the fields below start empty instead of
    // failing.
    const Json profile = page ? page->profile() : Json::object();
    const QString word = models::textValue(profile, "avatar", QString());
    // A profile without an avatar starts as blue, and saving sends that word even if no swatch was
    // clicked.
    _avatar = word.isEmpty() ? QStringLiteral("blue") : word;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("Edit your public profile"), this);
    setTextRole(title, TextRole::titleLarge);
    titleRow->addWidget(title, 1);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("creator-editor-close"));
    _close->setToolTip(QStringLiteral("Close profile editor"));
    _close->setAccessibleName(QStringLiteral("Close profile editor"));
    _close->setIcon(glyphIcon(icons::x, themeOf(this).muted()));
    _close->setAutoRaise(true);
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_panel)
            _panel->close();
    });
    titleRow->addWidget(_close);
    column->addLayout(titleRow);
    QLabel* intro = plainLabel(QStringLiteral("These details appear beside your published work. Your sign-in details "
                                              "and trading accounts stay private."),
                               this);
    intro->setWordWrap(true);
    setTextColour(intro, themeOf(this).muted());
    column->addWidget(intro);

    auto* looks = new QHBoxLayout;
    looks->setSpacing(10);
    auto* preview = new CreatorEditorPreview(this);
    preview->setObjectName(QStringLiteral("creator-editor-preview"));
    // Kept as a plain widget pointer; syncControls casts it back, so nothing but a
    // CreatorEditorPreview may be stored here.
    _preview = preview;
    looks->addWidget(preview);
    looks->addSpacing(8);
    for (const QString& swatchWord : creatorAvatarWords()) {
        auto* swatch = new CreatorSwatch(swatchWord, this);
        // A click flips the checkable button before this runs. setAvatar then sets the checks
        // again from _avatar, so clicking the chosen swatch leaves it chosen.
        connect(swatch, &QPushButton::clicked, this, [this, swatchWord] { setAvatar(swatchWord); });
        _swatches.append(swatch);
        looks->addWidget(swatch);
    }
    looks->addStretch(1);
    column->addLayout(looks);

    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(10);
    _photoButton = new QPushButton(glyphIcon(icons::user2, themeOf(this).muted()), QString(), this);
    _photoButton->setObjectName(QStringLiteral("creator-pick-photo"));
    _coverButton = new QPushButton(glyphIcon(icons::image, themeOf(this).muted()), QString(), this);
    _coverButton->setObjectName(QStringLiteral("creator-pick-cover"));
    for (QPushButton* button : {_photoButton, _coverButton}) {
        setButtonKind(button, ButtonKind::outlined);
        // Worked out per button and captured by value. The same word labels the button, marks the
        // _pending entry and goes to the service as "kind".
        const QString kind = button == _photoButton ? QStringLiteral("photo") : QStringLiteral("cover");
        connect(button, &QPushButton::clicked, this, [this, kind] {
            auto picking = pick(kind);
            Q_UNUSED(picking);
        });
        pictures->addWidget(button, 1);
    }
    column->addLayout(pictures);
    _consentBox = new QCheckBox(QStringLiteral("Use these images on my public creator profile"), this);
    _consentBox->setObjectName(QStringLiteral("creator-consent"));
    // _consent mirrors the box; save() and the Save button read the field, not the box.
    connect(_consentBox, &QCheckBox::toggled, this, [this](bool on) {
        _consent = on;
        syncControls();
    });
    column->addWidget(_consentBox);

    _name = new QLineEdit(page ? page->editName() : models::noText, this);
    _name->setObjectName(QStringLiteral("creator-name-field"));
    // Also cuts a starting name that is longer. This happens before the signal below is connected,
    // so syncControls does not run while later controls are still missing.
    _name->setMaxLength(80);
    _nameCount = new QLabel(this);
    // Typing a name changes the letter in the preview as well as the counter.
    connect(_name, &QLineEdit::textChanged, this, [this] { syncControls(); });
    column->addWidget(field(QStringLiteral("Display name"), _name, QString(), _nameCount));

    _handle = new QLineEdit(models::textValue(profile, "handle", QString()), this);
    _handle->setObjectName(QStringLiteral("creator-handle-field"));
    _handle->setMaxLength(40);
    auto* handleBox = new QWidget(this);
    auto* handleRow = new QHBoxLayout(handleBox);
    handleRow->setContentsMargins(0, 0, 0, 0);
    handleRow->setSpacing(4);
    // The sign is a label beside the field, so it is not part of the handle that save() sends.
    handleRow->addWidget(plainLabel(QStringLiteral("@"), handleBox));
    handleRow->addWidget(_handle, 1);
    column->addWidget(field(QStringLiteral("Creator handle"), handleBox, QStringLiteral("Letters, numbers and hyphens.")));

    _bio = new QPlainTextEdit(models::textValue(profile, "bio", QString()), this);
    _bio->setObjectName(QStringLiteral("creator-bio-field"));
    _bio->setPlaceholderText(QStringLiteral("Your approach and what you build\u2026"));
    // Four lines of text and 18 pixels for the frame: a line spacing of 16 gives 16 * 4 + 18 = 82.
    _bio->setFixedHeight(QFontMetrics(_bio->font()).lineSpacing() * 4 + 18);
    _bioCount = new QLabel(this);
    // The field holds at most 600 characters: longer input is cut where it
    // went beyond, so a paste keeps its first 600.
    connect(_bio, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _bio->toPlainText();
        if (text.size() > 600) {
            // Without the blocker, setPlainText would raise textChanged and enter this handler
            // again.
            const QSignalBlocker quiet(_bio);
            _bio->setPlainText(text.left(600));
            // setPlainText puts the cursor at the start; moving it to the end lets typing go on
            // there.
            _bio->moveCursor(QTextCursor::End);
        }
        syncControls();
    });
    column->addWidget(field(QStringLiteral("Bio"), _bio, QString(), _bioCount));

    // One link per line, the form in which save() splits them again.
    _links = new QPlainTextEdit(creatorLinks(profile).join(u'\n'), this);
    _links->setObjectName(QStringLiteral("creator-links-field"));
    _links->setFixedHeight(QFontMetrics(_links->font()).lineSpacing() * 3 + 18);
    column->addWidget(field(QStringLiteral("Public HTTPS social links"), _links,
                            QStringLiteral("One per line \u00b7 up to four")));

    _errorLabel = plainLabel(QString(), this);
    _errorLabel->setObjectName(QStringLiteral("creator-editor-error"));
    _errorLabel->setWordWrap(true);
    setTextColour(_errorLabel, velkTone(this, QColor(0xFFC3465B)));
    column->addWidget(_errorLabel);

    _saveButton = new QPushButton(this);
    _saveButton->setObjectName(QStringLiteral("creator-save"));
    setButtonKind(_saveButton, ButtonKind::filled);
    _saveButton->setMinimumHeight(42);
    connect(_saveButton, &QPushButton::clicked, this, [this] {
        // The task is let go, not cancelled; save() runs on and reports through _error or by
        // closing the panel.
        auto saving = save();
        Q_UNUSED(saving);
    });
    column->addWidget(_saveButton);
    column->addStretch(1);
    // Runs last because it touches the controls made above; it also sets the first texts of the
    // picture and Save buttons and hides the empty error line.
    syncControls();
}

// Stacks a label, the input and an optional hint in a box. The input is moved into that box, so
// its owner changes from the editor to the box, while the editor's own pointer to it stays good.
QWidget* CreatorProfileEditor::field(const QString& label, QWidget* input, const QString& hint, QLabel* counter)
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    QLabel* name = plainLabel(label, box);
    setTextRole(name, TextRole::labelLarge);
    top->addWidget(name, 1);
    // The counter shares the label's row; its text is left to syncControls.
    if (counter) {
        setTextColour(counter, themeOf(this).muted());
        top->addWidget(counter);
    }
    column->addLayout(top);
    input->setParent(box);
    column->addWidget(input);
    if (!hint.isEmpty()) {
        QLabel* line = plainLabel(hint, box);
        setTextColour(line, themeOf(this).muted());
        column->addWidget(line);
    }
    return box;
}

QPushButton* CreatorProfileEditor::pictureButton(const QString& kind) const
{
    // Anything other than "cover" gets the photo button.
    return kind == u"cover" ? _coverButton : _photoButton;
}

QString CreatorProfileEditor::previewLetter() const
{
    const QString name = _name->text();
    // "anna" gives "A", and an empty name gives "Q".
    return name.isEmpty() ? QStringLiteral("Quenzar").left(1) : name.left(1).toUpper();
}

void CreatorProfileEditor::setAvatar(const QString& word)
{
    _avatar = word;
    syncControls();
}

void CreatorProfileEditor::syncControls()
{
    // The cast is valid because the constructor stores a CreatorEditorPreview here and nothing
    // else is assigned.
    static_cast<CreatorEditorPreview*>(_preview)->show(creatorAvatarColour(_avatar), previewLetter());
    for (QPushButton* swatch : _swatches)
        swatch->setChecked(swatch->accessibleName() == _avatar + QStringLiteral(" avatar"));
    auto isPending = [this](const QString& kind) {
        return std::any_of(_pending.begin(), _pending.end(), [&](const auto& entry) { return entry.first == kind; });
    };
    // _busy holds the kind being prepared and is empty otherwise; while it is set, both picture
    // buttons and Save are off.
    const bool preparing = !_busy.isEmpty();
    for (const QString& kind : {QStringLiteral("photo"), QStringLiteral("cover")}) {
        QPushButton* button = pictureButton(kind);
        button->setText(creatorKindLabel(kind, _busy, isPending(kind)));
        button->setEnabled(!_saving && !preparing);
    }
    // Consent concerns new pictures, so the box appears once one is waiting.
    _consentBox->setVisible(!_pending.isEmpty());
    _nameCount->setText(QStringLiteral("%1/80").arg(_name->text().size()));
    _bioCount->setText(QStringLiteral("%1/600").arg(_bio->toPlainText().size()));
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    // Closing by this button is held back during a save, so that the outcome can still be shown
    // here.
    _close->setEnabled(!_saving);
    _saveButton->setText(_saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save public profile"));
    // With a photo waiting, Save stays off until the box is ticked; with no new picture the box
    // plays no part. save() repeats these conditions for calls that do not come from the button.
    _saveButton->setEnabled(!_saving && !preparing && (_pending.isEmpty() || _consent));
}

QCoro::Task<void> CreatorProfileEditor::pick(QString kind)
{
    // The buttons are already off in these states; the check covers direct calls.
    if (_saving || !_busy.isEmpty())
        co_return;
    QPointer<CreatorProfileEditor> self(this);
    // The shared pointer is held across the wait, so the chooser survives even if the page and its
    // options go meanwhile.
    std::shared_ptr<FeedFileChooser> chooser = _page ? _page->options().pictureChooser : nullptr;
    if (!chooser)
        chooser = std::make_shared<DialogFeedFileChooser>();
    FeedFileAsk ask{QStringLiteral("Choose ") + kind, QStringLiteral("Pictures"),
                    {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
                     QStringLiteral("gif"), QStringLiteral("bmp")},
                    false};
    QCoro::Task<QStringList> choosing = chooser->choose(std::move(ask));
    const QStringList files = co_await std::move(choosing);
    // The editor may have been closed while the chooser was open.
    if (!self)
        co_return;
    // No file means that the choice was cancelled: pictures already waiting and any error on show
    // stay as they are.
    if (files.isEmpty()) {
        _busy.clear();
        syncControls();
        co_return;
    }
    // Set after the choice, so "Preparing" covers the reading and the conversion, not the time the
    // chooser is open.
    _busy = kind;
    _error.clear();
    syncControls();
    std::optional<workspace::ProfilePicture> picture;
    std::exception_ptr failure;
    bool unreadableFile = false;
    try {
        // One picture per kind, so just the first file counts.
        QCoro::Task<std::optional<QByteArray>> reading = creatorPictureFile(files.constFirst());
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!bytes) {
            unreadableFile = true;
        } else {
            QCoro::Task<workspace::ProfilePicture> preparing = workspace::prepareProfilePicture(*bytes, kind);
            picture = co_await std::move(preparing);
        }
    } catch (const workspace::ProfilePictureFormatError&) {
        // A file that could not be read and one that is no usable picture get the same message;
        // other failures get a sentence of their own below.
        unreadableFile = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reading and preparing were waits too, so the editor is checked again before its fields are
    // touched.
    if (!self)
        co_return;
    if (picture) {
        // Base64 is plain ASCII, so Latin-1 loses nothing. It makes four characters of three
        // bytes: 300,000 bytes become 400,000 characters.
        const QString data = QString::fromLatin1(picture->bytes.toBase64());
        // A second pick of the same kind replaces the first in place, so _pending holds at most
        // one entry per kind and save() posts no duplicates. A failed pick leaves the earlier
        // entry alone.
        auto same = std::find_if(_pending.begin(), _pending.end(), [&](const auto& entry) { return entry.first == kind; });
        if (same != _pending.end())
            same->second = data;
        else
            _pending.append({kind, data});
    } else if (unreadableFile) {
        _error = unreadable;
    } else {
        _error = failureSentence(failure);
    }
    _busy.clear();
    syncControls();
}

QCoro::Task<void> CreatorProfileEditor::save()
{
    // Mirrors the rule for the Save button and also needs a living page and store.
    if (_saving || !_busy.isEmpty() || (!_pending.isEmpty() && !_consent) || !_page || !_page->store())
        co_return;
    QPointer<CreatorProfileEditor> self(this);
    // Copied into the coroutine's frame, because members cannot be read after a wait once the
    // editor is gone.
    QPointer<NativeCreatorProfile> page = _page;
    QPointer<workspace::VelkStore> store = _page->store();
    _saving = true;
    _error.clear();
    syncControls();

    // Sent as typed: the handle alone goes in lower case, the links are the
    // non-empty lines (a line of spaces is kept, for the service to judge).
    Json links = Json::array();
    // Lines "a", "" and "b" give two links, and an empty field gives an empty list.
    for (const QString& line : _links->toPlainText().split(u'\n')) {
        if (!line.isEmpty())
            links.push_back(line.toStdString());
    }
    const Json profileBody{{"action", "profile"},
                           {"name", _name->text().toStdString()},
                           {"handle", _handle->text().toLower().toStdString()},
                           {"bio", _bio->toPlainText().toStdString()},
                           {"avatar", _avatar.toStdString()},
                           {"links", std::move(links)}};
    // These bodies, like the text above, are complete before the first wait. Typing or closing the
    // editor during the save therefore does not change what is sent.
    QList<Json> pictureBodies;
    for (const auto& [kind, data] : _pending) {
        pictureBodies.append(Json{{"action", "profile-image"},
                                  {"kind", kind.toStdString()},
                                  {"data", data.toStdString()},
                                  {"publicConsent", _consent}});
    }
    std::exception_ptr failure;
    try {
        if (!store)
            throw workspace::VelkApiError(QStringLiteral("This workspace was closed."));
        QCoro::Task<Json> sending = store->api().post(NativeCreatorProfile::profilePath, profileBody);
        // The text goes first: if it is refused, no picture is sent.
        co_await std::move(sending);
        // One at a time, in the order picked. A failure stops the rest, and what was posted before
        // it stands; _pending is kept, so another save sends the text and pictures again.
        for (const Json& body : pictureBodies) {
            // The store may go during any of the waits, so it is checked before each post.
            if (!store)
                throw workspace::VelkApiError(QStringLiteral("This workspace was closed."));
            QCoro::Task<Json> uploading = store->api().post(NativeCreatorProfile::profilePath, body);
            co_await std::move(uploading);
        }
        if (page) {
            // load() turns a failed read into the page's own error and does not throw it, so a
            // save that went through is not reported as failed. Its new number also retires a read
            // begun before the save.
            QCoro::Task<void> reading = page->load();
            co_await std::move(reading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // _saving stays set on success, which keeps the controls off until the panel is gone.
        if (self && self->_panel)
            self->_panel->closeWith(QVariant(true));
        // The page gets its notice even when the editor was destroyed during the save.
        if (page)
            page->saved();
        co_return;
    }
    if (!self)
        co_return;
    // The panel stays open with the typed text and the waiting pictures in place, and clearing
    // _saving lets the member try again.
    _error = failureSentence(failure);
    _saving = false;
    syncControls();
}

} // namespace velk::ui

#include "moc_creator_profile_editor.cpp"
