/*
 * Shows the member whether their trader card is public and lets them change that. What the strip
 * says comes from two sources: the card last handed in, and the answer of a save made here, which
 * wins until a different card arrives. Title, sentence and buttons are all derived from those two
 * on each rebuild, so a change of state has to be followed by a rearrange. The buttons lead either
 * to the preview callback or to the settings window, whose answer flows back into the strip, then
 * to the owner's callback, then to a snack bar.
 */
#include "workspace/ui/trader_card_sharing/trader_card_sharing.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_card_sharing/trader_card_parts.h"
#include "workspace/ui/trader_card_sharing/trader_card_settings.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <QCoroTask>

namespace velk::ui {

namespace {

constexpr QRgb sharingTeal = 0xFF087D74;
constexpr QRgb sharingBlue = 0xFF2864ED;

// Falls back to the plain text colour when the scheme defines no variant, since an invalid QColor
// would not give the intended muted text.
QColor sharingMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

QColor sharingLine(const VelkTheme& theme) { return QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB); }

// The round badge: the glyph in its tone over a 12 % tint.
class SharingBadge final : public QWidget {
public:
    SharingBadge(char32_t glyph, QRgb tone, QWidget* parent) : QWidget(parent), _glyph(glyph), _tone(tone)
    {
        setFixedSize(34, 34);
    }

protected:
    // The theme is looked up on each paint, so the badge stores only its raw tone and takes on the
    // current theme whenever it is repainted.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tone = velkTone(themeOf(this), QColor::fromRgba(_tone));
        // The alpha goes on a copy; the glyph is drawn with the full tone on top of the faint
        // circle.
        QColor tint = tone;
        tint.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(QRectF(rect()));
        paintIcon(painter, QRectF(rect()), _glyph, tone, 16);
    }

private:
    char32_t _glyph;
    QRgb _tone;
};

// The key becomes the object name, by which the button can be found from outside. At most one
// button with a given key exists per build, as arrange() creates either the published pair or the
// single publish button.
QPushButton* sharingAction(const QString& label, const QString& key, bool filled, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setFixedHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    setButtonKind(button, filled ? ButtonKind::filled : ButtonKind::outlined);
    return button;
}

} // namespace

// A null card becomes an empty object, so _card can be dereferenced everywhere without a test. An
// empty object has no "published" field and therefore counts as not offered.
TraderCardSharing::TraderCardSharing(workspace::VelkStore* store, std::shared_ptr<const Json> card,
                                     std::function<void()> onChanged, std::function<void()> onPreview, QWidget* parent)
    : AdaptiveWidget(parent), _store(store), _card(card ? std::move(card) : std::make_shared<const Json>(Json::object())),
      _onChanged(std::move(onChanged)), _onPreview(std::move(onPreview))
{
    setObjectName(QStringLiteral("trader-card-sharing"));
    rearrange(true);
}

// Reads are told apart by pointer, not by content: an equal card in a new pointer still drops the
// saved answer. Passing null makes a fresh empty object each time, so it also counts as another
// read.
void TraderCardSharing::setCard(std::shared_ptr<const Json> card)
{
    if (!card)
        card = std::make_shared<const Json>(Json::object());
    // Another read replaces what a save here had told; the same read keeps it.
    if (card == _card)
        return;
    _card = std::move(card);
    _saved.reset();
    rearrange(true);
}

// Only a real boolean counts; a missing or null "published" means there is no publishing to offer.
// This looks at the card alone, so a saved answer never changes it.
bool TraderCardSharing::offered() const { return models::field(*_card, "published").is_boolean(); }

bool TraderCardSharing::published() const
{
    return models::isTrue(_saved ? *_saved : *_card, "published");
}

// After a save the service's own "show" list is used; before one, the parts are inferred from what
// the card carries. Either way the result holds only catalogue keys, each once per catalogue
// entry.
QStringList TraderCardSharing::shows() const
{
    QStringList keys;
    if (_saved) {
        keys = traderCardShown(models::field(*_saved, "show"));
    } else {
        const Json& card = models::field(*_card, "card");
        // The object test comes first because a card that is absent or null has no keys to look
        // up.
        auto has = [&](std::string_view key) { return card.is_object() && card.contains(key); };
        const Json& broker = models::field(card, "broker");
        // The curve counts by its key alone, whatever its value, while the parts below need a
        // value of the right type. For example, a card with "curve": null, "pnl": {} and "broker":
        // "" yields curve and pnl, but not broker.
        if (has("curve"))
            keys << QStringLiteral("curve");
        if (models::field(card, "days").is_array())
            keys << QStringLiteral("activity");
        if (models::field(card, "markets").is_array())
            keys << QStringLiteral("markets");
        if (models::field(card, "pnl").is_object())
            keys << QStringLiteral("pnl");
        if (models::field(card, "balance").is_object())
            keys << QStringLiteral("balance");
        if ((broker.is_string() && !broker.get_ref<const std::string&>().empty()) || models::number(broker))
            keys << QStringLiteral("broker");
    }
    // In catalogue order.
    QStringList ordered;
    for (const TraderCardPart& part : traderCardParts()) {
        if (keys.contains(part.key))
            ordered << part.key;
    }
    return ordered;
}

QString TraderCardSharing::title() const
{
    if (!offered())
        return {};
    return published() ? QStringLiteral("Published") : QStringLiteral("Private");
}

QString TraderCardSharing::sentence() const
{
    if (!offered())
        return QStringLiteral("Only you see your trader card.");
    if (!published())
        return QStringLiteral("Only you see your trader card. Publish it to show it on your profile.");
    // shows() lets through only keys found in the catalogue, which is what allows the part to be
    // dereferenced here without a test. With no parts the sentence simply ends after "profile".
    QStringList words;
    for (const QString& key : shows())
        words << traderCardPart(key)->word;
    QString text = QStringLiteral("Velk members see your trader card on your profile");
    if (!words.isEmpty())
        text += QStringLiteral(", with your ") + traderCardListed(words);
    return text + QStringLiteral(".");
}

// Rebuilds the whole content from the current state; arrangement 1 is the single row, any other
// value the narrow form with the actions underneath.
void TraderCardSharing::arrange(int arrangement)
{
    // Deleting the old content takes its labels, buttons and their connections with it, so
    // pointers to them must not be kept across a rebuild.
    delete _content;
    const VelkTheme& theme = themeOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    outer->addWidget(_content);
    // Without an offer there is just a lock and one line, with no buttons; paintEvent() leaves out
    // the frame by the same test.
    if (!offered()) {
        auto* row = new QHBoxLayout(_content);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(6);
        row->addWidget(new IconGlyph(icons::lock, 12, sharingMuted(theme), _content));
        QLabel* line = plainLabel(sentence(), _content);
        line->setObjectName(QStringLiteral("trader-card-sharing-sentence"));
        line->setFont(velkFont(theme, 12));
        setTextColour(line, sharingMuted(theme));
        row->addWidget(line, 1);
        update();
        return;
    }
    const bool open = published();
    auto* badge = new SharingBadge(open ? icons::eye : icons::lock, open ? sharingTeal : sharingBlue, _content);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* heading = plainLabel(title(), _content);
    heading->setObjectName(QStringLiteral("trader-card-visibility"));
    heading->setFont(velkFont(theme, 14, 700));
    setTextColour(heading, theme.scheme.onSurface);
    words->addWidget(heading);
    QLabel* line = plainLabel(sentence(), _content);
    line->setObjectName(QStringLiteral("trader-card-sharing-sentence"));
    line->setWordWrap(true);
    line->setFont(velkFont(theme, 12));
    setTextColour(line, sharingMuted(theme));
    words->addWidget(line);

    // One row keeps the actions side by side; the narrow form wraps them.
    auto* actions = new QWidget(_content);
    // The casts give both branches one common type; the lines below use only what QLayout itself
    // provides.
    QLayout* wrap = arrangement == 1 ? static_cast<QLayout*>(new QHBoxLayout(actions))
                                     : static_cast<QLayout*>(new WrapLayout(actions, 8));
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->setSpacing(8);
    if (open) {
        QPushButton* look = sharingAction(QStringLiteral("View as others"), QStringLiteral("trader-card-preview"), false,
                                          actions);
        connect(look, &QPushButton::clicked, this, &TraderCardSharing::preview);
        wrap->addWidget(look);
        QPushButton* change = sharingAction(QStringLiteral("Change"), QStringLiteral("trader-card-settings"), false,
                                            actions);
        // The returned task is dropped here: a QCoro task starts at once and runs on without its
        // handle.
        connect(change, &QPushButton::clicked, this, [this] { settings(); });
        wrap->addWidget(change);
    } else {
        QPushButton* publish = sharingAction(QStringLiteral("Publish"), QStringLiteral("trader-card-settings"), true,
                                             actions);
        connect(publish, &QPushButton::clicked, this, [this] { settings(); });
        wrap->addWidget(publish);
    }

    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    if (arrangement == 1) {
        // Room for the buttons' whole frames.
        actions->setMinimumHeight(40);
        top->addWidget(badge, 0, Qt::AlignVCenter);
        top->addLayout(words, 1);
        top->addWidget(actions, 0, Qt::AlignVCenter);
        column->addLayout(top);
    } else {
        top->addWidget(badge, 0, Qt::AlignTop);
        top->addLayout(words, 1);
        column->addLayout(top);
        auto* under = new QHBoxLayout;
        // The indent is the badge's width plus the row's spacing, 34 + 12 = 46, so the actions
        // start under the text rather than under the badge.
        under->setContentsMargins(46, 0, 0, 0);
        under->addWidget(actions, 1);
        column->addLayout(under);
    }
    // The frame is painted by this widget, not by the content, and depends on offered(), so it is
    // repainted along with the rebuild.
    update();
}

void TraderCardSharing::paintEvent(QPaintEvent*)
{
    if (!offered())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    painter.setPen(QPen(sharingLine(theme), 1));
    painter.setBrush(theme.scheme.surface);
    // The half-pixel inset centres the 1 px line on the outermost pixels; on the bare rect half of
    // it would fall outside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void TraderCardSharing::preview()
{
    if (VelkSnackBar* showing = VelkSnackBar::showing(this))
        showing->dismiss();
    if (_onPreview)
        _onPreview();
}

// Runs as a coroutine: it suspends while the settings window is open, and everything after the
// wait must allow for the widget having gone or changed meanwhile.
QCoro::Task<void> TraderCardSharing::settings()
{
    if (!_store)
        co_return;
    // The guarded pointer turns null if the widget is destroyed during the wait.
    QPointer<TraderCardSharing> self(this);
    if (VelkSnackBar* showing = VelkSnackBar::showing(this))
        showing->dismiss();
    QCoro::Task<std::optional<Json>> opening = openTraderCardSettings(this, *_store);
    const std::optional<Json> answer = co_await std::move(opening);
    // The guard is tested first, as isVisible() would touch a destroyed widget. No answer means
    // the window was closed without a save, and the strip stays as it was.
    if (!self || !answer || !isVisible())
        co_return;
    // The answer is stored before the rebuild and the callback, so both the new content and
    // anything the owner reads back reflect the save.
    _saved = answer;
    rearrange(true);
    if (_onChanged)
        _onChanged();
    if (VelkSnackBar* showing = VelkSnackBar::showing(this))
        showing->dismiss();
    // The message is taken from the local answer, not from published(), because the callback may
    // hand in a new card and so clear _saved.
    VelkSnackBar::show(this, models::isTrue(*answer, "published") ? QStringLiteral("Your trader card is published.")
                                                                    : QStringLiteral("Your trader card is private."));
}

} // namespace velk::ui

#include "moc_trader_card_sharing.cpp"
