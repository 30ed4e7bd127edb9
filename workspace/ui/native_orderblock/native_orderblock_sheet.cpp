#include "workspace/ui/native_orderblock/native_orderblock_sheet.h"

#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

class NativeOrderBlockShareBar;
QAccessibleInterface* nativeOrderBlockShareBarAccessible(const QString& className, QObject* object);

// A share bar of the sheet: 10 high, radius 4, the side's colour on a track of
// that colour at 0.13. Accessibility reads it as a progress bar named after
// its side whose value is the percentage ("83%"), not the bar's raw value.
class NativeOrderBlockShareBar final : public QProgressBar {
    Q_OBJECT
public:
    NativeOrderBlockShareBar(const QString& name, double share, int percent, const QColor& colour, QWidget* parent)
        : QProgressBar((installAccessible(), parent))
        , _share(std::clamp(share, 0.0, 1.0))
        , _colour(colour)
    {
        setRange(0, 1000);
        setValue(int(std::lround(_share * 1000)));
        setFormat(QString::number(percent) + QLatin1Char('%'));
        setTextVisible(true);
        setAccessibleName(name);
        setFixedHeight(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath track;
        track.addRoundedRect(area, 4, 4);
        painter.fillPath(track, withAlpha(_colour, 0.13));
        if (_share > 0) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(area.left(), area.top(), area.width() * _share, area.height()), 4, 4);
            painter.fillPath(fill, _colour);
        }
    }

private:
    // Before any accessibility query meets the bar (its base constructor may
    // make one), so that it is never read as a plain progress bar.
    static void installAccessible()
    {
        static const bool installed = [] {
            QAccessible::installFactory(nativeOrderBlockShareBarAccessible);
            return true;
        }();
        Q_UNUSED(installed);
    }

    double _share;
    QColor _colour;
};

class OrderBlockShareBarInterface final : public QAccessibleWidget {
public:
    explicit OrderBlockShareBarInterface(QWidget* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return static_cast<const QProgressBar*>(widget())->format();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* nativeOrderBlockShareBarAccessible(const QString&, QObject* object)
{
    if (auto* bar = qobject_cast<NativeOrderBlockShareBar*>(object))
        return new OrderBlockShareBarInterface(bar);
    return nullptr;
}

namespace {

// How far the handle must be dragged down before the sheet lets go.
constexpr qreal orderBlockSheetDragToClose = 60;

QLabel* orderBlockSheetLabel(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // The theme's style sheet colours text roles only; a plain label keeps
    // the colour given here.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace

QSize NativeOrderBlockSheet::panelSize(const QSize& window, int contentHeight)
{
    const int width = std::min(520, window.width());
    const int height = std::min(contentHeight, int(std::floor(window.height() * 0.85)));
    return {std::max(width, 0), std::max(height, 0)};
}

NativeOrderBlockSheet::NativeOrderBlockSheet(QWidget* window, const NativeOrderBlock& zone)
    : QWidget(window)
    , _window(window)
{
    setObjectName(QStringLiteral("native-orderblock-details"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    const VelkTheme& theme = themeOf(window);
    const bool dark = theme.dark;

    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("native-orderblock-sheet"));
    _panel->setProperty("velkRole", QStringLiteral("bottomSheet"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (theme.bottomSheet.showDragHandle) {
        _handle = new QWidget(_panel);
        _handle->setObjectName(QStringLiteral("native-orderblock-sheet-handle"));
        _handle->setFixedHeight(22);
        _handle->setCursor(Qt::OpenHandCursor);
        _handle->installEventFilter(this);
        column->addWidget(_handle);
    }

    auto* scroll = new QScrollArea(_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(scroll, 1);

    _content = new QWidget(scroll);
    auto* body = new QVBoxLayout(_content);
    body->setContentsMargins(24, 4, 24, 20);
    body->setSpacing(14);

    const NativeOrderBlockFigures figures(zone);
    const QColor buyersColour = nativeOrderBlockBuyersColor(dark);
    const QColor sellersColour = nativeOrderBlockSellersColor(dark);

    auto* title = new QLabel(QStringLiteral("Order block"), _content);
    title->setObjectName(QStringLiteral("native-orderblock-title"));
    title->setTextFormat(Qt::PlainText);
    setTextRole(title, TextRole::titleLarge);
    body->addWidget(title);

    const struct {
        const char* key;
        QString name;
        int percent;
        double share;
        QColor colour;
    } rows[] = {{"native-orderblock-buyers", QStringLiteral("Buyers"), figures.buyers, zone.buyers(), buyersColour},
                {"native-orderblock-sellers", QStringLiteral("Sellers"), figures.sellers, 1 - zone.buyers(),
                 sellersColour}};
    for (const auto& row : rows) {
        auto* line = new QWidget(_content);
        line->setObjectName(QString::fromLatin1(row.key));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        QLabel* text = orderBlockSheetLabel(row.name + QLatin1Char(' ') + QString::number(row.percent)
                                                + QLatin1Char('%'),
                                            row.colour, 15, true, line);
        text->setFixedWidth(106);
        layout->addWidget(text);
        layout->addWidget(new NativeOrderBlockShareBar(row.name, row.share, row.percent, row.colour, line), 1);
        body->addWidget(line);
    }

    QLabel* delta = orderBlockSheetLabel(QStringLiteral("Estimated delta ") + figures.deltaText(),
                                         figures.delta < 0 ? sellersColour : buyersColour, 17, true, _content);
    delta->setObjectName(QStringLiteral("native-orderblock-delta"));
    body->addWidget(delta);

    QLabel* note = orderBlockSheetLabel(QStringLiteral("Indicator estimate \u00B7 not exchange buy/sell volume."),
                                        theme.muted(), 12, false, _content);
    note->setObjectName(QStringLiteral("native-orderblock-note"));
    note->setWordWrap(true);
    body->addWidget(note);

    auto* close = new QPushButton(QStringLiteral("Close"), _content);
    close->setObjectName(QStringLiteral("native-orderblock-close"));
    setButtonKind(close, ButtonKind::text);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    body->addWidget(close, 0, Qt::AlignRight);
    scroll->setWidget(_content);

    if (window)
        window->installEventFilter(this);
    place();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

NativeOrderBlockSheet::~NativeOrderBlockSheet()
{
    report();
}

void NativeOrderBlockSheet::report()
{
    if (_reported)
        return;
    _reported = true;
    Q_EMIT finished();
}

void NativeOrderBlockSheet::place()
{
    // Without a window the sheet stands alone at a common window size.
    const QSize area = _window ? _window->size() : QSize(1280, 800);
    setGeometry(QRect(QPoint(), area));
    const int handleHeight = _handle ? _handle->height() : 0;
    const int contentHeight = _content->sizeHint().height() + handleHeight + 2;
    const QSize panel = panelSize(area, contentHeight);
    _panel->setGeometry(QRect(QPoint((area.width() - panel.width()) / 2, area.height() - panel.height()), panel));
}

bool NativeOrderBlockSheet::eventFilter(QObject* watched, QEvent* event)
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
                && static_cast<QMouseEvent*>(event)->globalPosition().y() - _dragStart > orderBlockSheetDragToClose) {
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

void NativeOrderBlockSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(themeOf(this).scheme.scrim, 0.32));
}

void NativeOrderBlockSheet::mousePressEvent(QMouseEvent* event)
{
    // A tap on the scrim dismisses; taps on the sheet stay with the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
}

void NativeOrderBlockSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NativeOrderBlockSheet::closeEvent(QCloseEvent* event)
{
    report();
    QWidget::closeEvent(event);
}

// Carries the sheet's end to its awaiting caller. It lives in the caller's
// coroutine, so the end arrives even when the sheet is deleted in the same
// breath as it closes.
class NativeOrderBlockSheetWatch final : public QObject {
    Q_OBJECT
public:
    explicit NativeOrderBlockSheetWatch(NativeOrderBlockSheet* sheet)
    {
        connect(sheet, &NativeOrderBlockSheet::finished, this, &NativeOrderBlockSheetWatch::done,
                Qt::DirectConnection);
    }

Q_SIGNALS:
    void done();
};

QWidget* openNativeOrderBlockDetails(QWidget* context, const NativeOrderBlock& zone)
{
    QWidget* window = context ? context->window() : nullptr;
    return new NativeOrderBlockSheet(window, zone);
}

QCoro::Task<> showNativeOrderBlockDetails(QWidget* context, NativeOrderBlock zone)
{
    auto* sheet = static_cast<NativeOrderBlockSheet*>(openNativeOrderBlockDetails(context, zone));
    NativeOrderBlockSheetWatch watch(sheet);
    co_await qCoro(&watch, &NativeOrderBlockSheetWatch::done);
}

} // namespace velk::ui

#include "native_orderblock_sheet.moc"

#include "moc_native_orderblock_sheet.cpp"
