/*
 * Shows one fund picture in a dark modal dialog with zoom, drag, fact rows and a save button. The
 * dialog fills its middle from a shared read: a spinner until the read finishes, then a sentence,
 * an icon or the zoomable picture. Saving runs as a coroutine that waits for the same read, passes
 * the bytes to the saver and reports in a snack bar over the calling widget. The dialog deletes
 * itself on closing, so both coroutines keep what they need in locals, and the saver, held by
 * reference, must outlive any save in progress.
 */
#include "workspace/ui/private_fund_widgets/fund_picture_view.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QCoroSignal>

#include <cmath>

namespace velk::ui {

namespace {

constexpr QRgb viewerGround = 0xFF0B0D12;
constexpr QRgb viewerPanel = 0xFF171A21;
constexpr QRgb viewerInk = 0xFFE3E6EE;
constexpr QRgb viewerMuted = 0xFF8A8F9C;

// The holder starts without a parent and is adopted by the layout it is added to. It owns the
// child, so deleting the holder is enough to remove both.
QWidget* viewerCentred(QWidget* child)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addWidget(child, 0, Qt::AlignCenter);
    return holder;
}

} // namespace

// ---- FundZoomPicture --------------------------------------------------------

FundZoomPicture::FundZoomPicture(QImage image, bool code, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _code(code)
{
    setObjectName(QStringLiteral("fund-picture-zoom"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
}

void FundZoomPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(ground, Qt::white);
    // The clip keeps an enlarged or panned picture inside the rounded ground.
    painter.setClipPath(ground);
    // Contained, never cropped, then zoomed about the centre and panned.
    const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
    // At zoom 1 a 1000 × 500 image in a 400 × 400 widget is fitted to 400 × 200. At zoom 2 it is
    // 800 × 400, and without a pan its top left corner lies at (-200, 0).
    const QRectF target(QPointF(width() / 2.0, height() / 2.0) - QPointF(fitted.width(), fitted.height()) / 2 + _pan,
                        fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !_code);
    painter.drawImage(target, _image);
}

void FundZoomPicture::wheelEvent(QWheelEvent* event)
{
    // One ordinary wheel notch is 120 units and multiplies the zoom by 1.25; finer devices give
    // fractions of a step. Seven notches from 1 reach about 4.77, and the eighth is held at 5.
    const qreal steps = event->angleDelta().y() / 120.0;
    _zoom = qBound<qreal>(1, _zoom * std::pow(1.25, steps), maxZoom);
    // The bound returns exactly 1 at the lower end, so the comparison is reliable. The fitted
    // picture has nothing to pan, and the reset centres it again.
    if (_zoom == 1)
        _pan = {};
    update();
    event->accept();
}

void FundZoomPicture::mousePressEvent(QMouseEvent* event)
{
    // Storing the pointer position less the pan lets a new drag continue from the current pan.
    // With a pan of 10, a press at 100 stores 90, and moving to 130 then asks for a pan of 40.
    _grab = event->position() - _pan;
}

void FundZoomPicture::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || _zoom <= 1)
        return;
    // Pan no further than the enlarged picture reaches.
    const QPointF room((_zoom - 1) * width() / 2, (_zoom - 1) * height() / 2);
    const QPointF wanted = event->position() - _grab;
    // The limit is measured from the widget's size: at zoom 2 and 400 px of width the pan stays
    // between -200 and 200.
    _pan = QPointF(qBound(-room.x(), wanted.x(), room.x()), qBound(-room.y(), wanted.y(), room.y()));
    update();
}

// ---- FundPictureView --------------------------------------------------------

QSize FundPictureView::sizeWithin(QSize window)
{
    // Leaves 24 px on each side when the window is the limit: 400 × 600 gives 352 × 552. A window
    // smaller than 48 px gives 0, not a negative size.
    return {qMax(0, qMin(520, window.width() - 48)), qMax(0, qMin(820, window.height() - 48))};
}

FundPictureView::FundPictureView(QWidget* context, std::shared_ptr<FundPictureRead> picture, FundPictureSaver& saver,
                                 FundPictureViewOptions options)
    : QDialog(context ? context->window() : nullptr), _context(context), _picture(std::move(picture)), _saver(saver),
      _options(std::move(options)), _middle(new QWidget)
{
    setObjectName(QStringLiteral("fund-picture-view"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    const VelkTheme& dark = velkTheme(true, true);
    applyVelkTheme(this, dark);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(viewerGround));
    setPalette(palette);
    setAutoFillBackground(true);
    // Without a window to measure, the fallback of 568 × 868 yields exactly the largest size, 520
    // × 820.
    setFixedSize(sizeWithin(context && context->window() ? context->window()->size() : QSize(568, 868)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(14, 14, 14, 10);
    topRow->setSpacing(12);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("fund-picture-close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(glyphIcon(icons::x, QColor::fromRgba(viewerInk)));
    close->setFixedSize(36, 36);
    close->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,26); border: none; border-radius: 18px; }"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    topRow->addWidget(close, 0, Qt::AlignTop);
    auto* title = new FundClampedText(_options.title, 2);
    title->setObjectName(QStringLiteral("fund-picture-title"));
    title->setFont(fundFont(dark, 17, 800));
    title->setColour(Qt::white);
    topRow->addWidget(title, 1);
    column->addWidget(top);

    auto* middleColumn = new QVBoxLayout(_middle);
    middleColumn->setContentsMargins(14, 0, 14, 14);
    column->addWidget(_middle, 1);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("fund-picture-panel"));
    // The id selector keeps this background from spreading to the rows and the button inside the
    // panel.
    panel->setStyleSheet(QStringLiteral("#fund-picture-panel { background: ") + QColor::fromRgba(viewerPanel).name()
                         + QStringLiteral("; border-top-left-radius: 26px; border-top-right-radius: 26px; }"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(18, 14, 18, 18);
    panelColumn->setSpacing(12);
    QList<QWidget*> rows;
    for (const auto& [label, value] : _options.rows)
        rows.push_back(new FundKv(label, value));
    if (!rows.isEmpty())
        panelColumn->addWidget(new FundRows(rows));
    // The returned task is dropped on purpose of the click handler: the coroutine starts at once
    // and carries on by itself after its first wait.
    _saveButton = new FundButton(_options.saveLabel, [this] { _save(); });
    _saveButton->setObjectName(QStringLiteral("fund-picture-save"));
    panelColumn->addWidget(_saveButton);
    column->addWidget(panel);

    if (_picture)
        connect(_picture.get(), &FundPictureRead::done, this, &FundPictureView::showPicture);
    // A read that finished earlier will not signal again, so the current state has to be shown
    // here as well as on the signal.
    showPicture();
}

// Rebuilds the middle from the state of the read, so it can be called repeatedly. A null read
// counts as still loading.
void FundPictureView::showPicture()
{
    QLayout* middle = _middle->layout();
    while (QLayoutItem* item = middle->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted; otherwise the
        // old spinner would stay behind the picture.
        delete item->widget();
        delete item;
    }
    if (!_picture || !_picture->finished()) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("fund-picture-loading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(96, 4);
        middle->addWidget(viewerCentred(spinner));
        return;
    }
    if (!_picture->result()) {
        QLabel* empty = plainLabel(emptySentence);
        empty->setObjectName(QStringLiteral("fund-picture-empty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        setTextColour(empty, QColor::fromRgba(viewerMuted));
        middle->addWidget(viewerCentred(empty));
        return;
    }
    const QImage image = QImage::fromData(_picture->result()->bytes);
    // Bytes arrived but are not a readable image, which gets an icon instead of the sentence for a
    // missing result.
    if (image.isNull()) {
        auto* unavailable = new IconGlyph(icons::imageOff, 36, QColor::fromRgba(viewerMuted));
        unavailable->setObjectName(QStringLiteral("fund-picture-unavailable"));
        middle->addWidget(viewerCentred(unavailable));
        return;
    }
    middle->addWidget(new FundZoomPicture(image, _options.code));
}

// The viewer may be closed and deleted during either wait. Everything used later is therefore
// copied to locals before the first one, and no member is touched after it.
QCoro::Task<void> FundPictureView::_save()
{
    QPointer<FundPictureView> self(this);
    QPointer<QWidget> context = _context ? _context.data() : parentWidget();
    platform::TimerFactory* timers = _options.timers;
    // The button's global rectangle is taken now because the button may be gone once the picture
    // has arrived.
    const std::optional<QRect> origin = _saveButton->isVisible()
        ? std::optional<QRect>(QRect(_saveButton->mapToGlobal(QPoint(0, 0)), _saveButton->size()))
        : std::nullopt;
    std::shared_ptr<FundPictureRead> picture = _picture;
    FundPictureSaver& saver = _saver;
    const QString fileName = _options.fileName;
    QString message;
    bool failed = false;
    try {
        // The signal comes once, so waiting for it after the read has finished would never end.
        // The local shared pointer keeps the read alive during the wait.
        if (picture && !picture->finished())
            co_await qCoro(picture.get(), &FundPictureRead::done);
        // A read that ended without a result leaves nothing to save, and the coroutine ends
        // without a message.
        if (!picture || !picture->result())
            co_return;
        // The saver gets the viewer while it exists, otherwise the widget it was opened from.
        QCoro::Task<QString> saving = saver.save(self ? self.data() : context.data(), *picture->result(), fileName,
                                                 origin);
        message = co_await std::move(saving);
    } catch (const std::exception&) {
        failed = true;
    }
    // The message belongs to the calling widget, so it can still appear after the viewer has
    // closed; without that widget it is dropped.
    if (!context)
        co_return;
    if (failed)
        VelkSnackBar::show(context, failedSentence, VelkSnackBar::showMs, timers);
    else if (!message.isEmpty())
        VelkSnackBar::show(context, message, VelkSnackBar::showMs, timers);
}

QCoro::Task<void> showFundPicture(QWidget* context, std::shared_ptr<FundPictureRead> picture, FundPictureSaver& saver,
                                  FundPictureViewOptions options)
{
    auto* view = new FundPictureView(context, std::move(picture), saver, std::move(options));
    // The viewer deletes itself on closing before a queued wake-up on its own
    // signal could run, so the answer comes through a relay that outlives it.
    DialogAnswer relay(view);
    // Opening returns at once, and the coroutine then waits on the relay without blocking the
    // event loop.
    view->open();
    co_await qCoro(&relay, &DialogAnswer::answered);
}

} // namespace velk::ui

#include "moc_fund_picture_view.cpp"
