/*
 * Builds the payout form once, then keeps its fields, QR preview and buttons in step with a few
 * state members. load() fills the form from the service, chooseQr() takes a picture into memory,
 * and save() posts the fields and picture together. Each of these changes the state first and then
 * calls refresh(), which carries it to the widgets. _busy and _choosing keep saving and choosing
 * from overlapping. After each wait the coroutines test a guarded pointer, as the page may have
 * been closed meanwhile.
 */
#include "workspace/ui/affiliates_page/bank_details_page.h"

#include "workspace/core/affiliates/affiliate_reply.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/theme/theme.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui::affiliates {

namespace {

// The limit of 512,000 bytes is 500 times 1,024. This sentence answers a file that is too large as
// well as one of another type.
const QString qrRefusal = QStringLiteral("Choose a PNG or JPEG under 500 KB.");
const QString loadFailure = QStringLiteral("Velk could not load this view. Please try again.");
const QString payoutPath = QStringLiteral("/api/affiliates/payout-details");

// The pointer must hold an exception, since rethrowing an empty one is undefined; finish() tests
// it first. The service's own sentence is shown as it is, and anything else gets the general one.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (...) {
        return loadFailure;
    }
}

// A profile's id or QR: a text, or none when absent or null; any other type
// makes the profile unreadable.
std::optional<QString> optionalText(const Json& profile, const char* key)
{
    const Json& value = models::field(profile, key);
    if (value.is_null())
        return std::nullopt;
    // Thrown within load()'s try block, so a profile of the wrong shape is reported like a failed
    // read.
    if (!value.is_string())
        throw workspace::VelkApiError(loadFailure);
    return QString::fromStdString(value.get<std::string>());
}

QLabel* bankText(const QString& value, TextRole role)
{
    QLabel* label = plainLabel(value);
    setTextRole(label, role);
    label->setWordWrap(true);
    return label;
}

} // namespace

QrChoice readQrFile(const QString& path)
{
    const QFileInfo info(path);
    // A missing file passes this test on purpose of the next step: opening it fails and gives the
    // system's own reason.
    if (info.exists() && info.size() > BankDetailsPage::maxQrBytes)
        return {{}, qrRefusal};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    // One byte past the limit is enough to tell that the file is too large: a file that grew after
    // the size test yields 512,001 bytes and is refused, without the rest being read.
    const QByteArray bytes = file.read(BankDetailsPage::maxQrBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    if (bytes.size() > BankDetailsPage::maxQrBytes)
        return {{}, qrRefusal};
    // The length is tested before the bytes are indexed. The casts matter because char may be
    // signed: 0x89 would then read as -119 and never equal 137.
    const bool png = bytes.size() >= 9 && uchar(bytes[0]) == 0x89 && uchar(bytes[1]) == 0x50;
    const bool jpeg = bytes.size() >= 4 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
    if (!png && !jpeg)
        return {{}, qrRefusal};
    // Base64 writes four characters for every three bytes begun, so a picture of 512,000 bytes
    // becomes 682,668 characters after the prefix.
    return {QStringLiteral("data:image/") + (png ? QStringLiteral("png") : QStringLiteral("jpeg"))
                + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64()),
            {}};
}

// Each key serves both as the name in the service's JSON and as part of the widgets' object names.
// The order matters: the currency is fetched below as the fourth entry, so a field put before it
// would get the capitals handling instead.
BankDetailsPage::BankDetailsPage(workspace::VelkApi& api, PresetFileDialogs* files, QWidget* parent)
    : ThemedWidget(parent), _api(&api), _files(files),
      _fields{Field{"bankName", QStringLiteral("Bank name"), 100},
              Field{"accountName", QStringLiteral("Account holder"), 120},
              Field{"accountNumber", QStringLiteral("Account number"), 64},
              Field{"currency", QStringLiteral("Account currency"), 3}}
{
    setObjectName(QStringLiteral("bank-details-page"));
    // The page owns a dialog only when the caller gave none; a dialog passed in stays the caller's
    // and has to outlive the page.
    if (!_files) {
        _ownFiles = std::make_unique<SystemPresetFileDialogs>();
        _files = _ownFiles.get();
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new CentredColumn(maxContentWidth, QMargins(20, 20, 20, 20), 16);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll);
    QVBoxLayout* column = content->column();

    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("bank-details-busy"));
    // An empty range makes the bar show continuous activity, as no progress figure is known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    _busyBar = bar;
    column->addWidget(_busyBar);
    _errorText = bankText(QString(), TextRole::bodyMedium);
    _errorText->setObjectName(QStringLiteral("bank-details-error"));
    column->addWidget(_errorText);
    _noticeText = bankText(QString(), TextRole::bodyMedium);
    _noticeText->setObjectName(QStringLiteral("bank-details-notice"));
    column->addWidget(_noticeText);
    _reload = new QPushButton(QStringLiteral("Reload saved details"));
    _reload->setObjectName(QStringLiteral("bank-details-reload"));
    setButtonKind(_reload, ButtonKind::text);
    column->addWidget(_reload, 0, Qt::AlignLeft);
    connect(_reload, &QPushButton::clicked, this, [this] { load(); });

    _form = new QWidget;
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    form->addWidget(bankText(QStringLiteral("Use the bank details and QR where you want to receive affiliate payouts."),
                             TextRole::bodyMedium));
    // Taken by reference, because the loop stores the new input and message pointers in the
    // entries that refresh(), load() and save() use later.
    for (Field& field : _fields) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("bank-details-") + QString::fromLatin1(field.key));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        QLabel* title = bankText(field.label, TextRole::labelLarge);
        boxColumn->addWidget(title);
        field.edit = new QLineEdit;
        field.edit->setObjectName(QStringLiteral("bank-details-") + QString::fromLatin1(field.key) + QStringLiteral("-input"));
        // This limits loaded text as well as typing: the input cuts a longer value to its maximum,
        // three characters for the currency.
        field.edit->setMaxLength(field.maxLength);
        field.edit->setAccessibleName(field.label);
        title->setBuddy(field.edit);
        boxColumn->addWidget(field.edit);
        field.message = bankText(QString(), TextRole::bodySmall);
        field.message->setObjectName(QStringLiteral("bank-details-") + QString::fromLatin1(field.key) + QStringLiteral("-message"));
        field.message->hide();
        boxColumn->addWidget(field.message);
        form->addWidget(box);
    }
    // The currency is a code in capitals, whatever is typed.
    QLineEdit* currency = _fields[3].edit;
    currency->setInputMethodHints(Qt::ImhUppercaseOnly);
    // textEdited is not emitted by setText, so the replacement does not call this again. setText
    // moves the cursor to the end, hence the restore: typing "u" before "SD" gives "USD" with the
    // cursor back at 1, not 3.
    connect(currency, &QLineEdit::textEdited, currency, [currency](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int at = currency->cursorPosition();
            currency->setText(upper);
            currency->setCursorPosition(at);
        }
    });
    _preview = new QLabel;
    _preview->setObjectName(QStringLiteral("bank-details-qr-preview"));
    _preview->setTextFormat(Qt::PlainText);
    form->addWidget(_preview, 0, Qt::AlignLeft);
    _choose = new QPushButton;
    _choose->setObjectName(QStringLiteral("bank-details-choose-qr"));
    setButtonKind(_choose, ButtonKind::outlined);
    form->addWidget(_choose, 0, Qt::AlignLeft);
    connect(_choose, &QPushButton::clicked, this, [this] { chooseQr(); });
    _save = new QPushButton(QStringLiteral("Save payout details"));
    _save->setObjectName(QStringLiteral("bank-details-save"));
    setButtonKind(_save, ButtonKind::filled);
    form->addWidget(_save, 0, Qt::AlignLeft);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(_form);
    column->addStretch();

    // From here applyTheme() may call refresh(), which uses all the widgets made above and would
    // meet null pointers earlier.
    _built = true;
    refresh();
    load();
}

BankDetailsPage::~BankDetailsPage() = default;

void BankDetailsPage::applyTheme()
{
    if (_built)
        refresh();
}

// The one place where state reaches the widgets; code that changes a flag, the error, the notice
// or the QR has to call it afterwards.
void BankDetailsPage::refresh()
{
    const VelkTheme& theme = themeOf(this);
    _busyBar->setVisible(_busy);
    _errorText->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));
    setTextColour(_errorText, theme.scheme.error);
    _noticeText->setVisible(_notice.has_value());
    _noticeText->setText(_notice.value_or(QString()));
    _reload->setVisible(_error.has_value());
    _reload->setEnabled(!_busy && !_choosing);
    // The form stays hidden until a first read succeeds, leaving the error and the reload button.
    // A later failed reload does not hide it, because _loaded is never cleared.
    _form->setVisible(_loaded);
    for (Field& field : _fields) {
        field.edit->setEnabled(!_busy);
        setTextColour(field.message, theme.scheme.error);
    }
    const std::optional<QByteArray> bytes = _qr ? workspace::qrDataUrlBytes(*_qr) : std::nullopt;
    const QString shown = _qr.value_or(QString());
    // The picture is decoded and scaled only when the QR text differs from the one last drawn, not
    // at each change of state.
    if (shown != _previewFor) {
        _previewFor = shown;
        _preview->clear();
        if (bytes) {
            QImage image = QImage::fromData(*bytes);
            if (image.isNull()) {
                _preview->setText(QStringLiteral("Choose a readable bank QR image."));
            } else {
                // Taller pictures are scaled down in proportion and smaller ones are left alone:
                // 600 by 296 becomes 300 by 148.
                if (image.height() > previewHeight)
                    image = image.scaledToHeight(previewHeight, Qt::SmoothTransformation);
                _preview->setPixmap(QPixmap::fromImage(image));
            }
        }
    }
    _preview->setVisible(bytes.has_value());
    _choose->setText(bytes ? QStringLiteral("Replace bank QR") : QStringLiteral("Choose bank QR"));
    _choose->setEnabled(!_busy && !_choosing);
    _save->setEnabled(!_busy && !_choosing);
}

// Unlike save(), this does not test _busy, which is already true when the constructor calls it.
// The reload button is disabled during a request, and any other caller has to see to that itself.
QCoro::Task<void> BankDetailsPage::load()
{
    if (!_api)
        co_return;
    QPointer<BankDetailsPage> self(this);
    _busy = true;
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        const Json reply = co_await _api->get(payoutPath);
        if (!self)
            co_return;
        const Json profile = models::object(reply, "profile");
        // Both texts are read before an input is touched, so an id or QR of the wrong type leaves
        // the form as it was.
        std::optional<QString> id = optionalText(profile, "id");
        std::optional<QString> qr = optionalText(profile, "qrDataUrl");
        for (Field& field : _fields) {
            // The comparison is by text, not by pointer. Only the currency has a default other
            // than blank.
            const QString empty = field.key == std::string_view("currency") ? QStringLiteral("USD") : QString();
            field.edit->setText(models::textValue(profile, field.key, empty));
            field.message->hide();
        }
        _profileId = std::move(id);
        _qr = std::move(qr);
        _loaded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        finish(failure);
}

// Called only after the caller has found the page still there. Without a failure the error stays
// as it is, which is empty because load() and save() clear it before they send.
void BankDetailsPage::finish(std::exception_ptr failure)
{
    if (failure)
        _error = failureText(failure);
    _busy = false;
    refresh();
}

// Goes through all the fields instead of stopping at the first blank one, so that each message is
// shown or hidden in one pass. A blank "Account number" gives "Enter account number."
bool BankDetailsPage::validate()
{
    bool valid = true;
    for (Field& field : _fields) {
        const bool blank = field.edit->text().trimmed().isEmpty();
        field.message->setText(QStringLiteral("Enter ") + field.label.toLower() + QLatin1Char('.'));
        field.message->setVisible(blank);
        valid = valid && !blank;
    }
    return valid;
}

QCoro::Task<void> BankDetailsPage::save()
{
    // validate() stands last because it changes the messages, which should not happen when a save
    // could not start anyway.
    if (_busy || _choosing || !_api || !validate())
        co_return;
    if (!_qr || _qr->isEmpty()) {
        _error = QStringLiteral("Choose your bank QR image.");
        refresh();
        co_return;
    }
    QPointer<BankDetailsPage> self(this);
    _busy = true;
    _error.reset();
    _notice.reset();
    refresh();
    // The body is complete before the first wait, so nothing in it is read from the page after the
    // page may have gone.
    Json body = Json::object();
    for (const Field& field : _fields)
        body[field.key] = field.edit->text().trimmed().toStdString();
    body["qrDataUrl"] = _qr->toStdString();
    // Names the profile this save follows, or null when none is known. A failed save leaves the
    // id, the fields and the QR in place for another try.
    body["previousId"] = _profileId ? Json(_profileId->toStdString()) : Json(nullptr);
    std::exception_ptr failure;
    try {
        const Json reply = co_await _api->post(payoutPath, std::move(body));
        if (!self)
            co_return;
        // The next save must name the profile just stored, so the id is replaced. A reply without
        // a text id leaves none, and null is sent next time.
        const Json& id = models::field(models::field(reply, "profile"), "id");
        _profileId = id.is_string() ? std::optional<QString>(QString::fromStdString(id.get<std::string>()))
                                    : std::nullopt;
        _notice = QStringLiteral("Bank details and QR saved.");
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        finish(failure);
}

// Choosing changes only the picture held in memory; it reaches the service with the next save().
QCoro::Task<void> BankDetailsPage::chooseQr()
{
    if (_busy || _choosing)
        co_return;
    QPointer<BankDetailsPage> self(this);
    _choosing = true;
    _error.reset();
    _notice.reset();
    refresh();
    QCoro::Task<QString> chosen = _files->chooseOpenFile(this, QStringLiteral("Bank QR image (*.png *.jpg *.jpeg)"));
    const QString path = co_await std::move(chosen);
    if (!self)
        co_return;
    // An empty path leaves the present QR alone. So does a refused file, which only sets the
    // error.
    if (!path.isEmpty()) {
        QrChoice choice = readQrFile(path);
        if (choice.error.isEmpty())
            _qr = std::move(choice.dataUrl);
        else
            _error = std::move(choice.error);
    }
    _choosing = false;
    refresh();
}

} // namespace velk::ui::affiliates

#include "moc_bank_details_page.cpp"
