/*
 * Shows one book as pages turned by pointer, keys, buttons or slider, with zoom and pan. Input
 * changes the reader's state (page, target, leaf in the air, zoom, pan), then refresh() brings the
 * controls and the stage into line with it; the stage holds no page state of its own and paints
 * from the reader's. A turn starts in run() or under a drag, is bent step by step in moved(), and
 * lands in arrive(). Before a new move settle() finishes the one under way, since that may change
 * the current page. wanted() keeps pictures only for pages near the current one, asked for in
 * ask() and delivered through pictureFinished().
 */
#include "workspace/ui/academy_reader/academy_reader.h"

#include "workspace/core/academy/academy_library.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/academy_page_turn/page_turn_painter.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/post_frame.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace velk::ui::academy {

namespace {

constexpr QRgb darkBackground = 0xFF0B0C10;
constexpr QRgb lightBackground = 0xFFE9EBF0;
constexpr QRgb ringColour = 0xFF8A8F9C;
// Empty space kept on both sides of the page; insetEnd is the same above and below. layoutPage()
// takes each off twice.
constexpr double insetSide = 72;
constexpr double insetEnd = 20;
// Only pointer moves this recent at release count towards a fling's speed in dragEnd().
constexpr qint64 flingWindowMs = 100;

// Sheets beneath the page by the pages after it.
int depthFor(int after)
{
    // In a book of 10 pages, page 6 has 4 after it and shows two sheets, page 7 has 3 and shows
    // one, page 10 has none.
    if (after >= 12)
        return 3;
    if (after >= 4)
        return 2;
    return after >= 1 ? 1 : 0;
}

// Makes a button without its icon. The glyph is kept as a property, from which applyTheme() draws
// the icon in the theme's ink and redraws it on a change of theme. The button takes no focus, so
// arrow keys and space go on reaching the reader's key handler after a click.
QToolButton* readerButton(const QString& key, const QString& tip, char32_t glyph, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setProperty("glyph", quint32(glyph));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The page on the stage: the painted frame in a layer of its own, redrawn
// only when the painter's inputs change, then moved and scaled as zoomed;
// the loading ring and the error panel over it. The stage takes every
// pointer inside it.
class AcademyReaderStage final : public QWidget {
public:
    explicit AcademyReaderStage(AcademyReader* reader) : QWidget(reader), _reader(reader)
    {
        setObjectName(QStringLiteral("academy-stage"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_AcceptTouchEvents);
        // Paints nothing: the widget is hidden and transparent to the mouse, and carries the
        // page's rectangle and accessible name, which layoutPage() keeps current.
        _page = new QWidget(this);
        _page->setObjectName(QStringLiteral("academy-page"));
        _page->setAttribute(Qt::WA_TransparentForMouseEvents);
        _page->setAccessibleDescription(QStringLiteral("image"));
        _page->hide();
        _error = new QWidget(this);
        _error->setObjectName(QStringLiteral("academy-page-error"));
        auto* column = new QVBoxLayout(_error);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* words = new QLabel(AcademyReader::pageFailed, _error);
        words->setObjectName(QStringLiteral("academy-page-words"));
        QFont font = words->font();
        font.setPointSizeF(13);
        words->setFont(font);
        words->setStyleSheet(QStringLiteral("color: #4A4E59;"));
        words->setAlignment(Qt::AlignCenter);
        column->addWidget(words);
        _retry = new QPushButton(QStringLiteral("Try again"), _error);
        _retry->setObjectName(QStringLiteral("academy-page-retry"));
        _retry->setCursor(Qt::PointingHandCursor);
        _retry->setStyleSheet(QStringLiteral("QPushButton { color: #131722; background: transparent;"
                                             " border: 1px solid rgba(0, 0, 0, 51); border-radius: 8px;"
                                             " padding: 6px 14px; }"));
        column->addWidget(_retry, 0, Qt::AlignHCenter);
        // The page is looked up at the click, not when the button is made, so the retry concerns
        // the page the panel is then shown for. A QCoro task starts at once and runs on after its
        // handle is dropped, so nothing has to keep it.
        connect(_retry, &QPushButton::clicked, this, [this] {
            QCoro::Task<void> task = _reader->again(_reader->shownLoading());
            Q_UNUSED(task);
        });
        _error->hide();
    }


    // The page's place at zoom 1, centred.
    QRectF pageRect() const
    {
        const QSizeF size = _reader->_pageSize;
        return QRectF(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2), size);
    }
    // The page as shown: moved by the pan, then scaled about its centre.
    QRectF shownRect() const
    {
        // A page 400 wide on a stage 1000 wide, at zoom 2 and panned by 50, has its centre at 550
        // and spans 150 to 950. The pan is in stage pixels and is not multiplied by the zoom.
        const QRectF base = pageRect();
        const QSizeF size = base.size() * _reader->_zoom;
        const QPointF centre = base.center() + _reader->_pan;
        return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
    }

    // Fits the page into the stage by width first and by height if that is too tall. On a stage of
    // 1000 by 800 the room is 856 by 760; a page half as tall again as wide would be 1284 tall at
    // full width, so it becomes about 507 by 760. The floor of 40 keeps the size positive on a
    // tiny stage.
    void layoutPage()
    {
        const double w = std::max(40.0, width() - 2 * insetSide);
        const double h = std::max(40.0, height() - 2 * insetEnd);
        // A book of width 0 is divided by 1 instead. A height of 0 gives an empty page size, for
        // which paintPage() draws nothing and fold() returns nothing.
        const double ratio = double(_reader->_book.height) / std::max(1, _reader->_book.width);
        QSizeF size(w, w * ratio);
        if (size.height() > h)
            size = QSizeF(h / ratio, h);
        // Stored before shownRect() is called, which reads it back through pageRect().
        _reader->_pageSize = size;
        const QRect shown = shownRect().toAlignedRect();
        _page->setGeometry(shown);
        _page->setAccessibleName(QStringLiteral("Page ") + QString::number(_reader->_page) + QStringLiteral(" of ")
                                 + QString::number(_reader->pages()) + QStringLiteral(", ") + _reader->_book.title);
        const int loading = _reader->shownLoading();
        _error->setVisible(_reader->failed(loading));
        if (_error->isVisible()) {
            _error->adjustSize();
            _error->move(shown.center() - QPoint(_error->width() / 2, _error->height() / 2));
            _error->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        layoutPage();
        update();
    }

    void paintEvent(QPaintEvent*) override
    {
        // Qt does not support exceptions passing through its event dispatch, so they end here.
        try {
            paintPage();
        } catch (...) {
            // A frame that cannot be drawn leaves the stage empty until the next one.
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Set only while the left button is down: moves and releases without it are ignored.
        _pressAt = event->position();
        _moved = false;
        _reader->dragStart(event->position());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !_pressAt)
            return;
        const QPointF delta = event->position() - *_pressAt;
        // One pixel in either direction makes the press a drag. The flag stays set if the pointer
        // comes back, so a drag ending where it began is no tap.
        if (std::abs(delta.x()) >= 1 || std::abs(delta.y()) >= 1)
            _moved = true;
        _reader->dragUpdate(event->position(), 1, 1);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !_pressAt)
            return;
        _pressAt.reset();
        // Read before dragEnd(), which clears it. Otherwise letting go of a turned sheet could
        // also count as a tap and start a second turn.
        const bool wasTurning = _reader->_turning;
        _reader->dragEnd();
        if (!_moved && !wasTurning)
            _reader->tap(event->position(), width());
        event->accept();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // A plain wheel is left to the parent widgets; only with Control does it zoom.
        if (!(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // A usual wheel notch reports 120, so it scales by 1.0015 to the 120th, about 1.2; eight
        // notches go from 1 to the limit of 4.
        const qreal factor = std::pow(1.0015, event->angleDelta().y());
        _reader->_zoom = std::clamp(_reader->_zoom * factor, 1.0, 4.0);
        // Rounded down to exactly 1, because dragUpdate() turns pages only at zoom 1: a leftover
        // of 1.01 would make every drag a pan.
        if (_reader->_zoom <= 1.02) {
            _reader->_zoom = 1;
            _reader->_pan = QPointF();
        }
        // A smaller zoom allows less pan, so the old pan is limited again by the new zoom.
        _reader->_pan = _reader->held(_reader->_pan);
        _reader->refresh();
        event->accept();
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                _scale = 1;
                _reader->dragStart(gesture->position());
                break;
            case Qt::ZoomNativeGesture:
                // Each event brings only the change since the last, while dragUpdate() wants the
                // scale since the gesture began: two steps of 0.1 give 1.21, and a pinch begun at
                // zoom 1.5 then stands at 1.815.
                _scale *= 1 + gesture->value();
                // Two pointers are reported, so the reader zooms and pans and does not start a
                // turn.
                _reader->dragUpdate(gesture->position(), 2, _scale);
                break;
            case Qt::EndNativeGesture:
                _reader->dragEnd();
                break;
            default:
                break;
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    void paintPage()
    {
        const QSizeF size = _reader->_pageSize;
        if (size.isEmpty())
            return;
        // The sheet in front is the leaf in the air, if there is one. Turning forward from page 5
        // the leaf is 5 with 6 beneath; turning back from 5 it is 4 with 5 beneath.
        const int g = _reader->_turn ? _reader->_turn->leaf : _reader->_page;
        PageTurnPainter frame;
        frame.front = _reader->picture(g);
        // The last page has nothing after it; a null picture is drawn as blank paper.
        frame.under = g < _reader->pages() ? _reader->picture(g + 1) : nullptr;
        frame.fold = _reader->fold();
        frame.paper = Qt::white;
        frame.depth = depthFor(_reader->pages() - g);
        QColor edge = themeOf(this).scheme.onSurface;
        edge.setAlphaF(0.14);
        frame.edge = edge;

        // The layer: the page with room for the sheets beneath and for a
        // turned-over part standing above or below it.
        const qreal ratio = devicePixelRatioF();
        // Three sheets reach 7.5 beyond the page, and half of their one-pixel outline makes 8.
        // Half a page's height is added both above and below: a page of 400 by 600 gets a layer of
        // 408 by 1200, with the page starting 300 down. There is no room on the left, as the
        // turned-over part is clipped at the spine.
        const QSizeF margin(8, std::ceil(size.height() * 0.5));
        const QSize layerSize = (QSizeF(size.width() + margin.width(), size.height() + 2 * margin.height()) * ratio)
                                    .toSize();
        // Zoom and pan are not among the painter's inputs, so moving or enlarging a page at rest
        // draws the same layer again without repainting it.
        if (!_last || frame.shouldRepaint(*_last) || _layer.size() != layerSize
            || _layer.devicePixelRatio() != ratio) {
            // Kept from frame to frame while its size holds: a fresh image
            // of this size is megabytes of memory faulted in for every
            // frame of a turn.
            if (_layer.size() != layerSize)
                _layer = QImage(layerSize, QImage::Format_ARGB32_Premultiplied);
            // Lets the frame be painted in page units whatever the screen's density. Set each
            // time, as a kept layer may carry an older ratio and a new one starts at 1.
            _layer.setDevicePixelRatio(ratio);
            frame.paintLayer(_layer, QPointF(0, margin.height()), size);
            // Describes what the layer holds, so it follows the painting. The copy shares
            // ownership of both pictures, which therefore stay in memory until a later frame
            // replaces it, even when their sheets are closed.
            _last = frame;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF shown = shownRect();
        painter.translate(shown.topLeft());
        painter.scale(_reader->_zoom, _reader->_zoom);
        // Lifted by the margin, so that the page's own corner, not the layer's, falls on the
        // corner of the shown rectangle.
        painter.drawImage(QPointF(0, -margin.height()), _layer);

        const int loading = _reader->shownLoading();
        // Neither a picture nor a failure means the page is still on its way. The transform is
        // reset so the ring keeps its size at every zoom.
        if (!_reader->hasPicture(loading) && !_reader->failed(loading)) {
            painter.resetTransform();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromRgba(ringColour), 2, Qt::SolidLine, Qt::RoundCap));
            const QPointF centre = shown.center();
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the
            // arc starts at the top and runs clockwise for three quarters of the circle.
            painter.drawArc(QRectF(centre - QPointF(10, 10), QSizeF(20, 20)), 90 * 16, -270 * 16);
        }
    }

    AcademyReader* _reader;
    QWidget* _page;
    QWidget* _error;
    QPushButton* _retry;
    std::optional<PageTurnPainter> _last;
    QImage _layer;
    std::optional<QPointF> _pressAt;
    bool _moved = false;
    qreal _scale = 1;
};

AcademyReader::AcademyReader(AcademyLibrary& library, AcademyBook book, AcademyReaderOptions options,
                             QWidget* parent)
    : ThemedWidget(parent), _library(&library), _book(std::move(book)), _options(std::move(options))
{
    setObjectName(QStringLiteral("academy-reader"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    // Without any clock no moves are recorded, and a released sheet is judged by its position
    // alone.
    _clock = _options.clock ? _options.clock : (library.api() ? &library.api()->clock() : nullptr);
    if (!_options.lifecycle && library.api())
        _options.lifecycle = &library.api()->lifecycle();
    // A stored place of 120 in a book of 80 pages opens at 80, and a place of 0 opens at 1. A book
    // with no pages also gives 1, where std::clamp would be handed an upper limit below its lower
    // one.
    _page = std::max(1, std::min(library.placeOf(_book), _book.pages));
    _target = _page;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _top = new QWidget(this);
    _top->setFixedHeight(48);
    auto* topRow = new QHBoxLayout(_top);
    topRow->setContentsMargins(6, 0, 6, 0);
    _close = readerButton(QStringLiteral("academy-close"), QStringLiteral("Close the book"), icons::x, _top);
    connect(_close, &QToolButton::clicked, this, [this] { close(); });
    topRow->addWidget(_close);
    _title = new ElidedText(_book.title, _top);
    topRow->addWidget(_title, 1);
    _zoomButton = readerButton(QStringLiteral("academy-zoom"), QStringLiteral("Enlarge"), icons::plus, _top);
    _zoomButton->setCheckable(true);
    connect(_zoomButton, &QToolButton::clicked, this, [this] { toggleZoom(); });
    topRow->addWidget(_zoomButton);
    column->addWidget(_top);

    _stage = new AcademyReaderStage(this);
    column->addWidget(_stage, 1);

    _bottom = new QWidget(this);
    _bottom->setMaximumWidth(760);
    auto* bottomRow = new QHBoxLayout(_bottom);
    bottomRow->setContentsMargins(12, 0, 12, 8);
    _previous = readerButton(QStringLiteral("academy-previous"), QStringLiteral("Previous page"), icons::chevronLeft,
                             _bottom);
    connect(_previous, &QToolButton::clicked, this, [this] { previous(); });
    bottomRow->addWidget(_previous);
    _slider = new QSlider(Qt::Horizontal, _bottom);
    _slider->setObjectName(QStringLiteral("academy-slider"));
    _slider->setFixedHeight(40);
    _slider->setRange(1, std::max(1, _book.pages));
    _slider->setPageStep(1);
    _slider->setFocusPolicy(Qt::NoFocus);
    _slider->setVisible(_book.pages > 1);
    bottomRow->addWidget(_slider, 1);
    // Takes the slider's place in a book of one page, so that the row keeps its height and the
    // label its position.
    _sliderSpace = new QWidget(_bottom);
    _sliderSpace->setFixedHeight(40);
    _sliderSpace->setVisible(_book.pages <= 1);
    bottomRow->addWidget(_sliderSpace, 1);
    // While the thumb is dragged only the label follows; the page is opened on release.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        _sliderValue = value;
        refresh();
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        const int value = _sliderValue.value_or(_slider->value());
        // Cleared before open(), whose refresh() would otherwise go on showing the dragged value
        // instead of the page.
        _sliderValue.reset();
        open(value);
    });
    _label = new QLabel(_bottom);
    _label->setObjectName(QStringLiteral("academy-page-label"));
    bottomRow->addWidget(_label);
    _next = readerButton(QStringLiteral("academy-next"), QStringLiteral("Next page"), icons::chevronRight, _bottom);
    connect(_next, &QToolButton::clicked, this, [this] { next(); });
    bottomRow->addWidget(_next);
    // At most 760 wide, centred, and as wide as that where there is room.
    _bottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* bottomPlace = new QHBoxLayout();
    bottomPlace->addStretch(0);
    bottomPlace->addWidget(_bottom, 1);
    bottomPlace->addStretch(0);
    column->addLayout(bottomPlace);

    // Runs from 0 to 1 for every turn; run() sets the duration and the end points. Qt emits
    // finished only when the animation reaches its end, not on stop(), which is why settle() calls
    // arrive() itself.
    _motion = new QVariantAnimation(this);
    _motion->setStartValue(0.0);
    _motion->setEndValue(1.0);
    _motion->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { moved(value.toReal()); });
    connect(_motion, &QVariantAnimation::finished, this, [this] { arrive(); });

    if (_options.lifecycle) {
        connect(_options.lifecycle, &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) {
                    // Leaving the foreground may be the last chance to save, so every state but
                    // resumed writes out what the library holds.
                    if (state != platform::AppLifecycle::State::resumed && _library) {
                        QCoro::Task<void> task = _library->flush();
                        Q_UNUSED(task);
                    }
                });
    }
    if (_options.pictures)
        connect(_options.pictures, &NetworkPictures::finished, this, &AcademyReader::pictureFinished);
    postFrame(this, [this] {
        if (_library)
            _library->turned(_book, _page);
    });
    applyTheme();
    // Comes after all the widgets exist: a picture the loader already has is delivered during this
    // call, and pictureFinished() then runs refresh(), which touches the label, the slider and the
    // stage.
    wanted();
    refresh();
}

AcademyReader::~AcademyReader()
{
    if (_options.lifecycle)
        disconnect(_options.lifecycle, nullptr, this, nullptr);
    _motion->stop();
    // sheetPages() returns a list of its own, so closeSheet() can remove entries from the map
    // during the loop.
    for (int page : sheetPages())
        closeSheet(page);
    if (_library) {
        QCoro::Task<void> task = _library->flush();
        Q_UNUSED(task);
    }
}

Route* AcademyReader::route(const QWidget* context, AcademyBook book, AcademyLibrary& library,
                            AcademyReaderOptions options)
{
    // The route may build its page after the library is gone; the builder then returns an empty
    // widget instead of using a dangling reference.
    QPointer<AcademyLibrary> held(&library);
    return workspacePageRoute(
        context,
        [held, book, options](QWidget* parent) -> QWidget* {
            if (!held)
                return new QWidget(parent);
            return new AcademyReader(*held, book, options, parent);
        },
        &themeOf(context));
}

void AcademyReader::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.dark ? darkBackground : lightBackground));
    setPalette(palette);
    const QColor ink = theme.scheme.onSurface;
    // Read from the property rather than fixed here, because refresh() changes the zoom button's
    // glyph with the zoom.
    for (QToolButton* button : {_close, _zoomButton, _previous, _next})
        button->setIcon(glyphIcon(char32_t(button->property("glyph").toUInt()), ink));
    QFont titleFont = velkFont(theme, 14, 600);
    titleFont.setPointSizeF(14);
    _title->setFont(titleFont);
    _title->setColour(ink);
    QFont labelFont = velkFont(theme, 12, 600);
    labelFont.setPointSizeF(12);
    _label->setFont(labelFont);
    setTextColour(_label, ink);
    // A 2-px track, darker before the thumb, and a round thumb of radius 6.
    const auto rgba = [&ink](double alpha) {
        // Qt style sheets take a whole-number alpha as 0 to 255: 0.16 becomes 40 and 0.70 becomes
        // 178.
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(int(alpha * 255));
    };
    // The thumb is 12 high on a track of 2, so it must stand out by 5 on each side, hence the
    // negative margin.
    _slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 2px; background: %1; }"
                                          "QSlider::sub-page:horizontal { height: 2px; background: %2; }"
                                          "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0;"
                                          " border-radius: 6px; background: %3; }")
                               .arg(rgba(0.16), rgba(0.70), rgba(1.0)));
}

bool AcademyReader::still() const
{
    return _options.motion && _options.motion->reduceMotion();
}

QList<int> AcademyReader::sheetPages() const
{
    QList<int> pages = _sheets.keys();
    std::sort(pages.begin(), pages.end());
    return pages;
}

bool AcademyReader::hasPicture(int page) const
{
    // A sheet with neither picture nor failure is still loading. A page without a sheet answers
    // false here and in failed(), so it looks the same to the stage.
    const auto sheet = _sheets.constFind(page);
    return sheet != _sheets.constEnd() && sheet->image;
}

bool AcademyReader::failed(int page) const
{
    const auto sheet = _sheets.constFind(page);
    return sheet != _sheets.constEnd() && sheet->failed;
}

std::shared_ptr<const QImage> AcademyReader::picture(int page) const
{
    const auto sheet = _sheets.constFind(page);
    return sheet != _sheets.constEnd() ? sheet->image : nullptr;
}

std::optional<PageFold> AcademyReader::fold() const
{
    if (!_turn || _pageSize.isEmpty())
        return std::nullopt;
    // The spot is kept in fractions of the page, so a resize in mid-turn keeps the sheet's
    // position. On a page of 400 by 600 the spot (1, 1) is the lower right corner at rest, and
    // (-1, 1) is a tip at (-400, 600), fully turned over.
    return PageFold(_pageSize, _turn->top,
                    QPointF(_turn->spot.x() * _pageSize.width(), _turn->spot.y() * _pageSize.height()));
}

// The page the ring and the error panel speak for. With leaf 5 in the air it is page 5 while the
// fold's share is below a half and page 6 from there on.
int AcademyReader::shownLoading() const
{
    const int g = _turn ? _turn->leaf : _page;
    if (_turn) {
        const std::optional<PageFold> f = fold();
        if (f && f->share() >= 0.5 && g < pages())
            return g + 1;
    }
    return g;
}

void AcademyReader::next()
{
    // Finishes a turn still running before the page is compared, so quick repeated presses move
    // one page each and the limit is tested against the page really reached.
    settle();
    if (_page >= pages())
        return;
    if (still()) {
        // open() does not hand the step back here when motion is reduced, so the two do not call
        // each other in a circle.
        open(_page + 1);
        return;
    }
    AcademyTurn turn{_page, false, QPointF(1, 1)};
    run(turn, turn.turned(), _page + 1, 0.16);
}

void AcademyReader::previous()
{
    settle();
    if (_page <= 1)
        return;
    if (still()) {
        open(_page - 1);
        return;
    }
    // Going back lays the previous sheet down again: from page 5 the leaf is 4, starting turned
    // over on the left and ending flat, with page 4 as the target.
    AcademyTurn turn{_page - 1, false, QPointF(-1, 1)};
    run(turn, turn.flat(), _page - 1, 0.16);
}

void AcademyReader::run(AcademyTurn turn, QPointF to, int target, qreal lift)
{
    // In place before the animation starts, because moved() ignores a step when no leaf is in the
    // air.
    _turn = turn;
    _from = turn.spot;
    _to = to;
    _lift = lift;
    _target = target;
    // The time follows the distance left: a full turn crosses 2 and takes 500 ms, a sheet let go
    // at the middle crosses 1 and takes 335 ms.
    const int duration = int(std::lround(170 + std::abs(_to.x() - _from.x()) / 2 * 330));
    // Starting an animation that is already running does nothing in Qt, so it is stopped first.
    _motion->stop();
    _motion->setDuration(duration);
    _motion->start();
    wanted();
    refresh();
}

void AcademyReader::moved(qreal t)
{
    if (!_turn)
        return;
    const qreal s = _turn->top ? 1 : -1;
    // A straight line from start to end plus a bow that is zero at both ends. With a lift of 0.16,
    // a lower corner going from (1, 1) to (-1, 1) passes (0, 0.84) half way; an upper corner bows
    // downwards instead, so both bend into the page.
    _turn->spot = _from + (_to - _from) * t + QPointF(0, _lift * std::sin(M_PI * t) * s);
    refresh();
}

void AcademyReader::arrive()
{
    if (!_turn)
        return;
    const bool changed = _target != _page;
    _turn.reset();
    _page = _target;
    // A sheet that fell back to its own page leaves zoom and pan as they were.
    if (changed) {
        _zoom = 1;
        _pan = QPointF();
    }
    if (_library)
        _library->turned(_book, _page);
    // Runs after the leaf is cleared and the page set. Going from 5 to 6 moves the window from 4
    // to 7 on to 5 to 8, so page 4 is closed and page 8 asked for.
    wanted();
    refresh();
}

void AcademyReader::settle()
{
    if (_motion->state() != QAbstractAnimation::Stopped)
        _motion->stop();
    // Also lands a sheet held by a drag: its target is still the current page, so it goes back.
    if (_turn)
        arrive();
}

void AcademyReader::open(int page)
{
    settle();
    // Out-of-range pages go to the nearest end, and the upper limit is at least 1 even for a book
    // without pages.
    const int n = std::clamp(page, 1, std::max(1, pages()));
    if (n == _page)
        return;
    // A step to a neighbour is animated by next() or previous(); longer jumps, and all jumps under
    // reduced motion, change the page at once.
    if (!still() && n == _page + 1) {
        next();
        return;
    }
    if (!still() && n == _page - 1) {
        previous();
        return;
    }
    _page = n;
    _target = n;
    _zoom = 1;
    _pan = QPointF();
    if (_library)
        _library->turned(_book, _page);
    wanted();
    refresh();
}

void AcademyReader::toggleZoom()
{
    _zoom = _zoom > 1 ? 1 : 2;
    _pan = QPointF();
    refresh();
}

// The picture's name in the loader. pictureFinished() takes the page number back out of it, so the
// two must change together.
QString AcademyReader::identity(int page) const
{
    return _book.media + QStringLiteral("/p") + QString::number(page);
}

void AcademyReader::closeSheet(int page)
{
    if (!_sheets.contains(page))
        return;
    // Once the sheet is gone, a picture that still arrives for this page finds no place and is
    // dropped by pictureFinished().
    _sheets.remove(page);
    if (_options.pictures)
        _options.pictures->forget(identity(page));
}

void AcademyReader::wanted()
{
    QList<int> want;
    // One page back and two ahead: at page 5 of 6 that is 4, 5 and 6.
    for (int p = _page - 1; p <= _page + 2; ++p) {
        if (p >= 1 && p <= pages())
            want.append(p);
    }
    // The leaf in the air and the page beneath are both on view, so they are kept whatever the
    // window says. A page listed twice does no harm: its first request has already made a sheet
    // when the second is checked.
    if (_turn) {
        want.append(_turn->leaf);
        if (_turn->leaf + 1 <= pages())
            want.append(_turn->leaf + 1);
    }
    for (int page : sheetPages()) {
        if (!want.contains(page))
            closeSheet(page);
    }
    for (int page : want) {
        // A failed page keeps its sheet and so is not asked for again by itself; that takes the
        // retry button, or leaving the window and coming back.
        if (!_sheets.contains(page)) {
            QCoro::Task<void> task = ask(page);
            Q_UNUSED(task);
        }
    }
}

// Makes the page's sheet, renews the library's pass if needed, then starts the load. With `again`
// the old sheet is replaced and the pass renewed even if it is fresh.
QCoro::Task<void> AcademyReader::ask(int page, bool again)
{
    // The reader may be destroyed while the pass renews. After the wait its members are reached
    // only through this pointer, once it has been checked.
    QPointer<AcademyReader> self(this);
    if (!_library)
        co_return;
    if (!_sheets.contains(page) || again) {
        // Held now, so the pages wanted while the pass renews are not asked twice.
        if (again)
            closeSheet(page);
        _sheets.insert(page, Sheet{++_serial, nullptr, false});
    }
    // Tells this request from a later one for the same page. If page 7 is closed during the wait
    // and wanted again, its new sheet has another serial; the older request sees the difference
    // and stops, leaving the load to the newer one.
    const quint64 serial = _sheets.value(page).serial;
    if (!_library->passFresh() || again) {
        co_await _library->renewPass(again);
        if (!self || !self->_library)
            co_return;
    }
    const auto sheet = self->_sheets.constFind(page);
    if (sheet == self->_sheets.constEnd() || sheet->serial != serial || !self->_options.pictures)
        co_return;
    NetworkPictures& pictures = *self->_options.pictures;
    pictures.load(self->identity(page), self->_library->pageUri(self->_book, page));
    // A picture the loader already had (or a failure it knew) settles now.
    if (pictures.state(self->identity(page)) != NetworkPictures::State::loading)
        self->pictureFinished(self->identity(page));
}

void AcademyReader::pictureFinished(const QString& name)
{
    // The loader's signal may concern pictures of others, so names outside this book are passed
    // over. With media "abc" the name "abc/p12" leaves "12" after the prefix; a tail that is no
    // number is ignored as well.
    if (!name.startsWith(_book.media + QStringLiteral("/p")) || !_options.pictures)
        return;
    bool ok = false;
    const int page = name.mid(_book.media.size() + 2).toInt(&ok);
    if (!ok)
        return;
    NetworkPictures& pictures = *_options.pictures;
    // The picture and the state are both taken before the loader is told to forget them.
    const std::optional<QImage> image = pictures.picture(name);
    const bool lost = pictures.state(name) == NetworkPictures::State::failed;
    // Nothing stays decoded in the loader: the sheet holds the only copy.
    pictures.forget(name);
    const auto sheet = _sheets.find(page);
    // The page was closed in the meantime. The loader has forgotten the picture by now, so nothing
    // is kept for it.
    if (sheet == _sheets.end())
        return;
    if (image && !image->isNull()) {
        sheet->image = std::make_shared<const QImage>(*image);
        sheet->failed = false;
    } else if (lost || !image) {
        sheet->failed = true;
    }
    refresh();
}

QCoro::Task<void> AcademyReader::again(int page)
{
    QPointer<AcademyReader> self(this);
    const auto sheet = _sheets.find(page);
    if (sheet != _sheets.end())
        sheet->failed = false;
    if (_options.pictures)
        _options.pictures->forget(identity(page));
    refresh();
    co_await ask(page, true);
    Q_UNUSED(self);
}

// Limits the pan so that the enlarged page still covers its place at zoom 1. A page 400 wide at
// zoom 2 may move 200 either way; at zoom 1 the limit is 0. Relies on a zoom of at least 1, since
// below it the limits would change places.
QPointF AcademyReader::held(QPointF pan) const
{
    const qreal x = _pageSize.width() * (_zoom - 1) / 2;
    const qreal y = _pageSize.height() * (_zoom - 1) / 2;
    return QPointF(std::clamp(pan.x(), -x, x), std::clamp(pan.y(), -y, y));
}

void AcademyReader::tap(QPointF at, qreal stageWidth)
{
    // On a stage 1000 wide a tap right of 660 turns forward and one left of 340 turns back;
    // between them it does nothing.
    if (at.x() > 0.66 * stageWidth)
        next();
    else if (at.x() < 0.34 * stageWidth)
        previous();
}

void AcademyReader::dragStart(QPointF at)
{
    _grabbedAt = at;
    _lastFocal = at;
    _turning = false;
    // A pinch multiplies this starting zoom by its whole scale, so the steps are not applied on
    // top of each other.
    _zoomAtStart = _zoom;
    _moves.clear();
    if (_clock)
        _moves.append({_clock->nowMillis(), at.x()});
}

void AcademyReader::dragUpdate(QPointF at, int pointers, qreal scale)
{
    // Both sizes are divided by below.
    if (!_grabbedAt || _pageSize.width() <= 0 || _pageSize.height() <= 0)
        return;
    const QPointF delta = at - *_grabbedAt;
    if (_clock)
        _moves.append({_clock->nowMillis(), at.x()});
    if (pointers == 1 && _zoom <= 1) {
        if (!_turning) {
            // A turn begins only when the pointer has gone far enough sideways and at least as far
            // sideways as up or down.
            if (std::abs(delta.x()) < turnSlop || std::abs(delta.x()) < std::abs(delta.y()))
                return;
            settle();
            const bool forward = delta.x() < 0;
            // Checked after settle(), which may have changed the page. At either end of the book
            // no turn starts, but the drag stays open, so pulling the other way can still begin
            // one.
            if ((forward && _page >= pages()) || (!forward && _page <= 1))
                return;
            _motion->stop();
            // The half of the stage where the press began decides which corner is pulled.
            const bool top = _grabbedAt->y() < _stage->height() / 2.0;
            _turn = AcademyTurn{forward ? _page : _page - 1, top, QPointF(forward ? 1 : -1, top ? 0 : 1)};
            // Until the sheet is let go the current page remains the target, so a turn interrupted
            // by settle() returns to it.
            _target = _page;
            _turning = true;
            wanted();
        }
        if (_turn) {
            // A drag across the page's full width carries the corner from 1 to -1: on a page 400
            // wide, 100 to the left from the right edge gives 0.5. Going back starts at -1. Height
            // follows at 0.8 of the pointer's movement and may leave the page by 0.35 of its
            // height.
            const qreal b = _turn->leaf == _page ? 1 : -1;
            const qreal c = _turn->top ? 0 : 1;
            _turn->spot = QPointF(std::clamp(b + 2 * delta.x() / _pageSize.width(), -1.0, 1.0),
                                  std::clamp(c + 0.8 * delta.y() / _pageSize.height(), -0.35, 1.35));
        }
    } else if (!_turning) {
        if (pointers >= 2)
            _zoom = std::clamp(_zoomAtStart * scale, 1.0, 4.0);
        // Moves by the step since the last event, not since the press, so the limits are applied
        // at each step and pulling back from an edge responds at once.
        _pan = held(_pan + (at - _lastFocal));
    }
    _lastFocal = at;
    refresh();
}

void AcademyReader::dragEnd()
{
    _grabbedAt.reset();
    if (!_turning) {
        if (_zoom <= 1.02) {
            _zoom = 1;
            _pan = QPointF();
        }
        refresh();
        return;
    }
    _turning = false;
    // The turn may already have been landed by settle(), for instance through a key pressed during
    // the drag.
    if (!_turn)
        return;
    // The horizontal speed over the moves of the last 100 ms before letting
    // go; a pointer held still that long flings nothing.
    qreal speed = 0;
    const qint64 end = _clock ? _clock->nowMillis() : 0;
    qsizetype first = _moves.size();
    // Walks back from the newest move. With moves at 0, 50, 120 and 180 ms and release at 200, the
    // last two count; 30 pixels to the left between them give -500 pixels a second.
    while (first > 0 && end - _moves[first - 1].first <= flingWindowMs)
        --first;
    if (_moves.size() - first >= 2) {
        const qint64 span = _moves.last().first - _moves[first].first;
        // Two moves in the same millisecond would divide by zero, so the speed stays 0 and the
        // position decides.
        if (span > 0)
            speed = (_moves.last().second - _moves[first].second) * 1000.0 / span;
    }
    const bool forward = _turn->leaf == _page;
    bool over = false;
    if (std::abs(speed) > flingSpeed) {
        // A fling wins over the position: leftwards the sheet goes over, rightwards it lies down,
        // whichever way the drag began.
        over = speed < 0;
    } else {
        // 0 is flat and 1 fully over. A forward drag of 130 on a page 400 wide gives 0.325 and
        // goes over. A backward turn starts at 1 and lies down from 0.68, so either way about a
        // third of the page is enough.
        const qreal p = (1 - _turn->spot.x()) / 2;
        over = forward ? p > 0.32 : p > 0.68;
    }
    const AcademyTurn turn = *_turn;
    // The page left on view is the leaf itself when it lies flat and the one after it when it goes
    // over. With leaf 4 lifted back from page 5, that is 4 or 5.
    run(turn, QPointF(over ? -1 : 1, turn.top ? 0 : 1), over ? turn.leaf + 1 : turn.leaf);
}

void AcademyReader::close()
{
    popRouteOf(this, QVariant());
}

void AcademyReader::keyPressEvent(QKeyEvent* event)
{
    try {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            next();
            break;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            previous();
            break;
        case Qt::Key_Home:
            open(1);
            break;
        case Qt::Key_End:
            open(pages());
            break;
        case Qt::Key_Escape:
            // Escape first leaves the enlarged page; only at zoom 1 does it close the book.
            if (_zoom > 1)
                toggleZoom();
            else
                close();
            break;
        default:
            event->ignore();
            return;
        }
    } catch (...) {
        // Nothing leaves a key handler.
    }
    event->accept();
}

void AcademyReader::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Keys reach the reader as soon as it is shown, without a click first.
    setFocus(Qt::OtherFocusReason);
}

void AcademyReader::refresh()
{
    // A thumb being dragged takes precedence over the page the reader is heading for.
    const int v = std::clamp(_sliderValue.value_or(heading()), 1, std::max(1, pages()));
    const QString words = QStringLiteral("Page ") + QString::number(v) + QStringLiteral(" of ") + QString::number(pages());
    _label->setText(words);
    // A thumb held by the user is not moved. Otherwise signals are blocked, so setting the value
    // reports no change to listeners.
    if (!_slider->isSliderDown()) {
        const QSignalBlocker blocker(_slider);
        _slider->setValue(v);
    }
    _slider->setAccessibleDescription(words);
    _previous->setEnabled(heading() >= 2);
    _next->setEnabled(heading() < pages());
    const bool zoomed = _zoom > 1;
    _zoomButton->setChecked(zoomed);
    const QString tip = zoomed ? QStringLiteral("Whole page") : QStringLiteral("Enlarge");
    _zoomButton->setToolTip(tip);
    _zoomButton->setAccessibleName(tip);
    // Enlarge shows a plus; the way back to the whole page, a page's outline.
    const char32_t glyph = zoomed ? icons::square : icons::plus;
    // This runs for every step of a turn, so the icon is drawn anew only when the glyph changes.
    if (_zoomButton->property("glyph").toUInt() != glyph) {
        _zoomButton->setProperty("glyph", quint32(glyph));
        _zoomButton->setIcon(glyphIcon(glyph, themeOf(this).scheme.onSurface));
    }
    // Computes the page size first, which the requested paint then reads.
    _stage->layoutPage();
    _stage->update();
}

} // namespace velk::ui::academy

#include "moc_academy_reader.cpp"
