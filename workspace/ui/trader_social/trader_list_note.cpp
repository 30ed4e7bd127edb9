/*
 * Builds two small themed widgets from labels and painted shapes. The notice fixes its content in
 * its constructor, while the tag can be changed later through set(). Both call applyTheme() at the
 * end of construction, once the labels it styles exist. The pale fills are painted rather than
 * styled, so their colours are mixed anew at each repaint.
 */
#include "workspace/ui/trader_social/trader_list_note.h"

#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velk::ui {

namespace {

// A scheme may leave the variant colour unset; the main text colour then stands in, so the label
// is not given an invalid colour.
QColor noteMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// The note's glyph on the accent blue at 10 %.
class NoteCircle final : public QWidget {
public:
    NoteCircle(char32_t glyph, QWidget* parent) : QWidget(parent), _glyph(glyph) { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = accent::blue;
        fill.setAlphaF(0.10f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        paintIcon(painter, QRectF(rect()), _glyph, velkTone(this, accent::blue), 21);
    }

private:
    char32_t _glyph;
};

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a text with tags in it would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

TraderListNote::TraderListNote(char32_t glyph, const QString& title, const QString& text, const QString& actionLabel,
                               char32_t actionGlyph, std::function<void()> onAction, QWidget* parent)
    : ThemedWidget(parent), _title(noteLabel(title, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 36, 28, 28);
    column->setSpacing(0);
    column->addWidget(new NoteCircle(glyph, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(_title);
    // Without a text _text stays null, which is why applyTheme() tests it before styling.
    if (!text.isEmpty()) {
        _text = noteLabel(text, this);
        column->addSpacing(5);
        column->addWidget(_text);
    }
    if (!actionLabel.isEmpty()) {
        auto* action = new QPushButton(actionLabel, this);
        action->setObjectName(QStringLiteral("trader-note-action"));
        action->setCursor(Qt::PointingHandCursor);
        if (actionGlyph)
            action->setIcon(glyphIcon(actionGlyph, velkTone(this, accent::blue)));
        action->setIconSize(QSize(15, 15));
        // The callback moves into the connection and lives as long as it does. An empty callback
        // leaves a button that does nothing, since calling an empty std::function would throw.
        connect(action, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
            if (onAction)
                onAction();
        });
        column->addSpacing(14);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    applyTheme();
}

void TraderListNote::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // 12.5 and 10.5 below land on whole pixels, as every text here does.
    _title->setFont(velkFont(theme, 15, 700));
    setTextColour(_title, theme.scheme.onSurface);
    if (_text) {
        _text->setFont(velkFont(theme, 13));
        setTextColour(_text, noteMuted(theme));
    }
}

TraderRelation::TraderRelation(bool following, bool followsYou, QWidget* parent)
    : ThemedWidget(parent), _words(new ElidedText({}, this))
{
    setObjectName(QStringLiteral("trader-relation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(_words);
    set(following, followsYou);
    applyTheme();
}

QString TraderRelation::text() const
{
    return _words->text();
}

void TraderRelation::set(bool following, bool followsYou)
{
    // The tag speaks only of being followed: following without being followed back gives an empty
    // text, followed alone gives "Follows you", and both give "Friends".
    _words->setText(!followsYou ? QString() : following ? QStringLiteral("Friends") : QStringLiteral("Follows you"));
    // Hidden, the tag takes no room in a row or a wrap.
    setVisible(followsYou);
    updateGeometry();
}

void TraderRelation::applyTheme()
{
    _words->setFont(velkFont(themeOf(this), 11, 600));
    _words->setColour(themeOf(this).scheme.onSurface);
    update();
}

void TraderRelation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = themeOf(this).scheme.onSurface;
    // The fill is the theme's own text colour at 7 %, so it changes with the scheme and needs no
    // colour of its own.
    fill.setAlphaF(0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

} // namespace velk::ui

#include "moc_trader_list_note.cpp"
