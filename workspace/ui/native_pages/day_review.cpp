/*
 * Builds the modal day review and keeps it in step with the store. DayReviewSheet decides between
 * two panels, the dialog with figures or a short alert, and runs that decision again whenever the
 * store signals a change. DayReviewDialog turns a DayReview into widgets by throwing away its
 * content and building it anew, so only the day, the trades switch, the confetti animation and its
 * started flag outlive a rebuild. The painters are stateless and draw from a size alone, or from a
 * size and a progress. showDayReview puts the sheet on a Navigator route and waits for that
 * route's result; both panels close through closeRequested, which pops the route.
 */
#include "workspace/ui/native_pages/day_review.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/market/trade_tile.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>
#include <random>

namespace velk::ui {

namespace {

// Red is the accent of a losing day and blue of a day that neither won nor lost; gold colours only
// the trophy glyph. The winning accent is DayReviewDialog::winningGreen.
const QColor reviewRed = QColor::fromRgba(0xFFC3465B);
const QColor reviewBlue = QColor::fromRgba(0xFF2864ED);
const QColor reviewGold = QColor::fromRgba(0xFFF0BF46);

QLabel* reviewText(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// The round badge: a green gradient with the laurel and a gold trophy on a
// winning day, else a light tint of the accent with its icon.
class DayReviewBadge final : public QWidget {
public:
    // The accent is kept untoned and passed through velkTone at paint time, so each repaint
    // resolves it against the widget's current theme.
    DayReviewBadge(bool winning, bool losing, QColor accent, QWidget* parent)
        : QWidget(parent), _winning(winning), _losing(losing), _accent(accent)
    {
        setObjectName(QStringLiteral("day-review-badge"));
        setFixedSize(84, 84);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        painter.setPen(Qt::NoPen);
        if (_winning) {
            QLinearGradient gradient(box.topLeft(), box.bottomRight());
            gradient.setColorAt(0, QColor::fromRgba(0xFF2CCB9D));
            gradient.setColorAt(1, QColor::fromRgba(0xFF087D74));
            painter.setBrush(gradient);
            painter.drawEllipse(box);
            LaurelPainter::paint(painter, box.size());
        } else {
            painter.setBrush(withAlpha(velkTone(this, _accent), 0.12));
            painter.drawEllipse(box);
        }
        // Winning is tested before losing, in line with the background above; a day that is
        // neither gets the calendar.
        const char32_t glyph = _winning ? icons::award : _losing ? icons::activity : icons::calendarCheck;
        const QColor colour = _winning ? reviewGold : velkTone(this, _accent);
        // 26 + 32 + 26 = 84, so the icon sits in the middle of the fixed square.
        glyphIcon(glyph, colour).paint(&painter, QRect(26, 26, 32, 32));
    }

private:
    bool _winning;
    bool _losing;
    QColor _accent;
};

// The confetti over the card; pointer input passes through.
class DayReviewConfettiLayer final : public QWidget {
public:
    DayReviewConfettiLayer(QVariantAnimation* animation, QWidget* parent) : QWidget(parent), _animation(animation)
    {
        setObjectName(QStringLiteral("day-review-confetti"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Nothing is filled behind the pieces, so the card stays visible between them.
        setAttribute(Qt::WA_NoSystemBackground);
        // Each animation step only schedules a repaint; the progress itself is read in paintEvent.
        // With this layer as the context object, the connection ends when a rebuild's old layer is
        // destroyed.
        connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_animation) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Before the start the progress is 0 and after the end it is 1, and the painter draws
        // nothing for either. The layer can therefore stay in place without the animation running,
        // as it does under reduced motion.
        ConfettiPainter::paint(painter, size(), _animation->currentValue().toReal());
    }

private:
    QPointer<QVariantAnimation> _animation;
};

} // namespace

// ------------------------------------------------------------------ painters

void ConfettiPainter::paint(QPainter& painter, const QSizeF& size, qreal p)
{
    // Written as a negated range so that NaN, for which both comparisons are false, also returns
    // here.
    if (!(p > 0 && p < 1)) {
        return;
    }
    static const QColor colours[4] = {QColor::fromRgba(0xFF2864ED), QColor::fromRgba(0xFF087D74),
                                      QColor::fromRgba(0xFF8157C8), QColor::fromRgba(0xFFF0BF46)};
    // The generator is local and seeded anew on each call, so a piece gets the same two random
    // numbers in every frame and only p moves it. Drawing a different count of numbers per piece
    // would shift all the pieces after it.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < pieces; ++i) {
        // Two separate statements fix the order of the draws: first the horizontal place, then the
        // head start in height.
        const double r1 = uniform(generator);
        const double r2 = uniform(generator);
        QColor colour = colours[i % 4];
        // Opacity falls linearly, so at p = 0.75 a piece is a quarter opaque, and the fall ends
        // with no visible jump.
        colour.setAlphaF(float(1 - p));
        painter.save();
        // Across, r1 picks the column and the sine sways it by up to 24 px, with i shifting the
        // phase. Down, pieces start 80 to 240 px above the top edge and travel height + 150. In a
        // 600 px layer at p = 0.5 that is 375 - 80 - r2 * 160, so between 135 and 295.
        painter.translate(r1 * size.width() + std::sin(9 * p + i) * 24, (size.height() + 150) * p - 80 - r2 * 160);
        // i + 7p is an angle in radians, converted because QPainter takes degrees. Each piece
        // starts at its own angle and makes a little over one turn, 7 radians being about 401
        // degrees.
        painter.rotate((i + 7 * p) * 180.0 / std::numbers::pi);
        painter.fillRect(QRectF(-3, -6, 6, 12), colour);
        painter.restore();
    }
    painter.restore();
}

void LaurelPainter::paint(QPainter& painter, const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    painter.save();
    // s mirrors the same drawing about the vertical centre line: -1 is the left branch, 1 the
    // right.
    for (const int s : {-1, 1}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFFB7CE7D));
        for (int j = 0; j < 7; ++j) {
            // The angle runs clockwise from the top for the right branch, from 110 to 200 degrees
            // in steps of 15. The leaves start a little below the middle of the side and pass the
            // bottom centre by 20 degrees, where the two branches cross.
            const double theta = (110 + 15 * j) * std::numbers::pi / 180.0;
            painter.save();
            // In the 84 px badge the radius is 0.34 * 84 = 28.56. The right branch's first leaf
            // lands near (68.8, 51.8) and its last near (32.2, 68.8).
            painter.translate(w / 2 + s * std::sin(theta) * w * 0.34, h / 2 - std::cos(theta) * h * 0.34);
            // The tilt is in radians before conversion, from -0.9 for the first leaf to -0.06 for
            // the last, about -52 to -3 degrees, and is mirrored by s.
            painter.rotate(s * (0.14 * j - 0.9) * 180.0 / std::numbers::pi);
            painter.drawEllipse(QRectF(-2.5, -5, 5, 10));
            painter.restore();
        }
        // The stem starts near the bottom, 8 px off the centre line, and bends outwards to 0.31 of
        // the height. At 84 px the right one runs from (50, 69.7) to about (68.9, 26).
        QPainterPath stem(QPointF(w / 2 + 8 * s, 0.83 * h));
        stem.quadTo(QPointF(w / 2 + s * 0.45 * w, 0.73 * h), QPointF(w / 2 + s * 0.32 * w, 0.31 * h));
        // The leaves need a brush and no pen, the stem the reverse; a brush left set would fill
        // the area under the curve. The next side sets both again at its start.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(0xFF9CBB65), 1.2));
        painter.drawPath(stem);
    }
    painter.restore();
}

// --------------------------------------------------------------------- tiles

DayReviewTiles::DayReviewTiles(QList<std::pair<QString, QString>> figures, const QColor& accent, QWidget* parent)
    : AdaptiveWidget(parent)
{
    setObjectName(QStringLiteral("day-review-tiles"));
    for (const auto& [label, value] : figures) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        QLabel* caption = reviewText(label.toUpper(), body, TextRole::labelSmall);
        column->addWidget(caption);
        auto* shown = plainLabel(value, body);
        setTextRole(shown, TextRole::titleMedium);
        column->addWidget(shown);
        // The stretch takes up spare height, so caption and value stay at the top when the row
        // makes this tile taller than it needs.
        column->addStretch(1);
        auto* tile = new GlassCard(body, GlassCardOptions{.color = withAlpha(accent, 0.08),
                                                          .key = QStringLiteral("day-review-tile"),
                                                          .padding = QMargins(10, 10, 10, 10)},
                                   this);
        _tiles << tile;
        _labels << caption;
        _values << shown;
    }
    // Comes after the loop, since arranging and measuring work on the lists filled there.
    rearrange(true);
}

void DayReviewTiles::arrange(int fourPerRow)
{
    // A widget holds one layout, and a second is not installed while the first exists, so the old
    // grid must go first. Deleting it leaves the tiles alive, as they are children of this widget,
    // and on the first run there is nothing to delete.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const int columns = fourPerRow ? 4 : 2;
    for (int i = 0; i < _tiles.size(); ++i) {
        // With two columns, index 3 goes to row 1, column 1; with four, to row 0, column 3.
        grid->addWidget(_tiles.at(i), i / columns, i % columns);
    }
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    shareLabelHeight();
}

void DayReviewTiles::resizeEvent(QResizeEvent* event)
{
    AdaptiveWidget::resizeEvent(event);
    shareLabelHeight();
}

// Gives the captions of a four-tile row one common height, so the values below start on the same
// line even when only some captions wrap. It depends on the width and so runs after each
// arrangement and each resize.
void DayReviewTiles::shareLabelHeight()
{
    int tallest = 0;
    // Removes the 8 px gaps, divides by the tiles in a row and takes off the 10 px padding on both
    // sides. At 344 px with four tiles this is (344 - 24) / 4 - 20 = 60. The lower bound of 1
    // keeps the width positive before the widget has a real size.
    const int tileWidth = std::max(1, (width() - 8 * (perRow() - 1)) / perRow() - 20);
    for (QLabel* label : _labels) {
        // Clears the height of the previous pass, so captions can shrink again after widening and
        // keep no minimum when the row changes from four tiles to two.
        label->setMinimumHeight(0);
        tallest = std::max(tallest, label->heightForWidth(tileWidth));
    }
    if (perRow() == 4) {
        for (QLabel* label : _labels) {
            label->setMinimumHeight(tallest);
        }
    }
}

// -------------------------------------------------------------------- dialog

DayReviewDialog::DayReviewDialog(QString day, QString currency, QList<models::Trade> trades, bool complete,
                                 std::shared_ptr<workspace::Resource> resource, QWidget* parent)
    : ThemedWidget(parent),
      _day(std::move(day)),
      _currency(std::move(currency)),
      _review(std::move(trades), complete),
      _resource(std::move(resource))
{
    setObjectName(QStringLiteral("day-review-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by the dialog and not by the content, so a fall under way continues through a rebuild:
    // the new layer attaches to the same animation.
    _confetti = new QVariantAnimation(this);
    _confetti->setStartValue(0.0);
    _confetti->setEndValue(1.0);
    _confetti->setDuration(confettiMs);
    // Needs the layout and the animation created above, as rebuild uses both.
    rebuild();
}

void DayReviewDialog::setInputs(QString currency, QList<models::Trade> trades, bool complete,
                                std::shared_ptr<workspace::Resource> resource)
{
    _currency = std::move(currency);
    _review = workspace::DayReview(std::move(trades), complete);
    _resource = std::move(resource);
    rebuild();
}

QColor DayReviewDialog::accent() const
{
    if (_review.losing()) {
        return reviewRed;
    }
    return _review.winning() ? winningGreen : reviewBlue;
}

// A missing, NaN or infinite net gives the placeholder without a currency. The number uses US
// grouping whatever the system locale, so 1234.5 in USD reads "+1,234.50 USD". A minus comes from
// the number itself, only a plus has to be added, and zero gets no sign.
QString DayReviewDialog::netText(const std::optional<double>& net, const QString& currency)
{
    if (!net || !std::isfinite(*net)) {
        return models::noText;
    }
    const QString amount = QLocale(QLocale::English, QLocale::UnitedStates).toString(*net, 'f', 2);
    return (*net > 0 ? QStringLiteral("+") : QString()) + amount + QLatin1Char(' ') + currency;
}

void DayReviewDialog::setShowTrades(bool on)
{
    _showTrades = on;
    rebuild();
}

void DayReviewDialog::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    startConfetti();
}

void DayReviewDialog::startConfetti()
{
    // Decided once for the open card, on its first showing.
    if (_confettiStarted) {
        return;
    }
    // Set before the outcome is looked at, so a day that was not winning at first showing starts
    // no confetti later, even if new inputs make it a winning one.
    _confettiStarted = true;
    const PlatformSettings* settings = PlatformSettings::of(this);
    // Without platform settings, motion counts as allowed.
    if (_review.winning() && !(settings && settings->reducedMotion())) {
        _confetti->start();
    }
}

// Measures the body inside the scroll area at 480 px, because wrapped text makes its height depend
// on the width. The floor of 120 also covers the case without a body. When less height is
// available, the scroll area takes over.
QSize DayReviewDialog::sizeHint() const
{
    constexpr int cardWidth = 480;
    const int height = _body ? (_body->hasHeightForWidth() ? _body->heightForWidth(cardWidth) : _body->sizeHint().height())
                             : 0;
    return {cardWidth, std::max(height, 120)};
}

void DayReviewDialog::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    if (_confettiLayer) {
        // The layer is outside the layout, so its geometry has to follow the card by hand, and
        // raising keeps it above the content.
        _confettiLayer->setGeometry(rect());
        _confettiLayer->raise();
    }
}

// Replaces the whole content from the current fields. Widgets obtained earlier through the getters
// belong to the old content, so callers must fetch them again after setInputs or setShowTrades.
void DayReviewDialog::rebuild()
{
    if (_content) {
        layout()->removeWidget(_content);
        // This can run inside the clicked signal of the trades button, which is part of the old
        // content. Deleting that content directly here would destroy the button while it is still
        // emitting.
        retireWidget(_content);
    }
    if (_confettiLayer) {
        retireWidget(_confettiLayer);
        _confettiLayer = nullptr;
    }
    // These widgets are created only under conditions further down, so they are reset here;
    // otherwise they could point into the retired content. The others are assigned on every
    // rebuild.
    _tradeTiles.clear();
    _focusHeading = nullptr;
    _focus = nullptr;
    _tradesButton = nullptr;

    const QColor tone = velkTone(this, accent());
    const bool winning = _review.winning();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("day-review-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    _close = new QPushButton(body);
    _close->setObjectName(QStringLiteral("day-review-close"));
    _close->setToolTip(QStringLiteral("Close day review"));
    _close->setAccessibleName(QStringLiteral("Close day review"));
    _close->setIcon(glyphIcon(icons::x, themeOf(this).scheme.onSurface));
    setButtonKind(_close, ButtonKind::text);
    _close->setAutoDefault(true);
    connect(_close, &QPushButton::clicked, this, &DayReviewDialog::closeRequested);
    top->addWidget(_close);
    column->addLayout(top);

    _badge = new DayReviewBadge(winning, _review.losing(), accent(), body);
    column->addWidget(_badge, 0, Qt::AlignHCenter);
    _title = reviewText(_review.title(), body, TextRole::headlineSmall);
    _title->setObjectName(QStringLiteral("day-review-title"));
    _title->setAlignment(Qt::AlignCenter);
    column->addWidget(_title);
    const QDate date = QDate::fromString(_day, QStringLiteral("yyyy-MM-dd"));
    // A day that does not parse is shown as the raw string instead of an empty line.
    _date = reviewText(date.isValid() ? QLocale().toString(date, QStringLiteral("dddd, MMMM d, yyyy")) : _day, body,
                       TextRole::bodySmall);
    _date->setObjectName(QStringLiteral("day-review-date"));
    _date->setAlignment(Qt::AlignCenter);
    column->addWidget(_date);
    _net = new FittedText(netText(_review.net(), _currency), body);
    _net->setObjectName(QStringLiteral("day-review-net"));
    _net->setColour(tone);
    _net->setFont(velkFont(themeOf(this), 28, 700));
    column->addWidget(_net);

    const int trades = int(_review.trades().size());
    // Three wins, one loss and no flat trade read "3 / 1 / 0". For an incomplete day the
    // placeholder stands in, so partial counts are not shown as the day's result.
    const QString split = _review.complete() ? QStringLiteral("%1 / %2 / %3")
                                                   .arg(_review.wins())
                                                   .arg(_review.losses())
                                                   .arg(_review.flat())
                                             : models::noText;
    const std::optional<double> volume = _review.volume();
    _tiles = new DayReviewTiles(
        {{QStringLiteral("Trades"), QString::number(trades)},
         {QStringLiteral("Win rate"), percent(_review.winRate())},
         {QStringLiteral("W / L / BE"), split},
         {QStringLiteral("Volume · lots"), volume ? QLocale::c().toString(*volume, 'f', 2) : models::noText}},
        accent(), body);
    column->addWidget(_tiles);

    // The message panel with its accent bar.
    auto* panel = new QWidget(body);
    panel->setObjectName(QStringLiteral("day-review-message"));
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->setSpacing(10);
    auto* bar = new QWidget(panel);
    bar->setFixedWidth(4);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, tone);
    bar->setPalette(barPalette);
    panelRow->addWidget(bar);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 8, 8, 8);
    _message = reviewText(_review.message(), panel);
    _message->setObjectName(QStringLiteral("day-review-message-text"));
    texts->addWidget(_message);
    // The hint appears together with the trades and only when the review has one; otherwise both
    // label pointers stay null.
    if (_showTrades && !_review.focus().isEmpty()) {
        _focusHeading = reviewText(QStringLiteral("YOUR NEXT REVIEW"), panel, TextRole::labelSmall);
        setTextColour(_focusHeading, tone);
        texts->addWidget(_focusHeading);
        _focus = reviewText(_review.focus(), panel);
        _focus->setObjectName(QStringLiteral("day-review-focus"));
        texts->addWidget(_focus);
    }
    panelRow->addLayout(texts, 1);
    column->addWidget(new GlassCard(panel, GlassCardOptions{.color = withAlpha(accent(), 0.08),
                                                            .padding = QMargins(0, 0, 0, 0)},
                                    body));

    // A day without trades gets neither button nor list, even while _showTrades is on. The switch
    // keeps its value and applies again once trades arrive.
    if (trades > 0) {
        _tradesButton = new QPushButton(_showTrades ? QStringLiteral("Hide trades") : QStringLiteral("Review trades"),
                                        body);
        _tradesButton->setObjectName(QStringLiteral("day-review-trades"));
        _tradesButton->setIcon(glyphIcon(icons::listFilter, themeOf(this).textButton.foreground));
        setButtonKind(_tradesButton, ButtonKind::text);
        _tradesButton->setAutoDefault(true);
        connect(_tradesButton, &QPushButton::clicked, this, [this] { setShowTrades(!_showTrades); });
        column->addWidget(_tradesButton, 0, Qt::AlignLeft);
        if (_showTrades) {
            for (const models::Trade& trade : _review.trades()) {
                auto* tile = new TradeTile(trade, _currency, body);
                _tradeTiles << tile;
                column->addWidget(tile);
            }
        }
    }
    if (_resource) {
        column->addWidget(new DataStamp(*_resource, true, body));
    }
    _continue = new QPushButton(QStringLiteral("Continue"), body);
    _continue->setObjectName(QStringLiteral("day-review-continue"));
    setButtonKind(_continue, ButtonKind::filled);
    _continue->setAutoDefault(true);
    const QColor fill = winning ? winningGreen : tone;
    // The selector matches the object name set above, so renaming the button means changing both.
    _continue->setStyleSheet(QStringLiteral("QPushButton#day-review-continue { background: %1; color: white; }")
                                 .arg(fill.name()));
    connect(_continue, &QPushButton::clicked, this, &DayReviewDialog::closeRequested);
    column->addWidget(_continue);

    // The body gets its layout and children before it is handed over; the scroll area then owns
    // it, so retiring _content covers the body too.
    scroll->setWidget(body);
    _body = body;
    _content = scroll;
    layout()->addWidget(_content);
    _content->show();
    if (winning) {
        // Only a winning day has a layer. It is sized, shown and raised by hand because no layout
        // manages it, and it has to lie above the scroll area just added.
        _confettiLayer = new DayReviewConfettiLayer(_confetti, this);
        _confettiLayer->setGeometry(rect());
        _confettiLayer->show();
        _confettiLayer->raise();
    }
}

// --------------------------------------------------------------------- sheet

DayReviewSheet::DayReviewSheet(QString day, QString key, workspace::VelkStore& store, QWidget* parent)
    : ThemedWidget(parent),
      _day(std::move(day)),
      _key(std::move(key)),
      _store(&store),
      _owner(store.owner()),
      _accountId(store.accountId()),
      _session(store.sessionGeneration())
{
    setObjectName(QStringLiteral("day-review-sheet"));
    setFocusPolicy(Qt::StrongFocus);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(24, 24, 24, 24);
    connect(&store, &workspace::VelkStore::changed, this, &DayReviewSheet::evaluate);
    // The signal reports only later changes, so the first panel is chosen here.
    evaluate();
}

// Compares the store with the values taken at construction. The null test comes first because the
// QPointer clears itself when the store is destroyed. Nothing is latched: if the same values hold
// again at a later change, the review is valid again.
bool DayReviewSheet::contextValid() const
{
    return _store && !_store->disposed() && (_store->signedIn() || _store->preview()) && _store->owner() == _owner
        && _store->accountId() == _accountId && _store->sessionGeneration() == _session;
}

QString DayReviewSheet::alertText() const { return _alert ? _alert->text() : QString(); }

// Chooses the panel from the store's present state. At most one of _dialog and _alert is set, and
// that pointer tells whether the right panel is already up and needs only new content.
void DayReviewSheet::evaluate()
{
    const bool valid = contextValid();
    std::shared_ptr<workspace::Resource> resource = valid ? _store->resource(_key) : nullptr;
    // With 401, 403 or 409 the figures are withdrawn even if the resource still holds data. With
    // another error, such as 500, existing data stays on display and the error's text appears only
    // when there is no data.
    const bool refused = resource && resource->error
        && (resource->error->status() == 401 || resource->error->status() == 403 || resource->error->status() == 409);
    if (valid && resource && resource->data && !refused) {
        const models::Performance performance = models::Performance::fromJson(*resource->data);
        QList<models::Trade> trades = performance.tradesOn(_day).toList();
        if (_dialog) {
            // Updating in place keeps the trades switch and the confetti state. A dialog built
            // after an alert starts afresh, with the trades hidden and its own confetti decision.
            _dialog->setInputs(performance.currency(), std::move(trades), performance.complete(), resource);
            return;
        }
        retireWidget(_panel);
        // Both live inside the panel just retired, so they are cleared before anything can use
        // them.
        _alert = nullptr;
        _alertClose = nullptr;
        _dialog = new DayReviewDialog(_day, performance.currency(), std::move(trades), performance.complete(),
                                      resource);
        connect(_dialog, &DayReviewDialog::closeRequested, this, &DayReviewSheet::closeRequested);
        _panel = new GlassCard(_dialog, GlassCardOptions{.key = QStringLiteral("day-review-card"),
                                                         .padding = QMargins(0, 0, 0, 0),
                                                         .radius = 18},
                               this);
        _panel->setMaximumWidth(520);
        // Centring leaves the panel at its own size instead of stretching it over the sheet, which
        // leaves the area around it that mousePressEvent treats as the barrier.
        _layout->addWidget(_panel, 0, Qt::AlignCenter);
        _panel->show();
        return;
    }
    QString text;
    // The lost context is tested first, since resource is then null and would otherwise read as
    // still loading.
    if (!valid) {
        text = QStringLiteral("Open History for the selected account.");
    } else if (resource && resource->error) {
        text = resource->error->message();
    } else {
        text = QStringLiteral("History is loading.");
    }
    if (_alert) {
        _alert->setText(text);
        return;
    }
    retireWidget(_panel);
    // The dialog was part of the retired panel; clearing the pointer makes the next usable data
    // build a new one.
    _dialog = nullptr;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    column->addWidget(reviewText(QStringLiteral("History details"), body, TextRole::titleLarge));
    _alert = reviewText(text, body);
    _alert->setObjectName(QStringLiteral("day-review-alert"));
    column->addWidget(_alert);
    _alertClose = new QPushButton(QStringLiteral("Close"), body);
    _alertClose->setObjectName(QStringLiteral("day-review-alert-close"));
    setButtonKind(_alertClose, ButtonKind::text);
    _alertClose->setAutoDefault(true);
    connect(_alertClose, &QPushButton::clicked, this, &DayReviewSheet::closeRequested);
    column->addWidget(_alertClose, 0, Qt::AlignRight);
    _panel = new GlassCard(body, GlassCardOptions{.key = QStringLiteral("day-review-alert-card")}, this);
    _panel->setMaximumWidth(400);
    _layout->addWidget(_panel, 0, Qt::AlignCenter);
    _panel->show();
}

void DayReviewSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void DayReviewSheet::mousePressEvent(QMouseEvent* event)
{
    // A press on the barrier around the card closes it.
    if (_panel && !_panel->geometry().contains(event->position().toPoint())) {
        Q_EMIT closeRequested();
        return;
    }
    ThemedWidget::mousePressEvent(event);
}

QCoro::Task<void> showDayReview(QWidget* context, QString day, QString key, workspace::VelkStore& store)
{
    // Without a context or a navigator the task completes at once and shows nothing.
    Navigator* navigator = context ? Navigator::rootOf(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    // The page builder keeps a guarded pointer, so a store destroyed before the page is built
    // yields an empty widget instead of a dangling reference.
    QPointer<workspace::VelkStore> held(&store);
    auto* route = new Route([day, key, held](QWidget* parent) -> QWidget* {
        if (!held) {
            return new QWidget(parent);
        }
        auto* sheet = new DayReviewSheet(day, key, *held, parent);
        QObject::connect(sheet, &DayReviewSheet::closeRequested, sheet, [sheet] {
            // The route is looked up when the close is requested, and that very route is popped
            // rather than whatever is on top.
            if (Route* own = routeOf(sheet); own && own->navigator())
                own->navigator()->popRoute(own);
        });
        sheet->setFocus();
        return sheet;
    });
    // The page below stays visible through the barrier, whose alpha of 0x8A is 138 of 255, about
    // 54 % black.
    route->setOpaque(false);
    route->setBarrierColor(QColor(0, 0, 0, 0x8A));
    navigator->push(route);
    if (QWidget* page = route->page()) {
        // Focus has to be in the sheet for Escape to reach keyPressEvent.
        page->setFocus();
    }
    QCoro::Task<QVariant> closing = routeResult(route);
    // The route's result value is dropped; callers learn only that the review has ended.
    co_await std::move(closing);
}

} // namespace velk::ui

#include "moc_day_review.cpp"
