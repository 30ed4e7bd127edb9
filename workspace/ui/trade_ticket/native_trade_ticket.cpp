/*
 * Draws the trade ticket from its state object and turns clicks and edits back into calls on that
 * state. A change signal leads to rebuild, which picks a presentation, collects a flat list of
 * widgets, puts them into the content layout and drops those no longer wanted. Widgets are kept by
 * key between rebuilds, so focus, cursor and scroll position survive. The build code must
 * therefore set what can change on each pass, and click handlers must read the state when they
 * run. The positions and history lists are reused whole while their source data stays the same.
 */
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QScrollArea>

#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/auth_pages/auth_page.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/pending_orders/pending_orders.h"
#include "workspace/ui/risk_manager/native_risk_manager.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/ticket_view_support.h"
#include "workspace/ui/view/navigator.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <iterator>

namespace velk::ui {

using namespace ticket_view;

// --- Small widgets ---------------------------------------------------------------------------

int TicketLabel::heightForWidth(int width) const
{
    // Layouts ask for the height of the same label many times in one pass, and measuring wrapped
    // text is slow. The answer depends on width, wrapping and text, so all three must match before
    // a remembered height is returned.
    const QString shownText = text();
    const bool wrapped = wordWrap();
    for (const Height& known : _heights) {
        if (known.width == width && known.wrapped == wrapped && known.text == shownText) {
            return known.height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    // The array is used as a ring: the newest measurement overwrites the oldest slot, so the
    // memory stays bounded however many widths a resize goes through. A replaced entry costs only
    // a new measurement.
    _heights[_nextHeight] = Height{width, wrapped, shownText, height};
    _nextHeight = (_nextHeight + 1) % int(std::size(_heights));
    return height;
}

void TicketLabel::changeEvent(QEvent* event)
{
    // Font, style and margins also affect the height but are not part of the lookup, so a change
    // of one of them must empty the whole memory. Without this the label would keep heights
    // measured with the old font and be cut off or too tall.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        for (Height& known : _heights) {
            known = Height();
        }
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

TicketLiveText::TicketLiveText(QWidget* parent) : QLabel(parent)
{
    // Plain text keeps a message that contains angle brackets from being read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAccessibleDescription(QStringLiteral("status"));
}

void TicketLiveText::setMessage(const QString& text)
{
    // Rebuilds pass the same message again and again. Stopping here means that assistive
    // technology hears a message, and announced fires, only when the wording really changes.
    if (text == this->text()) {
        return;
    }
    setText(text);
    setAccessibleName(text);
    // A label that changes its text is not read out by itself. The name is set first, so that a
    // screen reader answering this event already finds the new message.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    Q_EMIT announced(text);
}

TicketPair::TicketPair(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), _grid(new QGridLayout(this)), _first(first), _second(second)
{
    // The pair starts side by side, and the first resize event corrects this if the width is below
    // stackBelow. A width of exactly stackBelow stays side by side.
    _grid->setContentsMargins(0, 0, 0, 0);
    arrange(false);
}

void TicketPair::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width() < stackBelow);
}

void TicketPair::arrange(bool stacked)
{
    // Resize events come in quick succession, so the grid is touched only when the arrangement
    // flips. The _arranged flag lets the very first call through, when _stacked does not yet
    // describe anything placed.
    if (_arranged && stacked == _stacked) {
        return;
    }
    _arranged = true;
    _stacked = stacked;
    _grid->removeWidget(_first);
    _grid->removeWidget(_second);
    // Column 1 keeps its stretch even with no widget in it. If it were not reset, the stacked form
    // would share the width with an empty column. The side-by-side branch sets it again.
    _grid->setColumnStretch(1, 0);
    if (stacked) {
        _grid->setVerticalSpacing(16);
        _grid->addWidget(_first, 0, 0, Qt::AlignTop);
        _grid->addWidget(_second, 1, 0, Qt::AlignTop);
        _grid->setColumnStretch(0, 1);
    } else {
        _grid->setHorizontalSpacing(14);
        _grid->addWidget(_first, 0, 0, Qt::AlignTop);
        _grid->addWidget(_second, 0, 1, Qt::AlignTop);
        _grid->setColumnStretch(0, 1);
        _grid->setColumnStretch(1, 1);
    }
}

TicketField::TicketField(const QString& key, TicketText& text, QWidget* parent)
    : QWidget(parent), _text(text), _label(new QLabel(this)), _edit(new QLineEdit(this)), _help(new QLabel(this)),
      _error(new QLabel(this))
{
    // The box carries the key with "-box" added, and the line edit carries the plain key, so
    // looking up the key finds the control a user types into. The error label follows the same
    // pattern with "-error". The field keeps a reference to the given text object, which must
    // outlive it.
    setObjectName(key + QStringLiteral("-box"));
    _edit->setObjectName(key);
    // The pattern takes digits with at most one point and no sign or exponent: "12.5" can be
    // typed, "-3" and "1e5" cannot. It also matches an empty field and a lone ".", so validateForm
    // still has to check that the value is a number.
    _edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), _edit));
    _edit->setText(text.text());
    _label->setBuddy(_edit);
    for (QLabel* label : {_label, _help, _error}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    _error->setObjectName(key + QStringLiteral("-error"));
    setTextColour(_error, QColor(sellRed));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(_label);
    layout->addWidget(_edit);
    layout->addWidget(_help);
    layout->addWidget(_error);
    // textEdited fires for typing only, not for setText. So present can copy the state's text into
    // the edit without that write coming back here as if the user had made it.
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& value) { _text.setText(value); });
}

void TicketField::present(const QString& label, const QString& help, const QString& error, bool enabled)
{
    // The accessible name follows the label, because one kept field is relabelled as the mode
    // changes: the stop field, for example, holds a price in one mode and a distance in the other.
    if (_label->text() != label) {
        _label->setText(label);
        _edit->setAccessibleName(label);
    }
    // The edit is written only when it differs from the state. Setting the text on each rebuild
    // would move the cursor to the end while the user is typing in the middle of a number.
    if (_edit->text() != _text.text()) {
        _edit->setText(_text.text());
    }
    _help->setText(help);
    // Empty help and error lines are hidden rather than left blank, so that they take neither a
    // row nor the layout's spacing.
    _help->setVisible(!help.isEmpty());
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    _edit->setEnabled(enabled);
}

// --- The view ------------------------------------------------------------------------------------

NativeTradeTicket::NativeTradeTicket(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading,
                                     QWidget* parent)
    : QWidget(parent), _trading(trading)
{
    // The presenter is made before the state because the state's constructor is handed a reference
    // to it. The member _trading was copied from the parameter in the initialiser list, so moving
    // the parameter on the next line does not empty it.
    _ownPresenter = std::make_unique<DialogTicketPresenter>(this);
    _state = std::make_unique<NativeTradeTicketState>(std::move(inputs), std::move(trading), *_ownPresenter);
    setUp(*_ownPresenter);
}

NativeTradeTicket::NativeTradeTicket(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading,
                                     TicketPresenter& presenter, QWidget* parent)
    : QWidget(parent), _trading(trading)
{
    // Here the caller owns the presenter and has to keep it alive for as long as the ticket uses
    // it.
    _state = std::make_unique<NativeTradeTicketState>(std::move(inputs), std::move(trading), presenter);
    setUp(presenter);
}

NativeTradeTicket::~NativeTradeTicket()
{
    // The state is told to stop first, then its signals to this widget are cut. QObject would drop
    // the connections only in its own destructor, after this class's members are gone, and a late
    // change signal would then run rebuild on destroyed members.
    _state->dispose();
    disconnect(_state.get(), nullptr, this, nullptr);
}

void NativeTradeTicket::setUp(TicketPresenter&)
{
    // The state calls back here when it needs the form checked, so the check can depend on which
    // fields the ticket currently shows and can put its errors beside them.
    _state->setFormValidator([this] { return validateForm(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("ticket-content"));
    auto* columnLayout = new QVBoxLayout(_content);
    columnLayout->setSpacing(12);
    // An embedded ticket gets no scroll area of its own. _scroll is then never set, so code that
    // scrolls has to test it first.
    if (_state->inputs().embedded) {
        outer->addWidget(_content);
    } else {
        _scroll = new QScrollArea(this);
        _scroll->setObjectName(QStringLiteral("ticket-scroll"));
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidget(_content);
        outer->addWidget(_scroll);
    }
    // Each change of the state leads to a full rebuild. This stays affordable because rebuild
    // keeps widgets by key and reuses unchanged sections.
    connect(_state.get(), &NativeTradeTicketState::changed, this, &NativeTradeTicket::rebuild);
    connect(_state.get(), &NativeTradeTicketState::scrollToTopRequested, this, [this](int durationMs) {
        if (!_scroll) {
            return;
        }
        // No start value is given, so the glide begins wherever the bar stands at that moment. The
        // animation deletes itself when it stops, and having the ticket as its parent also removes
        // it if the ticket goes first.
        auto* glide = new QPropertyAnimation(_scroll->verticalScrollBar(), "value", this);
        glide->setDuration(durationMs);
        glide->setEndValue(0);
        glide->setEasingCurve(QEasingCurve::OutCubic);
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    });
    rebuild();
}

NativeTradeTicket::Presentation NativeTradeTicket::presentation() const
{
    // The order matters: a position book wins over everything else. After that, quick mode gives
    // the compact form only if the snapshot is empty or its provider is "velk". Quick mode with
    // another provider falls through to the full form, which is why buildFull and validateForm
    // still handle quick mode.
    if (_state->inputs().positionBook) {
        return Presentation::book;
    }
    const trading::TradingSnapshot& shot = *_state->_trading;
    if (_state->_quick && (shot.entries().empty() || models::isText(shot.value("provider"), "velk"))) {
        return Presentation::compact;
    }
    return Presentation::full;
}

qint64 NativeTradeTicket::secondsLeft() const
{
    return _state->reviewSecondsLeft();
}

QStringList NativeTradeTicket::symbolChoices() const
{
    QStringList choices;
    const Json& symbols = _state->_trading->value("symbols");
    if (symbols.is_array()) {
        for (const Json& entry : symbols) {
            if (entry.is_string()) {
                choices.append(QString::fromStdString(entry.get<std::string>()));
            }
        }
    }
    // The chosen symbol is added at the end when the snapshot does not list it. With symbols A and
    // B and C chosen, the result is A, B, C, so a combo box can still select the current value
    // instead of showing nothing.
    if (!_state->_symbol.isEmpty() && !choices.contains(_state->_symbol)) {
        choices.append(_state->_symbol);
    }
    return choices;
}

void NativeTradeTicket::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the compact form changes its content with the width. It is rebuilt when the comparison
    // with compactSplitWidth gives a different answer from _split, and not for each pixel of a
    // drag.
    const bool split = compactSpace() >= compactSplitWidth;
    if (split != _split && presentation() == Presentation::compact) {
        rebuild();
    }
}

int NativeTradeTicket::compactSpace() const
{
    // The 36 is the compact form's left and right margin of 18 each, as set in rebuild. A ticket
    // 400 wide leaves 364, or compactMaxWidth if that is smaller. Change both places together.
    return std::min(compactMaxWidth, width() - 36);
}

void NativeTradeTicket::rebuild()
{
    // Building sets texts and moves widgets, which can trigger resizes and signals that lead back
    // here. Such a nested call is dropped, not queued, because the lists below are shared by the
    // whole pass and must not be cleared halfway.
    if (_rebuilding || !_state->exists()) {
        return;
    }
    _rebuilding = true;
    // Both sets describe the current pass only. keepWidget and the section methods fill them while
    // the form is built, and sweep then treats everything outside them as no longer needed.
    _used.clear();
    _sectionsPlaced.clear();
    QList<QWidget*> out;
    auto* layout = static_cast<QVBoxLayout*>(_content->layout());
    switch (presentation()) {
    case Presentation::full:
        // The keyboard inset is added to the bottom margin, so the last controls can still be
        // scrolled above an on-screen keyboard.
        layout->setContentsMargins(20, 12, 20, 20 + keyboardInset());
        buildFull(out);
        break;
    case Presentation::compact:
        layout->setContentsMargins(18, 12, 18, 22 + keyboardInset());
        buildCompact(out);
        break;
    case Presentation::book:
        layout->setContentsMargins(16, 12, 16, 16 + keyboardInset());
        buildBook(out);
        break;
    }
    // Placing comes before sweeping. A kept child may move between containers, as the
    // manual-trading text does between its column and the page, and it has to be in its new parent
    // before the old container is thrown away. The tab order comes last, when only the widgets
    // that stay are in the layouts.
    place(_content, out, !_state->inputs().embedded);
    sweep();
    orderTabs();
    _rebuilding = false;
}

// Tab follows the reading order of the layouts, not the order in which the
// kept widgets happened to be made.
void NativeTradeTicket::orderTabs()
{
    QList<QWidget*> chain;
    // A std::function is needed because the lambda calls itself. The walk goes through layouts
    // instead of child lists, since the child order of kept widgets says when they were made and
    // not where they stand.
    std::function<void(QLayout*)> walk = [&](QLayout* layout) {
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QLayout* inner = item->layout()) {
                walk(inner);
                continue;
            }
            QWidget* widget = item->widget();
            // isHidden tells whether the widget itself was hidden, not whether it is on screen, so
            // the order can be worked out before the window is first shown. It skips things like
            // an empty error line.
            if (!widget || widget->isHidden()) {
                continue;
            }
            if (widget->focusPolicy() & Qt::TabFocus) {
                chain.append(widget);
            }
            // A card and a scroll area hold their content in an inner widget, so the walk has to
            // step into that widget's layout. Other widgets are entered only if they do not take
            // Tab themselves: a combo box or line edit is a single stop, and its inner parts stay
            // out of the chain.
            if (auto* card = qobject_cast<GlassCard*>(widget); card && card->child()) {
                walk(card->child()->layout());
            } else if (auto* scroll = qobject_cast<QScrollArea*>(widget); scroll && scroll->widget()) {
                walk(scroll->widget()->layout());
            } else if (!(widget->focusPolicy() & Qt::TabFocus)) {
                walk(widget->layout());
            }
        }
    };
    walk(_content->layout());
    // setTabOrder links one pair at a time, so the pairs have to be set from first to last to form
    // one chain. Fewer than two entries need no work.
    for (int i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

// --- Keeping widgets -----------------------------------------------------------------------------

QWidget* NativeTradeTicket::keepWidget(const QString& key, const QMetaObject& type,
                                      const std::function<QWidget*()>& make)
{
    // The key is marked as used even when the widget already exists, because that mark is what
    // saves it from sweep. While a section is being recorded the key is also noted as belonging to
    // it, nested widgets included.
    _used.insert(key);
    if (_recordingKeys) {
        _recording.append(key);
    }
    // The map holds guarded pointers, so a widget destroyed by someone else reads as null and is
    // made again. A living widget of an unsuitable type under the same key is hidden at once but
    // deleted later, as it may be the sender of the signal being handled.
    if (auto found = _kept.find(key); found != _kept.end() && *found) {
        if (found->data()->metaObject()->inherits(&type)) {
            return found->data();
        }
        found->data()->hide();
        found->data()->deleteLater();
    }
    // make runs only on the first use of a key. Whatever it captures, such as fonts, spacing or
    // click handlers, stays as it was then. Anything that varies must be set again by the caller
    // after this returns, or be part of the key.
    QWidget* widget = make();
    // A widget that named itself keeps that name, as TicketField does. The others take their key,
    // so that tests and tools can find them.
    if (widget->objectName().isEmpty()) {
        widget->setObjectName(key);
    }
    _kept.insert(key, widget);
    return widget;
}

bool NativeTradeTicket::reuseSection(const QString& name, const trading::TradingSnapshot::Value& source,
                                     const QString& stamp, QList<QWidget*>& out)
{
    const auto found = _sections.constFind(name);
    // The stamp stands for whatever the section's look depends on besides its source data. If
    // either differs, the caller has to build the section again.
    if (found == _sections.constEnd() || found->source != source || found->stamp != stamp) {
        return false;
    }
    // All widgets are checked before one is added. Checking and adding in a single loop could
    // leave out half filled when a later widget turns out to be gone, and the caller would then
    // add the section a second time.
    for (const QPointer<QWidget>& widget : found->widgets) {
        if (!widget) {
            return false;
        }
    }
    for (const QPointer<QWidget>& widget : found->widgets) {
        out.append(widget.data());
    }
    // The keys inside a reused section are not marked as used, since nothing asked for them in
    // this pass. Recording the section name here is what keeps sweep from deleting them.
    _sectionsPlaced.insert(name);
    return true;
}

void NativeTradeTicket::beginSection()
{
    // There is a single recording list, so sections cannot be nested. Each beginSection needs its
    // endSection before the next one starts, otherwise unrelated keys would be counted as part of
    // the section.
    _recording.clear();
    _recordingKeys = true;
}

void NativeTradeTicket::endSection(const QString& name, const trading::TradingSnapshot::Value& source,
                                   const QString& stamp, const QList<QWidget*>& widgets, QList<QWidget*>& out)
{
    _recordingKeys = false;
    Section& section = _sections[name];
    // The old keys are released before the new ones are claimed. If three positions become two,
    // the third card's keys are no longer claimed by a section or used in this pass, and sweep
    // removes them. A key that another section has taken over since is left to its new owner.
    for (const QString& key : std::as_const(section.keys)) {
        if (_sectionOfKey.value(key) == name) {
            _sectionOfKey.remove(key);
        }
    }
    section.source = source;
    section.stamp = stamp;
    section.keys = std::exchange(_recording, {});
    // Only the outermost widgets are listed here, because they are what goes back into the page on
    // reuse. Their children stay inside them untouched, and section.keys covers those.
    section.widgets.clear();
    for (QWidget* widget : widgets) {
        section.widgets.append(widget);
    }
    for (const QString& key : std::as_const(section.keys)) {
        _sectionOfKey.insert(key, name);
    }
    _sectionsPlaced.insert(name);
    out.append(widgets);
}

void NativeTradeTicket::sweep()
{
    // The loop advances by hand because erase already returns the next entry. Advancing after an
    // erase as well would skip one.
    for (auto entry = _kept.begin(); entry != _kept.end();) {
        if (_used.contains(entry.key())) {
            ++entry;
            continue;
        }
        // A widget not asked for in this pass still stays if its section was placed, which is the
        // normal case for a reused section.
        if (const auto owner = _sectionOfKey.constFind(entry.key());
            owner != _sectionOfKey.constEnd() && _sectionsPlaced.contains(*owner)) {
            ++entry;
            continue;
        }
        _sectionOfKey.remove(entry.key());
        // The widget is hidden and taken out of its parent at once, so it leaves the layout and
        // can no longer be found by name, while a new widget may already carry that name. Deletion
        // waits for the event loop because this can run inside the widget's own signal.
        if (QWidget* gone = entry->data()) {
            gone->hide();
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        // The position bound to a button goes with the button, so _bound does not grow as
        // positions come and go.
        _bound.remove(entry.key());
        entry = _kept.erase(entry);
    }
}

void NativeTradeTicket::place(QWidget* container, const QList<QWidget*>& children, bool stretch)
{
    auto* layout = static_cast<QBoxLayout*>(container->layout());
    // The present order is read back from the layout itself. A centred child sits in an inner row
    // of three items (stretch, widget, stretch), so its widget is the middle one, at index 1. The
    // trailing stretch is neither a widget nor a layout and is ignored.
    QList<QWidget*> current;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            current.append(widget);
        } else if (QLayout* band = item->layout(); band && band->count() == 3) {
            if (QWidget* centred = band->itemAt(1)->widget()) {
                current.append(centred);
            }
        }
    }
    // Most rebuilds change texts and not the structure. Leaving the layout alone in that case
    // avoids a new layout pass and flicker.
    if (current == children) {
        return;
    }
    // Deleting an item, or the inner row of a centred child, frees only the layout object. The
    // widgets stay alive: they are placed again below or removed later by sweep.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item;
    }
    for (QWidget* child : children) {
        if (child->property("velkCentred").toBool()) {
            // Centred between stretches rather than by alignment: an aligned
            // item is asked its height for the whole width, so a wrapping
            // child narrowed by its maximum width came out too short.
            auto* band = new QHBoxLayout;
            band->setContentsMargins(0, 0, 0, 0);
            band->setSpacing(0);
            band->addStretch(1);
            // The stretch of 1000 against 1 on each side gives the child nearly the whole width.
            // Once it reaches its maximum width, the two outer stretches share the rest equally
            // and centre it.
            band->addWidget(child, 1000);
            band->addStretch(1);
            layout->addLayout(band);
        } else {
            layout->addWidget(child);
        }
        // A child that is new or was removed earlier may be hidden, and adding it to a layout is
        // not a reliable way to show it at once.
        child->show();
    }
    // The stretch takes the spare height at the bottom, so a short ticket stays at the top instead
    // of being spread over the page.
    if (stretch) {
        layout->addStretch(1);
    }
}

QLabel* NativeTradeTicket::text(const QString& key, const QString& value, int pixelSize, int weight,
                                const QColor& colour)
{
    // Size and weight are read only when the label is made. Calling again with the same key and
    // another size does not change the font, so a text that needs a different font also needs a
    // different key.
    auto* label = keep<QLabel>(key, [pixelSize, weight] {
        auto* made = new TicketLabel;
        made->setTextFormat(Qt::PlainText);
        made->setWordWrap(true);
        if (pixelSize > 0) {
            QFont font = made->font();
            font.setPixelSize(pixelSize);
            font.setWeight(QFont::Weight(weight));
            made->setFont(font);
        }
        return made;
    });
    if (label->text() != value) {
        label->setText(value);
    }
    // Without a colour of its own a text is in the theme's ink, as it is now:
    // the toolkit's would stay dark on the dark card.
    setTextColour(label, colour.isValid() ? colour : themeOf(this).ink());
    return label;
}

QPushButton* NativeTradeTicket::button(const QString& key, const QString& label, const QString& kind,
                                       std::function<void()> onClick)
{
    auto* made = keep<QPushButton>(key, [&] {
        auto* created = new QPushButton;
        // Inside a dialog Qt turns push buttons into automatic default buttons, which Enter can
        // press. Switching this off keeps Enter in a field from triggering whichever button comes
        // first.
        created->setAutoDefault(false);
        created->setDefault(false);
        if (!kind.isEmpty()) {
            created->setProperty("velkButton", kind);
        }
        // The handler is connected once, when the button is made, and handlers passed on later
        // rebuilds are ignored. So a handler must look up current data when it runs and not
        // capture values from the build that made it.
        connect(created, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
        return created;
    });
    // A button reads "&" as a shortcut mark; the labels mean the character.
    QString shownLabel = label;
    shownLabel.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The comparison uses the doubled form because that is what text() returns. "Limit & Stop" is
    // stored as "Limit && Stop", and comparing it with the plain label would rewrite the button on
    // each rebuild. The accessible name takes the plain label, as it has no shortcut marks.
    if (made->text() != shownLabel) {
        made->setText(shownLabel);
        made->setAccessibleName(label);
    }
    return made;
}

QWidget* NativeTradeTicket::column(const QString& key, const QList<QWidget*>& children, int spacing)
{
    auto* box = keep<QWidget>(key, [spacing] {
        auto* made = new QWidget;
        auto* layout = new QVBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        return made;
    });
    // The children were kept or made before this call, so the box only has to put them in order.
    // The spacing is fixed when the box is first made.
    place(box, children);
    return box;
}

QWidget* NativeTradeTicket::row(const QString& key, const QList<QWidget*>& children, int spacing)
{
    auto* box = keep<QWidget>(key, [spacing] {
        auto* made = new QWidget;
        auto* layout = new QHBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        return made;
    });
    place(box, children);
    return box;
}

QWidget* NativeTradeTicket::card(const QString& key, const QList<QWidget*>& children)
{
    auto* glass = keep<GlassCard>(key, [] {
        auto* inner = new QWidget;
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        return new GlassCard(inner);
    });
    // The children go into the card's inner widget, which owns the column layout, and not into the
    // card itself.
    place(glass->child(), children);
    return glass;
}

TicketField* NativeTradeTicket::field(const QString& key, TicketText& value, const QString& label,
                                      const QString& help, const QString& errorName, bool enabled)
{
    // The widget is kept under the box's name, while the plain key belongs to the line edit
    // inside. The field stays tied to the text object given on first use, so a key must go with
    // the same text on later calls.
    auto* made = keep<TicketField>(key + QStringLiteral("-box"), [&] { return new TicketField(key, value); });
    // errorName has to match a name that validateForm uses, such as "size" or "buy-target". An
    // unknown name simply gives an empty text, so a mismatch would show no error at all.
    made->present(label, help, _fieldErrors.value(errorName), enabled);
    return made;
}

TicketLiveText* NativeTradeTicket::live(const QString& key, const QString& value, const QColor& colour)
{
    auto* made = keep<TicketLiveText>(key, [] { return new TicketLiveText; });
    made->setMessage(value);
    setTextColour(made, colour);
    return made;
}

// --- Calls out ----------------------------------------------------------------------------------

QCoro::Task<void> NativeTradeTicket::openRiskManager()
{
    // The page may stay open for a long time and the ticket can be destroyed meanwhile. This guard
    // is the only thing that may be used after the wait, and it is tested before the state is
    // touched.
    QPointer<NativeTradeTicket> self(this);
    Navigator* navigator = Navigator::of(this);
    workspace::VelkStore* store = _state->inputs().store;
    if (!navigator || !store) {
        co_return;
    }
    // The route builds its page through this function, so it holds a guarded pointer to the store
    // and copies of the rest. If the store is gone by then, an empty widget takes the page's
    // place. The snapshot is the one from the moment of opening.
    Route* route = navigator->push(workspacePageRoute(
        this, [store = QPointer(store), trading = _trading, instrument = _state->inputs().instrument,
               snapshot = _state->_trading->toJson()](QWidget* parent) -> QWidget* {
            if (!store) {
                return new QWidget(parent);
            }
            return new NativeRiskManager(*store, trading, instrument, snapshot, parent);
        }));
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
    // The rules may have been changed on the other page, so the ticket loads again once that page
    // closes, provided that both the ticket and its state still exist.
    if (self && self->_state->exists()) {
        self->_state->_load(true);
    }
}

QCoro::Task<void> NativeTradeTicket::openPendingOrders()
{
    // This follows the same pattern as openRiskManager: guard the ticket, push the page with its
    // own copies, wait for it to close, then load again because orders may have changed.
    QPointer<NativeTradeTicket> self(this);
    Navigator* navigator = Navigator::of(this);
    workspace::VelkStore* store = _state->inputs().store;
    if (!navigator || !store) {
        co_return;
    }
    Route* route = navigator->push(workspacePageRoute(
        this, [store = QPointer(store), trading = _trading, instrument = _state->inputs().instrument,
               snapshot = _state->_trading->toJson()](QWidget* parent) -> QWidget* {
            if (!store) {
                return new QWidget(parent);
            }
            return new NativePendingOrders(*store, trading, instrument, snapshot, parent);
        }));
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
    if (self && self->_state->exists()) {
        self->_state->_load(true);
    }
}

QCoro::Task<void> NativeTradeTicket::signIn()
{
    // Without a store there is nothing to sign in to, and the call ends quietly. The ticket is not
    // touched after the wait, so no guard is needed here.
    if (workspace::VelkStore* store = _state->inputs().store) {
        QCoro::Task<std::optional<bool>> signing = showVelkSignIn(this, *store);
        co_await std::move(signing);
    }
}

void NativeTradeTicket::manage(const QString& key, const QString& action, bool prepared)
{
    // Position buttons look up their position by key at the time of the click. The handler dates
    // from the button's first build, while the bound position is replaced each time the section is
    // built. A key with no position is ignored.
    if (!_bound.contains(key)) {
        return;
    }
    _state->_manage(_bound.value(key), action, prepared);
}

void NativeTradeTicket::leaveQuick(bool quick)
{
    NativeTradeTicketState& s = *_state;
    // Despite the name this switches both ways: true enters quick mode, false leaves it.
    if (quick == s._quick) {
        return;
    }
    s._quick = quick;
    {
        // The stop means a distance in points in quick mode and a price in the advanced one. A
        // "50" carried over would turn from 50 points into a price of 50, so the field is emptied.
        // Its signals are held back, so that the change is reported once, at the end.
        const QSignalBlocker quiet(&s._stop);
        s._stop.setText(QString());
    }
    // Quick mode offers only percent and lots. Coming from equity or a fixed amount, the mode
    // falls back to percent and the size to 1, since an amount such as 250 would otherwise be read
    // as 250 percent.
    if (quick && s._riskMode != QLatin1String("percent") && s._riskMode != QLatin1String("lots")) {
        s._riskMode = QStringLiteral("percent");
        const QSignalBlocker quiet(&s._size);
        s._size.setText(QStringLiteral("1"));
    }
    // The old errors were written for the previous mode's fields and would now stand beside inputs
    // with another meaning.
    _fieldErrors.clear();
    s._changed();
}

// --- Form checks ------------------------------------------------------------------------------

bool NativeTradeTicket::validateForm()
{
    NativeTradeTicketState& s = *_state;
    // Errors are collected afresh on each check, under the names that field looks up. The form
    // passes when none was added, and the rebuild at the end shows the result.
    _fieldErrors.clear();
    const bool lots = s._riskMode == QLatin1String("lots");
    const auto finite = [](const QString& value) { return finiteText(value).has_value(); };
    const QString notFinite = QStringLiteral("Enter a finite number");
    if (presentation() == Presentation::compact) {
        const auto check = [&](const QString& name, const QString& value, bool optional) {
            // An optional field may be left blank, but once something is typed it must be a finite
            // number like the others.
            if (optional && blank(value)) {
                return;
            }
            const std::optional<double> number = finiteText(value);
            if (!number) {
                _fieldErrors.insert(name, notFinite);
                return;
            }
            if (name == QLatin1String("size")) {
                // Lots need only be above 0, while a percentage must also not exceed 10. In
                // percent mode 10 passes and both 0 and 10.5 are refused. In lots mode 10.5
                // passes.
                if (*number <= 0 || (!lots && *number > 10)) {
                    _fieldErrors.insert(name, lots ? QStringLiteral("Enter a positive volume")
                                                   : QStringLiteral("Use more than 0 and up to 10%"));
                }
            } else if (name == QLatin1String("stop") && !optional && *number <= 0) {
                _fieldErrors.insert(name, QStringLiteral("A positive stop is required"));
            }
        };
        check(QStringLiteral("size"), s._size.text(), false);
        if (lots) {
            // Manual lots do not need a stop to work out the size, so stop and targets are
            // optional, and are checked only while the protection part is open. With percent
            // sizing the stop distance is what turns a risk into a volume, so it is required.
            if (s._protectionOpen) {
                check(QStringLiteral("stop"), s._stop.text(), true);
                check(QStringLiteral("buy-target"), s._buyTarget.text(), true);
                check(QStringLiteral("sell-target"), s._sellTarget.text(), true);
            }
        } else {
            check(QStringLiteral("stop"), s._stop.text(), false);
            check(QStringLiteral("rr"), s._rr.text(), false);
        }
    } else {
        const bool quickLots = s._quick && lots;
        // The list mirrors the fields that buildFull shows for the same mode. Keep the two in
        // step: an error on a field that is not shown would block the order with nothing on screen
        // to explain it.
        QList<std::pair<QString, const TicketText*>> shownFields{{QStringLiteral("size"), &s._size},
                                                                 {QStringLiteral("stop"), &s._stop}};
        if (quickLots) {
            shownFields.append({QStringLiteral("buy-target"), &s._buyTarget});
            shownFields.append({QStringLiteral("sell-target"), &s._sellTarget});
        } else {
            shownFields.append({QStringLiteral("rr"), &s._rr});
        }
        if (!s._quick) {
            shownFields.append({QStringLiteral("commission"), &s._commission});
            shownFields.append({QStringLiteral("slippage"), &s._slippage});
        }
        for (const auto& [name, value] : shownFields) {
            // With quick manual lots only the size is required, while stop and targets may be
            // blank. In the other modes each listed field has to be filled.
            const bool optional = quickLots && name != QLatin1String("size");
            if (optional && blank(value->text())) {
                continue;
            }
            if (!finite(value->text())) {
                _fieldErrors.insert(name, notFinite);
            } else if (name == QLatin1String("slippage")) {
                // Slippage is counted in whole broker points, so being finite is not enough and it
                // must also pass readWhole. Spaces around the number are ignored for this check.
                if (!models::readWhole(QStringView(value->text()).trimmed())) {
                    _fieldErrors.insert(name, notFinite);
                }
            }
        }
    }
    // The rebuild comes before the result is returned, so the messages are already beside their
    // fields when the caller learns that the form failed.
    rebuild();
    return _fieldErrors.isEmpty();
}

// --- The full ticket -----------------------------------------------------------------------------

void NativeTradeTicket::buildFull(QList<QWidget*>& out)
{
    NativeTradeTicketState& s = *_state;
    const trading::TradingSnapshot& shot = *s._trading;
    const bool own = s.own();
    const bool busy = s._busy;
    const bool fresh = s.fresh();
    const Json manual = s.manual();
    const bool reviewOpen = !s._openReview.empty();
    const QColor red = velkTone(this, sellRed);

    if (own) {
        auto* risk = button(QStringLiteral("ticket-risk-manager"),
                            QStringLiteral("Protection rules · trailing, break-even & basket"), QString(),
                            [this] { openRiskManager(); });
        risk->setEnabled(!busy);
        out.append(risk);
    }
    const QString title = s._quick ? QStringLiteral("Quick trade") : QStringLiteral("Broker trade ticket");
    // The heading gets its text only when it is made, so the title is part of the key. Changing
    // the mode asks for another key, and sweep removes the old heading.
    auto* heading = keep<PageHeading>(QStringLiteral("ticket-heading:") + title, [&] {
        return new PageHeading(title, QStringLiteral("Review size and protection before placing an order."));
    });
    out.append(heading);

    workspace::VelkStore* store = s.inputs().store;
    // A preview ends the page here: no account, form or order button is built below, and sweep
    // removes those left from before.
    if (store && store->preview()) {
        out.append(card(QStringLiteral("ticket-preview-card"),
                        {text(QStringLiteral("ticket-preview-text"),
                              QStringLiteral("Preview places no orders. Sign in to connect your approved account.")),
                         button(QStringLiteral("ticket-sign-in"), QStringLiteral("Sign in"), QStringLiteral("filled"),
                                [this] { signIn(); })}));
        return;
    }

    // Account card.
    const Json& quote = shot.value("quote");
    QList<QWidget*> account{
        text(QStringLiteral("ticket-account-title"),
             models::textValue(shot.value("broker"), QString()) + QStringLiteral(" · #") +
                 models::textValue(shot.value("login"), QString()),
             16, 600),
        text(QStringLiteral("ticket-account-server"), models::textValue(shot.value("server"), QString()))};
    if (own) {
        account.append(text(QStringLiteral("ticket-transport"),
                            QStringLiteral("Chart · OANDA reference. Trade prices and sizing · your broker.\n") +
                                (models::isText(models::field(manual, "transport"), "websocket")
                                     ? QStringLiteral("WebSocket connected")
                                     : QStringLiteral("HTTPS trade channel")),
                            12));
    }
    account.append(text(QStringLiteral("ticket-quote"),
                        QStringLiteral("Bid ") + shown(quote, "bid") + QStringLiteral(" · Ask ") + shown(quote, "ask")));
    const QString pillText = fresh ? QStringLiteral("Fresh broker checks") : QStringLiteral("Trading unavailable");
    // The pill's wording and colour are fixed when it is made, and both follow from fresh. Having
    // the wording in the key gives each of the two states its own pill.
    account.append(keep<Pill>(QStringLiteral("ticket-pill:") + pillText, [&] {
        return new Pill(pillText, fresh ? QColor(buyGreen) : QColor(violet));
    }));
    if (!models::isTrue(shot.value("bookReady"))) {
        account.append(text(QStringLiteral("ticket-book-error"),
                            models::textValue(shot.value("bookError"),
                                              QStringLiteral("Complete broker checks are required.")),
                            12));
    }
    out.append(card(QStringLiteral("ticket-account-card"), account));

    // Manual access.
    if (own) {
        const bool released = models::isTrue(manual, "released");
        const bool ready = models::isTrue(manual, "ready");
        // Both branches use the key "ticket-manual-text", so a single label moves between the
        // column and the page as the access state changes.
        if (released && ready) {
            auto* access = button(QStringLiteral("ticket-access"),
                                  models::isTrue(manual, "enabled") ? QStringLiteral("Pause manual trading")
                                                                    : QStringLiteral("Resume manual trading"),
                                  QString(), [this] { _state->_access(); });
            access->setEnabled(!busy);
            out.append(column(QStringLiteral("ticket-manual"),
                              {text(QStringLiteral("ticket-manual-text"),
                                    QStringLiteral("Manual access is included. Stop other automation before manual "
                                                   "execution.")),
                               access}));
        } else {
            out.append(text(QStringLiteral("ticket-manual-text"),
                            released ? QStringLiteral("A compatible trading engine must be connected first.")
                                     : QStringLiteral("Manual trading is being prepared. Your account data stays "
                                                      "connected.")));
        }
    }

    // Order form.
    const bool formEnabled = !busy && !reviewOpen;
    // The list and the selection are set only when the combo box is made. With account and symbol
    // in the key, another account or a symbol changed elsewhere gives a new box with the right
    // entry selected.
    const QString symbolKey = models::textValue(shot.value("login"), QString()) + QLatin1Char(':') +
                              models::textValue(shot.value("server"), QString()) + QLatin1Char(':') + s._symbol;
    const QStringList choices = symbolChoices();
    auto* symbols = keep<QComboBox>(symbolKey, [&] {
        auto* made = new QComboBox;
        made->addItems(choices);
        made->setCurrentIndex(choices.indexOf(s._symbol));
        made->setAccessibleName(QStringLiteral("Matching broker symbol"));
        // activated reports only a choice by the user, not the selection set above. The text is
        // read first, because the change signal rebuilds the ticket, the new symbol gives a new
        // key, and this box is swept while its own signal is still running. The deferred deletion
        // keeps it alive until then.
        connect(made, &QComboBox::activated, this, [this, made](int) {
            const QString chosen = made->currentText();
            _state->_symbol = chosen;
            _state->_changed();
            _state->_load();
        });
        return made;
    });
    symbols->setEnabled(formEnabled);
    out.append(column(QStringLiteral("ticket-symbol-box"),
                      {text(QStringLiteral("ticket-symbol-label"), QStringLiteral("Matching broker symbol")), symbols},
                      4));

    if (!s._quick) {
        auto* sell = button(QStringLiteral("ticket-side-sell"), QStringLiteral("Sell / Short"),
                            QStringLiteral("segmented"), [this] {
                                _state->_side = QStringLiteral("sell");
                                _state->_changed();
                            });
        auto* buy = button(QStringLiteral("ticket-side-buy"), QStringLiteral("Buy / Long"),
                           QStringLiteral("segmented"), [this] {
                               _state->_side = QStringLiteral("buy");
                               _state->_changed();
                           });
        for (QPushButton* segment : {sell, buy}) {
            segment->setCheckable(true);
            segment->setEnabled(formEnabled);
        }
        // A click toggles a checkable button by itself, so pressing the selected side would switch
        // it off. The handler always reports a change, and the rebuild sets both buttons from the
        // state again. Every side other than "sell" counts as buy.
        sell->setChecked(s._side == QLatin1String("sell"));
        buy->setChecked(s._side != QLatin1String("sell"));
        out.append(row(QStringLiteral("ticket-side"), {sell, buy}, 0));
    }
    auto* quickMode = button(QStringLiteral("ticket-mode-quick"), QStringLiteral("Quick trade"),
                             QStringLiteral("segmented"), [this] { leaveQuick(true); });
    auto* advancedMode = button(QStringLiteral("ticket-mode-advanced"), QStringLiteral("Advanced sizing"),
                                QStringLiteral("segmented"), [this] { leaveQuick(false); });
    for (QPushButton* segment : {quickMode, advancedMode}) {
        segment->setCheckable(true);
        segment->setEnabled(formEnabled);
    }
    quickMode->setChecked(s._quick);
    advancedMode->setChecked(!s._quick);
    out.append(row(QStringLiteral("ticket-mode"), {quickMode, advancedMode}, 0));

    if (own) {
        auto* pending = button(QStringLiteral("ticket-pending-orders"), QStringLiteral("Pending orders · Limit & Stop"),
                               QStringLiteral("text"), [this] { openPendingOrders(); });
        // The icon is drawn again on each rebuild, so that its colour follows the palette after a
        // theme change.
        pending->setIcon(glyphIcon(icons::clock, palette().color(QPalette::ButtonText)));
        pending->setEnabled(!busy);
        out.append(pending);
    }

    // The entries depend on the mode and the selection on the risk mode, and both are set only at
    // creation, so both are in the key. Quick mode with manual lots gives "risk-true-lots".
    const QString riskKey = QStringLiteral("risk-") + (s._quick ? QStringLiteral("true") : QStringLiteral("false")) +
                            QLatin1Char('-') + s._riskMode;
    auto* riskMode = keep<QComboBox>(riskKey, [&] {
        auto* made = new QComboBox;
        made->setAccessibleName(QStringLiteral("Risk mode"));
        made->addItem(QStringLiteral("% of balance"), QStringLiteral("percent"));
        if (!s._quick) {
            made->addItem(QStringLiteral("% of equity"), QStringLiteral("equity"));
            made->addItem(QStringLiteral("Fixed amount"), QStringLiteral("cash"));
        }
        made->addItem(QStringLiteral("Manual lots"), QStringLiteral("lots"));
        made->setCurrentIndex(made->findData(s._riskMode));
        connect(made, &QComboBox::activated, this, [this, made](int index) {
            const QString mode = made->itemData(index).toString();
            // The choice is applied after the combo box has finished its signal, because it leads
            // to a new key and so to the removal of this box. The mode is copied for the same
            // reason, and the queued call is dropped if the ticket is destroyed first.
            QMetaObject::invokeMethod(this, [this, mode] { _state->_selectSizing(mode); }, Qt::QueuedConnection);
        });
        return made;
    });
    riskMode->setEnabled(formEnabled);
    out.append(column(QStringLiteral("ticket-risk-box"),
                      {text(QStringLiteral("ticket-risk-label"), QStringLiteral("Risk mode")), riskMode}, 4));

    const bool lots = s._riskMode == QLatin1String("lots");
    const QString sizeLabel = lots       ? QStringLiteral("Volume · lots")
                              : s._quick ? QStringLiteral("Risk · % of balance")
                                         : QStringLiteral("Risk value");
    const QString stopLabel = !s._quick ? QStringLiteral("Stop loss · price")
                              : lots    ? QStringLiteral("Stop distance · points · optional")
                                        : QStringLiteral("Stop distance · broker points");
    // Size and stop keep the same keys in each mode, so the same fields stay in place and only
    // their labels change.
    out.append(field(QStringLiteral("ticket-size"), s._size, sizeLabel, {}, QStringLiteral("size"), formEnabled));
    out.append(field(QStringLiteral("ticket-stop"), s._stop, stopLabel, {}, QStringLiteral("stop"), formEnabled));
    if (s._quick && lots) {
        out.append(field(QStringLiteral("ticket-buy-target"), s._buyTarget, QStringLiteral("Buy TP price · optional"),
                         {}, QStringLiteral("buy-target"), formEnabled));
        out.append(field(QStringLiteral("ticket-sell-target"), s._sellTarget,
                         QStringLiteral("Sell TP price · optional"), {}, QStringLiteral("sell-target"), formEnabled));
    } else {
        out.append(field(QStringLiteral("ticket-rr"), s._rr, QStringLiteral("Take profit · R"), {}, QStringLiteral("rr"),
                         formEnabled));
    }
    if (!s._quick) {
        out.append(field(QStringLiteral("ticket-commission"), s._commission, QStringLiteral("Commission per lot"), {},
                         QStringLiteral("commission"), formEnabled));
        out.append(field(QStringLiteral("ticket-slippage"), s._slippage, QStringLiteral("Slippage · broker points"), {},
                         QStringLiteral("slippage"), formEnabled));
    }
    // The warnings are shown only while an order could be placed: not with stale checks, during a
    // request or beside an open review.
    if (s._quick && fresh && !busy && !reviewOpen) {
        for (const QString& side : {QStringLiteral("sell"), QStringLiteral("buy")}) {
            const QString error = s.targetError(side);
            if (!error.isEmpty()) {
                out.append(text(QStringLiteral("ticket-target-warning-") + side,
                                (side == QLatin1String("sell") ? QStringLiteral("Sell") : QStringLiteral("Buy")) +
                                    QStringLiteral(": ") + error,
                                0, 400, red));
            }
        }
    }
    if (s._message) {
        out.append(live(QStringLiteral("ticket-message"), *s._message, red));
    }
    auto* refresh = button(QStringLiteral("ticket-refresh"), QStringLiteral("Refresh broker checks"), QString(),
                           [this] { _state->_load(); });
    refresh->setEnabled(!busy);
    out.append(refresh);

    // These are the conditions shared by the order buttons: no request running, nothing unresolved
    // from an earlier order, fresh checks, a chosen symbol and, on an own account, manual trading
    // switched on.
    const bool tradeBase = !busy && !s._unresolved && fresh && !s._symbol.isEmpty() &&
                           (!own || models::isTrue(manual, "enabled"));
    const bool instant = models::isTrue(manual, "instantEnabled");
    if (s._quick) {
        if (own) {
            auto* oneTap = button(QStringLiteral("ticket-one-tap"),
                                  instant ? QStringLiteral("One-tap ON · Buy / Sell executes")
                                          : QStringLiteral("One-tap OFF · Review before sending"),
                                  QString(), [this] { _state->_oneTap(); });
            oneTap->setEnabled(!busy && models::isTrue(manual, "enabled") && models::isTrue(manual, "ready"));
            out.append(oneTap);
        }
        out.append(text(QStringLiteral("ticket-one-tap-note"),
                        instant ? QStringLiteral("Buy and Sell send after automatic broker checks. Risk sizing "
                                                 "requires a stop; manual lots allow optional SL / TP.")
                                : QStringLiteral("Buy and Sell open a fresh broker review before submission.")));
        const auto sideButton = [&](const QString& side, const QString& label, const char* colour, char32_t icon) {
            auto* made = button(QStringLiteral("ticket-") + side, label, QString(),
                                [this, side] { _state->_review(side); });
            const QString sheet = QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 10px; font-weight: 600; }")
                                      .arg(QLatin1String(colour))
                                  + disabledButtonRule(themeOf(this));
            // Setting a style sheet makes Qt style the widget again, so it is done only when the
            // text differs. That happens on the first build and when the theme's disabled rule
            // changes. The height and icon do not vary for a given side and are set along with it.
            if (made->styleSheet() != sheet) {
                made->setMinimumHeight(56);
                made->setIcon(glyphIcon(icon, Qt::white));
                made->setStyleSheet(sheet);
            }
            // On top of the shared conditions, each side is switched off by an error in its own
            // target, so a wrong buy target leaves Sell usable.
            made->setEnabled(tradeBase && !reviewOpen && s.targetError(side).isEmpty());
            return made;
        };
        QPushButton* sell = sideButton(QStringLiteral("sell"), QStringLiteral("Sell"), "#C23B58", icons::arrowRight);
        QPushButton* buy = sideButton(QStringLiteral("buy"), QStringLiteral("Buy"), "#087B64", icons::arrowUpRight);
        out.append(row(QStringLiteral("ticket-trade-row"), {sell, buy}, 12));
    } else {
        auto* review = button(QStringLiteral("ticket-review"),
                              busy ? QStringLiteral("Checking…") : QStringLiteral("Review order"),
                              QStringLiteral("filled"), [this] { _state->_review(); });
        review->setEnabled(tradeBase);
        out.append(review);
    }

    if (reviewOpen) {
        const Json& review = s._openReview;
        const Json& input = models::field(review, "input");
        const Json& plan = models::field(review, "plan");
        // A string in "action" marks a change to an existing position, while a new order has only
        // a side. The title uses the action if there is one and the side otherwise, so a review
        // shows "CLOSE" or "BUY".
        const bool change = models::field(input, "action").is_string();
        const QString action = models::textValue(input, "action", s._side).toUpper();
        QStringList lines{QStringLiteral("Maximum lots ") + shown(plan, "volume"),
                          QStringLiteral("Market price (indicative) ") + shown(plan, "entry")};
        // Closing leaves no position behind, so stop and target would have no meaning in that
        // review.
        if (!models::isText(models::field(input, "action"), "close")) {
            lines.append(QStringLiteral("Stop ") + shown(plan, "stop"));
            lines.append(QStringLiteral("Target ") + shown(plan, "target"));
        }
        if (!change) {
            const Json& riskKnown = models::field(plan, "riskKnown");
            // Only an explicit false in riskKnown means that the order has no stop. If the value
            // is missing or not a boolean, the planned amount is shown.
            lines.append(QStringLiteral("Planned risk ") + (riskKnown.is_boolean() && !riskKnown.get<bool>()
                                                                 ? QStringLiteral("No stop loss")
                                                                 : s.amount(models::field(plan, "risk"))));
            lines.append(QStringLiteral("Margin ") + s.amount(models::field(plan, "margin")));
            lines.append(QStringLiteral("Net reward / risk ") + shown(plan, "netRR"));
        } else {
            lines.append(QStringLiteral("Position #") + models::textValue(at(input, {"position", "ticket"})));
        }
        const qint64 left = secondsLeft();
        auto* confirm = button(QStringLiteral("ticket-confirm"),
                               left <= 0 ? QStringLiteral("Review expired")
                                         : QStringLiteral("Confirm order · %1 s").arg(left),
                               QStringLiteral("filled"), [this] {
                                   // The plan is read from the state at the moment of the click.
                                   // The button is kept from one review to the next, so a plan
                                   // captured here would submit the first review's order again
                                   // later.
                                   _state->_submit(models::object(models::field(_state->_openReview, "plan")));
                               });
        // The count is in whole seconds, so "left >= 1" is the exact opposite of the "Review
        // expired" label above: an expired review can never show an enabled button.
        confirm->setEnabled(!busy && !s._unresolved && left >= 1);
        out.append(card(QStringLiteral("ticket-review-card"),
                        {text(QStringLiteral("ticket-review-title"),
                              action + QStringLiteral(" · ") + models::textValue(input, "symbol", s._symbol), 15, 600),
                         text(QStringLiteral("ticket-review-body"), lines.join(QLatin1Char('\n'))), confirm}));
    }

    if (!own) {
        return;
    }
    out.append(keep<PageHeading>(QStringLiteral("ticket-positions-heading"), [] {
        return new PageHeading(QStringLiteral("Positions & results"),
                               QStringLiteral("Exact position changes use a fresh broker review."));
    }));
    const bool positionBase = !busy && !s._unresolved && fresh && models::isTrue(manual, "enabled");
    const trading::TradingSnapshot::Value positionsValue = snapshotValue(shot, "positions");
    // The stamp carries whether changes are allowed, because that is built into the cards'
    // buttons. Without it an unchanged list would be reused with its buttons still enabled after
    // the checks have gone stale.
    const QString positionStamp = positionBase ? QStringLiteral("enabled") : QStringLiteral("disabled");
    if (!reuseSection(QStringLiteral("ticket-positions"), positionsValue, positionStamp, out)) {
        beginSection();
        QList<QWidget*> cards;
        const models::JsonList positions = models::objects(shot.value("positions"));
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const Json& position = positions[i];
            // The index keeps the keys apart even if two positions show the same ticket text. The
            // ticket makes a different position at the same index get its own widgets: ticket 123
            // in first place gives "ticket-position-0-123".
            const QString key = QStringLiteral("ticket-position-%1-").arg(i) + shown(position, "ticket");
            QList<QWidget*> lines{
                text(key + QStringLiteral("-title"), shown(position, "symbol") + QStringLiteral(" · ") +
                                                          shown(position, "volume") + QStringLiteral(" lots"),
                     0, 600),
                text(key + QStringLiteral("-levels"), QStringLiteral("SL ") + shown(position, "stopLoss") +
                                                           QStringLiteral(" · TP ") + shown(position, "takeProfit"))};
            // Without an identifier the broker position cannot be named exactly, so the card shows
            // its values but offers no actions.
            if (position.contains("identifier")) {
                QList<QWidget*> actions;
                const std::pair<const char*, const char*> entries[] = {{"Edit SL / TP", "modify"},
                                                                       {"Close position", "close"},
                                                                       {"Partial close", "partial"},
                                                                       {"Break-even review", "breakeven"}};
                for (const auto& [label, action] : entries) {
                    const QString buttonKey = key + QLatin1Char('-') + QLatin1String(action);
                    // The position is bound again on each build of the section, so a kept button
                    // acts on the latest data. When the section is reused, the binding stays valid
                    // because the source has not changed.
                    _bound.insert(buttonKey, position);
                    auto* made = button(buttonKey, QString::fromUtf8(label), QStringLiteral("text"),
                                        [this, buttonKey, action = QString::fromLatin1(action)] {
                                            manage(buttonKey, action);
                                        });
                    // A break-even stop is placed from the opening price, so this action also
                    // needs that number. The other three depend only on the shared conditions.
                    made->setEnabled(positionBase && (QLatin1String(action) != QLatin1String("breakeven") ||
                                                      models::number(position, "openPrice").has_value()));
                    actions.append(made);
                }
                lines.append(row(key + QStringLiteral("-actions"), actions, 4));
            }
            cards.append(card(key, lines));
        }
        endSection(QStringLiteral("ticket-positions"), positionsValue, positionStamp, cards, out);
    }
    const trading::TradingSnapshot::Value historyValue = snapshotValue(shot, "history");
    // The stamp is empty because these cards have no buttons and depend on nothing but the history
    // value.
    if (!reuseSection(QStringLiteral("ticket-history"), historyValue, QString(), out)) {
        beginSection();
        QList<QWidget*> cards;
        const models::JsonList history = models::objects(shot.value("history"));
        for (std::size_t i = 0; i < history.size(); ++i) {
            const Json& entry = history[i];
            const Json& input = models::field(entry, "input");
            // Entries for position changes carry an action, and new orders fall back to their
            // side.
            const QString action = models::textValue(input, "action", models::textValue(input, "side"));
            // The key is the index alone, so when the list moves on, the existing cards take over
            // the new texts instead of being made again.
            const QString key = QStringLiteral("ticket-history-%1").arg(i);
            cards.append(card(key, {text(key + QStringLiteral("-title"),
                                         action + QStringLiteral(" · ") + shown(input, "symbol") +
                                             QStringLiteral(" · ") + shown(entry, "status"),
                                         13, 600),
                                    text(key + QStringLiteral("-message"),
                                         models::textValue(at(entry, {"result", "message"})))}));
        }
        endSection(QStringLiteral("ticket-history"), historyValue, QString(), cards, out);
    }
}

} // namespace velk::ui

#include "moc_native_trade_ticket.cpp"
