/*
 * Keeps one member's plan as a JSON draft and exchanges it with the service, which returns the
 * projection drawn on screen. Edits go through change(), which alters the draft in place, raises
 * the unsaved and stale flags and emits changed(). request() sends the draft and, on success,
 * takes over the plan and projection of the reply; adding, removing or deciding a trade calls it
 * right after the edit. The read methods combine draft and projection by phase index and yield
 * null, zero or empty results where either lacks the phase.
 */
#include "workspace/ui/scale_up_page/scale_up_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace velk::ui::scale_up {

namespace {

const QString scaleUpPath = QStringLiteral("/api/scale-up");

const char* actionKey(ScaleUpAction action)
{
    switch (action) {
    case ScaleUpAction::load: return "load";
    case ScaleUpAction::preview: return "preview";
    case ScaleUpAction::save: return "save";
    case ScaleUpAction::resetPreview: return "reset-preview";
    }
    return "load";
}

// A static value, because draftPhase() and projectionPhase() return references that must outlive
// the call.
const Json& nullJson()
{
    static const Json none;
    return none;
}

} // namespace

QString scaleUpLoadFailure()
{
    return QStringLiteral("Velk could not load this view. Please try again.");
}

ScaleUpPageState::ScaleUpPageState(workspace::VelkApi& api, QObject* parent) : QObject(parent), _api(&api) {}

QCoro::Task<void> ScaleUpPageState::request(ScaleUpAction action)
{
    if (_busy)
        co_return;
    // Runs before the body is built from _draft, so an edit the field makes on losing focus is
    // still part of the plan that is sent.
    if (action != ScaleUpAction::load && _leaveField)
        _leaveField();
    // The page can be destroyed while a reply is awaited. After each co_await, self has to be
    // tested before a member is touched.
    QPointer<ScaleUpPageState> self(this);
    QPointer<workspace::VelkApi> api = _api;
    _busy = true;
    _error.reset();
    _notice.reset();
    Q_EMIT changed();

    std::optional<QString> failure;
    Json reply;
    try {
        if (!api)
            throw workspace::VelkApiError(scaleUpLoadFailure());
        if (action == ScaleUpAction::load) {
            QCoro::Task<Json> reading = api->request(QStringLiteral("GET"), scaleUpPath);
            reply = co_await std::move(reading);
        } else {
            Json body = Json::object();
            body["action"] = actionKey(action);
            // A reset sends no plan, since its reply brings one. The revision goes out with a save
            // alone and is the one last read from a load or save reply.
            if (action != ScaleUpAction::resetPreview)
                body["plan"] = _draft ? *_draft : Json::object();
            if (action == ScaleUpAction::save)
                body["revision"] = _revision;
            QCoro::Task<Json> sending = api->post(scaleUpPath, std::move(body));
            reply = co_await std::move(sending);
        }
        if (!self)
            co_return;
        // Checked before anything is applied, so a reply without a whole revision leaves draft and
        // projection as they were. The unchecked dereference of the revision further down relies
        // on this.
        const bool readsRevision = action == ScaleUpAction::load || action == ScaleUpAction::save;
        if (readsRevision && !models::whole(reply, "revision"))
            throw workspace::VelkApiError(scaleUpLoadFailure());
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
    } catch (const std::exception&) {
        // An internal text (a decoder's or the library's) is no sentence for
        // the member.
        failure = scaleUpLoadFailure();
    }
    // Tested again because an exception thrown by the await skips the test inside the try block.
    if (!self)
        co_return;
    // A failure sets the error text and nothing else: the draft, its edits and both flags stay, so
    // the same action can be sent again.
    if (failure) {
        _error = failure;
    } else {
        // A reply without a plan object keeps the current draft. The generation number tells the
        // screen that the draft was replaced as a whole.
        if (const Json& plan = models::field(reply, "plan"); plan.is_object()) {
            _draft = plan;
            ++_planGeneration;
        }
        _projection = models::object(reply, "projection");
        if (action == ScaleUpAction::load || action == ScaleUpAction::save) {
            _revision = *models::whole(reply, "revision");
            _dirty = false;
        }
        // The plan from a reset is not stored yet, so it counts as unsaved until a save succeeds.
        if (action == ScaleUpAction::resetPreview)
            _dirty = true;
        _stale = false;
        if (action == ScaleUpAction::save)
            _notice = QStringLiteral("Plan saved.");
    }
    _busy = false;
    Q_EMIT changed();
}

void ScaleUpPageState::change(const std::function<void(Json&)>& mutation, bool affectsProjection)
{
    if (!_draft)
        return;
    mutation(*_draft);
    _dirty = true;
    if (affectsProjection)
        _stale = true;
    // A "Plan saved." notice no longer holds once the draft differs from what was saved.
    _notice.reset();
    Q_EMIT changed();
}

void ScaleUpPageState::editDecimal(const Json::json_pointer& at, const QString& text)
{
    const Json value = decimalValue(text);
    change([&](Json& plan) { plan[at] = value; });
}

void ScaleUpPageState::editSymbol(const QString& text)
{
    const QString symbol = text.toUpper().left(maxSymbolChars);
    change([&](Json& plan) { plan["symbol"] = models::jsonText(symbol); }, false);
}

void ScaleUpPageState::editNote(int phase, int trade, const QString& text)
{
    // Tested first because indexing a JSON array past its end through a mutable reference would
    // fill it up with null entries.
    if (!tradeAt(phase, trade))
        return;
    const QString note = text.left(maxNoteChars);
    change([&](Json& plan) { plan["phases"][phase]["trades"][trade]["note"] = models::jsonText(note); }, false);
}

void ScaleUpPageState::chooseRounding(const QString& rounding)
{
    change([&](Json& plan) { plan["rounding"] = models::jsonText(rounding); });
}

void ScaleUpPageState::chooseOutcome(int phase, int trade, const QString& outcome)
{
    // Choosing the outcome a trade already has neither marks the plan unsaved nor sends a request.
    const Json* current = tradeAt(phase, trade);
    if (!current || models::textValue(*current, "outcome", QString()) == outcome)
        return;
    change([&](Json& plan) { plan["phases"][phase]["trades"][trade]["outcome"] = models::jsonText(outcome); });
    // The task is not awaited: a QCoro task starts at once and runs on, and changed() announces
    // its result.
    request(ScaleUpAction::preview);
}

void ScaleUpPageState::addPendingTrade(int phase)
{
    if (!_draft || !draftPhase(phase).is_object())
        return;
    change([&](Json& plan) {
        Json& phaseMap = plan["phases"][phase];
        if (!phaseMap["trades"].is_array())
            phaseMap["trades"] = Json::array();
        Json& list = phaseMap["trades"];
        // A phase without trades has no stop to copy: the new trade starts
        // without one.
        Json stop = nullptr;
        // The stop is copied from the last trade, so after one with a stop of 20 the new trade
        // also starts with 20. The copy is taken before push_back, which may move the list's
        // elements.
        if (!list.empty())
            stop = models::field(list.back(), "stopPips");
        list.push_back(Json{{"stopPips", stop}, {"outcome", "pending"}, {"note", ""}});
    });
    request(ScaleUpAction::preview);
}

void ScaleUpPageState::removeTrade(int phase, int trade)
{
    if (!tradeAt(phase, trade))
        return;
    // Removal shifts the later trades down: without trade 5, the former trade 6 answers to index
    // 5. The generation rises before change() so that listeners of changed() already see the new
    // number.
    ++_planGeneration;
    change([&](Json& plan) {
        Json& list = plan["phases"][phase]["trades"];
        list.erase(list.begin() + trade);
    });
    request(ScaleUpAction::preview);
}

void ScaleUpPageState::setCompare(bool compare)
{
    if (_compare == compare)
        return;
    _compare = compare;
    Q_EMIT changed();
}

void ScaleUpPageState::selectPhase(int phase)
{
    if (phase < 0 || phase >= planPhases() || phase == _selectedPhase)
        return;
    _selectedPhase = phase;
    Q_EMIT changed();
}

int ScaleUpPageState::planPhases() const
{
    if (!_draft)
        return 0;
    const Json& phases = models::field(*_draft, "phases");
    // Capped at phaseCount: a draft with six phases gives 4, one with three gives 3.
    return phases.is_array() ? int(std::min<std::size_t>(phases.size(), phaseCount)) : 0;
}

// The reference points into _draft and holds only until the next edit or reply changes it.
const Json& ScaleUpPageState::draftPhase(int phase) const
{
    if (!_draft || phase < 0)
        return nullJson();
    const Json& phases = models::field(*_draft, "phases");
    if (!phases.is_array() || std::size_t(phase) >= phases.size() || !phases[phase].is_object())
        return nullJson();
    return phases[phase];
}

const Json& ScaleUpPageState::projectionPhase(int phase) const
{
    const Json& phases = models::field(_projection, "phases");
    if (phase < 0 || !phases.is_array() || std::size_t(phase) >= phases.size() || !phases[phase].is_object())
        return nullJson();
    return phases[phase];
}

QList<Json> ScaleUpPageState::trades(int phase) const
{
    QList<Json> list;
    const Json& trades = models::field(draftPhase(phase), "trades");
    if (trades.is_array())
        for (const Json& trade : trades)
            list.append(trade);
    return list;
}

int ScaleUpPageState::pendingCount(int phase) const
{
    int count = 0;
    for (const Json& trade : trades(phase))
        count += models::isText(models::field(trade, "outcome"), "pending") ? 1 : 0;
    return count;
}

std::optional<int> ScaleUpPageState::firstPending(int phase) const
{
    const QList<Json> list = trades(phase);
    for (int i = 0; i < list.size(); ++i)
        if (models::isText(models::field(list[i], "outcome"), "pending"))
            return i;
    return std::nullopt;
}

bool ScaleUpPageState::targetReached(int phase) const
{
    return models::isTrue(projectionPhase(phase), "targetReached");
}

bool ScaleUpPageState::canAdd(int phase) const
{
    // While stale, the projection's answer belongs to an earlier draft, so adding waits for a new
    // calculation.
    return !_stale && models::isTrue(projectionPhase(phase), "canAddTrade");
}

// The first five trades (indexes 0 to 4) stay, and so does a trade with a decided outcome. With
// trades 5 and 6 both pending, either may go; if 6 alone is pending, it may go only when the
// projection allows no further trade.
bool ScaleUpPageState::offersRemoval(int phase, int trade) const
{
    const QList<Json> list = trades(phase);
    if (trade < workbookTrades || trade >= list.size() || _stale)
        return false;
    if (!models::isText(models::field(list[trade], "outcome"), "pending"))
        return false;
    return pendingCount(phase) > 1 || !canAdd(phase);
}

std::optional<EquitySeries> ScaleUpPageState::series(int phase) const
{
    const Json& rows = models::field(projectionPhase(phase), "rows");
    if (!rows.is_array() || rows.empty())
        return std::nullopt;
    // Every series starts at the opening balance, so five rows give six points. A missing number
    // is drawn as 0.
    const double opening = models::number(draftPhase(phase), "openingBalance").value_or(0);
    EquitySeries series;
    for (const char* key : {"balance", "winBalance", "lossBalance"}) {
        QList<double> values{opening};
        for (const Json& row : rows)
            values.append(models::number(row, key).value_or(0));
        series.append(values);
    }
    return series;
}

double ScaleUpPageState::chartTarget(int phase) const
{
    if (const std::optional<double> target = models::number(projectionPhase(phase), "targetBalance"))
        return *target;
    return models::number(draftPhase(phase), "openingBalance").value_or(0);
}

QString ScaleUpPageState::decimalText(const Json& value)
{
    const std::optional<double> number = models::number(value);
    if (!number)
        return {};
    // Below 1e15 a double holds whole numbers exactly and the cast to qint64 cannot overflow. So
    // 20.0 becomes "20", while 0.5 stays "0.5".
    if (std::trunc(*number) == *number && std::abs(*number) < 1e15)
        return QString::number(qint64(*number));
    return QString::number(*number, 'g', QLocale::FloatingPointShortest);
}

Json ScaleUpPageState::decimalValue(const QString& text)
{
    bool ok = false;
    // The C locale keeps the point as decimal sign whatever the system language. Texts such as
    // "inf" or "nan" can parse as numbers, hence the finite test.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return nullptr;
    // Stored as an integer, so " 20.0 " goes into the plan as 20 and "2.5" as 2.5; "abc" and an
    // empty text have already returned null.
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return qint64(value);
    return value;
}

Json* ScaleUpPageState::tradeAt(int phase, int trade)
{
    // An object here also proves that _draft is set and the phase index is in range, which the
    // dereference below needs. The returned pointer is valid until the trade list changes.
    if (!draftPhase(phase).is_object() || trade < 0)
        return nullptr;
    Json& list = (*_draft)["phases"][phase]["trades"];
    if (!list.is_array() || std::size_t(trade) >= list.size() || !list[trade].is_object())
        return nullptr;
    return &list[trade];
}

} // namespace velk::ui::scale_up

#include "moc_scale_up_state.cpp"
