#pragma once

// One editable text of the ticket: the screens bind a field to it, the
// ticket state listens to it. Setting the same text again announces nothing.

#include <QObject>
#include <QString>

namespace velk::ui {

class TicketText final : public QObject {
    Q_OBJECT
public:
    explicit TicketText(QString text = {}, QObject* parent = nullptr) : QObject(parent), _text(std::move(text)) {}

    const QString& text() const { return _text; }
    void setText(const QString& text)
    {
        if (text == _text) {
            return;
        }
        _text = text;
        Q_EMIT textChanged(_text);
    }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString _text;
};

} // namespace velk::ui
