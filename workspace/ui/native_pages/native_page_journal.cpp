// The journal view of the member page: the member's trade reflections, each
// opening the journal editor.

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/native_pages/journal_editor.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// Both heightForWidth() and paintEvent() take their lines from lines(), so this one number bounds
// the height the widget asks for as well as what it draws.
constexpr int journalNoteLines = 4;

// A note on at most four lines, the last one cut with an ellipsis.
class JournalNoteText final : public QWidget {
public:
    // The note is painted by hand, so no child label carries its text; the property and the
    // accessible name expose it instead. Both hold the whole note, not the cut one.
    explicit JournalNoteText(const QString& text, QWidget* parent = nullptr) : QWidget(parent), _text(text)
    {
        setObjectName(QStringLiteral("journal-entry-note"));
        setProperty("noteText", text);
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // A note that would wrap to six lines still counts as four, so with a line spacing of 16 px it
    // asks for 64 px and not 96.
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }
    // Measured at no less than 200 px: a widget that is still narrower would wrap into more lines
    // and ask for too much height.
    QSize sizeHint() const override { return {200, heightForWidth(std::max(width(), 200))}; }
    // No width and a single line, so a layout may squeeze the card below what the text would like.
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

    // What each shown line holds at a width.
    QStringList lines(int width) const
    {
        // Laid out afresh on each call, so the result follows the current font and width and
        // nothing cached can go stale. Measuring and painting at the same width therefore agree on
        // the number of lines.
        QStringList shown;
        QTextLayout layout(_text, font());
        QTextOption option;
        // A word longer than the line is split instead of running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before textLength() is read below, because it decides where
            // the line ends. The floor of 1 covers a widget that has no width yet.
            line.setLineWidth(std::max(width, 1));
            if (shown.size() == journalNoteLines - 1) {
                // The last line takes all that is left, cut to the width.
                const QString rest = _text.mid(line.textStart()).simplified();
                // The rest was simplified first because it is drawn as one line: line breaks and
                // runs of spaces become single spaces. A rest that fits comes back whole, without
                // an ellipsis.
                shown << fontMetrics().elidedText(rest, Qt::ElideRight, std::max(width, 1));
                break;
            }
            shown << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The theme's ink, not the palette: a card polished under the page's
        // style sheet keeps the palette it had, so after a change of
        // appearance the note stayed black on the dark card.
        painter.setPen(themeOf(this).ink());
        // The same step as in heightForWidth(), so the last line ends where the requested height
        // ends. With another step the text would be cut off or leave a gap.
        const int step = fontMetrics().lineSpacing();
        int y = 0;
        for (const QString& line : lines(width())) {
            painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += step;
        }
    }

private:
    QString _text;
};

// A tag of any JSON kind as the text its pill shows.
QString journalTagText(const Json& tag)
{
    // Text and numbers skip dump(), which would put a string in quotes. Other kinds show as their
    // JSON text, such as true or null.
    if (tag.is_string() || tag.is_number())
        return models::textValue(tag, QString());
    return QString::fromStdString(tag.dump());
}

QPushButton* journalFilledButton(const QString& text)
{
    auto* button = new QPushButton(text);
    // Keeps Enter in a surrounding dialog from pressing the button.
    button->setAutoDefault(false);
    setButtonKind(button, ButtonKind::filled);
    return button;
}

} // namespace

// Returns the page's sections from top to bottom: the heading, the action row when embedded, the
// list and its stamp. They are created without a parent here, so the caller has to place them.
QList<QWidget*> NativePage::journal()
{
    ensure(QStringLiteral("journal"), QStringLiteral("/api/journal"));
    ensure(QStringLiteral("billing"), QStringLiteral("/api/billing"));
    // The callbacks below may run after the page is gone; the QPointer is null by then, where a
    // captured this would dangle.
    QPointer<NativePage> self(this);
    const auto open = [self](std::optional<Json> entry) {
        if (!self)
            return;
        // Dropping the task does not stop it: a QCoro task starts at once and runs on without its
        // handle. As nothing awaits it here, editJournal() has to report its failures itself.
        auto opening = self->editJournal(std::move(entry));
        Q_UNUSED(opening);
    };

    const VelkTheme& theme = themeOf(this);
    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("journal-new"));
    add->setToolTip(QStringLiteral("New reflection"));
    add->setAccessibleName(add->toolTip());
    // The icon colour is the counterpart of the container colour used for the background below;
    // change the two together or the plus may lose its contrast.
    add->setIcon(glyphIcon(icons::plus, theme.scheme.onSecondaryContainer));
    // The tonal form of the icon button.
    add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 8px; padding: 8px; }")
                           .arg(theme.scheme.secondaryContainer.name(QColor::HexArgb)));
    connect(add, &QToolButton::clicked, this, [open] { open(std::nullopt); });

    QList<QWidget*> views;
    views << new PageHeading(QStringLiteral("Trading journal"), QStringLiteral("Capture the decisions behind your results."),
                             add);
    if (_embedded) {
        // The shell drops the heading and its button with it; without this
        // action a journal that holds an entry could take no other.
        auto* actions = new QWidget;
        actions->setObjectName(QStringLiteral("journal-actions"));
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        auto* write = new QPushButton(QStringLiteral("New reflection"), actions);
        // Shares its object name with the heading's button, as it stands in for it.
        write->setObjectName(QStringLiteral("journal-new"));
        write->setAutoDefault(false);
        write->setIcon(glyphIcon(icons::plus, theme.scheme.primary));
        setButtonKind(write, ButtonKind::outlined);
        connect(write, &QPushButton::clicked, this, [open] { open(std::nullopt); });
        row->addWidget(write);
        views << new DesktopFullWidth(actions);
    }
    // Without a store there is nothing to list. The buttons above stay, but editJournal() then
    // returns at once, so they do nothing.
    if (!_store)
        return views;
    // The key is spelled out here, in ensure() and in retry. It has to stay the same in all three,
    // or the view would show one resource while another is loaded.
    const std::shared_ptr<workspace::Resource> resource = _store->resource(QStringLiteral("journal"));
    QPointer<workspace::VelkStore> storeRef = _store;
    const auto retry = [storeRef] {
        if (!storeRef)
            return;
        workspace::LoadOptions forced;
        forced.force = true;
        auto loading = storeRef->load(QStringLiteral("journal"), QStringLiteral("/api/journal"), forced);
        Q_UNUSED(loading);
    };
    // Turns a reply into the invitation card or one card for each entry. It captures just open,
    // which holds the page weakly, so keeping this callback does not keep the page alive.
    const auto build = [open](const Json& data) -> QWidget* {
        models::JsonList entries = models::objects(data, "entries");
        // Archived entries go before the test for emptiness, so a journal of three archived
        // entries shows the invitation and not a blank list.
        std::erase_if(entries, [](const Json& entry) { return models::isTrue(entry, "archived"); });
        if (entries.empty()) {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 8, 0, 8);
            column->setSpacing(8);
            column->addWidget(new IconGlyph(icons::notebookPen, 28, velkTone(body, accent::blue)), 0, Qt::AlignLeft);
            QLabel* title = plainLabel(QStringLiteral("Make your next trade a lesson"));
            setTextRole(title, TextRole::headlineSmall);
            column->addWidget(title);
            QLabel* line = plainLabel(QStringLiteral("Record your setup, execution, and what you would repeat."));
            line->setWordWrap(true);
            setTextRole(line, TextRole::bodyMedium);
            column->addWidget(line);
            QPushButton* write = journalFilledButton(QStringLiteral("Write a reflection"));
            write->setObjectName(QStringLiteral("journal-write"));
            QObject::connect(write, &QPushButton::clicked, write, [open] { open(std::nullopt); });
            column->addWidget(write, 0, Qt::AlignLeft);
            GlassCardOptions options;
            options.key = QStringLiteral("journal-empty");
            return new GlassCard(body, options);
        }
        QList<QWidget*> cards;
        for (const Json& entry : entries) {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            auto* head = new QHBoxLayout;
            head->setSpacing(10);
            head->addWidget(new IconGlyph(icons::notebookPen, 18, velkTone(body, accent::blue)));
            QLabel* title = plainLabel(models::textValue(entry, "symbol", QStringLiteral("Reflection")));
            title->setObjectName(QStringLiteral("journal-entry-title"));
            setTextRole(title, TextRole::titleSmall);
            head->addWidget(title, 1);
            head->addWidget(new IconGlyph(icons::chevronRight, 16, themeOf(body).muted()));
            column->addLayout(head);
            column->addWidget(new JournalNoteText(models::textValue(entry, "note")));
            // A missing, empty or non-array value adds no row at all, so the card does not end in
            // an empty 8 px gap.
            const Json& tags = models::field(entry, "tags");
            if (tags.is_array() && !tags.empty()) {
                auto* pills = new QWidget;
                pills->setObjectName(QStringLiteral("journal-entry-tags"));
                auto* wrap = new WrapLayout(pills, 6);
                for (const Json& tag : tags)
                    wrap->addWidget(new Pill(journalTagText(tag), accent::blue));
                column->addWidget(pills);
            }
            GlassCardOptions options;
            options.key = QStringLiteral("journal-entry");
            // The whole card is the press target; the chevron in its head is a glyph with no
            // handler of its own.
            auto* press = new InkResponseBox(new GlassCard(body, options));
            press->setCursor(Qt::PointingHandCursor);
            // The entry is captured by value, because entries is local to this callback and gone
            // long before a press.
            QObject::connect(press, &InkResponseBox::pressed, press, [open, entry] { open(entry); });
            cards << press;
        }
        auto* sections = new DesktopSections(cards);
        sections->setObjectName(QStringLiteral("journal-entries"));
        return sections;
    };
    auto* view = new ResourceView(resource, retry, build);
    view->setObjectName(QStringLiteral("journal-view"));
    views << new DesktopFullWidth(view);
    auto* stamp = new DataStamp(*resource, false);
    stamp->setObjectName(QStringLiteral("journal-stamp"));
    views << new DesktopFullWidth(stamp);
    return views;
}

// The entry is a value parameter so that it lives in the coroutine's frame. A reference could
// dangle once the first co_await has returned control to the caller.
QCoro::Task<void> NativePage::editJournal(std::optional<Json> entry)
{
    QPointer<NativePage> self(this);
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    std::exception_ptr failure;
    try {
        std::optional<Json> reflection;
        // Three cases: no entry leaves reflection empty and opens a blank editor, a stored entry
        // is read again by its id, and in preview the given entry is used without a request.
        if (entry && !store->preview()) {
            // The list may be older than the entry: a note changed on another
            // device since is the one edited.
            workspace::Query query;
            query.insert(QStringLiteral("id"), models::textValue(*entry, "id", QString()));
            QCoro::Task<Json> reading = store->api().get(QStringLiteral("/api/journal"), query);
            const Json reply = co_await std::move(reading);
            reflection = models::object(reply, "entry");
        } else if (entry) {
            reflection = *entry;
        }
        // Both are tested again because the page or the store may have gone while the reply was
        // awaited.
        if (self && store) {
            QCoro::Task<void> editing = openJournalEditor(self, store, std::move(reflection));
            co_await std::move(editing);
        }
    } catch (...) {
        // Catches a failed read as well as a failure from the editor. It is only kept here and
        // shown below, where a page that has gone meanwhile means no message.
        failure = std::current_exception();
    }
    if (failure && self)
        VelkSnackBar::show(self, failureSentence(failure));
}

} // namespace velk::ui
