#pragma once

// Finding what a screen shows from a test: a dialog open by its key, a
// window shown soon, the texts under a widget, the snack bar's sentence, and
// a query value of a recorded request.

#include "tests/support/fake_service.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QUrlQuery>

namespace velk::testing {

// The visible dialog keyed `name`, or none.
inline QDialog* shownDialog(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

// The visible window keyed `name` once one shows, waiting up to
// `timeoutMs`; none after that.
inline QWidget* awaitShownWindow(const char* name, int timeoutMs = 3000)
{
    QWidget* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->objectName() == QLatin1String(name)) {
                    found = widget;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// The sentence of the snack bar showing over the window of `context`, or
// none.
inline QString shownSnack(const QWidget* context)
{
    const ui::VelkSnackBar* bar = ui::VelkSnackBar::showing(context);
    return bar ? bar->text() : QString();
}

// The texts of every label and one-line text under `root`, labels first.
inline QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts << label->text();
    for (const ui::ElidedText* line : root->findChildren<ui::ElidedText*>())
        texts << line->text();
    return texts;
}

// The decoded value of a query key of the request, empty without one.
inline QString queryValue(const RecordedRequest& request, const QString& key)
{
    return QUrlQuery(request.rawQuery).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace velk::testing
