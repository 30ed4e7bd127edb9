/*
 * Shows one account's bot suite, lets the member look at each product, edit an Orvane bot's
 * settings, and save or select after a review dialog. load() reads a snapshot into _status, seed()
 * copies the shown product's draft into _values, and render() derives the widgets' state from
 * those members, so a change of state has to be followed by render(). mutate() sends the exact
 * snapshot that was reviewed and then follows the result with timed reads. _generation ties the
 * coroutines together: each load or change takes a new number, and after a wait it touches the
 * page only if that number is still current. Whoever raises the number from outside also has to
 * clear _busy, because the superseded coroutine will not.
 */
#include "app/bots_ui/bot_suite_page.h"

#include "app/accounts/readiness.h"
#include "app/setup_ui/setup_page.h"
#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/tessary_page.h"
#include "app/tessary_ui/tessary_widgets.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::app {

// The object name is also how render() finds the card of the shown product, so the constructor of
// the card and render() must both build it here.
QString bot_suite_page_keys::card(const QString& product)
{
    return QStringLiteral("bot-card-") + product;
}

namespace {

const QString botPageEngine = QStringLiteral("velk-trade-engine");
const QString botPageTessary = QStringLiteral("tessary");
constexpr qint64 botPageFollowDelay = 2'000;
// Counts the reads load(true) makes while a command stays pending. mutate() sets _follows to 0;
// reads 1 to 14 arm the timer again, and the 15th makes 15 < 15 false and ends the chain. After
// that a press on Refresh still reads once but arms nothing, until the next change resets the
// count.
constexpr int botPageFollowLimit = 15;
constexpr int botPageTwoColumnWidth = 600;
constexpr int botPageCardGap = 12;

QLabel* botPageText(const QString& text, ui::TextRole role, QWidget* parent, const char* key = nullptr)
{
    return tessaryLabel(text, role, parent, key);
}

// The ids tested here are matched exactly; the last text serves whatever is left, so a product
// added to suiteBotNames gets it until it has its own case. botPageIcon() falls through in the
// same way.
QString botPageSubtitle(const QString& product)
{
    if (product == u"tessary") {
        return QStringLiteral("Signal-based strategy");
    }
    if (product == u"velk-trade-engine") {
        return QStringLiteral("You place each trade");
    }
    if (product == u"orvane-quick-scalp") {
        return QStringLiteral("Manage your scalp basket");
    }
    return QStringLiteral("Automatic market entries");
}

char32_t botPageIcon(const QString& product)
{
    if (product == u"tessary") {
        return ui::icons::activity;
    }
    if (product == u"velk-trade-engine") {
        return ui::icons::candlestickChart;
    }
    if (product == u"orvane-quick-scalp") {
        return ui::icons::zap;
    }
    return ui::icons::bot;
}

// The text of a JSON value as a member reads it: a text as it is, the JSON of
// anything else, nothing for null.
QString botPageValueText(const Json& value)
{
    if (value.is_string()) {
        return models::qText(value.get<std::string>());
    }
    return value.is_null() ? QString() : models::qText(value.dump());
}

// Gives an empty text for a non-object, a missing key and a null member alike, so render() can
// read from a null command or an absent draft without testing first.
QString botPageMember(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return QString();
    }
    const auto found = object.find(key);
    return found == object.end() ? QString() : botPageValueText(*found);
}

// render() runs this on each pass, so the alert is sent only when the text differs from what the
// label already holds; otherwise a screen reader would repeat the same notice at every redraw. The
// label is made visible before the alert is raised.
void botPageAnnounce(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text && label->text() != *text) {
        label->setText(*text);
        label->setAccessibleName(*text);
        QAccessibleEvent alert(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// One product of the picker: its icon, name and subtitle, and a radio mark
// filled for the product shown. Acts on a click and on Space.
class BotSuiteProductCard final : public QAbstractButton {
public:
    // The product id drives the icon and subtitle, while the name is what is painted and read
    // aloud. The height is fixed at 68 through the minimum height, the size hint and the Fixed
    // policy, and the painted rectangles are centred on the real height.
    BotSuiteProductCard(const QString& product, const QString& name, QWidget* parent)
        : QAbstractButton(parent), _product(product), _name(name)
    {
        setObjectName(bot_suite_page_keys::card(product));
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(true);
        setMinimumHeight(68);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(name);
        setAccessibleDescription(botPageSubtitle(product));
    }

    QSize sizeHint() const override { return {260, 68}; }

    // Sets the mark and the spoken name together, since the painted radio alone would tell a
    // screen reader nothing about which product is shown.
    void setShown(bool shown)
    {
        setChecked(shown);
        setAccessibleName(shown ? _name + QStringLiteral(", selected") : _name);
        update();
    }

protected:
    // A checkable button normally flips itself on a click. Left empty, the mark changes only
    // through setShown(), so a click that showProduct() turns down cannot leave two cards marked
    // or none.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        const ui::VelkTheme& theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a one-pixel outline on pixel centres and keeps it inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor primary = theme.scheme.primary;
        painter.setPen(QPen(isChecked() ? primary : theme.hairline(), isChecked() ? 1.5 : 1));
        painter.setBrush(isChecked() ? ui::withAlpha(primary, 0.08) : theme.scheme.surface);
        painter.drawRoundedRect(box, 12, 12);
        if (hasFocus()) {
            painter.setPen(QPen(ui::withAlpha(primary, 0.6), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 10, 10);
        }
        // Set only after the outline and background are drawn, so a disabled card keeps its frame
        // at full strength and fades just the icon, radio mark and text.
        const qreal opacity = isEnabled() ? 1.0 : 0.45;
        painter.setOpacity(opacity);
        const QRectF icon(14, (height() - 32) / 2.0, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::withAlpha(primary, 0.12));
        painter.drawRoundedRect(icon, 8, 8);
        ui::paintIcon(painter, icon, botPageIcon(_product), primary, 17);
        const QRectF radio(width() - 34, (height() - 18) / 2.0, 18, 18);
        painter.setPen(QPen(isChecked() ? primary : theme.muted(), 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(radio);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(radio.adjusted(4.5, 4.5, -4.5, -4.5));
        }
        // The text starts at 58, which is the icon's left edge 14 plus its width 32 plus a gap of
        // 12. On the right it gives up 44, which is the 34 taken by the radio mark and its margin
        // plus a gap of 10. Change these together with the two rectangles above.
        const QRectF textBox(58, 12, width() - 58 - 44, height() - 24);
        painter.setPen(theme.scheme.onSurface);
        painter.setFont(ui::velkFont(theme, 14, 650));
        const QFontMetricsF nameMetrics(painter.font());
        // The name hangs from the top of the text box and the subtitle stands on its bottom, each
        // as high as its own font, so a longer text is cut with an ellipsis and does not wrap into
        // the other.
        painter.drawText(QRectF(textBox.left(), textBox.top(), textBox.width(), nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(_name, Qt::ElideRight, textBox.width()));
        painter.setPen(theme.muted());
        painter.setFont(ui::velkFont(theme, 12, 400));
        const QFontMetricsF subMetrics(painter.font());
        painter.drawText(QRectF(textBox.left(), textBox.bottom() - subMetrics.height(), textBox.width(),
                                subMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subMetrics.elidedText(botPageSubtitle(_product), Qt::ElideRight, textBox.width()));
    }

private:
    QString _product;
    QString _name;
};

// The product cards, two per row from 600 wide, else one per row.
class BotSuiteCardGrid final : public QWidget {
public:
    // Starts with one column so that the cards are in the layout, and owned by this widget, before
    // the first resize event tells the real width.
    BotSuiteCardGrid(QList<QAbstractButton*> cards, QWidget* parent) : QWidget(parent), _cards(std::move(cards))
    {
        setObjectName(QStringLiteral("bot-suite-cards"));
        _grid = new QGridLayout(this);
        _grid->setContentsMargins(0, 0, 0, 0);
        _grid->setHorizontalSpacing(botPageCardGap);
        _grid->setVerticalSpacing(botPageCardGap);
        arrange(1);
    }

    int columns() const { return _columns; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The width comes from the event: 599 gives one column, 600 gives two.
        arrange(event->size().width() >= botPageTwoColumnWidth ? 2 : 1);
    }

private:
    // Places the cards row by row. With two columns the card at index 3 goes to row 3 / 2 = 1 and
    // column 3 % 2 = 1; with one column it goes to row 3, column 0.
    void arrange(int columns)
    {
        // Most resizes do not cross the threshold, and placing the cards anew would only cause
        // further layout work.
        if (columns == _columns) {
            return;
        }
        _columns = columns;
        // Each card leaves its old cell first, so that none is listed in the layout twice.
        for (QAbstractButton* card : _cards) {
            _grid->removeWidget(card);
        }
        for (int index = 0; index < _cards.size(); ++index) {
            _grid->addWidget(_cards.at(index), index / columns, index % columns);
        }
        // Both columns are set each time: going from two columns to one must take the stretch of
        // the second away, or the empty column would keep half the width.
        for (int column = 0; column < 2; ++column) {
            _grid->setColumnStretch(column, column < columns ? 1 : 0);
        }
    }

    QList<QAbstractButton*> _cards;
    QGridLayout* _grid;
    // Zero equals no real column count, so the constructor's arrange(1) is not skipped as
    // unchanged.
    int _columns = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// BotSuitePage

BotSuitePage::BotSuitePage(const VelkBotSuiteApi& api, const VelkTessaryControlApi& controlApi, AuthSession session,
                           AccountCatalog catalog, VelkAccount account, std::function<void()> onBack,
                           std::optional<QString> initialBot, SelectedBotControl selectedBotControl,
                           platform::TimerFactory& timers, platform::AppLifecycle& lifecycle,
                           BotSettingsSchema::Loader schemaLoader, QWidget* parent)
    : QWidget(parent), _api(&api), _controlApi(&controlApi), _session(std::move(session)),
      _catalog(std::move(catalog)), _account(std::move(account)), _onBack(std::move(onBack)),
      _initialBot(std::move(initialBot)), _selectedBotControl(std::move(selectedBotControl)), _timers(&timers),
      _lifecycle(&lifecycle), _schemaLoader(std::move(schemaLoader))
{
    // Only builds the widgets and draws the state without a snapshot; the first read waits for
    // showEvent(). The two APIs are kept by address and must outlive the page. build() has to come
    // before render(), which uses the widgets without testing for them.
    setObjectName(QStringLiteral("bot-suite-page"));
    _followTimer = timers.createTimer(this);
    // One shot per arming: load() decides after each read whether another is due, so a slow read
    // cannot have timer ticks piling up behind it.
    _followTimer->setSingleShot(true);
    connect(_followTimer.get(), &platform::Timer::timeout, this, [this] { (void)load(true); });
    build();
    render();
}

BotSuitePage::~BotSuitePage()
{
    // Makes the number held by a waiting coroutine stale, next to the QPointer that each of them
    // tests first.
    ++_generation;
    cancelFollow();
    if (_lifecycle) {
        disconnect(_lifecycle, nullptr, this, nullptr);
    }
}

// Does its work on the first show only; hiding and showing the page again neither reads nor resets
// the chosen product.
void BotSuitePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_shown) {
        return;
    }
    _shown = true;
    // An id that is not in the suite is ignored and the page keeps its default product.
    if (_initialBot && isSuiteProduct(*_initialBot)) {
        _product = *_initialBot;
    }
    if (_lifecycle) {
        // The state is read before connecting, because the signal reports only later changes. If
        // the app is not resumed now, the load() below returns at once and lifecycleChanged()
        // makes the first read when the app comes back.
        _active = _lifecycle->state() == platform::AppLifecycle::State::resumed;
        connect(_lifecycle, &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) { lifecycleChanged(state); });
    }
    rebuildPicker();
    render();
    (void)load();
}

QString BotSuitePage::productName(const QString& product) const
{
    return suiteProductName(product);
}

// Whether saving, selecting and editing are open. A fresh snapshot with a blocker closes them. A
// stale one does not, as its blocker describes a past state: a snapshot 10 s old with a blocker
// gives false, while the same one at 26 s is past the 25 s limit of fresh() and gives true. A
// pending request, an unconfirmed change, a conflict, no snapshot or a malformed one gives false.
bool BotSuitePage::canChange() const
{
    if (_busy || _uncertain || _conflict || !_status) {
        return false;
    }
    try {
        return !_status->fresh(_api->clock()) || !_status->blocker(_api->clock());
    } catch (const FormatError&) {
        return false;
    }
}

// Creates each lasting widget once, in reading order from top to bottom; render() later only
// fills, shows or disables them. The control, the picker and the form are rebuilt during the
// page's life, so each gets an empty holder that keeps its place in the column.
void BotSuitePage::build()
{
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("bot-suite-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The caller's selected-bot control.
    _controlHolder = new QWidget(content);
    _controlLayout = new QVBoxLayout(_controlHolder);
    _controlLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_controlHolder);

    // 2.-4.
    column->addWidget(botPageText(QStringLiteral("Trading Bots"), ui::TextRole::titleLarge, content,
                                  "bot-suite-heading"));
    QLabel* lead = botPageText(QStringLiteral("Your saved settings and current selection, in one place."),
                               ui::TextRole::bodyMedium, content, "bot-suite-lead");
    ui::setTextColour(lead, ui::themeOf(this).muted());
    column->addWidget(lead);
    _selectedLine = botPageText(QString(), ui::TextRole::labelLarge, content, bot_suite_page_keys::selectedLine);
    column->addWidget(_selectedLine);
    _progress = new QProgressBar(content);
    _progress->setObjectName(QString::fromLatin1(bot_suite_page_keys::progress));
    // A range of 0 to 0 makes Qt show a moving busy bar, since the reads report no progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    column->addWidget(_progress);

    // 5. The picker, rebuilt closed for every shown product.
    _pickerHolder = new QWidget(content);
    _pickerLayout = new QVBoxLayout(_pickerHolder);
    _pickerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pickerHolder);

    // 6.-9.
    _errorLabel = botPageText(QString(), ui::TextRole::bodyMedium, content, bot_suite_page_keys::error);
    ui::setTextColour(_errorLabel, ui::velkTone(this, ui::accent::red));
    column->addWidget(_errorLabel);
    _noticeLabel = botPageText(QString(), ui::TextRole::bodyMedium, content, bot_suite_page_keys::notice);
    column->addWidget(_noticeLabel);
    _blockerLabel = botPageText(QString(), ui::TextRole::bodyMedium, content, bot_suite_page_keys::blocker);
    ui::setTextColour(_blockerLabel, ui::velkTone(this, ui::accent::orange));
    column->addWidget(_blockerLabel);
    _confirmationLabel = botPageText(QString(), ui::TextRole::labelLarge, content, bot_suite_page_keys::confirmation);
    ui::setTextColour(_confirmationLabel, ui::velkTone(this, ui::accent::green));
    column->addWidget(_confirmationLabel);

    // 10.
    _refresh = tessaryButton(QStringLiteral("Refresh Bot result"), bot_suite_page_keys::refresh, ui::ButtonKind::text,
                             content);
    _refresh->setIcon(ui::glyphIcon(ui::icons::refreshCw, ui::themeOf(this).scheme.primary));
    // Reads as a follow, so a press while a command is still pending also starts the timed reads
    // again, as far as the count allows.
    connect(_refresh, &QPushButton::clicked, this, [this] { (void)load(true); });
    column->addWidget(_refresh, 0, Qt::AlignLeft);

    // 11.
    _section = buildProductSection();
    column->addWidget(_section);

    // 12.
    _detailsText = botPageText(QString(), ui::TextRole::bodySmall, nullptr, bot_suite_page_keys::detailsText);
    _detailsText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::VelkExpansionTileOptions options;
    options.key = QString::fromLatin1(bot_suite_page_keys::details);
    options.dense = true;
    _details = new ui::VelkExpansionTile(
        botPageText(QStringLiteral("Connection details"), ui::TextRole::titleSmall, nullptr), {_detailsText}, options,
        content);
    _details->setObjectName(QString::fromLatin1(bot_suite_page_keys::details));
    column->addWidget(_details);

    // The callback is kept by the scaffold, so it holds a guarded pointer and does nothing once
    // the page is gone.
    const QPointer<BotSuitePage> self(this);
    _scaffold = new SetupScaffold(false, QStringLiteral("Bot settings & selection"), _account,
                                  [self] {
                                      if (self && self->_onBack) {
                                          self->_onBack();
                                      }
                                  },
                                  {content}, this);
    _outer->addWidget(_scaffold);
}

// Builds the part for the shown product with the widgets of all product kinds in it. render()
// picks by product: the note for Tessary and the engine, the Tessary button, or the form with its
// review button. The result has no parent until build() adds it to the column.
QWidget* BotSuitePage::buildProductSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("bot-suite-product"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    _productTitle = botPageText(QString(), ui::TextRole::titleMedium, section, bot_suite_page_keys::productTitle);
    column->addWidget(_productTitle);
    _chart = botPageText(QString(), ui::TextRole::bodySmall, section, bot_suite_page_keys::chart);
    ui::setTextColour(_chart, ui::themeOf(this).muted());
    column->addWidget(_chart);
    _productText = botPageText(QString(), ui::TextRole::bodyMedium, section, bot_suite_page_keys::productText);
    column->addWidget(_productText);
    _openTessary = tessaryButton(QStringLiteral("Open Tessary settings"), bot_suite_page_keys::openTessary,
                                 ui::ButtonKind::outlined, section);
    connect(_openTessary, &QPushButton::clicked, this, [this] { openTessary(); });
    column->addWidget(_openTessary, 0, Qt::AlignLeft);
    _missing = botPageText(QStringLiteral("This Bot has no saved settings on this account yet. Save them below to add "
                                          "it, then select it. Saving keeps trading paused and sends no order."),
                           ui::TextRole::bodyMedium, section, bot_suite_page_keys::profileMissing);
    ui::setTextColour(_missing, ui::velkTone(this, ui::accent::orange));
    column->addWidget(_missing);
    _formHolder = new QWidget(section);
    _formLayout = new QVBoxLayout(_formHolder);
    _formLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_formHolder);

    auto* actions = new QWidget(section);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _review = tessaryButton(QStringLiteral("Review settings · keep paused"), bot_suite_page_keys::review,
                            ui::ButtonKind::filled, actions);
    connect(_review, &QPushButton::clicked, this, [this] { (void)mutate(true); });
    row->addWidget(_review);
    _discard = tessaryButton(QStringLiteral("Discard unsaved edits"), bot_suite_page_keys::discard,
                             ui::ButtonKind::text, actions);
    // seed() takes the values from the newest snapshot, not from the one the edits began with, and
    // so also ends a conflict. It changes only state; render() then rebuilds the form and unlocks
    // the cards.
    connect(_discard, &QPushButton::clicked, this, [this] {
        seed();
        render();
    });
    row->addWidget(_discard);
    row->addStretch(1);
    column->addWidget(actions);

    _select = tessaryButton(QString(), bot_suite_page_keys::select, ui::ButtonKind::filled, section);
    _select->setIcon(ui::glyphIcon(ui::icons::chevronsUpDown, ui::themeOf(this).scheme.onPrimary));
    connect(_select, &QPushButton::clicked, this, [this] { (void)mutate(false); });
    column->addWidget(_select, 0, Qt::AlignLeft);
    QLabel* closing = botPageText(QStringLiteral("Settings and selection are separate from Start. Use the confirmed "
                                                 "selected Bot controls above; switching keeps all Bots installed."),
                                  ui::TextRole::bodySmall, section, bot_suite_page_keys::closing);
    ui::setTextColour(closing, ui::themeOf(this).muted());
    column->addWidget(closing);
    return section;
}

// Replaces the tile when another product is shown, which also closes it after a choice. For the
// same product it returns early, so an ordinary refresh does not shut a picker the member has
// open.
void BotSuitePage::rebuildPicker()
{
    if (_picker && _pickerProduct == _product) {
        return;
    }
    if (_picker) {
        _pickerLayout->removeWidget(_picker);
        delete _picker;
    }
    _pickerProduct = _product;
    // The cards belong to the tile just deleted, so the list must be emptied before anyone walks
    // it again.
    _cards.clear();
    for (const SuiteBot& bot : suiteBotNames) {
        const QString id = QString::fromLatin1(bot.id);
        auto* card = new BotSuiteProductCard(id, QString::fromUtf8(bot.name), nullptr);
        // The id is captured by value, because the loop variable is gone when the click comes.
        connect(card, &QAbstractButton::clicked, this, [this, id] { showProduct(id); });
        _cards << card;
    }
    auto* grid = new BotSuiteCardGrid(_cards, nullptr);
    QLabel* subtitle = botPageText(QStringLiteral("View settings without changing what is running"),
                                   ui::TextRole::bodySmall, nullptr);
    ui::setTextColour(subtitle, ui::themeOf(this).muted());
    ui::VelkExpansionTileOptions options;
    options.key = QStringLiteral("bot-picker-") + _product;
    options.subtitle = subtitle;
    options.childrenPadding = QMargins(0, 4, 0, 8);
    _picker = new ui::VelkExpansionTile(
        botPageText(QStringLiteral("Choose another Bot"), ui::TextRole::titleSmall, nullptr), {grid}, options,
        _pickerHolder);
    _picker->setObjectName(options.key);
    _pickerLayout->addWidget(_picker);
}

// Brings the form in line with the shown product and the latest seeding. render() calls it each
// time, and it does nothing unless the key changed, so typing and redraws keep the cursor and the
// open groups.
void BotSuitePage::rebuildForm()
{
    const bool orvane = _product != botPageTessary && _product != botPageEngine;
    // The key joins product and seed count, for instance "orvane-quick-scalp:3". A new seeding
    // gives ":4" and with it new widgets holding the new values. It is empty for Tessary and the
    // engine, which have no form here, and until both snapshot and schema are present.
    const QString key = orvane && _status && _schema ? _product + u':' + QString::number(_seedCount) : QString();
    // An equal key is not enough when a form is due: if the schema could not give the fields last
    // time there is no form, and the next render tries again.
    if (key == _formKey && (_form || key.isEmpty())) {
        return;
    }
    _formKey = key;
    // The rows point at widgets inside the form, so they go before it is deleted and render() and
    // validateForm() never meet a dangling pointer.
    _rows.clear();
    if (_form) {
        _formLayout->removeWidget(_form);
        delete _form;
    }
    if (key.isEmpty()) {
        return;
    }
    std::vector<Json> fields;
    try {
        fields = _schema->fields(_product);
    } catch (const FormatError&) {
        return;
    }
    auto* form = new QWidget(_formHolder);
    form->setObjectName(QStringLiteral("bot-suite-form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Groups in the order of their first field.
    QStringList groups;
    // The map sorts by group name, which is why the order of appearance is kept apart in the list
    // above.
    QMap<QString, QList<QWidget*>> groupRows;
    for (const Json& field : fields) {
        const QString name = botPageMember(field, "name");
        const QString label = botPageMember(field, "label");
        const QString group = botPageMember(field, "group");
        if (!groups.contains(group)) {
            groups << group;
        }
        FieldRow row;
        row.field = field;
        auto* rowWidget = new QWidget;
        auto* rowColumn = new QVBoxLayout(rowWidget);
        rowColumn->setContentsMargins(0, 2, 0, 2);
        rowColumn->setSpacing(3);
        // A setting without a value becomes null, which shows as an empty text field or a switch
        // that is off.
        const Json value = _values.is_object() && _values.contains(name.toStdString()) ? _values.at(name.toStdString())
                                                                                       : Json();
        const QString fieldKey = _product + u':' + name + u':' + QString::number(_seedCount);
        if (botPageMember(field, "type") == u"bool") {
            auto* line = new QWidget(rowWidget);
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(0, 0, 0, 0);
            QLabel* title = botPageText(label, ui::TextRole::bodyMedium, line);
            lineRow->addWidget(title, 1);
            row.toggle = new ui::ToggleSwitch(QSize(44, 24), line);
            row.toggle->setObjectName(fieldKey);
            row.toggle->setCheckable(true);
            // Only the boolean true turns the switch on; the text "true" or the number 1 does not.
            // The state is set before the signal is connected, otherwise filling the form would
            // call edited() and mark it as changed.
            row.toggle->setChecked(value == Json(true));
            row.toggle->setFocusPolicy(Qt::StrongFocus);
            row.toggle->setAccessibleName(label);
            connect(row.toggle, &QAbstractButton::toggled, this,
                    [this, name](bool on) { edited(name, Json(on)); });
            lineRow->addWidget(row.toggle);
            rowColumn->addWidget(line);
        } else {
            QLabel* title = botPageText(label, ui::TextRole::labelLarge, rowWidget);
            rowColumn->addWidget(title);
            row.edit = new QLineEdit(botPageValueText(value), rowWidget);
            row.edit->setObjectName(fieldKey);
            row.edit->setAccessibleName(label);
            if (botPageMember(field, "type") != u"string") {
                row.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            }
            title->setBuddy(row.edit);
            // textEdited comes from the member's typing and not from setText(), so only real edits
            // mark the form as changed. What is typed is stored as text, even for numbers; the
            // schema's parse() makes typed settings of it in mutate().
            connect(row.edit, &QLineEdit::textEdited, this, [this, name](const QString& text) {
                edited(name, models::jsonText(text));
            });
            rowColumn->addWidget(row.edit);
        }
        row.message = botPageText(QString(), ui::TextRole::bodySmall, rowWidget);
        row.message->setObjectName(fieldKey + QStringLiteral(":message"));
        ui::setTextColour(row.message, ui::velkTone(this, ui::accent::red));
        // Stays hidden until validateForm() runs, so a half-typed value is not reported while the
        // member is still typing.
        row.message->hide();
        rowColumn->addWidget(row.message);
        groupRows[group] << rowWidget;
        _rows << row;
    }
    // The tiles are made after all rows, since fields of one group need not stand next to each
    // other in the schema.
    for (const QString& group : groups) {
        ui::VelkExpansionTileOptions options;
        options.key = _product + u':' + group;
        options.dense = true;
        options.initiallyExpanded = true;
        options.childrenPadding = QMargins(16, 0, 16, 8);
        auto* tile = new ui::VelkExpansionTile(botPageText(group, ui::TextRole::titleSmall, nullptr),
                                               groupRows.value(group), options, form);
        tile->setObjectName(options.key);
        column->addWidget(tile);
    }
    _form = form;
    _formLayout->addWidget(form);
}

// Keeps the caller's control in step with the lock. The control is told its lock only when it is
// made, so a change of the lock means a new widget; while the lock stays the same the old one is
// kept with whatever state it holds.
void BotSuitePage::renderControl()
{
    // Unsaved edits and an unconfirmed change lock it just as a running request does, so the
    // caller's control is not offered beside settings that are still open.
    const bool locked = _busy || _dirty || _uncertain;
    if (!_selectedBotControl || (_controlLocked && *_controlLocked == locked && _control)) {
        return;
    }
    _controlLocked = locked;
    if (_control) {
        _controlLayout->removeWidget(_control);
        delete _control;
    }
    _control = _selectedBotControl(locked);
    if (_control) {
        _controlLayout->addWidget(_control);
    }
}

// Redraws the whole page from the members and sends no request, so it may be called after any
// change of state. It must not run before build().
void BotSuitePage::render()
{
    renderControl();
    const VelkClock& clock = _api->clock();
    const bool changeable = canChange();
    const bool orvane = _product != botPageTessary && _product != botPageEngine;
    // Leaving is held back while a request runs, edits are unsaved or a change is unconfirmed, so
    // that none of these is lost from view by accident.
    _scaffold->backButton()->setEnabled(!_busy && !_dirty && !_uncertain);

    // 3.-4.
    _selectedLine->setVisible(_status != nullptr);
    std::optional<QString> blocker;
    bool fresh = false;
    QString mode;
    QString selected;
    Json command;
    // The snapshot is read in one block with plain defaults set before it, so a malformed one
    // leaves the remaining values empty and the page still draws.
    try {
        if (_status) {
            selected = _status->selected();
            mode = botPageMember(_status->suite(), "mode");
            command = _status->command();
            fresh = _status->fresh(clock);
            blocker = _status->blocker(clock);
        }
    } catch (const FormatError&) {
    }
    if (_status) {
        _selectedLine->setText(QStringLiteral("Selected: ") + productName(selected) + QStringLiteral(" · ") + mode);
    }
    _progress->setVisible(_busy);

    // 5.
    for (QAbstractButton* card : std::as_const(_cards)) {
        auto* productCard = static_cast<BotSuiteProductCard*>(card);
        // The mark follows the product being viewed, which need not be the one the connector runs;
        // that one is named in the line above the picker.
        productCard->setShown(card->objectName() == bot_suite_page_keys::card(_product));
        card->setEnabled(!_busy && !_dirty);
    }

    // 6.-9.
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    botPageAnnounce(_noticeLabel, _notice);
    _blockerLabel->setVisible(blocker.has_value());
    if (blocker) {
        // A reason taken from an old snapshot may no longer hold, so the general note on staleness
        // is shown in its place.
        _blockerLabel->setText(fresh ? *blocker : botSuiteStaleNote);
    }
    // Only a command the suite reports as applied earns the green line. Without a command the
    // status reads as empty and the line stays hidden.
    const bool applied = botPageMember(command, "status") == u"applied";
    _confirmationLabel->setVisible(applied);
    if (applied) {
        _confirmationLabel->setText(QStringLiteral("Native confirmation · ")
                                    + productName(botPageMember(command, "product")) + QStringLiteral(" · settings ")
                                    + botPageMember(command, "revision"));
    }
    _refresh->setEnabled(!_busy);

    // 11.
    _section->setVisible(_status && _schema);
    // Must come before the loop over _rows below, which would otherwise enable the fields of the
    // former form.
    rebuildForm();
    if (_status && _schema) {
        // Saved revisions count from 1; 0 means that the product has no draft yet, and selecting
        // it stays closed.
        const qint64 revision = _status->revision(_product);
        _productTitle->setText(productName(_product) + QStringLiteral(" · ")
                               + (revision > 0 ? QStringLiteral("settings ") + QString::number(revision)
                                               : QStringLiteral("settings not saved")));
        // Symbol and timeframe come from the engine's draft whichever product is shown, the same
        // source from which mutate() fills the payload, so the line names the chart a save will
        // use.
        const Json& engineDraft = _status->draft(botPageEngine);
        _chart->setText(QStringLiteral("Connector chart: ") + botPageMember(engineDraft, "symbol")
                        + QStringLiteral(" · ") + botPageMember(engineDraft, "timeframe"));
        _productText->setVisible(!orvane);
        if (_product == botPageTessary) {
            _productText->setText(QStringLiteral("Tessary keeps its own signal timeframe, risk and daily limit. "
                                                 "Selecting the module does not enable its automatic entries."));
        } else if (_product == botPageEngine) {
            _productText->setText(QStringLiteral("Manual Trading uses the installed Trade Engine. Grid and "
                                                 "manual-position automation remain off. Manual order tickets and "
                                                 "Risk Manager have separate controls."));
        }
        _openTessary->setVisible(_product == botPageTessary);
        _openTessary->setEnabled(!_busy);
        _missing->setVisible(orvane && !_status->saved(_product));
        _formHolder->setVisible(orvane);
        _review->setVisible(orvane);
        _review->setEnabled(changeable);
        _discard->setVisible(orvane && _dirty);
        _discard->setEnabled(!_busy);
        for (const FieldRow& row : std::as_const(_rows)) {
            if (row.edit) {
                row.edit->setEnabled(changeable);
            }
            if (row.toggle) {
                row.toggle->setEnabled(changeable);
            }
        }
        const bool matches = _status->matches(_product);
        _select->setText(matches ? QStringLiteral("Selected · settings confirmed")
                                 : QStringLiteral("Select ") + productName(_product) + QStringLiteral(" · keep paused"));
        // Selecting needs a saved revision, no open edits and something left to do. With revision
        // 4 saved while MT5 runs revision 3, matches is false and the button is open; once MT5
        // runs 4, paused, it closes and says so.
        _select->setEnabled(changeable && !_dirty && revision >= 1 && !matches);
    }

    // 12.
    _details->setVisible(_status != nullptr);
    if (_status) {
        _detailsText->setText(QStringLiteral("Connector ") + _status->engineId() + u'\n' + QStringLiteral("Generation ")
                              + _status->generation());
    }
}

// Changes only what is viewed; nothing is sent. It refuses while edits are open, because _values
// holds the values of a single product and seeding the next one would drop them.
void BotSuitePage::showProduct(const QString& product)
{
    if (_busy || _dirty) {
        return;
    }
    _product = product;
    // Cleared before seed(), which may set an error of its own for the new product.
    _error.reset();
    _notice.reset();
    seed();
    rebuildPicker();
    render();
}

// Only the first edit redraws, as that is when the cards, the back button and selecting have to be
// locked; further edits change nothing that render() shows. The seed count stays as it is, so the
// field being typed in is not rebuilt.
void BotSuitePage::edited(const QString& name, Json value)
{
    _values[name.toStdString()] = std::move(value);
    if (!_dirty) {
        _dirty = true;
        render();
    }
}

// Starts editing afresh from the current snapshot: the defaults with the draft laid over them.
// Callers must set _status and _product first and call render() afterwards. Tessary has its own
// page and is left out.
void BotSuitePage::seed()
{
    if (!_status || !_schema || _product == botPageTessary) {
        return;
    }
    try {
        _values = _schema->values(_product, _status->draft(_product));
    } catch (const AuthFailure& failure) {
        // A newer field than this build knows: nothing can be edited safely.
        _values = Json::object();
        _error = failure.error();
    } catch (const FormatError&) {
        _values = Json::object();
    }
    // Raised even when the values came out the same, so that rebuildForm() replaces the fields and
    // drops text typed but not saved.
    ++_seedCount;
    _dirty = false;
    _conflict = false;
    // The values now come from the newest draft, so the conflict message is no longer true. Any
    // other error stays, including one set just above.
    if (_error == botSuiteConflict) {
        _error.reset();
    }
}

// Checks each row without stopping at the first failure, so all messages appear or disappear in
// one go. A value that is missing is checked as null.
bool BotSuitePage::validateForm()
{
    bool valid = true;
    for (const FieldRow& row : std::as_const(_rows)) {
        const QString name = botPageMember(row.field, "name");
        const std::string key = name.toStdString();
        const Json value = _values.contains(key) ? _values.at(key) : Json();
        const std::optional<QString> message = BotSettingsSchema::validate(row.field, value);
        row.message->setVisible(message.has_value());
        row.message->setText(message.value_or(QString()));
        valid = valid && !message;
    }
    return valid;
}

void BotSuitePage::armFollow()
{
    _followTimer->start(botPageFollowDelay);
}

void BotSuitePage::cancelFollow()
{
    if (_followTimer) {
        _followTimer->stop();
    }
}

// Reads one snapshot and takes it over. It returns at once while another request runs or the app
// is not active. With follow set it arms the timer for another read as long as the suite reports a
// pending command; a plain load() never does.
QCoro::Task<void> BotSuitePage::load(bool follow)
{
    if (_busy || !_active) {
        co_return;
    }
    const quint64 generation = ++_generation;
    _busy = true;
    _error.reset();
    render();

    const QPointer<BotSuitePage> self(this);
    const VelkBotSuiteApi* api = _api;
    // Local copies, because setConfiguration() may replace the members while this coroutine waits.
    const AuthSession session = _session;
    const AccountCatalog catalog = _catalog;
    const VelkAccount account = _account;
    // The common end for success and failure. A superseded run leaves _busy alone: whoever raised
    // the generation has cleared it already, and by now it may belong to a newer request.
    const auto settle = [&] {
        if (!self || !current(generation)) {
            return;
        }
        _busy = false;
        bool pending = false;
        try {
            pending = _status && _status->suite().value("pending", Json(false)) == Json(true);
        } catch (const FormatError&) {
        }
        // The count goes up only for a follow that finds the command pending, so ordinary reads do
        // not use up the limit.
        if (follow && pending && ++_follows < botPageFollowLimit) {
            armFollow();
        }
        render();
    };
    try {
        // The schema is loaded once and kept. If that fails the page has no form, and the next
        // load tries again.
        if (!_schema) {
            auto schemaTask = BotSettingsSchema::load(_schemaLoader);
            BotSettingsSchema schema = co_await std::move(schemaTask);
            if (!self || !current(generation)) {
                co_return;
            }
            _schema = std::move(schema);
        }
        auto task = api->load(session, catalog, account);
        BotSuiteSnapshot snapshot = co_await std::move(task);
        if (self && current(generation)) {
            // Looks for a change made elsewhere under open edits. Only the shown product's draft
            // counts, and key order does not: {"a":1,"b":2} and {"b":2,"a":1} give the same text.
            // The next read compares with the snapshot stored below and finds no difference, so
            // _conflict stays set until seed() clears it.
            if (_dirty && _status
                && stableJson(_status->draft(_product)) != stableJson(snapshot->draft(_product))) {
                _conflict = true;
                _error = botSuiteConflict;
            }
            // Taken over even in a conflict; the member's edits live in _values and are not
            // touched.
            _status = snapshot;
            if (!_dirty) {
                seed();
            }
            const Json& suite = _status->suite();
            const Json& command = _status->command();
            // An unconfirmed change is settled only by a read that shows nothing pending and
            // either no command or an applied one. With any other status the page stays locked. A
            // missing "pending" counts as false.
            if (suite.value("pending", Json(false)) != Json(true)
                && (command.is_null() || botPageMember(command, "status") == u"applied")) {
                _uncertain = false;
            }
        }
    } catch (const AuthFailure& failure) {
        if (self && current(generation)) {
            _error = failure.error();
        }
    } catch (...) {
        // A bad schema asset or a malformed snapshot: the page keeps what it
        // showed and says nothing it could not stand behind.
    }
    // Stands after the handlers so that each way out of the block above clears the busy state,
    // apart from the early return of a superseded run.
    settle();
}

// Asks for the final yes and gives true only for the confirm button, and only if the page still
// exists, is visible and the app is active when the answer comes. The content is handed to the
// dialog.
QCoro::Task<bool> BotSuitePage::review(QString title, QWidget* content)
{
    auto* dialog = new ui::ActionDialog(this, title, 500);
    dialog->setObjectName(QStringLiteral("bot-suite-review-dialog"));
    dialog->addText(_account.login() + QStringLiteral(" · ") + _account.server(), QStringLiteral("bot-suite-review-account"));
    dialog->body()->addWidget(content);
    // Begins unticked in each new dialog, so an earlier confirmation is never carried over to the
    // next change.
    auto* flat = new QCheckBox(botSuiteFlatBox, dialog);
    flat->setObjectName(QString::fromLatin1(bot_suite_page_keys::flatBox));
    flat->setChecked(false);
    dialog->body()->addWidget(flat);
    dialog->addAction(QStringLiteral("Cancel"), QString::fromLatin1(bot_suite_page_keys::reviewCancel), 0);
    QPushButton* confirm = dialog->addAction(QStringLiteral("Confirm · keep paused"),
                                             QString::fromLatin1(bot_suite_page_keys::reviewConfirm), 1, true);
    confirm->setEnabled(false);
    connect(flat, &QCheckBox::toggled, confirm, &QPushButton::setEnabled);
    // The answer itself is checked as well as the button: 1 is accepted only with the box ticked,
    // while Cancel, which is 0, always passes.
    dialog->setAcceptCheck([flat](int answer) { return answer != 1 || flat->isChecked(); });
    const QPointer<BotSuitePage> self(this);
    const int answer = co_await ui::awaitActionDialog(dialog);
    // self is tested before the members are read, as the page may have been deleted while the
    // dialog was open.
    co_return answer == 1 && self && self->isVisible() && self->_active;
}

// Sends one change, a save or a selection. The steps are: check, build the payload, have it
// reviewed, send, then take over the result. Nothing is sent if the form is invalid, the member
// declines, or the snapshot or product changed during the review.
QCoro::Task<void> BotSuitePage::mutate(bool save)
{
    if (!canChange()) {
        co_return;
    }
    // Holds on to the snapshot the member is about to review; it goes to the API unchanged, so the
    // request rests on what was on the screen.
    const BotSuiteSnapshot reviewed = _status;
    const QString product = _product;
    const QString name = productName(product);
    Json payload;
    if (save) {
        if (!validateForm()) {
            co_return;
        }
        try {
            const Json& engineDraft = reviewed->draft(botPageEngine);
            // Built before the dialog opens, so what is listed there and what is sent are one and
            // the same object. Without an engine draft, symbol and timeframe are null.
            payload = Json::object();
            payload["symbol"] = engineDraft.is_object() ? engineDraft.value("symbol", Json()) : Json();
            payload["timeframe"] = engineDraft.is_object() ? engineDraft.value("timeframe", Json()) : Json();
            payload["settings"] = _schema->parse(product, _values);
        } catch (const AuthFailure& failure) {
            _error = failure.error();
            render();
            co_return;
        } catch (const FormatError&) {
            co_return;
        }
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QString text;
    if (save) {
        // A save reaches the connector only for the selected product; for another one it is stored
        // until that product is selected, and the text tells the two apart.
        text = QStringLiteral("Save the exact settings below for ") + name + QStringLiteral(". ")
               + (reviewed->selected() == product
                      ? QStringLiteral("Send them to the existing connector with automatic entries paused.")
                      : QStringLiteral("They will be applied when this Bot is selected."))
               + QStringLiteral(" No order is sent.");
    } else {
        text = QStringLiteral("Switch the existing connector to ") + name
               + QStringLiteral(". Every Bot stays installed. This does not start trading or place an order.");
    }
    column->addWidget(botPageText(text, ui::TextRole::bodyMedium, content, "bot-suite-review-text"));
    const Json& engineDraft = reviewed->draft(botPageEngine);
    column->addWidget(botPageText(QStringLiteral("Settings revision ") + QString::number(reviewed->revision(product))
                                      + QStringLiteral(" · ") + botPageMember(engineDraft, "symbol")
                                      + QStringLiteral(" · ") + botPageMember(engineDraft, "timeframe"),
                                  ui::TextRole::bodySmall, content, "bot-suite-review-revision"));
    if (save) {
        QList<QWidget*> rows;
        for (const Json& field : _schema->fields(product)) {
            auto* row = new QWidget;
            auto* rowColumn = new QVBoxLayout(row);
            rowColumn->setContentsMargins(0, 2, 0, 2);
            rowColumn->setSpacing(0);
            QLabel* label = botPageText(botPageMember(field, "label"), ui::TextRole::bodySmall, row);
            ui::setTextColour(label, ui::themeOf(this).muted());
            rowColumn->addWidget(label);
            // Shows the value out of the parsed payload and not the text of the field, so the
            // member confirms what will be sent.
            rowColumn->addWidget(botPageText(
                botPageValueText(payload.at("settings").value(botPageMember(field, "name").toStdString(), Json())),
                ui::TextRole::bodyMedium, row));
            rows << row;
        }
        ui::VelkExpansionTileOptions options;
        options.key = QStringLiteral("bot-suite-review-settings");
        options.dense = true;
        auto* every = new ui::VelkExpansionTile(
            botPageText(QStringLiteral("Review every setting"), ui::TextRole::titleSmall, nullptr), rows, options,
            content);
        every->setObjectName(options.key);
        column->addWidget(every);
    }

    const QString title = save ? QStringLiteral("Save ") + name + QStringLiteral(" settings?")
                               : QStringLiteral("Use ") + name + QStringLiteral("?");
    const QPointer<BotSuitePage> self(this);
    auto reviewTask = review(title, content);
    const bool confirmed = co_await std::move(reviewTask);
    // Snapshots are compared by identity: a read that finished during the review replaces _status
    // and ends the change here, even if its content is the same. The member then has to review
    // again.
    if (!confirmed || !self || _status != reviewed || _product != product) {
        co_return;
    }

    // Makes a read that is still running stale, so that its older snapshot cannot overwrite the
    // result of this change.
    const quint64 generation = ++_generation;
    cancelFollow();
    _busy = true;
    _error.reset();
    _notice.reset();
    render();

    const VelkBotSuiteApi* api = _api;
    const AuthSession session = _session;
    const AccountCatalog catalog = _catalog;
    try {
        BotSuiteSnapshot result;
        if (save) {
            auto task = api->savePaused(session, catalog, reviewed, product, payload);
            result = co_await std::move(task);
        } else {
            auto task = api->selectPaused(session, catalog, reviewed, product);
            result = co_await std::move(task);
        }
        if (self && current(generation)) {
            // The new snapshot has to be in place before seed(), which then shows the saved draft
            // under its new revision.
            _status = result;
            _dirty = false;
            seed();
            // Three results are told apart. MT5 already runs the saved revision paused; the
            // command was sent but is not confirmed yet; or the settings are only stored. Saving
            // revision 5 of a product that is not selected ends in the last, with "Settings 5
            // saved" and the request to select it.
            if (result->matches(product)) {
                _notice = QStringLiteral("MT5 confirmed ") + name + QStringLiteral(" · settings ")
                          + QString::number(result->revision(product)) + QStringLiteral(" · paused.");
            } else if (!save || result->selected() == product) {
                _notice = botSuiteFollowing;
            } else {
                _notice = QStringLiteral("Settings ") + QString::number(result->revision(product))
                          + QStringLiteral(" saved. Select this Bot to send them to MT5.");
            }
        }
    } catch (const AuthFailure& failure) {
        if (self && current(generation)) {
            _error = failure.error();
            // A failure does not prove that the change was not carried out, so nothing is sent
            // again. Editing, saving and selecting stay locked until load() reads a settled state,
            // and the edits are kept.
            _uncertain = true;
        }
    } catch (...) {
    }
    if (self && current(generation)) {
        _busy = false;
        bool pending = false;
        try {
            pending = _status && _status->suite().value("pending", Json(false)) == Json(true);
        } catch (const FormatError&) {
        }
        if (pending) {
            // Each change gets the full number of follow-up reads. The reads start from the timer,
            // so the suite has a moment to process the command first.
            _follows = 0;
            armFollow();
        }
        render();
    }
}

// Puts the Tessary page in place of this one. The scaffold is only hidden, so the form, its edits
// and the chosen product are there again on return. _showTessary keeps a second click from opening
// another page.
void BotSuitePage::openTessary()
{
    if (_busy || _showTessary) {
        return;
    }
    _showTessary = true;
    // The page does not go on reading while it is out of sight; closeTessary() makes a new read.
    cancelFollow();
    const QPointer<BotSuitePage> self(this);
    _tessaryPage = new TessaryPage(*_controlApi, _session, _catalog, _account,
                                   [self] {
                                       if (self) {
                                           // Leave the Tessary page's own handler before it goes.
                                           QMetaObject::invokeMethod(self.data(), [self] {
                                               if (self) {
                                                   self->closeTessary();
                                               }
                                           }, Qt::QueuedConnection);
                                       }
                                   },
                                   *_timers, *_lifecycle, this);
    _scaffold->hide();
    _outer->addWidget(_tessaryPage);
    _tessaryPage->show();
}

// The counterpart of openTessary(). It reads again at the end, because the snapshot dates from
// before the other page was opened.
void BotSuitePage::closeTessary()
{
    if (!_showTessary) {
        return;
    }
    _showTessary = false;
    if (_tessaryPage) {
        _outer->removeWidget(_tessaryPage);
        // Deleted later and not at once, so that events already under way for that page can
        // finish.
        _tessaryPage->deleteLater();
        _tessaryPage = nullptr;
    }
    _scaffold->show();
    (void)load();
}

// Coming back reads a new snapshot, since the old one has aged meanwhile. Unsaved edits survive
// both directions; load() checks them against the new draft.
void BotSuitePage::lifecycleChanged(platform::AppLifecycle::State state)
{
    _active = state == platform::AppLifecycle::State::resumed;
    if (_active) {
        (void)load();
        return;
    }
    cancelFollow();
    // A read still running is given up, and as it will not clear _busy itself this is done here.
    // Otherwise the load() on return would find the page busy and do nothing.
    ++_generation;
    _busy = false;
    render();
}

// Takes over new values from the owner. With the same session they are only stored and serve the
// next read; a new session gives up what is running and reads again under the new one.
void BotSuitePage::setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account)
{
    const bool newSession = !(session == _session);
    _session = std::move(session);
    _catalog = std::move(catalog);
    _account = std::move(account);
    _scaffold->setAccount(_account);
    if (!newSession) {
        return;
    }
    // The order matters: the old run is made stale and _busy cleared before load(), which returns
    // at once on a busy page.
    ++_generation;
    _busy = false;
    cancelFollow();
    render();
    (void)load();
}

// Out of line: the type is complete only here.
TessaryPage* BotSuitePage::tessaryPage() const
{
    return _tessaryPage;
}

} // namespace velk::app

#include "moc_bot_suite_page.cpp"
