/*
 * Shows a trading bot's settings as an editable form and turns what the member types into checked
 * settings that can be sent. Switches and drop-downs write straight to the draft, while typed text
 * waits in a separate map until a check passes and copies it into the draft. Each edit ends in a
 * full rebuild, in which a short-lived builder reads the form's state, asks for widgets by
 * identity, reuses those of the last build and drops those it did not ask for. The builder places
 * the essential cards first, because the grouped sections leave out the keys those cards took.
 * Applying, saving a preset and sharing one go through the same check, which shows its messages
 * and scrolls to the first failing field. The saved revision the draft started from is remembered
 * and sent along when the settings are applied.
 */
#include "workspace/ui/bots/settings/inline_bot_settings.h"

#include "workspace/core/bots/bot_settings.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace velk::ui {

namespace {

namespace ws = velk::workspace;

// Names of settings that get special treatment further down. A key has to match the schema's
// `name` exactly, since fields are found by plain string comparison.
const QString inlineGridStepKey = QStringLiteral("GridStepPips");
const QString inlineOverrideKey = QStringLiteral("PipSizeOverride");
const QString inlineBrokerStopKey = QStringLiteral("DisasterStop");
const QString inlineLayersKey = QStringLiteral("EnableMartingale");
// Shared by the card grid and the stacks of group tiles, so both keep the same spacing.
constexpr int inlineItemGap = 12;
// The horizontal padding of an essential card, inside which its controls sit.
constexpr int inlineCardPadding = 14;
// Duration of the scroll to a failing field; it is replaced by 0 when the platform asks for
// reduced motion.
constexpr int inlineRevealMs = 220;
// Room kept under a field that is scrolled into view, so that it does not end up against the
// bottom edge.
constexpr int inlineFreeBelow = 120;

// Gives the text a field starts with: a string as it is, a number as `numberText` writes it, and
// an empty text for a value it has no number text for.
QString inlineValueText(const Json& value)
{
    // `get_ref` needs the exact stored type, so the check has to come before it.
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    return models::numberText(value).value_or(QString());
}

// Keeps just the numeric value of the parsed text, for checks and previews. `validateAndSave`
// calls `readBotSettingNumber` itself, because it also needs the JSON form of the number. No value
// means that the text could not be read.
std::optional<double> inlineTyped(const QString& text)
{
    const std::optional<ws::TypedBotNumber> number = ws::readBotSettingNumber(text);
    return number ? std::optional<double>(number->value) : std::nullopt;
}

// An empty result stands for a missing name or one that is not a string; the builder skips such
// fields.
QString inlineFieldName(const Json& field)
{
    const Json& name = models::field(field, "name");
    return name.is_string() ? models::qText(name.get_ref<const std::string&>()) : QString();
}

// The first schema field of a name, when the draft has that key.
const Json* inlineFieldFor(const Json& schema, const Json& draft, const QString& key)
{
    // Without a value in the draft there is nothing to edit, so a schema entry alone is not
    // enough.
    if (!schema.is_array() || !draft.contains(key.toStdString())) {
        return nullptr;
    }
    for (const Json& field : schema) {
        // Returns at the first match, so a later duplicate of the name has no effect. The pointer
        // leads into `schema` itself and is valid only while that array is unchanged.
        if (field.is_object() && inlineFieldName(field) == key) {
            return &field;
        }
    }
    return nullptr;
}

// Gives the section a field belongs to. A missing or empty group, or one that is neither text nor
// number, falls back to "Settings", so such fields are gathered in one section instead of being
// lost.
QString inlineGroupOf(const Json& field)
{
    const Json& group = models::field(field, "group");
    if (group.is_string() || group.is_number()) {
        const QString text = models::textValue(group, QString());
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QStringLiteral("Settings");
}

// Scrolls the nearest scroll area above `target` so that the target shows
// with `below` pixels free under it; animated over `durationMs` unless 0.
void inlineScrollIntoView(QWidget* target, int below, int durationMs)
{
    QScrollArea* area = nullptr;
    // Walks up the parents and stops at the first scroll area, so with nested areas only the
    // innermost one moves.
    for (QWidget* w = target->parentWidget(); w && !area; w = w->parentWidget()) {
        area = qobject_cast<QScrollArea*>(w);
    }
    // The target must lie inside the scrolled content, because `mapTo` below needs an ancestor to
    // map to. A widget outside any scroll area is left alone.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(target)) {
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    // Measured in the coordinates of the content, not of the viewport, so the result can be
    // compared directly with the scroll bar's value.
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int bottom = top + target->height() + below;
    const int view = area->viewport()->height();
    int wanted = bar->value();
    // A target above the view is brought to the top edge. One below it is moved up just far
    // enough: with a view of 400, a scroll value of 0, a top of 500, a height of 40 and 120 below,
    // the bottom is 660 and the new value 260. If the target is too tall to fit, `min` picks its
    // top, so its beginning stays visible.
    if (top < wanted) {
        wanted = top;
    } else if (bottom > wanted + view) {
        wanted = std::min(bottom - view, top);
    }
    // Near the end of the content there may be less room than asked for, so the value is held
    // within the bar's range. If that leaves it where it is, nothing moves.
    wanted = std::clamp(wanted, bar->minimum(), bar->maximum());
    if (wanted == bar->value()) {
        return;
    }
    if (durationMs <= 0) {
        bar->setValue(wanted);
        return;
    }
    // No start value is set, so the animation begins at the bar's current position. The bar is its
    // parent, which ends it if the scroll area goes away first; otherwise it deletes itself when
    // it stops.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(durationMs);
    animation->setEndValue(wanted);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Rebuilds run on each keystroke and pass through here with mostly unchanged texts, so a label
// that already shows the text is not touched.
void inlineSetText(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
    }
}

// Sets a label's colour only when it differs from the one it has.
void inlineColour(QWidget* widget, const QColor& colour)
{
    // The last colour is remembered in a dynamic property of the widget, so this knows only of
    // colours set through this function. On the first call the property is invalid and the colour
    // is set in any case.
    const QVariant had = widget->property("inlineColour");
    if (had.isValid() && had.value<QColor>() == colour) {
        return;
    }
    widget->setProperty("inlineColour", colour);
    setTextColour(widget, colour);
}

// A widget that is no longer shown leaves the form at once and is deleted
// later: it may be the very control whose signal is being handled.
void inlineDiscard(QWidget* widget)
{
    // Null is accepted, because callers pass on guarded pointers that have become null when the
    // widget was deleted elsewhere.
    if (!widget) {
        return;
    }
    widget->hide();
    // Detaching takes the widget out of its parent's layout and of the parent's ownership, so
    // `deleteLater` is what frees it from here on.
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Child widgets in a column, laid out again only when the list changes.
class InlineStack final : public QWidget {
public:
    InlineStack(int spacing, QMargins margins = {}, QWidget* parent = nullptr) : QWidget(parent)
    {
        _layout = new QVBoxLayout(this);
        _layout->setContentsMargins(margins);
        _layout->setSpacing(spacing);
    }
    void setItems(const QList<QWidget*>& items)
    {
        // An unchanged list returns early, which keeps focus, caret and layout as they are during
        // typing.
        if (same(items)) {
            return;
        }
        // Deleting a layout item does not delete its widget. The old widgets remain children here
        // until another container takes them or the builder discards them at the end of its run.
        while (QLayoutItem* item = _layout->takeAt(0)) {
            delete item;
        }
        _items.clear();
        for (QWidget* item : items) {
            _layout->addWidget(item);
            // `addWidget` may have moved the item here from another parent, and changing a
            // widget's parent hides it, so it is shown explicitly.
            item->show();
            _items.append(item);
        }
    }

private:
    // Compares order, identity and parent. The parent check catches an item that another container
    // took over in the meantime although the list itself reads the same.
    bool same(const QList<QWidget*>& items) const
    {
        if (items.size() != _items.size()) {
            return false;
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (_items.at(i) != items.at(i) || items.at(i)->parentWidget() != this) {
                return false;
            }
        }
        return true;
    }
    QVBoxLayout* _layout;
    // Guarded pointers, so a deleted item reads as null. A new widget that happens to get the same
    // address is then not mistaken for the old one.
    QList<QPointer<QWidget>> _items;
};

// Items in two columns when the width is at least 600 and the text scale
// keeps 14-point text within 20 points; else in one. Items and rows are 12
// apart.
class InlineColumns final : public AdaptiveWidget {
public:
    // The first arrangement is started here because a base class constructor cannot reach the
    // overrides of this class.
    explicit InlineColumns(QWidget* parent = nullptr) : AdaptiveWidget(parent) { rearrange(true); }

    void setItems(const QList<QWidget*>& items)
    {
        // The same test as in `InlineStack`: the same widgets in the same order, still children of
        // this one, need no new layout.
        bool same = items.size() == _items.size();
        for (qsizetype i = 0; same && i < items.size(); ++i) {
            same = _items.at(i) == items.at(i) && items.at(i)->parentWidget() == this;
        }
        if (same) {
            return;
        }
        _items.clear();
        for (QWidget* item : items) {
            _items.append(item);
        }
        rearrange(true);
    }

protected:
    // The result is the number of columns that `arrange` receives. A text scale of 1.4 gives 19.6
    // and allows two columns from a width of 600; a scale of 1.5 gives 21 and means one column at
    // any width.
    int arrangementFor(int width) const override { return width >= 600 && 14 * textScale() <= 20 ? 2 : 1; }
    void arrange(int columns) override
    {
        // Qt does not accept a second layout on a widget, so the previous one has to be gone when
        // this runs.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(inlineItemGap);
        grid->setVerticalSpacing(inlineItemGap);
        int index = 0;
        for (const QPointer<QWidget>& item : std::as_const(_items)) {
            // A deleted item is skipped without advancing `index`, so it leaves no hole in the
            // grid.
            if (!item) {
                continue;
            }
            // Fills row by row: with two columns, index 3 lands in row 1, column 1. The top
            // alignment keeps a short card from being stretched to the height of its neighbour.
            grid->addWidget(item, index / columns, index % columns, Qt::AlignTop);
            item->show();
            ++index;
        }
        for (int column = 0; column < columns; ++column) {
            // Equal stretch shares spare width evenly between the columns, whatever their contents
            // ask for.
            grid->setColumnStretch(column, 1);
        }
    }

private:
    QList<QPointer<QWidget>> _items;
};

// Two controls side by side when the card is at least 220 points times the
// text scale wide, else one under the other. A unit drop-down takes half the
// row, at most 170 points; two switches take equal widths.
class InlinePair final : public AdaptiveWidget {
public:
    // `valueAndUnit` is for a text field with its unit drop-down, whose width is managed by
    // `sizeUnit`. `equal` leaves both widths to the layout.
    enum class Mode { valueAndUnit, equal };

    InlinePair(Mode mode, QWidget* parent = nullptr) : AdaptiveWidget(parent), _mode(mode) { rearrange(true); }

    void setPair(QWidget* first, QWidget* second)
    {
        // Besides identity, the parents are compared, since a control can have been moved to
        // another container since the last call.
        if (_first == first && _second == second && first->parentWidget() == this
            && second->parentWidget() == this) {
            return;
        }
        _first = first;
        _second = second;
        rearrange(true);
    }

protected:
    int arrangementFor(int width) const override
    {
        // `width` is that of the pair, which sits inside the card, so the padding on both sides is
        // added back. At a text scale of 1 the limit is reached at a width of 192, as 192 + 28 =
        // 220.
        return width + 2 * inlineCardPadding >= 220 * textScale() ? 1 : 0;
    }
    void arrange(int sideBySide) override
    {
        // The constructor already arranges before a pair was given, and a control can have been
        // deleted since; in both cases nothing is laid out.
        if (!_first || !_second) {
            return;
        }
        QBoxLayout* box = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                     : static_cast<QBoxLayout*>(new QVBoxLayout(this));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(sideBySide || _mode == Mode::equal ? 10 : 8);
        box->addWidget(_first, 1);
        // Beside the field, a unit gets no stretch because `sizeUnit` fixes its width; the value
        // then takes the rest of the row.
        box->addWidget(_second, _mode == Mode::equal || !sideBySide ? 1 : 0);
        _first->show();
        _second->show();
        sizeUnit();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The unit's width is derived from the width of the pair, so it has to be worked out again
        // after each resize, not only when the arrangement changes.
        AdaptiveWidget::resizeEvent(event);
        sizeUnit();
    }

private:
    void sizeUnit()
    {
        if (_mode != Mode::valueAndUnit || !_second) {
            return;
        }
        if (arrangement() == 1) {
            // Half the row after the gap of 10, up to the limit: a width of 300 gives 145, while a
            // width of 400 would give 195 and is held at 170.
            _second->setFixedWidth(std::min((width() - 10) / 2, 170));
        } else {
            // `setFixedWidth` sets both the minimum and the maximum. Both must be released, or a
            // unit that moved under its field would keep its narrow width.
            _second->setMinimumWidth(0);
            _second->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    Mode _mode;
    QPointer<QWidget> _first;
    QPointer<QWidget> _second;
};

// A setting's on/off tile: its label, the state and a trailing symbol that
// shows whether the member can change it.
class InlineSwitchTile final : public QAbstractButton {
public:
    // Checkable, so that assistive technology sees a switch state. What is painted comes from
    // `_on`, which follows the draft, and not from the button's own checked state.
    explicit InlineSwitchTile(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Brings the tile in line with the draft and is called on each rebuild. `shownLabel` may be
    // empty when the card's title already names the setting; `spokenLabel` still gives assistive
    // technology a name.
    void present(const QString& shownLabel, const QString& spokenLabel, bool on, bool changeable)
    {
        const bool changed = shownLabel != _label || on != _on || changeable != _changeable;
        _label = shownLabel;
        _on = on;
        _changeable = changeable;
        // A click flips the button's checked state before the form has decided anything. If the
        // form refuses the change, the rebuild that follows sets the state back here.
        if (isChecked() != on) {
            setChecked(on);
        }
        const QString state = on ? QStringLiteral("On") : QStringLiteral("Off");
        const QString description = changeable ? state : state + QStringLiteral(", cannot be changed");
        if (accessibleName() != spokenLabel) {
            setAccessibleName(spokenLabel);
        }
        if (accessibleDescription() != description) {
            setAccessibleDescription(description);
        }
        if (changed) {
            // The size hint depends on the label, so the layout is told as well as the painter.
            updateGeometry();
            update();
        }
    }
    bool on() const { return _on; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The 110 beside the label covers the fixed parts of `paintEvent`: 12 + 10 + 8 + 16 + 10 =
        // 56 for margins, gaps and symbol, which leaves 54 for the state text.
        return {metrics.horizontalAdvance(_label) + 110, 42};
    }
    // Narrower than the hint on purpose: the label is shortened with an ellipsis when the tile
    // gets less room.
    QSize minimumSizeHint() const override { return {96, 42}; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A Qt button reacts to Space by itself but not to Enter. The event ends here, so Enter is
        // not passed on to a surrounding dialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (isEnabled()) {
                click();
            }
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the outline of width 1 falls on whole pixels and is not
        // cut off at the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor green = velkTone(theme, accent::green);
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        painter.fillPath(path, _on ? withAlpha(green, 0.10) : QColor(Qt::transparent));
        painter.setPen(QPen(hasFocus() ? theme.scheme.primary : theme.hairline(), 1));
        painter.drawPath(path);

        // Laid out from right to left: symbol, state, then the label in what is left. For a width
        // of 300 and a state text 20 wide, the symbol starts at 273.5, the state at 245.5, and the
        // label gets 223.
        const qreal right = box.right() - 10;
        const QRectF symbol(right - 16, box.center().y() - 8, 16, 16);
        const QColor muted = theme.muted();
        paintIcon(painter, symbol, _changeable ? icons::chevronsUpDown : icons::lock, muted, 14);
        QFont stateFont = font();
        stateFont.setWeight(QFont::DemiBold);
        painter.setFont(stateFont);
        const QString state = _on ? QStringLiteral("On") : QStringLiteral("Off");
        const QFontMetrics stateMetrics(stateFont);
        const qreal stateWidth = stateMetrics.horizontalAdvance(state);
        const QRectF stateBox(symbol.left() - 8 - stateWidth, box.top(), stateWidth, box.height());
        painter.setPen(_on ? green : muted);
        painter.drawText(stateBox, Qt::AlignVCenter | Qt::AlignRight, state);
        if (!_label.isEmpty()) {
            painter.setFont(font());
            painter.setPen(isEnabled() ? theme.ink() : withAlpha(theme.ink(), 0.55));
            const QRectF labelBox(box.left() + 12, box.top(), stateBox.left() - 10 - box.left() - 12, box.height());
            const QString shown = QFontMetrics(font()).elidedText(_label, Qt::ElideRight, int(labelBox.width()));
            painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
        }
    }

private:
    QString _label;
    bool _on = false;
    bool _changeable = true;
};

// A drop-down that also opens with Enter.
class InlineCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
            // Opening the list uses up the key press; the base class and the parents do not see
            // it.
            showPopup();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};

// A drop-down over number and text pairs, with a label above it when asked for. An unlabelled one
// has no label widget at all, so `label()` is null there and has to be checked.
class InlineChoice final : public QWidget {
public:
    InlineChoice(bool labelled, QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        if (labelled) {
            _label = roleLabel(QString(), TextRole::labelLarge, {}, this);
            column->addWidget(_label);
        }
        _combo = new InlineCombo(this);
        // The width follows the minimum length set below instead of the longest entry, so a long
        // text cannot push the card wider.
        _combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        _combo->setMinimumContentsLength(6);
        column->addWidget(_combo);
    }
    QLabel* label() const { return _label; }
    InlineCombo* combo() const { return _combo; }

    // Entries as (number, text); the current one is the entry equal to `value`.
    void setEntries(const QList<std::pair<double, QString>>& entries, double value)
    {
        // Refilling the list and restoring the current entry are not choices of the member, so no
        // signals leave the drop-down meanwhile.
        const QSignalBlocker block(_combo);
        // The items are replaced only when the list differs. `_entries` is kept in step with them,
        // so that an index of the drop-down is also an index into `_entries`.
        if (entries != _entries) {
            _entries = entries;
            _combo->clear();
            for (const auto& [number, text] : entries) {
                _combo->addItem(text, number);
            }
        }
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // If no entry equals `value`, the current index stays as it is; the builder avoids
            // this by adding an entry for a value that is not listed.
            if (entries.at(i).first == value && _combo->currentIndex() != int(i)) {
                _combo->setCurrentIndex(int(i));
            }
        }
    }
    // An index outside the list gives 0, since `value` returns a default pair there.
    double numberAt(int index) const { return _entries.value(index).first; }

private:
    QLabel* _label = nullptr;
    InlineCombo* _combo;
    QList<std::pair<double, QString>> _entries;
};

// Keeps room under a focused field when it scrolls into view.
class InlineFocusWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto* reason = static_cast<QFocusEvent*>(event);
            // Focus that merely returns when a popup such as the context menu closes must not move
            // the page.
            if (reason->reason() != Qt::PopupFocusReason) {
                inlineScrollIntoView(static_cast<QWidget*>(watched), inlineFreeBelow, 0);
            }
        }
        // The event is only observed; returning false lets the field handle its focus as usual.
        return false;
    }
};

// A text setting: an optional label, the field with its prefix and suffix
// inside, and the message of the last check under it.
class InlineField final : public QWidget {
public:
    // `edited` is called with the complete text after each change the member makes. `identity`
    // becomes the object name of the line edit, and the message gets the same name with ":error"
    // added.
    InlineField(const QString& identity, std::function<void(const QString&)> edited, QWidget* parent = nullptr)
        : QWidget(parent), _edited(std::move(edited))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        _label = roleLabel(QString(), TextRole::labelLarge, {}, this);
        column->addWidget(_label);
        _box = new QFrame(this);
        _box->setObjectName(QStringLiteral("bot-setting-box"));
        // The theme draws the field's own outline; prefix and suffix sit beside it.
        _box->setFrameShape(QFrame::NoFrame);
        auto* row = new QHBoxLayout(_box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        _prefix = roleLabel(QString(), TextRole::bodyMedium, {}, _box);
        _prefix->setWordWrap(false);
        row->addWidget(_prefix);
        _edit = new QLineEdit(_box);
        _edit->setObjectName(identity);
        // The line edit owns the watch, so both go together.
        _edit->installEventFilter(new InlineFocusWatch(_edit));
        row->addWidget(_edit, 1);
        _suffix = roleLabel(QString(), TextRole::bodySmall, {}, _box);
        _suffix->setWordWrap(false);
        row->addWidget(_suffix);
        column->addWidget(_box);
        _error = roleLabel(QString(), TextRole::bodySmall, {}, this);
        _error->setObjectName(identity + QStringLiteral(":error"));
        column->addWidget(_error);
        // The optional parts start hidden; `present` shows each one as soon as it has a text.
        _error->hide();
        _label->hide();
        _prefix->hide();
        _suffix->hide();
        // Enter in a field neither applies nor leaves it.
        QObject::connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            // `textEdited` reports typing but not `setText`. `present` can therefore put another
            // text into the field without calling back into the form and starting a rebuild within
            // a rebuild.
            if (_edited) {
                _edited(text);
            }
        });
    }

    QLineEdit* edit() const { return _edit; }

    // How a field should look in one rebuild, apart from its text and message. `numeric` only
    // gives a hint to on-screen keyboards and does not restrict what can be typed.
    struct Look {
        QString label; // none shown when empty
        QString prefix;
        QString suffix;
        bool enabled = true;
        bool dimLabel = false;
        bool numeric = false;
    };

    // Applies one rebuild's state to the existing widgets. Most steps compare first, because this
    // also runs for the very field the member is typing in.
    void present(const Look& look, const QString& text, const QString& error)
    {
        inlineSetText(_label, look.label);
        _label->setVisible(!look.label.isEmpty());
        const VelkTheme& theme = themeOf(this);
        inlineColour(_label, look.dimLabel ? withAlpha(theme.muted(), 0.6) : theme.ink());
        inlineSetText(_prefix, look.prefix);
        _prefix->setVisible(!look.prefix.isEmpty());
        inlineSetText(_suffix, look.suffix);
        _suffix->setVisible(!look.suffix.isEmpty());
        // The box is switched along with the edit so that prefix and suffix, its other children,
        // show the same state.
        if (_edit->isEnabled() != look.enabled) {
            _edit->setEnabled(look.enabled);
            _box->setEnabled(look.enabled);
        }
        const Qt::InputMethodHints hints = look.numeric ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone;
        if (_edit->inputMethodHints() != hints) {
            _edit->setInputMethodHints(hints);
        }
        // An unlabelled field sits in a card that has its own title, so here the accessible name
        // is left alone instead of being emptied.
        if (!look.label.isEmpty() && _edit->accessibleName() != look.label) {
            _edit->setAccessibleName(look.label);
        }
        // `setText` moves the caret to the end and clears the undo history. Writing back an equal
        // text would do that on each keystroke in the middle of a word.
        if (_edit->text() != text) {
            _edit->setText(text);
        }
        inlineSetText(_error, error);
        if (!error.isEmpty()) {
            inlineColour(_error, velkTone(theme, accent::red));
        }
        _error->setVisible(!error.isEmpty());
    }

private:
    std::function<void(const QString&)> _edited;
    QLabel* _label;
    QFrame* _box;
    QLabel* _prefix;
    QLineEdit* _edit;
    QLabel* _suffix;
    QLabel* _error;
};

// An essential setting's outlined card: title, a muted description, its
// controls, then footer lines. A dimmed card is drawn at 55 % opacity.
class InlineEssentialCard final : public QWidget {
public:
    explicit InlineEssentialCard(const QString& identity, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(identity);
        // The card may not grow beyond its hint, so spare height goes to other parts of the page.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(inlineCardPadding, 12, inlineCardPadding, 14);
        column->setSpacing(4);
        _title = roleLabel(QString(), TextRole::titleSmall, {}, this);
        column->addWidget(_title);
        _description = roleLabel(QString(), TextRole::bodySmall, {}, this);
        column->addWidget(_description);
        column->addSpacing(6);
        _controls = new InlineStack(0, {}, this);
        column->addWidget(_controls);
        // The margin above the footer belongs to the footer's own stack, so it disappears together
        // with the footer when there are no lines.
        _footer = new InlineStack(4, QMargins(0, 10, 0, 0), this);
        column->addWidget(_footer);
        // The effect is installed once and switched on only for a dimmed card; while it is off,
        // the card is drawn normally. `setGraphicsEffect` gives the card ownership of it.
        _fade = new QGraphicsOpacityEffect(this);
        _fade->setOpacity(0.55);
        _fade->setEnabled(false);
        setGraphicsEffect(_fade);
        setProperty("dimmed", false);
    }

    void present(const QString& title, const QString& description, const QList<QWidget*>& controls, bool dimmed,
                const QList<QWidget*>& footer)
    {
        inlineSetText(_title, title);
        inlineSetText(_description, description);
        inlineColour(_description, themeOf(this).muted());
        _controls->setItems(controls);
        _footer->setItems(footer);
        _footer->setVisible(!footer.isEmpty());
        // The effect and the `dimmed` property change together, so the property can be read as the
        // card's current state.
        if (_fade->isEnabled() != dimmed) {
            _fade->setEnabled(dimmed);
            setProperty("dimmed", dimmed);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.setPen(QPen(themeOf(this).hairline(), 1));
        painter.drawPath(path);
    }

private:
    QLabel* _title;
    QLabel* _description;
    InlineStack* _controls;
    InlineStack* _footer;
    QGraphicsOpacityEffect* _fade;
};

// A fixed gap between two controls of a card.
class InlineGap final : public QWidget {
public:
    InlineGap(int height, QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(height); }
};

} // namespace

// ---- One rebuild --------------------------------------------------------------

struct InlineBotSettings::ShownField {
    // The same text is the key in `_widgets` and in `_errors`, so a failed check leads straight to
    // the widget that has to be shown.
    QString id; // identity of its message
    QString key;
    // A copy and not a pointer, so the entry remains usable after `setParameters` has replaced the
    // schema.
    Json field;
    // Set when the field shows dollars. Its text is then in `_goldDollars`, while `_fieldTexts`
    // holds the pips derived from it.
    bool gold = false;
    QPointer<QWidget> widget;
};

// Builds the form's views from its state once; widgets are taken from the last
// build by identity, so unchanged ones stay as they are.
class InlineBotSettingsBuilder {
public:
    // Indexes the schema by name and reads the state that applies to the whole run. The map holds
    // pointers into the form's schema, so a builder may live only as long as that schema is
    // unchanged; it is made anew for each rebuild and each check.
    explicit InlineBotSettingsBuilder(InlineBotSettings& form) : f(form)
    {
        const Json& schema = f._p.settingsSchema;
        if (schema.is_array()) {
            for (const Json& field : schema) {
                const QString name = field.is_object() ? inlineFieldName(field) : QString();
                // The first field of a name wins, as in `inlineFieldFor`. A field without a value
                // in the draft is left out, so a lookup that succeeds also means that there is a
                // value.
                if (!name.isEmpty() && !_fields.contains(name) && f._draft.contains(name.toStdString())) {
                    _fields.insert(name, &field);
                }
            }
        }
        _kind = f.kind();
        _editable = f.editable();
    }

    void run();

    // The check of a field's text: `_textError`, and the dollars of the gold layer spacing.
    std::optional<QString> textError(const Json& field, const QString& text) const;
    // Takes the text in dollars but applies the limits of the setting, which is stored in pips.
    std::optional<QString> dollarsError(const QString& text) const;

private:
    // Returns the widget kept under `id`, or makes one if there is none or it was deleted, and
    // marks it as used so that `run` does not discard it. An id must stand for one widget type, as
    // the cast is unchecked. `make` must not call `obtain` itself: `slot` refers into the hash,
    // and another insertion could move its entries.
    template <class T, class Make>
    T* obtain(const QString& id, Make make)
    {
        QPointer<QWidget>& slot = f._widgets[id];
        if (!slot) {
            slot = make();
        }
        f._used.insert(id);
        return static_cast<T*>(slot.data());
    }

    const Json* fieldFor(const QString& key) const { return _fields.value(key); }
    const Json& draft(const QString& key) const { return models::field(f._draft, key.toStdString()); }
    // Both the schema field and the type of the draft's value are tested, so after a true result
    // `fieldFor(key)` can be dereferenced.
    bool isNumber(const QString& key) const { return fieldFor(key) && draft(key).is_number(); }
    bool isSwitch(const QString& key) const { return fieldFor(key) && draft(key).is_boolean(); }
    QString labelOf(const Json& field) const;
    QString labelOfKey(const QString& key) const;
    // Reads the text as typed and not the draft, so previews and suffixes follow each keystroke
    // before any check has run.
    std::optional<double> typed(const QString& key) const { return inlineTyped(f._fieldTexts.value(key)); }

    InlineSwitchTile* switchTile(const QString& key, const QString& shownLabel);
    QWidget* choice(const QString& key, const std::vector<ws::BotSettingChoice>& choices, const QString& label);
    // `locked` disables a field and mutes its label. `gold` makes the field work on the dollar
    // text in place of the pips.
    struct FieldOptions {
        QString label;
        bool locked = false;
        bool gold = false;
        QString prefix;
        QString suffix;
    };
    InlineField* textField(const QString& key, const FieldOptions& options);
    QWidget* unit(const QString& key);
    QWidget* valueWithUnit(const QString& cardKey, QWidget* value, QWidget* unit);
    QWidget* essential(const QString& key, const QString& title, const QString& description,
                       const QList<QWidget*>& controls, bool dimmed = false, const QList<QWidget*>& footer = {});
    QWidget* gap(const QString& id, int height);
    QList<QWidget*> layerLine();
    QWidget* groupField(const Json& field);

    QList<QWidget*> semiAutoEssentials();
    QList<QWidget*> quickScalpEssentials();

    InlineBotSettings& f;
    QHash<QString, const Json*> _fields;
    InlineBotSettings::Kind _kind;
    bool _editable;
    QList<QWidget*> _chain; // focusable controls in display order
};

// Finds the label in a fixed order: the set label of the semi-auto bot, then a non-empty label
// from the schema, then a label derived from the name.
QString InlineBotSettingsBuilder::labelOf(const Json& field) const
{
    const QString name = inlineFieldName(field);
    if (_kind == InlineBotSettings::Kind::semiAuto) {
        if (const std::optional<QString> fixed = ws::semiAutoLabel(name)) {
            return *fixed;
        }
    }
    const Json& label = models::field(field, "label");
    if (label.is_string() || label.is_number()) {
        const QString text = models::textValue(label, QString());
        if (!text.isEmpty()) {
            return text;
        }
    }
    return ws::settingLabel(name);
}

QString InlineBotSettingsBuilder::labelOfKey(const QString& key) const
{
    if (const Json* field = fieldFor(key)) {
        return labelOf(*field);
    }
    // A key without a schema field gets a stub that carries just its name, so that it goes through
    // the same order of labels.
    return labelOf(Json{{"name", key.toStdString()}});
}

// Decides by the type of the draft's value and not by the schema. Text that cannot be read as a
// number is passed on as no value.
std::optional<QString> InlineBotSettingsBuilder::textError(const Json& field, const QString& text) const
{
    const QString key = inlineFieldName(field);
    if (draft(key).is_number()) {
        // The stop loss mode is read from the draft, which is up to date even before a check,
        // because drop-downs write there directly.
        return ws::botNumberError(field, inlineTyped(text), draft(QStringLiteral("SL_Mode")));
    }
    // Text made of spaces alone counts as empty.
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("Enter a value");
    }
    return std::nullopt;
}

std::optional<QString> InlineBotSettingsBuilder::dollarsError(const QString& text) const
{
    const std::optional<double> dollars = inlineTyped(text);
    // Two things can fail here, reading the dollars and turning them into whole pips; both end in
    // the same message.
    const std::optional<qint64> pips = dollars ? ws::goldDollarsToPips(*dollars) : std::nullopt;
    if (!pips) {
        return QStringLiteral("Enter a finite number");
    }
    const Json* field = fieldFor(inlineGridStepKey);
    // The converted pips are checked against the field's own rules, so the limits are the same
    // whether the member types dollars or pips.
    return ws::botNumberError(field ? *field : Json{{"name", inlineGridStepKey.toStdString()}}, double(*pips),
                              draft(QStringLiteral("SL_Mode")));
}

InlineSwitchTile* InlineBotSettingsBuilder::switchTile(const QString& key, const QString& shownLabel)
{
    const QString id = QStringLiteral("bot-switch:") + key;
    // The handler outlives this builder, so it captures the form and the key and reads the state
    // anew when it is clicked.
    InlineBotSettings* form = &f;
    auto* tile = obtain<InlineSwitchTile>(id, [&] {
        auto* made = new InlineSwitchTile;
        made->setObjectName(id);
        QObject::connect(made, &QAbstractButton::clicked, form, [form, key] {
            // Checked again at the time of the click, since the form may have changed after the
            // tile was last presented. The rebuild puts back the checked state that the button has
            // already flipped.
            if (!form->editable() || InlineBotSettings::lockedKeys.contains(key)) {
                form->rebuild();
                return;
            }
            // The new value is the opposite of the draft's, not of the button's state. A value
            // that is not true counts as off, so the first click turns it on.
            const bool on = models::isTrue(models::field(form->_draft, key.toStdString()));
            form->_draft[key.toStdString()] = !on;
            form->markEdited();
        });
        return made;
    });
    const bool changeable = _editable && !InlineBotSettings::lockedKeys.contains(key);
    tile->setEnabled(changeable);
    // Inside an essential card the visible label is empty; the spoken one is then taken from the
    // schema or the name.
    tile->present(shownLabel, shownLabel.isEmpty() ? labelOfKey(key) : shownLabel, models::isTrue(draft(key)),
                 changeable);
    _chain.append(tile);
    return tile;
}

QWidget* InlineBotSettingsBuilder::choice(const QString& key, const std::vector<ws::BotSettingChoice>& choices,
                                          const QString& label)
{
    const Json& value = draft(key);
    const QString valueText = inlineValueText(value);
    // The id tells the drop-down without a label from the one with a label, because the two are
    // built differently and cannot replace each other.
    const QString id = QStringLiteral("bot-choice:") + key + (label.isEmpty() ? QStringLiteral(":unit") : QString());
    InlineBotSettings* form = &f;
    auto* widget = obtain<InlineChoice>(id, [&] {
        auto* made = new InlineChoice(!label.isEmpty());
        InlineChoice* self = made;
        QObject::connect(made->combo(), &QComboBox::activated, form, [form, self, key](int index) {
            if (!form->editable()) {
                return;
            }
            const double number = self->numberAt(index);
            // Whole numbers are stored as integers, so a chosen 2.0 becomes 2, while 1.5 stays a
            // floating-point number.
            form->_draft[key.toStdString()] = std::floor(number) == number ? Json(qint64(number)) : Json(number);
            form->markEdited();
        });
        return made;
    });
    // The identity carries the value, so a restored value shows as a new choice.
    const QString name = QStringLiteral("bot-choice:") + key + QLatin1Char(':') + valueText;
    if (widget->combo()->objectName() != name) {
        widget->combo()->setObjectName(name);
    }
    if (widget->label()) {
        inlineSetText(widget->label(), label);
    }
    // Without a number the current value becomes NaN, which equals no entry, so it is treated as
    // not listed.
    const double current = models::number(value).value_or(std::nan(""));
    QList<std::pair<double, QString>> entries;
    bool listed = false;
    for (const ws::BotSettingChoice& entry : choices) {
        entries.append({double(entry.first), entry.second});
        listed = listed || double(entry.first) == current;
    }
    // A value outside the known choices gets an entry of its own. With choices 0 and 1 and a draft
    // value of 7, a third entry shows the 7; without it the drop-down would display a choice that
    // is not the setting's value.
    if (!listed) {
        entries.append({current, valueText});
    }
    widget->setEntries(entries, current);
    widget->combo()->setEnabled(_editable);
    if (widget->combo()->accessibleName() != (label.isEmpty() ? labelOfKey(key) : label)) {
        widget->combo()->setAccessibleName(label.isEmpty() ? labelOfKey(key) : label);
    }
    _chain.append(widget->combo());
    return widget;
}

InlineField* InlineBotSettingsBuilder::textField(const QString& key, const FieldOptions& options)
{
    // The dollar view and the pips view of a setting have separate ids. Changing the unit
    // therefore brings a new widget, and a message from one view does not appear in the other.
    const QString id = (options.gold ? QStringLiteral("gold:") : QStringLiteral("field:")) + key;
    const QString identity = QStringLiteral("bot-setting:") + key;
    InlineBotSettings* form = &f;
    const bool gold = options.gold;
    auto* field = obtain<InlineField>(id, [&] {
        return new InlineField(identity, [form, key, gold](const QString& text) {
            // Only the flag is set here instead of calling `markEdited`, because the texts and the
            // gold view have to be brought up to date before the rebuild.
            form->_draftEdited = true;
            if (gold) {
                // The dollars are kept exactly as typed. The pips change only when the text
                // converts, so during an unfinished entry they hold the last readable amount; the
                // check therefore has to look at the dollar text.
                form->_goldDollars = text;
                const std::optional<double> dollars = inlineTyped(text);
                if (const std::optional<qint64> pips = dollars ? ws::goldDollarsToPips(*dollars) : std::nullopt) {
                    form->_fieldTexts.insert(key, QString::number(*pips));
                }
            } else {
                form->_fieldTexts.insert(key, text);
            }
            // The override takes part in deciding between dollars and pips, so the view is settled
            // before the rebuild reads it.
            if (key == inlineOverrideKey) {
                form->followGold();
            }
            form->rebuild();
        });
    });
    // A draft value that is neither text nor number, such as null, got no text in `restore`. The
    // empty entry makes `fieldText` report an empty field instead of none.
    if (!gold && !f._fieldTexts.contains(key)) {
        f._fieldTexts.insert(key, QString());
    }
    InlineField::Look look;
    look.label = options.label;
    look.prefix = options.prefix;
    look.suffix = options.suffix;
    look.enabled = _editable && !options.locked;
    look.dimLabel = options.locked;
    look.numeric = draft(key).is_number();
    const QString errorId = id;
    // The message is the one stored by the last `validateAndSave`; a rebuild shows it again
    // without checking the text anew.
    field->present(look, gold ? f._goldDollars : f._fieldTexts.value(key), f._errors.value(errorId));
    const Json* schemaField = fieldFor(key);
    // Being in this list is what makes `validateAndSave` check the field and write its text to the
    // draft. A text field built without an entry here would lose what is typed into it.
    f._shownFields.push_back(
        {errorId, key, schemaField ? *schemaField : Json{{"name", key.toStdString()}}, gold, field});
    _chain.append(field->edit());
    return field;
}

// Gives the drop-down for a value's unit, or null when the setting is not a number or has no known
// choices. The callers then show the value alone and leave the unit's key to the grouped sections.
QWidget* InlineBotSettingsBuilder::unit(const QString& key)
{
    if (!isNumber(key)) {
        return nullptr;
    }
    const std::optional<std::vector<ws::BotSettingChoice>> choices = ws::botSettingChoices(key);
    return choices ? choice(key, *choices, QString()) : nullptr;
}

QWidget* InlineBotSettingsBuilder::valueWithUnit(const QString& cardKey, QWidget* value, QWidget* unitWidget)
{
    if (!unitWidget) {
        return value;
    }
    // The pair is kept per card, so a change of the value field inside it, as when the take-profit
    // mode changes, only replaces its members.
    auto* pair = obtain<InlinePair>(QStringLiteral("pair:") + cardKey,
                                    [] { return new InlinePair(InlinePair::Mode::valueAndUnit); });
    pair->setPair(value, unitWidget);
    return pair;
}

QWidget* InlineBotSettingsBuilder::essential(const QString& key, const QString& title, const QString& description,
                                             const QList<QWidget*>& controls, bool dimmed,
                                             const QList<QWidget*>& footer)
{
    // `key` is a setting's name for cards with one setting and a name such as "take-profit" for
    // cards that combine several.
    const QString identity = QStringLiteral("bot-essential:") + key;
    auto* card = obtain<InlineEssentialCard>(identity, [&] { return new InlineEssentialCard(identity); });
    card->present(title, description, controls, dimmed, footer);
    return card;
}

QWidget* InlineBotSettingsBuilder::gap(const QString& id, int height)
{
    return obtain<InlineGap>(QStringLiteral("gap:") + id, [height] { return new InlineGap(height); });
}

// Gives the preview lines under the number of layers, worked out from the typed texts so that they
// follow the typing. An unreadable multiplier or level count gives no lines at all, while an
// unreadable maximum order size is taken as 0.
QList<QWidget*> InlineBotSettingsBuilder::layerLine()
{
    const std::optional<double> multiplier = typed(QStringLiteral("GridLotMultiplier"));
    const std::optional<double> levels = typed(QStringLiteral("GridTotalLevelLimit"));
    if (!multiplier || !levels) {
        return {};
    }
    const std::optional<ws::LayerPreview> preview
        = ws::layerPreview(typed(QStringLiteral("GridMaxOrderLots")).value_or(0), *levels, *multiplier);
    if (!preview) {
        return {};
    }
    const QColor amber = velkTone(&f, accent::orange);
    const auto line = [&](const QString& identity, const QString& text) -> QWidget* {
        auto* label = obtain<QLabel>(identity, [&] {
            QLabel* made = roleLabel(QString(), TextRole::bodySmall);
            made->setObjectName(identity);
            return made;
        });
        inlineSetText(label, text);
        inlineColour(label, amber);
        return label;
    };
    // The line with the sizes is there whenever a preview exists; the other two are added only
    // when the preview has something to say on them.
    QList<QWidget*> lines{line(QStringLiteral("bot-layer-sizes"), preview->sizes)};
    if (preview->cap) {
        lines.append(line(QStringLiteral("bot-layer-cap"), *preview->cap));
    }
    if (preview->none) {
        lines.append(line(QStringLiteral("bot-layer-none"), *preview->none));
    }
    return lines;
}

QList<QWidget*> InlineBotSettingsBuilder::semiAutoEssentials()
{
    QList<QWidget*> cards;
    // Each key placed on a card is entered here, and `run` then leaves it out of the groups. A key
    // that is missing here but shown on a card would appear twice.
    QSet<QString>& keys = f._essentialKeys;
    static const std::array<std::array<const char*, 3>, 3> lots{{
        {"StartingLots", "Starting lot", "Lot size of the first trade"},
        {"LayerMultiplier", "Layer multiplier", "Each new layer is the one before × this"},
        {"MaximumLotSizeCap", "Maximum lot", "Largest lot for any one trade"},
    }};
    for (const auto& [keyText, title, description] : lots) {
        const QString key = QString::fromUtf8(keyText);
        if (isNumber(key)) {
            keys.insert(key);
            cards.append(essential(key, QString::fromUtf8(title), QString::fromUtf8(description),
                                   {textField(key, {})}));
        }
    }

    const QString tpSwitch = QStringLiteral("EnableBasketTakeProfit");
    const QString tpMode = QStringLiteral("BasketTakeProfitMode");
    const std::optional<double> mode = models::number(draft(tpMode));
    // Mode 1 picks the ATR multiplier, and any other or missing mode the fixed pips. The value not
    // picked is not entered in `keys`, so it can still be edited in its group.
    const QString tpValue = mode && *mode == 1 ? QStringLiteral("BasketTP_ATRMultiplierK")
                                               : QStringLiteral("BasketTP_FixedPips");
    // The card appears if at least one of its two parts exists, and the gap is added only between
    // two parts.
    if (isSwitch(tpSwitch) || isNumber(tpValue)) {
        QList<QWidget*> controls;
        if (isSwitch(tpSwitch)) {
            keys.insert(tpSwitch);
            controls.append(switchTile(tpSwitch, QString()));
        }
        if (isNumber(tpValue)) {
            if (!controls.isEmpty()) {
                controls.append(gap(QStringLiteral("take-profit"), 8));
            }
            keys.insert(tpValue);
            QWidget* value = textField(tpValue, {});
            QWidget* unitWidget = unit(tpMode);
            // The mode counts as placed only if its drop-down was really made; otherwise it stays
            // reachable in its group.
            if (unitWidget) {
                keys.insert(tpMode);
            }
            controls.append(valueWithUnit(QStringLiteral("take-profit"), value, unitWidget));
        }
        cards.append(essential(QStringLiteral("take-profit"), QStringLiteral("Take profit"),
                               QStringLiteral("Closes the basket in profit"), controls));
    }

    const QString equitySwitch = QStringLiteral("EnableEquityProtection");
    const QString equityValue = QStringLiteral("StopLossDrawdownPercent");
    if (isSwitch(equitySwitch) || isNumber(equityValue)) {
        QList<QWidget*> controls;
        if (isSwitch(equitySwitch)) {
            keys.insert(equitySwitch);
            controls.append(switchTile(equitySwitch, QString()));
        }
        if (isNumber(equityValue)) {
            if (!controls.isEmpty()) {
                controls.append(gap(QStringLiteral("equity-stop"), 8));
            }
            keys.insert(equityValue);
            controls.append(textField(equityValue, {.suffix = QStringLiteral("%")}));
        }
        cards.append(essential(QStringLiteral("equity-stop"), QStringLiteral("Equity stop"),
                               QStringLiteral("Closes all trades when equity falls this % below balance"), controls));
    }

    QList<QWidget*> sides;
    for (const auto& [keyText, label] : {std::pair{"EnableBuy", "Buy"}, std::pair{"EnableSell", "Sell"}}) {
        const QString key = QString::fromUtf8(keyText);
        if (isSwitch(key)) {
            keys.insert(key);
            sides.append(switchTile(key, QString::fromUtf8(label)));
        }
    }
    if (!sides.isEmpty()) {
        QWidget* control = sides.constFirst();
        // With both sides present the tiles share a row of equal widths; a single tile goes on the
        // card by itself.
        if (sides.size() == 2) {
            auto* pair = obtain<InlinePair>(QStringLiteral("pair:direction"),
                                            [] { return new InlinePair(InlinePair::Mode::equal); });
            pair->setPair(sides.at(0), sides.at(1));
            control = pair;
        }
        cards.append(essential(QStringLiteral("direction"), QStringLiteral("Buy / Sell"),
                               QStringLiteral("Which sides the Bot may trade"), {control}));
    }

    const QString maxTrades = QStringLiteral("MaxTrades");
    if (isNumber(maxTrades)) {
        keys.insert(maxTrades);
        cards.append(essential(QStringLiteral("max-trades"), QStringLiteral("Maximum trades per side"),
                               QStringLiteral("Most open trades on each side"), {textField(maxTrades, {})}));
    }
    return cards;
}

QList<QWidget*> InlineBotSettingsBuilder::quickScalpEssentials()
{
    QList<QWidget*> cards;
    QSet<QString>& keys = f._essentialKeys;
    // Only a stored false counts as off. A missing value does not lead to the remark that take
    // profit was turned off.
    const bool takeProfitOff = draft(QStringLiteral("EnableBasketTP")).is_boolean()
        && !draft(QStringLiteral("EnableBasketTP")).get<bool>();
    struct Exit {
        const char* card;
        const char* value;
        const char* unit;
        const char* title;
        QString description;
    };
    const Exit exits[] = {
        {"take-profit", "TP_Value", "TP_Mode", "Take profit",
         takeProfitOff ? QStringLiteral("Closes the basket in profit. Turned off in Advanced.")
                       : QStringLiteral("Closes the basket in profit")},
        {"stop-loss", "SL_Value", "SL_Mode", "Stop loss", QStringLiteral("Closes the basket in loss")},
    };
    for (const Exit& exit : exits) {
        const QString valueKey = QString::fromUtf8(exit.value);
        if (!isNumber(valueKey)) {
            continue;
        }
        const QString card = QString::fromUtf8(exit.card);
        // Entered before the field is built, and only for a value that exists, so the loop skips a
        // card completely when its value is missing.
        keys.insert(valueKey);
        QWidget* value = textField(valueKey, {});
        QWidget* unitWidget = unit(QString::fromUtf8(exit.unit));
        if (unitWidget) {
            keys.insert(QString::fromUtf8(exit.unit));
        }
        cards.append(essential(card, QString::fromUtf8(exit.title), exit.description,
                               {valueWithUnit(card, value, unitWidget)}));
    }

    // Layers count as off only when the switch exists and is not on. Without that switch the
    // spacing and the number of layers stay editable.
    const bool layersOff = isSwitch(inlineLayersKey) && !models::isTrue(draft(inlineLayersKey));
    // Entered even when the card is not shown, so that this setting does not turn up among the
    // groups.
    keys.insert(inlineBrokerStopKey);
    const bool savedBrokerStop = models::isTrue(models::field(f._p.savedValues, inlineBrokerStopKey.toStdString()));
    const bool draftBrokerStop = models::isTrue(draft(inlineBrokerStopKey));
    // The card depends on layers being off, and then on one of three things: the feature is ready,
    // or the setting is on in the saved values or in the draft. A stop that is already on can thus
    // still be seen and turned off.
    const bool showBrokerStop = layersOff && (f._p.disasterStopReady || savedBrokerStop || draftBrokerStop);

    if (isSwitch(inlineLayersKey)) {
        keys.insert(inlineLayersKey);
        cards.append(essential(QStringLiteral("add-layers"), QStringLiteral("Add layers"),
                               showBrokerStop
                                   ? QStringLiteral("Off: no layers. The Bot closes trades itself.")
                                   : QStringLiteral("Off: no layers and no broker stop. The Bot closes trades itself."),
                               {switchTile(inlineLayersKey, QString())}));
    }
    if (showBrokerStop) {
        QList<QWidget*> footer;
        // Shown only for a change from on to off that has not been applied yet.
        if (savedBrokerStop && !draftBrokerStop) {
            const QString identity = QStringLiteral("bot-broker-stop-off");
            auto* line = obtain<QLabel>(identity, [&] {
                QLabel* made = roleLabel(QStringLiteral("Turning it off waits until this Bot’s own trades are closed."),
                    TextRole::bodySmall);
                made->setObjectName(identity);
                return made;
            });
            inlineColour(line, velkTone(&f, accent::orange));
            footer.append(line);
        }
        cards.append(essential(QStringLiteral("broker-stop"), QStringLiteral("Broker stop"),
                               QStringLiteral("A stop loss on each trade at the broker, at your basket stop. It holds "
                                              "when MT5 is offline. Take profits stay as they are."),
                               {switchTile(inlineBrokerStopKey, QString())}, false, footer));
    }

    if (isNumber(inlineGridStepKey)) {
        keys.insert(inlineGridStepKey);
        if (f._goldMode) {
            // With layers off the spacing is locked, but only if its text passes the check. A
            // wrong text must stay editable: `validateAndSave` checks locked fields too, and the
            // member could not correct the value that holds up the apply.
            const bool locked = layersOff && !dollarsError(f._goldDollars);
            cards.append(essential(QStringLiteral("layer-spacing"), QStringLiteral("Layer spacing"),
                                   QStringLiteral("Gold price between layers"),
                                   {textField(inlineGridStepKey,
                                              {.locked = locked, .gold = true, .prefix = QStringLiteral("$ ")})},
                                   locked));
        } else {
            const Json* field = fieldFor(inlineGridStepKey);
            // The same rule as in the dollar view, applied to the pips text. `field` is not null
            // here, since `isNumber` has confirmed that the schema has it.
            const bool locked = layersOff && !textError(*field, f._fieldTexts.value(inlineGridStepKey));
            cards.append(essential(QStringLiteral("layer-spacing"), QStringLiteral("Layer spacing · pips"),
                                   QStringLiteral("Distance between layers"),
                                   {textField(inlineGridStepKey, {.locked = locked})}, locked));
        }
    }

    const QString levelsKey = QStringLiteral("GridTotalLevelLimit");
    if (isNumber(levelsKey)) {
        keys.insert(levelsKey);
        std::optional<double> multiplier = typed(QStringLiteral("GridLotMultiplier"));
        // While the multiplier is being retyped its text may not be readable; the draft's last
        // value then keeps the description steady.
        if (!multiplier) {
            multiplier = models::number(draft(QStringLiteral("GridLotMultiplier")));
        }
        const QString description = multiplier
            ? QStringLiteral("Each layer ") + ws::plainBotNumber(*multiplier) + QStringLiteral("× the one before")
            : QStringLiteral("Total layers below your trade");
        const std::optional<double> levels = typed(levelsKey);
        const bool locked = layersOff && !textError(*fieldFor(levelsKey), f._fieldTexts.value(levelsKey));
        // A typed 0 shows "No limit" beside the field; any other text shows no suffix.
        QWidget* value = textField(levelsKey, {.locked = locked,
                                               .suffix = levels && *levels == 0 ? QStringLiteral("No limit")
                                                                                : QString()});
        cards.append(essential(QStringLiteral("layers"), QStringLiteral("Number of layers"), description, {value},
                               locked, layersOff ? QList<QWidget*>{} : layerLine()));
    }
    return cards;
}

// Picks the control from the type of the draft's value: a switch for a boolean, a drop-down for a
// number with known choices, and a text field for the rest. `switchTile` looks up locked keys
// itself; a text field has to be told.
QWidget* InlineBotSettingsBuilder::groupField(const Json& field)
{
    const QString key = inlineFieldName(field);
    const QString label = labelOf(field);
    const Json& value = draft(key);
    if (value.is_boolean()) {
        return switchTile(key, label);
    }
    if (value.is_number()) {
        if (const std::optional<std::vector<ws::BotSettingChoice>> choices = ws::botSettingChoices(key)) {
            return choice(key, *choices, label);
        }
    }
    return textField(key, {.label = label, .locked = InlineBotSettings::lockedKeys.contains(key)});
}

void InlineBotSettingsBuilder::run()
{
    // Only what this build collects is cleared. Typed texts and messages belong to the state and
    // survive the rebuild.
    f._essentialKeys.clear();
    f._shownFields.clear();
    f._used.clear();

    QList<QWidget*> cards;
    if (_kind == InlineBotSettings::Kind::semiAuto) {
        cards = semiAutoEssentials();
    } else if (_kind == InlineBotSettings::Kind::quickScalp) {
        cards = quickScalpEssentials();
    }
    // This runs after the cards were built, when `_essentialKeys` is complete, and before the
    // groups, which depend on it.
    static_cast<InlineColumns*>(f._essentialColumns)->setItems(cards);
    f._essentials->setVisible(!cards.isEmpty());

    // Starts the tab order with the controls of the essential cards. Header and presets follow,
    // matching their place on the page.
    QList<QWidget*> chain = _chain;
    _chain.clear();
    const auto appendFocusable = [&chain](QWidget* root) {
        if (!root) {
            return;
        }
        // These two parts are not made by the builder, so their controls are found by searching
        // their child widgets for those that accept focus by Tab.
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                chain.append(child);
            }
        }
    };
    appendFocusable(f._header);
    appendFocusable(f._presets);

    // The remaining fields by group, in the order of each group's first field.
    QStringList order;
    QHash<QString, QList<const Json*>> members;
    QSet<QString> seen;
    if (f._p.settingsSchema.is_array()) {
        for (const Json& field : f._p.settingsSchema) {
            if (!field.is_object()) {
                continue;
            }
            const QString name = inlineFieldName(field);
            // Leaves out fields without a name, repeated names, names without a draft value, and
            // keys that already sit on an essential card.
            if (name.isEmpty() || seen.contains(name) || !f._draft.contains(name.toStdString())
                || f._essentialKeys.contains(name)) {
                continue;
            }
            seen.insert(name);
            const QString group = inlineGroupOf(field);
            if (!members.contains(group)) {
                // The hash has no order of its own, so the first appearance of each group is noted
                // separately.
                order.append(group);
            }
            members[group].append(&field);
        }
    }
    static const QRegularExpression advancedPattern(QStringLiteral("grid|adaptive|layer.based|signal gate|dashboard"),
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QStringList openGroups{QStringLiteral("LOT SETTINGS"), QStringLiteral("TRADING DIRECTION"),
                                        QStringLiteral("EQUITY PROTECTION")};
    f._groupOrder = order;
    f._advancedGroups.clear();
    QList<QWidget*> plainTiles;
    QList<QWidget*> advancedTiles;
    QList<QWidget*> plainChain;
    QList<QWidget*> advancedChain;
    int advancedCount = 0;
    InlineBotSettings* form = &f;
    for (const QString& group : std::as_const(order)) {
        // For the two bots with essential cards each group goes under Advanced. For others the
        // name decides: the pattern ignores case, and its dot matches any character, so
        // "Layer-based" and "layer based" both count.
        const bool advanced = _kind != InlineBotSettings::Kind::other || advancedPattern.match(group).hasMatch();
        // A reference into the hash, null for a group seen for the first time. The form is the
        // controller's parent, so a group that disappears and comes back finds its old open state.
        ExpansionController*& controller = f._groupExpansions[group];
        const QString storageKey = QStringLiteral("inline-bot:") + group;
        if (!controller) {
            controller = new ExpansionController(&f);
            bool open = _kind == InlineBotSettings::Kind::other || openGroups.contains(group);
            // A remembered state takes precedence over the default, which is open for other bots
            // and for the listed groups.
            if (PageStorageBucket* bucket = PageStorageBucket::of(&f); bucket && bucket->contains(storageKey)) {
                open = bucket->read(storageKey).toBool();
            }
            // Set before the connection is made, so restoring the state is not written back as if
            // the member had changed it.
            controller->setExpanded(open);
            QObject::connect(controller, &ExpansionController::expansionChanged, form, [form, storageKey](bool open) {
                if (PageStorageBucket* bucket = PageStorageBucket::of(form)) {
                    bucket->write(storageKey, open);
                }
            });
        }
        const QString columnsId = QStringLiteral("columns:") + group;
        // Columns and subtitle are fetched before the tile, because the tile's maker needs them
        // and must not call `obtain` while it runs.
        auto* columns = obtain<InlineColumns>(columnsId, [] { return new InlineColumns; });
        auto* subtitle = obtain<QLabel>(
            QStringLiteral("subtitle:") + group, [] { return roleLabel(QString(), TextRole::bodySmall); });
        auto* tile = obtain<VelkExpansionTile>(QStringLiteral("group:") + group, [&] {
            QLabel* title = roleLabel(ws::botGroupTitle(group), TextRole::titleSmall);
            VelkExpansionTileOptions options;
            options.controller = controller;
            options.subtitle = subtitle;
            options.maintainState = true;
            options.initiallyExpanded = controller->isExpanded();
            // This build stands in for the desktop program: dense cards.
            options.dense = true;
            options.key = storageKey;
            options.childrenPadding = QMargins(16, 4, 16, 16);
            return new VelkExpansionTile(title, {columns}, options);
        });
        const QList<const Json*>& fields = members.value(group);
        inlineSetText(subtitle, QString::number(fields.size()) + QStringLiteral(" settings · expand to review"));
        inlineColour(subtitle, themeOf(&f).muted());
        QList<QWidget*> controls;
        // The controls below add themselves to `_chain`. Emptying it for each group allows the
        // result to go to the plain or the advanced part, which come one after the other in the
        // tab order.
        _chain.clear();
        // The header comes before its fields, so Tab reaches the control that opens the section
        // first.
        _chain.append(tile->header());
        for (const Json* field : fields) {
            controls.append(groupField(*field));
        }
        columns->setItems(controls);
        if (advanced) {
            f._advancedGroups.insert(group);
            advancedTiles.append(tile);
            advancedCount += int(fields.size());
            advancedChain.append(_chain);
        } else {
            plainTiles.append(tile);
            plainChain.append(_chain);
        }
    }
    _chain.clear();
    static_cast<InlineStack*>(f._groupsBox)->setItems(plainTiles);
    static_cast<InlineStack*>(f._advancedBox)->setItems(advancedTiles);
    f._advancedTile->setVisible(!advancedTiles.isEmpty());
    inlineSetText(f._advancedSubtitle, _kind == InlineBotSettings::Kind::other
                                           ? QStringLiteral("Grid, signal and calculation controls · optional")
                                           : QString::number(advancedCount) + QStringLiteral(" more settings · optional"));
    inlineColour(f._advancedSubtitle, themeOf(&f).muted());

    // Plain groups come before the Advanced tile and its groups, then the three buttons, as they
    // stand in the column.
    chain.append(plainChain);
    if (!advancedTiles.isEmpty()) {
        chain.append(f._advancedTile->header());
        chain.append(advancedChain);
    }
    chain.append({f._applyButton, f._revertButton, f._defaultsButton});

    // Widgets no longer shown go; their texts and messages stay in the state.
    for (auto it = f._widgets.begin(); it != f._widgets.end();) {
        // By now the containers have their new contents, so whatever was not asked for in this run
        // can go. Entries whose widget was deleted elsewhere are removed as well.
        if (!f._used.contains(it.key()) || !it.value()) {
            inlineDiscard(it.value().data());
            it = f._widgets.erase(it);
        } else {
            ++it;
        }
    }
    // Last, because `setTabOrder` needs both widgets in the same window, and the new ones got
    // their place in the form only during this run.
    f.refreshTabOrder(chain);
}

// ---- The form -------------------------------------------------------------------

InlineBotSettings::Kind InlineBotSettings::kindOf(const QString& botId)
{
    // The ids are compared exactly. A bot with any other id gets no essential cards and shows its
    // settings by group.
    if (botId == QLatin1String("orvane-quick-scalp")) {
        return Kind::quickScalp;
    }
    if (botId == QLatin1String("orvane-semi-auto")) {
        return Kind::semiAuto;
    }
    return Kind::other;
}

InlineBotSettings::InlineBotSettings(Parameters parameters, Services services, QWidget* parent)
    : QWidget(parent), _p(std::move(parameters)), _services(services)
{
    setObjectName(QStringLiteral("inline-bot-settings"));
    // Without a clipboard or file chooser from the caller the form makes and owns one. Those the
    // caller passes stay the caller's and have to outlive the form, since the presets panel keeps
    // references to them.
    if (!_services.clipboard) {
        _ownClipboard = std::make_unique<SystemClipboard>();
        _services.clipboard = _ownClipboard.get();
    }
    if (!_services.files) {
        _ownFiles = std::make_unique<SystemPresetFileDialogs>();
        _services.files = _ownFiles.get();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _essentials = new QWidget(this);
    auto* essentialColumn = new QVBoxLayout(_essentials);
    essentialColumn->setContentsMargins(0, 0, 0, 0);
    essentialColumn->setSpacing(6);
    essentialColumn->addWidget(roleLabel(QStringLiteral("Settings"), TextRole::titleMedium, {}, _essentials));
    QLabel* intro = roleLabel(QStringLiteral("The settings most traders change. Everything else is under Advanced."),
        TextRole::bodySmall, {}, _essentials);
    essentialColumn->addWidget(intro);
    essentialColumn->addSpacing(6);
    _essentialColumns = new InlineColumns(_essentials);
    essentialColumn->addWidget(_essentialColumns);
    column->addWidget(_essentials);

    column->addWidget(roleLabel(QStringLiteral("Broker contract and timeframe"), TextRole::titleMedium, {}, this));
    // An empty layout that marks the header's place in the column, so that it can be exchanged
    // later without moving what follows. The presets have one for the same reason.
    _headerHolder = new QVBoxLayout;
    _headerHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_headerHolder);
    _presetsHolder = new QVBoxLayout;
    _presetsHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_presetsHolder);

    _groupsBox = new InlineStack(inlineItemGap, {}, this);
    column->addWidget(_groupsBox);

    _advancedExpansion = new ExpansionController(this);
    const QString advancedKey = QStringLiteral("inline-bot:advanced");
    if (PageStorageBucket* bucket = PageStorageBucket::of(parent); bucket && bucket->contains(advancedKey)) {
        // As with the groups, the remembered state is set before the connection that writes it.
        _advancedExpansion->setExpanded(bucket->read(advancedKey).toBool());
    }
    connect(_advancedExpansion, &ExpansionController::expansionChanged, this, [this, advancedKey](bool open) {
        if (PageStorageBucket* bucket = PageStorageBucket::of(this)) {
            bucket->write(advancedKey, open);
        }
    });
    _advancedBox = new InlineStack(inlineItemGap);
    _advancedSubtitle = roleLabel(QString(), TextRole::bodySmall);
    VelkExpansionTileOptions advancedOptions;
    advancedOptions.controller = _advancedExpansion;
    advancedOptions.subtitle = _advancedSubtitle;
    advancedOptions.maintainState = true;
    advancedOptions.initiallyExpanded = _advancedExpansion->isExpanded();
    advancedOptions.dense = true;
    advancedOptions.key = advancedKey;
    advancedOptions.childrenPadding = QMargins(0, 4, 0, 8);
    _advancedTile = new VelkExpansionTile(
        roleLabel(QStringLiteral("Advanced"), TextRole::titleMedium), { _advancedBox }, advancedOptions, this);
    column->addWidget(_advancedTile);

    _staleNote = roleLabel(QStringLiteral("Saved settings changed in another session. Your edits are kept. Revert "
                                          "edits to load the latest settings before applying."),
        TextRole::bodyMedium, {}, this);
    _staleNote->setObjectName(QStringLiteral("bot-settings-stale"));
    column->addWidget(_staleNote);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    _applyButton = new QPushButton(QStringLiteral("Apply Settings"), this);
    _applyButton->setObjectName(QStringLiteral("bot-settings-apply"));
    setButtonKind(_applyButton, ButtonKind::filled);
    // In a dialog a push button is an automatic default and Enter in a text field would press it.
    // Switched off for the three buttons, so Enter does not apply, revert or reset anything.
    _applyButton->setAutoDefault(false);
    connect(_applyButton, &QPushButton::clicked, this, [this] { apply(); });
    _revertButton = new QPushButton(QStringLiteral("Revert edits"), this);
    _revertButton->setObjectName(QStringLiteral("bot-settings-revert"));
    _revertButton->setAutoDefault(false);
    connect(_revertButton, &QPushButton::clicked, this, &InlineBotSettings::revertEdits);
    _defaultsButton = new QPushButton(QStringLiteral("Restore Bot defaults"), this);
    _defaultsButton->setObjectName(QStringLiteral("bot-settings-defaults"));
    _defaultsButton->setAutoDefault(false);
    connect(_defaultsButton, &QPushButton::clicked, this, &InlineBotSettings::restoreDefaults);
    buttons->addWidget(_applyButton);
    buttons->addWidget(_revertButton);
    buttons->addWidget(_defaultsButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(roleLabel(
        QStringLiteral("Apply sends these settings to your selected Bot and keeps its current trading mode. Revert "
                       "edits restores your saved settings. Restore Bot defaults fills the original values for review. "
                       "Neither action sends a change until you apply."),
        TextRole::bodySmall, {}, this));

    replaceHeader(_p.header);
    // The draft has to be filled by `restore` before the first `rebuild`, which reads it.
    _baseRevision = _p.savedRevision;
    restore(_p.savedValues);
    rebuild();
}

InlineBotSettings::~InlineBotSettings() = default;

void InlineBotSettings::setParameters(Parameters parameters)
{
    // The old revision and symbol are read before the parameters are replaced, to see below what
    // has changed.
    const qint64 oldRevision = _p.savedRevision;
    const QString oldSymbol = _p.selectedSymbol;
    QWidget* header = parameters.header;
    _p = std::move(parameters);
    replaceHeader(header);
    // An untouched draft follows the newly saved values. An edited one is kept together with its
    // old `_baseRevision`, so the draft and the revision it started from continue to belong
    // together.
    if (!_draftEdited && _p.savedRevision != oldRevision) {
        restore(_p.savedValues);
        _baseRevision = _p.savedRevision;
    }
    // The symbol takes part in the choice between dollars and pips, which may change even though
    // the draft did not.
    if (_p.selectedSymbol != oldSymbol) {
        followGold();
    }
    rebuild();
}

std::optional<QString> InlineBotSettings::fieldText(const QString& key) const
{
    const auto found = _fieldTexts.constFind(key);
    // Tells a key without a text from one whose text is empty.
    return found == _fieldTexts.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

// Starts the draft over from `values`, which may be saved settings, defaults or a preset, and
// derives the field texts from it. It neither sets the edited flag nor rebuilds; both are left to
// the caller.
void InlineBotSettings::restore(const Json& values)
{
    _draft = models::object(values);
    for (const QString& key : lockedKeys) {
        const std::string name = key.toStdString();
        // Locked settings come from the saved values whatever `values` contains, so neither a
        // preset nor the defaults can change one that is saved.
        if (_p.savedValues.is_object() && _p.savedValues.contains(name)) {
            _draft[name] = _p.savedValues[name];
        }
    }
    for (auto it = _draft.begin(); it != _draft.end(); ++it) {
        // Booleans need no text, as their tiles read the draft directly.
        if (it.value().is_number() || it.value().is_string()) {
            _fieldTexts.insert(models::qText(it.key()), inlineValueText(it.value()));
        }
    }
    // Done after the texts are in place: `goldNow` reads the override's text and `goldText` that
    // of the layer spacing.
    _goldMode = goldNow();
    _goldDollars = goldText();
}

// Decides whether the layer spacing is shown in dollars. That needs the quick scalp bot, a numeric
// spacing that the schema knows, and a symbol and override that `goldLayerSpacing` accepts.
bool InlineBotSettings::goldNow() const
{
    if (kind() != Kind::quickScalp) {
        return false;
    }
    const Json* field = inlineFieldFor(_p.settingsSchema, _draft, inlineGridStepKey);
    if (!field || !models::field(_draft, inlineGridStepKey.toStdString()).is_number()) {
        return false;
    }
    // Without a text the override counts as 0, whereas a text that cannot be read is passed on as
    // no value.
    const QString overrideText = _fieldTexts.value(inlineOverrideKey, QStringLiteral("0"));
    return ws::goldLayerSpacing(_p.selectedSymbol, inlineTyped(overrideText));
}

QString InlineBotSettings::goldText() const
{
    const std::optional<double> pips = inlineTyped(_fieldTexts.value(inlineGridStepKey));
    // An empty text is the answer for pips that cannot be read or are not finite.
    return pips && std::isfinite(*pips) ? ws::goldDollarsText(*pips) : QString();
}

void InlineBotSettings::followGold()
{
    const bool now = goldNow();
    // As long as the view stays the same the dollars remain as typed; converting them from pips
    // again would rewrite the text under the member's hands.
    if (now == _goldMode) {
        return;
    }
    _goldMode = now;
    // Only the change to dollars needs a conversion. In the other direction the pips text has
    // already followed the typed dollars.
    if (now) {
        _goldDollars = goldText();
    }
}

// For edits already written to the draft. The flag is set first, because the rebuild uses it to
// enable the Apply and Revert buttons.
void InlineBotSettings::markEdited()
{
    _draftEdited = true;
    rebuild();
}

void InlineBotSettings::replaceHeader(QWidget* header)
{
    // The same widget passed again stays in place. A different one replaces it, and the old header
    // is deleted, so a caller must not use it afterwards.
    if (header == _header) {
        return;
    }
    inlineDiscard(_header.data());
    _header = header;
    if (header) {
        _headerHolder->addWidget(header);
        header->show();
    }
}

void InlineBotSettings::placePresets()
{
    // The presets panel needs the store; without one it is removed.
    if (!_p.store) {
        inlineDiscard(_presets);
        _presets = nullptr;
        return;
    }
    // A panel knows its bot, defaults and schema from when it was made.
    const bool same = _presets && models::isText(_presetsInputs["bot"], _p.botId.toStdString())
        && _presetsInputs["defaults"] == _p.defaultValues && _presetsInputs["schema"] == _p.settingsSchema;
    if (!same) {
        // Made anew only when the bot, the defaults or the schema differ from the copies kept in
        // `_presetsInputs`. Otherwise the panel and what it is doing survive the rebuild, even one
        // that the panel itself caused by loading a preset.
        inlineDiscard(_presets);
        _presetsInputs
            = Json{{"bot", _p.botId.toStdString()}, {"defaults", _p.defaultValues}, {"schema", _p.settingsSchema}};
        _presets = new BotSettingsPresets(
            *_p.store, _p.botId, _p.selectedTimeframe, _p.defaultValues, _p.settingsSchema,
            [this] { return readEditedDraft(); },
            [this](const Json& settings, const QString& timeframe) { loadPreset(settings, timeframe); },
            editable() && !stale(), *_services.clipboard, *_services.files, this);
        _presetsHolder->addWidget(_presets);
    }
    // The timeframe and the enabled state can change during the panel's life, so they are passed
    // on with each rebuild instead of replacing the panel.
    _presets->setTimeframe(_p.selectedTimeframe);
    _presets->setActionsEnabled(editable() && !stale());
}

// Brings what is shown in line with the state. The presets are placed first, because the builder
// collects their controls for the tab order.
void InlineBotSettings::rebuild()
{
    placePresets();
    InlineBotSettingsBuilder(*this).run();

    const bool isStale = stale();
    _staleNote->setVisible(isStale);
    const QString applyLabel = _p.applying ? QStringLiteral("Applying settings…") : QStringLiteral("Apply Settings");
    if (_applyButton->text() != applyLabel) {
        _applyButton->setText(applyLabel);
    }
    // Besides edits, `needsApply` from the parameters can ask for an apply. `_applyRunning` keeps
    // the button off until the form's own request has been answered.
    _applyButton->setEnabled(editable() && !isStale && (_draftEdited || _p.needsApply) && !_applyRunning);
    // Reverting stays possible when the draft is stale, as it is the way to load the latest
    // settings.
    _revertButton->setEnabled(!_p.applying && _draftEdited);
    _defaultsButton->setEnabled(editable() && !isStale);
    Q_EMIT rebuilt();
}

void InlineBotSettings::refreshTabOrder(const QList<QWidget*>& chain)
{
    // An unchanged chain is left alone, so typing does not set the whole order again.
    bool same = chain.size() == _tabChain.size();
    for (qsizetype i = 0; same && i < chain.size(); ++i) {
        same = _tabChain.at(i) == chain.at(i);
    }
    if (same) {
        return;
    }
    _tabChain.clear();
    for (qsizetype i = 0; i < chain.size(); ++i) {
        _tabChain.append(chain.at(i));
        if (i > 0) {
            // Qt links two widgets at a time: for a, b and c this makes the calls (a, b) and (b,
            // c).
            QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
        }
    }
}

// Checks the built text fields and, only if all of them pass, copies their texts into the draft. A
// failure leaves the draft's values as they were, shows the messages and returns false. Both
// outcomes end in a rebuild.
bool InlineBotSettings::validateAndSave()
{
    // Made for its check methods alone; `run` is not called on it.
    InlineBotSettingsBuilder checks(*this);
    QString firstFailing;
    _errors.clear();
    // Every built field is checked, shown or not: closed cards keep theirs.
    for (const ShownField& shown : _shownFields) {
        // A gold field is checked in dollars, because its pips may still hold an earlier amount
        // while the dollars cannot be read.
        const QString text = shown.gold ? _goldDollars : _fieldTexts.value(shown.key);
        const std::optional<QString> error
            = shown.gold ? checks.dollarsError(text) : checks.textError(shown.field, text);
        if (error) {
            _errors.insert(shown.id, *error);
            // The list is in build order, so the essential cards come before the groups and the
            // first failure is the topmost one.
            if (firstFailing.isEmpty()) {
                firstFailing = shown.id;
            }
        }
    }
    // The rebuild has to wait until the loop is done, as it clears and refills `_shownFields`. It
    // comes before the reveal so that the message is already part of the layout.
    if (!firstFailing.isEmpty()) {
        rebuild();
        revealFailure(firstFailing);
        return false;
    }
    // The second pass starts only after each field has passed, so the draft never takes part of a
    // failed entry.
    for (const ShownField& shown : _shownFields) {
        const std::string name = shown.key.toStdString();
        if (shown.gold) {
            // The dollars were turned into pips while typing, so the pips text is what gets
            // stored, not the amount shown.
            if (const std::optional<ws::TypedBotNumber> pips
                = ws::readBotSettingNumber(_fieldTexts.value(shown.key))) {
                _draft[name] = pips->json();
            }
        } else if (models::field(_draft, name).is_number()) {
            // The current type of the draft's value decides: numbers are stored as JSON numbers,
            // and a number that cannot be read leaves the old value in place.
            if (const std::optional<ws::TypedBotNumber> number
                = ws::readBotSettingNumber(_fieldTexts.value(shown.key))) {
                _draft[name] = number->json();
            }
        } else {
            // Text is stored as typed, including spaces at either end; the check only made sure
            // that it is not blank.
            _draft[name] = _fieldTexts.value(shown.key).toStdString();
        }
    }
    rebuild();
    return true;
}

void InlineBotSettings::revealFailure(const QString& fieldId)
{
    // All sections are opened, since the failing field may be in any of them and a closed one has
    // no position to scroll to.
    _advancedExpansion->expand();
    for (ExpansionController* controller : std::as_const(_groupExpansions)) {
        controller->expand();
    }
    const QPointer<InlineBotSettings> self(this);
    // Runs after the current event has been handled, when the opened sections are in place. The
    // field is looked up again by id, because a further rebuild may have replaced it.
    QTimer::singleShot(0, this, [self, fieldId] {
        if (!self) {
            return;
        }
        QWidget* field = self->_widgets.value(fieldId);
        // A field that is gone or still hidden by one of its parents is not scrolled to.
        if (!field || !field->isVisibleTo(self->window())) {
            return;
        }
        // Sections that just opened are laid out before measuring.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const PlatformSettings* settings = PlatformSettings::of(self);
        const bool still = settings && settings->reducedMotion();
        inlineScrollIntoView(field, inlineFreeBelow, still ? 0 : inlineRevealMs);
    });
}

// For the presets panel: the draft as edited, without the step that prepares settings for sending.
// A failed check shows its messages in the form and gives nothing.
std::optional<Json> InlineBotSettings::readEditedDraft()
{
    if (!validateAndSave()) {
        return std::nullopt;
    }
    return Json(_draft);
}

std::optional<Json> InlineBotSettings::readDraft()
{
    if (!validateAndSave()) {
        return std::nullopt;
    }
    // The same check as in `readEditedDraft`, followed by the rules that apply when settings are
    // sent to this bot.
    return ws::velkBotSettings(_p.botId, Json(_draft));
}

// Checks the draft, sends it and waits for the answer. The coroutine starts at once, so the part
// up to `co_await` runs within the click.
QCoro::Task<void> InlineBotSettings::apply()
{
    // The enabled state of the button is tested too, so a call that does not come from a click is
    // held to the same conditions.
    if (_applyRunning || !_applyButton->isEnabled()) {
        co_return;
    }
    const std::optional<Json> settings = readDraft();
    if (!settings || !_p.onApply) {
        co_return;
    }
    // The page's operation is kept here: the form may be rebuilt or removed
    // while it runs.
    const ApplySettings send = _p.onApply;
    // The revision the draft started from, taken before waiting. It is not the newest one, which
    // may have moved on while the member was editing.
    const qint64 revision = _baseRevision;
    const QPointer<InlineBotSettings> self(this);
    // Set before the rebuild, which then disables the Apply button for as long as the answer is
    // awaited.
    _applyRunning = true;
    rebuild();
    const bool accepted = co_await send(*settings, revision);
    // The form may have been deleted in the meantime; then no member may be touched, not even to
    // reset the flag.
    if (!self) {
        co_return;
    }
    _applyRunning = false;
    // On success the draft starts over from the saved values and revision that the parameters hold
    // by now. On refusal the draft and its edited mark stay, so the member can correct it or try
    // again.
    if (accepted) {
        restore(_p.savedValues);
        _baseRevision = _p.savedRevision;
        _draftEdited = false;
    }
    rebuild();
}

// Takes the saved revision along with the saved values, so a draft that had fallen behind is up to
// date again afterwards.
void InlineBotSettings::revertEdits()
{
    restore(_p.savedValues);
    _baseRevision = _p.savedRevision;
    _draftEdited = false;
    rebuild();
}

void InlineBotSettings::restoreDefaults()
{
    // Starts from the saved values and puts the defaults over them, so a setting without a default
    // keeps its saved value: saved A=1, B=2 with a default of B=5 gives A=1, B=5.
    Json values = models::object(_p.savedValues);
    if (_p.defaultValues.is_object()) {
        for (auto it = _p.defaultValues.begin(); it != _p.defaultValues.end(); ++it) {
            values[it.key()] = it.value();
        }
    }
    const std::string brokerStop = inlineBrokerStopKey.toStdString();
    // The broker stop is taken out before `restore` and set again only when its default is true,
    // so a saved stop is not carried over merely because no default mentions it.
    values.erase(brokerStop);
    restore(values);
    if (models::isTrue(models::field(_p.defaultValues, brokerStop))) {
        _draft[brokerStop] = true;
    }
    // The defaults are only a draft at this point. Marking it as edited enables the Apply button
    // and keeps `setParameters` from overwriting it.
    markEdited();
}

void InlineBotSettings::loadPreset(const Json& settings, const QString& timeframe)
{
    restore(settings);
    // Comes before the callback: if that leads to new parameters, the draft already counts as
    // edited and the loaded preset is kept.
    markEdited();
    if (_p.onPresetTimeframe) {
        _p.onPresetTimeframe(timeframe);
    }
}

VelkExpansionTile* InlineBotSettings::groupCard(const QString& group) const
{
    // The cast relies on ids beginning with "group:" being used for expansion tiles alone. The
    // result is null for a group that is not shown.
    return static_cast<VelkExpansionTile*>(_widgets.value(QStringLiteral("group:") + group).data());
}

// In the order of each group's first field in the schema, with plain and advanced groups mixed.
QStringList InlineBotSettings::groupNames() const { return _groupOrder; }

bool InlineBotSettings::groupIsAdvanced(const QString& group) const { return _advancedGroups.contains(group); }

QWidget* InlineBotSettings::essentialCard(const QString& key) const
{
    // Expects the card's key: a setting's name such as "StartingLots", or a name such as
    // "take-profit" for a combined card. Null when the card is not part of the current build.
    return _widgets.value(QStringLiteral("bot-essential:") + key).data();
}

} // namespace velk::ui

#include "moc_inline_bot_settings.cpp"
