/*
 * Builds the sheet where chart alert rules are created, switched, deleted and looked back on, and
 * writes them into the shared workspace document. The free function at the end loads that document
 * first and then opens the sheet. The setters put user input into `_form` and call refresh, which
 * redraws the widgets from `_form`, `_document` and the status hook; a store change runs rebuild,
 * which takes a new `_document` first. Writes go through save as functions from one document to
 * the next, so they can run again on a fresh copy after a conflict. `_form.saving` lets one write
 * run at a time, and code after a co_await must use guards, since the sheet may be gone by then.
 */
#include "workspace/ui/chart_tools/alert_sheet.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/studies/chart_alert_indicators.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/chart_tools/chart_tool_text.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::chart_tools {

namespace {

// The document is loaded and saved under the first name, while its load error is read under the
// second. Both mean the same document, so change them together, or loadFailed and the check after
// a conflict would look at the wrong resource.
const QString alertSheetDocument = QStringLiteral("workspace");
const QString alertSheetResource = QStringLiteral("doc:workspace");
// These texts are stored as each new rule's "kind" and are also the item data of the kind choice.
// Changing one would leave rules already saved under the old text without a match in
// alertRuleTitle; noticeFor spells "indicator" out and must follow too.
const QString alertSheetKindPrice = QStringLiteral("price");
const QString alertSheetKindIndicator = QStringLiteral("indicator");
const QString alertSheetKindOrderBlock = QStringLiteral("orderblock");
// Must be a key that chartAlertIndicator knows, since the opening signal is looked up from it and
// would otherwise be empty.
const QString alertSheetDefaultIndicator = QStringLiteral("tolvern");

// Used twice: by create for its early check and by the edit that counts again on the document it
// runs on. The number is plain text, while the checks use maxRules, so the two must be changed
// together.
QString alertSheetRuleLimitSentence()
{
    return QStringLiteral("Keep up to 30 alert rules.");
}

// The bound in this text is likewise separate from maxPrice, which create tests; keep them in
// step.
QString alertSheetPriceSentence()
{
    return QStringLiteral("Enter a positive price below 100,000,000.");
}

// Display names of this sheet, beside the shared keys.
const QList<QPair<QString, QString>>& alertSheetNames()
{
    // Looked up by key, so the order does not matter. A key without a row here gets an empty name
    // from alertIndicatorName and would show as a blank entry in the indicator choice.
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("quenzar"), QStringLiteral("Quenzar Concept 2.0")},
        {QStringLiteral("tolvern"), QStringLiteral("Tolvern Order Flow")},
        {QStringLiteral("premium"), QStringLiteral("Quenzar Premium 2.0")},
        {QStringLiteral("oscillator"), QStringLiteral("Tolvern Oscillator")},
        {QStringLiteral("strategy"), QStringLiteral("Quenzar Tessary For Life")},
        {QStringLiteral("sideway"), QStringLiteral("Quenzar Sideway Detector")},
    };
    return names;
}

QStringList alertSheetSignalsOf(const QString& indicator)
{
    const workspace::ChartAlertIndicator* found = workspace::chartAlertIndicator(indicator);
    return found ? found->signalNames : QStringList();
}

QLabel* alertSheetText(const QString& text, const QString& key, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    // Rule titles and history messages come from the document. Plain text shows any markup in them
    // as characters; QLabel's default would guess and might render it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* alertSheetButton(const QString& text, const QString& key, QWidget* parent = nullptr)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in the price
    // field could then press one of them.
    button->setAutoDefault(false);
    return button;
}

QComboBox* alertSheetChoice(const QString& key, const QString& label, QWidget* parent)
{
    auto* choice = new QComboBox(parent);
    choice->setObjectName(key);
    // The visible label is a separate QLabel without a buddy link, so a screen reader needs the
    // name on the choice itself.
    choice->setAccessibleName(label);
    return choice;
}

// A label above its control.
QWidget* alertSheetLabelled(const QString& label, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(alertSheetText(label, QString(), box));
    control->setParent(box);
    column->addWidget(control);
    return box;
}

void alertSheetSelect(QComboBox* choice, const QString& value)
{
    // A value the choice does not hold gives index −1 and leaves the selection as it is.
    // setCurrentIndex does not emit activated, so selecting from refresh never calls back into the
    // setters.
    const int index = choice->findData(value);
    if (index >= 0 && choice->currentIndex() != index) {
        choice->setCurrentIndex(index);
    }
}

// The rules list of a document as stored (entries of any kind kept).
Json alertSheetRules(const Json& document)
{
    // A missing or malformed list counts as empty. Entries that are no objects stay in the result,
    // so an edit built on it writes them back instead of dropping them, and they count towards the
    // rule limit.
    const Json& rules = models::field(document, "rules");
    return rules.is_array() ? rules : Json::array();
}

} // namespace

QString alertIndicatorName(const QString& key)
{
    for (const auto& [named, name] : alertSheetNames()) {
        if (named == key) {
            return name;
        }
    }
    return {};
}

// Builds the title from left to right: instrument, then either the crossing with its level, or
// timeframe, study and signal. A price rule with direction "above" reads "… · Price crosses above
// " and the level. Absent parts show as models::noText, apart from the study, which is left out
// when its key is unknown or the rule is an order block one.
QString alertRuleTitle(const Json& rule)
{
    const QString instrument = instrumentText(models::field(rule, "instrument"), QStringLiteral("/"));
    const QString kind = models::textValue(rule, "kind", QString());
    if (kind == alertSheetKindPrice) {
        return instrument + QStringLiteral(" · Price crosses ") + models::textValue(rule, "direction")
               + QLatin1Char(' ') + models::numberText(models::field(rule, "level")).value_or(models::noText);
    }
    const QString timeframe = models::textValue(rule, "timeframe");
    // The placeholder for an absent timeframe is passed through as it is, since it is no timeframe
    // that chartAlertFrame could turn into a frame.
    const QString frame = timeframe == models::noText ? timeframe : workspace::chartAlertFrame(timeframe);
    QString title = instrument + QStringLiteral(" · ") + frame + QStringLiteral(" · ");
    if (kind != alertSheetKindOrderBlock) {
        const QString study = models::textValue(rule, "study", QString());
        if (workspace::chartAlertIndicator(study)) {
            title += alertIndicatorName(study) + QStringLiteral(" · ");
        }
    }
    return title + models::textValue(rule, "signal");
}

QString alertTime(double millis)
{
    const QDateTime time = models::cambodiaFromMillis(millis);
    // The suffix is fixed text, so it is right only while the conversion above yields a UTC+7
    // time. The year is not shown.
    return time.toString(QStringLiteral("dd/MM · HH:mm")) + QStringLiteral(" UTC+7");
}

AlertSheet::AlertSheet(AlertSheetInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("alert-sheet"));
    // The opening form.
    const bool fromStudy = _inputs.study.has_value();
    // Opened from a study, the form starts on indicator alerts even if that study cannot raise
    // alerts; the indicator then falls back to the default one. Without a study it starts on a
    // price crossing.
    _form.kind = fromStudy ? alertSheetKindIndicator : alertSheetKindPrice;
    _form.indicator = fromStudy && workspace::chartAlertIndicator(*_inputs.study) ? *_inputs.study
                                                                                  : alertSheetDefaultIndicator;
    // value(0) gives an empty text for an empty list instead of reading out of range.
    _form.signal = alertSheetSignalsOf(_form.indicator).value(0);
    // An infinite or NaN price is not offered as a level; the field then keeps the form's initial
    // text.
    if (_inputs.price && std::isfinite(*_inputs.price)) {
        _form.priceText = models::numberText(*_inputs.price);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 0);
    column->setSpacing(12);

    auto* heading = new PageHeading(QStringLiteral("Chart alerts"),
                                    QStringLiteral("Manage alerts without leaving your chart."), nullptr, body);
    heading->setObjectName(QStringLiteral("alert-heading"));
    column->addWidget(heading);
    _watchText = alertSheetText(QString(), QStringLiteral("alert-watch-text"), body);
    column->addWidget(_watchText);
    _pausedText = alertSheetText(QStringLiteral("Watching is paused. Return to the live chart and resume its feed."),
                                 QStringLiteral("alert-paused"), body);
    column->addWidget(_pausedText);

    auto* tabs = new QHBoxLayout();
    tabs->setSpacing(0);
    _alertsTab = alertSheetButton(QStringLiteral("Alerts"), QStringLiteral("alert-tab-alerts"), body);
    _historyTab = alertSheetButton(QStringLiteral("History"), QStringLiteral("alert-tab-history"), body);
    for (QPushButton* tab : {_alertsTab, _historyTab}) {
        // A click on a checkable button flips its checked state by itself, so clicking the open
        // tab would uncheck it. Both handlers end in refresh, which sets the two states from
        // `_form.showingHistory` again.
        tab->setCheckable(true);
        setButtonKind(tab, ButtonKind::segmented);
        tabs->addWidget(tab);
    }
    tabs->addStretch(1);
    connect(_alertsTab, &QPushButton::clicked, this, [this] { setShowingHistory(false); });
    connect(_historyTab, &QPushButton::clicked, this, [this] { setShowingHistory(true); });
    column->addLayout(tabs);

    _errorText = alertSheetText(QString(), QStringLiteral("alert-error"), body);
    setTextColour(_errorText, velkTone(this, accent::red));
    column->addWidget(_errorText);
    _noticeText = new TicketLiveText(body);
    _noticeText->setObjectName(QStringLiteral("alert-notice"));
    column->addWidget(_noticeText);

    _loadError = new QWidget(body);
    _loadError->setObjectName(QStringLiteral("alert-load-error"));
    auto* loadRow = new QVBoxLayout(_loadError);
    loadRow->setContentsMargins(0, 0, 0, 0);
    loadRow->addWidget(alertSheetText(QStringLiteral("Could not load saved alerts. Retry before making changes."),
                                      QStringLiteral("alert-load-error-text"), _loadError));
    QPushButton* retryButton = alertSheetButton(QStringLiteral("Retry alerts"), QStringLiteral("alert-retry"),
                                                _loadError);
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
    loadRow->addWidget(retryButton, 0, Qt::AlignLeft);
    column->addWidget(_loadError);

    _createCard = createCard();
    column->addWidget(_createCard);
    // The cards get a layout of their own because refresh appends a new list widget each time.
    // Added straight to the column, the list would land below the closing space and stretch.
    _listLayout = new QVBoxLayout();
    _listLayout->setSpacing(10);
    column->addLayout(_listLayout);
    column->addSpacing(28);
    column->addStretch(1);
    // Set after the body has its layout: QScrollArea needs the layout in place before setWidget,
    // or the content may not be shown.
    scroll->setWidget(body);

    if (_inputs.store) {
        connect(_inputs.store.data(), &workspace::VelkStore::changed, this, &AlertSheet::rebuild);
    }
    if (_inputs.status.notifier) {
        // Any notifier with a changed() signal: the chart terminal's lives above this library.
        connect(_inputs.status.notifier.data(), SIGNAL(changed()), this, SLOT(statusChanged()));
    }
    // Has to stay last, since refresh uses the widgets created above without null checks.
    rebuild();
}

AlertSheet::~AlertSheet() = default;

void AlertSheet::statusChanged()
{
    // The rules have not changed here, so the stored `_document` is reused and just the drawing is
    // repeated with the new status.
    refresh();
}

workspace::ChartAlertStatus AlertSheet::status() const
{
    // Without a hook a default status is used, so callers need no check of their own.
    return _inputs.status.current ? _inputs.status.current() : workspace::ChartAlertStatus();
}

// A choice made with the switch wins. Until then the default follows the form: "sideway" as an
// indicator alert gives true, "tolvern" gives false, and a price alert gives false even while
// "sideway" is still the remembered indicator. Once made, the choice outlasts changes of kind and
// indicator, because those setters do not clear it.
bool AlertSheet::keepAlerting() const
{
    if (_form.keepAlertingChoice) {
        return *_form.keepAlertingChoice;
    }
    return _form.kind == alertSheetKindIndicator && _form.indicator == QStringLiteral("sideway");
}

bool AlertSheet::loadFailed() const
{
    // Read from the store at each refresh and not kept in the form, so the error block goes away
    // by itself once a later load has cleared the error.
    return _inputs.store && _inputs.store->resource(alertSheetResource)->error.has_value();
}

// Creates the controls once and wires them to `_form`. What is visible and selected is left to
// refresh, so a new control must be set there as well. The card has no parent yet; it gets one
// when the constructor adds it to the column.
QWidget* AlertSheet::createCard()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* title = alertSheetText(marketLine(Json{{"instrument", models::jsonText(_inputs.instrument)},
                                                   {"timeframe", models::jsonText(_inputs.timeframe)}}),
                                   QStringLiteral("alert-create-title"), content);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);

    _kindChoice = alertSheetChoice(QStringLiteral("alert-kind"), QStringLiteral("Alert type"), content);
    _kindChoice->addItem(QStringLiteral("Price crossing"), alertSheetKindPrice);
    _kindChoice->addItem(QStringLiteral("Confirmed indicator signal"), alertSheetKindIndicator);
    _kindChoice->addItem(QStringLiteral("Order block entry"), alertSheetKindOrderBlock);
    // activated is emitted for a choice by the user and not for setCurrentIndex. With
    // currentIndexChanged, the selection made in refresh would call setKind, which resets the
    // signal and calls refresh again.
    connect(_kindChoice, &QComboBox::activated, this,
            [this](int index) { setKind(_kindChoice->itemData(index).toString()); });
    column->addWidget(alertSheetLabelled(QStringLiteral("Alert type"), _kindChoice, content));

    _priceRow = new QWidget(content);
    auto* priceColumn = new QVBoxLayout(_priceRow);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(10);
    _directionChoice = alertSheetChoice(QStringLiteral("alert-direction"), QStringLiteral("Direction"), _priceRow);
    _directionChoice->addItem(QStringLiteral("Crosses above"), QStringLiteral("above"));
    _directionChoice->addItem(QStringLiteral("Crosses below"), QStringLiteral("below"));
    connect(_directionChoice, &QComboBox::activated, this,
            [this](int index) { setDirection(_directionChoice->itemData(index).toString()); });
    priceColumn->addWidget(alertSheetLabelled(QStringLiteral("Direction"), _directionChoice, _priceRow));
    _priceField = new QLineEdit(_form.priceText, _priceRow);
    _priceField->setObjectName(QStringLiteral("alert-price"));
    _priceField->setAccessibleName(QStringLiteral("Price level"));
    _priceField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Typing just stores the text. No refresh is needed, since the price is checked in create, and
    // refresh never writes to the field, so the cursor and half-typed input are left alone.
    connect(_priceField, &QLineEdit::textChanged, this, [this](const QString& text) { _form.priceText = text; });
    priceColumn->addWidget(alertSheetLabelled(QStringLiteral("Price level"), _priceField, _priceRow));
    column->addWidget(_priceRow);

    _indicatorChoice = alertSheetChoice(QStringLiteral("alert-indicator"), QStringLiteral("Indicator"), content);
    for (const workspace::ChartAlertIndicator& indicator : workspace::chartAlertIndicators()) {
        _indicatorChoice->addItem(alertIndicatorName(indicator.key), indicator.key);
    }
    connect(_indicatorChoice, &QComboBox::activated, this,
            [this](int index) { setIndicator(_indicatorChoice->itemData(index).toString()); });
    _indicatorRow = alertSheetLabelled(QStringLiteral("Indicator"), _indicatorChoice, content);
    column->addWidget(_indicatorRow);
    // Holds just its label for now. fillSignals adds the choice below it at the first refresh,
    // because the entries depend on kind and indicator.
    _signalRow = new QWidget(content);
    auto* signalColumn = new QVBoxLayout(_signalRow);
    signalColumn->setContentsMargins(0, 0, 0, 0);
    signalColumn->addWidget(alertSheetText(QStringLiteral("Signal"), QString(), _signalRow));
    column->addWidget(_signalRow);
    _helpText = alertSheetText(QString(), QStringLiteral("alert-help"), content);
    setTextColour(_helpText, themeOf(this).muted());
    column->addWidget(_helpText);

    auto* keepRow = new QHBoxLayout();
    auto* keepText = new QVBoxLayout();
    keepText->setSpacing(2);
    keepText->addWidget(alertSheetText(QStringLiteral("Keep alerting"), QString(), content));
    _keepLine = alertSheetText(QString(), QStringLiteral("alert-keep-line"), content);
    setTextColour(_keepLine, themeOf(this).muted());
    keepText->addWidget(_keepLine);
    keepRow->addLayout(keepText, 1);
    _keepSwitch = new ToggleSwitch(QSize(44, 24), content);
    _keepSwitch->setObjectName(QStringLiteral("alert-keep"));
    _keepSwitch->setAccessibleName(QStringLiteral("Keep alerting"));
    connect(_keepSwitch, &ToggleSwitch::clicked, this, [this](bool on) { setKeepAlerting(on); });
    keepRow->addWidget(_keepSwitch, 0, Qt::AlignVCenter);
    column->addLayout(keepRow);

    _createButton = alertSheetButton(QStringLiteral("Create alert"), QStringLiteral("alert-create"), content);
    setButtonKind(_createButton, ButtonKind::filled);
    // The task is not awaited. A QCoro task starts at once and goes on after its handle is
    // dropped, so create runs up to its first suspension within the click.
    connect(_createButton, &QPushButton::clicked, this, [this] { create(); });
    column->addWidget(_createButton, 0, Qt::AlignLeft);

    GlassCardOptions options;
    options.key = QStringLiteral("alert-create-card");
    return new GlassCard(content, options);
}

void AlertSheet::fillSignals()
{
    // Made anew for each kind and indicator, so it always shows the current signal.
    const QStringList names = _form.kind == alertSheetKindOrderBlock ? workspace::chartAlertOrderBlockSignals()
                                                                     : alertSheetSignalsOf(_form.indicator);
    // Names the list the choice was filled with, such as "indicator|tolvern". The same identity
    // keeps the widget and moves just the selection; "orderblock|tolvern" differs, so the choice
    // is replaced. For a price alert it is still filled, from the indicator's signals, but its row
    // is hidden.
    const QString identity = _form.kind + QLatin1Char('|') + _form.indicator;
    if (_signalChoice && _signalChoice->property("identity").toString() == identity) {
        alertSheetSelect(_signalChoice, _form.signal);
        return;
    }
    if (_signalChoice) {
        // Gone from view and from look-ups by key at once; deleted once its signals are done.
        _signalChoice->setObjectName(QString());
        _signalChoice->hide();
        _signalChoice->deleteLater();
    }
    _signalChoice = alertSheetChoice(QStringLiteral("alert-signal"), QStringLiteral("Signal"), _signalRow);
    _signalChoice->setProperty("identity", identity);
    for (const QString& name : names) {
        _signalChoice->addItem(name, name);
    }
    alertSheetSelect(_signalChoice, _form.signal);
    connect(_signalChoice, &QComboBox::activated, this,
            [this](int index) { setSignal(_signalChoice->itemData(index).toString()); });
    _signalRow->layout()->addWidget(_signalChoice);
}

// Takes the store's present document as the base for drawing and for the first attempt of the next
// write. Without a store the object is empty and no cards appear.
void AlertSheet::rebuild()
{
    _document = _inputs.store ? _inputs.store->document(alertSheetDocument) : Json::object();
    refresh();
}

// The one place that turns state into widgets. It may run at any time after construction, also
// inside a click on one of the cards it replaces, so it must not delete widgets directly.
void AlertSheet::refresh()
{
    const workspace::ChartAlertStatus current = status();
    const QString mode = current.watchMode();
    if (mode == QStringLiteral("server")) {
        _watchText->setText(QStringLiteral(
            "Indicator alerts are watched by Quenzar after every closed candle, on every timeframe and also with the "
            "app closed. Price and order block alerts are watched while their chart is open and live in the app. "
            "When an alert fires it is added to Notifications (the bell) on your devices; with the chart open you "
            "also get a sound and a banner."));
    } else if (mode == QStringLiteral("repeat")) {
        _watchText->setText(QStringLiteral(
            "Indicator alerts set to Keep alerting are watched by Quenzar after every closed candle, on every "
            "timeframe and also with the app closed. Other alerts are watched while their chart is open and live in "
            "the app. When an alert fires it is added to Notifications (the bell) on your devices; with the chart "
            "open you also get a sound and a banner."));
    } else {
        // Any mode other than "server" and "repeat" ends here, with the text that promises the
        // least: watching while the chart is open.
        _watchText->setText(QStringLiteral(
            "An alert is watched while its chart is open and live in the app. When it fires you get a sound and a "
            "banner on the chart, and it is added to Notifications (the bell) on your devices."));
    }
    _pausedText->setVisible(!_inputs.live);
    _alertsTab->setChecked(!_form.showingHistory);
    _historyTab->setChecked(_form.showingHistory);
    _errorText->setText(_form.error.value_or(QString()));
    _errorText->setVisible(_form.error.has_value());
    _noticeText->setMessage(_form.notice.value_or(QString()));
    _noticeText->setVisible(_form.notice.has_value());
    const bool failedLoad = loadFailed();
    _loadError->setVisible(failedLoad);

    // The create card.
    _createCard->setVisible(!_form.showingHistory);
    alertSheetSelect(_kindChoice, _form.kind);
    const bool price = _form.kind == alertSheetKindPrice;
    _priceRow->setVisible(price);
    alertSheetSelect(_directionChoice, _form.direction);
    _indicatorRow->setVisible(_form.kind == alertSheetKindIndicator);
    alertSheetSelect(_indicatorChoice, _form.indicator);
    _signalRow->setVisible(!price);
    fillSignals();
    _helpText->setVisible(!price);
    _helpText->setText(
        _form.kind == alertSheetKindIndicator && _form.indicator == QStringLiteral("sideway")
            ? QStringLiteral("Scalp zone: the market moved a lot, momentum then faded, and price is back at an order "
                             "block with 60% or more buyers (bullish block) or sellers (bearish block). The Sideway "
                             "Detector must be on this chart; its settings change the numbers.")
            : QStringLiteral("The indicator must be on this chart. Only new confirmed signals alert; loading history "
                             "does not. Toolkit dashboards do not emit alert signals."));
    const bool keep = keepAlerting();
    _keepSwitch->setChecked(keep);
    _keepLine->setText(keep ? QStringLiteral("Alerts every time, until you switch it off.")
                            : QStringLiteral("Alerts once, then switches itself off."));
    // After a failed load `_document` may lack the saved rules, and a rule added to it could then
    // be written without them. Creating therefore waits for a successful retry.
    _createButton->setEnabled(!_form.saving && !failedLoad);

    // The cards below, made anew; the old ones go later, since this may run
    // inside one of their buttons' clicks.
    if (_list) {
        _list->setObjectName(QString());
        _list->hide();
        _list->deleteLater();
    }
    _list = new QWidget(this);
    _list->setObjectName(_form.showingHistory ? QStringLiteral("alert-history-list")
                                              : QStringLiteral("alert-rule-list"));
    auto* cards = new QVBoxLayout(_list);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    if (_form.showingHistory) {
        const models::JsonList entries = models::objects(_document, "history");
        for (int index = 0; index < int(entries.size()); ++index) {
            cards->addWidget(historyCard(entries[size_t(index)], index));
        }
    } else {
        const models::JsonList rules = models::objects(_document, "rules");
        for (int index = 0; index < int(rules.size()); ++index) {
            cards->addWidget(ruleCard(rules[size_t(index)], index));
        }
    }
    _listLayout->addWidget(_list);
}

QWidget* AlertSheet::ruleCard(const Json& rule, int index)
{
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* title = alertSheetText(alertRuleTitle(rule), QStringLiteral("alert-rule-title"), content);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    texts->addWidget(title);
    const workspace::ChartAlertStatus current = status();
    const QString line = (models::isTrue(rule, "repeat") ? QStringLiteral("Keeps alerting · ") : QString())
                         + current.describe(rule, _inputs.live);
    QLabel* statusLine = alertSheetText(line, QStringLiteral("alert-rule-status"), content);
    const bool blocked = current.blocked(rule, _inputs.live);
    statusLine->setProperty("blocked", blocked);
    setTextColour(statusLine, blocked ? velkTone(this, accent::red) : themeOf(this).muted());
    texts->addWidget(statusLine);
    row->addLayout(texts, 1);

    auto* onOff = new ToggleSwitch(QSize(44, 24), content);
    onOff->setObjectName(QStringLiteral("alert-rule-switch"));
    onOff->setAccessibleName(QStringLiteral("Alert on"));
    // Set before clicked is connected, so showing a rule's stored state cannot start a write.
    onOff->setChecked(models::isTrue(rule, "enabled"));
    // save refreshes when it starts and again when it ends, so the cards are built once with their
    // controls off and then once more with them on.
    onOff->setEnabled(!_form.saving);
    // The rule is copied into the handler: the list it came from is local to refresh and is gone
    // before anyone can click.
    connect(onOff, &ToggleSwitch::clicked, this, [this, rule](bool on) { switchRule(rule, on); });
    row->addWidget(onOff, 0, Qt::AlignVCenter);
    QPushButton* remove = alertSheetButton(QStringLiteral("Delete alert"), QStringLiteral("alert-rule-delete"), content);
    remove->setEnabled(!_form.saving);
    connect(remove, &QPushButton::clicked, this, [this, rule] { deleteRule(rule); });
    row->addWidget(remove, 0, Qt::AlignVCenter);

    GlassCardOptions options;
    options.key = QStringLiteral("alert-rule-%1").arg(index);
    return new GlassCard(content, options);
}

QWidget* AlertSheet::historyCard(const Json& entry, int index)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* time = alertSheetText(alertTime(models::number(entry, "time").value_or(0.0)),
                                  QStringLiteral("alert-history-time"), content);
    QFont small = time->font();
    small.setPixelSize(11);
    time->setFont(small);
    setTextColour(time, themeOf(this).muted());
    column->addWidget(time);
    column->addWidget(alertSheetText(models::textValue(entry, "message"), QStringLiteral("alert-history-message"),
                                     content));
    GlassCardOptions options;
    options.key = QStringLiteral("alert-history-%1").arg(index);
    return new GlassCard(content, options);
}

// The signal moves to the first one of the new kind, because the old one need not exist there. The
// indicator is kept, so going from indicator to order block and back restores the indicator but
// starts again at its first signal.
void AlertSheet::setKind(const QString& kind)
{
    _form.kind = kind;
    _form.signal = kind == alertSheetKindOrderBlock ? workspace::chartAlertOrderBlockSignals().value(0)
                                                    : alertSheetSignalsOf(_form.indicator).value(0);
    refresh();
}

void AlertSheet::setIndicator(const QString& key)
{
    _form.indicator = key;
    // Signal names belong to one indicator, so the former choice may be unknown to the new one.
    _form.signal = alertSheetSignalsOf(key).value(0);
    refresh();
}

void AlertSheet::setSignal(const QString& signal)
{
    _form.signal = signal;
    refresh();
}

void AlertSheet::setDirection(const QString& direction)
{
    _form.direction = direction;
    refresh();
}

void AlertSheet::setKeepAlerting(bool on)
{
    // From here on the default in keepAlerting no longer applies, even if the switch is set to the
    // value the default had.
    _form.keepAlertingChoice = on;
    refresh();
}

void AlertSheet::setShowingHistory(bool history)
{
    _form.showingHistory = history;
    refresh();
}

// Checks the form, builds the rule and leaves the writing to save. A refused input sets the error
// and returns before anything is written; what was entered stays in the form.
QCoro::Task<void> AlertSheet::create()
{
    if (_form.saving) {
        co_return;
    }
    const std::optional<double> read = models::readDecimal(_form.priceText);
    const std::optional<double> parsed = read && std::isfinite(*read) ? read : std::nullopt;
    // Both bounds are excluded: 0 and maxPrice itself are refused, as is text that is no finite
    // number. Other kinds skip the test, since their price field is hidden and may hold anything.
    if (_form.kind == alertSheetKindPrice && (!parsed || *parsed <= 0 || *parsed >= maxPrice)) {
        _form.error = alertSheetPriceSentence();
        refresh();
        co_return;
    }
    // An early answer from the document on screen, without a request. It does not replace the
    // count inside the edit.
    if (alertSheetRules(_document).size() >= size_t(maxRules)) {
        _form.error = alertSheetRuleLimitSentence();
        refresh();
        co_return;
    }
    const qint64 now = _inputs.store ? _inputs.store->clock().nowMillis() : 0;
    Json rule = Json::object();
    // The clock's milliseconds times 1000, as text: 1700000000000 becomes "1700000000000000".
    // switchRule and deleteRule compare this value as JSON, where a text and a number are never
    // equal, so its type must stay the same.
    rule["id"] = models::jsonText(QString::number(now * 1000));
    rule["kind"] = models::jsonText(_form.kind);
    rule["instrument"] = models::jsonText(_inputs.instrument);
    rule["timeframe"] = models::jsonText(_inputs.timeframe);
    rule["direction"] = models::jsonText(_form.direction);
    // Written for every kind. A price alert has passed the check above and always has a value; an
    // indicator or order block rule with an unreadable price field gets 1.0.
    rule["level"] = parsed.value_or(1.0);
    rule["signal"] = models::jsonText(_form.signal);
    if (_form.kind == alertSheetKindIndicator) {
        rule["study"] = models::jsonText(_form.indicator);
    }
    if (keepAlerting()) {
        rule["repeat"] = true;
    }
    rule["enabled"] = true;
    // Counted on the document the edit runs on: after a conflict that is a
    // fresh copy, where another session may have filled the list meanwhile.
    Edit edit = [rule](const Json& document) {
        const Json rules = alertSheetRules(document);
        if (rules.size() >= size_t(maxRules)) {
            // Status 0 is not the 409 that save treats as a conflict, so this ends the write at
            // once and its sentence is shown as the error.
            throw workspace::VelkApiError(alertSheetRuleLimitSentence(), 0);
        }
        // Starts from the given document and replaces just "rules", so that the other entries,
        // such as the history, are written back with it.
        Json next = models::object(document);
        Json kept = Json::array();
        for (const Json& entry : rules) {
            if (kept.size() >= size_t(maxRules - 1)) {
                break;
            }
            kept.push_back(entry);
        }
        kept.push_back(rule);
        next["rules"] = std::move(kept);
        return next;
    };
    // Passing the rule along lets noticeFor choose its text by how this rule will be watched.
    QCoro::Task<void> saving = save(std::move(edit), rule);
    co_await std::move(saving);
}

// Takes the rule by value: the refresh inside save discards the card whose handler holds the
// original, while this coroutine is still running.
QCoro::Task<void> AlertSheet::switchRule(Json rule, bool enabled)
{
    const Json id = models::field(rule, "id");
    Edit edit = [id, enabled](const Json& document) {
        Json next = models::object(document);
        Json rules = alertSheetRules(document);
        for (Json& entry : rules) {
            // Matched by id and not by position, since the list may have changed after a conflict.
            // Entries that are no objects pass through untouched, and if the rule is gone the list
            // is written back as it was.
            if (entry.is_object() && models::field(entry, "id") == id) {
                entry["enabled"] = enabled;
            }
        }
        next["rules"] = std::move(rules);
        return next;
    };
    QCoro::Task<void> saving = save(std::move(edit));
    co_await std::move(saving);
}

QCoro::Task<void> AlertSheet::deleteRule(Json rule)
{
    const Json id = models::field(rule, "id");
    Edit edit = [id](const Json& document) {
        Json next = models::object(document);
        Json kept = Json::array();
        for (const Json& entry : alertSheetRules(document)) {
            // Keeps whatever does not match, in its order, including entries that are no objects.
            // A rule already removed elsewhere leads to the same list and not to an error.
            if (!(entry.is_object() && models::field(entry, "id") == id)) {
                kept.push_back(entry);
            }
        }
        next["rules"] = std::move(kept);
        return next;
    };
    QCoro::Task<void> saving = save(std::move(edit));
    co_await std::move(saving);
}

QCoro::Task<void> AlertSheet::retry()
{
    // Copied before the wait, so nothing of the sheet is touched after it, even if the sheet
    // closes during the load.
    const QPointer<workspace::VelkStore> store = _inputs.store;
    if (!store) {
        co_return;
    }
    try {
        QCoro::Task<void> loading = store->loadDocument(alertSheetDocument, true);
        co_await std::move(loading);
    } catch (...) {
        // A failed read stays on the document's resource, which the sheet shows.
    }
}

// Runs the edit on the shown document and saves the result. A 409 leads to one reload and one more
// attempt; any other failure goes straight to the error text. Exceptions are kept in `failure` and
// do not leave the coroutine from these attempts, so callers learn the outcome from the form.
QCoro::Task<void> AlertSheet::save(Edit edit, std::optional<Json> created)
{
    if (_form.saving) {
        co_return;
    }
    const QPointer<workspace::VelkStore> store = _inputs.store;
    if (!store) {
        co_return;
    }
    // Becomes null if the sheet is destroyed during a wait. After the first co_await, members may
    // be reached through it alone.
    QPointer<AlertSheet> self(this);
    // The hook is called after a successful write even when the sheet closed meanwhile.
    const std::function<void()> onSaved = _inputs.onSaved;
    // Set before the first suspension, so a second click already finds it and returns. The refresh
    // then turns the controls off.
    _form.saving = true;
    refresh();

    std::exception_ptr failure;
    bool conflict = false;
    try {
        // Called inside the try, because the edit itself may throw, as the one for a full list
        // does. `_document` is read here while the sheet surely exists.
        Json next = edit(_document);
        QCoro::Task<void> saving = store->saveDocument(alertSheetDocument, std::move(next));
        co_await std::move(saving);
    } catch (const workspace::VelkApiError& error) {
        // The conflict is just noted here, since C++ does not allow co_await inside a catch
        // handler; the reload follows after the block.
        conflict = error.status() == 409;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (conflict) {
        try {
            QCoro::Task<void> loading = store->loadDocument(alertSheetDocument, true);
            co_await std::move(loading);
        } catch (...) {
            // Counted as a failed reload below.
        }
        // Only once the reload succeeded and the sheet is still there does the
        // edit run again, once, on the fresh copy.
        if (self && store && !store->resource(alertSheetResource)->error) {
            // Cleared only now: if the reload failed or the sheet has closed, the first 409 stays
            // as the failure, so onSaved is not called and an open sheet shows the error.
            failure = nullptr;
            try {
                // Reads the store and not `_document`, so the edit sees the reloaded rules and
                // keeps what another session has saved. A second conflict is reported and not
                // tried again.
                Json next = edit(store->document(alertSheetDocument));
                QCoro::Task<void> saving = store->saveDocument(alertSheetDocument, std::move(next));
                co_await std::move(saving);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    if (!failure && onSaved) {
        onSaved();
    }
    // The hook above does not need the sheet; everything below does.
    if (!self) {
        co_return;
    }
    if (failure) {
        self->_form.error = failureSentence(failure);
    } else {
        self->_form.error.reset();
        self->_form.notice = self->noticeFor(created);
    }
    // Must come before the refresh, which otherwise would build the cards and the create button
    // still turned off.
    self->_form.saving = false;
    self->refresh();
}

// Goes from the strongest promise to the weakest. A rule that the status reports as served is
// watched with the app closed; an indicator rule not served in "repeat" mode gets the hint to
// switch on Keep alerting; the rest are told to keep the chart open.
QString AlertSheet::noticeFor(const std::optional<Json>& created) const
{
    const workspace::ChartAlertStatus current = status();
    if (created && current.servedByVelk(*created)) {
        return QStringLiteral("Alert saved. Quenzar watches it from the next closed candle, also with the app closed.");
    }
    if (created && models::isText(models::field(*created, "kind"), "indicator")
        && current.watchMode() == QStringLiteral("repeat")) {
        return QStringLiteral("Alert saved. It is watched while this chart is open. Switch on Keep alerting to have "
                              "Quenzar watch it with the app closed too.");
    }
    return QStringLiteral("Alert saved. Watching starts with the next fresh price or closed candle. Keep this chart "
                          "open.");
}

// Waits for the document before opening, so the first drawing already has the rules. A failed load
// still opens the sheet, which then offers the retry, and without a store it opens at once with no
// rules.
QCoro::Task<void> alertSheet(QWidget* context, AlertSheetInputs inputs)
{
    const QPointer<QWidget> guard(context);
    if (inputs.store) {
        try {
            QCoro::Task<void> loading = inputs.store->loadDocument(alertSheetDocument);
            co_await std::move(loading);
        } catch (...) {
            // The sheet shows the failure left on the document's resource.
        }
    }
    // The widget the sheet was asked for may be destroyed during the load; then there is nothing
    // left to open it on.
    if (!guard) {
        co_return;
    }
    QCoro::Task<void> shown = sheet(guard, [inputs = std::move(inputs)](VelkPanel& panel) -> QWidget* {
        // The inputs are moved into the callable and copied into the sheet, so neither depends on
        // the caller's objects. The panel is the sheet's parent and deletes it.
        return new AlertSheet(inputs, &panel);
    });
    co_await std::move(shown);
}

} // namespace velk::ui::chart_tools

#include "moc_alert_sheet.cpp"
