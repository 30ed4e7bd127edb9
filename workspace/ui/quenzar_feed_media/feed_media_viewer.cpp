/*
 * Shows a list of feed media full size, one page each, with zoomable photos and video stages side
 * by side. The current index changes at once on a step, while a fractional offset, counted in
 * pages, slides after it and places the pages. Keys and arrow buttons go through the same step,
 * which also updates the active video, the counter and the arrows. The opening function pushes the
 * viewer as a route and pops it when closing is requested.
 */
#include "workspace/ui/quenzar_feed_media/feed_media_viewer.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// A photo that zooms with Ctrl and the wheel (1× to 5×) and pans by dragging.
class FeedZoomArea final : public QWidget {
public:
    FeedZoomArea(workspace::VelkStore& store, const workspace::FeedMedia& media, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feed-media-zoom"));
        _image = new FeedMediaImage(store, media, false, FeedFit::contain, this);
        // The image covers the whole area, so without this it would take the presses and moves
        // that panning needs.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    qreal scale() const { return _scale; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void wheelEvent(QWheelEvent* event) override
    {
        // A plain wheel turn is left to the parents.
        if (!(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // A usual wheel notch is 120 units. One notch enlarges by 1.25, and half a notch from a
        // finer wheel by about 1.12.
        const qreal steps = event->angleDelta().y() / 120.0;
        _scale = std::clamp(_scale * std::pow(1.25, steps), 1.0, FeedMediaViewer::maxZoom);
        if (_scale == 1.0) {
            _pan = {};
        }
        place();
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override { _grab = event->position(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (_grab && _scale > 1.0) {
            _pan += event->position() - *_grab;
            // The grab point follows the pointer, so each move adds just the distance since the
            // last one.
            _grab = event->position();
            place();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _grab.reset(); }

private:
    // Sizes the picture by the zoom and centres it, shifted by the pan. In an area of 800 by 600
    // at 2× the picture is 1600 by 1200 and the reach is 400 and 300; a pan of 500 to the right is
    // cut to 400, which puts the left edges together. At 1× the reach is 0, so the picture cannot
    // be moved.
    void place()
    {
        const QSizeF size = QSizeF(this->size()) * _scale;
        // Panning stops where the picture's edge meets the area's.
        const qreal reachX = (size.width() - width()) / 2;
        const qreal reachY = (size.height() - height()) / 2;
        _pan.setX(std::clamp(_pan.x(), -reachX, reachX));
        _pan.setY(std::clamp(_pan.y(), -reachY, reachY));
        const QPointF origin = QPointF(-reachX, -reachY) + _pan;
        _image->setGeometry(QRectF(origin, size).toRect());
    }

    FeedMediaImage* _image;
    qreal _scale = 1.0;
    // Distance of the picture's centre from the area's, in widget pixels; it is cut to the reach
    // at each placing, so zooming out pulls the picture back in.
    QPointF _pan;
    // Where the pointer was last while a button is held; empty otherwise.
    std::optional<QPointF> _grab;
};

QToolButton* viewerButton(QWidget* parent, char32_t glyph, const QString& tooltip, const char* key, qreal dim)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(key));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(glyphIcon(glyph, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    // A strong dim gets a black disc and a weak one a white disc: 0.45 gives black with an alpha
    // of 115, 0.12 white with 31. The radius of 20 is half the fixed size and makes the disc
    // round.
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:20px;background:rgba(%1,%1,%1,%2);}")
                              .arg(dim > 0.3 ? 0 : 255)
                              .arg(qRound(255 * dim)));
    return button;
}

} // namespace

// An index outside the list is brought to its nearest end, and an empty list gives 0. All pages
// are built here, but they get their places with the first resize.
FeedMediaViewer::FeedMediaViewer(workspace::VelkStore& store, QList<workspace::FeedMedia> media, int index,
                                 VideoPlayerFactory makePlayer, QWidget* parent)
    : QWidget(parent), _media(std::move(media)), _at(std::clamp(index, 0, std::max(0, int(_media.size()) - 1))),
      _offset(_at)
{
    setObjectName(QStringLiteral("feed-media-viewer"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    _pages = new QWidget(this);
    _pages->setObjectName(QStringLiteral("feed-media-pages"));
    for (int i = 0; i < int(_media.size()); ++i) {
        if (_media[i].video()) {
            FeedVideoStageOptions options;
            // Just the page shown first starts as active; later steps move this on.
            options.active = i == _at;
            options.controls = true;
            options.fit = FeedFit::contain;
            options.makePlayer = makePlayer;
            _pageWidgets << new FeedVideoStage(store, _media[i], std::move(options), _pages);
        } else {
            _pageWidgets << new FeedZoomArea(store, _media[i], _pages);
        }
    }

    _slide = new QVariantAnimation(this);
    _slide->setDuration(200);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _layoutPages(value.toDouble());
    });

    _close = viewerButton(this, icons::x, QStringLiteral("Close"), "feed-media-close", 0.45);
    connect(_close, &QToolButton::clicked, this, &FeedMediaViewer::closeRequested);
    // A single item needs neither a counter nor arrows. The two arrows are made together, which is
    // why the other methods test just the first of them.
    if (_media.size() >= 2) {
        _counter = new QLabel(this);
        _counter->setObjectName(QStringLiteral("feed-media-counter"));
        _counter->setTextFormat(Qt::PlainText);
        _counter->setAttribute(Qt::WA_TransparentForMouseEvents);
        _counter->setAlignment(Qt::AlignCenter);
        _counter->setFont(velkFont(themeOf(this), 13, 600));
        _counter->setStyleSheet(
            QStringLiteral("QLabel{color:white;background:rgba(0,0,0,115);border-radius:12px;padding:4px 12px;}"));
        if (nativeDesktop()) {
            _previous = viewerButton(this, icons::chevronLeft, QStringLiteral("Previous"), "feed-media-previous", 0.12);
            _next = viewerButton(this, icons::chevronRight, QStringLiteral("Next"), "feed-media-next", 0.12);
            connect(_previous, &QToolButton::clicked, this, [this] { _step(-1); });
            connect(_next, &QToolButton::clicked, this, [this] { _step(1); });
        }
    }
    _shown();
}

FeedMediaViewer::~FeedMediaViewer()
{
    // The animation is a child and would be deleted only by the base class; stopping it here keeps
    // it from laying out pages of a half-destroyed viewer.
    _slide->stop();
}

void FeedMediaViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keys for closing and stepping arrive here only while the viewer has the focus.
    setFocus(Qt::OtherFocusReason);
}

void FeedMediaViewer::_step(int step)
{
    const int target = _at + step;
    // A step past either end does nothing; the pages do not wrap round.
    if (target < 0 || target >= int(_media.size())) {
        return;
    }
    _at = target;
    _slide->stop();
    // The slide starts from where the pages stand now, not from the old index. A second step at
    // offset 0.4 therefore runs smoothly from 0.4 to 2.
    _slide->setStartValue(_offset);
    _slide->setEndValue(qreal(_at));
    _slide->start();
    _shown();
}

// Brings everything that depends on the current index up to date; it runs once at the end of the
// constructor and after each step.
void FeedMediaViewer::_shown()
{
    for (int i = 0; i < int(_pageWidgets.size()); ++i) {
        if (auto* stage = qobject_cast<FeedVideoStage*>(_pageWidgets[i])) {
            stage->setActive(i == _at);
        }
    }
    if (_counter) {
        _counter->setText(QStringLiteral("%1 / %2").arg(_at + 1).arg(_media.size()));
        // The text changes its width, as from "9 / 10" to "10 / 10", so the label is sized again
        // and centred anew.
        _counter->adjustSize();
        _counter->move((width() - _counter->width()) / 2, 16);
    }
    if (_previous) {
        _previous->setVisible(_at > 0);
        _next->setVisible(_at < int(_media.size()) - 1);
    }
}

void FeedMediaViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        Q_EMIT closeRequested();
        return;
    case Qt::Key_Right:
        _step(1);
        return;
    case Qt::Key_Left:
        _step(-1);
        return;
    default:
        // Other keys go to the base class, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

// Page i lies (i - offset) widths from the left. At offset 0.25 and a width of 800 the first page
// is at -200 and the second at 600.
void FeedMediaViewer::_layoutPages(qreal offset)
{
    _offset = offset;
    const int w = width();
    for (int i = 0; i < int(_pageWidgets.size()); ++i) {
        _pageWidgets[i]->setGeometry(qRound((i - offset) * w), 0, w, height());
    }
}

void FeedMediaViewer::resizeEvent(QResizeEvent*)
{
    _pages->setGeometry(rect());
    // A running slide keeps its offset, which counts pages and so stays right at the new width; at
    // rest the current page is fitted exactly.
    _layoutPages(_slide->state() == QAbstractAnimation::Running ? _offset : qreal(_at));
    _close->move(6, 6);
    if (_counter) {
        _counter->move((width() - _counter->width()) / 2, 16);
    }
    if (_previous) {
        _previous->move(10, (height() - _previous->height()) / 2);
        _next->move(width() - 10 - _next->width(), (height() - _next->height()) / 2);
    }
    // The controls are lifted above the pages, which fill the whole viewer.
    _close->raise();
    if (_counter) {
        _counter->raise();
    }
    if (_previous) {
        _previous->raise();
        _next->raise();
    }
}

void openFeedMedia(QWidget* context, workspace::VelkStore& store, QList<workspace::FeedMedia> media, int index)
{
    // The route's builder holds the store weakly, since the store may be gone by the time the page
    // is built.
    QPointer<workspace::VelkStore> held(&store);
    Navigator* navigator = Navigator::rootOf(context);
    if (!navigator) {
        return;
    }
    navigator->push(workspaceViewerRoute(context, [held, media, index](QWidget* parent) -> QWidget* {
        if (!held) {
            // The builder still has to return a widget, so a blank one stands in when the store is
            // gone.
            return new QWidget(parent);
        }
        auto* viewer = new FeedMediaViewer(*held, media, index, {}, parent);
        QObject::connect(viewer, &FeedMediaViewer::closeRequested, viewer,
                         [viewer] { popRouteOf(viewer, QVariant()); });
        return viewer;
    }));
}

} // namespace velk::ui

#include "moc_feed_media_viewer.cpp"
