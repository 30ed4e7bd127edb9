// Open broker positions on the terminal's charts: what a tap or a drop on a
// position line becomes, the guards that keep a stale, changed or foreign
// position from being reviewed or confirmed, the protection draft the native
// chart shows, and the confirmation panel that sends the confirmed change.
// Nothing here sends to the broker: the panel and the trade sheet do, once,
// through their own guarded send.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"
#include "workspace/ui/chart_tools/trade_sheets.h"

#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

// Lines within this distance of the pointer are hit.
constexpr double chartPositionHitBand = 14;
// The band left of the price axis where a tap on the entry line closes.
constexpr double chartPositionCloseBand = 26;

// Positions are shown unless the preference is literally false, so preferences without the key
// show them.
bool chartPositionsShown(const Json& prefs)
{
    return models::field(models::field(prefs, "manual"), "showPositions") != Json(false);
}

// Two positions without a ticket do not count as the same one. Otherwise a draft for one could be
// laid over any other that lacks a ticket.
bool chartPositionSameTicket(const Json& a, const Json& b)
{
    const Json& left = models::field(a, "ticket");
    return !left.is_null() && models::sameJson(left, models::field(b, "ticket"));
}

// A position without a ticket gives an empty string here, unlike chartPositionSameTicket(), which
// refuses such a match.
QString chartPositionTicket(const Json& position)
{
    return models::textValue(position, "ticket", QString());
}

// Set: present and not null.
bool chartPositionHas(const Json& map, std::string_view key)
{
    return !models::field(map, key).is_null();
}

// Maps a price to a pixel row, with the highest price at the top. For a range of 100 to 200 on a
// height of 400, a price of 175 gives 400 - 0.75 * 400 = 100. A range without extent gives the
// middle, which avoids a division by zero.
double chartPositionLineY(const ChartGeometry& geometry, double price)
{
    const double span = geometry.max() - geometry.min();
    const double height = geometry.height();
    return span > 0 ? height - (price - geometry.min()) / span * height : height / 2;
}

} // namespace

// Finds the position line under a point. The first match in list order wins, with the entry tested
// before stop and target, and not the nearest line. With an entry at y 100 and a stop at y 110, a
// tap at y 112 hits the entry, as 12 is less than 14. With protectionOnly the entry line is left
// out.
std::optional<Json> TerminalPageState::_tradeHit(const ChartGeometry& geometry, QPointF point, bool protectionOnly)
{
    if (!chartPositionsShown(_prefs) || point.x() < 0 || point.x() > geometry.width()) {
        return std::nullopt;
    }
    static const std::vector<std::string_view> allLevels{"openPrice", "stopLoss", "takeProfit"};
    static const std::vector<std::string_view> protectionLevels{"stopLoss", "takeProfit"};
    const std::vector<std::string_view>& levels = protectionOnly ? protectionLevels : allLevels;
    for (std::size_t index = 0; index < _positions.size(); ++index) {
        const Json& position = _positions[index];
        if (!position.is_object() || !chartPositionHas(position, "identifier")) {
            continue;
        }
        // The test runs on a copy that carries the draft's levels, so a line is hit where the
        // draft has moved it.
        Json tested = position;
        if (_positionDraft && chartPositionSameTicket(models::field(*_positionDraft, "position"), position)) {
            if (const std::optional<double> stop = models::number(*_positionDraft, "stop")) {
                tested["stopLoss"] = *stop;
            }
            if (const std::optional<double> target = models::number(*_positionDraft, "target")) {
                tested["takeProfit"] = *target;
            }
        }
        for (const std::string_view level : levels) {
            const std::optional<double> price =
                positionChartPrice(tested, level, index == 0, geometry.min(), geometry.max());
            // A level without a price, or with one of zero or less, has no line to hit.
            if (!price || *price <= 0) {
                continue;
            }
            if (std::abs(chartPositionLineY(geometry, *price) - point.y()) < chartPositionHitBand) {
                // The position goes out as it is in the list, without the draft's levels, while
                // the price is the one of the line that was hit.
                return Json{{"position", position}, {"level", std::string(level)}, {"price", *price}};
            }
        }
    }
    return std::nullopt;
}

// Turns a hit into an action. On a plot 800 wide, a tap on the entry line at x 774 or more asks to
// close; other taps ask to modify. The geometry is a reference, so it is read only before the
// coroutine can suspend.
QCoro::Task<void> TerminalPageState::_tradeTap(const ChartGeometry& geometry, Json hit, double x)
{
    const bool entry = models::isText(models::field(hit, "level"), "openPrice");
    const bool closing = entry && x >= geometry.width() - chartPositionCloseBand;
    const double price = models::number(hit, "price").value_or(0);
    co_await _positionAction(models::object(hit, "position"),
                             closing ? QStringLiteral("close") : QStringLiteral("modify"),
                             chartPositionLineY(geometry, price));
}

QCoro::Task<void> TerminalPageState::_tradeDrop(const ChartGeometry& geometry, Json position, QString level,
                                                double price)
{
    // Both levels are filled in, but _positionAction() takes over only the one named by level. The
    // other follows from an earlier draft or is left out.
    Json protection = Json::object();
    protection["stop"] = level == u"stopLoss" ? Json(price) : models::field(position, "stopLoss");
    protection["target"] = level == u"takeProfit" ? Json(price) : models::field(position, "takeProfit");
    // Worked out before the co_await, because the geometry reference need not live until the
    // coroutine resumes.
    const double anchorY = chartPositionLineY(geometry, price);
    co_await _positionAction(std::move(position), QStringLiteral("modify"), anchorY, std::move(level),
                             std::move(protection));
}

// Has two outcomes. A change without new levels opens the position ticket and waits for it, while
// a close or a dropped level becomes a draft that the confirmation panel shows. Nothing happens
// while a confirmation is busy, so a draft that is being sent is not replaced.
QCoro::Task<void> TerminalPageState::_positionAction(Json position, QString action, std::optional<double> anchorY,
                                                     std::optional<QString> level, std::optional<Json> protection)
{
    if (_confirmBusy || !shown()) {
        co_return;
    }
    if (!protection && action != u"close") {
        // The ticket itself asks for everything a change needs; no pending action.
        if (!_trading || !store()) {
            qWarning("The position ticket needs the workspace trading client.");
            co_return;
        }
        QPointer<TerminalPageState> self(this);
        // While the ticket is open the page counts as suspended, which also makes
        // _reviewNativePosition() and _nativeDraftContextCurrent() refuse.
        _suspended = true;
        rebuild();
        try {
            co_await chart_tools::positionTradeSheet(_viewContext.data(), _inputs.store, *_trading, _instrument,
                                                     std::move(position), std::move(action));
        } catch (const std::exception& failure) {
            qWarning("The position ticket failed: %s", failure.what());
        }
        // The page can be deleted or hidden while the ticket is open, so self is tested before any
        // member is touched.
        if (self && self->shown()) {
            self->_suspended = false;
            self->rebuild();
        }
        co_return;
    }

    // This draft comes without a broker identity. One left from a native review would make the
    // native checks judge a draft they do not belong to.
    _draftIdentity.reset();
    Json next{{"id", workspace::commandId().toStdString()}, {"position", position}, {"action", action.toStdString()}};
    if (anchorY) {
        next["anchorY"] = *anchorY;
    }
    if (_positionDraft) {
        const Json& previous = models::field(*_positionDraft, "position");
        // Earlier changes are kept only for the same ticket with the same stop and target as
        // before. Dropping the stop and then the target thus keeps both, but if either level has
        // changed in the position meanwhile, the old draft's values are dropped.
        const bool unchanged = chartPositionSameTicket(previous, position)
                               && models::sameJson(models::field(previous, "stopLoss"), models::field(position, "stopLoss"))
                               && models::sameJson(models::field(previous, "takeProfit"),
                                                   models::field(position, "takeProfit"));
        if (unchanged) {
            for (const std::string_view key : {std::string_view("stop"), std::string_view("target")}) {
                if (chartPositionHas(*_positionDraft, key)) {
                    next[std::string(key)] = models::field(*_positionDraft, key);
                }
            }
        }
    }
    if (protection && level) {
        if (*level == u"stopLoss") {
            next["stop"] = models::field(*protection, "stop");
        } else if (*level == u"takeProfit") {
            next["target"] = models::field(*protection, "target");
        }
    }
    // Must follow the block above, whose references point into the old draft.
    _positionDraft = std::move(next);
    rebuild();
}

// Starts a draft from the native chart, whose copy of the position may be behind. It goes on only
// if the broker identity matches, the position is fresh, its ticket is still listed and its terms
// equal those of the listed record. Each failed test returns silently and leaves the present draft
// as it is.
void TerminalPageState::_reviewNativePosition(const NativeBrokerPosition& position, const QString& action,
                                              std::optional<Json> protection)
{
    if (!shown() || !_inputs.active || _replay || _suspended || _confirmBusy || _browsing || _showingSaved
        || _accessDenied || !store()) {
        return;
    }
    const std::optional<workspace::NativeChartIdentity> broker = nativeBrokerIdentity();
    if (!broker || *broker != position.identity()) {
        return;
    }
    const qint64 now = store()->clock().nowMillis();
    if (!position.fresh(now)) {
        return;
    }
    const auto record = std::find_if(_positions.begin(), _positions.end(), [&](const Json& entry) {
        return chartPositionTicket(entry) == position.ticket();
    });
    if (record == _positions.end()) {
        return;
    }
    // The listed record is read again and used from here on, so the draft rests on the page's
    // current data and not on the chart's copy.
    const std::optional<NativeBrokerPosition> current = NativeBrokerPosition::read(*record, *broker);
    if (!current || current->terms() != position.terms() || !current->fresh(now)) {
        return;
    }
    const bool modify = action == u"modify";
    // A missing tick counts as 0, so a change without a positive tick is refused. Closing does not
    // need one.
    if (modify && current->tick().value_or(0) <= 0) {
        return;
    }

    // Earlier input is carried over only from a modify draft of the same broker whose position has
    // the same terms. A close draft or changed terms start afresh.
    Json carried = Json::object();
    if (modify && _positionDraft && models::isText(models::field(*_positionDraft, "action"), "modify")
        && _draftIdentity && *_draftIdentity == *broker) {
        const std::optional<NativeBrokerPosition> previous =
            NativeBrokerPosition::read(models::field(*_positionDraft, "position"), *broker);
        if (previous && previous->terms() == current->terms()) {
            for (const char* key : {"stop", "target", "stopText", "targetText"}) {
                if (chartPositionHas(*_positionDraft, key)) {
                    carried[key] = models::field(*_positionDraft, key);
                }
            }
        }
    }

    _draftIdentity = broker;
    Json next{{"id", workspace::commandId().toStdString()}, {"position", current->record()},
              {"action", action.toStdString()}};
    if (modify) {
        // The order of precedence is the new protection, then the earlier draft, then the
        // position's own level. If the draft holds a stop of 95 and the chart sends a target of
        // 120, the result has stop 95 and target 120.
        next["stop"] = carried.contains("stop") ? carried["stop"] : Json(current->stop());
        next["target"] = carried.contains("target") ? carried["target"] : Json(current->target());
        for (const char* key : {"stopText", "targetText"}) {
            if (carried.contains(key)) {
                next[key] = carried[key];
            }
        }
        if (protection && protection->is_object()) {
            for (auto entry = protection->begin(); entry != protection->end(); ++entry) {
                next[entry.key()] = entry.value();
            }
            if (const std::optional<double> stop = models::number(*protection, "stop")) {
                // The text is written anew together with the number; otherwise the text carried
                // over from the earlier draft would still show the old price.
                next["stopText"] = models::numberText(*stop).toStdString();
            }
            if (const std::optional<double> target = models::number(*protection, "target")) {
                next["targetText"] = models::numberText(*target).toStdString();
            }
        }
    }
    _positionDraft = std::move(next);
    rebuild();
}

void TerminalPageState::_reviewNativeProtection(const NativeProtectionReview& review)
{
    // Refuses NaN, infinity and negative prices. Zero passes.
    if (!std::isfinite(review.price) || review.price < 0) {
        return;
    }
    Json protection = Json::object();
    // Only the level that was moved is set, so _reviewNativePosition() fills in the other one.
    protection[review.level == NativeProtectionLevel::stopLoss ? "stop" : "target"] = review.price;
    _reviewNativePosition(review.position, QStringLiteral("modify"), std::move(protection));
}

// Selecting another position drops the pending draft, while selecting the draft's own position
// keeps what was entered. During a busy confirmation the selection has no effect.
void TerminalPageState::_selectNativePosition(const NativeBrokerPosition& position)
{
    if (_confirmBusy) {
        return;
    }
    if (!_positionDraft || chartPositionTicket(models::field(*_positionDraft, "position")) != position.ticket()) {
        _positionDraft.reset();
        _draftIdentity.reset();
        rebuild();
    }
}

// Tells whether a draft from the native chart still belongs to what the page shows. It is false
// for a draft without an identity, so the hooks test for that case before they call it.
bool TerminalPageState::_nativeDraftContextCurrent()
{
    if (!shown() || !_inputs.active || _replay || _suspended || _browsing || _showingSaved || _accessDenied
        || !_draftIdentity || !chartPositionsShown(_prefs)) {
        return false;
    }
    const std::optional<workspace::NativeChartIdentity> broker = nativeBrokerIdentity();
    return broker && *broker == *_draftIdentity;
}

// Gives the native chart the levels to draw for a modify draft. A close draft, an outdated context
// or an unreadable position gives nothing, and a level without a number stays empty.
std::optional<NativeProtectionDraft> TerminalPageState::_nativeProtectionDraft()
{
    if (!_positionDraft || !models::isText(models::field(*_positionDraft, "action"), "modify")
        || !_nativeDraftContextCurrent()) {
        return std::nullopt;
    }
    std::optional<NativeBrokerPosition> position =
        NativeBrokerPosition::read(models::field(*_positionDraft, "position"), *_draftIdentity);
    if (!position) {
        return std::nullopt;
    }
    return NativeProtectionDraft{std::move(*position), models::number(*_positionDraft, "stop"),
                                 models::number(*_positionDraft, "target")};
}

// Runs the checks of the review again at confirmation time, because the position may have changed,
// gone stale or left the list since the draft was made. Changing it also needs a positive tick;
// closing does not.
bool TerminalPageState::_nativeDraftCanConfirm()
{
    if (!_positionDraft || !_nativeDraftContextCurrent() || !store()) {
        return false;
    }
    const std::optional<NativeBrokerPosition> pending =
        NativeBrokerPosition::read(models::field(*_positionDraft, "position"), *_draftIdentity);
    if (!pending) {
        return false;
    }
    const auto record = std::find_if(_positions.begin(), _positions.end(), [&](const Json& entry) {
        return chartPositionTicket(entry) == pending->ticket();
    });
    if (record == _positions.end()) {
        return false;
    }
    const std::optional<NativeBrokerPosition> current = NativeBrokerPosition::read(*record, *_draftIdentity);
    if (!current || current->terms() != pending->terms() || !current->fresh(store()->clock().nowMillis())) {
        return false;
    }
    return models::isText(models::field(*_positionDraft, "action"), "close") || current->tick().value_or(0) > 0;
}

bool TerminalPageState::_positionConfirmShown()
{
    if (!_positionDraft) {
        return false;
    }
    // A draft without an identity is shown under any broker. One with an identity disappears as
    // soon as the current broker differs or is unknown.
    return !_draftIdentity || _draftIdentity == nativeBrokerIdentity();
}

// The callbacks hold a guarded pointer, since the panel may call them after an answer that arrives
// late. Those that change the page do nothing once it is deleted or no longer shown.
ChartPositionConfirmHooks TerminalPageState::_positionConfirmHooks()
{
    QPointer<TerminalPageState> self(this);
    ChartPositionConfirmHooks hooks;
    hooks.onDraftChanged = [self](const Json& draft) {
        if (self && self->shown()) {
            self->_positionDraft = draft;
            self->rebuild();
        }
    };
    hooks.onBusy = [self](bool busy) {
        if (self && self->shown()) {
            self->_confirmBusy = busy;
            self->rebuild();
        }
    };
    hooks.onPositions = [self](const models::JsonList& positions) {
        if (!self || !self->shown()) {
            return;
        }
        // On a page with a native identity the list is accepted only while the draft's context is
        // current, so an answer that arrives after a change of broker does not replace the new
        // broker's positions.
        if (!self->nativeIdentity() || self->_nativeDraftContextCurrent()) {
            self->_positions = positions;
            self->rebuild();
        }
    };
    hooks.onDismiss = [self] {
        if (self && self->shown()) {
            // Draft, identity and busy flag are cleared together. A busy flag left set would block
            // _positionAction() and the native reviews from then on.
            self->_positionDraft.reset();
            self->_draftIdentity.reset();
            self->_confirmBusy = false;
            self->rebuild();
        }
    };
    // A canvas or blotter action has no identity: the panel's own tests decide.
    hooks.contextCurrent = [self] {
        return !self || !self->_draftIdentity || self->_nativeDraftContextCurrent();
    };
    hooks.canConfirm = [self] {
        return !self || !self->_draftIdentity || self->_nativeDraftCanConfirm();
    };
    return hooks;
}

QRect TerminalPageState::_positionConfirmRect(QSize area, bool nativeChart) const
{
    const int plotHeight = std::max(area.height() - int(ChartGeometry::timeAxisHeight), 1);
    int top = 58;
    if (!nativeChart) {
        const std::optional<double> anchor =
            _positionDraft ? models::number(*_positionDraft, "anchorY") : std::nullopt;
        const double wanted = anchor.value_or(plotHeight / 2.0) - 24;
        // Keeps the panel near the line it belongs to. On a plot 500 high the top lies between 8
        // and 500 - 225 = 275: an anchor of 300 gives 276, limited to 275, and an anchor of 10
        // gives -14, raised to 8. On a very low plot both bounds are 8.
        top = int(std::round(std::clamp(wanted, 8.0, double(std::max(8, plotHeight - 225)))));
    }
    const int width = std::clamp(area.width() - 24, 120, ChartPositionConfirm::panelWidth);
    // On the native chart the top of 58 and a margin of 8 below make up the 66. The minimum of 48
    // keeps the height positive in a tiny area.
    const int height = std::max(area.height() - (nativeChart ? 66 : 16), 48);
    return QRect(8, top, width, height);
}

// Creates, updates or removes the panel to match the draft. The caller must replace its pointer
// with the result, because a panel that is no longer wanted is scheduled for deletion and null is
// returned.
ChartPositionConfirm* TerminalPageState::_hostPositionConfirm(QWidget* area, ChartPositionConfirm* panel,
                                                             bool nativeChart)
{
    if (!_positionConfirmShown() || !store() || !_trading || !area) {
        if (panel) {
            panel->dispose();
            panel->hide();
            panel->deleteLater();
        }
        return nullptr;
    }
    if (!panel) {
        panel = new ChartPositionConfirm(*store(), *_trading, _instrument, *_positionDraft, _positionConfirmHooks(), area);
    } else {
        // An existing panel is given the new draft instead of being built again, so it survives
        // the rebuilds its own hooks cause.
        panel->setInputs(_instrument, *_positionDraft);
    }
    const QRect room = _positionConfirmRect(area->size(), nativeChart);
    panel->setMaximumHeight(room.height());
    // The panel is as high as its content asks for, up to the room available.
    panel->setGeometry(room.x(), room.y(), room.width(), std::min(panel->sizeHint().height(), room.height()));
    panel->raise();
    panel->show();
    return panel;
}

models::JsonList TerminalPageState::_canvasPositions() const
{
    models::JsonList drawn;
    if (!chartPositionsShown(_prefs)) {
        return drawn;
    }
    for (const Json& source : _positions) {
        // Changes go into a copy, so _positions keeps the levels it was given, which later
        // comparisons rely on.
        Json position = source;
        if (_positionDraft && chartPositionSameTicket(models::field(*_positionDraft, "position"), position)) {
            if (const std::optional<double> stop = models::number(*_positionDraft, "stop")) {
                position["stopLoss"] = *stop;
            }
            if (const std::optional<double> target = models::number(*_positionDraft, "target")) {
                position["takeProfit"] = *target;
            }
        }
        // The drag is applied after the draft and so wins. With a stop of 95 in the list, 96 in
        // the draft and 97 under the pointer, the line is drawn at 97. The level is the name of
        // the field that is overwritten.
        if (_dragTarget && chartPositionSameTicket(models::field(*_dragTarget, "position"), position)) {
            const QString level = models::textValue(*_dragTarget, "level", QString());
            if (const std::optional<double> price = models::number(*_dragTarget, "price"); price && !level.isEmpty()) {
                position[level.toStdString()] = *price;
            }
        }
        drawn.push_back(std::move(position));
    }
    return drawn;
}

} // namespace velk::ui::chart_terminal
