/*
 * Keeps the page's copy of the fund view in step with the service, using coroutines that resume
 * after each network or file wait. A read takes a new generation number and is applied only while
 * that number is the newest. An action posts its body and, after a success or an unclear outcome,
 * runs such a read before it gives up the busy flag. The object can be destroyed during a wait, so
 * coroutines that use members afterwards first check a guarded pointer to it. Screens redraw on
 * changed(), and pictures are cached by id beside the view.
 */
#include "workspace/ui/private_fund_page/fund_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"

namespace velk::ui {

namespace {

const QString fundPath = QStringLiteral("/api/fund");

// The actions that move money: never assumed done without an answer.
bool movesMoney(const Json& body)
{
    // Other actions that get no answer show the error's own message and leave the step as it is.
    const Json& action = models::field(body, "action");
    return models::isText(action, "deposit") || models::isText(action, "take-out")
        || models::isText(action, "take-out-cancel");
}

// The reply's type: PNG only when it says so exactly.
QString pictureType(const Json& reply)
{
    return models::isText(models::field(reply, "mime"), "image/png") ? QStringLiteral("image/png")
                                                                     : QStringLiteral("image/jpeg");
}

workspace::Query pictureQuery(const QString& id)
{
    return {{QStringLiteral("view"), QStringLiteral("picture")}, {QStringLiteral("id"), id}};
}

// The bytes of a reply's "data": strict standard base64, else none.
std::optional<QByteArray> pictureData(const Json& reply)
{
    const Json& data = models::field(reply, "data");
    if (!data.is_string() || data.get_ref<const std::string&>().empty())
        return std::nullopt;
    // By default Qt skips invalid characters and decodes the rest; the abort option makes such
    // text fail instead.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data.get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

// Own dialogs are created only when none are passed in, and dialogs passed in must outlive this
// object. The last initialiser reads _ownFiles, so that member has to stay declared before _files.
FundPageState::FundPageState(workspace::VelkStore& store, PresetFileDialogs* files, QObject* parent)
    : QObject(parent), _store(&store), _ownFiles(files ? nullptr : std::make_unique<SystemPresetFileDialogs>()),
      _files(files ? files : _ownFiles.get())
{
    // No changed() is needed for the loading flag, since nothing can be connected to an object
    // still being constructed.
    if (offered()) {
        _generation = 1;
        _loading = true;
        // Runs to its first wait now; the page guards every resumption.
        _fetch(_generation);
    }
}

// Defined here because the header only forward-declares PresetFileDialogs, and destroying the
// unique_ptr needs the complete type.
FundPageState::~FundPageState() = default;

bool FundPageState::offered() const
{
    return _store && _store->signedIn() && !_store->preview();
}

QCoro::Task<void> FundPageState::load()
{
    if (!offered())
        co_return;
    // If reads 2 and 3 overlap, the reply to 2 is dropped whichever arrives first, and read 3
    // clears the loading flag.
    const quint64 generation = ++_generation;
    _loading = true;
    _loadError.reset();
    Q_EMIT changed();
    co_await _fetch(generation);
}

QCoro::Task<void> FundPageState::_fetch(quint64 generation)
{
    QPointer<FundPageState> self(this);
    std::optional<workspace::FundView> read;
    std::optional<QString> message;
    try {
        const Json reply = co_await _store->api().get(fundPath);
        // Parsing sits inside the try, so a malformed reply ends like a failed request, only
        // without a message of its own.
        read = workspace::FundView::from(reply);
    } catch (const workspace::VelkApiError& error) {
        message = error.message();
    } catch (const std::exception&) {
        // A reply of the wrong shape: the page's own sentence.
    }
    if (!self || generation != _generation)
        co_return;
    // Done for a failed view read too. The next picture() call for these ids starts a new request,
    // while widgets holding the old read keep it through their shared pointer.
    for (const QString& id : std::as_const(_failedPictures))
        _pictures.remove(id);
    _failedPictures.clear();
    if (read && _store)
        _store->noteFundState(read->state);
    // Checked again in case the call into the store led to a newer read or to the end of this
    // object.
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    if (!read) {
        // The last good view stays in place beside the error.
        _loadError = message.value_or(unreadSentence);
    } else {
        // A problem belongs to the stage it happened in: a read that finds the
        // programme at another stage drops it, except the read an action runs
        // after its own refusal, which shows the refusal over the new stage.
        if (_view && _view->state != read->state && !_busy)
            _problem.reset();
        _view = std::move(read);
        applyStepFallback();
    }
    Q_EMIT changed();
}

void FundPageState::applyStepFallback()
{
    // Needs a view, which _fetch() has just stored. For example, the bank step survives a move
    // from "deposit" to "active", but the take-out step falls back to main once the state is no
    // longer "active".
    const QString& state = _view->state;
    bool kept = true;
    switch (_step) {
    case FundStep::main:
        break;
    case FundStep::apply:
        kept = state == u"locked" || state == u"ended";
        break;
    case FundStep::addMoney:
    case FundStep::addPayment:
    case FundStep::takeOut:
        kept = state == u"active";
        break;
    case FundStep::bank:
        kept = state == u"deposit" || state == u"active";
        break;
    }
    if (!kept)
        showStep(FundStep::main);
}

// Neither clears the problem nor emits changed(); the callers do that, so a step change and the
// news that goes with it can be shown together.
void FundPageState::showStep(FundStep step)
{
    _step = step;
    ++_sheet;
}

QCoro::Task<std::optional<Json>> FundPageState::act(Json body, std::optional<FundStep> then)
{
    if (_busy || !offered())
        co_return std::nullopt;
    QPointer<FundPageState> self(this);
    const bool money = movesMoney(body);
    _busy = true;
    _problem.reset();
    Q_EMIT changed();
    std::optional<Json> reply;
    std::optional<workspace::VelkApiError> refused;
    try {
        reply = co_await _store->api().post(fundPath, std::move(body));
    } catch (const workspace::VelkApiError& error) {
        // Copied out because co_await is not allowed inside a catch handler, and the handling
        // below has to wait for a read.
        refused = error;
    } catch (...) {
        // Any other exception goes on to the caller, but the busy flag is released first, or the
        // page would refuse every later action.
        if (self) {
            _busy = false;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self)
        co_return refused ? std::nullopt : reply;
    if (reply) {
        // The step changes before the read, so the fallback in _fetch() judges the new step
        // against the new state.
        if (then)
            showStep(*then);
        co_await load();
    } else {
        // Status 0 stands for no answer. A deposit with status 0 shows the no-answer sentence,
        // moves to main and reads again; with 409 it shows the refusal and reads again; with 400
        // it shows the refusal and keeps both step and view.
        const bool unanswered = refused->status() == 0;
        // Whether an unanswered deposit or take-out arrived is unknown: say
        // so, read what the service holds and show it on the main screen,
        // where a waiting request blocks a second one.
        _problem = money && unanswered ? noAnswerSentence : refused->message();
        if (money && unanswered)
            showStep(FundStep::main);
        Q_EMIT changed();
        if (unanswered || refused->status() == 409)
            co_await load();
    }
    if (!self)
        co_return reply;
    // Released only after the read, because _fetch() spares the problem of a refused action while
    // this flag is set.
    _busy = false;
    Q_EMIT changed();
    co_return reply;
}

void FundPageState::go(FundStep step)
{
    showStep(step);
    _problem.reset();
    Q_EMIT changed();
}

QCoro::Task<std::optional<QByteArray>> FundPageState::pickFundPicture(QWidget* context)
{
    QCoro::Task<QString> choosing = _files->chooseOpenFile(
        context, QStringLiteral("Pictures (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"), QStringLiteral("Choose a picture"));
    // No member is used after this wait, so no guard is needed here; the caller checks its own.
    const QString path = co_await std::move(choosing);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return readFundPictureFile(path);
}

QCoro::Task<std::optional<FundPicture>> FundPageState::pickPrepared(QWidget* context)
{
    if (_busy || _picking)
        co_return std::nullopt;
    QPointer<FundPageState> self(this);
    // Two flags follow each other: picking while the dialog is open, then busy while the picture
    // is prepared, which makes act() turn actions away.
    _picking = true;
    _problem.reset();
    Q_EMIT changed();
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;
    try {
        bytes = co_await pickFundPicture(context);
    } catch (const FundPictureError& error) {
        failure = error.sentence();
    } catch (const std::exception&) {
        failure = FundPictureError(FundPictureError::Kind::notOpened, {}).sentence();
    }
    if (!self)
        co_return std::nullopt;
    _picking = false;
    if (failure)
        _problem = failure;
    // A cancelled choice arrives here with neither bytes nor failure, so no problem is shown.
    if (!bytes) {
        Q_EMIT changed();
        co_return std::nullopt;
    }
    _busy = true;
    Q_EMIT changed();
    std::optional<FundPicture> picture;
    try {
        picture = co_await prepareFundPicture(*bytes);
    } catch (const FundPictureError& error) {
        failure = error.sentence();
    } catch (const std::exception&) {
        failure = FundPictureError(FundPictureError::Kind::notReady, {}).sentence();
    }
    if (!self)
        co_return std::nullopt;
    if (failure)
        _problem = failure;
    _busy = false;
    Q_EMIT changed();
    co_return picture;
}

std::shared_ptr<FundPictureRead> FundPageState::picture(const QString& id)
{
    // Found reads are returned whether running, finished or failed. Keeping failed ones stops each
    // rebuild of a screen from sending the request again.
    if (const auto found = _pictures.constFind(id); found != _pictures.cend())
        return *found;
    auto read = std::make_shared<FundPictureRead>();
    // Stored before the request starts, so a second call for the same id during the wait shares
    // this read.
    _pictures.insert(id, read);
    if (_store) {
        _readPicture(id, read);
    } else {
        _failedPictures.insert(id);
        read->finish(std::nullopt);
    }
    return read;
}

// Both parameters are taken by value: the coroutine outlives the call, and a reference to the
// caller's id could dangle after the first wait.
QCoro::Task<void> FundPageState::_readPicture(QString id, std::shared_ptr<FundPictureRead> read)
{
    QPointer<FundPageState> self(this);
    std::optional<FundPictureBytes> bytes;
    // Made before the co_await: g++ 12 mishandles temporaries inside one.
    workspace::Query query = pictureQuery(id);
    QCoro::Task<Json> reading = _store->api().get(fundPath, std::move(query));
    try {
        const Json reply = co_await std::move(reading);
        // Text that is not base64 is a failed read, not garbage bytes.
        if (std::optional<QByteArray> data = pictureData(reply))
            bytes = FundPictureBytes{*data, pictureType(reply)};
    } catch (const std::exception&) {
        // Any failure counts as a missing picture.
    }
    if (self && !bytes)
        _failedPictures.insert(id);
    // Finished even when the page is gone, since a widget may still hold the read and would
    // otherwise wait for a result that never comes.
    read->finish(std::move(bytes));
}

} // namespace velk::ui

#include "moc_fund_page_state.cpp"
