/*
 * Builds the cards that chat messages carry and the bubble that frames a shared post. Each card
 * paints only its own box; everything inside is child widgets in a layout, which is thrown away
 * and built again when the theme is applied or, for the fund card, when its read has changed.
 * chatShared() stacks quote, post card and words in one bubble of fixed width, while the fund card
 * takes its facts from a ChatFundReads object and listens for the end of its own read. The last
 * steps of a build hand presses over to the card and tell the outer layout that the height may
 * differ.
 */
#include "workspace/ui/chat/thread/chat_cards.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/thread/chat_fund_reads.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <tuple>

namespace velk::ui {

namespace {

// The cards answer presses as a whole (or not at all): their parts pass every
// press on, so the row's menu sees them too.
void cardPartsPassPresses(QWidget* card)
{
    // Run this after the last part is added: a widget added later would take the presses itself
    // and the card would miss them.
    for (QWidget* part : card->findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The height of a widget's layout at a width: through the layout's own
// height for width where a part wraps, else its natural height.
int cardHeightAt(const QWidget* card, int width)
{
    // A widget without a layout has no content yet and counts as 0 high, so a size hint asked
    // before the build does no harm.
    const QLayout* layout = card->layout();
    if (!layout) {
        return 0;
    }
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

// Empties a card so that it can be built again. Both the widgets and the layout must go: Qt does
// not install a second layout on a widget that still has one, so the new parts would never be
// arranged.
void clearCard(QWidget* card)
{
    // Direct children only, since deleting one also deletes everything below it. A recursive list
    // would hold pointers to parts that are already gone.
    for (QWidget* part : card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete part;
    }
    delete card->layout();
}

// Half-pixel sizes are set at the nearest whole pixel, the theme's fonts being
// pixel-sized.
QFont cardFont(const VelkTheme& theme, qreal pixels, int weight = 400, qreal letterSpacing = 0)
{
    // lround takes halves away from zero: 10.5 becomes 11, 11.5 becomes 12 and 12.5 becomes 13, so
    // 12.5 and 13 come out at the same size and differ only by weight or colour.
    return velkFont(theme, int(std::lround(pixels)), weight, letterSpacing);
}

// The line is returned without a parent; the layout it is added to gives it one. An empty key
// leaves the object name unset.
ElidedText* cardLine(const QString& text, const QFont& font, const QColor& colour, const QString& key = {})
{
    auto* line = new ElidedText(text);
    line->setFont(font);
    line->setColour(colour);
    if (!key.isEmpty()) {
        line->setObjectName(key);
    }
    return line;
}

// A chip of the post card: the text at 11 px, bold, 0.3 px apart, in a box of
// radius 6: filled (white on the colour) or outlined (the colour on itself at
// 12 %).
class ShareChip final : public QWidget {
public:
    ShareChip(const QString& text, const QColor& colour, bool filled, const QFont& font)
        : _text(text)
        , _colour(colour)
        , _filled(filled)
    {
        setFont(font);
        // Fixed both ways, so a row never stretches the chip and the box keeps hugging its text.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Measured with the font set in the constructor, which is also the one the painter starts
        // with. The extra 14 and 6 are the padding, 7 at each side and 3 above and below: a text
        // 40 wide and 13 high gives a chip of 54 by 19.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(_text) + 14, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(box, _filled ? _colour : withAlpha(_colour, 0.12));
        painter.setPen(_filled ? QColor(Qt::white) : _colour);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    QColor _colour;
    bool _filled;
};

void paintCardBox(QWidget* card, qreal radius)
{
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(card);
    // A pen 1 wide is centred on its path, so the box is drawn half a pixel inside the widget. At
    // a width of 250 the path runs from 0.5 to 249.5 and the outline fills whole pixels instead of
    // being cut at the edge.
    const QRectF box = QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.scheme.outline, 1));
    painter.setBrush(theme.scheme.surface);
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace

ChatShareTopic chatShareTopic(const QString& topic)
{
    // The comparison is exact: "Idea" with a capital or an empty topic ends at the last return as
    // a "Post".
    if (topic == QLatin1String("idea")) {
        return {QStringLiteral("Trade idea"), QColor::fromRgba(0xFF2864ED), icons::lightbulb};
    }
    if (topic == QLatin1String("journal")) {
        return {QStringLiteral("Trade journal"), QColor::fromRgba(0xFF1495A0), icons::notebookPen};
    }
    if (topic == QLatin1String("question")) {
        return {QStringLiteral("Question"), QColor::fromRgba(0xFFBF8A39), icons::circleHelp};
    }
    return {QStringLiteral("Post"), QColor::fromRgba(0xFF8157C8), icons::newspaper};
}

// --- The post card ------------------------------------------------------------------------

ChatShareCard::ChatShareCard(
    workspace::VelkStore* store, chat::ChatShare share, std::function<void()> onTap, QWidget* parent)
    : ThemedWidget(parent)
    , _store(store)
    , _share(std::move(share))
    , _onTap(std::move(onTap))
{
    // The member is asked, not the parameter, which has been moved from by now.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    // The card is built right away, so it has a layout before anyone asks for its height. The
    // members read by the build, above all _share, are set by the initialisers before this point.
    applyTheme();
}

int ChatShareCard::heightForWidth(int width) const
{
    return cardHeightAt(this, width);
}

// Fonts and colours are fixed in the parts when they are made, so applying a theme means building
// the whole card from _share again rather than recolouring it.
void ChatShareCard::applyTheme()
{
    clearCard(this);
    const VelkTheme& theme = themeOf(this);
    const QColor muted = theme.muted();
    const QColor green = velkTone(theme, QColor::fromRgba(0xFF087D74));
    const QColor red = velkTone(theme, QColor::fromRgba(0xFFC3465B));
    const ChatShareTopic topic = chatShareTopic(_share.topic);
    const QColor accent = velkTone(theme, topic.accent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    bool first = true;
    // Adds a part with a gap above it, except for the first. The gap belongs to the part that
    // follows, so a part left out takes its gap with it and never leaves a double space.
    const auto part = [&](QWidget* widget, int above = 8) {
        if (!first) {
            column->addSpacing(above);
        }
        first = false;
        column->addWidget(widget);
    };

    // Head: the author's avatar, name and the topic.
    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);
    headRow->addWidget(
        new ChatAvatar(_store, ChatAvatar::Look{.profile = _share.authorProfile(), .size = 26}), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    names->addWidget(
        cardLine(_share.author, cardFont(theme, 12.5, 700), theme.ink(), QStringLiteral("chat-post-author")));
    auto* topicRow = new QHBoxLayout;
    topicRow->setContentsMargins(0, 0, 0, 0);
    topicRow->setSpacing(4);
    auto* topicIcon = new IconGlyph(topic.icon, 12, accent);
    topicIcon->setObjectName(QStringLiteral("chat-post-topic-icon"));
    topicRow->addWidget(topicIcon, 0, Qt::AlignVCenter);
    topicRow->addWidget(cardLine(topic.label, cardFont(theme, 11.5), muted, QStringLiteral("chat-post-topic")), 1);
    names->addLayout(topicRow);
    headRow->addLayout(names, 1);
    part(head);

    // Chips: the symbol, the direction and the timeframe beside them.
    const bool longTrade = _share.direction == QLatin1String("long");
    const bool shortTrade = _share.direction == QLatin1String("short");
    // The row exists only for a symbol or a known direction. A timeframe just accompanies them:
    // given alone, it does not bring up the row.
    if (!_share.symbol.isEmpty() || longTrade || shortTrade) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("chat-post-chips"));
        auto* wrap = new WrapLayout(chips, 6);
        const QFont chipFont = cardFont(theme, 11, 700, 0.3);
        if (!_share.symbol.isEmpty()) {
            auto* symbol = new ShareChip(_share.symbol, theme.scheme.primary, false, chipFont);
            symbol->setObjectName(QStringLiteral("chat-post-symbol"));
            wrap->addWidget(symbol);
        }
        if (longTrade || shortTrade) {
            auto* side = new ShareChip(
                longTrade ? QStringLiteral("LONG") : QStringLiteral("SHORT"), longTrade ? green : red, true, chipFont);
            side->setObjectName(QStringLiteral("chat-post-direction"));
            wrap->addWidget(side);
        }
        if (!_share.timeframe.isEmpty()) {
            ElidedText* frame
                = cardLine(_share.timeframe, cardFont(theme, 11.5, 600), muted, QStringLiteral("chat-post-timeframe"));
            // As high as the chips, so that it sits on their middle.
            frame->setFixedHeight(QFontMetrics(chipFont).height() + 6);
            wrap->addWidget(frame);
        }
        part(chips);
    }

    // Levels: the ones given, side by side in equal shares.
    const std::array<std::tuple<QString, QString, QColor>, 3> levels{{
        {QStringLiteral("Entry"), _share.entry, theme.ink()},
        {QStringLiteral("Stop"), _share.stop, red},
        {QStringLiteral("Target"), _share.target, green},
    }};
    // Made without a parent and handed to the column only if it gets a level, so the empty case
    // below can simply delete it.
    auto* levelsBox = new QWidget;
    levelsBox->setObjectName(QStringLiteral("chat-post-levels"));
    auto* levelsRow = new QHBoxLayout(levelsBox);
    levelsRow->setContentsMargins(0, 0, 0, 0);
    levelsRow->setSpacing(8);
    for (const auto& [label, value, colour] : levels) {
        if (value.isEmpty()) {
            continue;
        }
        auto* level = new QWidget;
        // The key comes from the label, as in "chat-post-level-entry"; changing a label's text
        // changes the key too.
        level->setObjectName(QStringLiteral("chat-post-level-") + label.toLower());
        auto* stack = new QVBoxLayout(level);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(1);
        stack->addWidget(cardLine(label, cardFont(theme, 10.5), muted, QStringLiteral("chat-post-level-label")));
        stack->addWidget(cardLine(value, cardFont(theme, 13, 700), colour, QStringLiteral("chat-post-level-value")));
        // Equal stretch shares the width among the levels that are given. In the shared bubble the
        // card is 238 wide and its content 218, so two levels get (218 - 8) / 2 = 105 each and
        // three about 67, as far as their minimum widths allow.
        levelsRow->addWidget(level, 1);
    }
    // Adding an empty box would still cost the 8 px gap above it.
    if (levelsRow->count() > 0) {
        part(levelsBox);
    } else {
        delete levelsBox;
    }

    if (!_share.title.isEmpty()) {
        auto* title = new ClampedText(_share.title, 2);
        title->setObjectName(QStringLiteral("chat-post-title"));
        title->setFont(cardFont(theme, 13, 700));
        title->setColour(theme.ink());
        part(title);
    }
    if (!_share.text.isEmpty()) {
        auto* text = new ClampedText(_share.text, 3);
        text->setObjectName(QStringLiteral("chat-post-text"));
        text->setFont(cardFont(theme, 12.5));
        text->setColour(muted);
        text->setLineHeight(1.3);
        // Close under its title the text reads as one block with it; without a title it keeps the
        // usual distance from the part before.
        part(text, _share.title.isEmpty() ? 8 : 3);
    }
    if (_share.verified) {
        auto* verified = new QWidget;
        verified->setObjectName(QStringLiteral("chat-post-verified"));
        auto* row = new QHBoxLayout(verified);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new IconGlyph(icons::circleCheckBig, 13, green), 0, Qt::AlignVCenter);
        row->addWidget(cardLine(QStringLiteral("Verified trade"), cardFont(theme, 11.5), muted), 1);
        part(verified);
    }
    cardPartsPassPresses(this);
    // New fonts or parts can change the height, and the outer layout keeps its old measure until
    // it is told.
    updateGeometry();
}

void ChatShareCard::paintEvent(QPaintEvent*)
{
    paintCardBox(this, radius);
}

void ChatShareCard::mousePressEvent(QMouseEvent* event)
{
    // An accepted press makes the card receive the release as well. A refused one travels on to
    // the parent, so a right click reaches the row even on a tappable card, as does every press on
    // a card without a tap.
    _pressed = _onTap && event->button() == Qt::LeftButton;
    event->setAccepted(_pressed);
}

void ChatShareCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is cleared before anything else, because after the tap no member may be touched. A
    // release outside the card counts as a change of mind and does nothing.
    const bool pressed = std::exchange(_pressed, false);
    if (pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The tap may lead away from the thread and take this card with it.
        const std::function<void()> tap = _onTap;
        tap();
    }
}

// --- The shared-post bubble ------------------------------------------------------------------

namespace {

// The tinted box behind a shared post. It brings no content of its own: chatShared() installs the
// layout that its height is measured from.
class SharedBubble final : public QWidget {
public:
    static constexpr int widest = 250;

    SharedBubble(bool mine, QWidget* parent)
        : QWidget(parent)
        , _mine(mine)
    {
        setObjectName(QStringLiteral("chat-shared"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Always this wide: its height is that of its own width, whatever width
    // the row offers.
    QSize sizeHint() const override { return {widest, cardHeightAt(this, widest)}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Layouts then go by sizeHint(), where the height of the wrapped text at the fixed width is
    // already worked out.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 14, 14);
        // The tint is looked up at each paint, so the bubble needs no rebuild of its own when the
        // theme changes.
        painter.fillPath(box, chatTint(themeOf(this), _mine));
    }

private:
    bool _mine;
};

} // namespace

// Stacks the optional quote, the card and the optional words. All of them become children of the
// bubble, so deleting the bubble frees the whole message.
QWidget* chatShared(const ChatRowContext& context, const chat::ChatMessage& message, const chat::ChatShare& share,
    bool mine, QWidget* quote, QWidget* parent)
{
    auto* bubble = new SharedBubble(mine, parent);
    auto* column = new QVBoxLayout(bubble);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    if (quote) {
        quote->setParent(bubble);
        column->addWidget(quote);
    }
    std::function<void()> open;
    // The hook and the post's id are copied into the closure, as a tap can come long after the
    // caller's context and share are gone. Without a hook the closure stays empty, which is what
    // makes the card untappable.
    if (context.openPost) {
        open = [hook = context.openPost, post = share.postId] { hook(post); };
    }
    workspace::VelkStore* store = context.thread ? &context.thread->controller().store() : nullptr;
    auto* card = new ChatShareCard(store, share, std::move(open), bubble);
    card->setObjectName(QStringLiteral("chat-post-%1").arg(message.seq));
    column->addWidget(card);
    const QString words = message.words();
    if (!words.isEmpty()) {
        ChatWords* text = chatWords(context, words, message.mentions);
        text->setParent(bubble);
        auto* inset = new QVBoxLayout;
        // Together with the column's margin of 6 this sets the words 12 from the bubble's edges,
        // leaving them 250 - 24 = 226 px, while the card above gets 238.
        inset->setContentsMargins(6, 0, 6, 2);
        inset->addWidget(text);
        column->addLayout(inset);
    }
    return bubble;
}

// --- The fund application card ----------------------------------------------------------------

std::optional<ChatFundStatus> chatFundStatus(const QString& status)
{
    // The names must match exactly; for an unknown status the card shows its facts without a pill.
    // The two states that ended without an approval carry no icon.
    if (status == QLatin1String("pending")) {
        return ChatFundStatus{QStringLiteral("Waiting for approval"), FundTone::wait, icons::hourglass};
    }
    if (status == QLatin1String("approved")) {
        return ChatFundStatus{QStringLiteral("Approved"), FundTone::ok, icons::circleCheckBig};
    }
    if (status == QLatin1String("declined")) {
        return ChatFundStatus{QStringLiteral("Declined"), FundTone::end, std::nullopt};
    }
    if (status == QLatin1String("withdrawn")) {
        return ChatFundStatus{QStringLiteral("Withdrawn"), FundTone::quiet, std::nullopt};
    }
    return std::nullopt;
}

ChatFundCard::ChatFundCard(QString applicationId, QString time, ChatFundReads* load, QWidget* parent)
    : ThemedWidget(parent)
    , _applicationId(std::move(applicationId))
    , _time(std::move(time))
    , _load(load)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_load) {
        // The signal reports the end of any application's read, hence the check of the id. It is
        // connected before the first build, so a read cannot end unnoticed between the two.
        connect(_load, &ChatFundReads::finished, this, [this](const QString& id) {
            if (id == _applicationId) {
                rebuild();
            }
        });
    }
    applyTheme();
}

QSize ChatFundCard::sizeHint() const
{
    return {widest, cardHeightAt(this, widest)};
}

// Makes one row without a parent. The context widget serves only to find the theme, which is why
// this can be static.
QWidget* ChatFundCard::_fact(const QWidget* context, const QString& label, const QString& value)
{
    const VelkTheme& theme = themeOf(context);
    ElidedText* name = cardLine(label, cardFont(theme, 13), theme.muted(), QStringLiteral("chat-fund-fact-label"));
    name->setLineHeight(1.3);
    // Roboto's figures are tabular already: amounts line up without a font feature.
    auto* figure = new FittedText(value);
    figure->setObjectName(QStringLiteral("chat-fund-fact-value"));
    figure->setFont(cardFont(theme, 13, 700));
    figure->setColour(theme.ink());
    // A row in this card is 250 - 24 = 226 wide, so a share of 0.68 gives the value about 153 px
    // at the most.
    auto* row = new FundEnds(name, figure, valueShare, 10);
    row->setObjectName(QStringLiteral("chat-fund-fact"));
    row->layout()->setContentsMargins(0, 7, 0, 7);
    return row;
}

void ChatFundCard::applyTheme()
{
    // Without this the rebuild would find the stamp unchanged, stop early and keep the old theme's
    // colours.
    _stamp.clear();
    rebuild();
}

void ChatFundCard::rebuild()
{
    // With no reads object, or once it has been destroyed and the QPointer is null, there is no
    // read and the card shows just its heading.
    const std::optional<ChatFundReads::Read> read
        = _load ? std::optional<ChatFundReads::Read>(_load->read(_applicationId)) : std::nullopt;
    const QString stamp = chatFundStamp(read);
    // Skips the work when the read ended with nothing new to show. An empty _stamp means that a
    // build is due whatever the read says.
    if (!_stamp.isEmpty() && stamp == _stamp) {
        return;
    }
    _stamp = stamp;
    clearCard(this);
    const VelkTheme& theme = themeOf(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto* heading = new QWidget;
    auto* headRow = new QHBoxLayout(heading);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(10);
    headRow->addWidget(new FeatureIcon(QStringLiteral("Private fund"), icons::vault, 34), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    ElidedText* title = cardLine(QStringLiteral("Private fund application"), cardFont(theme, 13.5, 800), theme.ink(),
        QStringLiteral("chat-fund-title"));
    title->setLineHeight(1.25);
    titles->addWidget(title);
    if (!_time.isEmpty()) {
        titles->addWidget(cardLine(
            QStringLiteral("Sent ") + _time, cardFont(theme, 11.5), theme.muted(), QStringLiteral("chat-fund-sent")));
    }
    headRow->addLayout(titles, 1);
    column->addWidget(heading);

    // A read may exist without an application in it; then the heading stands alone, and a later
    // finished signal can still bring the facts.
    if (read && read->application) {
        const workspace::FundApplication& application = *read->application;
        QList<QWidget*> facts;
        // Only the name is dropped when empty. Amount, phone and Telegram keep their rows in any
        // case.
        if (!application.name.isEmpty()) {
            facts.append(_fact(this, QStringLiteral("Name"), application.name));
        }
        facts.append(_fact(this, QStringLiteral("Amount"), fundMoney(application.amountCents)));
        facts.append(_fact(this, QStringLiteral("Phone"), application.phone));
        facts.append(_fact(this, QStringLiteral("Telegram"), application.telegram));
        column->addSpacing(6);
        auto* rows = new FundRows(facts);
        rows->setObjectName(QStringLiteral("chat-fund-facts"));
        column->addWidget(rows);
        if (const std::optional<ChatFundStatus> status = chatFundStatus(application.status)) {
            auto* pill = new FundPill(status->text, status->tone, status->icon);
            pill->setObjectName(QStringLiteral("chat-fund-status"));
            column->addSpacing(8);
            column->addWidget(new FundFit(pill, Qt::AlignLeft | Qt::AlignVCenter));
        }
    }
    cardPartsPassPresses(this);
    // The card grows when the facts arrive under the heading, so the row has to ask for its size
    // again.
    updateGeometry();
}

void ChatFundCard::paintEvent(QPaintEvent*)
{
    paintCardBox(this, radius);
}

} // namespace velk::ui

#include "moc_chat_cards.cpp"
