/*
 * Builds a window-modal question dialog and turns the way it ends into one integer for a waiting
 * coroutine. The constructor lays out heading, scrolling body and button row, which callers then
 * fill through addText and addAction. A clicked button ends the dialog through done, whose
 * finished signal DialogAnswer passes on to awaitActionDialog. Deletion without an answer takes
 * the same path with 0.
 */
#include "workspace/ui/components/overlays/action_dialog.h"

#include "workspace/ui/theme/theme.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui {

ActionDialog::ActionDialog(QWidget* context, const QString& title, int width)
    : QDialog(context ? context->window() : nullptr)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    const VelkTheme& theme = themeOf(context);
    // Comes before the colour rule below, which is appended to the style sheet the dialog has by
    // then.
    applyVelkTheme(this, theme);
    // A dialog is a window of its own: its texts take the theme's ink here,
    // not the application's default text colour.
    setStyleSheet(styleSheet()
                  + QStringLiteral("\nQLabel, QCheckBox, QRadioButton { color: %1; }")
                        .arg(theme.ink().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialog-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = heading->font();
    // A font sized in pixels reports a point size of -1, which cannot be scaled; a 10 pt font
    // becomes 13 pt.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 1.3);
    }
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);

    // The content scrolls when the window is too small for it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body sits on the dialog's own background.
    // (Named, so that the scroll bar keeps the style's own look.)
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, "
                                         "QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(10);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    _actions = new QWidget(this);
    auto* row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 4, 0, 0);
    // The leading stretch pushes the buttons to the right, in the order they are added.
    row->addStretch(1);
    column->addWidget(_actions);
    if (width > 0) {
        setFixedWidth(width);
    } else {
        setMinimumWidth(360);
        setMaximumWidth(560);
    }
}

void ActionDialog::addText(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    _body->addWidget(label);
}

QPushButton* ActionDialog::addAction(const QString& label, const QString& objectName, int answer, bool filled)
{
    auto* button = new QPushButton(label, _actions);
    button->setObjectName(objectName);
    // Buttons in a QDialog are auto-default unless told otherwise; with that off, Enter goes to
    // the filled action even when another button has the focus.
    button->setAutoDefault(false);
    button->setDefault(filled);
    button->setProperty("filled", filled);
    _actions->layout()->addWidget(button);
    // The check is looked up at click time, so it may be set after the buttons are added. Escape
    // does not pass through it. An action that answers 0 looks the same to the caller as a
    // dismissal.
    connect(button, &QPushButton::clicked, this, [this, answer] {
        if (!_acceptCheck || _acceptCheck(answer)) {
            done(answer);
        }
    });
    return button;
}

DialogAnswer::DialogAnswer(QDialog* dialog)
{
    connect(dialog, &QDialog::finished, this, [this](int answer) { report(answer); }, Qt::DirectConnection);
    connect(dialog, &QObject::destroyed, this, [this] { report(0); }, Qt::DirectConnection);
}

// The first report wins: a click answering 2 emits answered(2), and the report(0) from the
// dialog's later destruction returns early. The flag is set before the emit, so a report arriving
// while the answer is being handled is dropped too.
void DialogAnswer::report(int answer)
{
    if (_reported) {
        return;
    }
    _reported = true;
    Q_EMIT answered(answer);
}

QCoro::Task<int> awaitActionDialog(ActionDialog* dialog)
{
    // The wait may end because the dialog was deleted, so it is touched afterwards only through
    // this guard. The relay is connected before open, so that no answer can be missed.
    QPointer<ActionDialog> guard(dialog);
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    if (guard) {
        guard->hide();
        // Deferred, since the coroutine may be resuming from inside the dialog's own finished
        // signal.
        guard->deleteLater();
    }
    co_return answer.value_or(0);
}

} // namespace velk::ui

#include "moc_action_dialog.cpp"
