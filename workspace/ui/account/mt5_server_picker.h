#pragma once

// The MT5 server of a trading account is chosen from the broker's own list,
// never typed: the service signs in to the broker with exactly this name.

#include <QCoroTask>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace velk::ui {

// Broker name → its MT5 server names, in the order the account form offers
// the brokers and the dialog lists the servers.
const QList<QPair<QString, QStringList>>& mt5ServerNames();
// The broker names in table order.
QStringList mt5Brokers();
// The servers of a broker; empty for a broker the table lacks.
QStringList mt5ServersOf(const QString& broker);
// The servers of `broker` whose lower-cased name contains the trimmed,
// lower-cased search, in table order; all of them for an empty search.
QStringList mt5ServerMatches(const QString& broker, const QString& search);

// The searchable list of one broker's servers. Answers the chosen name, or
// nothing when cancelled (Cancel, Escape, closing). Opened without a nested
// event loop.
class Mt5ServerDialog final : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("No matching servers");
    static inline const QString noteText = QStringLiteral("Server not listed? Contact support before submitting.");

    // Opens the dialog over the window of `context` and completes with the
    // chosen name.
    static QCoro::Task<std::optional<QString>> choose(QWidget* context, QString broker, QString current);
};

// A read-only field showing the server text of `controller` (the form's
// field, which this field mirrors and writes); a click or Enter opens the
// broker's server list when enabled.
class Mt5ServerPicker final : public QWidget {
    Q_OBJECT
public:
    static inline const QString labelText = QStringLiteral("MT5 server");
    static inline const QString hintText = QStringLiteral("Choose your trading server");
    static inline const QString helpText = QStringLiteral("Choose the same server shown in your MT5 account.");

    Mt5ServerPicker(const QString& broker, QLineEdit* controller, bool enabled, QWidget* parent = nullptr);

    QString broker() const { return _broker; }
    QLineEdit* field() const { return _field; }
    QLineEdit* controller() const { return _controller; }

    // Opens the list and takes the chosen name; completes when it closed.
    QCoro::Task<void> pick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _broker;
    QPointer<QLineEdit> _controller;
    QLineEdit* _field;
    bool _picking = false;
};

} // namespace velk::ui
