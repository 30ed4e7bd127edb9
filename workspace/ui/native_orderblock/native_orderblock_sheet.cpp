/*
 * Shows one zone's figures in a bottom sheet: a row with a bar for each side, the estimated delta,
 * a note and a close button. Figures and colours are worked out once, while the sheet is built,
 * with helpers the chart painter also uses. The bars are progress bars that paint themselves, and
 * an accessibility factory installed before the first of them is built makes their value read as a
 * percentage. One function opens the sheet and returns it; the coroutine builds on that and waits
 * until the sheet has closed.
 */
#include "workspace/ui/native_orderblock/native_orderblock_sheet.h"

#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

class NativeOrderBlockShareBar;
// Declared ahead because the bar's installAccessible() needs the name, while the body needs the
// complete bar class and the interface class below it.
QAccessibleInterface* nativeOrderBlockShareBarAccessible(const QString& className, QObject* object);

// A share bar of the sheet: 10 high, radius 4, the side's colour on a track of
// that colour at 0.13. Accessibility reads it as a progress bar named after
// its side whose value is the percentage ("83%"), not the bar's raw value.
class NativeOrderBlockShareBar final : public QProgressBar {
    Q_OBJECT
public:
    // The comma expression runs installAccessible() before the base constructor and then yields
    // the parent; the inner parentheses make it a single argument. The call is allowed this early
    // because the function is static.
    NativeOrderBlockShareBar(const QString& name, double share, int percent, const QColor& colour, QWidget* parent)
        : QProgressBar((installAccessible(), parent))
        , _share(std::clamp(share, 0.0, 1.0))
        , _colour(colour)
    {
        // A thousand steps keep tenths of a percent: a share of 0.834 becomes 834. The format is a
        // fixed text such as "83%" without placeholders, so it does not follow later changes of
        // the value.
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
        // The base class is not called, so neither the style's bar nor the format text is drawn;
        // the format serves accessibility. The fill follows _share, so a later setValue() would
        // not move it.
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
        // The static local runs the installation once per process, however many bars are built.
        static const bool installed = [] {
            QAccessible::installFactory(nativeOrderBlockShareBarAccessible);
            return true;
        }();
        Q_UNUSED(installed);
    }

    double _share;
    QColor _colour;
};

// Created by the factory below for share bars alone, which is what makes the cast to QProgressBar
// valid. Its base is the plain widget interface, so the value is given as text and not as a number
// from 0 to 1000. Other text kinds, such as the name set with setAccessibleName(), come from the
// base.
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
    // Qt offers installed factories other objects too. The cast matches this class through its own
    // Q_OBJECT, and null lets Qt go on to its other factories, so ordinary progress bars keep
    // their usual interface.
    if (auto* bar = qobject_cast<NativeOrderBlockShareBar*>(object))
        return new OrderBlockShareBarInterface(bar);
    return nullptr;
}

namespace {

QLabel* orderBlockSheetLabel(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel would guess the format and could read a text as markup.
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

// Shared by the constructor and panelSize(), so a size computed in advance rests on the same
// options as the real sheet.
VelkBottomSheetOptions NativeOrderBlockSheet::sheetOptions()
{
    VelkBottomSheetOptions options;
    options.key = QStringLiteral("native-orderblock-sheet");
    options.maxWidth = 520;
    return options;
}

QSize NativeOrderBlockSheet::panelSize(const QSize& window, int contentHeight)
{
    return VelkBottomSheet::panelSize(window, contentHeight, sheetOptions());
}

NativeOrderBlockSheet::NativeOrderBlockSheet(QWidget* window, const NativeOrderBlock& zone)
    : VelkBottomSheet(window, sheetOptions())
{
    setObjectName(QStringLiteral("native-orderblock-details"));
    // The window may be null when the sheet is opened without a context; the theme is then looked
    // up from the sheet itself.
    const VelkTheme& theme = themeOf(window ? window : this);
    const bool dark = theme.dark;

    auto* content = new QWidget(this);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(24, 4, 24, 20);
    body->setSpacing(14);

    const NativeOrderBlockFigures figures(zone);
    const QColor buyersColour = nativeOrderBlockBuyersColor(dark);
    const QColor sellersColour = nativeOrderBlockSellersColor(dark);

    auto* title = new QLabel(QStringLiteral("Order block"), content);
    title->setObjectName(QStringLiteral("native-orderblock-title"));
    title->setTextFormat(Qt::PlainText);
    setTextRole(title, TextRole::titleLarge);
    body->addWidget(title);

    // Each row carries both the rounded percentage for its text and the exact share for its bar.
    // With buyers at 0.834 the texts read 83% and 17%, while the bars fill 83.4% and 16.6% of
    // their tracks.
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
        auto* line = new QWidget(content);
        line->setObjectName(QString::fromLatin1(row.key));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        QLabel* text = orderBlockSheetLabel(row.name + QLatin1Char(' ') + QString::number(row.percent)
                                                + QLatin1Char('%'),
                                            row.colour, 15, true, line);
        // A fixed width lines up the two bars although "Buyers" and "Sellers" differ in length;
        // the bar takes the rest of the row through its stretch of 1.
        text->setFixedWidth(106);
        layout->addWidget(text);
        layout->addWidget(new NativeOrderBlockShareBar(row.name, row.share, row.percent, row.colour, line), 1);
        body->addWidget(line);
    }

    // The colour follows the rounded delta, so it agrees with the sign shown: zero reads "+0%" in
    // the buyers colour.
    QLabel* delta = orderBlockSheetLabel(QStringLiteral("Estimated delta ") + figures.deltaText(),
                                         figures.delta < 0 ? sellersColour : buyersColour, 17, true, content);
    delta->setObjectName(QStringLiteral("native-orderblock-delta"));
    body->addWidget(delta);

    QLabel* note = orderBlockSheetLabel(QStringLiteral("Indicator estimate \u00B7 not exchange buy/sell volume."),
                                        theme.muted(), 12, false, content);
    note->setObjectName(QStringLiteral("native-orderblock-note"));
    note->setWordWrap(true);
    body->addWidget(note);

    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setObjectName(QStringLiteral("native-orderblock-close"));
    setButtonKind(close, ButtonKind::text);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    body->addWidget(close, 0, Qt::AlignRight);
    setContent(content);
}

QWidget* openNativeOrderBlockDetails(QWidget* context, const NativeOrderBlock& zone)
{
    QWidget* window = context ? context->window() : nullptr;
    return new NativeOrderBlockSheet(window, zone);
}

// The zone is taken by value, so the coroutine keeps its own copy and does not depend on the
// caller's object during the wait. The downcast holds because openNativeOrderBlockDetails()
// returns a NativeOrderBlockSheet, which derives from VelkBottomSheet; returning another kind of
// widget there would break it.
QCoro::Task<> showNativeOrderBlockDetails(QWidget* context, NativeOrderBlock zone)
{
    co_await untilBottomSheetCloses(static_cast<VelkBottomSheet*>(openNativeOrderBlockDetails(context, zone)));
}

} // namespace velk::ui

#include "native_orderblock_sheet.moc"

#include "moc_native_orderblock_sheet.cpp"
