/*
 * Builds the rows of controls above a feed and paints the custom ones by hand. The bars take their
 * data and callbacks in the constructor, lay out child widgets and hand user actions back through
 * std::function; an empty function leaves a control disabled or, for the face, a plain picture.
 * feedStarts makes the list of invitations, which the compose bar or the post bar passes on to
 * FeedStartTiles, and a clicked tile returns its whole FeedStart. The bars do not change their own
 * selection, so another chosen tab needs a newly built bar.
 */
#include "workspace/ui/feed/timeline/quenzar_feed_bars.h"

#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// One post topic, offered as a pill in the compose bar and as a quick button in the wide post bar.
// topic is both the word passed to onCompose and the tail of the widget's object name, so changing
// it changes both.
struct BarTopic {
    const char* topic;
    const char* label;
    char32_t icon;
    QRgb color;
};

// The order here is the order on screen. The texts go through QString::fromLatin1, so characters
// outside Latin-1 would come out wrong.
constexpr BarTopic barTopics[] = {
    {"idea", "Trade idea", 0xE1C2, 0xFF2864ED},
    {"journal", "Trade journal", 0xE596, 0xFF1495A0},
    {"question", "Question", 0xE082, 0xFFBF8A39},
};

// One start tile: the tinted rounded surface, the icon square, the title
// and the note.
class StartTile final : public QAbstractButton {
public:
    StartTile(FeedStart start, bool live, QWidget* parent)
        : QAbstractButton(parent)
        , _start(std::move(start))
    {
        setObjectName(QStringLiteral("feed-start-") + _start.id);
        setAccessibleName(_start.title);
        setToolTip(_start.note);
        // A disabled button emits no clicked signal, so a tile built without a start callback is
        // shown but does nothing.
        setEnabled(live);
        setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const FeedColours colours = FeedColours::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = QColor::fromRgb(_start.color);
        QColor fill = colour;
        fill.setAlphaF(colours.dark ? 0.13 : 0.06);
        QColor edge = colour;
        edge.setAlphaF(colours.dark ? 0.38 : 0.26);
        // Half a pixel inwards puts the one-pixel outline on pixel centres, which keeps it sharp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 10, 10);
        const QRectF square(12, 12, 30, 30);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(square, 9, 9);
        paintIcon(painter, square, _start.icon, Qt::white, 16);
        // The text starts at 50, which is the icon square's bottom edge at 42 plus 8. In a tile
        // 126 high this leaves 68 pixels for title and note together.
        const QRect text = rect().adjusted(12, 50, -10, -8);
        painter.setPen(colours.ink);
        painter.setFont(feedPixelFont(13, QFont::Bold));
        const QFontMetrics titleMetrics(painter.font());
        // The title is measured with wrapping first because the note's position depends on how
        // many lines it takes.
        const QRect title = titleMetrics.boundingRect(text, Qt::TextWordWrap, _start.title);
        // At most two title lines count. A longer title is cut by the drawing rectangle instead of
        // running into the note.
        const int titleHeight = std::min(title.height(), titleMetrics.lineSpacing() * 2);
        painter.drawText(QRect(text.left(), text.top(), text.width(), titleHeight), Qt::TextWordWrap, _start.title);
        painter.setPen(colours.muted);
        painter.setFont(feedPixelFont(11));
        const QFontMetrics noteMetrics(painter.font());
        // Starts 2 pixels below the space the title took, so a one-line title pulls the note up.
        // What goes past two lines is clipped.
        painter.drawText(QRect(text.left(), text.top() + titleHeight + 2, text.width(), noteMetrics.lineSpacing() * 2),
                         Qt::TextWordWrap, _start.note);
    }

private:
    FeedStart _start;
};

// The face, as a round button "feed-own-face" when it opens something.
QWidget* faceView(workspace::VelkStore* store, const FeedMemberFace& face, int size, std::function<void()> onFace,
                  QWidget* parent)
{
    const QString name = face.name.isEmpty() ? QStringLiteral("Trader") : face.name;
    // Created without a parent; one of the two paths below gives it an owner, either the row's
    // widget or the button around it.
    auto* view = new FeedFace(store, name, face.owner, size, face.photo, face.avatar, face.frame);
    if (!onFace) {
        view->setParent(parent);
        return view;
    }
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("feed-own-face"));
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    // Half the size as radius makes a circle: 40 gives 20px and 38 gives 19px.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; padding: 0; }").arg(size / 2));
    view->setParent(button);
    // The face covers the whole button, so without this it would be the first to get the clicks
    // meant for the button.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->move(0, 0);
    // The button is also the connection's context, so the callback is dropped together with it.
    QObject::connect(button, &QToolButton::clicked, button, std::move(onFace));
    return button;
}

// A fully rounded prompt box in the hairline colour with muted text.
QPushButton* promptBox(const QString& text, const QString& key, int height, std::function<void()> onTap,
                       QWidget* parent)
{
    // The colours are written into the style sheet as text, so the box keeps those in force when
    // it was built.
    const FeedColours colours = FeedColours::of(parent);
    auto* prompt = new QPushButton(text, parent);
    prompt->setObjectName(key);
    prompt->setFixedHeight(height);
    prompt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    prompt->setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Cursor and enabled state have to be read from onTap before it is moved into the connection
    // below.
    prompt->setEnabled(bool(onTap));
    // One arg call fills in all three values: the line colour, half the height as radius (40 gives
    // 20) and the muted colour, which serves both the text and the hover border.
    prompt->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: 1px solid %1;"
                                         " border-radius: %2px; color: %3; background: transparent; font-size: 14px; }"
                                         "QPushButton:hover { border-color: %3; }")
                              .arg(colours.line.name(), QString::number(height / 2), colours.muted.name()));
    if (onTap)
        QObject::connect(prompt, &QPushButton::clicked, prompt, std::move(onTap));
    return prompt;
}

// "You post as <name>" with the founder badge.
QWidget* postAsLine(const QString& name, bool owner, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = feedLabel(QStringLiteral("You post as ") + name, QStringLiteral("feed-post-as"), line, true);
    // Without wrapping the name stays on one line beside the badge.
    label->setWordWrap(false);
    row->addWidget(label);
    if (owner)
        row->addWidget(new FeedOwnerBadge(17, line));
    row->addStretch(1);
    return line;
}

// Binds a topic to the compose callback. An empty callback gives an empty function back, not a
// lambda that would fail when called, so callers can test the result to decide whether a control
// is enabled.
std::function<void()> composeWith(const std::function<void(const QString&)>& onCompose, const QString& topic)
{
    if (!onCompose)
        return {};
    // Both are captured by copy because the function outlives the constructor that asked for it.
    return [onCompose, topic] { onCompose(topic); };
}

} // namespace

QFont feedPixelFont(int pixels, QFont::Weight weight)
{
    QFont font;
    // A size in pixels fits the pixel geometry of the painting code, where a size in points would
    // vary with the screen's DPI.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// --- Start tiles ---------------------------------------------------------------------

std::vector<FeedStart> feedStarts(bool levels, bool pnl, bool trades)
{
    // With all switches on the list is pnl, position, result, idea, question. With all off it
    // still holds idea and question, so the result is never empty, and a bar without tiles must be
    // given an empty vector by its caller.
    std::vector<FeedStart> starts;
    if (pnl)
        starts.push_back({QStringLiteral("pnl"), 0xE60C, 0xFF0A9D78, QStringLiteral("Share my P&L"),
                          QStringLiteral("Today, this month or all time"), QStringLiteral("journal"),
                          QStringLiteral("pnl")});
    // One switch brings two entries that share the start value "trade" and differ in topic: idea
    // for an open position, journal for a closed result.
    if (trades) {
        starts.push_back({QStringLiteral("position"), 0xE142, 0xFF7B3FE4, QStringLiteral("Link my open position"),
                          QStringLiteral("Velk follows it live"), QStringLiteral("idea"), QStringLiteral("trade")});
        starts.push_back({QStringLiteral("result"), 0xE373, 0xFFD9732B, QStringLiteral("Share a win or a loss"),
                          QStringLiteral("A closed trade, verified"), QStringLiteral("journal"),
                          QStringLiteral("trade")});
    }
    // This entry and the next leave start empty and name a topic alone. levels changes the note
    // and nothing else.
    starts.push_back({QStringLiteral("idea"), 0xE1C2, 0xFF2864ED, QStringLiteral("Post an idea"),
                      levels ? QStringLiteral("Direction, entry, stop, target")
                             : QStringLiteral("What you see in the market"),
                      QStringLiteral("idea"), QString()});
    starts.push_back({QStringLiteral("question"), 0xE082, 0xFFBF8A39, QStringLiteral("Ask a question"),
                      QStringLiteral("Members answer"), QStringLiteral("question"), QString()});
    return starts;
}

// The strip is created without a parent because the scroll area takes ownership of it in
// setWidget. The tiles sit on the strip without a layout, and place sets their geometry.
FeedStartTiles::FeedStartTiles(std::vector<FeedStart> starts, std::function<void(const FeedStart&)> onStart,
                               QWidget* parent)
    : QWidget(parent)
    , _starts(std::move(starts))
    , _strip(new QWidget)
    , _scroller(new QScrollArea(this))
{
    setObjectName(QStringLiteral("feed-start-tiles"));
    setFixedHeight(rowHeight);
    _scroller->setFrameShape(QFrame::NoFrame);
    _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroller->setWidget(_strip);
    _scroller->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches automatic background filling on for the widget it is
    // given. Called earlier, this would be undone and the strip would cover what lies behind it.
    _strip->setAutoFillBackground(false);
    for (const FeedStart& start : _starts) {
        auto* tile = new StartTile(start, bool(onStart), _strip);
        // The entry is copied into the lambda, so a click hands on the full FeedStart without
        // looking it up by index.
        if (onStart)
            connect(tile, &QAbstractButton::clicked, this, [onStart, start] { onStart(start); });
        _tiles.append(tile);
    }
    // Gives the tiles a geometry before the first resize event arrives.
    place();
}

// Shares the width out among the tiles, between minTile and maxTile. Five tiles need 5 * 118 + 4 *
// 8 = 622 pixels: at 621 the answer is the scrolling width 138, at 622 it is 118, and at 1200 the
// share of 233 is held to 200.
int FeedStartTiles::tileWidth(int count, int width)
{
    // Also keeps the division below from dividing by zero.
    if (count <= 0)
        return 0;
    const int gaps = (count - 1) * gap;
    if (width < count * minTile + gaps)
        return scrollTile;
    return std::min((width - gaps) / count, maxTile);
}

void FeedStartTiles::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void FeedStartTiles::place()
{
    const int count = int(_tiles.size());
    const int width = this->width();
    const int gaps = std::max(0, count - 1) * gap;
    // The same test as in tileWidth, so _inRow agrees with the width chosen there. With no tiles
    // it is true.
    _inRow = width >= count * minTile + gaps;
    const int tile = tileWidth(count, width);
    _scroller->setGeometry(rect());
    // Five scrolling tiles give a strip of 5 * 138 + 32 = 722 pixels, which goes past a narrower
    // viewport and can be scrolled. In a row, rounding down leaves a few pixels free: a width of
    // 640 gives tiles of 121 and a strip of 637.
    _strip->setFixedSize(std::max(0, count * tile + gaps), rowHeight);
    for (int i = 0; i < count; ++i)
        _tiles[i]->setGeometry(i * (tile + gap), 0, tile, rowHeight);
}

// --- Compose bar -------------------------------------------------------------------------

FeedComposeBar::FeedComposeBar(workspace::VelkStore* store, FeedMemberFace face, std::function<void()> onFace,
                               std::function<void(const QString&)> onCompose, std::vector<FeedStart> starts,
                               std::function<void(const FeedStart&)> onStart, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-compose-bar"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* first = new QHBoxLayout;
    // A face with a frame gets four pixels more distance from the prompt.
    first->setSpacing(face.frame ? 14 : 10);
    first->addWidget(faceView(store, face, 40, std::move(onFace), body));
    first->addWidget(promptBox(promptText, QStringLiteral("feed-compose-prompt"), 40,
                               composeWith(onCompose, QStringLiteral("idea")), body),
                     1);
    auto* newPost = new QPushButton(glyphIcon(0xE13D, Qt::white), QStringLiteral("New post"), body);
    newPost->setObjectName(QStringLiteral("feed-new-post"));
    newPost->setEnabled(bool(onCompose));
    newPost->setFixedHeight(40);
    const QColor blue = velkTone(parent ? parent : this, QColor::fromRgb(0xFF2864ED));
    newPost->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                          " padding: 0 16px; font-weight: 600; }"
                                          "QPushButton:disabled { background: %2; }")
                               .arg(blue.name(), blue.lighter(150).name()));
    // Does the same as a click on the prompt box: both open the composer with the topic idea. An
    // empty function tests false, and then nothing is connected.
    if (auto tap = composeWith(onCompose, QStringLiteral("idea")))
        connect(newPost, &QPushButton::clicked, this, tap);
    first->addWidget(newPost);
    column->addLayout(first);
    // Without starts the bar shows one small pill per topic; with starts the tiles take their
    // place under a heading row. The name line appears in both forms unless the name is empty.
    if (starts.empty()) {
        auto* pills = new QWidget(body);
        auto* wrap = new WrapLayout(pills, 8);
        for (const BarTopic& topic : barTopics)
            wrap->addWidget(new FeedPill(topic.icon, QString::fromLatin1(topic.label), QColor::fromRgb(topic.color),
                                         composeWith(onCompose, QString::fromLatin1(topic.topic)),
                                         QStringLiteral("feed-compose-") + QString::fromLatin1(topic.topic)));
        if (!face.name.isEmpty())
            wrap->addWidget(postAsLine(face.name, face.owner, pills));
        column->addWidget(pills);
    } else {
        auto* head = new QWidget(body);
        auto* wrap = new WrapLayout(head, 8);
        auto* lead = new QWidget(head);
        auto* leadRow = new QHBoxLayout(lead);
        leadRow->setContentsMargins(0, 0, 0, 0);
        leadRow->setSpacing(6);
        auto* seal = new QLabel(lead);
        // Rendered at the widget's pixel ratio, so the icon is not scaled up on dense screens.
        seal->setPixmap(iconPixmap(0xE412, 16, feedSealTone(parent ? parent : this), devicePixelRatioF()));
        leadRow->addWidget(seal);
        auto* title = feedLabel(QStringLiteral("Start something"), QStringLiteral("feed-start-title"), lead);
        title->setWordWrap(false);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        leadRow->addWidget(title);
        wrap->addWidget(lead);
        if (!face.name.isEmpty())
            wrap->addWidget(postAsLine(face.name, face.owner, head));
        column->addWidget(head);
        // Starting from a tile needs the composer, so without onCompose the tiles get no callback
        // either and come up disabled. starts is moved away here and must not be read afterwards.
        column->addWidget(new FeedStartTiles(std::move(starts), onCompose ? std::move(onStart) : nullptr, body));
    }
    auto* card = new GlassCard(body, {}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    recolourFeedLabels(this);
}

// --- Post bar ---------------------------------------------------------------------------------

QString FeedPostBar::prompt(const QString& name, bool wide)
{
    // Trimming comes first, since with a leading space the first section would be empty. "  Ana
    // Maria " gives "Ana", while a name of blanks gives an empty word and so the general question.
    const QString first = name.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    if (wide && !first.isEmpty())
        return QStringLiteral("What are you seeing, ") + first + QLatin1Char('?');
    return QStringLiteral("What are you seeing?");
}

FeedPostBar::FeedPostBar(workspace::VelkStore* store, FeedMemberFace face, bool wide, std::function<void()> onFace,
                         std::function<void(const QString&)> onCompose, std::function<void()> onPhoto,
                         std::function<void()> onVideo, std::vector<FeedStart> starts,
                         std::function<void(const FeedStart&)> onStart, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-post-bar-card"));
    const QWidget* context = parent ? parent : this;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    // The callback is moved but the face is passed by reference, as its name is still needed for
    // the prompt.
    first->addWidget(faceView(store, face, 38, std::move(onFace), body));
    QPushButton* promptButton =
        promptBox(prompt(face.name, wide), QStringLiteral("feed-post-bar"), 38, composeWith(onCompose, QStringLiteral("idea")), body);
    promptButton->setAccessibleName(QStringLiteral("Write a post"));
    first->addWidget(promptButton, 1);

    // A quick action before it has a shape. The list is built once, and makeButton turns each
    // entry into either a round icon or a labelled button.
    struct Quick {
        QString key;
        char32_t icon;
        QString label;
        QColor colour;
        std::function<void()> action;
    };
    // Order on screen: photo, video, then the topics. Photo and video drop out when their
    // callbacks are empty, while the three topics depend on the width alone, so a narrow bar has
    // at most two buttons and a wide one at most five.
    QList<Quick> quick;
    if (onPhoto)
        quick.append({QStringLiteral("feed-quick-photo"), icons::image, QStringLiteral("Photo"),
                      velkTone(context, QColor::fromRgb(0xFF087D74)), onPhoto});
    if (onVideo)
        quick.append({QStringLiteral("feed-quick-video"), 57765, QStringLiteral("Video"),
                      velkTone(context, QColor::fromRgb(0xFF8B7BFF)), onVideo});
    if (wide)
        for (const BarTopic& topic : barTopics)
            quick.append({QStringLiteral("feed-quick-") + QString::fromLatin1(topic.topic), topic.icon,
                          QString::fromLatin1(topic.label), velkTone(context, QColor::fromRgb(topic.color)),
                          composeWith(onCompose, QString::fromLatin1(topic.topic))});
    // Capturing by reference holds because the lambda is used within this constructor alone. The
    // connections copy the action, so they do not depend on the local list.
    auto makeButton = [&](const Quick& item, bool round, QWidget* holder) {
        auto* button = new QToolButton(holder);
        button->setObjectName(item.key);
        button->setIcon(glyphIcon(item.icon, item.colour));
        button->setAccessibleName(item.label);
        button->setToolTip(item.label);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        // Photo and video are also off while there is no onCompose, even though their own callback
        // exists.
        button->setEnabled(bool(onCompose) && bool(item.action));
        if (item.action)
            connect(button, &QToolButton::clicked, this, item.action);
        // The circle of 38 matches the height of the face and the prompt, which share its row.
        if (round) {
            QColor tint = item.colour;
            tint.setAlphaF(0.12);
            button->setFixedSize(38, 38);
            button->setIconSize(QSize(18, 18));
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 19px; background: rgba(%1,%2,%3,%4); }")
                                      .arg(tint.red())
                                      .arg(tint.green())
                                      .arg(tint.blue())
                                      .arg(tint.alphaF()));
        } else {
            button->setText(item.label);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIconSize(QSize(16, 16));
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px 8px; color: %1; font-weight: 600; }")
                                      .arg(item.colour.name()));
        }
        return button;
    };
    // Narrow puts the buttons in the same row as the face and the prompt. Wide gives them a row of
    // their own below a one-pixel rule, where they can wrap.
    if (!wide) {
        for (const Quick& item : quick)
            first->addWidget(makeButton(item, true, body));
        column->addLayout(first);
    } else {
        column->addLayout(first);
        auto* rule = new QFrame(body);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(FeedColours::of(context).line.name()));
        column->addWidget(rule);
        auto* row = new QWidget(body);
        auto* wrap = new WrapLayout(row, 4);
        for (const Quick& item : quick)
            wrap->addWidget(makeButton(item, false, row));
        column->addWidget(row);
    }
    // Same rule as in the compose bar: without onCompose the tiles are built disabled.
    if (!starts.empty())
        column->addWidget(new FeedStartTiles(std::move(starts), onCompose ? std::move(onStart) : nullptr, body));
    auto* card = new GlassCard(body, {}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

// --- Scope tabs ------------------------------------------------------------------------------

namespace {

// A text tab whose chosen state is fixed when it is built. A click is reported through the signal
// but does not move the underline by itself.
class ScopeTab final : public QAbstractButton {
public:
    ScopeTab(const QString& label, const QString& key, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , _selected(selected)
    {
        setObjectName(key);
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        // Measured with the same font that paintEvent uses, plus 12 pixels on each side. If the
        // two fonts differed, the text would no longer fit its margins.
        setFixedWidth(QFontMetrics(feedPixelFont(14, QFont::DemiBold)).horizontalAdvance(label) + 24);
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const FeedColours colours = FeedColours::of(this);
        QPainter painter(this);
        painter.setFont(feedPixelFont(14, QFont::DemiBold));
        painter.setPen(_selected ? colours.ink : colours.muted);
        // The bottom two pixels are left to the underline, and the text sits at the same height
        // whether or not the tab is chosen.
        painter.drawText(rect().adjusted(0, 0, 0, -2), Qt::AlignCenter, text());
        if (_selected)
            painter.fillRect(QRect(0, height() - 2, width(), 2), velkTone(colours.dark, QColor::fromRgb(0xFF2864ED)));
    }

private:
    bool _selected;
};

// Draws a line along its bottom edge and is the parent of the tabs. Children are painted after
// their parent, so in a row 40 high the chosen tab's underline at 38 and 39 covers the line at 39.
class HairlineRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), FeedColours::of(this).line);
    }
};

} // namespace

FeedScopeTabs::FeedScopeTabs(bool following, std::function<void(bool)> onFollowing, std::function<void()> onFind,
                             bool wide, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-scope-tabs"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* line = new HairlineRow(this);
    outer->addWidget(line);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // false stands for Everyone and true for Following, so comparing with following marks exactly
    // one tab. A click on the tab already chosen is reported as well.
    for (const bool meaning : {false, true}) {
        auto* tab = new ScopeTab(meaning ? QStringLiteral("Following") : QStringLiteral("Everyone"),
                                 meaning ? QStringLiteral("feed-following") : QStringLiteral("feed-everyone"),
                                 meaning == following, line);
        if (onFollowing)
            connect(tab, &QAbstractButton::clicked, this, [onFollowing, meaning] { onFollowing(meaning); });
        row->addWidget(tab);
    }
    row->addStretch(1);
    const FeedColours colours = FeedColours::of(parent ? parent : this);
    // Wide gives a labelled box and narrow a bare icon. Both carry the object name "feed-search",
    // so a lookup or a style rule by that name finds either form.
    if (wide) {
        auto* search = new QPushButton(glyphIcon(icons::search, colours.muted), QStringLiteral("Find traders"), line);
        search->setObjectName(QStringLiteral("feed-search"));
        search->setFixedSize(196, 32);
        search->setCursor(Qt::PointingHandCursor);
        search->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border: 1px solid %1;"
                                             " border-radius: 16px; color: %2; background: transparent; }")
                                  .arg(colours.line.name(), colours.muted.name()));
        search->setEnabled(bool(onFind));
        if (onFind)
            connect(search, &QPushButton::clicked, this, onFind);
        row->addWidget(search, 0, Qt::AlignVCenter);
    } else {
        auto* search = new QToolButton(line);
        search->setObjectName(QStringLiteral("feed-search"));
        search->setIcon(glyphIcon(icons::search, colours.muted));
        search->setToolTip(QStringLiteral("Find traders"));
        search->setAccessibleName(QStringLiteral("Find traders"));
        search->setAutoRaise(true);
        search->setEnabled(bool(onFind));
        if (onFind)
            connect(search, &QToolButton::clicked, this, onFind);
        row->addWidget(search, 0, Qt::AlignVCenter);
    }
}

// --- Head line -------------------------------------------------------------------------------

FeedHeadLine::FeedHeadLine(bool live, bool wide, QList<QWidget*> actions, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("feed-head-line"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = feedLabel(wide ? QStringLiteral("Stories") : QStringLiteral("Feed"), QStringLiteral("feed-head-title"), this);
    title->setWordWrap(false);
    title->setFont(feedPixelFont(wide ? 18 : 20, QFont::Bold));
    row->addWidget(title);
    if (wide) {
        auto* note = feedLabel(QStringLiteral("gone after 24 hours"), QStringLiteral("feed-head-note"), this, true);
        note->setWordWrap(false);
        row->addWidget(note);
    }
    // false picks the form without a capsule, whose tone follows the theme.
    if (live)
        row->addWidget(new FeedLiveMark(false, this));
    // The stretch separates the title group from the actions, which end up at the right edge in
    // list order.
    row->addStretch(1);
    // The actions change owner here: this line becomes their parent and deletes them with itself.
    // The entries must not be null.
    for (QWidget* action : actions) {
        action->setParent(this);
        row->addWidget(action);
    }
    recolourFeedLabels(this);
}

} // namespace velk::ui

#include "moc_quenzar_feed_bars.cpp"
