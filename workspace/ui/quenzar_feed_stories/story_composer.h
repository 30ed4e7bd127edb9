#pragma once

// The full-screen "New story" page: a photo, a video or a written take on a
// painted ground, with an optional caption, market and mood, a phone-shaped
// preview, and "Share story", which hands everything to the book's publish.
// The story keeps one id for all its attempts, so a retried share cannot make
// a second story.

#include "workspace/core/feed_stories/feed_story_book.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velk::workspace {
struct FeedPicked;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class FeedFullPage;
class SegmentedChoice;

class FeedStoryComposer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 460;
    static constexpr int mostWords = 280;
    static constexpr int mostMarket = 20;
    static inline const QString pickFailure = QStringLiteral("That could not be opened. Try again.");

    FeedStoryComposer(workspace::VelkStore& store, workspace::FeedStoryBook& stories, QStringList markets,
                      QString kind = QStringLiteral("image"), QWidget* parent = nullptr);
    ~FeedStoryComposer() override;

    // The page around the composer: its busy state follows sharing and it
    // closes with true once a story was shared.
    void setPage(FeedFullPage* page);
    QPushButton* shareButton() const { return _share; }

    QString kind() const { return _kind; }
    QString storyId() const { return _id; }
    QString mood() const { return _mood; }
    QString style() const { return _style; }
    QString notice() const { return _notice; }
    bool sharing() const { return _sharing; }
    bool picking() const { return _picking; }
    std::shared_ptr<workspace::FeedPicked> picked() const;
    bool ready() const;
    // The size of the preview's words: 17, or 13.5 from 60 characters.
    qreal previewTextSize() const;

    void setKind(const QString& kind);
    void setStyle(const QString& style);
    void setMood(const QString& mood);
    QCoro::Task<void> pick();
    QCoro::Task<void> share();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _refresh();
    void _rebuildPreview();

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedStoryBook> _stories;
    QPointer<FeedFullPage> _page;
    QStringList _markets;
    QString _kind;
    QString _mood;
    QString _style = QStringLiteral("night");
    std::shared_ptr<workspace::FeedPicked> _photo;
    std::shared_ptr<workspace::FeedPicked> _video;
    QString _notice;
    QString _id;
    bool _sharing = false;
    bool _picking = false;
    std::optional<double> _progress;
    std::optional<QString> _owner;

    QWidget* _inner = nullptr;
    SegmentedChoice* _kinds = nullptr;
    QWidget* _preview = nullptr;
    QWidget* _previewContent = nullptr;
    QWidget* _swatches = nullptr;
    QLabel* _wordsLabel = nullptr;
    QPlainTextEdit* _words = nullptr;
    QLabel* _counter = nullptr;
    QLineEdit* _market = nullptr;
    QList<QPushButton*> _moods;
    QList<QWidget*> _pills;
    QProgressBar* _bar = nullptr;
    QLabel* _noticeLabel = nullptr;
    QPushButton* _share = nullptr;
};

// Opens the composer in the feed's full-screen route; true when a story was
// shared.
QCoro::Task<bool> showFeedStoryComposer(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                        QStringList markets);

} // namespace velk::ui
