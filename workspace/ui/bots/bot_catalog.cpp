/*
 * Builds a page of bot cards from the "bots" resource in the store, combining fixed card texts
 * with the state of the selected trading account. The first show asks for the data if none is
 * there, and a store change runs refresh(), which updates the account line and has the resource
 * view rebuild its content through buildGrid(). That method gathers the account's records, works
 * out a status and a button text per offered bot, and hands the cards to a grid that rearranges
 * them by width. The cards hold no live state: they are built anew instead of being updated.
 */
#include "workspace/ui/bots/bot_catalog.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

namespace velk::ui {

namespace {

namespace ws = velk::workspace;

// Fixed text of one card. The id has to equal the service's bot id, because buildGrid() finds the
// offered bot by it and the card derives its object names from it.
struct CatalogEntry {
    const char* id;
    const char* kind;
    const char* description;
    std::array<const char*, 3> steps;
    std::array<const char*, 3> features;
    const char* note;
    char32_t icon;
};

const std::array<CatalogEntry, 4>& catalogEntries()
{
    // Built once on first use. The order here is the order of the cards on the page, whatever
    // order the service lists its bots in.
    static const std::array<CatalogEntry, 4> entries{{
        {"velk-trade-engine", "MANUAL TRADING & RISK", "Your entries. Your rules. One server-side engine.",
         {"Install once", "Quick Trade", "Risk Manager"},
         {"Quick Buy / Sell · lots or percentage risk", "Trailing, break-even and staged partial close",
          "Velk-only basket and account protection"},
         "Install once on your Velk server. Automatic management starts off.", icons::zap},
        {"orvane-quick-scalp", "TRADE MANAGEMENT", "You choose the entry. ORVANE manages the basket.",
         {"Your entry", "Basket protection", "Optional grid"},
         {"Basket take profit & stop loss", "Optional grid limit entries", "Manual-trade and magic-number filters"},
         "Optional grid entries can add exposure after your first trade.", icons::shieldCheck},
        {"orvane-semi-auto", "ADAPTIVE TRADE MANAGEMENT", "Adaptive spacing, signal gates and basket protection.",
         {"Signal gates", "Adaptive grid", "Basket protection"},
         {"Six adaptive grid spacing modes", "Basket targets and drawdown controls",
          "Cambodia sessions and entry filters"},
         "Review this account’s native readiness before starting.", icons::activity},
        {"tessary", "QUENZAR STRATEGY", "Order-block conviction meets confirmed ZEL momentum.",
         {"Order block", "ZEL confirmation", "Risk plan"},
         {"Buyer / seller threshold filters", "Accumulated signed ZEL delta", "Partial targets & break-even rules"},
         "Automatic trading needs an account-specific readiness check and your risk review.", icons::bot},
    }};
    return entries;
}

// What the catalog knows of the selected account.
struct CatalogAccount {
    QString id;
    Json records = Json::array();
    std::optional<Json> suite;
    Json tessary = Json::object();
};

// Picks out of the payload what belongs to the selected trading account. With no account selected,
// records and suite stay empty.
CatalogAccount catalogAccount(ws::VelkStore& store, const Json& data)
{
    CatalogAccount account;
    account.id = models::textValue(selectedTradingAccount(store), "id", QString());
    for (const Json& record : models::objects(data, "licenses")) {
        // The empty check matters: a record without an accountId also reads as an empty string and
        // would otherwise match when no account is selected.
        if (!account.id.isEmpty() && models::textValue(record, "accountId", QString()) == account.id) {
            account.records.push_back(record);
        }
    }
    for (const Json& suite : models::objects(data, "suites")) {
        if (!account.id.isEmpty() && models::textValue(suite, "accountId", QString()) == account.id) {
            // The first suite of the account wins; later ones are not looked at.
            account.suite = suite;
            break;
        }
    }
    // This resource is keyed by the store's own account id, not by the id of the selected row used
    // above. If the last read failed, its data are left out and the status is worked out from an
    // empty object.
    const std::shared_ptr<ws::Resource> tessary = store.resource(QStringLiteral("tessary:") + store.accountId());
    if (tessary->data && !tessary->error) {
        account.tessary = *tessary->data;
    }
    return account;
}

// One card of the library at its column width.
class CatalogCard final : public GlassCard {
public:
    // Fills the card from top to bottom: icon and status pill, texts, three numbered steps,
    // features, note and button. Status and button text come ready-made from buildGrid(); the card
    // only displays them.
    CatalogCard(const CatalogEntry& entry, const QString& name, const QString& status, bool installedSuite,
                const QString& button, std::function<void()> pressed)
        : GlassCard(new QWidget, GlassCardOptions{.key = QStringLiteral("desktop-bot-card-") + QString::fromUtf8(entry.id)})
    {
        const QString id = QString::fromUtf8(entry.id);
        const QColor accentColour = id == QLatin1String("tessary") ? accent::purple : accent::blue;
        auto* column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        auto* top = new QHBoxLayout;
        top->addWidget(new IconChip(entry.icon, 20, 10, 10, accentColour, 0.12));
        top->addStretch(1);
        // The green tone depends on the exact display text "Running", so a change of that wording
        // in the status functions would also change the colour here.
        _pill = new Pill(status, status == QLatin1String("Running") ? accent::green : accentColour);
        _pill->setObjectName(QStringLiteral("desktop-bot-status-") + id);
        top->addWidget(_pill, 0, Qt::AlignTop);
        column->addLayout(top);

        QLabel* kind = roleLabel(QString::fromUtf8(entry.kind), TextRole::labelSmall);
        setTextColour(kind, velkTone(themeOf(this), accentColour));
        column->addWidget(kind);
        column->addWidget(roleLabel(name, TextRole::titleLarge));
        column->addWidget(roleLabel(QString::fromUtf8(entry.description), TextRole::bodyMedium));

        auto* steps = new QHBoxLayout;
        steps->setSpacing(8);
        for (int i = 0; i < 3; ++i) {
            auto* step = new QVBoxLayout;
            step->setSpacing(2);
            // The index starts at 0, so the steps read 01, 02 and 03. The fixed leading zero suits
            // single digits only.
            QLabel* number = roleLabel(QStringLiteral("0%1").arg(i + 1), TextRole::labelSmall);
            setTextColour(number, velkTone(themeOf(this), accentColour));
            step->addWidget(number);
            step->addWidget(roleLabel(QString::fromUtf8(entry.steps[i]), TextRole::bodySmall));
            steps->addLayout(step, 1);
        }
        column->addLayout(steps);

        column->addWidget(new Eyebrow(QStringLiteral("What it does")));
        for (const char* feature : entry.features) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(new IconGlyph(icons::check, 14, velkTone(themeOf(this), accent::green)), 0, Qt::AlignTop);
            row->addWidget(roleLabel(QString::fromUtf8(feature), TextRole::bodySmall), 1);
            column->addLayout(row);
        }
        column->addWidget(makeDivider());
        // The flag tells of a suite on the account, not of this one bot, so with a suite present
        // the cards share this sentence and the entry's own note is not shown.
        _note = roleLabel(installedSuite ? QStringLiteral("Module installed. Your settings stay with this account. "
                                                          "Switching requires no reinstall and starts paused.")
                                         : QString::fromUtf8(entry.note),
            TextRole::bodySmall);
        _note->setObjectName(QStringLiteral("desktop-bot-note-") + id);
        column->addWidget(_note);
        // Spare height is taken up here, which keeps the button at the bottom edge of a card that
        // is taller than its content.
        column->addStretch(1);
        auto* open = new QPushButton(button);
        open->setObjectName(QStringLiteral("desktop-bot-select-") + id);
        setButtonKind(open, ButtonKind::filled);
        // The callback is moved into the connection, so it lives as long as the button does.
        QObject::connect(open, &QPushButton::clicked, this, [pressed = std::move(pressed)] { pressed(); });
        column->addWidget(open);
    }

private:
    Pill* _pill;
    QLabel* _note;
};

// The cards in 3, 2 or 1 columns by width, 20 apart both ways.
class CatalogGrid final : public AdaptiveWidget {
public:
    // Takes over cards that were made without a parent. They are kept in a list so that arrange()
    // can place the same widgets again for another number of columns.
    explicit CatalogGrid(QList<QWidget*> cards, QWidget* parent = nullptr) : AdaptiveWidget(parent)
    {
        for (QWidget* card : cards) {
            card->setParent(this);
            _cards.append(card);
        }
        // Places the cards at once instead of waiting for a first change of width.
        rearrange(true);
    }

protected:
    int arrangementFor(int width) const override { return BotCatalog::columnsFor(width); }
    void arrange(int columns) override
    {
        // Qt installs a new layout only on a widget that has none, so a former grid has to be gone
        // by the time this runs.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(BotCatalog::cardGap);
        for (qsizetype i = 0; i < _cards.size(); ++i) {
            // Fills row by row: with 3 columns the fourth card, index 3, goes to row 1, column 0.
            grid->addWidget(_cards.at(i), int(i) / columns, int(i) % columns);
        }
        for (int column = 0; column < columns; ++column) {
            // Equal stretch shares the width evenly, even when the last row is not full.
            grid->setColumnStretch(column, 1);
        }
        // Cards keep their own height; spare height stays below the grid.
        grid->setRowStretch(int((_cards.size() + columns - 1) / columns), 1);
    }

private:
    QList<QWidget*> _cards;
};

} // namespace

int BotCatalog::columnsFor(int width)
{
    return width >= 1440 ? 3 : width >= 760 ? 2 : 1;
}

int BotCatalog::cardWidth(int width, int columns)
{
    // Takes off the gaps between the columns and shares out the rest in whole pixels: 1440 wide in
    // 3 columns gives (1440 - 40) / 3 = 466. The column count must be at least 1, as it is the
    // divisor.
    return (width - (columns * cardGap - cardGap)) / columns;
}

// The store is kept by reference and has to outlive this widget. The resource view is given two
// callbacks, one that reads the bots again and one that turns the payload into cards.
BotCatalog::BotCatalog(workspace::VelkStore& store, Select select, QWidget* parent)
    : QWidget(parent), _store(store), _select(std::move(select))
{
    setObjectName(QStringLiteral("bot-catalog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new Eyebrow(QStringLiteral("Your trading systems")));
    column->addWidget(roleLabel(QStringLiteral("Choose your trading system"), TextRole::headlineSmall));
    _account = roleLabel(QString(), TextRole::bodyMedium);
    _account->setObjectName(QStringLiteral("bot-catalog-account"));
    column->addWidget(_account);
    _note = roleLabel(QStringLiteral("Bot settings and progress stay with this account."), TextRole::bodySmall);
    column->addWidget(_note);
    column->addSpacing(12);

    // The callbacks are handed to another object, so they hold a guarded pointer and check it
    // before they touch the catalog.
    QPointer<BotCatalog> self(this);
    _view = new ResourceView(
        store.resource(QStringLiteral("bots")),
        [self] {
            if (self) {
                // Forced, unlike the first read in showEvent().
                self->_store.load(QStringLiteral("bots"), QStringLiteral("/api/bots"), {.force = true});
            }
        },
        [self](const Json& data) -> QWidget* { return self ? self->buildGrid(data) : new QWidget; }, this);
    column->addWidget(_view, 1);
    // Account choice, bot data and the tessary resource all live in the store, so this one signal
    // covers what the cards depend on.
    connect(&store, &workspace::VelkStore::changed, this, &BotCatalog::refresh);
    refresh();
}

void BotCatalog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show may ask for data; hiding and showing the page again starts no new read.
    if (_asked) {
        return;
    }
    _asked = true;
    // After the first frame: a read the page did not need yet stays unasked.
    QTimer::singleShot(0, this, [this] {
        const std::shared_ptr<workspace::Resource> bots = _store.resource(QStringLiteral("bots"));
        // Asks only if nothing is known yet. Data already held, a recorded error or a running read
        // leaves the request out, and after an error a new read is left to the view's reload
        // callback.
        if (!bots->data && !bots->error && !bots->loading) {
            _store.load(QStringLiteral("bots"), QStringLiteral("/api/bots"));
        }
    });
}

void BotCatalog::refresh()
{
    const Json account = selectedTradingAccount(_store);
    const QString id = models::textValue(account, "id", QString());
    // Without an account the line becomes a prompt, and the note about settings staying with this
    // account is hidden because it would refer to nothing.
    if (id.isEmpty()) {
        _account->setText(QStringLiteral("Choose a trading account to see each Bot’s state here."));
        _note->hide();
    } else {
        _account->setText(QStringLiteral("#") + models::textValue(account, "login") + QStringLiteral(" · ")
                          + models::textValue(account, "server"));
        _note->show();
    }
    // The resource is looked up again on each change, so the view follows the object that the
    // store holds now.
    _view->setResource(_store.resource(QStringLiteral("bots")));
    // The content is rebuilt even if the bots payload is the same, because the cards also depend
    // on the selected account and the tessary data.
    _view->rebuildContent();
    _view->refresh();
}

// Joins three sources per card: the fixed entry, the bot the service offers and the account's
// record for it. The returned widget has no parent; the caller takes it over.
QWidget* BotCatalog::buildGrid(const Json& data)
{
    const CatalogAccount account = catalogAccount(_store, data);
    const bool suite = account.suite.has_value();
    // True if any record of the account reports a ready manual engine, also one that belongs to
    // another bot.
    const bool engineReady = [&] {
        for (const Json& record : account.records) {
            if (models::isTrue(models::field(record, "manualEngine"), "ready")) {
                return true;
            }
        }
        return false;
    }();
    QList<QWidget*> cards;
    const std::vector<Json> offered = models::objects(data, "bots");
    for (const CatalogEntry& entry : catalogEntries()) {
        const QString id = QString::fromUtf8(entry.id);
        const auto bot = std::find_if(offered.begin(), offered.end(), [&id](const Json& item) {
            return models::textValue(item, "id", QString()) == id;
        });
        // An entry that the service does not offer gets no card. As the loop runs over the
        // entries, an offered bot without an entry here gets none either.
        if (bot == offered.end()) {
            continue;
        }
        std::optional<Json> record;
        for (const Json& candidate : account.records) {
            // The first record for the bot wins. It stays empty if the account has none, which the
            // status and the button text below both use.
            if (models::textValue(candidate, "botId", QString()) == id) {
                record = candidate;
                break;
            }
        }
        QString status;
        // The order of the cases matters. A suite decides the status for all cards; without one,
        // tessary has a fixed text, and a ready engine goes before the record. So a trade engine
        // that has a record but also a ready engine shows "Engine available", not the record's own
        // status.
        if (suite) {
            status = ws::suiteModuleStatus(*account.suite, id, _store.clock(), account.tessary);
        } else if (id == QLatin1String("tessary")) {
            status = QStringLiteral("Account-specific setup");
        } else if (id == QLatin1String("velk-trade-engine") && engineReady) {
            status = QStringLiteral("Engine available");
        } else if (!record) {
            status = QStringLiteral("Ready to review");
        } else {
            status = ws::botDisplayStatus(*record, _store.clock());
        }
        // This text stays for a bot other than tessary that already has a record on the account.
        QString button = QStringLiteral("Open Bot workspace");
        if (id == QLatin1String("tessary")) {
            button = QStringLiteral("Review account setup");
        } else if (!record) {
            button = id == QLatin1String("velk-trade-engine") ? QStringLiteral("Set up trading engine")
                                                              : QStringLiteral("Review account setup");
        }
        QPointer<BotCatalog> self(this);
        cards.append(new CatalogCard(entry, models::textValue(*bot, "name"), status, suite, button, [self, id] {
            // The Select callback may be empty, in which case a press does nothing.
            if (self && self->_select) {
                self->_select(id);
            }
        }));
    }
    // Also reached when the service offers bots but none of them has an entry in the catalog.
    if (cards.isEmpty()) {
        // An empty catalog still says what it is, never a blank page.
        QLabel* none = roleLabel(BotCatalog::emptySentence(), TextRole::bodyMedium);
        none->setObjectName(QStringLiteral("bot-catalog-empty"));
        none->setWordWrap(true);
        // The card keeps its own height; spare height stays below it.
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new GlassCard(none, GlassCardOptions{.key = QStringLiteral("bot-catalog-empty-card")}));
        column->addStretch(1);
        return holder;
    }
    return new CatalogGrid(cards);
}

} // namespace velk::ui

#include "moc_bot_catalog.cpp"
