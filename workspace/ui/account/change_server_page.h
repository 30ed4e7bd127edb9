#pragma once

// Moving the trading account being set up to another MT5 server of the same
// broker, usually after the broker refused the sign-in on the server entered.
// The page talks to nothing itself: the host hands it the read of the offer,
// the change and the way to the trading accounts.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::ui {

// The service's offer of servers for the account. fromVelk throws
// std::invalid_argument when `servers` is there and is not a list.
struct ServerChangeOffer {
    QStringList servers;
    bool allowed = false;
    QString reason;
    QString broker;
    QString login;
    QString currentServer;

    static ServerChangeOffer fromVelk(const Json& reply);
};

class ChangeServerPage final : public QWidget {
    Q_OBJECT
public:
    using Read = std::function<QCoro::Task<Json>()>;
    using Change = std::function<QCoro::Task<Json>(ServerChangeOffer offer, QString server)>;

    static inline const QString title = QStringLiteral("Change trading server");
    static inline const QString refusedLine = QStringLiteral("The broker refused the sign-in on this server.");
    static inline const QString readFailedTitle = QStringLiteral("Your servers could not be read");
    static inline const QString doneTitle = QStringLiteral("Server changed");
    static inline const QString closedHeading = QStringLiteral("The server cannot be changed here now");
    static inline const QString closedFallback =
        QStringLiteral("Open Trading accounts to change the account or its server.");

    ChangeServerPage(Read read, Change change, std::function<void()> openAccounts, bool signInRefused,
                     QWidget* parent = nullptr);

    // The state the page shows.
    const std::optional<ServerChangeOffer>& offer() const { return _offer; }
    const std::optional<QString>& selected() const { return _selected; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& doneMessage() const { return _doneMessage; }
    bool loading() const { return _loading; }
    bool changing() const { return _changing; }
    QLineEdit* searchField() const { return _search; }
    // The names the picking view lists now.
    QStringList candidates() const;

    QCoro::Task<void> read();
    QCoro::Task<void> use();
    void select(const QString& name);

private:
    void render();
    void renderRows();
    QWidget* accountCard() const;
    QWidget* message(char32_t icon, const QColor& colour, const QString& heading, const QString& body,
                     const QString& button, const QString& key, std::function<void()> action);
    QWidget* pickView();
    QWidget* closedView();
    void takeSearchBack();

    Read _read;
    Change _change;
    std::function<void()> _openAccounts;
    bool _signInRefused;

    std::optional<ServerChangeOffer> _offer;
    std::optional<QString> _selected;
    std::optional<QString> _error;
    std::optional<QString> _doneMessage;
    bool _loading = true;
    bool _changing = false;

    QVBoxLayout* _body = nullptr;
    QWidget* _view = nullptr;
    QLineEdit* _search = nullptr;
    QVBoxLayout* _rows = nullptr;
};

} // namespace velk::ui
