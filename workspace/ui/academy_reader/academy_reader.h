#pragma once

// The full-screen reader of one academy book: one page picture at a time on
// a paper sheet, turned with a page curl by taps, drags, the buttons, the
// slider and the keys; zoomed and panned; the pages around the current one
// loaded ahead; the position reported to the academy library.

#include "workspace/core/academy/academy_book.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/academy_page_turn/page_fold.h"
#include "workspace/ui/academy_reader/motion_preference.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/view/navigator.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;
class QVariantAnimation;

namespace velk::platform {
class Clock;
}

namespace velk::workspace::academy {
class AcademyLibrary;
}

namespace velk::ui {
class NetworkPictures;
}

namespace velk::ui::academy {

using workspace::academy::AcademyBook;
using workspace::academy::AcademyLibrary;

struct AcademyReaderOptions {
    // Where the page pictures come from; they are taken out of it as they arrive.
    QPointer<NetworkPictures> pictures;
    // None: animate (the platform gives no answer).
    std::shared_ptr<const MotionPreference> motion;
    // None: the library's client's clock and lifecycle.
    platform::Clock* clock = nullptr;
    platform::AppLifecycle* lifecycle = nullptr;
};

// The sheet that turns: `spot` is its corner, x 1 at the free edge and −1
// a page width left of the spine, y 0 at the top and 1 at the bottom.
struct AcademyTurn {
    int leaf = 1;
    bool top = false;
    QPointF spot;

    QPointF flat() const { return QPointF(1, top ? 0 : 1); }
    QPointF turned() const { return QPointF(-1, top ? 0 : 1); }
};

class AcademyReaderStage;

class AcademyReader final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int flingSpeed = 260;
    static constexpr int turnSlop = 6;
    static inline const QString pageFailed = QStringLiteral("This page did not load.");

    AcademyReader(AcademyLibrary& library, AcademyBook book, AcademyReaderOptions options = {},
                  QWidget* parent = nullptr);
    ~AcademyReader() override;

    // A page route in the caller's theme.
    static Route* route(const QWidget* context, AcademyBook book, AcademyLibrary& library,
                        AcademyReaderOptions options = {});

    const AcademyBook& book() const { return _book; }
    int pages() const { return _book.pages; }
    int page() const { return _page; }
    // The page a running turn ends on, else the page.
    int heading() const { return _turn ? _target : _page; }
    const std::optional<AcademyTurn>& turn() const { return _turn; }
    int target() const { return _target; }
    qreal zoom() const { return _zoom; }
    QPointF pan() const { return _pan; }
    QSizeF pageSize() const { return _pageSize; }
    QVariantAnimation* motion() const { return _motion; }
    // The pages held (loaded or loading), and whether one has its picture or failed.
    QList<int> sheetPages() const;
    bool hasPicture(int page) const;
    bool failed(int page) const;
    // The fold of the frame on show, if a sheet is turning.
    std::optional<PageFold> fold() const;
    // The page whose loading state shows.
    int shownLoading() const;

    void next();
    void previous();
    void open(int page);
    void toggleZoom();
    QCoro::Task<void> again(int page);

protected:
    void applyTheme() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class AcademyReaderStage;
    struct Sheet {
        quint64 serial = 0;
        std::shared_ptr<const QImage> image;
        bool failed = false;
    };

    bool still() const;
    void run(AcademyTurn turn, QPointF to, int target, qreal lift = 0);
    void moved(qreal t);
    void arrive();
    void settle();
    void wanted();
    QCoro::Task<void> ask(int page, bool again = false);
    void pictureFinished(const QString& identity);
    void closeSheet(int page);
    QString identity(int page) const;
    std::shared_ptr<const QImage> picture(int page) const;
    QPointF held(QPointF pan) const;
    void close();
    void refresh();

    // Input from the stage, in stage coordinates.
    void tap(QPointF at, qreal stageWidth);
    void dragStart(QPointF at);
    void dragUpdate(QPointF at, int pointers, qreal scale);
    void dragEnd();

    QPointer<AcademyLibrary> _library;
    AcademyBook _book;
    AcademyReaderOptions _options;
    platform::Clock* _clock = nullptr;

    int _page = 1;
    std::optional<AcademyTurn> _turn;
    QVariantAnimation* _motion = nullptr;
    QPointF _from;
    QPointF _to;
    qreal _lift = 0;
    int _target = 1;
    std::optional<QPointF> _grabbedAt;
    QPointF _lastFocal;
    bool _turning = false;
    qreal _zoomAtStart = 1;
    QList<std::pair<qint64, qreal>> _moves;
    QHash<int, Sheet> _sheets;
    quint64 _serial = 0;
    qreal _zoom = 1;
    QPointF _pan;
    std::optional<int> _sliderValue;
    QSizeF _pageSize;

    QWidget* _top = nullptr;
    QToolButton* _close = nullptr;
    ElidedText* _title = nullptr;
    QToolButton* _zoomButton = nullptr;
    AcademyReaderStage* _stage = nullptr;
    QWidget* _bottom = nullptr;
    QToolButton* _previous = nullptr;
    QSlider* _slider = nullptr;
    QWidget* _sliderSpace = nullptr;
    QLabel* _label = nullptr;
    QToolButton* _next = nullptr;
};

} // namespace velk::ui::academy
