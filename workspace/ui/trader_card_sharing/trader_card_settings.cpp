/*
 * Shows and saves who may see the member's trader card and which optional parts it carries. The
 * page reads the settings once into a reply, which stays the saved state, while the member's picks
 * live beside it; comparing the two decides whether there is anything to save. build() replaces
 * the whole body for the loading, failed and ready states, and sync() then copies the picks onto
 * whichever widgets exist. Reads and saves are coroutines, so each checks after its wait that the
 * page still lives and the same member is signed in. The opener wraps the page in a dialog and
 * hands back its answer.
 */
#include "workspace/ui/trader_card_sharing/trader_card_settings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/controls/busy_ring.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_card_sharing/trader_card_parts.h"
#include "workspace/ui/trader_social/trader_window.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <exception>
#include <memory>

namespace velk::ui {

namespace {

// The same path serves the read, with a card query, and the save, where the body's action names
// the change.
const QString settingsFeedPath = QStringLiteral("/api/quenzar-feed");
constexpr QRgb settingsBlue = 0xFF2864ED;
constexpr QRgb settingsTeal = 0xFF087D74;
constexpr QRgb settingsRed = 0xFFC3465B;

// Falls back to the full text colour when the scheme has no variant, so muted text never gets an
// invalid colour.
QColor settingsMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

QColor settingsLine(const VelkTheme& theme) { return QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB); }

QLabel* settingsText(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent,
                     qreal spacing = 0)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(velkFont(themeOf(parent), pixelSize, weight, spacing));
    setTextColour(label, colour);
    label->setWordWrap(true);
    return label;
}

// A section heading: capitals, muted, spaced.
QLabel* settingsHeading(const QString& text, QWidget* parent)
{
    QLabel* label = settingsText(text.toUpper(), 10, 600, settingsMuted(themeOf(parent)), parent, 1.8);
    label->setContentsMargins(4, 18, 4, 8);
    return label;
}

// A framed group: a hairline border of radius 14 with hairlines between its
// items.
class SettingsGroup final : public QWidget {
public:
    explicit SettingsGroup(QWidget* parent) : QWidget(parent)
    {
        _column = new QVBoxLayout(this);
        // The one pixel margin leaves room for the border, and the one pixel spacing for the lines
        // between items. Both are drawn by paintEvent, so the values must change together.
        _column->setContentsMargins(1, 1, 1, 1);
        _column->setSpacing(1);
    }

    void add(QWidget* item)
    {
        item->setParent(this);
        _column->addWidget(item);
        _items.append(item);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor line = settingsLine(themeOf(this));
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        // A one pixel pen is centred on its path, so the half pixel inset puts the stroke on whole
        // pixels and keeps it inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // Starts at the second item, as each line sits in the gap above its item. With two items
        // 50 high, the first fills 1 to 50, the second starts at 52 and the line is drawn at 51. A
        // deleted item leaves a null pointer and is skipped.
        for (qsizetype i = 1; i < _items.size(); ++i) {
            if (_items[i])
                painter.fillRect(QRectF(1, _items[i]->geometry().top() - 1, width() - 2, 1), line);
        }
    }

private:
    QVBoxLayout* _column;
    QList<QPointer<QWidget>> _items;
};

// One visibility choice: its glyph in a tinted circle, title and detail, and
// the selection mark.
class SettingsChoice final : public QWidget {
public:
    SettingsChoice(char32_t glyph, const QString& title, const QString& detail, QRgb tone, std::function<void()> onTap,
                   QWidget* parent)
        : QWidget(parent), _glyph(glyph), _tone(tone), _onTap(std::move(onTap))
    {
        const VelkTheme& theme = themeOf(parent);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        // The side margins keep the words clear of what paintEvent draws: the circle ends at 16 +
        // 32 = 48, leaving 12 before the text, and the mark starts 36 from the right edge, leaving
        // 10 after it.
        row->setContentsMargins(60, 12, 46, 12);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(settingsText(title, 14, 600, theme.scheme.onSurface, this));
        words->addWidget(settingsText(detail, 12, 400, settingsMuted(theme), this));
        row->addLayout(words, 1);
        setAccessibleName(title);
    }

    // Changes only the look. The page owns the choice and sets it from sync(), so a tap does not
    // select the row by itself.
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        const QColor tone = velkTone(theme, QColor::fromRgba(_tone));
        QColor tint = tone;
        tint.setAlphaF(_selected ? 0.14 : 0.06);
        const QRectF circle(16, (height() - 32) / 2.0, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(circle);
        // Set after the circle is painted, so while a save runs only the glyph and the mark fade.
        // The opacity holds for both icons below.
        if (!isEnabled())
            painter.setOpacity(0.6);
        paintIcon(painter, circle, _glyph, _selected ? tone : settingsMuted(theme), 16);
        const QRectF mark(width() - 36, (height() - 20) / 2.0, 20, 20);
        paintIcon(painter, mark, _selected ? icons::circleCheckBig : icons::circle,
                  _selected ? tone : settingsLine(theme), 20);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the row, so a press that is dragged off the row before
        // letting go changes nothing.
        if (isEnabled() && _onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    char32_t _glyph;
    QRgb _tone;
    std::function<void()> _onTap;
    bool _selected = false;
};

// A tag in a tone on a 12 % tint, rounded 20.
class SettingsTag final : public QLabel {
public:
    SettingsTag(const QString& text, QRgb tone, QWidget* parent) : QLabel(text, parent), _tone(tone)
    {
        setTextFormat(Qt::PlainText);
        setFont(velkFont(themeOf(parent), 11, 700));
        setContentsMargins(8, 2, 8, 2);
        setTextColour(this, velkTone(themeOf(parent), QColor::fromRgba(tone)));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = velkTone(themeOf(this), QColor::fromRgba(_tone));
        tint.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The painter must end before the base class opens its own on the same widget. The tint is
        // painted first so that the label's text lands on top of it.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QRgb _tone;
};

QWidget* settingsHairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget does not paint its palette's window colour unless this is on; without it the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, settingsLine(themeOf(parent)));
    line->setPalette(colours);
    return line;
}

// The text of an id or a login: a non-empty text, or a finite number's
// decimal digits.
QString settingsWord(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Whole numbers are written without a fraction, so an id sent as the number 42 becomes "42"
    // and can match an id held as text. The comparison makes sure the whole reading equals the
    // value; otherwise the general number text is used. Anything that is neither text nor number
    // ends up empty.
    if (const std::optional<qint64> whole = models::whole(value); whole && models::number(value) == double(*whole))
        return QString::number(*whole);
    return models::numberText(value).value_or(QString());
}

} // namespace

// ---- TraderCardSettingsPage ---------------------------------------------------

TraderCardSettingsPage::TraderCardSettingsPage(workspace::VelkStore& store, bool windowed, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _windowed(windowed), _owner(store.owner())
{
    // The owner is taken at construction and not updated later: current() compares against it, so
    // a page opened by one member never acts for another.
    setObjectName(QStringLiteral("trader-card-settings"));
    const VelkTheme& theme = themeOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 10, 12, 10);
    head->setSpacing(8);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("trader-card-settings-close"));
    _close->setAutoRaise(true);
    _close->setIcon(glyphIcon(icons::x, theme.scheme.onSurface));
    _close->setIconSize(QSize(18, 18));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAccessibleName(QStringLiteral("Close"));
    // Leaving is refused while a save runs, so its outcome can still be reported. An empty answer
    // tells the opener that nothing was saved.
    connect(_close, &QToolButton::clicked, this, [this] {
        if (!_saving)
            Q_EMIT finished(std::nullopt);
    });
    QLabel* title = settingsText(QStringLiteral("Trader card"), 17, 700, theme.scheme.onSurface, this);
    title->setWordWrap(false);
    // Embedded, the close button leads the title; in a window it follows it. The stretch on the
    // title pushes it to the right edge there.
    if (!_windowed)
        head->addWidget(_close);
    head->addWidget(title, 1);
    if (_windowed)
        head->addWidget(_close);
    column->addLayout(head);
    column->addWidget(settingsHairline(this));
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);
    // Built before the read because read() returns without drawing anything when no member is
    // signed in.
    build();
    read();
}

// Checked before a request and again after its wait, since the member can sign out or change in
// between.
bool TraderCardSettingsPage::current() const { return _store && _store->signedIn() && _store->owner() == _owner; }

QCoro::Task<void> TraderCardSettingsPage::read()
{
    if (!current())
        co_return;
    // The page can be destroyed while the request is pending. This pointer lives in the coroutine,
    // not in the page, so it can be tested afterwards before any member is touched.
    QPointer<TraderCardSettingsPage> self(this);
    _loading = true;
    _error.clear();
    build();
    workspace::Query query;
    query.insert(QStringLiteral("card"), QStringLiteral("1"));
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _store->api().get(settingsFeedPath, std::move(query));
    } catch (...) {
        // Kept rather than handled here, so that success and failure both pass the check below
        // before they write to the page.
        failure = std::current_exception();
    }
    if (!self || !current())
        co_return;
    // Both refusals leave the reply unset, which makes build() show the message with a retry
    // button. An answer without a list of parts counts as unavailable, because the form draws its
    // switches from that list.
    if (!answer) {
        _error = failureSentence(failure);
    } else if (!models::field(*answer, "parts").is_array()) {
        _error = QStringLiteral("This is not available yet.");
    } else {
        _reply = std::move(*answer);
        // The picks start as a copy of the saved settings, so changed() is false right after a
        // read unless the published card belongs to another account. Unknown part keys are dropped
        // on the way.
        _publish = models::isTrue(*_reply, "published");
        const QStringList shown = traderCardShown(models::field(*_reply, "show"));
        _show = QSet<QString>(shown.begin(), shown.end());
    }
    _loading = false;
    build();
}

// Finds the open account among those the reply lists. None means that there is no reply, no
// account is open or the service does not list it; the form then explains why, and sync() blocks
// publishing.
std::optional<Json> TraderCardSettingsPage::account() const
{
    const QString selected = _store ? _store->accountId() : QString();
    if (!_reply || selected.isEmpty())
        return std::nullopt;
    for (const Json& entry : models::objects(*_reply, "accounts")) {
        // Both sides are compared as text, so a numeric id 42 in the reply matches the store's
        // "42".
        if (settingsWord(models::field(entry, "id")) == selected)
            return entry;
    }
    return std::nullopt;
}

// Compares the picks with the saved reply, so undoing a change by hand turns the save button off
// again.
bool TraderCardSettingsPage::changed() const
{
    if (!_reply)
        return false;
    const bool published = models::isTrue(*_reply, "published");
    if (_publish != published)
        return true;
    const QStringList shown = traderCardShown(models::field(*_reply, "show"));
    // Compared as sets: the order in which parts were switched on does not count as a change.
    if (_show != QSet<QString>(shown.begin(), shown.end()))
        return true;
    // With a card published for account 7 and account 9 open, this is true before anything is
    // touched, so the member can move the card by saving. It counts only while Published is
    // picked, as a private card need not follow the open account.
    return _publish && settingsWord(models::field(*_reply, "accountId")) != (_store ? _store->accountId() : QString());
}

// Named by the saved state and the pick together. A published card set to Private reads "Make
// private"; an unpublished one left private reads "Save", which is enabled only when its parts
// differ.
QString TraderCardSettingsPage::saveLabel() const
{
    const bool published = _reply && models::isTrue(*_reply, "published");
    if (_publish)
        return published ? QStringLiteral("Save changes") : QStringLiteral("Publish trader card");
    return published ? QStringLiteral("Make private") : QStringLiteral("Save");
}

void TraderCardSettingsPage::choose(bool publish)
{
    if (_saving || !_reply)
        return;
    // The parts keep their picks, so going to Private and back to Published brings the same
    // switches back on.
    _publish = publish;
    sync();
}

void TraderCardSettingsPage::toggle(const QString& key, bool on)
{
    // Parts can be changed only while Published is picked; sync() disables the switches under the
    // same condition.
    if (_saving || !_publish || !_reply)
        return;
    if (on)
        _show.insert(key);
    else
        _show.remove(key);
    sync();
}

QCoro::Task<void> TraderCardSettingsPage::save()
{
    if (_saving || !_reply || !current())
        co_return;
    QPointer<TraderCardSettingsPage> self(this);
    // Read before the wait, so the request names the account that was open when the member pressed
    // save.
    const QString selected = _store->accountId();
    _saving = true;
    // Clears an earlier refusal, so the old sentence is not shown during the new attempt.
    _refusal.clear();
    sync();
    Json body = Json::object();
    body["action"] = "card-settings";
    body["published"] = _publish;
    // Sent as null rather than as an empty text when no account is open, which can happen when a
    // card is made private.
    body["account"] = selected.isEmpty() ? Json(nullptr) : Json(selected.toStdString());
    Json show = Json::array();
    // Walks the offered parts rather than the picks, since a set has no order. Offered curve,
    // markets, pnl with pnl and curve picked sends curve, pnl. A pick that the service no longer
    // offers is left out. The parts are sent for a private card too.
    for (const Json& part : models::field(*_reply, "parts")) {
        if (part.is_string() && _show.contains(QString::fromStdString(part.get<std::string>())))
            show.push_back(part);
    }
    body["show"] = std::move(show);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _store->api().post(settingsFeedPath, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current())
        co_return;
    // Cleared before the signal, so the page is idle again by the time a listener acts on it.
    _saving = false;
    if (answer) {
        // The last step on success: the listener may close the window that holds the page, so no
        // member is used after it.
        Q_EMIT finished(models::object(*answer));
        co_return;
    }
    // A failed save keeps the picks as they are, and sync() turns the button back on so that the
    // member can try again.
    _refusal = failureSentence(failure);
    sync();
}

void TraderCardSettingsPage::build()
{
    // Deleted later, not at once, because build() can run from a click on a button inside this
    // very box: "Try again" calls read(), which rebuilds before its first wait.
    if (_shown)
        _shown->deleteLater();
    // The old switches go with the old box, so they must not stay in the map that sync() walks.
    // form() fills it again.
    _switches.clear();
    const VelkTheme& theme = themeOf(this);
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A reply takes precedence over the loading flag: the ring and the failure screen appear only
    // while there is nothing to show.
    if (!_reply && _loading) {
        column->addStretch(1);
        auto* ring = new BusyRing(24, 2.4, {}, box);
        ring->setObjectName(QStringLiteral("trader-card-settings-progress"));
        column->addWidget(ring, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (!_reply) {
        column->setContentsMargins(28, 0, 28, 0);
        column->addStretch(1);
        QLabel* title = settingsText(QStringLiteral("Your trader card settings could not be read."), 14, 600,
                                     theme.scheme.onSurface, box);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        column->addSpacing(6);
        QLabel* error = settingsText(_error, 12, 400, settingsMuted(theme), box);
        error->setObjectName(QStringLiteral("trader-card-settings-error"));
        error->setAlignment(Qt::AlignCenter);
        column->addWidget(error);
        column->addSpacing(14);
        auto* again = new QPushButton(QStringLiteral("Try again"), box);
        again->setObjectName(QStringLiteral("trader-card-settings-retry"));
        setButtonKind(again, ButtonKind::outlined);
        connect(again, &QPushButton::clicked, this, [this] { read(); });
        column->addWidget(again, 0, Qt::AlignHCenter);
        column->addStretch(2);
    } else {
        auto* scroll = new QScrollArea(box);
        scroll->setObjectName(QStringLiteral("trader-card-settings-list"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(form(scroll));
        scroll->widget()->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        styleThinScrollBar(scroll->verticalScrollBar(), theme);
        column->addWidget(scroll, 1);
        column->addWidget(settingsHairline(box));
        auto* bar = new QVBoxLayout;
        bar->setContentsMargins(20, 12, 20, 16);
        bar->setSpacing(8);
        _refusalLabel = settingsText({}, 12, 400, velkTone(theme, QColor::fromRgba(settingsRed)), box);
        _refusalLabel->setObjectName(QStringLiteral("trader-card-refusal"));
        bar->addWidget(_refusalLabel);
        _save = new QPushButton(box);
        _save->setObjectName(QStringLiteral("trader-card-save"));
        _save->setFixedHeight(46);
        setButtonKind(_save, ButtonKind::filled);
        connect(_save, &QPushButton::clicked, this, [this] { save(); });
        // The ring lies in a layout inside the button, over its centre. sync() blanks the button's
        // text while the ring is visible, so the two do not overlap.
        auto* saveRow = new QHBoxLayout(_save);
        saveRow->setContentsMargins(0, 0, 0, 0);
        auto* ring = new BusyRing(18, 2.2, theme.scheme.onPrimary, _save);
        ring->setObjectName(QStringLiteral("trader-card-save-progress"));
        saveRow->addWidget(ring, 0, Qt::AlignCenter);
        bar->addWidget(_save);
        column->addLayout(bar);
    }
    _body->addWidget(box, 1);
    _shown = box;
    // The new widgets start unselected and enabled; this gives them the current picks and the
    // saving state.
    sync();
}

// Requires a reply, which build() checks before calling. It also stores the choice rows and the
// switches that sync() updates, so it must run before sync().
QWidget* TraderCardSettingsPage::form(QWidget* parent)
{
    const VelkTheme& theme = themeOf(parent);
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(0);
    const Json& reply = *_reply;

    column->addWidget(settingsHeading(QStringLiteral("Who sees it"), content));
    auto* who = new SettingsGroup(content);
    auto* privately = new SettingsChoice(icons::lock, QStringLiteral("Private"),
                                         QStringLiteral("Only you see your trader card."), settingsBlue,
                                         [this] { choose(false); }, who);
    privately->setObjectName(QStringLiteral("trader-card-choose-private"));
    who->add(privately);
    auto* publicly = new SettingsChoice(icons::eye, QStringLiteral("Published"),
                                        QStringLiteral("Every Velk member who opens your profile sees it."),
                                        settingsTeal, [this] { choose(true); }, who);
    publicly->setObjectName(QStringLiteral("trader-card-choose-published"));
    who->add(publicly);
    _private = privately;
    _published = publicly;
    column->addWidget(who);

    column->addWidget(settingsHeading(QStringLiteral("The account"), content));
    auto* accountBox = new SettingsGroup(content);
    auto* accountInner = new QWidget(accountBox);
    auto* accountColumn = new QVBoxLayout(accountInner);
    accountColumn->setContentsMargins(16, 14, 16, 14);
    accountColumn->setSpacing(4);
    const std::optional<Json> chosen = account();
    if (!chosen) {
        QLabel* none = settingsText(QStringLiteral("Velk cannot read the account that is open here yet"), 14, 600,
                                    theme.scheme.onSurface, accountInner);
        none->setObjectName(QStringLiteral("trader-card-no-account"));
        accountColumn->addWidget(none);
        accountColumn->addWidget(settingsText(QStringLiteral("A card can be published once this account is connected "
                                                             "to Velk and its history has been read."),
                                              12, 400, settingsMuted(theme), accountInner));
    } else {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QString broker = settingsWord(models::field(*chosen, "broker"));
        if (broker.isEmpty())
            broker = QStringLiteral("Account");
        QLabel* name = settingsText(broker + QStringLiteral(" \u00B7 ") + settingsWord(models::field(*chosen, "login")),
                                    14, 600, theme.scheme.onSurface, accountInner);
        name->setObjectName(QStringLiteral("trader-card-account"));
        name->setWordWrap(false);
        line->addWidget(name);
        const bool real = models::isText(models::field(*chosen, "kind"), "real");
        auto* kind = new SettingsTag(real ? QStringLiteral("Real") : QStringLiteral("Demo"),
                                     real ? settingsTeal : settingsBlue, accountInner);
        kind->setObjectName(QStringLiteral("trader-card-account-kind"));
        line->addWidget(kind);
        line->addStretch(1);
        accountColumn->addLayout(line);
        QString explanation = QStringLiteral("The card is this account's closed trades of the month. Velk reads them "
                                             "from your broker; you type nothing. To publish another account, open it "
                                             "in Velk first.");
        const QString publishedFor = settingsWord(models::field(reply, "accountId"));
        // Shown only when saving would really move the card: it is published, its account is known
        // and that account is not the open one. A card published for 7 with 9 open gets the extra
        // sentence; with 7 open it does not.
        if (models::isTrue(reply, "published") && !publishedFor.isEmpty() && publishedFor != _store->accountId())
            explanation += QStringLiteral(" Your published card is of another account now: saving moves it to this one.");
        QLabel* words = settingsText(explanation, 12, 400, settingsMuted(theme), accountInner);
        words->setObjectName(QStringLiteral("trader-card-account-note"));
        accountColumn->addWidget(words);
    }
    accountBox->add(accountInner);
    column->addWidget(accountBox);

    column->addWidget(settingsHeading(QStringLiteral("Always on a published card"), content));
    QLabel* always = settingsText(QStringLiteral("Win rate, wins and losses, profit factor, trading days, your run of "
                                                 "winning days, Bot or manual, buy or sell, and your badges."),
                                  13, 400, settingsMuted(theme), content);
    always->setContentsMargins(4, 0, 4, 0);
    column->addWidget(always);

    // What the service offers decides which rows appear, and entries that are not texts are
    // skipped. The rows themselves follow the catalogue's order, not the reply's.
    const QStringList offered = [&] {
        QStringList keys;
        for (const Json& part : models::field(reply, "parts")) {
            if (part.is_string())
                keys << QString::fromStdString(part.get<std::string>());
        }
        return keys;
    }();
    auto group = [&](bool money, const QString& heading) {
        auto* box = new SettingsGroup(content);
        int items = 0;
        for (const TraderCardPart& part : traderCardParts()) {
            // A part needs both sides: one that the service offers but the catalogue does not know
            // gets no row, as there is no title or icon for it.
            if (part.money != money || !offered.contains(part.key))
                continue;
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("trader-card-part-") + part.key);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 12, 16, 12);
            line->setSpacing(12);
            line->addWidget(new IconGlyph(part.icon, 18, settingsMuted(theme), row), 0, Qt::AlignTop);
            auto* words = new QVBoxLayout;
            words->setSpacing(2);
            words->addWidget(settingsText(part.title, 14, 600, theme.scheme.onSurface, row));
            words->addWidget(settingsText(part.text, 12, 400, settingsMuted(theme), row));
            line->addLayout(words, 1);
            auto* toggle = new ToggleSwitch(QSize(40, 24), row);
            toggle->setObjectName(QStringLiteral("trader-card-show-") + part.key);
            toggle->setCheckable(true);
            toggle->setAccessibleName(part.title);
            const QString key = part.key;
            // The key is copied into the handler, which outlives this loop. The call needs this->
            // because the local switch hides the method of the same name.
            connect(toggle, &QAbstractButton::toggled, this, [this, key](bool on) { this->toggle(key, on); });
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            _switches.insert(part.key, toggle);
            box->add(row);
            ++items;
        }
        if (!items) {
            // The heading is added only after the rows are counted, so a group with nothing on
            // offer leaves neither a title nor an empty frame.
            delete box;
            return;
        }
        column->addWidget(settingsHeading(heading, content));
        column->addWidget(box);
    };
    group(false, QStringLiteral("Also show"));
    group(true, QStringLiteral("Money and broker"));

    QLabel* last = settingsText(QStringLiteral("Your account number, your email and your open trades are never shown."),
                                12, 400, settingsMuted(theme), content);
    last->setContentsMargins(4, 18, 4, 0);
    column->addWidget(last);
    column->addStretch(1);
    return content;
}

// The one place where the picks reach the widgets, called after each change and each build. Each
// widget is tested first, because the loading and failure screens have no choices, switches or
// save button.
void TraderCardSettingsPage::sync()
{
    if (_close)
        _close->setEnabled(!_saving);
    if (_private)
        static_cast<SettingsChoice*>(_private.data())->setSelected(!_publish);
    if (_published)
        static_cast<SettingsChoice*>(_published.data())->setSelected(_publish);
    for (QWidget* choice : {_private.data(), _published.data()}) {
        if (choice)
            choice->setEnabled(!_saving);
    }
    for (auto it = _switches.cbegin(); it != _switches.cend(); ++it) {
        if (!it.value())
            continue;
        // Setting a switch from here would otherwise emit toggled, run toggle() and enter sync()
        // again in the middle of this loop.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(_show.contains(it.key()));
        it.value()->setEnabled(!_saving && _publish);
    }
    if (_refusalLabel) {
        _refusalLabel->setText(_refusal);
        _refusalLabel->setVisible(!_refusal.isEmpty());
    }
    if (_save) {
        // The visible text gives way to the ring while saving, but the accessible name stays, so
        // the button is never nameless to a screen reader.
        _save->setText(_saving ? QString() : saveLabel());
        _save->setAccessibleName(saveLabel());
        if (auto* ring = _save->findChild<BusyRing*>())
            ring->setVisible(_saving);
        // Publishing needs an account that the service lists, while making a card private does
        // not. With Published picked and no such account, the button stays off even if parts were
        // changed; with Private picked on a published card, it is on without an account.
        _save->setEnabled(!_saving && !(_publish && !account()) && changed());
    }
}

// ---- Opener -------------------------------------------------------------------

QCoro::Task<std::optional<Json>> openTraderCardSettings(QWidget* context, workspace::VelkStore& store)
{
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("trader-card-settings-window"));
    dialog->setWindowTitle(QStringLiteral("Trader card"));
    dialog->setFixedSize(traderWindowSize(traderWindowRoom(context), QSize(56, 48), QSize(300, 360), QSize(520, 760)));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new TraderCardSettingsPage(store, true, dialog);
    column->addWidget(page);
    // Shared between this coroutine and the handler, so the value exists for whichever of them
    // runs last. It starts empty, which is also the result when the window closes without the page
    // reporting.
    auto result = std::make_shared<std::optional<Json>>();
    QObject::connect(page, &TraderCardSettingsPage::finished, dialog, [dialog, result](std::optional<Json> answer) {
        *result = std::move(answer);
        // The dialog is accepted for a plain close as well, so its result code says nothing about
        // a save; only the stored answer does.
        dialog->accept();
    });
    co_await showTraderWindow(dialog, false);
    co_return *result;
}

} // namespace velk::ui

#include "moc_trader_card_settings.cpp"
