/*
 * Lists the layouts saved in the "workspace" document and lets the member save, load, rename and
 * delete them. layoutSheet() loads the document and opens the sheet; the sheet then draws its
 * cards from the store and draws them again when the store signals a change. Saving, renaming and
 * deleting follow one path: ask in a dialog, build a complete new list from the current one, and
 * hand it to save(), which writes the document. Loading writes nothing: it passes the layout to
 * the restore callback and closes the panel. The _writing flag is shared by these steps and allows
 * one write at a time.
 */
#include "workspace/ui/chart_tools/layout_sheet.h"

#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/chart_tools/chart_tool_text.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui::chart_tools {

namespace {

const QString layoutSheetDocument = QStringLiteral("workspace");

// The length is counted in UTF-16 units, so an emoji outside the basic plane takes two. Saving and
// renaming end without a write when the name does not fit.
bool layoutSheetNameFits(const QString& name)
{
    return !name.isEmpty() && name.size() <= LayoutSheet::maxNameLength;
}

QLabel* layoutSheetText(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* layoutSheetButton(const QString& text, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    // Push buttons inside a QDialog are auto-default and could be pressed by Enter; this turns
    // that off.
    button->setAutoDefault(false);
    return button;
}

} // namespace

LayoutSheet::LayoutSheet(QPointer<workspace::VelkStore> store, Json currentView, LayoutRestore restore,
                         QWidget* parent)
    : QWidget(parent), _store(std::move(store)), _currentView(std::move(currentView)), _restore(std::move(restore))
{
    setObjectName(QStringLiteral("layout-sheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(12);
    auto* heading = new PageHeading(QStringLiteral("Saved layouts"), QStringLiteral("Your chart, ready to return to."),
                                    nullptr, body);
    heading->setObjectName(QStringLiteral("layout-heading"));
    column->addWidget(heading);

    _saveButton = layoutSheetButton(QStringLiteral("Save current layout"), QStringLiteral("layout-save-current"), body);
    setButtonKind(_saveButton, ButtonKind::filled);
    connect(_saveButton, &QPushButton::clicked, this, [this] { saveCurrent(); });
    column->addWidget(_saveButton, 0, Qt::AlignLeft);
    _busyBar = new QProgressBar(body);
    _busyBar->setObjectName(QStringLiteral("layout-saving"));
    // An equal minimum and maximum of zero makes Qt show a moving busy bar instead of a
    // percentage.
    _busyBar->setRange(0, 0);
    _busyBar->setTextVisible(false);
    _busyBar->setFixedHeight(3);
    _busyBar->hide();
    column->addWidget(_busyBar);

    _cards = new QVBoxLayout();
    _cards->setSpacing(10);
    column->addLayout(_cards);

    QLabel* footnote = layoutSheetText(
        QStringLiteral("Indicator settings sync with the website. Drawings are not part of a layout: each market "
                       "keeps its own on your account, the same on every layout, timeframe and device."),
        QStringLiteral("layout-footnote"), body);
    QFont small = footnote->font();
    small.setPixelSize(11);
    footnote->setFont(small);
    setTextColour(footnote, themeOf(this).muted());
    column->addWidget(footnote);
    column->addStretch(1);
    scroll->setWidget(body);

    if (_store) {
        connect(_store.data(), &workspace::VelkStore::changed, this, &LayoutSheet::rebuild);
    }
    // Must come last: rebuild() puts cards into _cards and, through showWriting(), uses the save
    // button and the busy bar.
    rebuild();
}

models::JsonList LayoutSheet::layouts() const
{
    return models::objects(_document, "layouts");
}

// Replaces the whole card list with one made from the store's present document. The heading, save
// button, busy bar and footnote are made once and stay. Without a store the document is an empty
// object and the empty card shows.
void LayoutSheet::rebuild()
{
    _document = _store ? _store->document(layoutSheetDocument) : Json::object();
    // The old cards go later: a rebuild may run inside one of their buttons' clicks.
    if (_cardList) {
        // The old list lives until the event loop deletes it. Clearing its name keeps a lookup of
        // "layout-cards" from finding it, and hiding it frees its place in the layout for the new
        // list.
        _cardList->setObjectName(QString());
        _cardList->hide();
        _cardList->deleteLater();
    }
    _cardList = new QWidget(this);
    _cardList->setObjectName(QStringLiteral("layout-cards"));
    auto* column = new QVBoxLayout(_cardList);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const models::JsonList list = layouts();
    for (int index = 0; index < int(list.size()); ++index) {
        column->addWidget(layoutCard(list[size_t(index)], index));
    }
    if (list.empty()) {
        QLabel* empty = layoutSheetText(QStringLiteral("Save indicators, research rules and timeframe together."),
                                        QStringLiteral("layout-empty-text"), nullptr);
        setTextColour(empty, themeOf(this).ink());
        GlassCardOptions options;
        options.key = QStringLiteral("layout-empty");
        column->addWidget(new GlassCard(empty, options));
    }
    _cards->addWidget(_cardList);
    // New buttons start enabled, so the writing state is applied again; otherwise a rebuild during
    // a write would leave the cards clickable.
    showWriting();
}

void LayoutSheet::showWriting()
{
    _saveButton->setEnabled(!_writing);
    _busyBar->setVisible(_writing);
    // The search goes through all levels below the list, so it reaches the buttons inside the
    // cards without the sheet keeping pointers to them.
    for (QPushButton* button : _cardList->findChildren<QPushButton*>()) {
        button->setEnabled(!_writing);
    }
}

QWidget* LayoutSheet::layoutCard(const Json& layout, int index)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* name = layoutSheetText(models::textValue(layout, "name"), QStringLiteral("layout-name"), content);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    // The card is made before it joins the sheet, so its text takes no
    // colour from above: each line carries the theme's own.
    setTextColour(name, themeOf(this).ink());
    column->addWidget(name);
    QLabel* line = layoutSheetText(marketLine(layout), QStringLiteral("layout-line"), content);
    setTextColour(line, themeOf(this).muted());
    column->addWidget(line);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    QPushButton* load = layoutSheetButton(QStringLiteral("Load"), QStringLiteral("layout-load"), content);
    QPushButton* rename = layoutSheetButton(QStringLiteral("Rename"), QStringLiteral("layout-rename"), content);
    QPushButton* remove = layoutSheetButton(QStringLiteral("Delete"), QStringLiteral("layout-delete"), content);
    // The handlers hold their own copy of the layout, because the reference comes from a list that
    // is gone once rebuild() returns. The local button names hide the methods of the same name,
    // hence the explicit this.
    connect(load, &QPushButton::clicked, this, [this, layout] { this->load(layout); });
    connect(rename, &QPushButton::clicked, this, [this, layout] { this->rename(layout); });
    connect(remove, &QPushButton::clicked, this, [this, layout] { this->remove(layout); });
    actions->addWidget(load);
    actions->addWidget(rename);
    actions->addWidget(remove);
    actions->addStretch(1);
    column->addLayout(actions);

    GlassCardOptions options;
    options.key = QStringLiteral("layout-card-%1").arg(index);
    return new GlassCard(content, options);
}

// Stores the view the sheet was opened with under a name the member types. A name already in the
// list replaces that layout, and a new name adds one while there is room.
QCoro::Task<void> LayoutSheet::saveCurrent()
{
    // The sheet may be closed while the dialog waits. After the await the members are reached
    // through this pointer, once it has been checked.
    QPointer<LayoutSheet> self(this);
    QCoro::Task<std::optional<QString>> asking
        = promptText(this, QStringLiteral("Save current view"), QStringLiteral("Layout name · up to 32 characters"),
                     PromptKeyboard::text, QStringLiteral("My gold setup"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !self->_store || !name || !layoutSheetNameFits(*name)) {
        co_return;
    }
    // Read after the dialog has closed, so changes that arrived while it was open are kept.
    const models::JsonList list = self->layouts();
    const Json* found = nullptr;
    for (const Json& layout : list) {
        // Case is ignored: saving "gold" over "Gold" replaces that layout and takes the new
        // spelling.
        if (models::textValue(layout, "name", QString()).compare(*name, Qt::CaseInsensitive) == 0) {
            found = &layout;
            break;
        }
    }
    // The limit applies to new names alone. Replacing leaves the count as it was, so it still
    // works when the list is full.
    if (!found && int(list.size()) >= maxLayouts) {
        co_return;
    }
    const qint64 now = self->_store->clock().nowMillis();
    Json record = models::object(self->_currentView);
    // A replaced layout keeps its id. A new one gets the clock's milliseconds times 1000 as text,
    // so 1700000000000 becomes "1700000000000000". The id, name and time are set after the view is
    // copied, so they win over fields of the same name in it.
    record["id"] = found ? models::field(*found, "id") : models::jsonText(QString::number(now * 1000));
    record["name"] = models::jsonText(*name);
    record["savedAt"] = now;
    models::JsonList next;
    // The replaced entry is left out and the new record goes to the end: saving B into A, B, C
    // gives A, C, B. found points into list, so list must stay unchanged until this loop is done.
    for (const Json& layout : list) {
        if (!found || models::field(layout, "id") != models::field(*found, "id")) {
            next.push_back(layout);
        }
    }
    next.push_back(std::move(record));
    QCoro::Task<void> saving = self->save(std::move(next));
    co_await std::move(saving);
}

void LayoutSheet::load(const Json& layout)
{
    // The restore callback is free to close the sheet, so the sheet is checked again before its
    // panel is looked up.
    QPointer<LayoutSheet> self(this);
    if (_restore) {
        _restore(layout);
    }
    if (self) {
        if (VelkPanel* panel = sheetOf(self)) {
            panel->done(QDialog::Accepted);
        }
    }
}

// Takes the layout by value because the coroutine outlives the click: a rebuild during the dialog
// deletes the card whose handler held the original.
QCoro::Task<void> LayoutSheet::rename(Json layout)
{
    QPointer<LayoutSheet> self(this);
    QCoro::Task<std::optional<QString>> asking = promptText(this, QStringLiteral("Rename layout"), QStringLiteral("Name"),
                                                            PromptKeyboard::text, models::textValue(layout, "name"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name || !layoutSheetNameFits(*name)) {
        co_return;
    }
    models::JsonList next = self->layouts();
    for (Json& entry : next) {
        // Matched by id in the list as it is now, so the order and other changes made meanwhile
        // survive. If the layout has gone in the meantime, no name changes and the list is written
        // as it stands.
        if (models::field(entry, "id") == models::field(layout, "id")) {
            entry["name"] = models::jsonText(*name);
        }
    }
    QCoro::Task<void> saving = self->save(std::move(next));
    co_await std::move(saving);
}

QCoro::Task<void> LayoutSheet::remove(Json layout)
{
    QPointer<LayoutSheet> self(this);
    QCoro::Task<bool> asking
        = confirmAction(this, QStringLiteral("Delete layout?"), models::textValue(layout, "name"));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed) {
        co_return;
    }
    models::JsonList next;
    for (const Json& entry : self->layouts()) {
        // Comparing ids, not names or positions, removes the right layout even when the list was
        // reordered or the layout renamed while the dialog was open.
        if (models::field(entry, "id") != models::field(layout, "id")) {
            next.push_back(entry);
        }
    }
    QCoro::Task<void> saving = self->save(std::move(next));
    co_await std::move(saving);
}

// Writes the given list as the document's complete set of layouts; an entry left out of it is
// deleted. A failure is shown as a message and not thrown to the caller.
QCoro::Task<void> LayoutSheet::save(models::JsonList layouts)
{
    QPointer<LayoutSheet> self(this);
    const QPointer<workspace::VelkStore> store = _store;
    if (!store) {
        co_return;
    }
    // A second write is refused with a message, not queued, so its change is not applied later.
    if (_writing) {
        VelkSnackBar::show(this, writeRunningMessage());
        co_return;
    }
    // Starts from a copy of the document last read and replaces "layouts" alone. The same document
    // carries the chart alert rules, which have to be sent back with it.
    Json document = models::object(_document);
    Json list = Json::array();
    for (Json& layout : layouts) {
        list.push_back(std::move(layout));
    }
    document["layouts"] = std::move(list);
    _writing = true;
    showWriting();
    // The exception is kept so that success and failure both pass through the steps below, which
    // end the writing state before a message is shown.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> saving = store->saveDocument(layoutSheetDocument, std::move(document));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet can be closed during the write; the member fields may then no longer be touched,
    // and there is no window to show a message over.
    if (!self) {
        co_return;
    }
    self->_writing = false;
    self->showWriting();
    if (failure && self->isVisible()) {
        VelkSnackBar::show(self, failureSentence(failure));
    }
}

QCoro::Task<void> layoutSheet(QWidget* context, QPointer<workspace::VelkStore> store, Json currentView,
                              LayoutRestore restore)
{
    const QPointer<QWidget> guard(context);
    // Without a store the sheet still opens, with an empty list, and save() returns without
    // writing.
    if (store) {
        try {
            QCoro::Task<void> loading = store->loadDocument(layoutSheetDocument);
            co_await std::move(loading);
        } catch (...) {
            // The sheet still opens on whatever the store holds.
        }
    }
    // The load may take a while, and the widget the sheet should open over can be deleted in that
    // time.
    if (!guard) {
        co_return;
    }
    // The view is captured once, here: "Save current layout" stores the chart as it was when the
    // sheet was asked for, not as it is at the click.
    QCoro::Task<void> shown = sheet(guard, [store, currentView = std::move(currentView),
                                           restore = std::move(restore)](VelkPanel& panel) -> QWidget* {
        return new LayoutSheet(store, currentView, restore, &panel);
    });
    co_await std::move(shown);
}

} // namespace velk::ui::chart_tools

#include "moc_layout_sheet.cpp"
