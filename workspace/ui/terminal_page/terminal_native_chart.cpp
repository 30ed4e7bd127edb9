// Hosting the interactive chart on the terminal: the options it is handed,
// the layout and per-market drawing stores, the chart-settings templates kept
// in the member's workspace document, the maker-indicator data, and the guard
// that runs before the terminal leaves a chart whose edits may be unsaved.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/market_drawings_velk/velk_market_drawings.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/native_book_overlays/native_book_overlays.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

// What one rendering's callbacks share: the page, its bars, both identities
// at build time and the revision the template load read.
struct NativeChartRendering {
    // A QPointer, so a template callback that outlives the page finds null here instead of a
    // dangling pointer.
    QPointer<TerminalPageState> page;
    workspace::BarList bars;
    std::optional<workspace::NativeChartIdentity> identity;
    std::optional<workspace::NativeChartIdentity> broker;
    // Empty until nativeLoadTemplates has succeeded once, and nativeSaveTemplates refuses to write
    // while it is empty. A document without a revision number is recorded as 0, which counts as
    // loaded.
    std::optional<qint64> templateRevision;
};

QString nativeChartSessionChanged()
{
    return QStringLiteral("The chart session changed.");
}

// The page is still there and still shows a chart of the rendering's owner and session.
bool nativeRenderingCurrent(const NativeChartRendering& rendering)
{
    // A page that still exists but is hidden also counts as out of date.
    if (!rendering.page || !rendering.identity || !rendering.page->shown()) {
        return false;
    }
    const std::optional<workspace::NativeChartIdentity> now = rendering.page->nativeIdentity();
    // Only owner and session are compared, not instrument or timeframe, because the templates
    // belong to the member and not to one market.
    return now && now->owner() == rendering.identity->owner() && now->session() == rendering.identity->session();
}

// Reads the revision from the resource the store already holds, without loading anything. The
// result is empty both when there is no data yet and when the document has no numeric revision.
std::optional<qint64> nativeTemplateRevision(workspace::VelkStore& store)
{
    const std::shared_ptr<workspace::Resource> resource = store.resource(QStringLiteral("doc:chart-settings"));
    if (!resource->data) {
        return std::nullopt;
    }
    const std::optional<double> revision = models::number(*resource->data, "revision");
    // JSON numbers arrive as doubles, so a fraction is cut off before the conversion: 7.9 gives 7.
    return revision ? std::optional<qint64>(qint64(std::trunc(*revision))) : std::nullopt;
}

// Takes the shared rendering by value, so the coroutine keeps it alive across the wait even if the
// chart drops the callback that started it. Throws ChartStateError when the page or its session is
// no longer the one the chart was built for.
QCoro::Task<workspace::NativeChartSettingsDocument> nativeLoadTemplates(std::shared_ptr<NativeChartRendering> rendering)
{
    // Held through a QPointer because the store may be destroyed during the wait below; it is
    // tested again afterwards for that reason.
    QPointer<workspace::VelkStore> store;
    if (rendering->page) {
        store = rendering->page->inputs().store;
    }
    if (!store || !nativeRenderingCurrent(*rendering)) {
        throw workspace::ChartStateError(nativeChartSessionChanged());
    }
    co_await store->loadDocument(QStringLiteral("chart-settings"), true);
    // The same check as before the wait: the page may have been hidden or the session changed
    // while the document was loading, and the templates must not reach a chart of another session.
    if (!store || !nativeRenderingCurrent(*rendering)) {
        throw workspace::ChartStateError(nativeChartSessionChanged());
    }
    const std::shared_ptr<workspace::Resource> resource = store->resource(QStringLiteral("doc:chart-settings"));
    // A failed load can be left as an error on the resource, so it is raised here. This comes
    // before the revision is recorded, so a failure leaves the earlier revision in place.
    if (resource->error) {
        throw *resource->error;
    }
    // Falling back to 0 lets a member whose document has no revision yet pass the check in
    // nativeSaveTemplates and save for the first time.
    rendering->templateRevision = nativeTemplateRevision(*store).value_or(0);
    co_return workspace::NativeChartSettingsDocument::read(store->document(QStringLiteral("chart-settings")));
}

// Writes the whole document on top of the revision the last load or save recorded in the shared
// rendering, then moves that revision forward so that several saves can follow one load.
QCoro::Task<void> nativeSaveTemplates(std::shared_ptr<NativeChartRendering> rendering,
                                      workspace::NativeChartSettingsDocument document)
{
    QPointer<workspace::VelkStore> store;
    if (rendering->page) {
        store = rendering->page->inputs().store;
    }
    if (!store || !nativeRenderingCurrent(*rendering)) {
        throw workspace::ChartStateError(nativeChartSessionChanged());
    }
    if (!rendering->templateRevision) {
        throw workspace::ChartStateError(QStringLiteral("Load the latest templates before saving."));
    }
    // Copied before the wait because the rendering is shared and a load finishing meanwhile could
    // change it. The fallback below has to count from the revision this save was based on.
    const qint64 loaded = *rendering->templateRevision;
    co_await store->saveDocument(QStringLiteral("chart-settings"), document.toJson(), loaded);
    // Prefers the revision the store holds after the save. If the store is gone or has no number,
    // one step is assumed: a save based on 4 records 5. When saveDocument throws, this is not
    // reached and the old revision stays.
    std::optional<qint64> saved = store ? nativeTemplateRevision(*store) : std::nullopt;
    rendering->templateRevision = saved.value_or(loaded + 1);
}

// The drawn glyphs of the leading buttons.
void nativeIndicatorsGlyph(QPainter& painter, const QRectF& box, const QColor& color)
{
    QPainterPath wave;
    const double w = box.width();
    const double h = box.height();
    // All points are fractions of the box, so the wave scales with the icon. The first control
    // point pulls the curve up and the second pulls it down, which gives the S shape.
    wave.moveTo(box.left() + 0.12 * w, box.top() + 0.70 * h);
    wave.cubicTo(box.left() + 0.35 * w, box.top() + 0.10 * h, box.left() + 0.55 * w, box.top() + 0.95 * h,
                 box.left() + 0.88 * w, box.top() + 0.30 * h);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(wave);
}

void nativeLabelsGlyph(QPainter& painter, const QRectF& box, const QColor& color)
{
    // In a 20 by 20 box the insets leave a tag 12.8 wide and 8 high, centred.
    const QRectF tag = box.adjusted(box.width() * 0.18, box.height() * 0.3, -box.width() * 0.18, -box.height() * 0.3);
    painter.setPen(QPen(color, 1.6));
    painter.drawRoundedRect(tag, 2, 2);
    painter.drawLine(QPointF(tag.left() + 3, tag.center().y()), QPointF(tag.right() - 3, tag.center().y()));
}

void nativeAboutGlyph(QPainter& painter, const QRectF& box, const QColor& color)
{
    const QRectF ring = box.adjusted(box.width() * 0.18, box.height() * 0.18, -box.width() * 0.18, -box.height() * 0.18);
    painter.setPen(QPen(color, 1.6));
    painter.drawEllipse(ring);
    painter.drawLine(QPointF(ring.center().x(), ring.center().y() - 1), QPointF(ring.center().x(), ring.bottom() - 4));
    // The brush is set only after the ring has been drawn, so this colour fills the dot and not
    // the ring.
    painter.setBrush(color);
    painter.drawEllipse(QPointF(ring.center().x(), ring.top() + 4.5), 1.1, 1.1);
}

// Two triangles pointing back: rewinding to replay the bars.
void nativeReplayGlyph(QPainter& painter, const QRectF& box, const QColor& color)
{
    const double w = box.width();
    const double h = box.height();
    const double top = box.top() + 0.28 * h;
    const double bottom = box.top() + 0.72 * h;
    const double middle = box.top() + 0.5 * h;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Each triangle has its upright edge at `right` and its tip 0.34 of the width further left. In
    // a box 20 wide starting at 0, the edges are at 10.4 and 17.2 and the tips at 3.6 and 10.4, so
    // the second tip touches the first triangle.
    for (const double right : {box.left() + 0.52 * w, box.left() + 0.86 * w}) {
        const QPointF triangle[] = {{right, top}, {right, bottom}, {right - 0.34 * w, middle}};
        painter.drawPolygon(triangle, 3);
    }
}

// Moves the native chart to stored history around `time`.
QCoro::Task<bool> nativeTerminalGoToTime(QPointer<TerminalPageState> page, double time)
{
    if (!page) {
        co_return false;
    }
    QCoro::Task<bool> moving = page->_goToNativeChartTime(time);
    const bool moved = co_await std::move(moving);
    co_return moved;
}

// A free coroutine, so that nothing it uses lives in the chart's copy of the
// callback, which a rebuild may replace while the sheet is open.
QCoro::Task<void> nativeTerminalPriceAlert(QPointer<TerminalPageState> page, double price)
{
    if (page) {
        co_await page->_chartAlerts(price);
    }
}

} // namespace

// Collects the page's present state into one chart description. Positions, flags and settings are
// read once here, so a later change reaches the chart only through another build, while the
// callbacks look the page up through a QPointer when they run. Throws ChartStateError without a
// chart identity; a missing broker identity is allowed and only switches off the live and broker
// parts.
NativeChartCandidate TerminalPageState::_nativeTerminalChart(const workspace::BarList& bars,
                                                             QList<QPointer<QWidget>> leadingActions)
{
    const std::optional<workspace::NativeChartIdentity> identity = nativeIdentity();
    if (!identity) {
        throw workspace::ChartStateError(QStringLiteral("The terminal has no chart identity."));
    }
    const std::optional<workspace::NativeChartIdentity> broker = nativeBrokerIdentity();
    workspace::VelkStore* owner = store();

    // One object is shared by the load and save callbacks, which is how a save learns the revision
    // that a load recorded.
    auto rendering = std::make_shared<NativeChartRendering>();
    rendering->page = this;
    rendering->bars = bars;
    rendering->identity = identity;
    rendering->broker = broker;

    QPointer<TerminalPageState> self(this);
    NativeChartCandidateOptions options;
    options.login = identity->login();
    options.server = identity->server();
    options.liveData = broker.has_value();
    // Unlike liveData this does not depend on a broker identity; browsing, a saved chart or denied
    // access each turn it off.
    options.realtimeAnalysis = !_browsing && !_showingSaved && !_accessDenied;
    options.brokerScope = broker;
    options.symbolName = marketIdentity(_instrument).name;
    options.loadAppearanceTemplates = [rendering] { return nativeLoadTemplates(rendering); };
    options.saveAppearanceTemplates = [rendering](workspace::NativeChartSettingsDocument document) {
        return nativeSaveTemplates(rendering, std::move(document));
    };
    options.onCreatePriceAlert = [self](double price) { return nativeTerminalPriceAlert(self, price); };
    // These two instruments are shown with 3 decimals, every other one with 5.
    const bool threeDigits = _instrument == u"XAU_USD" || _instrument == u"USD_JPY";
    options.precision = threeDigits ? 3 : 5;
    QStringList studies;
    for (const auto& entry : workspace::nativeStudyCatalogue()) {
        studies.append(entry.first);
    }
    options.availableStudyNames = std::move(studies);
    // Passes on what _prepareNativeCompanyData last stored, so that method has to run for these
    // bars first. Without bars the option stays unset.
    if (!bars.isEmpty()) {
        options.companyData = _companyData;
    }
    options.showTitle = _chartFocus || _shellFocus;
    // Every platform this program runs on takes the desktop presentation: the
    // compact chart's market controls, indicator and alert entries and menu
    // sections stay empty.
    options.leadingActions = std::move(leadingActions);
    options.brokerPositions = _nativeBrokerPositions();
    options.brokerInteractionEnabled = _nativeInteractionEnabled(!bars.isEmpty());
    options.onReviewProtection = [self](const NativeProtectionReview& review) {
        if (self) {
            self->_reviewNativeProtection(review);
        }
    };
    options.onReviewClose = [self](const NativeBrokerPosition& position) {
        if (self) {
            self->_reviewNativePosition(position, QStringLiteral("close"));
        }
    };
    options.onReviewEdit = [self](const NativeBrokerPosition& position) {
        if (self) {
            self->_reviewNativePosition(position, QStringLiteral("modify"));
        }
    };
    options.onPositionSelected = [self](const NativeBrokerPosition& position) {
        if (self) {
            self->_selectNativePosition(position);
        }
    };
    options.brokerDraft = _nativeProtectionDraft();
    // The page keeps ownership and the chart gets a plain pointer. _finishNativeEditing flushes
    // this same controller.
    options.controller = _nativeController.get();
    options.layoutRepository = analysisLayouts();
    options.marketDrawings = marketDrawings();
    options.onGoToTime = [self](double time) { return nativeTerminalGoToTime(self, time); };
    // Scrolling back to the first loaded bar asks for older candles.
    options.onVisibleRangeChanged = [self, first = bars.isEmpty() ? std::optional<double>() : std::optional<double>(bars.first().time())](
                                        const workspace::NativeChartTimeRange& range) {
        // `first` is the first bar's time when the chart was built, and is empty without bars, so
        // an empty chart asks for nothing. The _loadingOlder test stops repeated range changes
        // from starting a second request while one is running.
        if (!self || !first || !self->inputs().active || self->_loadingOlder || self->_historyStart) {
            return;
        }
        // With a first bar at 1000, a range starting at 1000 or 990 asks for older candles and one
        // starting at 1010 does not.
        if (double(range.start()) <= *first) {
            static_cast<void>(workspace::AsyncStep::start(self->_older()));
        }
    };

    // Joins the payload counter kept by _prepareNativeCompanyData with the display inputs, so a
    // change in either gives the chart a different revision.
    const QString revision = QString::number(_companyRevision) + u':' + displayCacheInputs();
    return NativeChartCandidate(bars, identity->owner(), identity->accountId(), revision, owner && owner->dark(),
                                _instrument, _timeframe, identity->session(), std::move(options));
}

// Positions are tied to the broker identity, so without one the list is empty.
QList<NativeBrokerPosition> TerminalPageState::_nativeBrokerPositions()
{
    QList<NativeBrokerPosition> read;
    const std::optional<workspace::NativeChartIdentity> broker = nativeBrokerIdentity();
    // Only an explicit false hides the positions; a missing setting counts as shown.
    if (!broker || models::field(models::field(_prefs, "manual"), "showPositions") == Json(false)) {
        return read;
    }
    for (const Json& record : _positions) {
        // A record that cannot be read for this broker identity is left out, and the rest are
        // still shown.
        if (std::optional<NativeBrokerPosition> position = NativeBrokerPosition::read(record, *broker)) {
            read.append(std::move(*position));
        }
    }
    return read;
}

// Every condition has to hold at once. A confirmation in progress also blocks interaction, so a
// second broker action cannot be started from the chart meanwhile.
bool TerminalPageState::_nativeInteractionEnabled(bool haveBars)
{
    return nativeBrokerIdentity().has_value() && haveBars && _inputs.active && !_suspended && !_browsing
           && !_showingSaved && !_accessDenied && !_confirmBusy;
}

// Builds the buttons in the order replay, indicators, labels, about, focus. Tips and enabled
// states are fixed from the page's state at this moment, so they change only when the buttons are
// built again. The list holds QPointers because the widgets belong to `parent` and may be deleted
// with it.
QList<QPointer<QWidget>> TerminalPageState::_nativeLeadingActions(QWidget* parent, int windowWidth)
{
    QList<QPointer<QWidget>> actions;
    QPointer<TerminalPageState> self(this);
    {
        auto* replay = nativeDrawingIconButton(
            nativeReplayGlyph,
            [self] {
                if (self) {
                    static_cast<void>(workspace::AsyncStep::start(self->_startReplay()));
                }
            },
            QStringLiteral("Bar Replay"), 20, {}, parent);
        replay->setObjectName(QStringLiteral("native-chart-start-replay"));
        // Replay needs at least two bars, in addition to the page's own conditions.
        replay->setEnabled(workspace::chartBars(_chart).size() >= 2 && _canStartReplay());
        actions.append(replay);
    }
    const QString library = QStringLiteral("Quenzar Indicators");
    {
        const std::function<void()> open = [self] {
            if (self) {
                static_cast<void>(workspace::AsyncStep::start(self->_originalIndicators()));
            }
        };
        // From a width of 600 there is room for the written label; at 599 the same action becomes
        // an icon with the label as its tip. Both forms are given the same name string.
        if (windowWidth >= 600) {
            QPushButton* button = keyedButton(library, ButtonKind::text, QStringLiteral("native-chart-indicators"));
            button->setParent(parent);
            // The button is also the context object, so the connection ends with it. `open` is
            // captured by copy because the local goes out of scope when this block ends.
            QObject::connect(button, &QPushButton::clicked, button, [open] { open(); });
            actions.append(button);
        } else {
            auto* button = nativeDrawingIconButton(nativeIndicatorsGlyph, open, library, 20, {}, parent);
            button->setObjectName(QStringLiteral("native-chart-indicators"));
            actions.append(button);
        }
    }
    {
        // The tip names what a click will do, not the present state.
        const QString tip =
            _indicatorLabels ? QStringLiteral("Hide indicator labels") : QStringLiteral("Show indicator labels");
        const auto toggle = [self] {
            if (self) {
                self->_toggleIndicatorLabels();
            }
        };
        auto* button = nativeDrawingIconButton(nativeLabelsGlyph, toggle, tip, 20, {}, parent);
        button->setObjectName(QStringLiteral("native-chart-labels"));
        actions.append(button);
    }
    auto* about = nativeDrawingIconButton(
        nativeAboutGlyph,
        [self] {
            if (self) {
                self->_aboutNativeChart();
            }
        },
        QStringLiteral("About the chart"), 20, {}, parent);
    about->setObjectName(QStringLiteral("native-chart-about"));
    actions.append(about);
    // The focus button: four corner brackets.
    const auto focusGlyph = [](QPainter& painter, const QRectF& box, const QColor& color) {
        painter.setPen(QPen(color, 1.6));
        const QRectF r = box.adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15, -box.height() * 0.15);
        // The arm length of each bracket: a box 20 wide leaves an inset square of 14, and so arms
        // of 4.2.
        const double k = r.width() * 0.3;
        painter.drawPolyline(QPolygonF{r.topLeft() + QPointF(0, k), r.topLeft(), r.topLeft() + QPointF(k, 0)});
        painter.drawPolyline(QPolygonF{r.topRight() - QPointF(k, 0), r.topRight(), r.topRight() + QPointF(0, k)});
        painter.drawPolyline(QPolygonF{r.bottomLeft() - QPointF(0, k), r.bottomLeft(), r.bottomLeft() + QPointF(k, 0)});
        painter.drawPolyline(QPolygonF{r.bottomRight() - QPointF(k, 0), r.bottomRight(), r.bottomRight() - QPointF(0, k)});
    };
    auto* focus = nativeDrawingIconButton(
        focusGlyph, [self] { if (self) { static_cast<void>(workspace::AsyncStep::start(self->_fullChart())); } },
        _chartFocus || _shellFocus ? QStringLiteral("Exit chart focus") : QStringLiteral("Focus chart"), 20, {}, parent);
    focus->setObjectName(QStringLiteral("native-chart-focus"));
    actions.append(focus);
    return actions;
}

// Returns a wrapper around the page's layout repository that can also ask for the earlier broker
// binding. That binding is looked up at each call, not stored, so it follows the page's current
// market and account.
std::shared_ptr<workspace::NativeLayoutRepository> TerminalPageState::analysisLayouts()
{
    // The wrapper is kept between calls and replaced once the page holds a different repository;
    // otherwise it would go on using the old one.
    if (!_analysisLayoutStore || _analysisLayoutStore->wrapped() != _layoutRepository) {
        QPointer<TerminalPageState> self(this);
        _analysisLayoutStore = std::make_shared<workspace::NativeAnalysisLayoutRepository>(
            _layoutRepository, [self]() -> std::optional<workspace::NativeChartIdentity> {
                return self ? self->previousAnalysisBinding() : std::nullopt;
            });
    }
    return _analysisLayoutStore;
}

std::shared_ptr<workspace::NativeMarketDrawingsRepository> TerminalPageState::marketDrawings()
{
    // Reused only while the layout repository is the same object, because the device copy's folder
    // is taken from that repository.
    if (_marketDrawingsStore && _marketDrawingsLayouts == _layoutRepository.get()) {
        return _marketDrawingsStore;
    }
    workspace::VelkStore* owner = store();
    // Nothing is cached in this case, so a later call can still create the repository once there
    // is a store.
    if (!owner) {
        return nullptr;
    }
    // The device copy lives in the same application-support folder as the layouts.
    _marketDrawingsStore = std::make_shared<workspace::NativeMarketDrawingsRepository>(
        std::make_shared<workspace::VelkMarketDrawings>(owner->api()), owner->timers(), _layoutRepository->root());
    _marketDrawingsLayouts = _layoutRepository.get();
    return _marketDrawingsStore;
}

// Uses the live broker identity if there is one. Otherwise it rebuilds an identity from a
// remembered login and server, combined with the current instrument, timeframe and session, so
// analysis saved under that broker can still be found while it is not connected.
std::optional<workspace::NativeChartIdentity> TerminalPageState::previousAnalysisBinding()
{
    if (std::optional<workspace::NativeChartIdentity> broker = nativeBrokerIdentity()) {
        return broker;
    }
    workspace::VelkStore* owner = store();
    if (!owner || owner->accountId().isEmpty()) {
        return std::nullopt;
    }
    const QString member = owner->owner();
    const QString accountId = owner->accountId();
    for (const TerminalBrokerBinding& binding : _brokerBindings) {
        // Both member and account must match, so a login remembered for one account is never used
        // for another.
        if (binding.owner == member && binding.accountId == accountId) {
            try {
                return workspace::NativeChartIdentity(member, accountId, _instrument, _timeframe,
                                                      owner->chartSessionGeneration(), binding.login, binding.server);
            } catch (const workspace::ChartError&) {
                // The identity's constructor throws on values it does not accept. That counts as
                // having no binding, and the search ends here without trying later entries.
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Works in two cached steps. The trade history is first turned into book overlays, and these are
// then merged with the reply payload into _companyData. Each step is skipped when its inputs are
// unchanged, so the method can be called on every rebuild.
void TerminalPageState::_prepareNativeCompanyData(const std::shared_ptr<const Json>& payload,
                                                  const workspace::BarList& bars)
{
    const Json& manual = models::field(_prefs, "manual");
    const bool showHistory = models::field(manual, "showHistory") != Json(false);
    Json history = Json::array();
    if (showHistory) {
        for (const Json& trade : _tradeHistory) {
            history.push_back(trade);
        }
    }
    // The last close is compared because the newest bar can change price while the count and both
    // times stay the same. The sizes are compared before std::equal, which would otherwise read
    // past the end of a shorter history.
    const bool sameBook = _nativeBook.bars == bars.constData() && _nativeBook.count == bars.size()
                          && (bars.isEmpty()
                              || (_nativeBook.first == bars.first().time() && _nativeBook.last == bars.last().time()
                                  && _nativeBook.close == bars.last().close()))
                          && _nativeBook.history.size() == history.size()
                          && std::equal(_nativeBook.history.begin(), _nativeBook.history.end(), history.begin());
    if (!sameBook) {
        _nativeBook.bars = bars.constData();
        _nativeBook.count = bars.size();
        _nativeBook.first = bars.isEmpty() ? 0 : bars.first().time();
        _nativeBook.last = bars.isEmpty() ? 0 : bars.last().time();
        _nativeBook.close = bars.isEmpty() ? 0 : bars.last().close();
        _nativeBook.history.assign(history.begin(), history.end());
        _nativeBook.overlays = nativeBookOverlays(bars, Json::array(), history);
        Json bookJson = Json::array();
        for (const Json& overlay : _nativeBook.overlays) {
            bookJson.push_back(overlay);
        }
        // The encoded text is kept so the signature below can detect changed overlays without
        // encoding them again on each call.
        _nativeBook.text = QString::fromUtf8(models::encodeJson(bookJson));
    }
    const models::JsonList& book = _nativeBook.overlays;
    const bool tessary = models::isTrue(_prefs, "tessaryOnChart");
    // Covers the inputs other than the payload itself, so switching tessaryOnChart, for example,
    // changes the ending from ":true" to ":false" and forces a new read.
    const QString signature = displayCacheInputs() + u':' + _nativeBook.text + u':'
                              + (tessary ? QStringLiteral("true") : QStringLiteral("false"));

    // The payload is recognised by its object: the page hands the same object
    // until a new reply replaces it.
    const bool sameSource = _companySource == payload;
    if (sameSource && signature == _companyKey) {
        return;
    }
    // Counts new payload objects only. If a reply raises it to 3 and then just a setting changes,
    // the data is read again but the counter stays at 3.
    if (!sameSource) {
        ++_companyRevision;
    }
    // Keeping the shared pointer also keeps the old payload alive, so a new one cannot appear at
    // the same address and be mistaken for it.
    _companySource = payload;
    _companyKey = signature;

    static const Json noPayload = Json::object();
    const Json& source = payload ? *payload : noPayload;
    // The payload is shared and const, so the additions go into a copy. Anything that is not an
    // object is replaced by an empty one.
    Json copy = source.is_object() ? source : Json::object();
    const Json& quenzar = models::field(_prefs, "quenzar");
    const bool quenzarShown = models::field(_prefs, "quenzarEnabled") != Json(false)
                              && models::field(_prefs, "quenzarOnChart") != Json(false);
    // The two switches count as on when missing and only false turns them off, whereas `ema` has
    // to be true itself. With no switches stored and `ema` true, the result is true.
    copy["nativeShowEma"] = quenzarShown && models::isTrue(quenzar, "ema");
    Json overlays = Json::array();
    const Json& own = models::field(source, "overlays");
    if (own.is_array()) {
        overlays = own;
    }
    // The book overlays go after the payload's own.
    for (const Json& overlay : book) {
        overlays.push_back(overlay);
    }
    copy["overlays"] = std::move(overlays);
    _companyData = std::make_shared<const NativeCompanyChartData>(NativeCompanyChartData::read(copy, bars));
}

// True means the caller may leave the chart. It first tries to flush the edits and asks the member
// only if that reports failure. The page, account or market can change during either wait, so the
// state is compared with the remembered one each time and any difference gives false.
QCoro::Task<bool> TerminalPageState::_finishNativeEditing()
{
    if (!nativeIdentity()) {
        co_return true;
    }
    // A flush is already running for another call, so this one refuses instead of starting a
    // second.
    if (_finishingEdits) {
        co_return false;
    }
    QPointer<TerminalPageState> self(this);
    workspace::VelkStore* owner = store();
    struct Remembered {
        QString member;
        QString accountId;
        QString session;
        QString instrument;
        QString timeframe;
        bool operator==(const Remembered&) const = default;
    };
    // Reads the same five values as they are now, or nothing if the page is gone, hidden or
    // without a store. An empty result never equals the remembered one.
    const auto present = [self]() -> std::optional<Remembered> {
        if (!self || !self->shown() || !self->store()) {
            return std::nullopt;
        }
        workspace::VelkStore* now = self->store();
        return Remembered{now->owner(), now->accountId(), now->chartSessionGeneration(), self->_instrument,
                          self->_timeframe};
    };
    // Taken before the first wait, as the reference for both later comparisons.
    const Remembered remembered{owner->owner(), owner->accountId(), owner->chartSessionGeneration(), _instrument,
                                _timeframe};
    _finishingEdits = true;
    // The page is rebuilt after each change of the flag so that what it shows follows the flag.
    rebuild();

    bool flushed = false;
    try {
        flushed = co_await _nativeController->flush();
    } catch (...) {
        // The error still goes to the caller, but the flag is cleared first, or every later
        // attempt would be refused. The page may have been destroyed during the wait, so it is
        // reached through `self`.
        if (self && self->shown()) {
            self->_finishingEdits = false;
            self->rebuild();
        }
        throw;
    }
    if (!self || !self->shown()) {
        co_return false;
    }
    // If the member switched from one timeframe to another during the flush, the result belongs to
    // a chart no longer shown, so the caller is told not to go on.
    if (present() != remembered) {
        _finishingEdits = false;
        rebuild();
        co_return false;
    }
    _finishingEdits = false;
    rebuild();
    if (flushed) {
        co_return true;
    }
    QCoro::Task<bool> asked = confirmAction(
        _viewContext.data(), QStringLiteral("Native chart changes are not saved"),
        QStringLiteral("Keep this chart open to retain your current edits, or continue without saving them. "
                       "Your original saved layout remains."),
        QStringLiteral("Continue without saving"), QStringLiteral("Keep chart open"));
    const bool leave = co_await std::move(asked);
    if (!leave || !self) {
        co_return false;
    }
    // Agreeing to drop the edits applies only to the chart the question was about, so a change
    // made while the dialog was open cancels the leave.
    co_return present() == remembered;
}

QCoro::Task<void> TerminalPageState::_aboutNativeChart()
{
    auto* dialog = new ActionDialog(_viewContext.data(), QStringLiteral("Native chart"));
    dialog->setObjectName(QStringLiteral("native-chart-about-dialog"));
    dialog->addText(QStringLiteral("Drawings are saved to this chart. Position changes require confirmation on the chart."));
    dialog->addAction(QStringLiteral("Close"), QStringLiteral("native-chart-about-close"), 0, true);
    // Nothing of the page is used after this wait, so the page may go away while the dialog is
    // open.
    co_await awaitActionDialog(dialog);
}

} // namespace velk::ui::chart_terminal
