/*
 * Builds the reflection form from a stored JSON object or from defaults, holds the edits, and
 * turns them back into one JSON record. Account, tags, mood, checklist and images live in members
 * that the handlers change and the fill and refresh methods draw from, while symbol, ticket, note
 * and R multiple are read from their input fields. The constructor therefore fills the members
 * before it builds the cards. Saving goes through validate, record and the store in that order and
 * closes the page on success. attach and save check after their wait that the page still exists.
 */
#include "workspace/ui/native_pages/journal_editor.h"

#include "workspace/core/member/journal_photos.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/pushed_page_frame.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/native_pages/journal_image_picker.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// The largest size of a preview. The aspect ratio is kept, so 1920 x 1080 becomes 260 x 146 and
// 1080 x 1920 becomes 84 x 150; smaller pictures are enlarged to fit.
constexpr QSize journalPreviewBox(260, 150);
// Tag chips per line: the longest default tag fits a third of a card.
constexpr int journalTagColumns = 3;

// The stored mood as the editor keeps it: a whole number as an integer, a
// missing one as null, anything else unchanged.
Json journalOpenedMood(const Json& stored)
{
    if (stored.is_number_integer())
        return stored;
    if (stored.is_number_float()) {
        const double value = stored.get<double>();
        // The mood chips match integers only, so a stored 3.0 becomes 3 and selects its chip,
        // while 3.5 stays as it is and selects none. Below 1e15 a double holds whole numbers
        // exactly and the cast to qint64 cannot overflow.
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
            return Json(static_cast<qint64>(value));
    }
    return stored;
}

QLabel* journalFieldCaption(const QString& text)
{
    QLabel* caption = plainLabel(text);
    setTextRole(caption, TextRole::labelSmall);
    return caption;
}

// The label starts hidden and empty, and validate fills it. The colour is looked up through
// `context` because the label has no parent yet.
QLabel* journalFieldError(const QWidget* context, const QString& key)
{
    QLabel* error = plainLabel(QString());
    error->setObjectName(key);
    error->setWordWrap(true);
    setTextRole(error, TextRole::bodySmall);
    setTextColour(error, velkTone(context, accent::red));
    error->hide();
    return error;
}

// No sentence clears and hides the label, so a field that has been corrected loses its old error
// at the next check.
void journalShowFieldError(QLabel* label, const std::optional<QString>& sentence)
{
    label->setText(sentence.value_or(QString()));
    label->setVisible(sentence.has_value());
}

QWidget* journalCard(const QString& eyebrow, const QString& key, QWidget* body)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new Eyebrow(eyebrow));
    column->addWidget(body);
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(content, options);
}

// The picture of an image object's data URL: the Base64 after its last comma.
std::optional<QPixmap> journalPreview(const QString& data)
{
    // Without a comma lastIndexOf gives -1, so the cut starts at 0 and the whole text is taken as
    // Base64.
    const QByteArray text = data.mid(data.lastIndexOf(QLatin1Char(',')) + 1).toLatin1();
    // Strict decoding: one invalid character gives no picture instead of a damaged one, as the
    // default mode would skip such characters.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    const QImage image = QImage::fromData(decoded.decoded);
    if (image.isNull())
        return std::nullopt;
    return QPixmap::fromImage(image.scaled(journalPreviewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// The order here is the order of the chips. The list is built once and lives as long as the
// program, so returning a reference is sound.
const QStringList& JournalEditor::defaultTags()
{
    static const QStringList tags{
        QStringLiteral("Followed Plan"), QStringLiteral("Good Entry"),    QStringLiteral("Patient Exit"),
        QStringLiteral("FOMO"),          QStringLiteral("Revenge Trade"), QStringLiteral("Overleveraged"),
        QStringLiteral("Hesitated"),     QStringLiteral("Early Exit"),    QStringLiteral("Late Exit"),
        QStringLiteral("News Event"),
    };
    return tags;
}

// Used for a new reflection only; a stored one brings its own items, even when it has none.
const QStringList& JournalEditor::defaultChecklist()
{
    static const QStringList items{
        QStringLiteral("Trend aligned"),        QStringLiteral("Key level respected"), QStringLiteral("Entry confirmed"),
        QStringLiteral("Risk sized correctly"), QStringLiteral("News checked"),
    };
    return items;
}

std::optional<QString> JournalEditor::rrError(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The field is optional: blank text passes here and becomes null in record.
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = models::readDecimal(trimmed);
    // Both ends are allowed: 1000 and -1000 pass, 1000.5 does not. Text that readDecimal cannot
    // read gets the same sentence.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > maxR)
        return rrSentence();
    return std::nullopt;
}

JournalEditor::JournalEditor(workspace::VelkStore* store, std::optional<Json> reflection,
                             std::shared_ptr<workspace::ImagePicker> picker, QWidget* parent)
    : QWidget(parent), _store(store), _picker(std::move(picker))
{
    setObjectName(QStringLiteral("journal-editor"));
    setProperty(pageAppBarProperty, true);
    if (!_picker)
        _picker = std::make_shared<FileImagePicker>(this);
    if (reflection)
        _opened = models::object(*reflection);
    const Json source = _opened.value_or(Json::object());

    // The id of a new reflection comes from the clock in milliseconds times 1000: 1700000000000
    // gives "mobile-1700000000000000". It serves only as the fallback when the source has no id,
    // and it is set once here, so saving again after a failure sends the same id.
    const qint64 micros = (_store ? _store->clock().nowMillis() : QDateTime::currentMSecsSinceEpoch()) * 1000;
    _id = models::textValue(source, "id", QStringLiteral("mobile-") + QString::number(micros));
    _account = models::textValue(source, "accountId", QString());
    // Empty and repeated tags are dropped, since each tag stands for one chip. The limit of
    // toggleTag is not applied here: a reflection stored with more tags keeps them until the
    // member deselects some.
    const Json& storedTags = models::field(source, "tags");
    if (storedTags.is_array()) {
        for (const Json& tag : storedTags) {
            const QString text = models::textValue(tag, QString());
            if (!text.isEmpty() && !_tags.contains(text))
                _tags << text;
        }
    }
    _mood = journalOpenedMood(models::field(source, "mood"));
    if (_opened) {
        _checklist = models::objects(source, "checklist");
    } else {
        for (const QString& label : defaultChecklist())
            _checklist.push_back(Json{{"label", label.toStdString()}, {"checked", false}});
    }
    const models::JsonList stored = models::objects(source, "images");
    _hadStoredImages = !stored.empty();
    for (const Json& image : stored) {
        if (_images.size() < maxImages)
            _images.push_back(image);
    }
    // Pictures waiting in the store's journalPhotos follow the stored ones, as far as there is
    // room: with two stored images only the first waiting one is added.
    if (_store) {
        for (Json& image : _store->journalPhotos().take()) {
            if (_images.size() < maxImages)
                _images.push_back(std::move(image));
        }
    }
    // The cards read the tags, mood, checklist and images set above, so this must come after them.
    build();
    // Connected after the build, so each store change refills the account box that now exists.
    // Only that box follows the store; what the member has typed is left alone.
    if (_store)
        connect(_store, &workspace::VelkStore::changed, this, &JournalEditor::fillAccounts);
}

JournalEditor::~JournalEditor() = default;

QString JournalEditor::title() const
{
    return _opened ? QStringLiteral("Edit reflection") : QStringLiteral("New reflection");
}

void JournalEditor::build()
{
    auto* page = new QWidget;
    const PushedPageFrame frame = buildPushedPageFrame(page, title(), QStringLiteral("journal-editor"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new Aurora(page));

    QList<QWidget*> sections;
    if (_store && _store->preview()) {
        auto* pill = new Pill(previewNotice(), accent::purple);
        pill->setObjectName(QStringLiteral("journal-preview"));
        sections << new DesktopFullWidth(pill);
    }
    sections << tradeCard() << reflectionCard() << screenshotsCard() << checklistCard();
    // Holds the failure of a save or of attaching a picture. It is created before the save button
    // because refreshState takes the existence of that button as the sign that the other widgets
    // are there too.
    _errorLine = plainLabel(QString());
    _errorLine->setObjectName(QStringLiteral("journal-error"));
    _errorLine->setWordWrap(true);
    setTextColour(_errorLine, velkTone(this, accent::red));
    sections << new DesktopFullWidth(_errorLine);
    _save = new QPushButton;
    _save->setObjectName(QStringLiteral("journal-save"));
    _save->setAutoDefault(false);
    setButtonKind(_save, ButtonKind::filled);
    // A QCoro task starts running at once and continues after its handle is dropped, so the click
    // handler need not wait. save catches its own failures and shows them in the error line.
    connect(_save, &QPushButton::clicked, this, [this] {
        auto saving = save();
        Q_UNUSED(saving);
    });
    sections << new DesktopFullWidth(_save);
    auto* layout = new DesktopSections(sections);
    layout->setMaximumWidth(1100);
    // Centred, as wide as the page allows up to its maximum.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(layout, 1);
    row->addStretch(0);
    frame.column->addLayout(row);
    frame.column->addStretch(1);
    // The call made while the screenshots card was built returned early, as there was no save
    // button yet. This one gives the button its text and icon and hides the empty error line.
    refreshState();
}

QWidget* JournalEditor::tradeCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const Json source = _opened.value_or(Json::object());

    column->addWidget(journalFieldCaption(QStringLiteral("Symbol (optional)")));
    _symbol = new QLineEdit(models::textValue(source, "symbol", QString()));
    _symbol->setObjectName(QStringLiteral("journal-symbol"));
    // The limit also shortens a longer stored symbol when the page opens, and record reads the
    // symbol back from this field.
    _symbol->setMaxLength(maxShortField);
    column->addWidget(_symbol);

    column->addSpacing(6);
    column->addWidget(journalFieldCaption(QStringLiteral("Linked account (optional)")));
    _accounts = new QComboBox;
    _accounts->setObjectName(QStringLiteral("journal-account"));
    _accounts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _accounts->setMinimumContentsLength(12);
    // `activated` comes only from a choice by the member, not from setCurrentIndex, so refilling
    // the box cannot change the account.
    connect(_accounts, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { setAccount(_accounts->itemData(index).toString()); });
    column->addWidget(_accounts);
    fillAccounts();

    column->addSpacing(6);
    column->addWidget(journalFieldCaption(QStringLiteral("Broker ticket (optional)")));
    _ticket = new QLineEdit(models::textValue(source, "ticket", QString()));
    _ticket->setObjectName(QStringLiteral("journal-ticket"));
    _ticket->setMaxLength(maxShortField);
    column->addWidget(_ticket);
    _ticketError = journalFieldError(this, QStringLiteral("journal-ticket-error"));
    column->addWidget(_ticketError);
    return journalCard(QStringLiteral("The trade"), QStringLiteral("journal-trade"), body);
}

QWidget* JournalEditor::reflectionCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const Json source = _opened.value_or(Json::object());

    const QString noteLabel = QStringLiteral("What worked? What will you improve?");
    column->addWidget(journalFieldCaption(noteLabel));
    // Cut before the handler below is connected, since that handler sees later changes only.
    _note = new QPlainTextEdit(models::textValue(source, "note", QString()).left(maxNoteLength));
    _note->setObjectName(QStringLiteral("journal-note"));
    _note->setPlaceholderText(noteLabel);
    // Tab moves on to the next field instead of writing a tab character into the note.
    _note->setTabChangesFocus(true);
    const int line = _note->fontMetrics().lineSpacing();
    // The height around the text lines: the frame and the document margin on both sides, plus 8
    // pixels. With a frame of 1, a margin of 4 and lines of 16 this is 18, so the field is at
    // least 98 and at most 178 pixels high.
    const int frame = 2 * (_note->frameWidth() + int(_note->document()->documentMargin())) + 8;
    _note->setMinimumHeight(5 * line + frame);
    _note->setMaximumHeight(10 * line + frame);
    connect(_note, &QPlainTextEdit::textChanged, this, [this] {
        // A plain text field has no length limit of its own: cut what was
        // typed or pasted beyond it.
        const QString text = _note->toPlainText();
        if (text.size() <= maxNoteLength)
            return;
        // setPlainText would emit textChanged again and run this handler inside itself. It also
        // puts the cursor at the start, so the cursor is moved to the end for typing to go on.
        const QSignalBlocker blocker(_note);
        _note->setPlainText(text.left(maxNoteLength));
        _note->moveCursor(QTextCursor::End);
    });
    column->addWidget(_note);
    _noteError = journalFieldError(this, QStringLiteral("journal-note-error"));
    column->addWidget(_noteError);

    column->addSpacing(6);
    _tagBox = new QWidget;
    _tagBox->setObjectName(QStringLiteral("journal-tags"));
    _tagBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* tagGrid = new QGridLayout(_tagBox);
    tagGrid->setContentsMargins(0, 0, 0, 0);
    tagGrid->setSpacing(6);
    column->addWidget(_tagBox);
    // Needs the tag box and its grid layout, both made just above.
    refreshTags();

    column->addSpacing(6);
    QLabel* mindset = plainLabel(QStringLiteral("Mindset"));
    setTextRole(mindset, TextRole::titleSmall);
    column->addWidget(mindset);
    auto* moodRow = new QWidget;
    // Never squeezed below its chips when the page is short.
    moodRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* moods = new QHBoxLayout(moodRow);
    moods->setContentsMargins(0, 0, 0, 0);
    moods->setSpacing(6);
    for (int k = 1; k <= 5; ++k) {
        auto* chip = new QPushButton(QString::number(k), moodRow);
        chip->setObjectName(QStringLiteral("journal-mood:") + QString::number(k));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setFixedWidth(40);
        setButtonKind(chip, ButtonKind::chip);
        // A checkable button has already switched itself when `clicked` arrives; chooseMood then
        // decides the value and refreshMood sets every chip to match it.
        connect(chip, &QPushButton::clicked, this, [this, k] { chooseMood(k); });
        // Appended in the order 1 to 5, because refreshMood finds the chip of mood k at index k -
        // 1.
        _moodChips << chip;
        moods->addWidget(chip);
    }
    moods->addStretch(1);
    column->addWidget(moodRow);
    refreshMood();

    column->addSpacing(6);
    column->addWidget(journalFieldCaption(QStringLiteral("R multiple (optional)")));
    QString rr;
    // A stored value without a number text leaves the field empty, and an empty field is saved as
    // null.
    if (const std::optional<QString> stored = models::numberText(models::field(source, "rr")))
        rr = *stored;
    _rr = new QLineEdit(rr);
    _rr->setObjectName(QStringLiteral("journal-rr"));
    _rr->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(_rr);
    _rrError = journalFieldError(this, QStringLiteral("journal-rr-error"));
    column->addWidget(_rrError);

    // Selected chips in the tonal colours, as the other member pages show them.
    const VelkTheme& theme = themeOf(this);
    // Set on the body alone, so it reaches the tag and mood chips of this card, including tag
    // chips that refreshTags creates later.
    body->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: %2; border-color: %3; }")
                            .arg(theme.scheme.secondaryContainer.name(QColor::HexArgb),
                                 theme.scheme.onSecondaryContainer.name(QColor::HexArgb),
                                 theme.scheme.secondaryContainer.name(QColor::HexArgb)));
    return journalCard(QStringLiteral("Your reflection"), QStringLiteral("journal-reflection"), body);
}

QWidget* JournalEditor::screenshotsCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* tiles = new QWidget;
    _tiles = new QVBoxLayout(tiles);
    _tiles->setContentsMargins(0, 0, 0, 0);
    _tiles->setSpacing(10);
    column->addWidget(tiles);
    _attach = new QPushButton;
    _attach->setObjectName(QStringLiteral("journal-attach"));
    _attach->setAutoDefault(false);
    _attach->setIcon(glyphIcon(icons::imagePlus, themeOf(this).ink()));
    setButtonKind(_attach, ButtonKind::outlined);
    connect(_attach, &QPushButton::clicked, this, [this] {
        auto attaching = attach();
        Q_UNUSED(attaching);
    });
    column->addWidget(_attach, 0, Qt::AlignLeft);
    // Needs both the tile layout and the attach button, since it also writes the count on that
    // button.
    refreshImages();
    return journalCard(QStringLiteral("Chart screenshots"), QStringLiteral("journal-screenshots"), body);
}

QWidget* JournalEditor::checklistCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int i = 0; i < int(_checklist.size()); ++i) {
        auto* box = new QCheckBox(models::textValue(_checklist[size_t(i)], "label", QString()));
        box->setObjectName(QStringLiteral("journal-check:") + QString::number(i));
        // Set before the signal is connected, so filling the form does not count as a change by
        // the member.
        box->setChecked(models::isTrue(_checklist[size_t(i)], "checked"));
        // The index can be captured because the checklist keeps its length and order while the
        // page is open.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { setChecked(i, on); });
        _checks << box;
        column->addWidget(box);
    }
    if (_hadStoredImages) {
        QLabel* note = plainLabel(attachmentsNote());
        note->setObjectName(QStringLiteral("journal-attachments-note"));
        note->setWordWrap(true);
        setTextRole(note, TextRole::bodySmall);
        column->addWidget(note);
    }
    return journalCard(QStringLiteral("Setup checklist"), QStringLiteral("journal-checklist"), body);
}

// Rebuilds the account box from the store's billing data, at build time and on each store change.
// The choice is kept in `_account` and not in the box, so it survives the clearing.
void JournalEditor::fillAccounts()
{
    if (!_accounts)
        return;
    const QSignalBlocker blocker(_accounts);
    _accounts->clear();
    _accounts->addItem(QStringLiteral("Unlinked reflection"), QString());
    if (_store) {
        const std::shared_ptr<workspace::Resource> billing = _store->resource(QStringLiteral("billing"));
        // Until billing has loaded, the box offers only the unlinked row and, if needed, the row
        // added below.
        if (billing->data) {
            for (const Json& account : models::objects(*billing->data, "accounts")) {
                _accounts->addItem(models::textValue(account, "login", QString()),
                                   models::textValue(account, "id", QString()));
            }
        }
    }
    // A linked account that billing does not list, or does not list yet, gets a row of its own.
    // Without it the box would show the reflection as unlinked although `_account` still holds the
    // id.
    if (!_account.isEmpty() && _accounts->findData(_account) < 0)
        _accounts->addItem(QStringLiteral("Linked account"), _account);
    // findData gives -1 when nothing matches; max turns that into row 0, the unlinked one.
    _accounts->setCurrentIndex(std::max(0, _accounts->findData(_account)));
}

// An empty id unlinks the reflection, after which validate refuses a broker ticket.
void JournalEditor::setAccount(const QString& id)
{
    _account = id;
    const QSignalBlocker blocker(_accounts);
    _accounts->setCurrentIndex(std::max(0, _accounts->findData(_account)));
}

void JournalEditor::toggleTag(const QString& tag)
{
    if (_tags.contains(tag)) {
        _tags.removeAll(tag);
    } else if (_tags.size() < maxTags) {
        _tags << tag;
    }
    // Runs even when nothing changed: a thirteenth chip has already checked itself on the click,
    // and the rebuild shows it deselected again.
    refreshTags();
}

void JournalEditor::refreshTags()
{
    auto* layout = static_cast<QGridLayout*>(_tagBox->layout());
    // The chip pressed may be the one asking: it goes after its click.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            // Taking the chip off its parent removes it from the page now, while its deletion
            // waits for the event loop. The handler that called toggleTag belongs to that chip and
            // must stay alive until it returns.
            chip->setParent(nullptr);
            chip->deleteLater();
        }
        delete item;
    }
    // The default tags come first, then selected tags that are not among them. Such a tag is
    // listed only while selected, so deselecting it removes its chip.
    QStringList shown = defaultTags();
    for (const QString& tag : std::as_const(_tags)) {
        if (!shown.contains(tag))
            shown << tag;
    }
    int place = 0;
    for (const QString& tag : std::as_const(shown)) {
        auto* chip = new QPushButton(tag, _tagBox);
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setObjectName(QStringLiteral("journal-tag:") + tag);
        chip->setCheckable(true);
        chip->setChecked(_tags.contains(tag));
        chip->setAutoDefault(false);
        setButtonKind(chip, ButtonKind::chip);
        connect(chip, &QPushButton::clicked, this, [this, tag] { toggleTag(tag); });
        // Fills the grid row by row, three to a row: the ten default tags take places 0 to 9, so
        // the first other tag has place 10 and lands in row 3, column 1.
        layout->addWidget(chip, place / journalTagColumns, place % journalTagColumns);
        ++place;
        // A child added to a parent that is already visible starts hidden, which is the case on
        // each rebuild after the page has appeared.
        chip->show();
    }
    _tagBox->updateGeometry();
}

void JournalEditor::chooseMood(int k)
{
    // Pressing the selected mood again clears it to null. A stored value that is no integer
    // matches no chip, so the first press replaces it.
    if (_mood.is_number_integer() && _mood.get<qint64>() == k)
        _mood = nullptr;
    else
        _mood = k;
    refreshMood();
}

void JournalEditor::refreshMood()
{
    for (int k = 1; k <= int(_moodChips.size()); ++k) {
        QPushButton* chip = _moodChips[k - 1];
        const QSignalBlocker blocker(chip);
        chip->setChecked(_mood.is_number_integer() && _mood.get<qint64>() == k);
    }
}

void JournalEditor::setChecked(int index, bool checked)
{
    if (index < 0 || index >= int(_checklist.size()))
        return;
    // Changes only this key; any other keys of the item stay and go out with the record.
    _checklist[size_t(index)]["checked"] = checked;
}

void JournalEditor::removeImage(int index)
{
    // The list stays as it is while a save runs, so the tiles on screen go on matching the record
    // that was sent.
    if (_saving || index < 0 || index >= int(_images.size()))
        return;
    _images.erase(_images.begin() + index);
    // Each remove button has captured its index, so the tiles must be rebuilt after an erase: with
    // three images, removing index 0 turns the old 1 and 2 into 0 and 1.
    refreshImages();
}

void JournalEditor::refreshImages()
{
    while (QLayoutItem* item = _tiles->takeAt(0)) {
        if (QWidget* tile = item->widget()) {
            // Detached at once because the deletion comes later: refreshState searches the
            // children of the tile area and must not find the old buttons. The remove button just
            // pressed also lives until its click is handled.
            tile->setParent(nullptr);
            tile->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < int(_images.size()); ++i) {
        const Json& image = _images[size_t(i)];
        auto* tile = new QWidget;
        tile->setObjectName(QStringLiteral("journal-image:") + QString::number(i));
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const QString data = models::textValue(image, "data", QString());
        // An image without data gets only its label and remove button. Data that cannot be drawn
        // gets a text instead, but the image stays in the list and is saved unchanged.
        if (!data.isEmpty()) {
            auto* preview = new QLabel;
            preview->setObjectName(QStringLiteral("journal-image-preview:") + QString::number(i));
            preview->setTextFormat(Qt::PlainText);
            if (const std::optional<QPixmap> picture = journalPreview(data))
                preview->setPixmap(*picture);
            else
                preview->setText(QStringLiteral("Image could not be displayed"));
            column->addWidget(preview);
        }
        auto* row = new QHBoxLayout;
        QLabel* label = plainLabel(models::textValue(image, "label"));
        setTextRole(label, TextRole::bodySmall);
        row->addWidget(label, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("journal-image-remove:") + QString::number(i));
        remove->setToolTip(QStringLiteral("Remove attachment from draft"));
        remove->setAccessibleName(remove->toolTip());
        remove->setIcon(glyphIcon(icons::x, themeOf(this).ink()));
        connect(remove, &QToolButton::clicked, this, [this, i] { removeImage(i); });
        row->addWidget(remove);
        column->addLayout(row);
        _tiles->addWidget(tile);
    }
    _attach->setText(QStringLiteral("Attach screenshot \u00b7 ") + QString::number(_images.size())
                     + QStringLiteral(" / 3"));
    // The new remove buttons start enabled, and the attach button depends on the new count, so
    // both are set again here.
    refreshState();
}

void JournalEditor::refreshState()
{
    // The save button is the last widget made in build, so while it is missing the error line may
    // be missing too.
    if (!_save)
        return;
    _save->setEnabled(!_saving);
    _save->setText(_saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save reflection"));
    _save->setIcon(glyphIcon(_saving ? icons::loader2 : icons::save, themeOf(this).scheme.onPrimary));
    // Attaching stops at three images and during a save; removing one makes it available again.
    _attach->setEnabled(!_saving && int(_images.size()) < maxImages);
    for (QToolButton* remove : _tiles->parentWidget()->findChildren<QToolButton*>())
        remove->setEnabled(!_saving);
    _errorLine->setText(_error);
    _errorLine->setVisible(!_error.isEmpty());
}

// All three checks run before any result is shown, so the member sees each failing field at once
// and not one per press.
bool JournalEditor::validate()
{
    std::optional<QString> ticket;
    // A ticket needs an account to belong to. Blank text counts as no ticket, as record trims it
    // too.
    if (!_ticket->text().trimmed().isEmpty() && _account.isEmpty())
        ticket = ticketSentence();
    std::optional<QString> note;
    if (_note->toPlainText().trimmed().isEmpty())
        note = noteSentence();
    const std::optional<QString> rr = rrError(_rr->text());
    journalShowFieldError(_ticketError, ticket);
    journalShowFieldError(_noteError, note);
    journalShowFieldError(_rrError, rr);
    return !ticket && !note && !rr;
}

// Builds the record from scratch out of the members and fields. Keys not set here are not carried
// over from the opened reflection, so a further key needs its own line. It does no checking
// itself; save calls validate first.
Json JournalEditor::record() const
{
    const Json source = _opened.value_or(Json::object());
    Json record = Json::object();
    record["id"] = models::jsonText(_id);
    const Json& revision = models::field(source, "revision");
    // The revision of an opened reflection goes back unchanged; a new one, or one without a
    // revision, sends 0.
    record["revision"] = revision.is_null() ? Json(0) : revision;
    record["accountId"] = models::jsonText(_account);
    record["ticket"] = models::jsonText(_ticket->text().trimmed());
    record["symbol"] = models::jsonText(_symbol->text().trimmed());
    record["note"] = models::jsonText(_note->toPlainText().trimmed());
    Json tags = Json::array();
    for (const QString& tag : _tags)
        tags.push_back(models::jsonText(tag));
    record["tags"] = std::move(tags);
    record["mood"] = _mood;
    const QString rr = _rr->text().trimmed();
    // Blank text gives null. So does text that cannot be read, though rrError stops such text
    // before a save.
    const std::optional<double> value = rr.isEmpty() ? std::nullopt : models::readDecimal(rr);
    record["rr"] = value ? Json(*value) : Json(nullptr);
    Json checklist = Json::array();
    for (const Json& item : _checklist)
        checklist.push_back(item);
    record["checklist"] = std::move(checklist);
    Json images = Json::array();
    for (const Json& image : _images)
        images.push_back(image);
    record["images"] = std::move(images);
    // Taken from the opened reflection, so editing an archived one leaves it archived. A new one
    // is not archived.
    record["archived"] = models::isTrue(source, "archived");
    return record;
}

QCoro::Task<void> JournalEditor::attach()
{
    // `_picking` stops a second picker from opening while the first is still waiting; the button
    // itself stays enabled during that time.
    if (_saving || _picking || int(_images.size()) >= maxImages || !_store)
        co_return;
    _picking = true;
    // The page can be closed and destroyed while the picker is open. After the wait no member may
    // be touched until this pointer has been checked, which is why the failure is first kept in a
    // local variable.
    QPointer<JournalEditor> self(this);
    std::optional<Json> image;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<Json>> picking = _store->journalPhotos().pick(_picker);
        image = co_await std::move(picking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _picking = false;
    if (failure) {
        _error = failureSentence(failure);
        refreshState();
        co_return;
    }
    // No image means nothing was picked, which is no error. The room is checked again because the
    // first check was made before the wait.
    if (image && int(_images.size()) < maxImages) {
        _images.push_back(std::move(*image));
        refreshImages();
    }
}

QCoro::Task<void> JournalEditor::save()
{
    // `_saving` is set before the wait and blocks a second press, so one reflection is not sent
    // twice at the same time.
    if (_saving || !_store)
        co_return;
    if (!validate())
        co_return;
    _saving = true;
    _error.clear();
    refreshState();
    QPointer<JournalEditor> self(this);
    QPointer<workspace::VelkStore> store = _store;
    std::exception_ptr failure;
    try {
        // The record is built here, before the wait, so text typed while the save runs is not part
        // of it.
        QCoro::Task<void> saving = store->saveReflection(record());
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may be gone when the store answers; then there is nothing left to update, and
    // `saved` is not emitted.
    if (!self)
        co_return;
    _saving = false;
    // After a failure the page stays open with its contents and the sentence in the error line,
    // and Save can be pressed again.
    if (failure)
        _error = failureSentence(failure);
    refreshState();
    // Comes last because leaving takes the page off the navigator; nothing here uses the page
    // afterwards.
    if (!failure)
        leave();
}

void JournalEditor::leave()
{
    // Emitted before the route is popped, so receivers hear of the save while the page is still in
    // place. An editor that is not on a route only emits the signal.
    Q_EMIT saved();
    if (Route* own = routeOf(this); own && own->navigator())
        own->navigator()->popRoute(own);
}

QCoro::Task<void> openJournalEditor(QWidget* context, workspace::VelkStore* store, std::optional<Json> reflection)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        co_return;
    QPointer<workspace::VelkStore> storeRef = store;
    // The route builds the page through this function, so it holds its own copy of the reflection
    // and a QPointer that becomes null if the store is destroyed first. The null picker makes the
    // editor use its file picker.
    Route* route = navigator->push(workspacePageRoute(context, [storeRef, reflection](QWidget* parent) -> QWidget* {
        return new JournalEditor(storeRef, reflection, nullptr, parent);
    }));
    // Awaited only to learn that the page has closed. The result is dropped, so a caller cannot
    // tell a save from a cancel by it.
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
}

} // namespace velk::ui

#include "moc_journal_editor.cpp"
