/*
 * Builds the profile card as one stack of widgets: a cover with the picture over its lower edge,
 * the name and its sub line, the bio, the chips and, on the member's own page, the buttons and
 * counters. The card holds a single Body, which stores the current inputs and turns them into
 * widgets in one pass, arrange. That pass runs again when the width crosses the wide limit, when
 * setInputs finds a visible difference, or when another theme applies. Each pass deletes the
 * widgets of the one before, so a label or button obtained from the accessors must not be kept
 * across a rebuild.
 */
#include "workspace/ui/trader_profile/trader_profile_head.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_card/trader_card.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile/trader_card_view.h"
#include "workspace/ui/trader_profile_head/profile_head.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// A theme may leave onSurfaceVariant unset; the plain text colour then stands in, so that muted
// text is not drawn with an invalid colour.
QColor headerMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

QColor headerLine(const VelkTheme& theme) { return QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB); }

// The header's own avatar palette, which differs from the chat's.
QColor headerAvatar(const QString& word)
{
    // An unknown word falls through to the last line and gets the same blue as "blue" itself, so a
    // new palette word needs its own branch here.
    if (word == QLatin1String("violet"))
        return QColor::fromRgba(0xFF8154D2);
    if (word == QLatin1String("teal"))
        return QColor::fromRgba(0xFF1495A0);
    if (word == QLatin1String("amber"))
        return QColor::fromRgba(0xFFBF8A39);
    return QColor::fromRgba(0xFF2864ED);
}

// The padding is zero so that the cover can reach the card's edges; arrange sets the inner margins
// row by row. The radius of 8 goes together with the corner cut in clipCover and should change
// with it.
GlassCardOptions headerOptions()
{
    GlassCardOptions options;
    options.key = QStringLiteral("trader-profile-header");
    options.padding = QMargins(0, 0, 0, 0);
    options.radius = 8;
    return options;
}

// Font and colour are resolved from the parent's theme once, at creation. A later theme does not
// reach them from here, which is why the body is built again for it.
QLabel* headerText(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent,
                   qreal spacing = 0)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(velkFont(themeOf(parent), pixelSize, weight, spacing));
    setTextColour(label, colour);
    return label;
}

// A counter: the value over its label, a button when it has a tap.
class HeaderCounter final : public QWidget {
public:
    HeaderCounter(const QString& value, const QString& label, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap))
    {
        const VelkTheme& theme = themeOf(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 6, 4, 6);
        column->setSpacing(3);
        _value = headerText(value, 20, 700, theme.scheme.onSurface, this, -0.4);
        _value->setAlignment(Qt::AlignCenter);
        column->addWidget(_value);
        auto* caption = new ElidedText(label, this);
        caption->setFont(velkFont(theme, 11));
        caption->setColour(headerMuted(theme));
        column->addWidget(caption, 0, Qt::AlignHCenter);
        // Without a callback the counter is a plain display: no hand cursor here, and the release
        // handler below does nothing.
        if (_onTap)
            setCursor(Qt::PointingHandCursor);
    }

    QLabel* value() const { return _value; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it. The rect check lets a user cancel the tap by dragging off the counter.
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    QLabel* _value;
    std::function<void()> _onTap;
};

class HeaderHairline final : public QWidget {
public:
    explicit HeaderHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // Unlike the labels, the line looks its colour up at each paint, so it needs no rebuild to
    // follow the theme.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), headerLine(themeOf(this))); }
};

// The invitation to write a bio, a tappable accent line.
class BioInvitation final : public QLabel {
public:
    BioInvitation(std::function<void()> onTap, QWidget* parent)
        : QLabel(QStringLiteral("Add a short bio: how you trade and what you share."), parent), _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("profile-bio-invite"));
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (_onTap && event->button() == Qt::LeftButton)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// The header's content, laid out again when it crosses the wide width or its
// inputs change.
class TraderProfileHeader::Body final : public AdaptiveWidget {
public:
    explicit Body(TraderProfileHeaderInputs inputs, QWidget* parent = nullptr)
        : AdaptiveWidget(parent), inputs(std::move(inputs))
    {
        setObjectName(QStringLiteral("trader-profile-header-body"));
        // The first build is asked for in this constructor's body, once the inputs and the default
        // members are set. From the base constructor the virtual arrange of this class could not
        // be reached yet.
        rearrange(true);
    }

    void rebuild() { rearrange(true); }

    TraderProfileHeaderInputs inputs;
    int builds = 0;
    bool wide = false;
    // Guarded pointers, because these widgets belong to the content that each build deletes. They
    // turn null by themselves, and edit and open stay null on a header that is not the member's
    // own, as no buttons are made there.
    QPointer<QLabel> name;
    QPointer<QLabel> handle;
    QPointer<QPushButton> edit;
    QPointer<QPushButton> open;
    // The value label of each counter by its key, such as "trades". Keys outlive the labels they
    // point to, so arrange clears the table by hand.
    QHash<QString, QPointer<QLabel>> numbers;
    QStringList chips;

protected:
    // The limit itself counts as wide: 720 gives arrangement 1, 719 gives 0.
    int arrangementFor(int width) const override { return width >= TraderProfileHeader::wideFrom ? 1 : 0; }
    void arrange(int arrangement) override;
    // Built again when a theme of its own comes: the colours are taken at
    // build time.
    void applyTheme() override
    {
        // Themes are compared by address, so being told of the theme already in use costs no
        // rebuild. Before the first build _builtFor is null and there is nothing to redo.
        if (_builtFor && _builtFor != &themeOf(this))
            rearrange(true);
    }
    // The cover is clipped whenever its own size changes: the body's size
    // alone says nothing of it, as the cover takes its width from the
    // layout only once the card is laid out (after a first show, a rebuild
    // or a "Retry profile"), and a mask cut at its first width would keep
    // it narrow.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _cover && event->type() == QEvent::Resize)
            clipCover();
        // The event is passed on in either case; the filter watches the cover's resize without
        // consuming it.
        return AdaptiveWidget::eventFilter(watched, event);
    }

private:
    // The cover follows the card's rounded top corners.
    void clipCover()
    {
        // The cover may be gone with the old content, or may not have a width yet; a mask cut at
        // width 0 would hide it.
        if (!_cover || _cover->width() <= 0)
            return;
        QPainterPath shape;
        // The shape runs 8 pixels past the cover's lower edge so that its lower rounding falls
        // outside and only the top corners are cut. For a cover 150 high the shape ends at 158 and
        // its lower curve begins at 151, just below the visible part.
        shape.addRoundedRect(QRectF(0, 0, _cover->width(), _cover->height() + 8), 7, 7);
        _cover->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

    QPointer<QWidget> _cover;
    QPointer<QWidget> _content;
    const VelkTheme* _builtFor = nullptr;
};

// Builds the whole header for one arrangement, 1 being wide. All widgets made here are children of
// _content, so deleting that one widget clears the previous build. The order of the blocks is the
// order on screen, except for the picture, which is placed by hand at the end.
void TraderProfileHeader::Body::arrange(int arrangement)
{
    ++builds;
    // Set before any widget is made, since the sizes, margins, texts and the place of the buttons
    // below depend on it.
    wide = arrangement == 1;
    delete _content;
    numbers.clear();
    chips.clear();
    const VelkTheme& theme = themeOf(this);
    _builtFor = &theme;
    const TraderProfileHeaderInputs& in = inputs;
    const bool own = in.own;
    const int coverHeight = wide ? 150 : 112;
    const int pictureSize = wide ? 104 : 84;
    const int side = wide ? 24 : 16;

    QString shownName = models::textValue(in.profile, "name", QString());
    // The public name wins. Without one, the member's own page falls back to the account name and
    // then to "Your profile", while another trader is shown as "Trader".
    if (shownName.isEmpty())
        shownName = own ? models::textValue(in.member, "name", QStringLiteral("Your profile")) : QStringLiteral("Trader");
    const QString handleText = models::textValue(in.profile, "handle", QString());
    const QString bio = models::textValue(in.profile, "bio", QString());
    const QColor avatar = headerAvatar(models::textValue(in.profile, "avatar", QStringLiteral("blue")));
    QStringList links;
    if (const Json& list = models::field(in.profile, "links"); list.is_array()) {
        for (const Json& link : list) {
            // Entries that are not strings are skipped, as converting them would throw.
            if (link.is_string())
                links << QString::fromStdString(link.get<std::string>());
        }
    }
    auto mediaPath = [&](std::string_view key) { return models::textValue(in.profile, key, QString()); };
    // The founder's mark and the worn decorations are tied to the member's own header; on any
    // other they are dropped here even if the inputs carry them.
    const bool owner = own && in.authorBadge == QLatin1String("owner");
    const std::optional<workspace::FeedWear> wear = own ? in.wear : std::nullopt;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    outer->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The cover, with the generated art when no cover is set.
    auto* cover = new TraderCover(in.store, avatar, shownName + QStringLiteral("@") + handleText, mediaPath("cover"),
                                  _content);
    cover->setFixedHeight(coverHeight);
    column->addWidget(cover);
    _cover = cover;
    // The filter and _cover are in place before the layout first gives the cover its width, so
    // that this resize reaches clipCover.
    cover->installEventFilter(this);

    // The name block beside the picture, sharing its row with the buttons
    // when wide.
    auto* nameRow = new QHBoxLayout;
    // The picture is not part of the layout, so the left margin keeps its place free: 104 + 24 +
    // 20 = 148 when wide, 84 + 16 + 14 = 114 when narrow.
    nameRow->setContentsMargins(pictureSize + side + (wide ? 20 : 14), wide ? 14 : 10, side, 0);
    nameRow->setSpacing(0);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    std::vector<workspace::FeedLook> tags = wear ? wear->tags : std::vector<workspace::FeedLook>{};
    auto* nameLine = new ProfileNameLine(shownName, tags, false, false, true, _content);
    nameLine->setObjectName(QStringLiteral("profile-head-name-line"));
    // The first label found inside the name line is taken as the name. It is checked for null, and
    // nameLabel() returns null if there is none.
    name = nameLine->findChild<QLabel*>();
    if (name) {
        name->setObjectName(QStringLiteral("profile-head-name"));
        name->setFont(velkFont(theme, wide ? 26 : 21, 700, -0.6));
    }
    names->addWidget(nameLine);
    QStringList sub;
    if (!handleText.isEmpty())
        sub << QStringLiteral("@") + handleText;
    else if (in.profileLoaded)
        sub << (own ? QStringLiteral("No public handle yet") : QStringLiteral("Trader"));
    else if (!in.profileFailed)
        sub << QStringLiteral("Reading the profile\u2026");
    // The join month is shown for the member's own page, and a missing, zero or negative creation
    // time gives none.
    if (const std::optional<double> created = models::number(in.member, "created_at"); own && created && *created > 0)
        sub << QStringLiteral("Joined ") + locale().toString(models::cambodiaFromMillis(*created), QStringLiteral("MMM yyyy"));
    handle = headerText(sub.join(QStringLiteral(" \u00B7 ")), 13, 400, headerMuted(theme), _content);
    handle->setObjectName(QStringLiteral("profile-head-handle"));
    names->addWidget(handle);
    // Without a handle there is no public page to show: the button below is
    // off, and this line says how to turn it on.
    if (own && in.profileLoaded && handleText.isEmpty()) {
        QLabel* hint = headerText(QStringLiteral("Create a public handle in Edit profile to enable your creator page."),
                                  11, 400, headerMuted(theme), _content);
        hint->setObjectName(QStringLiteral("profile-head-handle-hint"));
        hint->setWordWrap(true);
        names->addWidget(hint);
    }
    auto* nameBox = new QWidget(_content);
    nameBox->setLayout(names);
    // The lower half of the picture hangs below the cover, and this height keeps the next block
    // clear of it. When wide, the picture ends at 98 + 104 = 202, while the row reaches at least
    // 150 + 14 + 60 = 224; when narrow, 154 against 172.
    nameBox->setMinimumHeight(pictureSize / 2 + 8);
    names->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(nameBox, 1, Qt::AlignTop);

    // Makes both buttons but leaves placing them to the caller. It runs once per build of an own
    // header: beside the name when wide, or in a row under the chips when narrow.
    auto makeButtons = [&](QWidget* parent) {
        open = new QPushButton(wide ? QStringLiteral("View public profile") : QStringLiteral("Public profile"), parent);
        open->setObjectName(QStringLiteral("profile-head-public"));
        open->setIcon(glyphIcon(icons::eye, theme.scheme.onSurface));
        open->setIconSize(QSize(15, 15));
        setButtonKind(open, ButtonKind::outlined);
        open->setEnabled(bool(inputs.onPublic));
        // The callback is read from the inputs at the click, not copied at build time, so one
        // replaced by setInputs without a rebuild is still the one called. The edit button works
        // the same way.
        connect(open, &QPushButton::clicked, this, [this] {
            if (inputs.onPublic)
                inputs.onPublic();
        });
        edit = new QPushButton(QStringLiteral("Edit profile"), parent);
        edit->setObjectName(QStringLiteral("profile-head-edit"));
        edit->setIcon(glyphIcon(icons::notebookPen, theme.scheme.onPrimary));
        edit->setIconSize(QSize(15, 15));
        setButtonKind(edit, ButtonKind::filled);
        edit->setEnabled(bool(inputs.onEdit));
        connect(edit, &QPushButton::clicked, this, [this] {
            if (inputs.onEdit)
                inputs.onEdit();
        });
    };
    if (own && wide) {
        makeButtons(_content);
        nameRow->addSpacing(16);
        nameRow->addWidget(open, 0, Qt::AlignTop);
        nameRow->addSpacing(10);
        nameRow->addWidget(edit, 0, Qt::AlignTop);
    }
    column->addLayout(nameRow);

    // The bio (or the invitation to write one) and the chips.
    auto* about = new QVBoxLayout;
    about->setContentsMargins(side, 16, side, 0);
    about->setSpacing(12);
    if (!bio.isEmpty()) {
        QLabel* words = headerText(bio, 14, 400, theme.scheme.onSurface, _content);
        words->setObjectName(QStringLiteral("profile-head-bio"));
        words->setWordWrap(true);
        // Limits the length of the text lines on a very wide card.
        words->setMaximumWidth(720);
        about->addWidget(words);
    } else if (own && in.profileLoaded) {
        // Offered once the profile is loaded and its bio is known to be empty; while reading or
        // after a failure an invitation could be wrong, as a bio may exist.
        auto* invite = new BioInvitation(inputs.onEdit, _content);
        invite->setFont(velkFont(theme, 13));
        setTextColour(invite, velkTone(theme, QColor::fromRgba(0xFF2864ED)));
        about->addWidget(invite);
    }
    auto* chipBox = new QWidget(_content);
    auto* chipWrap = new WrapLayout(chipBox, 7);
    chipWrap->setContentsMargins(0, 0, 0, 0);
    // Adds the widget and records its label together, so that chips() keeps the order seen on
    // screen. Use it for each new chip: the emptiness check below relies on that list.
    auto addChip = [&](QWidget* chip, const QString& label) {
        chipWrap->addWidget(chip);
        chips << label;
    };
    platform::UrlOpener* opener = UrlOpenerScope::of(this);
    for (const QString& link : links) {
        auto* tag = new ProfileLinkTag(link, opener, chipBox);
        addChip(tag, tag->label());
    }
    if (owner) {
        addChip(new ProfileTag(icons::verified, QStringLiteral("Founder"), feedSealTone(theme.dark), chipBox),
                QStringLiteral("Founder"));
    } else if (own) {
        const QString role = models::textValue(in.member, "role", QString()) == QLatin1String("admin")
                                 ? QStringLiteral("Administrator")
                                 : QStringLiteral("Velk member");
        addChip(new ProfileTag(icons::shieldCheck, role, std::nullopt, chipBox), role);
    }
    // The trading chips need at least one trade; an own card without trades shows just its links
    // and role.
    if (own && in.card && in.card->trades() >= 1) {
        const workspace::TraderCard& card = *in.card;
        if (!card.markets().isEmpty()) {
            const workspace::TraderMarket& top = card.markets().first();
            // The first market in the card's list is the one named. A share of 0.5 already reads
            // "Mostly", while 0.49 reads "Trades".
            const QString words =
                (top.share >= 0.5 ? QStringLiteral("Mostly ") : QStringLiteral("Trades ")) + top.symbol;
            addChip(new ProfileTag(icons::candlestickChart, words, avatar, chipBox), words);
        }
        if (const std::optional<QString> style = card.style()) {
            const char32_t glyph = *style == QLatin1String("Manual trader") ? icons::crosshair : icons::bot;
            addChip(new ProfileTag(glyph, *style, avatar, chipBox), *style);
        }
        // A single winning day is not called a run; the chip starts at "2 winning days running".
        if (const qint64 run = card.currentStreak(); run > 1) {
            const QString words = QString::number(run) + QStringLiteral(" winning days running");
            addChip(new ProfileTag(icons::flame, words, QColor::fromRgba(0xFFD9732B), chipBox), words);
        }
    }
    // This happens on another trader's header without links, since an own header has at least its
    // role chip. Leaving the empty box out avoids the layout spacing it would add under the bio.
    if (chips.isEmpty())
        delete chipBox;
    else
        about->addWidget(chipBox);
    column->addLayout(about);

    // Too narrow for the name row, the buttons get a row of their own and share its width equally.
    if (own && !wide) {
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(side, 16, side, 0);
        buttons->setSpacing(10);
        makeButtons(_content);
        buttons->addWidget(open, 1);
        buttons->addWidget(edit, 1);
        column->addLayout(buttons);
    }

    if (own) {
        column->addSpacing(18);
        column->addWidget(new HeaderHairline(_content));
        auto* counters = new QHBoxLayout;
        counters->setContentsMargins(wide ? 24 : 4, 14, wide ? 24 : 4, 14);
        counters->setSpacing(0);
        // The key serves twice: with "profile-" before it as the counter's object name, and bare
        // as the key under which number() finds the value label. Changing one changes both
        // lookups.
        auto addCounter = [&](const QString& key, const QString& value, const QString& label,
                              std::function<void()> onTap = {}) {
            auto* counter = new HeaderCounter(value, label, std::move(onTap), _content);
            counter->setObjectName(QStringLiteral("profile-") + key);
            numbers.insert(key, counter->value());
            counters->addWidget(counter, 1);
        };
        // Without a card the three trading counters still appear, with the no-value text, so that
        // the row keeps its shape while the figures are unread.
        const workspace::TraderCard* card = in.card.get();
        addCounter(QStringLiteral("trades"), card ? QString::number(card->trades()) : models::noText,
                   QStringLiteral("Trades"));
        addCounter(QStringLiteral("winRate"), card ? _percent(card->winRate()) : models::noText,
                   QStringLiteral("Win rate"));
        addCounter(QStringLiteral("days"), card ? QString::number(card->tradingDays()) : models::noText,
                   wide ? QStringLiteral("Trading days") : QStringLiteral("Days"));
        // A plus sign marks a count that is only a lower bound: 20 posts with more to come read
        // "20+".
        addCounter(QStringLiteral("posts"),
                   in.posts ? QString::number(*in.posts) + (in.morePosts ? QStringLiteral("+") : QString())
                            : models::noText,
                   QStringLiteral("Posts"));
        addCounter(QStringLiteral("likes"), in.likes ? QString::number(*in.likes) : models::noText,
                   QStringLiteral("Likes"));
        // Follower counts differ from the counters above: with no value the counter is left out
        // altogether, and number() then returns null for its key.
        if (in.followers)
            addCounter(QStringLiteral("followers"), QString::number(*in.followers), QStringLiteral("Followers"),
                       inputs.openFollowers);
        if (in.following)
            addCounter(QStringLiteral("following"), QString::number(*in.following), QStringLiteral("Following"),
                       inputs.openFollowing);
        column->addLayout(counters);
    } else {
        // With no counters to end the card, this gap keeps the last line off its lower edge.
        column->addSpacing(20);
    }

    // The picture stands over the cover's lower edge, over everything else.
    QWidget* mark = nullptr;
    if (own) {
        mark = new ProfilePictureMark(owner);
        mark->setObjectName(owner ? QStringLiteral("profile-owner-mark") : QStringLiteral("profile-approved-mark"));
    }
    auto* picture = new ProfilePicture(in.store, shownName, mediaPath("photo"), avatar, pictureSize,
                                       wear ? wear->frame : std::nullopt, mark, _content);
    picture->setObjectName(QStringLiteral("profile-head-picture"));
    // Centres the picture on the cover's lower edge. The cover starts at the top of _content, so
    // its height is also the y of that edge: 150 - 52 = 98 when wide, 112 - 42 = 70 when narrow.
    picture->move(side, coverHeight - pictureSize / 2);
    picture->raise();
    // Applies the new layout at once instead of waiting for a later layout event.
    if (QLayout* built = layout())
        built->activate();
}

// ---- TraderProfileHeader ------------------------------------------------------

TraderProfileHeader::TraderProfileHeader(TraderProfileHeaderInputs inputs, QWidget* parent)
    : GlassCard(nullptr, headerOptions(), parent)
{
    // The store and the motion flag are read before the inputs are moved into the body; afterwards
    // the local copy can no longer be relied on.
    workspace::VelkStore* store = inputs.store;
    const bool moving = inputs.own && inputs.wear;
    _body = new Body(std::move(inputs));
    // Worn decorations move only on the member's own header.
    setChild(moving ? static_cast<QWidget*>(new FeedDecorMotion(_body, store ? &store->timers() : nullptr, nullptr))
                    : static_cast<QWidget*>(_body));
}

// Takes new inputs and rebuilds only on a visible difference, which spares the widgets when a page
// hands in the same data again. A new input that shows in the header must join the comparison, or
// its change will not appear.
void TraderProfileHeader::setInputs(TraderProfileHeaderInputs inputs)
{
    // A reference to the stored inputs, not a copy, so the comparison has to be finished before
    // they are overwritten below.
    const TraderProfileHeaderInputs& was = _body->inputs;
    // Only what is shown decides a rebuild; the callbacks are taken anyway.
    const bool same = models::sameJson(was.profile, inputs.profile) && was.profileLoaded == inputs.profileLoaded
                      && was.profileFailed == inputs.profileFailed
                      && models::sameJson(was.member, inputs.member) && was.own == inputs.own
                      && was.card == inputs.card && was.posts == inputs.posts && was.morePosts == inputs.morePosts
                      && was.likes == inputs.likes && was.authorBadge == inputs.authorBadge
                      && was.followers == inputs.followers && was.following == inputs.following
                      && was.store == inputs.store && was.wear == inputs.wear
                      && bool(was.onEdit) == bool(inputs.onEdit);
    _body->inputs = std::move(inputs);
    if (!same)
        _body->rebuild();
}

bool TraderProfileHeader::wide() const { return _body->wide; }
QLabel* TraderProfileHeader::nameLabel() const { return _body->name; }
QLabel* TraderProfileHeader::handleLabel() const { return _body->handle; }
QPushButton* TraderProfileHeader::editButton() const { return _body->edit; }
QPushButton* TraderProfileHeader::publicButton() const { return _body->open; }
QStringList TraderProfileHeader::chips() const { return _body->chips; }
int TraderProfileHeader::builds() const { return _body->builds; }

// A key without a counter yields an empty guarded pointer, hence null.
QLabel* TraderProfileHeader::number(const QString& key) const { return _body->numbers.value(key); }

} // namespace velk::ui

#include "moc_trader_profile_head.cpp"
