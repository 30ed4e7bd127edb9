/*
 * Draws the chart's quick-trade panel, either floating with a shadow or docked flush, and turns
 * clicks and typing into calls on ChartTradeDockState. The widgets are created once in build();
 * from then on data flows one way, from the state through its changed() signal into rebuild(),
 * which rewrites texts, visibility and enabled flags. Member input travels back through the
 * state's setters and _trade(), and show and hide events tell the state when the panel is on
 * screen. Position rows and the timing panel are the exceptions that are made anew, each guarded
 * by a key of its content. The coroutines at the end open the trade sheets and the pending orders
 * page with the state's current snapshot and inputs.
 */
#include "workspace/ui/chart_trading/native_chart_trade_dock.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_tools/trade_sheets.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/execution_timing/execution_timing.h"
#include "workspace/ui/pending_orders/pending_orders.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::chart_trading {

namespace {

// In a text role of the theme: the dock's surface is the theme's, and under
// the theme's style sheet a label without a role keeps the toolkit's dark ink.
QLabel* dockText(const QString& key, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    // Symbols and messages are shown literally: QLabel's default format would guess at rich text
    // and could take a "<" in a message for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

QPushButton* dockButton(const QString& text, const QString& key, QWidget* parent)
{
    // The labels are plain text: "&" is shown, not taken as a shortcut mark.
    auto* button = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    // The accessible name keeps the undoubled text, so "Limit & Stop orders" is read out as
    // written while the drawn label carries "&&" for Qt to show one ampersand.
    button->setAccessibleName(text);
    button->setObjectName(key);
    // Inside a dialog a push button is auto-default and Enter could press it. Here Enter in a
    // field must not set off a Sell, Buy or Confirm.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* dockField(const QString& key, const QString& label, Qt::InputMethodHints hints, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setAccessibleName(label);
    // The hints steer an on-screen keyboard and validate nothing. Whatever is typed reaches the
    // state as text, which is why the state has values for blank and unreadable fields.
    field->setInputMethodHints(hints);
    return field;
}

// Sets the text unless the member is typing in the field.
void dockSync(QLineEdit* field, const QString& text)
{
    // setText() moves the cursor to the end and drops the undo history, so a focused field is left
    // alone and a differing text goes in at a later rebuild once the focus has left. Equal text is
    // skipped for the same reason.
    if (field->text() != text && !field->hasFocus()) {
        field->setText(text);
    }
}

// A price as the dock shows it: the value as received, "—" without one.
QString dockValue(const Json& value)
{
    return models::textValue(value);
}

// A plan level: the value as received when it is a number above 0.
QString dockLevel(const Json& value)
{
    // A plan that carries 0 for an unused level reads "Not set", and so does a missing or
    // non-numeric one; a level of 1.25 is shown as it came.
    const std::optional<double> number = models::number(value);
    return number && *number > 0 ? models::textValue(value) : QStringLiteral("Not set");
}

// The dock's scrolling body. It wants the body's current size: QScrollArea
// keeps its first measure of the content, so a dock whose body grew after it
// was built would scroll inside a panel with room to spare.
class TradeDockScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The body without the fill the area gives it: the dock paints its own
    // surface, and under the theme's style sheet the fill is the toolkit's grey.
    void hold(QWidget* body)
    {
        // setWidget() takes ownership of the body and switches its background fill on, so the fill
        // has to be switched off after this call and not before it.
        setWidget(body);
        body->setAutoFillBackground(false);
        body->installEventFilter(this);
    }

    // The body's own hint plus the frame on both sides, computed afresh on each call. With a frame
    // 1 pixel wide, a body of 240 by 300 would ask for 242 by 302.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return (widget() ? widget()->sizeHint() : QSize()) + QSize(frame, frame);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A body whose layout changed gets a LayoutRequest. updateGeometry() passes that on to the
        // dock's column, which then asks sizeHint() again. The event still goes to the base class,
        // since swallowing it would stop the area from resizing the body.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

DockDragArea::DockDragArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quick-trade-drag-handle"));
}

// rebuild() calls this on each pass, also in the middle of a drag. The dragging flag is left
// untouched, so a drag goes on with the new callbacks. An empty move callback means the panel
// can't be moved, and the cursor shows that.
void DockDragArea::setCallbacks(std::function<void(QPointF)> start, std::function<void(QPointF)> move,
                                std::function<void(QPointF)> finish)
{
    _start = std::move(start);
    _move = std::move(move);
    _finish = std::move(finish);
    setCursor(_move ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void DockDragArea::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses on a panel that can't be moved, go to the base class, which
    // ignores them and so lets the parent widget have them.
    if (event->button() != Qt::LeftButton || !_move) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Set before the start callback runs, so that a move event arriving while the callback
    // rebuilds the host already counts as part of the drag.
    _dragging = true;
    // Copies: a step may rebuild the host, which hands new callbacks.
    if (const auto start = _start) {
        // Positions are global because this widget travels with the panel: its local coordinates
        // would shift under the pointer as the panel moves.
        start(event->globalPosition());
    }
}

void DockDragArea::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only between an accepted press and its release. Qt keeps sending them here while
    // the button is held, even when the pointer is outside the widget.
    if (const auto move = _move; _dragging && move) {
        move(event->globalPosition());
    }
}

void DockDragArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (_dragging) {
        // Cleared before the finish callback, so a callback that rebuilds the host or causes
        // further mouse events finds the drag already over.
        _dragging = false;
        if (const auto finish = _finish) {
            finish(event->globalPosition());
        }
    }
}

// The state exists before build() because the widgets' handlers call into it. build() leaves
// several captions blank, and the rebuild() at the end fills them from the state before the dock
// is first shown.
NativeChartTradeDock::NativeChartTradeDock(NativeChartTradeDockInputs inputs, QWidget* parent)
    : QFrame(parent), _state(std::make_unique<ChartTradeDockState>(std::move(inputs)))
{
    setObjectName(QStringLiteral("chart-trade-dock"));
    build();
    connect(_state.get(), &ChartTradeDockState::changed, this, &NativeChartTradeDock::rebuild);
    rebuild();
}

NativeChartTradeDock::~NativeChartTradeDock()
{
    // Ends the state's work while the dock is still whole. The state object itself is destroyed
    // with the members right after this body, and the child widgets go later, in the QWidget base
    // destructor.
    _state->dispose();
}

void NativeChartTradeDock::setInputs(NativeChartTradeDockInputs inputs)
{
    _state->setInputs(std::move(inputs));
    // Rebuilds directly, so new placement, callbacks and collapsed flag take effect whether or not
    // the state emits changed() for them.
    rebuild();
}

void NativeChartTradeDock::styleSides()
{
    const VelkTheme& theme = themeOf(this);
    // Returns early when the theme object is the one already styled for, and also when a change
    // event arrives before build() has made the two buttons. The comparison is by address, so it
    // tells theme objects apart, not their contents.
    if (_sidesTheme == &theme || !_sell || !_buy)
        return;
    // Recorded before setStyleSheet(), which can itself raise change events on the widgets: a
    // nested call then stops at the check above instead of styling again.
    _sidesTheme = &theme;
    const QList<QPair<QPushButton*, QColor>> coloured{{_sell, sellColour}, {_buy, buyColour}};
    for (const auto& [button, colour] : coloured) {
        // A plain QPushButton rule also applies to a disabled button, so without the appended
        // disabled rule a blocked Sell or Buy would keep its full colour and look ready to press.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }")
                                  .arg(colour.name())
                              + disabledButtonRule(theme));
    }
}

void NativeChartTradeDock::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // A new parent can bring another theme with it, since the theme is looked up from the widget.
    // A palette change covers a theme switched in place.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        styleSides();
}

void NativeChartTradeDock::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The theme is known once the dock is in its window.
    styleThinScrollBar(_scroll->verticalScrollBar(), themeOf(this));
    // Lets the state start its reads, the first of which waits for this report. Qt also sends show
    // and hide events when the window is minimised and restored, so this can come more than once
    // in the dock's life.
    _state->setShown(true);
}

void NativeChartTradeDock::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    _state->setShown(false);
}

void NativeChartTradeDock::paintEvent(QPaintEvent* event)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool docked = _state->inputs().docked;
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel outline on pixel centres. For a dock 300 wide the path
    // runs from 0.5 to 299.5, so the antialiased line fills exactly the first and last pixel
    // columns instead of blurring over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (docked) {
        path.addRect(box);
    } else {
        path.addRoundedRect(box, 12, 12);
    }
    painter.fillPath(path, theme.scheme.surface);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.drawPath(path);
    QFrame::paintEvent(event);
}

// Runs once, from the constructor, and creates widgets without deciding what is visible. Since
// rebuild() reuses them, the focus, cursor and scroll position survive the state's frequent
// repaints. A new field therefore needs its widget here and its value in rebuild().
void NativeChartTradeDock::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(8);

    // Header.
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    _drag = new DockDragArea(this);
    auto* dragRow = new QHBoxLayout(_drag);
    dragRow->setContentsMargins(0, 0, 0, 0);
    dragRow->setSpacing(6);
    _grip = new QLabel(QStringLiteral("⠿"), _drag);
    _grip->setObjectName(QStringLiteral("dock-grip"));
    _grip->setAccessibleName(QStringLiteral("Move Quick Trade panel"));
    setTextRole(_grip, TextRole::bodyMedium);
    dragRow->addWidget(_grip);
    _dot = new QLabel(_drag);
    _dot->setObjectName(QStringLiteral("dock-dot"));
    _dot->setFixedSize(8, 8);
    dragRow->addWidget(_dot);
    _title = dockText(QStringLiteral("dock-title"), _drag, TextRole::titleSmall);
    _title->setWordWrap(false);
    QFont bold = _title->font();
    bold.setWeight(QFont::DemiBold);
    _title->setFont(bold);
    dragRow->addWidget(_title, 1);
    header->addWidget(_drag, 1);
    _settingsButton = new QToolButton(this);
    _settingsButton->setObjectName(QStringLiteral("dock-settings-button"));
    _settingsButton->setText(QStringLiteral("⚙"));
    _settingsButton->setToolTip(QStringLiteral("Chart trading settings"));
    _settingsButton->setAccessibleName(QStringLiteral("Chart trading settings"));
    _settingsButton->setCheckable(true);
    // The button is checkable and flips its own mark on a click, but rebuild() sets the mark again
    // from settingsOpen, so the state decides what it shows.
    connect(_settingsButton, &QToolButton::clicked, this, [this] { _state->setSettingsOpen(!_state->settingsOpen); });
    header->addWidget(_settingsButton);
    _toggleButton = new QToolButton(this);
    _toggleButton->setObjectName(QStringLiteral("dock-toggle"));
    connect(_toggleButton, &QToolButton::clicked, this, [this] {
        // A copy: the toggle rebuilds the host, which hands the dock new inputs.
        const auto onToggle = _state->inputs().onToggle;
        if (onToggle) {
            onToggle();
        }
    });
    header->addWidget(_toggleButton);
    // The glyph buttons write in the theme's muted ink, as the grip.
    for (QToolButton* glyph : {_settingsButton, _toggleButton}) {
        setTextRole(glyph, TextRole::bodyMedium);
    }
    column->addLayout(header);

    _scroll = new TradeDockScrollArea(this);
    _scroll->setObjectName(QStringLiteral("dock-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the view, so long labels wrap; with the horizontal bar turned
    // off there would be no way to reach text beyond the edge.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet on the area: it would hand the scroll bar an opaque window
    // colour. The dock's surface shows through the view and the thin bar.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _body = new QWidget(_scroll);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);

    // Review block.
    _review = new QWidget(_body);
    _review->setObjectName(QStringLiteral("dock-review"));
    auto* review = new QVBoxLayout(_review);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(4);
    auto* reviewHead = new QHBoxLayout();
    _reviewTitle = dockText(QStringLiteral("dock-review-title"), _review, TextRole::titleSmall);
    _reviewTitle->setFont(bold);
    reviewHead->addWidget(_reviewTitle, 1);
    auto* cancel = new QToolButton(_review);
    cancel->setObjectName(QStringLiteral("dock-review-cancel"));
    cancel->setText(QStringLiteral("✕"));
    cancel->setToolTip(QStringLiteral("Cancel chart review"));
    cancel->setAccessibleName(QStringLiteral("Cancel chart review"));
    setTextRole(cancel, TextRole::bodyMedium);
    connect(cancel, &QToolButton::clicked, this, [this] { _state->cancelReview(); });
    reviewHead->addWidget(cancel);
    review->addLayout(reviewHead);
    _reviewAccount = dockText(QStringLiteral("dock-review-account"), _review, TextRole::labelLarge);
    _reviewProtection = dockText(QStringLiteral("dock-review-protection"), _review, TextRole::labelLarge);
    _reviewRisk = dockText(QStringLiteral("dock-review-risk"), _review, TextRole::labelLarge);
    _reviewCountdown = dockText(QStringLiteral("dock-review-countdown"), _review, TextRole::labelLarge);
    for (QLabel* label : {_reviewAccount, _reviewProtection, _reviewRisk, _reviewCountdown}) {
        review->addWidget(label);
    }
    _confirm = dockButton(QString(), QStringLiteral("dock-confirm"), _review);
    setButtonKind(_confirm, ButtonKind::filled);
    // Calling _trade() without a side confirms the held review. The returned task is dropped on
    // purpose of the call: a QCoro task starts at once and runs on without an owner.
    connect(_confirm, &QPushButton::clicked, this, [this] { _state->_trade(); });
    review->addWidget(_confirm);
    body->addWidget(_review);

    // Entry block.
    _entry = new QWidget(_body);
    _entry->setObjectName(QStringLiteral("dock-entry"));
    auto* entry = new QVBoxLayout(_entry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(6);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(0);
    _lotsMode = dockButton(QStringLiteral("Lots"), QStringLiteral("dock-mode-lots"), _entry);
    _percentMode = dockButton(QStringLiteral("Risk %"), QStringLiteral("dock-mode-percent"), _entry);
    for (QPushButton* mode : {_lotsMode, _percentMode}) {
        mode->setCheckable(true);
        setButtonKind(mode, ButtonKind::segmented);
        modes->addWidget(mode);
    }
    // The two mode buttons are in no exclusive group. rebuild() checks one and unchecks the other
    // from riskMode, so the pair stays consistent with the state.
    connect(_lotsMode, &QPushButton::clicked, this, [this] { _state->setRiskMode(QStringLiteral("lots")); });
    connect(_percentMode, &QPushButton::clicked, this, [this] { _state->setRiskMode(QStringLiteral("percent")); });
    entry->addLayout(modes);
    _sizeLabel = dockText(QStringLiteral("dock-size-label"), _entry);
    entry->addWidget(_sizeLabel);
    _size = dockField(QStringLiteral("dock-size"), QStringLiteral("Trade size"), Qt::ImhFormattedNumbersOnly, _entry);
    // textEdited fires for the member's typing and not for setText(). With textChanged, a text
    // written by dockSync() would come back to the state as if the member had edited the form.
    connect(_size, &QLineEdit::textEdited, this, [this](const QString& text) { _state->setSizeText(text); });
    entry->addWidget(_size);
    _stopRow = new QWidget(_entry);
    auto* stopRow = new QVBoxLayout(_stopRow);
    stopRow->setContentsMargins(0, 0, 0, 0);
    stopRow->setSpacing(4);
    QLabel* stopLabel = dockText(QString(), _stopRow);
    stopLabel->setText(QStringLiteral("SL distance (points)"));
    stopRow->addWidget(stopLabel);
    // The stop distance has two fields for one state value: this one shows in percent mode, the
    // one in the settings panel in lots mode. Both write through setStopDistanceText(), so the
    // value carries over when the mode changes.
    _stop = dockField(QStringLiteral("dock-stop"), QStringLiteral("SL distance (points)"), Qt::ImhDigitsOnly, _stopRow);
    connect(_stop, &QLineEdit::textEdited, this, [this](const QString& text) { _state->setStopDistanceText(text); });
    stopRow->addWidget(_stop);
    entry->addWidget(_stopRow);
    auto* sides = new QHBoxLayout();
    sides->setSpacing(6);
    _sell = dockButton(QString(), QStringLiteral("dock-sell"), _entry);
    _buy = dockButton(QString(), QStringLiteral("dock-buy"), _entry);
    for (QPushButton* button : {_sell, _buy}) {
        // Room for two lines, the side and its price below it, which rebuild() writes with a line
        // break.
        button->setMinimumHeight(44);
        sides->addWidget(button, 1);
    }
    // The first call that finds both buttons; earlier ones, from events before this point,
    // returned without doing anything.
    styleSides();
    connect(_sell, &QPushButton::clicked, this, [this] { _state->_trade(QStringLiteral("sell")); });
    connect(_buy, &QPushButton::clicked, this, [this] { _state->_trade(QStringLiteral("buy")); });
    entry->addLayout(sides);
    body->addWidget(_entry);

    // Take-profit errors, each with its shortcut to the settings.
    const QList<std::tuple<QWidget**, QLabel**, QString, QString>> errors{
        {&_sellError, &_sellErrorText, QStringLiteral("sell"), QStringLiteral("Sell")},
        {&_buyError, &_buyErrorText, QStringLiteral("buy"), QStringLiteral("Buy")}};
    // Each entry holds the addresses of two members, so one loop can build both sides' rows and
    // still leave them in named pointers for rebuild(). Either shortcut opens the same settings
    // panel, as both targets are edited there.
    for (const auto& [box, text, side, label] : errors) {
        *box = new QWidget(_body);
        (*box)->setObjectName(QStringLiteral("dock-%1-target-error").arg(side));
        auto* row = new QVBoxLayout(*box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        *text = dockText(QStringLiteral("dock-%1-target-error-text").arg(side), *box);
        setTextColour(*text, themeOf(this).scheme.error);
        row->addWidget(*text);
        QPushButton* edit = dockButton(QStringLiteral("Edit %1 protection").arg(label),
                                       QStringLiteral("dock-%1-protection").arg(side), *box);
        setButtonKind(edit, ButtonKind::text);
        connect(edit, &QPushButton::clicked, this, [this] { _state->setSettingsOpen(true); });
        row->addWidget(edit, 0, Qt::AlignLeft);
        body->addWidget(*box);
    }

    _status = dockText(QStringLiteral("dock-status"), _body);
    body->addWidget(_status);
    _setup = dockButton(QStringLiteral("Set up trading access"), QStringLiteral("dock-setup"), _body);
    setButtonKind(_setup, ButtonKind::text);
    connect(_setup, &QPushButton::clicked, this, [this] { openTicket(); });
    body->addWidget(_setup, 0, Qt::AlignLeft);
    _positions = new QWidget(_body);
    _positions->setObjectName(QStringLiteral("dock-positions"));
    // Kept as a member because the rows in it are thrown away and replaced by rebuildPositions(),
    // unlike the rest of the body.
    _positionsLayout = new QVBoxLayout(_positions);
    _positionsLayout->setContentsMargins(0, 0, 0, 0);
    _positionsLayout->setSpacing(4);
    body->addWidget(_positions);

    // Settings panel.
    _settings = new QWidget(_body);
    _settings->setObjectName(QStringLiteral("dock-settings"));
    auto* settings = new QVBoxLayout(_settings);
    settings->setContentsMargins(0, 6, 0, 0);
    settings->setSpacing(6);
    _lotsSettings = new QWidget(_settings);
    auto* lots = new QVBoxLayout(_lotsSettings);
    lots->setContentsMargins(0, 0, 0, 0);
    lots->setSpacing(4);
    const QList<std::tuple<QLineEdit**, QString, QString>> fields{
        {&_settingsStop, QStringLiteral("dock-settings-stop"), QStringLiteral("SL distance (points)")},
        {&_buyTarget, QStringLiteral("dock-buy-target"), QStringLiteral("Buy TP price")},
        {&_sellTarget, QStringLiteral("dock-sell-target"), QStringLiteral("Sell TP price")}};
    for (const auto& [field, key, label] : fields) {
        QLabel* caption = dockText(QString(), _lotsSettings);
        caption->setText(label);
        lots->addWidget(caption);
        *field = dockField(key, label, Qt::ImhFormattedNumbersOnly, _lotsSettings);
        lots->addWidget(*field);
    }
    // A blank target is a valid choice meaning no take-profit, so the empty field says so instead
    // of looking unfilled.
    _buyTarget->setPlaceholderText(QStringLiteral("No TP"));
    _sellTarget->setPlaceholderText(QStringLiteral("No TP"));
    connect(_settingsStop, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state->setStopDistanceText(text); });
    connect(_buyTarget, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state->setTargetText(QStringLiteral("buy"), text); });
    connect(_sellTarget, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state->setTargetText(QStringLiteral("sell"), text); });
    QLabel* note = dockText(QStringLiteral("dock-target-note"), _lotsSettings);
    note->setText(QStringLiteral("Buy TP above Bid · Sell TP below Ask. Clearing a field chooses no TP for that "
                                 "direction."));
    setTextColour(note, themeOf(this).muted());
    lots->addWidget(note);
    settings->addWidget(_lotsSettings);
    _pending = dockButton(QStringLiteral("Limit & Stop orders"), QStringLiteral("dock-pending"), _settings);
    connect(_pending, &QPushButton::clicked, this, [this] { openPendingOrders(); });
    settings->addWidget(_pending);
    // Only a place in the panel's order. The timing panel needs the account's login and server, so
    // rebuildTiming() adds it here once the settings are open.
    _timingHolder = new QVBoxLayout();
    settings->addLayout(_timingHolder);
    _showPositions = new QCheckBox(QStringLiteral("Open trades · entry / SL / TP"), _settings);
    _showPositions->setObjectName(QStringLiteral("dock-show-positions"));
    _showHistory = new QCheckBox(QStringLiteral("Trade history · entry / exit"), _settings);
    _showHistory->setObjectName(QStringLiteral("dock-show-history"));
    // clicked is sent for the member's click and not for the setChecked() calls in rebuild(). With
    // toggled, showing a changed layout would hand that layout back as a new edit.
    connect(_showPositions, &QCheckBox::clicked, this,
            [this](bool on) { _state->setLayoutSwitch(QStringLiteral("showPositions"), on); });
    connect(_showHistory, &QCheckBox::clicked, this,
            [this](bool on) { _state->setLayoutSwitch(QStringLiteral("showHistory"), on); });
    // In the theme's ink: the toolkit's dark text would vanish on the dark dock.
    setTextRole(_showPositions, TextRole::bodyMedium);
    setTextRole(_showHistory, TextRole::bodyMedium);
    settings->addWidget(_showPositions);
    settings->addWidget(_showHistory);
    _riskManager = dockButton(QStringLiteral("Risk Manager & account access"), QStringLiteral("dock-risk-manager"),
                              _settings);
    connect(_riskManager, &QPushButton::clicked, this, [this] { openTicket(); });
    settings->addWidget(_riskManager);
    body->addWidget(_settings);
    // Takes up spare height, so the blocks stay together at the top when the dock is taller than
    // its content.
    body->addStretch(1);

    // Handed over last because QScrollArea wants the widget's layout in place before setWidget().
    // The cast holds as build() itself created the area with this type, which is local to these
    // helpers and so can't be named by the member's declaration.
    static_cast<TradeDockScrollArea*>(_scroll)->hold(_body);
    column->addWidget(_scroll, 1);
}

// Runs at the start of each rebuild, so switching between docked and floating at run time must
// undo what the other form set. Each branch is safe to repeat.
void NativeChartTradeDock::place()
{
    const NativeChartTradeDockInputs& inputs = _state->inputs();
    const bool collapsed = inputs.collapsed;
    if (inputs.docked) {
        // setFixedWidth() in the floating branch sets both the minimum and the maximum width, so
        // both are released here for the host's layout to decide.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setMaximumHeight(QWIDGETSIZE_MAX);
        // Passing null deletes the shadow effect, which has no use on a panel that fills its place
        // edge to edge.
        if (graphicsEffect()) {
            setGraphicsEffect(nullptr);
        }
    } else {
        setFixedWidth(collapsed ? collapsedWidth : floatingWidth);
        // The default maxHeight is infinity, and converting that to int is undefined, so it
        // becomes Qt's own "no limit" value. A finite height loses its fraction: 480.7 gives 480.
        setMaximumHeight(std::isfinite(inputs.maxHeight) ? int(inputs.maxHeight) : QWIDGETSIZE_MAX);
        // The effect is created once and kept, since this code runs again with each repaint of the
        // state.
        if (!graphicsEffect()) {
            auto* shadow = new QGraphicsDropShadowEffect(this);
            shadow->setBlurRadius(24);
            shadow->setOffset(0, 6);
            shadow->setColor(QColor(0, 0, 0, 60));
            setGraphicsEffect(shadow);
        }
    }
}

void NativeChartTradeDock::rebuild()
{
    // Writing to widgets can lead back here through events or signals. A nested call is dropped
    // and not queued, so code below must not count on a second pass.
    if (_rebuilding) {
        return;
    }
    // Stays set until the last line of the method. An early return added in between would leave it
    // set and stop the dock from updating from then on.
    _rebuilding = true;
    ChartTradeDockState& s = *_state;
    const NativeChartTradeDockInputs& inputs = s.inputs();
    const bool collapsed = inputs.collapsed;
    place();
    _drag->setCallbacks(inputs.start, inputs.move, inputs.finish);
    _grip->setVisible(bool(inputs.move));
    // Read once and used for the dot, the shown prices and the error rows, so these agree with
    // each other within one pass even if the quote ages meanwhile.
    const bool fresh = s.quoteFresh();
    const QColor dot = fresh ? freshDot : themeOf(this).scheme.outline;
    _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot.name()));
    _dot->setProperty("fresh", fresh);
    _title->setText(collapsed || s.symbol.isEmpty() ? QStringLiteral("Quick trade") : s.symbol);
    _settingsButton->setVisible(!collapsed);
    _settingsButton->setChecked(s.settingsOpen);
    const QString toggle = collapsed ? QStringLiteral("Show Quick Trade panel") : QStringLiteral("Hide Quick Trade panel");
    _toggleButton->setText(collapsed ? QStringLiteral("▸") : QStringLiteral("▾"));
    _toggleButton->setToolTip(toggle);
    _toggleButton->setAccessibleName(toggle);
    _scroll->setVisible(!collapsed);
    styleThinScrollBar(_scroll->verticalScrollBar(), themeOf(this));

    // A collapsed dock skips the whole body, which keeps its former values while hidden. Opening
    // it arrives as new inputs, and the rebuild in setInputs() brings the body up to date.
    if (!collapsed) {
        const trading::TradingSnapshot& shot = s.snapshot();
        const bool inFlight = s.orderInFlight();
        const Json access = s.manual();
        const bool ready = models::isTrue(access, "ready");
        const bool enabled = models::isTrue(access, "enabled");
        // A non-empty review switches the body between two exclusive blocks: the review with its
        // confirm button, or the entry form. While one is held, the Sell and Buy buttons are
        // hidden with the form.
        const bool holding = !s.review.empty();

        // Review block.
        _review->setVisible(holding);
        if (holding) {
            const Json& input = models::field(s.review, "input");
            const Json& plan = models::field(s.review, "plan");
            // The side comes from what was asked and the volume from the plan that came back,
            // which matters in percent mode, where the member enters a risk and not lots. Side
            // "buy" with a volume of 0.1 gives "BUY · 0.1 lots".
            _reviewTitle->setText(models::textValue(input, "side").toUpper() + QStringLiteral(" · ")
                                  + models::textValue(plan, "volume") + QStringLiteral(" lots"));
            _reviewAccount->setText(QLatin1Char('#') + models::textValue(shot.value("login")) + QStringLiteral(" · ")
                                    + s.symbol);
            _reviewProtection->setText(QStringLiteral("SL ") + dockLevel(models::field(plan, "stop"))
                                       + QStringLiteral(" · TP ") + dockLevel(models::field(plan, "target")));
            const std::optional<double> stop = models::number(plan, "stop");
            const Json& risk = models::field(plan, "risk");
            QString riskText;
            // Three outcomes. A stop of 1.25 with a risk of 12.5 in USD reads "Est. risk 12.5
            // USD"; the same stop with a null risk reads "Unavailable"; a stop that is missing or
            // 0 reads "No stop loss", whatever the risk field holds.
            if (stop && *stop > 0 && !risk.is_null()) {
                riskText = models::textValue(risk) + QLatin1Char(' ') + models::textValue(models::field(shot.value("account"), "currency"), QString());
            } else if (stop && *stop > 0) {
                riskText = QStringLiteral("Unavailable");
            } else {
                riskText = QStringLiteral("No stop loss");
            }
            // Without an account currency the risk text ends in a space, which trimmed() removes.
            _reviewRisk->setText(QStringLiteral("Est. risk ") + riskText.trimmed());
            _reviewCountdown->setText(
                s.reviewExpired() ? QStringLiteral("Review expired · cancel and review fresh prices")
                                  : QStringLiteral("Review expires in %1s").arg(s.reviewSecondsLeft()));
            _confirm->setText(QStringLiteral("Confirm ") + models::textValue(input, "side", QString()));
            _confirm->setEnabled(s.canConfirm());
        }

        // Entry block.
        _entry->setVisible(!holding);
        // Lots is the fallback: a mode other than "percent" shows the lots form.
        const bool percent = s.riskMode == QLatin1String("percent");
        _lotsMode->setChecked(!percent);
        _percentMode->setChecked(percent);
        _lotsMode->setEnabled(!s.busy);
        _percentMode->setEnabled(!s.busy);
        _sizeLabel->setText(percent ? QStringLiteral("Risk %") : QStringLiteral("Lots"));
        // The one size field serves both modes, so its spoken name has to change along with the
        // label above it.
        _size->setAccessibleName(_sizeLabel->text());
        dockSync(_size, s.sizeText);
        _size->setEnabled(!s.busy);
        _stopRow->setVisible(percent);
        dockSync(_stop, s.stopDistanceText);
        const Json quote = s.quote();
        // A quote that is no longer fresh shows a dash, so an old price doesn't stand on a trade
        // button as if it were current.
        const QString bid = fresh ? dockValue(models::field(quote, "bid")) : models::noText;
        const QString ask = fresh ? dockValue(models::field(quote, "ask")) : models::noText;
        _sell->setText(QStringLiteral("Sell\n") + bid);
        _buy->setText(QStringLiteral("Buy\n") + ask);
        const QString sellError = s.targetError(QStringLiteral("sell"));
        const QString buyError = s.targetError(QStringLiteral("buy"));
        // Each side is judged on its own target. With an error on the buy target alone, Buy goes
        // off while Sell still follows canTrade().
        _sell->setEnabled(s.canTrade() && sellError.isEmpty());
        _buy->setEnabled(s.canTrade() && buyError.isEmpty());

        // The error rows appear when none of these other conditions stands in the way, so the
        // member isn't sent to edit a target while trading waits on something else. The buttons
        // stay off for a target error even when its row is hidden.
        const bool errorsShown = !holding && !s.busy && fresh && ready && enabled && !inFlight;
        _sellError->setVisible(errorsShown && !sellError.isEmpty());
        _sellErrorText->setText(QStringLiteral("Sell: ") + sellError);
        _buyError->setVisible(errorsShown && !buyError.isEmpty());
        _buyErrorText->setText(QStringLiteral("Buy: ") + buyError);

        _status->setText(s.statusText());
        // Offered when access has been read but is not enabled. While access is not ready the
        // button stays hidden, as it isn't known yet whether any setup is needed.
        _setup->setVisible(ready && !enabled);
        _setup->setEnabled(!s.busy);
        rebuildPositions();

        // Settings.
        _settings->setVisible(s.settingsOpen);
        _lotsSettings->setVisible(!percent);
        dockSync(_settingsStop, s.stopDistanceText);
        dockSync(_buyTarget, s.buyTargetText);
        dockSync(_sellTarget, s.sellTargetText);
        for (QLineEdit* field : {_settingsStop, _buyTarget, _sellTarget}) {
            field->setEnabled(!s.busy);
        }
        _pending->setEnabled(ready && enabled);
        // Both boxes are ticked unless flagIsFalse() reports the switch as off in the layout,
        // which makes shown the default.
        _showPositions->setChecked(!order_entry::flagIsFalse(inputs.layout, "showPositions"));
        _showHistory->setChecked(!order_entry::flagIsFalse(inputs.layout, "showHistory"));
        if (s.settingsOpen) {
            rebuildTiming();
        }
    }
    _rebuilding = false;
}

void NativeChartTradeDock::rebuildPositions()
{
    const ChartTradeDockState& s = *_state;
    // These are the snapshot's positions of whatever symbol, not the chart's own from
    // chartPositions(); that is why each row names its symbol.
    const models::JsonList all = models::objects(s.snapshot().value("positions"));
    const bool blocked = s.busy || s.orderInFlight();
    // The key holds what the rows depend on: the blocked flag and the full text of each listed
    // position. An unblocked account without positions gives "0". Without it, each repaint would
    // replace the buttons, and one replaced between press and release would lose its click.
    QStringList parts{QString::number(blocked)};
    // At most five rows. With seven positions, a change in the sixth or seventh alters neither the
    // key nor the display.
    const size_t listed = std::min(all.size(), size_t(ChartTradeDockState::listedPositions));
    for (size_t index = 0; index < listed; ++index) {
        parts.append(QString::fromStdString(all[index].dump()));
    }
    const QString key = parts.join(QLatin1Char('\n'));
    if (key == _positionsKey) {
        return;
    }
    _positionsKey = key;
    // The old rows go later: a rebuild may run inside one of their buttons' clicks.
    while (QLayoutItem* item = _positionsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deletion waits for the event loop; until then the old rows
            // would show together with the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it leaves the row widget alone, so the
        // two are released separately.
        delete item;
    }
    for (size_t index = 0; index < listed; ++index) {
        const Json& position = all[index];
        auto* row = new QWidget(_positions);
        row->setObjectName(QStringLiteral("dock-position-%1").arg(index));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 0);
        rowLayout->setSpacing(4);
        rowLayout->addWidget(makeDivider(row));
        QLabel* line = dockText(QStringLiteral("dock-position-line"), row, TextRole::labelLarge);
        line->setText(models::textValue(position, "symbol") + QStringLiteral(" · ") + models::textValue(position, "side")
                      + QStringLiteral(" · ") + models::textValue(position, "volume") + QStringLiteral(" lots"));
        rowLayout->addWidget(line);
        auto* buttons = new QHBoxLayout();
        QPushButton* modify = dockButton(QStringLiteral("SL / TP"), QStringLiteral("dock-position-modify"), row);
        QPushButton* close = dockButton(QStringLiteral("Close"), QStringLiteral("dock-position-close"), row);
        // Both actions need to tell the sheet which position is meant, so a row without an
        // identifier is listed with its buttons off.
        const bool usable = !blocked && !models::textValue(position, "identifier", QString()).isEmpty();
        modify->setEnabled(usable);
        close->setEnabled(usable);
        // The handler keeps its own copy of the position, since the list it came from is gone when
        // this method returns. The returned task is dropped here too.
        connect(modify, &QPushButton::clicked, this,
                [this, position] { openPosition(position, QStringLiteral("modify")); });
        connect(close, &QPushButton::clicked, this, [this, position] { openPosition(position, QStringLiteral("close")); });
        buttons->addWidget(modify);
        buttons->addWidget(close);
        rowLayout->addLayout(buttons);
        _positionsLayout->addWidget(row);
    }
}

// Keeps one timing panel per account. The key is made from login and server, so repeated rebuilds
// on the same account leave the panel and what it shows untouched.
void NativeChartTradeDock::rebuildTiming()
{
    const trading::TradingSnapshot& shot = _state->snapshot();
    const QString login = models::textValue(shot.value("login"), QString());
    const QString server = models::textValue(shot.value("server"), QString());
    const QString key = executionTimingKey(login, server);
    workspace::VelkApi* api = _state->inputs().trading.api;
    // Without a service client nothing is made and the key isn't stored, so a later rebuild tries
    // again once a client is there. The check also guards the dereference below.
    if ((key == _timingKey && _timing) || !api) {
        return;
    }
    _timingKey = key;
    if (_timing) {
        _timing->hide();
        // Deleted later and not here, since a rebuild can be running inside one of the old panel's
        // own events.
        _timing->deleteLater();
    }
    _timing = new ExecutionTimingPanel(*api, login, server, _settings);
    _timing->setObjectName(QStringLiteral("dock-timing"));
    _timingHolder->addWidget(_timing);
}

// The parameters are taken by value because a coroutine's frame keeps them across the wait, while
// a reference to the caller's data could be gone by then.
QCoro::Task<void> NativeChartTradeDock::openPosition(Json position, QString action)
{
    const NativeChartTradeDockInputs& inputs = _state->inputs();
    // The row's position gets the login and server of the snapshot it was listed from, so the
    // sheet knows which account the action is for. These are set on the copy, and the snapshot
    // stays as it was.
    position["login"] = _state->snapshot().value("login");
    position["server"] = _state->snapshot().value("server");
    QCoro::Task<void> shown = chart_tools::positionTradeSheet(this, inputs.store, inputs.trading, inputs.instrument,
                                                              std::move(position), std::move(action));
    // The inputs reference is used up before this wait. Nothing of the dock is read afterwards,
    // which matters because setInputs() may replace the inputs, or the dock may be gone, by the
    // time the sheet closes.
    co_await std::move(shown);
}

// Serves both the setup button and the Risk Manager button. As in openPosition(), state and inputs
// are read before the wait and not after it.
QCoro::Task<void> NativeChartTradeDock::openTicket()
{
    const NativeChartTradeDockInputs& inputs = _state->inputs();
    const ChartTradeDockState& s = *_state;
    // The sheet goes on with the dock's size, never with a default of its own.
    QCoro::Task<void> shown = chart_tools::tradeSheet(this, inputs.store, inputs.trading, inputs.instrument,
                                                      TicketSizing{s.riskMode, s.sizeText, s.stopDistanceText});
    co_await std::move(shown);
}

QCoro::Task<void> NativeChartTradeDock::openPendingOrders()
{
    Navigator* navigator = Navigator::of(this);
    const NativeChartTradeDockInputs& inputs = _state->inputs();
    // Outside a navigator, or with the store already gone, the click does nothing.
    if (!navigator || !inputs.store) {
        co_return;
    }
    // The page is built by the route, perhaps later and more than once, so the builder holds
    // copies and does not reach back into the dock. The snapshot is the one from the moment of
    // opening; later reads of the dock don't change it.
    Route* route = navigator->push(workspacePageRoute(
        this, [store = inputs.store, trading = inputs.trading, instrument = inputs.instrument,
               snapshot = _state->snapshot().toJson()](QWidget* parent) -> QWidget* {
            // The captured store is a guarded pointer and can turn null before the page is built.
            // An empty widget is returned then, since the route still expects a page.
            if (!store) {
                return new QWidget(parent);
            }
            return new NativePendingOrders(*store, trading, instrument, snapshot, parent);
        }));
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
}

} // namespace velk::ui::chart_trading

#include "moc_native_chart_trade_dock.cpp"
