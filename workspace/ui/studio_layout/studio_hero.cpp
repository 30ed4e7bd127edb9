/*
 * Builds and paints a banner whose colours are fixed while its fonts come from the theme. The
 * constructor lays out three wrapping labels beside an optional action, then calls applyTheme() to
 * style them. paintEvent() draws the gradient behind these child widgets at the current size.
 */
#include "workspace/ui/studio_layout/studio_hero.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// The gradient is the same in each theme, so the text colours on it are constants too.
const QColor heroDeepBlue = QColor::fromRgba(0xFF194CAD);
const QColor heroBlue = QColor::fromRgba(0xFF267BC7);
const QColor heroTeal = QColor::fromRgba(0xFF299B9D);
const QColor heroEyebrow = QColor::fromRgba(0xFFB9D6FF);
const QColor heroText = QColor::fromRgba(0xFFDCEBFF);

QLabel* heroLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in a passed string; tags would show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

StudioHero::StudioHero(const QString& title, const QString& text, const QString& eyebrow, QWidget* action,
                       QWidget* parent)
    : ThemedWidget(parent), _action(action)
{
    setObjectName(QStringLiteral("studio-hero"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(actionGap);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _eyebrow = heroLabel(eyebrow, this);
    _eyebrow->setObjectName(QStringLiteral("studio-hero-eyebrow"));
    _title = heroLabel(title, this);
    _title->setObjectName(QStringLiteral("studio-hero-title"));
    _text = heroLabel(text, this);
    _text->setObjectName(QStringLiteral("studio-hero-text"));
    column->addWidget(_eyebrow);
    column->addWidget(_title);
    column->addWidget(_text);
    // The stretch gives the spare width to the labels, while the action keeps its own size at the
    // top.
    row->addLayout(column, 1);
    if (_action) {
        _action->setParent(this);
        row->addWidget(_action, 0, Qt::AlignTop | Qt::AlignRight);
    }
    // This call has to follow the creation of the labels, since it styles them through their
    // pointers.
    applyTheme();
}

void StudioHero::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _eyebrow->setFont(velkFont(theme, 10, 400, 2));
    setTextColour(_eyebrow, heroEyebrow);
    _title->setFont(velkFont(theme, 27, 700, -0.7));
    setTextColour(_title, Qt::white);
    _text->setFont(velkFont(theme, 12));
    setTextColour(_text, heroText);
}

void StudioHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, heroDeepBlue);
    gradient.setColorAt(0.5, heroBlue);
    gradient.setColorAt(1, heroTeal);
    QPainterPath box;
    // The corners outside the rounded box are left unpainted by this method.
    box.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(box, gradient);
}

} // namespace velk::ui

#include "moc_studio_hero.cpp"
