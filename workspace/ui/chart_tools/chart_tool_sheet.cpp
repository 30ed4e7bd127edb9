/*
 * Puts a tool's content into a panel and asks for one line of text. sheet() has the panel build a
 * SheetFrame around the caller's content, and the frame makes that content the home page of its
 * own navigator. sheetOf() goes the other way: it climbs from a widget inside the content to the
 * named frame and returns the panel above it, so content can close its sheet without being handed
 * the panel. promptText() stands apart from the frame and works through an action dialog.
 */
#include "workspace/ui/chart_tools/chart_tool_sheet.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::chart_tools {

namespace {

const QString chartToolSheetKey = QStringLiteral("chart-tool-sheet");

Qt::InputMethodHints chartToolPromptHints(PromptKeyboard keyboard)
{
    switch (keyboard) {
    case PromptKeyboard::number: return Qt::ImhDigitsOnly;
    case PromptKeyboard::decimal: return Qt::ImhFormattedNumbersOnly;
    case PromptKeyboard::text: break;
    }
    return Qt::ImhNone;
}

} // namespace

// sheetOf() recognises the frame by the object name set here, so renaming the frame breaks that
// search. With null content the navigator is left without a home page.
SheetFrame::SheetFrame(QWidget* content, QWidget* parent)
    : QWidget(parent), _content(content), _navigator(new Navigator(this))
{
    setObjectName(chartToolSheetKey);
    _navigator->setObjectName(QStringLiteral("chart-tool-sheet-pages"));
    if (content) {
        _navigator->setHome(content);
    }
}

void SheetFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    // A frame 800 pixels high gives the navigator 736, and the 64 below it stay free. The
    // navigator is in no layout, so this is where it gets its size.
    _navigator->setGeometry(0, 0, size.width(), int(std::lround(size.height() * sheetContentShare)));
}

VelkPanel* sheetOf(const QWidget* content)
{
    // The search starts at the widget itself and stops at the first frame. If that frame's parent
    // is not a VelkPanel the cast gives null, the same answer as when no frame is found.
    for (const QWidget* widget = content; widget; widget = widget->parentWidget()) {
        if (widget->objectName() == chartToolSheetKey) {
            return qobject_cast<VelkPanel*>(widget->parentWidget());
        }
    }
    return nullptr;
}

QCoro::Task<void> sheet(QWidget* context, VelkPanelBuilder content)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    options.showDragHandle = true;
    // The frame must be a direct child of the panel, because sheetOf() takes the frame's parent as
    // the panel. An empty builder still gives a frame, with nothing in it.
    auto builder = [content = std::move(content)](VelkPanel& panel) -> QWidget* {
        return new SheetFrame(content ? content(panel) : nullptr, &panel);
    };
    QCoro::Task<std::optional<QVariant>> shown = showVelkPanel(context, std::move(builder), options);
    co_await std::move(shown);
}

QCoro::Task<std::optional<QString>> promptText(QWidget* context, QString title, QString label,
                                               PromptKeyboard keyboard, QString value)
{
    auto* dialog = new ActionDialog(context, title);
    dialog->setObjectName(QStringLiteral("prompt-text-dialog"));
    auto* caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("prompt-text-label"));
    caption->setTextFormat(Qt::PlainText);
    auto* field = new QLineEdit(value);
    field->setObjectName(QStringLiteral("prompt-text-field"));
    field->setAccessibleName(label);
    field->setInputMethodHints(chartToolPromptHints(keyboard));
    caption->setBuddy(field);
    dialog->body()->addWidget(caption);
    dialog->body()->addWidget(field);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("prompt-text-cancel"), 0);
    // Enter in the field must not save: the member presses Save on purpose.
    QPushButton* save = dialog->addAction(QStringLiteral("Save"), QStringLiteral("prompt-text-save"), 1, true);
    save->setDefault(false);
    field->setFocus();
    // The text is read before the dialog (and the field with it) goes.
    QString text = value;
    QObject::connect(field, &QLineEdit::textChanged, dialog, [&text](const QString& now) { text = now; });
    QCoro::Task<int> answered = awaitActionDialog(dialog);
    const int answer = co_await std::move(answered);
    // 1 is the number given to Save above; any other answer counts as a cancel.
    if (answer != 1) {
        co_return std::nullopt;
    }
    // A field of blanks gives an empty string and not none, so callers must test for emptiness
    // themselves.
    co_return text.trimmed();
}

} // namespace velk::ui::chart_tools

#include "moc_chart_tool_sheet.cpp"
