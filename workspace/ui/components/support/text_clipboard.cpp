/*
 * Reads and writes the clipboard through QGuiApplication.
 */
#include "workspace/ui/components/support/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velk::ui {

void SystemClipboard::setText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

QString SystemClipboard::text() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // No clipboard and a clipboard without text look the same to the caller: both give an empty
    // string.
    return clipboard ? clipboard->text() : QString();
}

} // namespace velk::ui
