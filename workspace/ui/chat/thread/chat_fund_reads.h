#pragma once

// The fund applications that messages of the shown thread point at, read
// once per id while the view shows that thread: every card of one
// application shares its read, and a read that failed is not tried again.

#include "workspace/core/private_fund/fund_records.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ChatFundReads final : public QObject {
    Q_OBJECT
public:
    struct Read {
        // The answer (or the failure) has arrived.
        bool done = false;
        // None while running, after any failure, and when the reply holds
        // no application object.
        std::optional<workspace::FundApplication> application;
    };

    explicit ChatFundReads(QObject* parent = nullptr);

    // The store whose client reads and the thread whose cards ask; another
    // thread forgets every read, and reads still running for the last one
    // are dropped when they end.
    void follow(workspace::VelkStore* store, const QString& threadKey);
    // The read of an application, started on the first ask.
    Read read(const QString& id);
    // The read as it stands, none when it was never asked for; starts nothing.
    std::optional<Read> peek(const QString& id) const;
    int size() const { return int(_reads.size()); }

Q_SIGNALS:
    // A read of the current thread ended.
    void finished(const QString& id);

private:
    QCoro::Task<void> fetch(QString id, int generation);

    QPointer<workspace::VelkStore> _store;
    QString _threadKey;
    int _generation = 0;
    QHash<QString, Read> _reads;
};

// What a card of that read shows, for the row's stamp.
QString chatFundStamp(const std::optional<ChatFundReads::Read>& read);

} // namespace velk::ui
