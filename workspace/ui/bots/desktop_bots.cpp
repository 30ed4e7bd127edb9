/*
 * Draws the desktop bot page: either the bot catalogue alone, or a list of bot rows together with
 * the page of the shown bot. The store holds the choice, so a click on a row or on All Bots only
 * calls the store, and the redraw comes from its changed() signal, which queues one rebuild(). A
 * resize queues the same pass when it crosses the wide limit. The catalogue, the bot page and the
 * strategy library are held in members and can outlive a rebuild, which lifts them out of the old
 * arrangement first; the list and its holder are made anew each time.
 */
#include "workspace/ui/bots/desktop_bots.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_catalog.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/bots/bot_workspace.h"
#include "workspace/ui/bots/strategy_bot_library.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui {

namespace ws = velk::workspace;

namespace {

// Used only by installedCount() once the account's suite is installed. A bot of the payload whose
// id is not here still gets a row in the list but does not add to the count.
const QStringList studioKnownBots{QStringLiteral("velk-trade-engine"), QStringLiteral("orvane-quick-scalp"),
                                  QStringLiteral("orvane-semi-auto"), QStringLiteral("tessary")};

// Passes an empty string as the fallback, so callers test isEmpty() and must not let two empty ids
// count as a match.
QString studioText(const Json& value, const char* key)
{
    return models::textValue(value, key, QString());
}

// One bot of the studio's list: its name (at most two lines), its status and
// a trailing mark; the shown bot is tinted.
class StudioBotRow final : public QAbstractButton {
public:
    StudioBotRow(const QString& id, const QString& name, const QString& status, bool selected)
        : _name(name), _status(status)
    {
        setObjectName(QStringLiteral("desktop-bot-select-") + id);
        // Checkable only so that isChecked() can carry the selection to paintEvent(); the value is
        // fixed here for the life of the row.
        setCheckable(true);
        setChecked(selected);
        setFocusPolicy(Qt::StrongFocus);
        setText(name);
        setAccessibleName(name);
        setAccessibleDescription(status);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(58);
    }

    QString status() const { return _status; }
    QSize sizeHint() const override { return {220, 58}; }

protected:
    // A click must not toggle the row: the mark follows the store's shown bot, and a new selection
    // arrives with new rows. The clicked signal is still sent.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = velkTone(theme, accent::blue);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The fill is 0.10 for the shown bot and 0.04 for a row that is merely hovered or focused;
        // the outline belongs to keyboard focus alone, so a focused shown bot has both.
        if (isChecked() || hasFocus() || underMouse()) {
            painter.setPen(hasFocus() ? QPen(withAlpha(primary, 0.6), 1.5) : Qt::NoPen);
            painter.setBrush(withAlpha(primary, isChecked() ? 0.10 : 0.04));
            painter.drawRoundedRect(box, 10, 10);
        }
        // The right inset of 32 keeps the text off the trailing icon, which starts 26 from the
        // edge. In a row 220 by 58 the box is 218 by 56 and the text area 174 by 40.
        const QRectF text = box.adjusted(12, 8, -32, -8);
        painter.setPen(theme.scheme.onSurface);
        painter.setFont(velkFont(theme, 13, 650));
        const QFontMetricsF nameMetrics(painter.font());
        QString name = _name;
        // The name may wrap once, so it is measured against two line widths. With a text width of
        // 174, a name longer than 348 is cut to 340; the 8 held back leaves some room for the
        // space lost where the line breaks.
        if (nameMetrics.horizontalAdvance(name) > text.width() * 2) {
            name = nameMetrics.elidedText(name, Qt::ElideRight, text.width() * 2 - 8);
        }
        painter.drawText(QRectF(text.left(), text.top(), text.width(), nameMetrics.height() * 2),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
        painter.setPen(theme.muted());
        painter.setFont(velkFont(theme, 11, 400));
        const QFontMetricsF statusMetrics(painter.font());
        // The status is anchored to the bottom of the text area, so it stays in place whether the
        // name takes one line or two.
        painter.drawText(QRectF(text.left(), text.bottom() - statusMetrics.height(), text.width(),
                                statusMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         statusMetrics.elidedText(_status, Qt::ElideRight, text.width()));
        paintIcon(painter, QRectF(box.right() - 26, box.center().y() - 8, 16, 16),
                  isChecked() ? icons::checkCircle2 : icons::chevronRight, isChecked() ? primary : theme.muted(), 16);
    }

private:
    QString _name;
    QString _status;
};

} // namespace

DesktopBotStudio::DesktopBotStudio(ws::VelkStore& store, bool active, platform::AppLifecycle* lifecycle,
                                   QWidget* parent)
    : QWidget(parent), _store(&store), _active(active), _lifecycle(lifecycle)
{
    setObjectName(QStringLiteral("desktop-bot-studio-page"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // Redrawn after the notifying call returns: a row's own click selects a
    // bot, and the row must outlive its signal.
    connect(&store, &ws::VelkStore::changed, this, [this] { scheduleRebuild(); });
    rebuild();
}

// The flag is stored as well as passed on, because no bot page exists while the catalogue is
// shown; the next page built by rebuild() takes its starting value from it.
void DesktopBotStudio::setActive(bool active)
{
    _active = active;
    if (_page) {
        _page->setActive(active);
    }
}

// With an installed or ready suite the count is the payload's bots that are in studioKnownBots;
// otherwise it is the number of licence records of the account, whatever their state. Four known
// bots and one other under a ready suite give 4, while no suite and two records give 2. An empty
// account id matches nothing and gives 0.
int DesktopBotStudio::installedCount(const Json& payload, const QString& accountId)
{
    std::optional<Json> suite;
    for (const Json& entry : models::objects(payload, "suites")) {
        if (!accountId.isEmpty() && studioText(entry, "accountId") == accountId) {
            suite = entry;
            break;
        }
    }
    if (suite && (models::isTrue(*suite, "installed") || models::isTrue(*suite, "ready"))) {
        int known = 0;
        for (const Json& bot : models::objects(payload, "bots")) {
            // The bool adds 1 or 0 to the count, as it does for the records below.
            known += studioKnownBots.contains(studioText(bot, "id"));
        }
        return known;
    }
    int records = 0;
    for (const Json& record : models::objects(payload, "licenses")) {
        records += !accountId.isEmpty() && studioText(record, "accountId") == accountId;
    }
    return records;
}

void DesktopBotStudio::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // _wide is the layout chosen by the last rebuild, so dragging the window within one side of
    // the limit costs nothing. The rebuild is queued because it replaces child widgets, which
    // should not happen in the middle of a resize.
    if ((event->size().width() >= wideWidth) != _wide) {
        scheduleRebuild();
    }
}

// Returns a widget without a parent; the caller must put it into a scroll area, which then owns
// it. Expects rebuild() to have moved the kept strategy library out of the previous list already.
QWidget* DesktopBotStudio::buildList(const Json& payload, const QString& accountId, const QString& login)
{
    ws::VelkStore& store = *_store;
    const QPointer<ws::VelkStore> storeRef(&store);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("desktop-bot-catalog"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QPushButton* all = keyedButton(QStringLiteral("All Bots"), ButtonKind::text, QStringLiteral("desktop-bot-all"));
    all->setFocusPolicy(Qt::StrongFocus);
    connect(all, &QPushButton::clicked, this, [storeRef] {
        if (storeRef) {
            storeRef->showBotCatalog();
        }
    });
    column->addWidget(all, 0, Qt::AlignLeft);
    column->addWidget(new Eyebrow(QStringLiteral("Quenzar systems")));
    column->addWidget(roleLabel(QStringLiteral("Choose a Bot"), TextRole::titleMedium));
    column->addWidget(roleLabel(u'#' + (login.isEmpty() ? QStringLiteral("Select account") : login)
                                    + QStringLiteral(" · ") + QString::number(installedCount(payload, accountId))
                                    + QStringLiteral(" installed"),
                                TextRole::bodySmall, QStringLiteral("desktop-bot-count")));

    // The account's suite and records, and Tessary's state for its module line.
    std::optional<Json> suite;
    for (const Json& entry : models::objects(payload, "suites")) {
        if (!accountId.isEmpty() && studioText(entry, "accountId") == accountId) {
            suite = entry;
            break;
        }
    }
    const bool suiteInstalled = suite && (models::isTrue(*suite, "installed") || models::isTrue(*suite, "ready"));
    std::vector<Json> records;
    bool engineAvailable = false;
    for (const Json& record : models::objects(payload, "licenses")) {
        if (!accountId.isEmpty() && studioText(record, "accountId") == accountId) {
            records.push_back(record);
            // One record with a ready manual engine is enough, whichever bot that record belongs
            // to.
            engineAvailable = engineAvailable || models::isTrue(models::field(record, "manualEngine"), "ready");
        }
    }
    Json tessary = Json::object();
    const std::shared_ptr<ws::Resource> tessaryRead = store.resource(QStringLiteral("tessary:") + store.accountId());
    // A failed read counts as no state at all, even if older data is still there, so the module
    // line is worked out from an empty object and not from stale values.
    if (tessaryRead->data && !tessaryRead->error) {
        tessary = *tessaryRead->data;
    }
    const QString shown = store.shownBot();
    for (const Json& bot : models::objects(payload, "bots")) {
        const QString id = studioText(bot, "id");
        QString name = studioText(bot, "name");
        if (name.isEmpty()) {
            name = models::noText;
        }
        std::optional<Json> record;
        for (const Json& entry : records) {
            if (studioText(entry, "botId") == id) {
                record = entry;
                break;
            }
        }
        QString status;
        // The order decides which text wins: an installed suite speaks for all its modules, then
        // the manual engine, which hides the engine's own record if there is one, and only then
        // the bot's record or the lack of it.
        if (suiteInstalled) {
            status = ws::suiteModuleStatus(*suite, id, store.clock(), tessary);
        } else if (id == u"velk-trade-engine" && engineAvailable) {
            status = QStringLiteral("Manual engine available");
        } else if (!record) {
            status = id == u"tessary" ? QStringLiteral("Review account setup") : QStringLiteral("Not installed");
        } else {
            status = ws::botDisplayStatus(*record, store.clock());
        }
        auto* row = new StudioBotRow(id, name, status, id == shown);
        // The id is captured by value because it ends with this pass of the loop, while the row
        // may be clicked much later.
        connect(row, &QAbstractButton::clicked, this, [storeRef, id] {
            if (storeRef) {
                storeRef->selectBot(id);
            }
        });
        column->addWidget(row);
    }
    column->addWidget(makeDivider());
    const QString strategyKey = QStringLiteral("desktop-strategy-catalog:") + store.accountId();
    // The library belongs to one account: the same instance is reused while the key is unchanged,
    // and a change of account deletes it and builds another.
    if (!_strategy || _strategyKey != strategyKey) {
        delete _strategy;
        _strategy = new StrategyBotLibrary(store, true);
        _strategy->setObjectName(strategyKey);
        _strategyKey = strategyKey;
    }
    column->addWidget(_strategy);
    column->addStretch(1);
    return list;
}

void DesktopBotStudio::scheduleRebuild()
{
    // Several changes before the event loop runs again end in one rebuild. The queued call is
    // bound to this object, so it is dropped if the studio is destroyed first.
    if (_scheduled) {
        return;
    }
    _scheduled = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void DesktopBotStudio::rebuild()
{
    // Cleared before the work starts, so that a change reported during the rebuild can queue
    // another pass.
    _scheduled = false;
    if (!_store || _rebuilding) {
        return;
    }
    _rebuilding = true;
    ws::VelkStore& store = *_store;
    _wide = width() >= wideWidth;
    const std::shared_ptr<ws::Resource> bots = store.resource(QStringLiteral("bots"));
    const Json payload = bots->data ? *bots->data : Json::object();
    const Json account = selectedTradingAccount(store);
    const QString accountId = studioText(account, "id");
    const QString login = studioText(account, "login");

    // Kept pieces leave the old arrangement before it goes.
    for (QWidget* keptWidget : {static_cast<QWidget*>(_libraryScroll.data()), static_cast<QWidget*>(_page.data()),
                                _strategy.data()}) {
        // Deleting the old holder also deletes its children, so anything to be used again must
        // hang on the studio itself by then.
        if (keptWidget) {
            keptWidget->hide();
            keptWidget->setParent(this);
        }
    }
    QWidget* old = _shown;

    if (store.showsBotCatalog()) {
        // Opening the catalogue ends the bot page; choosing a bot afterwards builds a new one,
        // even for the same bot.
        if (_page) {
            delete _page;
            _pageKey.clear();
        }
        if (!_libraryScroll) {
            const QPointer<ws::VelkStore> storeRef(&store);
            _library = new BotCatalog(store, [storeRef](const QString& id) {
                if (storeRef) {
                    storeRef->selectBot(id);
                }
            });
            _libraryScroll = new QScrollArea;
            _libraryScroll->setObjectName(QStringLiteral("bot-library-page"));
            _libraryScroll->setWidgetResizable(true);
            _libraryScroll->setFrameShape(QFrame::NoFrame);
            // Inset as every other page of the shell, clear of the sidebar and the scroll bar.
            auto* inset = new QWidget;
            inset->setObjectName(QStringLiteral("bot-library-inset"));
            auto* insetColumn = new QVBoxLayout(inset);
            insetColumn->setContentsMargins(20, 16, 20, 24);
            insetColumn->addWidget(_library);
            _libraryScroll->setWidget(inset);
            // The page colour shows through, not the toolkit's grey.
            _libraryScroll->viewport()->setAutoFillBackground(false);
            inset->setAutoFillBackground(false);
            _library->setAutoFillBackground(false);
        }
        _shown = _libraryScroll;
        // When the catalogue was already on show it is still in the layout, so it is taken out
        // before being added again.
        _layout->removeWidget(_libraryScroll);
        _layout->addWidget(_libraryScroll);
        _libraryScroll->show();
    } else {
        const QString shownBot = store.shownBot();
        const QString key = QStringLiteral("desktop-bot:") + store.accountId() + u':' + shownBot;
        // The page survives store changes as long as account and bot stay the same, which keeps
        // its state through the frequent rebuilds. For account 42 and tessary the key is
        // "desktop-bot:42:tessary"; a change in either part replaces the page.
        if (!_page || key != _pageKey) {
            delete _page;
            const QPointer<ws::VelkStore> storeRef(&store);
            _page = new BotWorkspace(store, shownBot, true, _active,
                                     [storeRef] {
                                         if (storeRef) {
                                             storeRef->showBotCatalog();
                                         }
                                     },
                                     _lifecycle);
            _page->setObjectName(key);
            _pageKey = key;
        }
        QWidget* list = buildList(payload, accountId, login);
        auto* holder = new QWidget;
        if (_wide) {
            holder->setObjectName(QStringLiteral("desktop-bot-studio"));
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(16, 16, 16, 16);
            row->setSpacing(listGap);
            auto* listScroll = new QScrollArea;
            listScroll->setWidgetResizable(true);
            listScroll->setFrameShape(QFrame::NoFrame);
            listScroll->setWidget(list);
            auto* card = new GlassCard(listScroll, GlassCardOptions{.key = QStringLiteral("desktop-bot-list-card")});
            card->setFixedWidth(listWidth);
            row->addWidget(card);
            row->addWidget(_page, 1);
        } else {
            holder->setObjectName(QStringLiteral("desktop-bot-studio-compact"));
            auto* column = new QVBoxLayout(holder);
            column->setContentsMargins(12, 12, 12, 12);
            column->setSpacing(12);
            auto* box = new QScrollArea;
            box->setWidgetResizable(true);
            box->setFrameShape(QFrame::NoFrame);
            // The fixed height makes a long list scroll inside the tile, so the bot page below
            // keeps its share of the room.
            box->setFixedHeight(compactListHeight);
            box->setWidget(list);
            VelkExpansionTileOptions options;
            options.key = QStringLiteral("desktop-bot-compact-catalog");
            options.dense = true;
            auto* tile = new VelkExpansionTile(
                roleLabel(QStringLiteral("Bot catalog · ") + botTitle(shownBot), TextRole::titleSmall), {box}, options);
            tile->setObjectName(options.key);
            column->addWidget(tile);
            column->addWidget(_page, 1);
        }
        // The page was hidden explicitly when it was set aside, and adding it to a layout does not
        // undo that.
        _page->show();
        _shown = holder;
        _layout->addWidget(holder);
    }
    // The old arrangement goes only after the new one is in place. From catalogue to catalogue
    // both pointers are equal and nothing is removed; a holder is new on each pass, so the
    // previous one is deleted here with its rows.
    if (old && old != _shown) {
        _layout->removeWidget(old);
        if (old == _libraryScroll) {
            // The library keeps its scroll position for the next visit.
            old->hide();
        } else {
            delete old;
        }
    }
    _rebuilding = false;
}

// Out of line: the type is complete only here.
workspace::VelkStore* DesktopBotStudio::store() const
{
    return _store;
}

} // namespace velk::ui

#include "moc_desktop_bots.cpp"
