/*
 * Lets the user ask the service for one historical replay and shows the answer as summary labels
 * and a short list of signal rows. build() creates the widgets once, replay() is the coroutine
 * that changes the busy, error and report fields, and render() copies those fields to the widgets,
 * so a field must be set before render() is called. A generation number ties an answer to the
 * request that asked for it: when the page gets another session or account in between, the late
 * answer no longer matches and is dropped.
 */
#include "app/setup_ui/replay_page.h"

#include "app/setup_ui/setup_page.h"
#include "app/tessary_ui/tessary_widgets.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velk::app {

using account_api::member;

namespace {

// Lucide's arrow-down-right, the sell mark beside the buy mark arrowUpRight.
constexpr char32_t replayArrowDownRight = 57413;

// A checked price as the service wrote it: integers without a fraction, reals
// in their shortest form (the report only holds finite JSON numbers there).
QString replayNumber(const Json& value)
{
    return models::qText(value.dump());
}

QString replayStamp(qint64 seconds)
{
    // The report counts whole seconds since the Unix epoch. Building the time in UTC gives
    // cambodiaStamp a fixed instant, whatever time zone the computer is set to.
    return models::cambodiaStamp(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

// Takes its colours from the theme of context, while parent owns the row. The signal must already
// be checked: side has to be a string and closedAt an integer, because the get calls below have no
// fallback for another type.
QWidget* replaySignalRow(const Json& signal, QWidget* context, QWidget* parent)
{
    // Anything other than exactly "buy" gets the sell arrow and the red tone.
    const bool buy = member(signal, "side") == Json("buy");
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("replay-signal"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    auto* arrow = new ui::IconGlyph(buy ? ui::icons::arrowUpRight : replayArrowDownRight, 20,
                                    ui::velkTone(context, buy ? ui::accent::green : ui::accent::red), row);
    arrow->setObjectName(buy ? QStringLiteral("replay-buy-arrow") : QStringLiteral("replay-sell-arrow"));
    layout->addWidget(arrow, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString side = models::qText(member(signal, "side").get<std::string>()).toUpper();
    texts->addWidget(tessaryLabel(side + QStringLiteral(" · entry ") + replayNumber(member(signal, "entry")),
                                  ui::TextRole::titleSmall, row, "replay-signal-title"));
    QLabel* detail = tessaryLabel(QStringLiteral("SL ") + replayNumber(member(signal, "stop")) + QStringLiteral(" · TP ")
                                      + replayNumber(member(signal, "target")) + u'\n'
                                      + replayStamp(member(signal, "closedAt").get<qint64>()),
                                  ui::TextRole::bodySmall, row, "replay-signal-detail");
    ui::setTextColour(detail, ui::themeOf(context).muted());
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

std::vector<Json> replayShownSignals(const TessaryReplayReport& report)
{
    const std::vector<Json>& all = report.signalList();
    std::vector<Json> shown;
    // Walks from the back. With 15 signals it takes index 14 down to index 3; with 5 it stops at
    // rend() after index 0, and an empty list gives an empty result.
    for (auto it = all.rbegin(); it != all.rend() && shown.size() < 12; ++it) {
        shown.push_back(*it);
    }
    return shown;
}

TessaryReplayPage::TessaryReplayPage(const VelkNativeSetupApi& api, AuthSession session, AccountCatalog catalog,
                                     VelkAccount account, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _api(&api), _session(std::move(session)), _catalog(std::move(catalog)),
      _account(std::move(account)), _onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("tessary-replay-page"));
    // build() has to come first, since render() uses the widget pointers without checking them.
    build();
    render();
}

TessaryReplayPage::~TessaryReplayPage()
{
    // Moves the number on so that a replay still waiting for its answer no longer matches, beside
    // the QPointer test that covers the time after destruction.
    ++_generation;
}

void TessaryReplayPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // These widgets start without a parent; the scaffold adds them to its layouts, which makes
    // them part of the page and settles who deletes them.
    QList<QWidget*> children;
    children << tessaryLabel(QStringLiteral("Check the saved rules on completed candles."), ui::TextRole::headlineSmall,
                             nullptr, "replay-heading");
    children << tessaryLabel(QStringLiteral("Velk runs the original company engine on historical candle prefixes. Each "
                                            "close sees only the data available then. This is a signal replay; it "
                                            "sends no real orders and changes no trading settings."),
                             ui::TextRole::bodyMedium, nullptr, "replay-lead");
    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("replay-progress"));
    // A range from 0 to 0 turns the bar into a moving busy indicator, as the length of a replay is
    // not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    children << _progress;
    _replay = tessaryButton(QStringLiteral("Replay saved Tessary"), replay_page_keys::replay, ui::ButtonKind::filled,
                            nullptr);
    _replay->setIcon(ui::glyphIcon(ui::icons::rotateCcwClock, Qt::white));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(_replay, &QPushButton::clicked, this, [this] { (void)replay(); });
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(_replay);
    buttonLayout->addStretch(1);
    children << buttonRow;
    _errorLabel = tessaryLabel(QString(), ui::TextRole::bodyMedium, nullptr, replay_page_keys::error);
    ui::setTextColour(_errorLabel, ui::velkTone(false, ui::accent::red));
    children << _errorLabel;

    _reportBox = new QWidget;
    _reportBox->setObjectName(QString::fromLatin1(replay_page_keys::report));
    auto* reportColumn = new QVBoxLayout(_reportBox);
    reportColumn->setContentsMargins(0, 4, 0, 0);
    reportColumn->setSpacing(6);
    _title = tessaryLabel(QString(), ui::TextRole::titleMedium, _reportBox, replay_page_keys::title);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    reportColumn->addWidget(_title);
    _counts = tessaryLabel(QString(), ui::TextRole::bodyMedium, _reportBox, replay_page_keys::counts);
    reportColumn->addWidget(_counts);
    _window = tessaryLabel(QString(), ui::TextRole::bodySmall, _reportBox, replay_page_keys::window);
    reportColumn->addWidget(_window);
    _coverage = tessaryLabel(QString(), ui::TextRole::bodyMedium, _reportBox, replay_page_keys::coverage);
    reportColumn->addWidget(_coverage);
    _rows = new QWidget(_reportBox);
    _rows->setObjectName(QString::fromLatin1(replay_page_keys::rows));
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 4, 0, 0);
    _rowsLayout->setSpacing(0);
    reportColumn->addWidget(_rows);
    children << _reportBox;

    const QPointer<TessaryReplayPage> self(this);
    // With false the scaffold puts the children together into one content card instead of straight
    // into its column.
    _scaffold = new SetupScaffold(false, QStringLiteral("Tessary · historical replay"), _account,
                                  [self] {
                                      if (self && self->_onBack) {
                                          self->_onBack();
                                      }
                                  },
                                  children, this);
    outer->addWidget(_scaffold);
}

void TessaryReplayPage::render()
{
    _progress->setVisible(_busy);
    _replay->setEnabled(!_busy);
    _errorLabel->setVisible(_error.has_value());
    // Compares with the text the label still holds, so several renders of one error send a single
    // alert to a screen reader.
    if (_error && _errorLabel->text() != *_error) {
        _errorLabel->setText(*_error);
        _errorLabel->setAccessibleName(*_error);
        QAccessibleEvent alert(_errorLabel, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    _reportBox->setVisible(_report.has_value());
    // Rebuilds the labels and rows once for a generation. The first replay raises _generation from
    // 0 to 1, so its report finds 1 against 0 and is drawn; later renders find 1 against 1 and
    // leave the rows alone.
    if (_report && _shownGeneration != _generation) {
        _shownGeneration = _generation;
        renderReport();
    }
}

void TessaryReplayPage::renderReport()
{
    const TessaryReplayReport& report = *_report;
    const auto whole = [](qint64 value) { return QString::number(value); };
    _title->setText(report.instrument() + QStringLiteral(" · ") + report.timeframe()
                    + QStringLiteral(" · saved revision ") + whole(report.revision()));
    // Counts the full signal list, so the text may say 40 setups while the rows below stop at
    // twelve.
    _counts->setText(whole(report.closes()) + QStringLiteral(" candle closes replayed · ") + whole(report.warmup())
                     + QStringLiteral(" warm-up candles · ") + QString::number(report.signalList().size())
                     + QStringLiteral(" qualifying setups"));
    _window->setText(replayStamp(report.from()) + QStringLiteral(" to ") + replayStamp(report.to()));
    _coverage->setText(report.signalList().empty()
                           ? QStringLiteral("No qualifying setup occurred in this replay window. This does not "
                                            "establish positive signal coverage.")
                           : QStringLiteral("These setups were detected at their historical candle close. Live entry "
                                            "still requires current broker and risk checks."));
    // takeAt() hands over the layout item but deleting that item leaves its widget alive, so both
    // are deleted. A null item means the layout is empty.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Json& signal : replayShownSignals(report)) {
        _rowsLayout->addWidget(replaySignalRow(signal, this, _rows));
    }
}

QCoro::Task<void> TessaryReplayPage::replay()
{
    if (_busy) {
        co_return;
    }
    // Taken before the first wait; the checks after it compare this copy with the member.
    const quint64 generation = ++_generation;
    _busy = true;
    _error.reset();
    _report.reset();
    // Shows the busy bar and hides the former report and error before the request starts.
    render();

    // The coroutine keeps its own copies, because during the wait the page may be destroyed or
    // setConfiguration() may replace the members.
    const QPointer<TessaryReplayPage> self(this);
    const VelkNativeSetupApi* api = _api;
    const AuthSession session = _session;
    const AccountCatalog catalog = _catalog;
    const VelkAccount account = _account;
    const auto settle = [&] {
        // self must be tested first: once the page is gone, reading _generation would touch freed
        // memory. A stale run leaves _busy alone, since it then belongs to a newer state.
        if (self && generation == _generation) {
            _busy = false;
            render();
        }
    };
    try {
        auto task = api->replay(session, catalog, account);
        TessaryReplayReport report = co_await std::move(task);
        if (self && generation == _generation) {
            _report = std::move(report);
        }
    } catch (const AuthFailure& failure) {
        if (self && generation == _generation) {
            _error = failure.error();
        }
    } catch (...) {
        // Clears busy before the exception leaves; otherwise the button would stay disabled.
        settle();
        throw;
    }
    settle();
}

void TessaryReplayPage::setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account)
{
    // Both comparisons must run before the moves below, or the new values would be compared with
    // themselves.
    const bool sameSession = session == _session;
    const bool sameAccount = account.sameAccount(_account);
    _session = std::move(session);
    _catalog = std::move(catalog);
    _account = std::move(account);
    if (!sameAccount) {
        _scaffold->setAccount(_account);
    }
    // A change of the catalog alone ends here, so the shown report and a running replay stay.
    if (sameSession && sameAccount) {
        return;
    }
    ++_generation;
    // The outdated replay will skip its own settle step, so busy has to be cleared here to make
    // the button usable again.
    _busy = false;
    _report.reset();
    _error.reset();
    render();
}

} // namespace velk::app

#include "moc_replay_page.cpp"
