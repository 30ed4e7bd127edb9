#pragma once

// The picker window of KLIPY pictures: shelves of ready-made search words or
// typed words, GIFs or meme pictures, a grid that pages as it is scrolled, and
// the way to a GIF file on the device instead. It answers with the chosen
// picture or the wish for a file, or nothing when closed.

#include "workspace/core/feed_media/feed_reply_media.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace velk::platform {
class SystemClock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class NetworkPictures;
class SegmentedChoice;

// "From this device" answers device true; a tile answers its pick.
struct FeedGifChoice {
    bool device = false;
    std::optional<workspace::FeedGifPick> pick;
};

struct FeedGifShelf {
    QString label;
    QString words;
};
// The 21 shelves in their order.
const QList<FeedGifShelf>& feedGifShelves();

struct FeedGifWindowOptions {
    // Where the tiles' pictures come from; plain tiles without.
    QPointer<NetworkPictures> pictures;
    // The typing pause; the system's timers when none.
    platform::TimerFactory* timers = nullptr;
    QStringList hosts = workspace::feedGifMediaHosts();
    QString apiHost = workspace::feedGifApiHost();
};

// The window's size on a screen (the program's window) of `screen`.
QSize feedGifWindowSize(const QSize& screen);

class FeedGifGrid;

class FeedGifWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 typingPauseMs = 450;
    static constexpr int pagingMargin = 320;
    // Said instead of searching while the build trusts no search or media
    // host: nothing could ever load, so there is nothing to try again.
    inline static const QString notSetUpSentence = QStringLiteral("GIF search is not set up in this build.");

    FeedGifWindow(QWidget* context, workspace::FeedGifLibrary library, FeedGifWindowOptions options = {});
    ~FeedGifWindow() override;

    const QList<workspace::FeedGifPick>& picks() const { return _picks; }
    QString asked() const { return _asked; }
    QString shelfWords() const { return _shelfWords; }
    QString error() const { return _error; }
    // A search host and at least one media host are named.
    bool searchSetUp() const { return !_options.apiHost.isEmpty() && !_options.hosts.isEmpty(); }
    int pages() const { return _pages; }
    bool loading() const { return _loading; }
    bool more() const { return _more; }
    workspace::FeedGifKind kind() const { return _kind; }
    QLineEdit* searchField() const { return _search; }
    QScrollArea* scroller() const { return _scroll; }

    // Closes the window with the answer (none: closed without one); later
    // answers and loads change nothing.
    void answer(std::optional<FeedGifChoice> choice);

Q_SIGNALS:
    void answered(std::optional<velk::ui::FeedGifChoice> choice);

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _load(bool fresh);
    void _start(bool fresh);
    void _ask(const QString& words);
    void _typed();
    void _scrolled();
    void _chooseKind(workspace::FeedGifKind kind);
    void _chooseShelf(const FeedGifShelf& shelf);
    void _rebuild();

    workspace::FeedGifLibrary _library;
    FeedGifWindowOptions _options;
    std::unique_ptr<platform::SystemClock> _ownTimers;
    std::unique_ptr<platform::Timer> _debounce;

    QList<workspace::FeedGifPick> _picks;
    QString _shelfWords = QStringLiteral("meme");
    QString _asked = QStringLiteral("meme");
    QString _error;
    int _pages = 0;
    quint64 _generation = 0;
    bool _loading = false;
    bool _more = false;
    bool _closed = false;
    workspace::FeedGifKind _kind = workspace::FeedGifKind::gifs;

    QLineEdit* _search = nullptr;
    QToolButton* _clear = nullptr;
    SegmentedChoice* _kinds = nullptr;
    QScrollArea* _shelves = nullptr;
    QList<QPushButton*> _shelfChips;
    QProgressBar* _progress = nullptr;
    QScrollArea* _scroll = nullptr;
    FeedGifGrid* _grid = nullptr;
    QWidget* _empty = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _retry = nullptr;
};

// Opens the window over the context's window without a nested event loop
// and completes with its answer.
QCoro::Task<std::optional<FeedGifChoice>> showFeedGifPicker(QWidget* context, workspace::FeedGifLibrary library,
                                                            FeedGifWindowOptions options = {});

} // namespace velk::ui
