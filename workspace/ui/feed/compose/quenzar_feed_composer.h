#pragma once

// The full-screen form in which a member writes a post for the feed or quotes
// another post: topic, title, text with mentions, market, the idea's levels,
// an attached broker trade or P&L, photos or one video. Publishing uploads
// the picked media one at a time and sends one "post" action whose identity
// stays the same across retries while the inputs are unchanged.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkApi;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class FeedFullPage;
class FeedLiveLine;
class FeedMentioner;

// How the composer picks, limits and uploads media. `standard()` is the
// device's pickers and the feed's chunked upload; tests give their own.
struct FeedComposerMedia {
    std::function<QCoro::Task<workspace::FeedPicks>(workspace::VelkStore& store, int most)> photos;
    std::function<QCoro::Task<workspace::FeedPicks>(workspace::VelkStore& store,
                                                    std::function<void(double)> onProgress)>
        video;
    std::function<QCoro::Task<QString>(workspace::VelkApi& api, chat::ChatOutgoing outgoing, QString use,
                                       std::function<void(double)> onProgress, std::function<bool()> cancelled)>
        upload;
    // The most photos per post.
    std::function<int(workspace::VelkStore& store)> photoLimit;

    static FeedComposerMedia standard();
};

// What the composer is opened with; fixed for its life.
struct FeedComposerInputs {
    QString owner;
    QString author;
    QString photo;
    bool ownerBadge = false;
    // "idea", "journal" or "question".
    QString topic = QStringLiteral("idea");
    // A picker to open at once: "trade" or "pnl".
    QString start;
    // A media picker to open at once: "photo" or "video".
    QString attach;
    std::optional<Json> quote;
    QStringList markets;
    bool mediaOn = false;
    bool levelsOn = false;
    bool tradesOn = false;
    bool pnlOn = false;
    bool mentionsOn = false;
};

// One picked item with the serial that stands for it in the request
// identity: the same item always, a new pick never, shares it.
struct FeedComposerItem {
    workspace::FeedPicked picked;
    quint64 serial = 0;
};
using FeedComposerItems = QList<std::shared_ptr<FeedComposerItem>>;

struct _FeedComposerState {
    QString topic;
    QString direction;
    QString timeframe;
    QString notice;
    QString sendId;
    std::optional<QString> fingerprint;
    bool publishing = false;
    bool preparing = false;
    std::optional<double> progress;
    std::optional<Json> trade;
    bool showAmount = false;
    std::optional<FeedPnlPick> pnl;
    QString accountId;
    FeedComposerItems picked;
};

// Photos or a video in picking order: tiles 84 high with remove buttons
// while they can be removed, and the upload's progress while publishing.
class FeedPickedStrip final : public ThemedWidget {
    Q_OBJECT
public:
    FeedPickedStrip(FeedComposerItems items, std::function<void(const std::shared_ptr<FeedComposerItem>&)> onRemove,
                    std::optional<double> progress, QWidget* parent = nullptr);

    // The width of a tile for a size in pixels.
    static int tileWidth(std::optional<int> width, std::optional<int> height);
    // Shows a new progress without building the tiles again.
    void setProgress(std::optional<double> progress);

private:
    QProgressBar* _bar = nullptr;
};

class _FeedComposer final : public ThemedWidget {
    Q_OBJECT
public:
    _FeedComposer(workspace::VelkStore& store, FeedComposerInputs inputs, FeedComposerMedia media,
                  QWidget* parent = nullptr);
    ~_FeedComposer() override;

    const _FeedComposerState& state() const { return _state; }
    FeedFullPage* page() const { return _page; }
    FeedMentioner* mentioner() const { return _mentioner; }

    void _setTopic(const QString& topic);
    QCoro::Task<void> _publish();
    QCoro::Task<void> _pickTrade();
    QCoro::Task<void> _pickPnl();
    QCoro::Task<void> _pickMedia(bool video);
    // The price a field holds: trimmed, commas removed, finite and above 0.
    static std::optional<double> _price(const QString& text);
    std::optional<double> _ratio() const;
    // Chooses a direction or timeframe chip; the chosen one again clears it.
    void setDirection(const QString& direction);
    void setTimeframe(const QString& timeframe);
    void removeItem(const std::shared_ptr<FeedComposerItem>& item);

    bool _canMedia() const;
    bool _canLink() const;
    bool _canAttach() const;
    bool _canShare() const;
    bool _withLevels() const;
    bool _levelsStarted() const;
    bool _sayable() const;
    bool _hasVideo() const;

protected:
    void showEvent(QShowEvent* event) override;
    void applyTheme() override;

private:
    bool _shown() const;
    int _limit() const;
    QWidget* buildForm();
    // Enabled states, labels and the ratio: what typing changes.
    void refresh();
    void rebuildTopics();
    // Scrolls the form to the notice that just appeared.
    void revealNotice();
    void rebuildMedia();
    void rebuildAttachments();
    void rebuildLevels();
    void rebuildAll();
    void start();
    void close(const Json& post);

    QPointer<workspace::VelkStore> _store;
    FeedComposerInputs _in;
    FeedComposerMedia _media;
    _FeedComposerState _state;
    quint64 _serials = 0;
    bool _started = false;
    FeedFullPage* _page = nullptr;
    QPushButton* _publishButton = nullptr;
    QWidget* _topics = nullptr;
    QLineEdit* _title = nullptr;
    QLabel* _bodyLabel = nullptr;
    QPlainTextEdit* _body = nullptr;
    QLabel* _counter = nullptr;
    FeedMentioner* _mentioner = nullptr;
    QWidget* _mediaRow = nullptr;
    QPointer<FeedPickedStrip> _strip;
    QLineEdit* _market = nullptr;
    QWidget* _pills = nullptr;
    QWidget* _attachments = nullptr;
    QWidget* _levels = nullptr;
    QWidget* _levelChips = nullptr;
    QLineEdit* _entry = nullptr;
    QLineEdit* _stop = nullptr;
    QLineEdit* _target = nullptr;
    QLabel* _ratioLine = nullptr;
    FeedLiveLine* _notice = nullptr;
};

// Opens the composer in a full-screen feed page over `context`; completes
// with the created post, or none when the member left without publishing.
QCoro::Task<std::optional<Json>> openFeedComposer(QWidget* context, workspace::VelkStore& store,
                                                  FeedComposerInputs inputs,
                                                  FeedComposerMedia media = FeedComposerMedia::standard());

} // namespace velk::ui
