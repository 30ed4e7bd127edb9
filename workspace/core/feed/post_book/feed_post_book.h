#pragma once

// The paged posts of one fixed feed query (the posts naming a market, one
// post, the member's own posts, a trader's posts on a profile tab), with the
// per-post like, vote and repost. Posts change only by merging what the
// service answered; each action runs once per post at a time. Outcomes that
// arrive after a newer read, after `dispose`, after sign-out or after the
// store changed member change nothing.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <string_view>

namespace velk::workspace {

class VelkStore;

class FeedPostBook : public QObject {
    Q_OBJECT
public:
    // `query` is fixed for the book's life and the store's owner is taken now.
    // `first`, an answer the creator has already read, is merged at once as
    // the first page, so the book starts loaded.
    FeedPostBook(VelkStore& store, Query query, std::optional<Json> first = std::nullopt, QObject* parent = nullptr);

    const Query& query() const { return _query; }
    const QString& owner() const { return _owner; }
    // In the service's order, newest first.
    const models::JsonList& items() const { return _items; }
    // The cursor of the next older page; empty when there is none.
    const QString& before() const { return _before; }
    // The sentence of the last failed read; cleared when a read starts.
    const QString& error() const { return _error; }
    const Json& features() const { return _features; }
    bool loading() const { return _loading; }
    bool loaded() const { return _loaded; }
    // The last read failed with 404: the post or list does not exist for the member.
    bool gone() const { return _gone; }
    quint64 generation() const { return _generation; }
    bool disposed() const { return _disposed; }

    // Reads the first page, or with `append` the next older one (nothing
    // without a cursor or while a read runs). A first-page read overtakes one
    // in flight. Never fails: a failure becomes `error`.
    QCoro::Task<void> load(bool append = false);

    // Writes the changes over the post with that id, which keeps its place.
    void patch(const QString& id, const Json& changes);
    // Puts the post first, in place of any with the same id.
    void insert(Json post);
    void remove(const QString& id);

    // Each sends one action and gives the failure's sentence, or nothing on
    // success and when nothing was sent (the same action in flight for the
    // post, or the book no longer current).
    QCoro::Task<std::optional<QString>> like(Json post);
    // Voting for the side already chosen withdraws the vote.
    QCoro::Task<std::optional<QString>> vote(Json post, QString side);
    QCoro::Task<std::optional<QString>> repost(Json post);
    bool liking(const QString& id) const { return _likeBusy.contains(id); }
    bool voting(const QString& id) const { return _voteBusy.contains(id); }
    bool reposting(const QString& id) const { return _repostBusy.contains(id); }

    // A feature switch of the last answer: only the JSON true counts.
    bool can(std::string_view feature) const;

    // Ends the book for good and drops its listeners.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    using BusySet = QSet<QString> FeedPostBook::*;

    // Outcomes may still be applied: not disposed, and the store still signed
    // in, outside the sample workspace, for the member the book was made for.
    bool _current() const;
    // A read may apply its outcome: still current and the newest read.
    bool _newest(quint64 generation) const;
    // Merges one answer; does not notify.
    void _take(const Json& answer, bool append);
    QCoro::Task<std::optional<QString>> _react(BusySet busy, QString id, Json body);
    void notify();

    QPointer<VelkStore> _store;
    const Query _query;
    const QString _owner;
    models::JsonList _items;
    QSet<QString> _likeBusy;
    QSet<QString> _voteBusy;
    QSet<QString> _repostBusy;
    QString _before;
    QString _error;
    Json _features = Json::object();
    bool _loading = false;
    bool _loaded = false;
    bool _gone = false;
    quint64 _generation = 0;
    bool _disposed = false;
};

} // namespace velk::workspace
