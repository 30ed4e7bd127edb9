#pragma once

#include <QLabel>
#include <QString>

namespace velk::app {

// A word-wrapped label that never reads its text as markup: update notes and
// failures come from the service.
inline QLabel* plainLabel(QWidget* parent, const QString& text = {}, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

} // namespace velk::app
