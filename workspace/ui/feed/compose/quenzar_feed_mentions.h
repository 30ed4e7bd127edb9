#pragma once
// Traders mentioned while a post or a reply is typed: the mentioner watches
// one text field, searches the service's traders for the "@" word under the
// caret and remembers the names picked; the list shows its suggestions.
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/support/component_support.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class FeedMentioner final : public QObject {
    Q_OBJECT
public:
    static constexpr int maxMentions = 5;
    static constexpr int maxWord = 32;
    static constexpr qint64 pauseMs = 300;

    // Starts listening to the field at once. With `mentionsOn` false it never
    // searches.
    FeedMentioner(workspace::VelkStore& store, QPlainTextEdit* field, bool mentionsOn, QObject* parent = nullptr);
    ~FeedMentioner() override;

    const std::vector<workspace::TraderBrief>& traders() const { return _traders; }
    QPlainTextEdit* field() const { return _field; }
    // The ids of the picked names still in the text, once each, at most five.
    QStringList ids() const;
    void pick(const workspace::TraderBrief& trader);
    // Drops every picked name, as after a reply was sent.
    void forget();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> _word();
    void _typed();
    void _clear();
    QCoro::Task<void> _search(QString word);
    bool _current() const;
    int _caret() const;

    QPointer<workspace::VelkStore> _store;
    QPointer<QPlainTextEdit> _field;
    bool _mentionsOn;
    QString _owner;
    std::vector<workspace::TraderBrief> _traders;
    // Name and id, in the order first picked.
    QList<QPair<QString, QString>> _names;
    int _at = -1;
    std::unique_ptr<platform::Timer> _timer;
    QString _pending;
    quint64 _generation = 0;
    QString _missed;
    bool _disposed = false;
};

// The mentioner's suggestions under its field; takes no room without any.
class FeedMentionList final : public ThemedWidget {
    Q_OBJECT
public:
    // `store` gives the avatars their photos; it may be null.
    FeedMentionList(FeedMentioner* mentioner, workspace::VelkStore* store, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    void rebuild();

    QPointer<FeedMentioner> _mentioner;
    QPointer<workspace::VelkStore> _store;
    QWidget* _box;
    QVBoxLayout* _rows;
};

} // namespace velk::ui
