#include "workspace/ui/components/overlays/bottom_sheet.h"

#include "workspace/ui/theme/theme.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velk::ui {

namespace {

// How far the handle must be dragged down before the sheet lets go.
constexpr qreal bottomSheetDragToClose = 60;
constexpr int bottomSheetHandleHeight = 22;

} // namespace

QSize VelkBottomSheet::panelSize(const QSize& window, int contentHeight, const VelkBottomSheetOptions& options)
{
    const int width = options.maxWidth > 0 ? std::min(options.maxWidth, window.width()) : window.width();
    int limit = int(std::floor(window.height() * options.heightFraction));
    if (options.maxHeight > 0)
        limit = std::min(limit, options.maxHeight);
    const int height = options.fillHeight ? limit : std::min(contentHeight, limit);
    return {std::max(width, 0), std::max(height, 0)};
}

VelkBottomSheet::VelkBottomSheet(QWidget* context, VelkBottomSheetOptions options)
    : QWidget(context ? context->window() : nullptr)
    , _options(std::move(options))
    , _window(context ? context->window() : nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // The workspace puts its theme on the subtree it shows, not on the
    // top-level window the sheet covers: read it where the sheet was opened.
    const VelkTheme& theme = themeOf(context ? context : _window.data());
    applyVelkTheme(this, theme);

    _panel = new QFrame(this);
    _panel->setObjectName(_options.key);
    _panel->setProperty("velkRole", QStringLiteral("bottomSheet"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (_options.dragHandle && theme.bottomSheet.showDragHandle) {
        _handle = new QWidget(_panel);
        _handle->setObjectName(_options.key + QStringLiteral("-handle"));
        _handle->setFixedHeight(bottomSheetHandleHeight);
        _handle->setCursor(Qt::OpenHandCursor);
        _handle->installEventFilter(this);
        column->addWidget(_handle);
    }

    if (_options.scrolls) {
        _scroll = new QScrollArea(_panel);
        _scroll->setObjectName(_options.key + QStringLiteral("-scroll"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The viewport and the content lie on the sheet's own background.
        // Named, not "QScrollArea > QWidget > QWidget": that also reaches the
        // scroll bar in its container, and a scroll bar given a background
        // by a style sheet is drawn as a bare line with a tick.
        _scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, "
                                              "QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
        column->addWidget(_scroll, 1);
    }

    if (_window)
        _window->installEventFilter(this);
    place();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

VelkBottomSheet::~VelkBottomSheet()
{
    report();
}

void VelkBottomSheet::setContent(QWidget* content)
{
    if (content == _content)
        return;
    QWidget* old = _content;
    _content = content;
    // A rebuilt sheet gives the keyboard focus back to the control of the
    // same key, so Tab and Enter go on where they were.
    QString focused;
    if (QWidget* focus = window()->focusWidget(); old && focus && old->isAncestorOf(focus))
        focused = focus->objectName();
    if (_scroll) {
        // takeWidget hands the old content back instead of deleting it, so
        // the new one can go in first and the position carry over.
        const int position = _scroll->verticalScrollBar()->value();
        _scroll->takeWidget();
        if (content)
            _scroll->setWidget(content);
        place();
        _scroll->verticalScrollBar()->setValue(position);
    } else {
        auto* column = static_cast<QVBoxLayout*>(_panel->layout());
        if (old)
            column->removeWidget(old);
        if (content) {
            content->setParent(_panel);
            column->addWidget(content, 1);
            content->show();
        }
        place();
    }
    if (content && !focused.isEmpty()) {
        if (auto* same = content->findChild<QWidget*>(focused))
            same->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        // A rebuild from inside one of the old content's own signals must not
        // delete the sender under it.
        old->hide();
        old->deleteLater();
    }
}

void VelkBottomSheet::report()
{
    if (_reported)
        return;
    _reported = true;
    Q_EMIT finished();
}

void VelkBottomSheet::place()
{
    // Without a window the sheet stands alone at a common window size.
    const QSize area = _window ? _window->size() : QSize(1280, 800);
    setGeometry(QRect(QPoint(), area));
    const int handleHeight = _handle ? _handle->height() : 0;
    const int contentHeight = (_content ? _content->sizeHint().height() : 0) + handleHeight + 2;
    const QSize panel = panelSize(area, contentHeight, _options);
    _panel->setGeometry(QRect(QPoint((area.width() - panel.width()) / 2, area.height() - panel.height()), panel));
}

bool VelkBottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    } else if (watched == _handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            _dragStart = static_cast<QMouseEvent*>(event)->globalPosition().y();
            return true;
        case QEvent::MouseMove:
            if (_dragStart >= 0
                && static_cast<QMouseEvent*>(event)->globalPosition().y() - _dragStart > bottomSheetDragToClose) {
                _dragStart = -1;
                close();
            }
            return true;
        case QEvent::MouseButtonRelease:
            _dragStart = -1;
            return true;
        case QEvent::Paint: {
            QPainter painter(_handle);
            painter.setRenderHint(QPainter::Antialiasing);
            const VelkTheme& theme = themeOf(this);
            const QRectF grip(_handle->width() / 2.0 - 16, 9, 32, 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(theme.muted(), 0.4));
            painter.drawRoundedRect(grip, 2, 2);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VelkBottomSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(themeOf(this).scheme.scrim, 0.32));
}

void VelkBottomSheet::mousePressEvent(QMouseEvent* event)
{
    // A tap on the scrim dismisses; taps on the sheet stay with the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
}

void VelkBottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VelkBottomSheet::closeEvent(QCloseEvent* event)
{
    report();
    QWidget::closeEvent(event);
}

// Carries the sheet's end to its awaiting caller. It lives in the caller's
// coroutine, so the end arrives even when the sheet is deleted in the same
// breath as it closes.
class VelkBottomSheetWatch final : public QObject {
    Q_OBJECT
public:
    explicit VelkBottomSheetWatch(VelkBottomSheet* sheet)
    {
        connect(sheet, &VelkBottomSheet::finished, this, &VelkBottomSheetWatch::done, Qt::DirectConnection);
    }

Q_SIGNALS:
    void done();
};

QCoro::Task<> untilBottomSheetCloses(VelkBottomSheet* sheet)
{
    if (!sheet || sheet->hasFinished())
        co_return;
    VelkBottomSheetWatch watch(sheet);
    co_await qCoro(&watch, &VelkBottomSheetWatch::done);
}

} // namespace velk::ui

#include "bottom_sheet.moc"

#include "moc_bottom_sheet.cpp"
