#pragma once

// The academy's model: the member's books and videos from "/api/academy",
// the media pass that authorises every picture and video read, the media
// addresses, the member's position in every item, and the progress reports,
// sent 4 s after the last turn. One library belongs to one shelf page, which
// hands it to the reader and the player it opens. Nothing is stored on disk.
//
// Media addresses carry the pass: they are never logged, written to disk or
// read with the session cookie.

#include "workspace/core/academy/academy_book.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class AsyncStep;
class VelkApi;
} // namespace velk::workspace

namespace velk::workspace::academy {

class AcademyLibrary final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 freshMarginMs = 300'000;
    static constexpr qint64 debounceMs = 4'000;
    static inline const QString openFailure = QStringLiteral("The Academy could not be opened. Try again.");

    // Borrows the client, and its clock and timers; the client outlives the library.
    explicit AcademyLibrary(VelkApi& api, QObject* parent = nullptr);
    ~AcademyLibrary() override;

    const std::optional<QList<AcademyBook>>& books() const { return _books; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    bool closed() const { return _closed; }
    const std::optional<QString>& pass() const { return _pass; }
    VelkApi* api() const;

    // Reads the items and the pass; only the newest load changes anything.
    // Never fails.
    QCoro::Task<void> load();
    // Makes sure a fresh pass is held (renewing it always when forced) and
    // answers whether one is. Callers at the same time share one renewal.
    QCoro::Task<bool> renewPass(bool force = false);
    bool passFresh() const;

    QUrl pageUri(const AcademyBook& book, int page) const;
    QUrl coverUri(const AcademyBook& book) const;
    QUrl videoUri(const AcademyBook& book) const;

    // The member's position in the item, 0..pages.
    int placeOf(const AcademyBook& book) const;
    // The item in progress that the member touched last, if any.
    std::optional<AcademyBook> current() const;
    // Records a position; reported 4 s after the last turn.
    void turned(const AcademyBook& book, int position);
    // Sends the pending positions now; never fails.
    QCoro::Task<void> flush();
    // Stops the library; what is pending is sent once more, without waiting.
    void dispose();

    // Positions not yet accepted by the service, in the order first turned.
    const QList<std::pair<QString, int>>& pending() const { return _pending; }

Q_SIGNALS:
    void changed();

private:
    struct Place {
        qint64 at = 0;
        int page = 0;
    };
    using Pending = QList<std::pair<QString, int>>;

    bool takePass(const Json& media);
    QUrl picture(const AcademyBook& book, const QString& name) const;
    std::optional<int> pendingOf(const QString& id) const;
    void settlePending(const QString& id, int sent);

    static QCoro::Task<void> renewal(QPointer<AcademyLibrary> self, QPointer<VelkApi> api);
    // Sends every pending entry in order. With `self` set it reads the value
    // to send from the library and removes what the service took; the last
    // send of a disposed library passes none and works on its copy alone.
    static QCoro::Task<void> send(QPointer<AcademyLibrary> self, QPointer<VelkApi> api, Pending pending);

    QPointer<VelkApi> _api;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;

    std::optional<QList<AcademyBook>> _books;
    bool _loading = false;
    std::optional<QString> _error;
    bool _closed = false;
    std::optional<QString> _pass;
    qint64 _passExpiresAt = 0;
    QHash<QString, Place> _places;
    Pending _pending;
    quint64 _generation = 0;
    bool _disposed = false;
    std::unique_ptr<platform::Timer> _debounce;
    std::shared_ptr<AsyncStep> _sending;
    std::shared_ptr<AsyncStep> _renewing;
};

} // namespace velk::workspace::academy
