/*
 * Builds the small widgets of the fund page, each creating its children in the constructor and
 * styling them in a separate applyTheme(). That split lets fonts and colours be set again without
 * rebuilding, which the text field also uses when its message turns into an error. The round
 * button has no such step, because it looks up the theme on each paint. Text fields report typing
 * to a function of the form, and the form can answer by changing the message in place or by
 * swapping its button for one with a new action.
 */
#include "workspace/ui/private_fund_page/fund_page_kit.h"

#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Creating the layout with an owner installs it on that widget, so this may run only once per
// widget. Zero margins leave the outer spacing to whoever places the widget.
QVBoxLayout* fundPageColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// ---- FundField --------------------------------------------------------------

FundField::FundField(const QString& key, const QString& label, const QString& text,
                     std::function<void(const QString&)> change, const FundFieldOptions& options, QWidget* parent)
    : ThemedWidget(parent), _options(options), _label(plainLabel(label)), _edit(new QLineEdit(text))
{
    // The other object names derive from the key: "amount" gives "amount-input" for the editor and
    // "amount-message" for the message, so keys should be unique within a form.
    setObjectName(key);
    _edit->setObjectName(key + QStringLiteral("-input"));
    _edit->setPlaceholderText(options.hint);
    _edit->setAccessibleName(label);
    QString accepted = options.accepted;
    int maxLength = options.maxLength;
    // Money mode overrides the caller's own filter and length, so it has to be settled before the
    // validator and the limit are installed below.
    if (options.money) {
        accepted = QStringLiteral("[0-9.,]");
        maxLength = moneyLength;
        _edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    if (!accepted.isEmpty()) {
        // Characters outside the set, typed or pasted, never enter.
        const QString pattern = QStringLiteral("(?:") + accepted + QStringLiteral(")*");
        // In money mode the pattern is "(?:[0-9.,])*", matched against the whole text. The star
        // also accepts an empty text, so the field can be cleared. Only characters are filtered,
        // not the number format: "1,,2." passes, and reading the amount is left to the form.
        _edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QRegularExpression::anchoredPattern(pattern)), _edit));
    }
    // A starting text over the limit is cut here, before the change action is connected: 20
    // characters become 16 in money mode.
    if (maxLength > 0)
        _edit->setMaxLength(maxLength);
    // Combined with the hints already set, since a plain assignment would drop the numeric hint of
    // money mode.
    if (options.capitals)
        _edit->setInputMethodHints(_edit->inputMethodHints() | Qt::ImhPreferUppercase);
    // textEdited fires for the member's edits but not for setText(), so text set by code does not
    // come back to the form as a change.
    if (change)
        connect(_edit, &QLineEdit::textEdited, this, [change](const QString& now) { change(now); });

    QVBoxLayout* column = fundPageColumn(this, 6);
    column->addWidget(_label);
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (options.money) {
        _prefix = plainLabel(QStringLiteral("$"));
        _suffix = plainLabel(QStringLiteral("USD"));
        row->addWidget(_prefix);
        row->addWidget(_edit, 1);
        row->addWidget(_suffix);
    } else {
        row->addWidget(_edit, 1);
    }
    column->addWidget(line);
    // The label exists only when there is a message at construction, and setMessage() relies on
    // it.
    if (!options.message.isEmpty()) {
        _message = plainLabel(options.message);
        _message->setObjectName(key + QStringLiteral("-message"));
        _message->setWordWrap(true);
        column->addWidget(_message);
    }
    applyTheme();
}

void FundField::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const QColor muted = fundMuted(theme);
    _label->setFont(fundFont(theme, 13, 700));
    setTextColour(_label, theme.scheme.onSurface);
    _edit->setFont(fundFont(theme, 16, 600));
    QPalette palette = _edit->palette();
    palette.setColor(QPalette::PlaceholderText, withAlpha(muted, 0.6));
    _edit->setPalette(palette);
    // Both units are null outside money mode.
    for (QLabel* unit : {_prefix, _suffix}) {
        if (unit) {
            unit->setFont(fundFont(theme, 16, 600));
            setTextColour(unit, muted);
        }
    }
    if (_message) {
        _message->setFont(fundFont(theme, 12.5, 400));
        setTextColour(_message, _options.error ? velkTone(theme, accent::red) : muted);
    }
}

void FundField::setMessage(const QString& text, bool error, bool onlyOnError)
{
    // A field made without a message has no label to fill, so the call changes nothing.
    if (!_message)
        return;
    _options.message = text;
    // Stored before applyTheme() runs, because the message colour is chosen from this flag.
    _options.error = error;
    _message->setText(text);
    // With onlyOnError set, a message that is no error is hidden and an error is shown; without
    // it, both are shown.
    _message->setVisible(!onlyOnError || error);
    applyTheme();
}

void fundSwapButton(QWidget* holder, FundButton*& current, FundButton* next, int at)
{
    // The cast is unchecked: the holder must have a box layout, such as a QVBoxLayout.
    auto* column = static_cast<QBoxLayout*>(holder->layout());
    if (current) {
        // Read before the deletion, which takes the focus away with the old button. The deletion
        // is immediate, so code still running inside the old button's signal would return into a
        // destroyed object.
        const bool focused = current->hasFocus();
        column->replaceWidget(current, next);
        delete current;
        if (focused)
            next->setFocus();
    } else {
        // The default position of -1 appends to the column.
        column->insertWidget(at, next);
    }
    // The pointer is passed by reference, so the caller's own variable now names the new button
    // and not the deleted one.
    current = next;
}

// ---- FundSmallPrint ---------------------------------------------------------

FundSmallPrint::FundSmallPrint(const QString& text, QWidget* parent) : ThemedWidget(parent), _text(plainLabel(text))
{
    _text->setAlignment(Qt::AlignHCenter);
    _text->setWordWrap(true);
    fundPageColumn(this, 0)->addWidget(_text);
    applyTheme();
}

void FundSmallPrint::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _text->setFont(fundFont(theme, 12, 400));
    setTextColour(_text, fundMuted(theme));
}

// ---- FundRow ----------------------------------------------------------------

FundRow::FundRow(const QString& title, const QString& detail, const FundRowOptions& options, QWidget* parent)
    : ThemedWidget(parent), _title(new FittedText(title)), _detail(new FundClampedText(detail, 3)),
      _titleColour(options.titleColour)
{
    _title->setAccessibleName(title);
    auto* text = new QWidget;
    QVBoxLayout* column = fundPageColumn(text, 2);
    QWidget* heading = _title;
    // The title shares its line with the pill when there is one; otherwise it takes the full
    // width.
    if (options.pill)
        heading = new FundEnds(_title, options.pill, 0.42, 10);
    column->addWidget(heading);
    column->addWidget(_detail);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    if (options.thumb)
        row->addWidget(options.thumb, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    // A row without an action gets neither the hand cursor nor keyboard focus, so tabbing passes
    // over it.
    if (options.tap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        activateOnPress(this, options.tap);
    }
    applyTheme();
}

void FundRow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _title->setFont(fundFont(theme, 14, 700));
    // A colour given by the caller survives theme changes, while the default follows the current
    // theme.
    _title->setColour(_titleColour.value_or(theme.scheme.onSurface));
    _detail->setFont(fundFont(theme, 12, 400));
    _detail->setColour(fundMuted(theme));
}

// ---- FlatFigure -------------------------------------------------------------

FlatFigure::FlatFigure(const QString& label, const QString& value, QWidget* parent)
    : ThemedWidget(parent), _value(new FittedText(value))
{
    _value->setAccessibleName(value);
    QVBoxLayout* column = fundPageColumn(this, 4);
    column->addWidget(new FundFit(new FundEyebrow(label, 11)));
    column->addWidget(_value);
    applyTheme();
}

void FlatFigure::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _value->setFont(fundFont(theme, 18, 700));
    _value->setColour(theme.scheme.onSurface);
}

// ---- RoundButton ------------------------------------------------------------

RoundButton::RoundButton(const QString& tooltip, char32_t icon, FundAction tap, QWidget* parent)
    : QToolButton(parent), _icon(icon)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(42, 42);
    setCursor(Qt::PointingHandCursor);
    // An empty action is left unconnected, so a click never tries to call it.
    if (tap)
        connect(this, &QToolButton::clicked, this, [tap] { tap(); });
}

void RoundButton::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fundOutlineVariant(theme), 1));
    painter.setBrush(underMouse() ? theme.scheme.surfaceContainerHigh : theme.scheme.surface);
    // The inset of half a pixel keeps the 1-px outline inside the widget: the ellipse runs from
    // 0.5 to 41.5, so its pen covers 0 to 42.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    paintIcon(painter, QRectF(rect()), _icon, theme.scheme.onSurface, 20);
}

} // namespace velk::ui

#include "moc_fund_page_kit.cpp"
