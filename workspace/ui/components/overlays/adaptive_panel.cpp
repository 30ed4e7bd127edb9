#include "workspace/ui/components/overlays/adaptive_panel.h"

#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

// Carries a panel's result to its awaiting caller. It lives in the caller's
// coroutine, so the result arrives even when the panel is deleted in the same
// breath as it closes (closing deletes it; so does closing its window).
class VelkPanelResult final : public QObject {
    Q_OBJECT
public:
    explicit VelkPanelResult(VelkPanel* panel)
    {
        connect(panel, &VelkPanel::panelClosed, this, &VelkPanelResult::closed, Qt::DirectConnection);
    }

Q_SIGNALS:
    void closed(std::optional<QVariant> value);
};

QSize VelkPanel::panelSize(const QSize& window)
{
    return {std::clamp(window.width() - 56, 320, 920), std::clamp(window.height() - 80, 300, 840)};
}

VelkPanel::VelkPanel(QWidget* window, const QWidget* context)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("desktop-tool-dialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // The workspace puts its theme on the subtree it shows, not on the
    // top-level window: read it where the panel was opened from.
    const VelkTheme& theme = themeOf(context ? context : window);
    applyVelkTheme(this, theme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 6, 0);
    column->setSpacing(0);
    _close = new QToolButton(this);
    _close->setToolTip(QStringLiteral("Close panel"));
    _close->setAccessibleName(QStringLiteral("Close panel"));
    _close->setIcon(glyphIcon(icons::x, theme.ink()));
    _close->setIconSize(QSize(18, 18));
    column->addWidget(_close, 0, Qt::AlignRight | Qt::AlignTop);
    connect(_close, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
}

VelkPanel::~VelkPanel() { report(); }

void VelkPanel::setContent(QWidget* content)
{
    if (_content)
        delete _content;
    _content = content;
    if (content) {
        // A window's children do not take its palette here (the panel's own
        // style sheet styles it as a dialog): the content carries the
        // theme's palette itself, or its scroll views fill with the toolkit's
        // grey. The style sheet already reaches it from the panel; setting it
        // again would polish the content anew over the sizes it chose.
        content->setPalette(themeOf(this).palette);
        auto* column = static_cast<QVBoxLayout*>(layout());
        // The content spans the panel's full width, under the close button.
        column->addWidget(content, 1);
        column->setStretchFactor(content, 1);
    }
}

void VelkPanel::closeWith(const QVariant& value)
{
    _value = value;
    done(QDialog::Accepted);
}

void VelkPanel::done(int result)
{
    report();
    QDialog::done(result);
}

void VelkPanel::report()
{
    if (_reported)
        return;
    _reported = true;
    Q_EMIT panelClosed(_value);
}

void VelkPanel::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), theme.dialog.radius, theme.dialog.radius);
    painter.fillPath(path, theme.dialog.color);
}

VelkPanel* openVelkPanel(QWidget* context, const VelkPanelBuilder& builder, const VelkPanelOptions&)
{
    QWidget* window = context ? context->window() : nullptr;
    // A panel opened from another panel (the glass choice from the member
    // menu) lies over the same window at the same size, covering the first
    // one whole: sized to the first panel it would leave that panel's edges
    // and close button showing around it.
    while (qobject_cast<VelkPanel*>(window) && window->parentWidget())
        window = window->parentWidget()->window();
    auto* panel = new VelkPanel(window, context);
    const QSize windowSize = window ? window->size() : QSize(1280, 800);
    panel->setFixedSize(VelkPanel::panelSize(windowSize));
    if (builder)
        panel->setContent(builder(*panel));
    if (window) {
        QRect frame(QPoint(), panel->size());
        frame.moveCenter(window->mapToGlobal(window->rect().center()));
        panel->move(frame.topLeft());
    }
    panel->open();
    return panel;
}

QCoro::Task<std::optional<QVariant>> showVelkPanel(QWidget* context, VelkPanelBuilder builder,
                                                   VelkPanelOptions options)
{
    VelkPanel* panel = openVelkPanel(context, builder, options);
    VelkPanelResult result(panel);
    const std::optional<std::optional<QVariant>> value = co_await qCoro(&result, &VelkPanelResult::closed);
    co_return value ? *value : std::nullopt;
}

} // namespace velk::ui

#include "adaptive_panel.moc"

#include "moc_adaptive_panel.cpp"
