/*
 * Loads the saved bot settings of one trading account and takes a change to them from editor to
 * review to a save that leaves entries paused. The network runs, runLoad, runReview and runSave,
 * change shared members such as _settings, _draft, _message, _stale and _loading, and render()
 * turns those members into what is visible and enabled. A run raises _generation first and checks
 * it again after an await, so the reply of an overtaken run is dropped. A draft passes the field
 * checks, then a comparison with freshly read settings, then the user's tick, before save() sends
 * it. A review counts for 30 seconds. The signal test is a second page in the same stack, built
 * for the current session.
 */
#include "app/tessary_ui/tessary_page.h"

#include "app/accounts/readiness.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "app/tessary_ui/control_panel.h"
#include "app/tessary_ui/signal_test_page.h"
#include "workspace/core/models/number_input.h"
#include "workspace/ui/bots/strategy/strategy_rules_review.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/theme/theme.h"
#include "app/tessary_ui/tessary_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

#include <cmath>

namespace velk::app {

using account_api::member;

namespace {

// Both ends belong to the range: a value equal to low or high is accepted. With whole set,
// fieldError also refuses a number that has a fraction.
struct PageFieldBounds {
    double low;
    double high;
    bool whole;
};

// The mode matters only for risk and daily, where a percentage has a far lower ceiling than a cash
// amount: risk ends at 10 in percent but at 100,000,000 as an amount. A name without a branch gets
// the last range, which is how commission comes to 0 to 1,000. The symbol is text and is dealt
// with in fieldError before this is called.
PageFieldBounds pageBounds(const QString& field, const QString& mode)
{
    if (field == u"risk") {
        return mode == u"amount" ? PageFieldBounds{0.01, 100'000'000, false} : PageFieldBounds{0.01, 10, false};
    }
    if (field == u"daily") {
        return mode == u"amount" ? PageFieldBounds{0.01, 100'000'000, false} : PageFieldBounds{0.01, 100, false};
    }
    if (field == u"spread") {
        return {1, 100'000, false};
    }
    if (field == u"deviation") {
        return {0, 1'000, true};
    }
    if (field == u"drift") {
        return {0.01, 1, false};
    }
    return {0, 1'000, false};
}

// A bound as a real in its shortest form, ".0" on a whole one.
QString pageReal(double value)
{
    // The value goes in as a double, so the JSON writer keeps the fraction on whole numbers: 10
    // becomes "10.0" and 0.25 stays "0.25". The review lines use this form too.
    return models::qText(Json(value).dump());
}

// A label/value pair: the label small and grey above the value.
QWidget* pageLine(const QString& label, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* caption = tessaryLabel(label, ui::TextRole::labelSmall, box);
    ui::setTextColour(caption, ui::themeOf(parent).muted());
    column->addWidget(caption);
    column->addWidget(tessaryLabel(value, ui::TextRole::titleSmall, box));
    return box;
}

// The parent may be null, as it is for the editor and the review card; the layout that the card is
// added to afterwards gives it its parent.
ui::GlassCard* pageCard(QWidget* child, const QColor& colour, const QString& key, QWidget* parent)
{
    ui::GlassCardOptions options;
    options.color = colour;
    options.key = key;
    options.radius = 14;
    return new ui::GlassCard(child, options, parent);
}

// These are the keys under which buildEditor stores the fields in _fields. prepareReview walks the
// list, so a field missing here would be neither checked nor given an error text.
const char* const pageFieldNames[] = {"symbol", "risk", "daily", "spread", "deviation", "drift", "commission"};

} // namespace

namespace tessary_page {

// An empty result means that the text is acceptable; otherwise it is the sentence to show under
// the field. Surrounding blanks are ignored, and prepareReview trims in the same way when it reads
// the values.
std::optional<QString> fieldError(const QString& field, const QString& text, const QString& mode)
{
    if (field == u"symbol") {
        // The pattern is anchored, so the whole text has to match and not just a part of it:
        // "EURUSD.a" passes, while "E" is too short and "EUR USD" fails on the inner blank. Being
        // static, it is compiled once.
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9._#]{2,40}")));
        if (!pattern.match(text.trimmed()).hasMatch()) {
            return QStringLiteral("Enter the exact broker symbol.");
        }
        return std::nullopt;
    }
    const PageFieldBounds bounds = pageBounds(field, mode);
    const std::optional<double> value = models::readDecimal(text.trimmed());
    // The presence test comes first because the later ones dereference the value. The finite test
    // keeps out infinity and NaN. For the deviation, 20.5 lies within 0 to 1,000 but truncates to
    // 20, so it is refused, while 20.0 passes.
    const bool valid = value && std::isfinite(*value) && *value >= bounds.low && *value <= bounds.high
                       && (!bounds.whole || std::trunc(*value) == *value);
    if (valid) {
        return std::nullopt;
    }
    // For risk in percent this reads "Enter a number from 0.01 to 10.0."
    return QStringLiteral("Enter ") + (bounds.whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
           + QStringLiteral(" from ") + pageReal(bounds.low) + QStringLiteral(" to ") + pageReal(bounds.high) + u'.';
}

} // namespace tessary_page

// The api, the timers and the lifecycle are kept as plain pointers, so they must outlive the page.
// build() has to come before render(), which dereferences the widgets. Nothing is read from the
// network yet; the first showEvent starts that.
TessaryPage::TessaryPage(const VelkTessaryControlApi& api, AuthSession session, AccountCatalog catalog,
                         VelkAccount account, std::function<void()> onBack, platform::TimerFactory& timers,
                         platform::AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent), _api(&api), _session(std::move(session)), _catalog(std::move(catalog)),
      _account(std::move(account)), _onBack(std::move(onBack)), _timers(&timers), _lifecycle(&lifecycle)
{
    setObjectName(QStringLiteral("tessary-page"));
    build();
    render();
}

TessaryPage::~TessaryPage()
{
    // A run that is still waiting for its reply now fails the generation check, and the stopped
    // timer cannot call render() while the page is being taken apart.
    ++_generation;
    if (_expiryTimer) {
        _expiryTimer->stop();
    }
}

void TessaryPage::setSession(AuthSession session)
{
    // Being given the same session again changes nothing, so an open signal test and a draft under
    // review survive it.
    if (session == _session) {
        return;
    }
    _session = std::move(session);
    // The test gateway was built with the previous session, so an open test cannot go on under the
    // new one and its page is taken down.
    if (_signalTest) {
        _signalTest.reset();
        if (_testPage) {
            _stack->removeWidget(_testPage);
            _testPage->hide();
            _testPage->deleteLater();
        }
        _stack->setCurrentWidget(_scaffold);
    }
    // A review and its tick belong to the session they were made in. The text typed into the
    // editor is a separate matter and stays, because load(true) skips refilling the fields.
    _draft.reset();
    _confirmed = false;
    if (_panel) {
        // The page may hold no settings at this moment, for instance during a load; the panel is
        // then handed back the snapshot it already has.
        _panel->setInputs({_session, _catalog, _settings ? _settings : _panel->settings()});
    }
    load(true);
}

QString TessaryPage::currency() const
{
    if (!_settings) {
        return QString();
    }
    // Only a string of at most four bytes, such as "USD", is accepted. With anything else, or
    // before the settings are loaded, the unit is empty and the labels show no currency.
    const Json& value = member(_settings->status(), "currency");
    return value.is_string() && value.get<std::string>().size() <= 4 ? models::qText(value.get<std::string>())
                                                                      : QString();
}

// Needs a loaded _settings. A configured account has its own copy of the rules under preferences
// and strategy in its configuration, and that copy wins; otherwise the rules of the snapshot are
// used. The result is a reference, so the snapshot must stay held while it is read.
const Json& TessaryPage::pageRules() const
{
    const Json& configuration = _settings->configuration();
    if (configuration.is_object()) {
        return account_api::object(member(account_api::object(member(configuration, "preferences")), "strategy"));
    }
    return _settings->rules();
}

// The fixed widgets are made once, here; afterwards render() only changes their text, visibility
// and enabled state. The control panel and the lines of the review are the parts that come later.
void TessaryPage::build()
{
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    _progress = new QProgressBar(body);
    // An empty range makes Qt draw a moving busy bar, since the length of a request is not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(3);
    _progress->setObjectName(QStringLiteral("tessary-page-progress"));
    bodyColumn->addWidget(_progress);
    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    bodyColumn->addWidget(scroll, 1);
    auto* centre = new QWidget(scroll);
    scroll->setWidget(centre);
    auto* centreRow = new QHBoxLayout(centre);
    auto* limited = new QWidget(centre);
    limited->setMaximumWidth(1160);
    centreRow->addWidget(limited);
    // The direction here is only a start: renderSummary switches it between side by side and
    // stacked as the width changes.
    _arrangement = new QBoxLayout(QBoxLayout::LeftToRight, limited);
    _arrangement->setContentsMargins(16, 16, 16, 16);
    _arrangement->setSpacing(16);

    // Summary.
    auto* summaryInner = new QWidget;
    auto* summaryColumn = new QVBoxLayout(summaryInner);
    summaryColumn->addWidget(new ui::IconGlyph(0xe8ac, 24, ui::velkTone(this, ui::accent::purple), summaryInner));
    summaryColumn->addWidget(tessaryLabel(_account.broker() + QStringLiteral(" · ") + _account.login(),
                                       ui::TextRole::titleMedium, summaryInner));
    summaryColumn->addWidget(tessaryLabel(_account.server(), ui::TextRole::bodySmall, summaryInner));
    _summaryLead = tessaryLabel(QStringLiteral("Your account. Your limits.\nSet live risk and a daily loss limit for this "
                                            "account. Saving keeps automatic entries paused."),
                             ui::TextRole::bodyMedium, summaryInner);
    summaryColumn->addWidget(_summaryLead);
    _summaryLines = tessaryLabel(QString(), ui::TextRole::bodyMedium, summaryInner, "tessary-summary-lines");
    summaryColumn->addWidget(_summaryLines);
    summaryColumn->addStretch(1);
    _summary = pageCard(summaryInner, QColor(0xF3, 0xEE, 0xFC), QStringLiteral("tessary-summary"), limited);
    _arrangement->addWidget(_summary, 0, Qt::AlignTop);

    auto* content = new QWidget(limited);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _arrangement->addWidget(content, 1);

    // 1. The message card.
    auto* messageInner = new QWidget;
    auto* messageColumn = new QVBoxLayout(messageInner);
    _messageLabel = tessaryLabel(QString(), ui::TextRole::bodyMedium, messageInner, "tessary-page-message");
    messageColumn->addWidget(_messageLabel);
    _messageRefresh = tessaryButton(QStringLiteral("Refresh saved settings"), "tessary-page-message-refresh",
                                 ui::ButtonKind::outlined, messageInner);
    connect(_messageRefresh, &QPushButton::clicked, this, [this] { load(); });
    messageColumn->addWidget(_messageRefresh, 0, Qt::AlignLeft);
    _messageCard = pageCard(messageInner, Qt::white, QStringLiteral("tessary-message-card"), content);
    column->addWidget(_messageCard);

    // 2. The configured view: panel, test and edit.
    _configured = new QWidget(content);
    _configuredColumn = new QVBoxLayout(_configured);
    _configuredColumn->setContentsMargins(0, 0, 0, 0);
    auto* configuredRow = new QHBoxLayout;
    _testButton = tessaryButton(QStringLiteral("Test one signal · 0.01 lots"), "tessary-page-test",
                             ui::ButtonKind::outlined, _configured);
    connect(_testButton, &QPushButton::clicked, this, [this] { openSignalTest(); });
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut.
    _editButton = tessaryButton(QStringLiteral("Edit risk && daily limit"), "tessary-page-edit", ui::ButtonKind::text,
                             _configured);
    // _saved has to be cleared along with setting _editing, because render() keeps the form hidden
    // for as long as the saved card is up.
    connect(_editButton, &QPushButton::clicked, this, [this] {
        _editing = true;
        _saved = false;
        render();
    });
    configuredRow->addWidget(_testButton);
    configuredRow->addWidget(_editButton);
    configuredRow->addStretch(1);
    _configuredColumn->addLayout(configuredRow);
    column->addWidget(_configured);

    // 3. Saved card, editor, review.
    auto* savedInner = new QWidget;
    auto* savedColumn = new QVBoxLayout(savedInner);
    savedColumn->addWidget(tessaryLabel(QStringLiteral("Settings saved · entries paused"), ui::TextRole::titleMedium,
                                     savedInner, "tessary-saved-title"));
    _savedStatus = tessaryLabel(QString(), ui::TextRole::bodyMedium, savedInner);
    savedColumn->addWidget(_savedStatus);
    savedColumn->addWidget(tessaryLabel(QStringLiteral("Wait for the exact engine confirmation, select this Bot paused, "
                                                    "then review live Start separately."),
                                     ui::TextRole::bodyMedium, savedInner));
    _savedCard = pageCard(savedInner, QColor(0xE8, 0xF6, 0xEE), QStringLiteral("tessary-saved-card"), content);
    column->addWidget(_savedCard);

    _backToControls = tessaryButton(QStringLiteral("Back to Bot controls"), "tessary-page-back-to-controls",
                                 ui::ButtonKind::text, content);
    // Leaving the editor drops the draft and its tick as well, since a draft that remained would
    // keep the configured view hidden.
    connect(_backToControls, &QPushButton::clicked, this, [this] {
        _editing = false;
        _draft.reset();
        _confirmed = false;
        render();
    });
    column->addWidget(_backToControls, 0, Qt::AlignLeft);
    _editor = buildEditor();
    column->addWidget(_editor);
    _reviewCard = buildReviewCard();
    column->addWidget(_reviewCard);
    _staleNote = tessaryLabel(QStringLiteral("This review expired. Refresh the review to recheck the account while "
                                          "keeping your draft."),
                           ui::TextRole::bodyMedium, content, "tessary-page-stale");
    column->addWidget(_staleNote);
    _emptyNote = tessaryLabel(QStringLiteral("Refresh to load the account settings."), ui::TextRole::bodyMedium, content,
                           "tessary-page-empty");
    column->addWidget(_emptyNote);
    column->addStretch(1);

    _refreshAction = new QToolButton;
    _refreshAction->setObjectName(QStringLiteral("tessary-page-refresh"));
    _refreshAction->setText(QStringLiteral("↻"));
    _refreshAction->setToolTip(QStringLiteral("Refresh saved settings"));
    _refreshAction->setAccessibleName(QStringLiteral("Refresh saved settings"));
    _refreshAction->setAutoRaise(true);
    connect(_refreshAction, &QToolButton::clicked, this, [this] { load(); });

    VelkWorkspaceScaffoldOptions options;
    options.title = QStringLiteral("Tessary For Life");
    options.section = VelkSection::trade;
    options.body = body;
    options.status = _account.broker() + QStringLiteral(" · ") + _account.login() + QStringLiteral(" · ")
                     + _account.server();
    // The scaffold keeps this callback, so it holds a guarded pointer and checks it. Leaving is
    // refused while a request is running.
    const QPointer<TessaryPage> self(this);
    options.onBack = [self] {
        if (self && !self->_loading && self->_onBack) {
            self->_onBack();
        }
    };
    // Home leads to the same place as back and is under the same loading check.
    options.onHome = options.onBack;
    options.actions = {_refreshAction};
    options.useNavigation = true;
    _scaffold = new VelkWorkspaceScaffold(std::move(options), this);
    _stack->addWidget(_scaffold);

    // A child that accepts a key or mouse press keeps it from its parent, so the filter goes on
    // the descendants as well as on the page. The loop reaches those that exist now; it therefore
    // stands after the scaffold has been built.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

QWidget* TessaryPage::buildEditor()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(8);
    column->addWidget(tessaryLabel(QStringLiteral("Risk & daily limit"), ui::TextRole::titleMedium, inner));
    column->addWidget(tessaryLabel(QStringLiteral("Cash values use the exact MT5 account units shown alongside each "
                                               "field."),
                                ui::TextRole::bodySmall, inner));
    _contractsLabel = tessaryLabel(QStringLiteral("Available broker contracts"), ui::TextRole::labelLarge, inner);
    _contracts = new QComboBox(inner);
    _contracts->setObjectName(QStringLiteral("tessary.contracts"));
    _contractsLabel->setBuddy(_contracts);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so refilling the
    // list in render() never overwrites the symbol field.
    connect(_contracts, &QComboBox::activated, this, [this](int index) {
        if (!_loading && index >= 0) {
            _fields[QStringLiteral("symbol")].edit->setText(_contracts->itemData(index).toString());
        }
    });
    column->addWidget(_contractsLabel);
    column->addWidget(_contracts);

    QLineEdit* previous = nullptr;
    // Adds label, input and hidden error line to the column and registers them in _fields. The
    // order of the calls is the order on screen and also the Enter chain, with previous carrying
    // the last input from one call to the next.
    const auto addField = [&](const char* name) {
        Field field;
        field.label = tessaryLabel(QString(), ui::TextRole::labelLarge, inner);
        field.edit = new QLineEdit(inner);
        field.edit->setObjectName(QStringLiteral("tessary.") + QString::fromLatin1(name));
        // The symbol contains letters, so it is the one field without the hint for a numeric
        // keyboard.
        field.edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                                        | (qstrcmp(name, "symbol") == 0 ? Qt::ImhNone : Qt::ImhFormattedNumbersOnly));
        field.label->setBuddy(field.edit);
        field.error = tessaryLabel(QString(), ui::TextRole::bodySmall, inner);
        ui::setTextColour(field.error, ui::velkTone(this, ui::accent::red));
        field.error->hide();
        column->addWidget(field.label);
        column->addWidget(field.edit);
        column->addWidget(field.error);
        if (previous) {
            // Enter moves on to the next field, in the order of the form.
            QLineEdit* next = field.edit;
            connect(previous, &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        }
        previous = field.edit;
        _fields.insert(QString::fromLatin1(name), field);
    };
    addField("symbol");
    column->addWidget(tessaryLabel(QStringLiteral("Use the symbol from this broker’s Market Watch, including any suffix."),
                                ui::TextRole::bodySmall, inner));
    // mode points at a member of the page, so the handler may keep the pointer for as long as the
    // page lives. Percent must stay item 0 and amount item 1: render() selects them and renames
    // the second by position.
    const auto modeChoice = [&](const QString& label, const char* key, QString* mode) {
        column->addWidget(tessaryLabel(label, ui::TextRole::labelLarge, inner));
        auto* choice = new QComboBox(inner);
        choice->setObjectName(QString::fromLatin1(key));
        choice->addItem(QStringLiteral("% of balance"), QStringLiteral("percent"));
        // The text is blank for now because it contains the account currency, which is known only
        // after a load; render() fills it in.
        choice->addItem(QString(), QStringLiteral("amount"));
        connect(choice, &QComboBox::activated, this, [this, choice, mode](int index) {
            if (!_loading && index >= 0) {
                *mode = choice->itemData(index).toString();
                // The mode decides the unit in the field's label, so the page is drawn again. The
                // number already typed stays and is checked against the new range at the next
                // review.
                render();
            }
        });
        column->addWidget(choice);
        return choice;
    };
    _riskChoice = modeChoice(QStringLiteral("Risk per setup"), "tessary.riskMode", &_riskMode);
    addField("risk");
    _lossChoice = modeChoice(QStringLiteral("Daily loss limit"), "tessary.lossMode", &_lossMode);
    addField("daily");
    column->addWidget(tessaryLabel(QStringLiteral("Execution limits"), ui::TextRole::titleSmall, inner));
    addField("spread");
    addField("deviation");
    addField("drift");
    addField("commission");
    _notEditable = tessaryLabel(QStringLiteral("Refresh and keep Tessary paused with a verified engine before saving."),
                             ui::TextRole::bodyMedium, inner);
    column->addWidget(_notEditable);
    _reviewButton = tessaryButton(QStringLiteral("Review settings"), "tessary-page-review", ui::ButtonKind::filled, inner);
    connect(_reviewButton, &QPushButton::clicked, this, [this] { prepareReview(); });
    column->addWidget(_reviewButton, 0, Qt::AlignLeft);
    return pageCard(inner, Qt::white, QStringLiteral("tessary-editor"), nullptr);
}

QWidget* TessaryPage::buildReviewCard()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->addWidget(tessaryLabel(QStringLiteral("Review before saving"), ui::TextRole::titleMedium, inner));
    column->addWidget(tessaryLabel(QStringLiteral("This saves a paused configuration. It does not start trading or place "
                                               "an order."),
                                ui::TextRole::bodyMedium, inner));
    _reviewLines = new QWidget(inner);
    new QVBoxLayout(_reviewLines);
    _reviewLines->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_reviewLines);
    _reviewConfirm = new QCheckBox(QStringLiteral("I reviewed this account, its units and the paused settings."), inner);
    _reviewConfirm->setObjectName(QStringLiteral("tessary-page-confirm"));
    // toggled also fires when code changes the box. During a request the new state is not taken
    // over, and the render() that follows sets the box back to _confirmed.
    connect(_reviewConfirm, &QCheckBox::toggled, this, [this](bool checked) {
        if (!_loading) {
            _confirmed = checked;
        }
        render();
    });
    column->addWidget(_reviewConfirm);
    auto* row = new QHBoxLayout;
    _refreshReview = tessaryButton(QStringLiteral("Refresh review · keep draft"), "tessary-page-refresh-review",
                                ui::ButtonKind::outlined, inner);
    connect(_refreshReview, &QPushButton::clicked, this, [this] {
        if (_draft) {
            refreshReview(*_draft);
        }
    });
    _saveButton = tessaryButton(QStringLiteral("Save settings · keep paused"), "tessary-page-save", ui::ButtonKind::filled,
                             inner);
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });
    _backToEdit = tessaryButton(QStringLiteral("Back to edit"), "tessary-page-back-to-edit", ui::ButtonKind::text, inner);
    // The editor's fields were never emptied, so the user finds the typed values as they were. The
    // tick goes, because it applied to the review being left.
    connect(_backToEdit, &QPushButton::clicked, this, [this] {
        _draft.reset();
        _confirmed = false;
        render();
    });
    row->addWidget(_refreshReview);
    row->addWidget(_saveButton);
    row->addWidget(_backToEdit);
    row->addStretch(1);
    column->addLayout(row);
    return pageCard(inner, Qt::white, QStringLiteral("tessary-review-card"), nullptr);
}

// Works from the members alone, so it may be called after any change once build() has run.
// _loading disables the controls that would start a second action, and _settings may be null.
void TessaryPage::render()
{
    const bool held = _settings != nullptr;
    const bool configured = held && _settings->configuration().is_object();
    _scaffold->setBackEnabled(!_loading);
    _refreshAction->setEnabled(!_loading);
    _progress->setVisible(_loading);

    _messageCard->setVisible(_message.has_value());
    // Comparing with the text already shown keeps repeated renders from announcing the same
    // message to a screen reader again and again.
    if (_message && _messageLabel->text() != *_message) {
        _messageLabel->setText(*_message);
        _messageCard->setAccessibleName(*_message);
        QAccessibleEvent alert(_messageCard, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    _messageRefresh->setEnabled(!_loading);

    // A draft or an edit in progress takes the place of the configured view, so the panel and the
    // form are not shown together.
    const bool showConfigured = configured && !_draft && !_editing;
    _configured->setVisible(showConfigured);
    if (showConfigured) {
        // The panel is made when the first configured snapshot arrives and is then kept and given
        // new inputs, so its own state outlives later renders. It goes in at position 0, above the
        // row of buttons.
        if (!_panel) {
            _panel = new TessaryControlPanel(
                *_api, TessaryControlPanelInputs{_session, _catalog, _settings},
                [self = QPointer<TessaryPage>(this)](TessarySettingsSnapshot reported) {
                    if (self) {
                        // The panel's own first read of the saved revision
                        // must not hide the confirmation of that save.
                        const bool newer = !self->_settings || reported->revision() != self->_settings->revision();
                        // The comparison above has to come first, because the move leaves reported
                        // empty. The saved card stays up only if the panel reports the revision
                        // the page already has.
                        self->_settings = std::move(reported);
                        self->_saved = self->_saved && !newer;
                        self->render();
                    }
                },
                false, *_timers, *_lifecycle, _configured);
            _configuredColumn->insertWidget(0, _panel);
        } else {
            _panel->setInputs({_session, _catalog, _settings});
        }
        _testButton->setEnabled(!_loading);
        const Json& status = _settings->status();
        // Both values must be a literal false. A status in which either is missing or has another
        // type hides the button, just as a running or pending bot does.
        _editButton->setVisible(member(status, "enabled") == Json(false) && member(status, "pending") == Json(false));
        _editButton->setEnabled(!_loading);
    }

    _savedCard->setVisible(_saved);
    if (_saved && held) {
        // A status that cannot be parsed costs only the line of text; the card that confirms the
        // save remains.
        try {
            _savedStatus->setText(TessaryReadiness::parse(_settings->status(), _api->clock()).message);
        } catch (const FormatError&) {
            _savedStatus->setText(QString());
        }
    }
    // An account without a configuration goes straight to the form, while a configured one gets
    // there through the edit button. Within the form, _draft decides between the editor and the
    // review card.
    const bool form = !_saved && held && (!configured || _editing);
    _backToControls->setVisible(form && _editing && configured);
    _backToControls->setEnabled(!_loading);
    _editor->setVisible(form && !_draft);
    _reviewCard->setVisible(form && _draft.has_value());
    // When there is a message, it explains the situation and its card has a refresh button, so the
    // note about expiry gives way to it.
    _staleNote->setVisible(form && _stale && _draft && !_message);
    _emptyNote->setVisible(!held && !_loading && !_message);

    // The editor.
    const QString cur = currency();
    const auto modeLabel = [&](const QString& head, const QString& mode) -> QString {
        return mode == u"amount" ? QString(head + QStringLiteral(" · ") + cur)
                                 : QString(head + QStringLiteral(" · % of balance"));
    };
    _fields[QStringLiteral("symbol")].label->setText(QStringLiteral("Exact broker symbol"));
    _fields[QStringLiteral("risk")].label->setText(modeLabel(QStringLiteral("Risk"), _riskMode));
    _fields[QStringLiteral("daily")].label->setText(modeLabel(QStringLiteral("Daily limit"), _lossMode));
    _fields[QStringLiteral("spread")].label->setText(QStringLiteral("Maximum spread · broker points"));
    _fields[QStringLiteral("deviation")].label->setText(QStringLiteral("Maximum deviation · broker points"));
    _fields[QStringLiteral("drift")].label->setText(QStringLiteral("Maximum entry drift · R"));
    _fields[QStringLiteral("commission")].label->setText(QStringLiteral("Commission per lot · ") + cur);
    for (const Field& field : std::as_const(_fields)) {
        field.edit->setEnabled(!_loading);
    }
    for (QComboBox* choice : {_riskChoice, _lossChoice}) {
        choice->setItemText(1, QStringLiteral("Amount · ") + cur);
        choice->setEnabled(!_loading);
    }
    // Setting the index does not emit activated, so this does not lead back into render().
    _riskChoice->setCurrentIndex(_riskMode == u"amount" ? 1 : 0);
    _lossChoice->setCurrentIndex(_lossMode == u"amount" ? 1 : 0);
    const Json candidates = _brokerSymbols ? member(*_brokerSymbols, "candidates") : Json();
    // The list appears only when there is something to choose between, that is from two contracts
    // on.
    const bool offerContracts = candidates.is_array() && candidates.size() >= 2;
    _contractsLabel->setVisible(offerContracts);
    _contracts->setVisible(offerContracts);
    _contracts->setEnabled(!_loading);
    // While the counts agree, the list and the selection in it are left alone. After a refill no
    // contract is selected, so the box does not suggest that the first one was picked.
    if (offerContracts && _contracts->count() != int(candidates.size())) {
        const QSignalBlocker blocker(_contracts);
        _contracts->clear();
        for (const Json& candidate : candidates) {
            const Json& name = member(candidate, "name");
            if (name.is_string() && name.get<std::string>().size() <= 40) {
                _contracts->addItem(models::qText(name.get<std::string>()), models::qText(name.get<std::string>()));
            }
        }
        _contracts->setCurrentIndex(-1);
    }
    // Settings may be shown and still not be editable; the fields can then be typed in, but the
    // review cannot be started and the note says what is needed.
    const bool editable = held && _settings->editable();
    _notEditable->setVisible(held && !editable);
    _reviewButton->setEnabled(!_loading && editable);

    if (_draft) {
        renderReview();
    }
    renderSummary();
}

// Needs both _draft and _settings. That holds because runReview sets them together and runLoad
// clears them together.
void TessaryPage::renderReview()
{
    const TessaryDraft& draft = *_draft;
    const QString cur = currency();
    auto* lines = static_cast<QVBoxLayout*>(_reviewLines->layout());
    // The encoded payload serves as the key of the lines on screen. A render caused by a tick or
    // by a timer finds the same key and keeps the lines, so an opened section does not fold up.
    // runReview has tried payload() beforehand, so a draft that it refuses does not get here.
    const QString key = QString::fromUtf8(models::encodeJson(draft.payload(_account, cur)));
    if (_reviewLines->property("draft").toString() != key) {
        _reviewLines->setProperty("draft", key);
        // takeAt hands the item over to the caller, and a layout item does not own its widget, so
        // both are deleted.
        while (QLayoutItem* item = lines->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto real = [](double value) { return pageReal(value); };
        // A risk of 0.5 in percent reads "0.5 % of balance", and an amount of 25 in an account
        // held in USD reads "25.0 USD".
        const auto modeValue = [&](double value, const QString& mode) -> QString {
            return real(value) + u' ' + (mode == u"amount" ? cur : QStringLiteral("% of balance"));
        };
        const auto add = [&](const QString& label, const QString& value) {
            lines->addWidget(pageLine(label, value, _reviewLines));
        };
        add(QStringLiteral("Account"), _account.login() + QStringLiteral(" · ") + _account.server());
        add(QStringLiteral("Symbol"), draft.symbol);
        add(QStringLiteral("Risk per setup"), modeValue(draft.liveRiskValue, draft.liveRiskMode));
        add(QStringLiteral("Daily loss limit"), modeValue(draft.dailyLoss, draft.dailyLossMode));
        add(QStringLiteral("Maximum spread"), real(draft.maxSpreadPoints) + QStringLiteral(" broker points"));
        add(QStringLiteral("Maximum deviation"), QString::number(draft.deviationPoints) + QStringLiteral(" broker points"));
        add(QStringLiteral("Entry drift"), real(draft.maxDriftR) + u'R');
        add(QStringLiteral("Commission / lot"), real(draft.commissionPerLot) + u' ' + cur);
        lines->addWidget(ui::makeDivider(_reviewLines));

        const Json& rules = _settings->rules();
        const auto shown = [](const Json& value) -> QString {
            if (value.is_boolean()) {
                return value.get<bool>() ? QStringLiteral("On") : QStringLiteral("Off");
            }
            return receivedNumber(value);
        };
        auto* research = new QWidget(_reviewLines);
        auto* researchColumn = new QVBoxLayout(research);
        const std::pair<const char*, const char*> keys[] = {
            {"nearATR", "Near-block distance · ATR"}, {"confirmationBars", "Confirmation bars"},
            {"pressure", "Required pressure · %"},    {"delta", "Required delta"},
            {"accumulateDelta", "Accumulate delta"},  {"deltaWindow", "Delta window"},
            {"partialEnabled", "Partial closes"},     {"breakevenEnabled", "Break-even"}};
        for (const auto& [rule, label] : keys) {
            const Json& value = member(rules, rule);
            // A rule that the snapshot does not contain is left out instead of being shown as
            // empty.
            if (!value.is_null()) {
                researchColumn->addWidget(pageLine(QString::fromUtf8(label), shown(value), research));
            }
        }
        auto* section = new ui::VelkExpansionTile(
            tessaryLabel(QStringLiteral("Review research rules"), ui::TextRole::titleSmall, nullptr), {research}, {},
            _reviewLines);
        lines->addWidget(section);
        if (member(rules, "partialEnabled") == Json(true)) {
            QStringList levels;
            const Json& list = member(rules, "partialLevels");
            // Anything but an array counts as no levels. The conditional yields a temporary, which
            // the loop keeps alive until it ends. A level with percent 50 and rr 1 becomes "50% at
            // 1R".
            for (const Json& level : list.is_array() ? list : Json::array()) {
                levels << receivedNumber(member(level, "percent")) + QStringLiteral("% at ")
                              + receivedNumber(member(level, "rr")) + u'R';
            }
            add(QStringLiteral("Partial closes"), levels.join(QStringLiteral(", ")));
        }
        if (member(rules, "breakevenEnabled") == Json(true)) {
            add(QStringLiteral("Break-even trigger"), receivedNumber(member(rules, "breakevenRR")) + u'R');
        }
        const Json& strategy = _settings->strategy();
        lines->addWidget(tessaryLabel(QStringLiteral("Research rules · ") + receivedNumber(member(strategy, "instrument"))
                                       + u' ' + receivedNumber(member(strategy, "timeframe")) + QStringLiteral(" · ")
                                       + receivedNumber(member(rules, "rr")) + QStringLiteral("R target"),
                                   ui::TextRole::bodySmall, _reviewLines));
        if (member(rules, "advancedRules").is_object()) {
            lines->addWidget(new ui::StrategyRulesReview(member(rules, "advancedRules"), _reviewLines));
        }
        // The same flag goes to savePaused in runSave, so the sentence the user reads and the
        // request that is sent agree on whether defaults are created.
        lines->addWidget(tessaryLabel(
            _settings->needsResearchDefaults()
                ? QStringLiteral("Your research workspace is empty. This first save also creates the displayed company "
                                 "research defaults, shared by both accounts. Each account keeps its own live risk and "
                                 "daily limit.")
                : QStringLiteral("The saved research rules are reused. Existing research, manual-trading preferences "
                                 "and the other account’s live limits are preserved."),
            ui::TextRole::bodyMedium, _reviewLines));
    }
    {
        // Without the blocker, setChecked would emit toggled, whose handler calls render() and so
        // comes back here in the middle of a render.
        const QSignalBlocker blocker(_reviewConfirm);
        _reviewConfirm->setChecked(_confirmed);
    }
    _reviewConfirm->setEnabled(!_loading);
    _refreshReview->setVisible(_stale && !_message);
    _refreshReview->setEnabled(!_loading);
    // Freshness is measured when the page is drawn, and a snapshot can age past it with no new
    // render. save() therefore asks again at the moment of the click.
    const bool ready = _settings->fresh(_api->clock().device()) && _settings->editable();
    _saveButton->setEnabled(!_loading && _confirmed && !_stale && ready);
    _backToEdit->setEnabled(!_loading);
}

// Depends on the width as well as on the settings, so resizeEvent calls it on its own. From 1,000
// pixels on, the summary is a column of 300 beside the content; at 999 it lies above it, without
// the lead text and with a single line of facts.
void TessaryPage::renderSummary()
{
    const bool full = width() >= 1000;
    _arrangement->setDirection(full ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // QWIDGETSIZE_MAX lifts the fixed width again when the window becomes narrow.
    _summary->setFixedWidth(full ? 300 : QWIDGETSIZE_MAX);
    _summary->setMaximumWidth(full ? 300 : QWIDGETSIZE_MAX);
    _summaryLead->setVisible(full);
    if (!_settings) {
        _summaryLines->clear();
        return;
    }
    const Json& strategy = _settings->strategy();
    const Json& rules = _settings->rules();
    if (full) {
        _summaryLines->setText(QStringLiteral("Account units: ") + currency() + QStringLiteral("\nStrategy: ")
                               + receivedNumber(member(strategy, "instrument")) + QStringLiteral(" · ")
                               + receivedNumber(member(strategy, "timeframe")) + QStringLiteral("\nFinal target: ")
                               + receivedNumber(member(rules, "rr")) + QStringLiteral("R\nSaved revision: ")
                               + receivedNumber(member(_settings->status(), "revision")));
    } else {
        _summaryLines->setText(currency() + QStringLiteral(" · ") + receivedNumber(member(strategy, "timeframe"))
                               + QStringLiteral(" · ") + receivedNumber(member(rules, "rr")) + QStringLiteral("R target"));
    }
}

// The risk comes from the strategy rules and the other fields from the account's configuration. If
// that is null, symbol and daily limit stay blank and the execution limits get the defaults given
// here. Old error lines are hidden because they referred to the replaced text.
void TessaryPage::fillFields(const Json& rules)
{
    const Json& configuration = _settings->configuration();
    const auto put = [&](const char* name, const Json& value, const QString& fallback) {
        _fields[QString::fromLatin1(name)].edit->setText(value.is_null() ? fallback : receivedNumber(value));
    };
    // An unknown or missing value falls to opposite sides: the risk becomes a percentage, the
    // daily limit an amount. The modes are set before the fields because the risk mode selects
    // which rule is read, riskAmount or riskPercent.
    _riskMode = member(rules, "riskMode") == Json("amount") ? QStringLiteral("amount") : QStringLiteral("percent");
    _lossMode =
        member(configuration, "dailyLossMode") == Json("percent") ? QStringLiteral("percent") : QStringLiteral("amount");
    put("symbol", member(configuration, "symbol"), QString());
    put("risk", member(rules, _riskMode == u"amount" ? "riskAmount" : "riskPercent"), QString());
    put("daily", member(configuration, "dailyLoss"), QString());
    put("spread", member(configuration, "maxSpreadPoints"), QStringLiteral("500"));
    put("deviation", member(configuration, "deviationPoints"), QStringLiteral("20"));
    put("drift", member(configuration, "maxDriftR"), QStringLiteral("0.25"));
    put("commission", member(configuration, "commissionPerLot"), QStringLiteral("0"));
    for (const Field& field : std::as_const(_fields)) {
        field.error->hide();
    }
}

// Asks whether a run may still touch the page: no newer run has begun, the session is the one it
// started with, and that session has not expired. As a member function it may only be called once
// the guarded pointer has shown that the page still exists.
bool TessaryPage::current(quint64 generation, const AuthSession& session) const
{
    return _generation == generation && session == _session && _session.valid(_api->clock());
}

// The task starts running at once and its handle is dropped. That works because runLoad turns the
// failures of its requests into a message instead of letting them out.
void TessaryPage::load(bool preserveDraft)
{
    (void)runLoad(preserveDraft);
}

// preserveDraft keeps the text in the editor's fields, not _draft: a review is discarded by a load
// in either case.
QCoro::Task<void> TessaryPage::runLoad(bool preserveDraft)
{
    // Overtakes a load, review or save that is still under way; its reply will fail current() and
    // be ignored. Unlike refreshReview and save(), this run does not wait for _loading to clear.
    const quint64 generation = ++_generation;
    const AuthSession session = _session;
    if (_expiryTimer) {
        // The review that the timer was limiting is dropped just below.
        _expiryTimer->stop();
    }
    _loading = true;
    _message.reset();
    _draft.reset();
    _saved = false;
    _confirmed = false;
    _settings.reset();
    _stale = false;
    render();

    // The page can be destroyed while the coroutine is suspended. The pointer shows that
    // afterwards, and the copies of the api pointer, catalog and account live in the coroutine
    // itself.
    const QPointer<TessaryPage> self(this);
    const VelkTessaryControlApi* api = _api;
    const AccountCatalog catalog = _catalog;
    const VelkAccount account = _account;
    std::optional<QString> failure;
    try {
        auto loadTask = api->load(session, catalog, account);
        TessarySettingsSnapshot snapshot = co_await std::move(loadTask);
        // An outdated run leaves without touching _loading, which by then belongs to the run that
        // replaced it.
        if (!self || !current(generation, session)) {
            co_return;
        }
        _settings = snapshot;
        const Json& rules = pageRules();
        if (!preserveDraft) {
            fillFields(rules);
        }
        // Only an account without a configuration needs help in finding its symbol. The lookup has
        // its own try block, so a failure in it costs the suggestions and not the settings already
        // loaded.
        if (snapshot->configuration().is_null()) {
            try {
                // get throws if the instrument is not a string; the inner handler takes that like
                // a failed request.
                auto symbolsTask = api->brokerSymbols(
                    session, catalog, account, models::qText(member(snapshot->strategy(), "instrument").get<std::string>()));
                Json reply = co_await std::move(symbolsTask);
                if (!self || !current(generation, session)) {
                    co_return;
                }
                _brokerSymbols = reply;
                QStringList selected;
                const Json& chosen = member(reply, "selectedSymbols");
                if (chosen.is_array()) {
                    for (const Json& name : chosen) {
                        if (name.is_string()) {
                            selected << models::qText(name.get<std::string>());
                        }
                    }
                }
                QStringList matching;
                // Collects the candidates that are also among the selected symbols, for the choice
                // made below.
                for (const Json& candidate : account_api::objects(member(reply, "candidates"), 100)) {
                    const Json& name = member(candidate, "name");
                    if (name.is_string() && selected.contains(models::qText(name.get<std::string>()))) {
                        matching << account_api::textValue(name, 40);
                    }
                }
                QLineEdit* symbol = _fields[QStringLiteral("symbol")].edit;
                // Text that is already in the field wins. Next comes the mapped symbol, and then a
                // match if it is the only one. With two matches the field stays empty and the user
                // has to decide.
                if (symbol->text().isEmpty()) {
                    const Json& mapped = member(reply, "mapped");
                    if (mapped.is_string()) {
                        symbol->setText(models::qText(mapped.get<std::string>()));
                    } else if (matching.size() == 1) {
                        symbol->setText(matching.front());
                    }
                }
            } catch (...) {
                // The exception may arrive after the page is gone, so even this cleanup has to
                // check first.
                if (self) {
                    _brokerSymbols.reset();
                }
            }
            if (!self || !current(generation, session)) {
                co_return;
            }
        }
    } catch (const AuthFailure& refused) {
        // This exception brings a text meant for the user; other failures get one general
        // sentence.
        failure = refused.error();
    } catch (...) {
        failure = tessaryPageLoadFailure;
    }
    // Checked again for the paths that came through a handler, so a failed run that has been
    // overtaken does not put up its message.
    if (!self || !current(generation, session)) {
        co_return;
    }
    if (failure) {
        // The failure may have come after the snapshot was stored, so it is removed again and the
        // page does not offer half-loaded settings.
        _settings.reset();
        _message = failure;
    }
    _loading = false;
    render();
}

// Checks the fields, builds a draft from them and hands it to refreshReview. _draft itself stays
// unset until the account has been read again, so the editor remains visible if that fails.
void TessaryPage::prepareReview()
{
    bool valid = true;
    // The loop does not stop at the first mistake, so the user sees the errors of the whole form
    // together, and errors already corrected disappear.
    for (const char* name : pageFieldNames) {
        const QString field = QString::fromLatin1(name);
        const QString mode = field == u"risk" ? _riskMode : (field == u"daily" ? _lossMode : QString());
        const std::optional<QString> error = tessary_page::fieldError(field, _fields[field].edit->text(), mode);
        _fields[field].error->setText(error.value_or(QString()));
        _fields[field].error->setVisible(error.has_value());
        valid = valid && !error;
    }
    if (!valid) {
        return;
    }
    // Takes the focus only from a widget of this page. The inputs are disabled during the check
    // that follows and hidden once the review is up.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        focus->clearFocus();
    }
    const auto number = [&](const char* name) {
        return models::readDecimal(_fields[QString::fromLatin1(name)].edit->text().trimmed()).value_or(0);
    };
    TessaryDraft draft;
    draft.symbol = _fields[QStringLiteral("symbol")].edit->text().trimmed();
    draft.liveRiskMode = _riskMode;
    draft.liveRiskValue = number("risk");
    draft.dailyLossMode = _lossMode;
    draft.dailyLoss = number("daily");
    draft.maxSpreadPoints = number("spread");
    // fieldError has already required a whole number from 0 to 1,000, so the conversion loses
    // nothing: "20.0" gives 20.
    draft.deviationPoints = qint64(std::trunc(number("deviation")));
    draft.maxDriftR = number("drift");
    draft.commissionPerLot = number("commission");
    refreshReview(draft);
}

// The draft is taken by value, so the coroutine has its own copy even when the caller passes
// *_draft. A second call during a request is ignored.
void TessaryPage::refreshReview(TessaryDraft draft)
{
    if (_loading) {
        return;
    }
    (void)runReview(std::move(draft));
}

// Reads the account again and accepts the draft only if nothing it rests on has changed. It serves
// both the first review and the refresh of an expired one. Needs a loaded _settings to compare
// with.
QCoro::Task<void> TessaryPage::runReview(TessaryDraft draft)
{
    const quint64 generation = ++_generation;
    const AuthSession session = _session;
    const QPointer<TessaryPage> self(this);
    try {
        // Called only for the exception it may throw; the result is not used. It runs before
        // _loading is set, so the early return leaves the page usable.
        draft.payload(_account, currency());
    } catch (...) {
        _message = tessaryPageDraftInvalid;
        render();
        co_return;
    }
    _loading = true;
    _message.reset();
    render();
    // Holds the snapshot the user was working from, as the measure for the fresh one.
    const TessarySettingsSnapshot held = _settings;
    std::optional<QString> failure;
    bool markStale = false;
    try {
        auto loadTask = _api->load(session, _catalog, _account);
        TessarySettingsSnapshot fresh = co_await std::move(loadTask);
        if (!self || !current(generation, session)) {
            co_return;
        }
        // The revisions alone do not decide: the currency and the full texts of strategy and
        // configuration must agree too. A limit of 50 entered for an account in USD would mean
        // something else in another currency.
        const bool same = fresh->canConfigure(_api->clock().device()) && fresh->revision() == held->revision()
                          && fresh->strategyRevision() == held->strategyRevision()
                          && member(fresh->status(), "currency") == member(held->status(), "currency")
                          && models::encodeJson(fresh->strategy()) == models::encodeJson(held->strategy())
                          && models::encodeJson(fresh->configuration()) == models::encodeJson(held->configuration());
        if (!same) {
            // Goes to the handler just below, so _settings and an earlier draft stay as they were.
            throw AuthFailure(tessaryPageChanged);
        }
        // Snapshot and draft are replaced together and the tick is cleared, so a refreshed review
        // has to be confirmed anew.
        _settings = fresh;
        _draft = draft;
        _stale = false;
        _confirmed = false;
        _message.reset();
        armExpiry();
    } catch (const AuthFailure& refused) {
        failure = refused.error();
        markStale = true;
    } catch (const FormatError&) {
        // This failure leaves _stale as it was; the other two mark an earlier review as expired,
        // which keeps Save disabled.
        failure = tessaryPageDraftInvalid;
    } catch (...) {
        failure = tessaryPageReviewFailed;
        markStale = true;
    }
    if (!self || !current(generation, session)) {
        co_return;
    }
    if (failure) {
        _message = failure;
        // The "or" keeps an expiry that happened while the request was running.
        _stale = _stale || markStale;
    }
    _loading = false;
    render();
}

// Gives a review 30,000 milliseconds, which is 30 seconds. The timer is made on first use and
// restarted afterwards, so a refreshed review gets the full time again. When it runs out, the
// draft stays and only saving is blocked.
void TessaryPage::armExpiry()
{
    if (!_expiryTimer) {
        _expiryTimer = _timers->createTimer(this);
        _expiryTimer->setSingleShot(true);
        connect(_expiryTimer.get(), &platform::Timer::timeout, this, [this] {
            _stale = true;
            render();
        });
    }
    _expiryTimer->stop();
    _expiryTimer->start(30'000);
}

// Repeats the conditions of the Save button, because freshness depends on the time and may have
// run out since the last render, and adds the validity of the session. _draft and _settings are
// tested before they are used.
void TessaryPage::save()
{
    if (_loading || !_confirmed || !_draft || !_settings || !_settings->fresh(_api->clock().device())
        || !_settings->editable() || _stale || !_session.valid(_api->clock())) {
        return;
    }
    (void)runSave();
}

// Relies on the checks in save(), since it dereferences _draft and _settings without testing them.
QCoro::Task<void> TessaryPage::runSave()
{
    const quint64 generation = ++_generation;
    const AuthSession session = _session;
    const QPointer<TessaryPage> self(this);
    _loading = true;
    _message.reset();
    render();
    std::optional<QString> failure;
    try {
        auto saveTask = _api->savePaused(session, _catalog, _settings, *_draft, _settings->needsResearchDefaults());
        TessarySettingsSnapshot result = co_await std::move(saveTask);
        if (!self || !current(generation, session)) {
            co_return;
        }
        if (_expiryTimer) {
            // Otherwise the timer would still run out after the save and mark the page stale.
            _expiryTimer->stop();
        }
        // The returned snapshot becomes the page's state, so what follows compares against the new
        // revision. With _draft and _editing cleared, the page shows the saved card, and the panel
        // as well if the snapshot has a configuration.
        _settings = result;
        _draft.reset();
        _stale = false;
        _editing = false;
        _saved = true;
    } catch (const AuthFailure& refused) {
        failure = refused.error();
    } catch (...) {
        failure = tessaryPageSaveUnknown;
    }
    if (!self || !current(generation, session)) {
        co_return;
    }
    if (failure) {
        // A failed reply does not tell whether the settings were stored. Marking the review stale
        // and clearing the tick keeps the same draft from being sent again. With a message up, the
        // button that refreshes the review is hidden too, so the way on is the card's refresh,
        // which reads what was really saved.
        _message = failure;
        _stale = true;
        _confirmed = false;
    }
    _loading = false;
    render();
}

// A non-null _signalTest also serves as the sign that the test is open; systemBack and setSession
// go by it. The test page shares ownership of the gateway, and the stack becomes the parent of the
// page.
void TessaryPage::openSignalTest()
{
    if (_loading) {
        return;
    }
    _signalTest = std::make_shared<const VelkSignalTestApi>(*_api, _session, _catalog, _account);
    _testPage = new SignalTestPage(_signalTest, [self = QPointer<TessaryPage>(this)] {
        if (self) {
            self->closeSignalTest();
        }
    }, *_timers, *_lifecycle);
    _stack->addWidget(_testPage);
    _stack->setCurrentWidget(_testPage);
}

// Called from the test page's own back callback, so the page is only hidden here and deleted once
// control is back in the event loop. The account is then read again, because the test may have
// changed its status.
void TessaryPage::closeSignalTest()
{
    _signalTest.reset();
    if (_testPage) {
        _stack->removeWidget(_testPage);
        _testPage->hide();
        _testPage->deleteLater();
    }
    _stack->setCurrentWidget(_scaffold);
    load();
}

// Does nothing while the test is open, as that page is given its own way back, or while a request
// is running.
void TessaryPage::systemBack()
{
    if (!_loading && !_signalTest && _onBack) {
        _onBack();
    }
}

// Only the first showing starts a load; hiding the page and showing it again keeps its state.
void TessaryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        load();
    }
}

// A width change affects only the arrangement and the summary, so the full render() is not needed.
// The check covers a resize that comes before build() has made the card.
void TessaryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_summary) {
        renderSummary();
    }
}

// Alt must be the only modifier, so Alt+Shift+Left passes through. The two back gestures are
// swallowed even when systemBack declines to leave, so they do not reach the widget they were
// aimed at.
bool TessaryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier) {
            systemBack();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress
               && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        systemBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velk::app

#include "moc_tessary_page.cpp"
