/*
 * Turns typing in a text field into trader suggestions and, on a pick, into a mention whose id can
 * be sent with the text. A change of text, caret or selection leads to _typed, which finds the "@"
 * word, waits for a pause and starts _search; the answer fills the suggestions and emits changed,
 * on which FeedMentionList rebuilds its rows. A clicked row calls pick, which writes the full name
 * into the text and remembers its id. These steps share the word's position and a generation
 * number; raising the number voids an answer still on its way.
 */
#include "workspace/ui/feed/compose/quenzar_feed_mentions.h"

#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <exception>

namespace velk::ui {

namespace {
const QString searchKey = QStringLiteral("search");
}

FeedMentioner::FeedMentioner(workspace::VelkStore& store, QPlainTextEdit* field, bool mentionsOn, QObject* parent)
    : QObject(parent), _store(&store), _field(field), _mentionsOn(mentionsOn), _owner(store.owner()),
      _timer(store.api().timers().createTimer())
{
    // One shot, restarted by _typed, so a run of quick keystrokes ends in a single search for the
    // last word.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { _search(_pending); });
    if (field) {
        // A caret move alone can enter or leave a word, so both are watched.
        connect(field, &QPlainTextEdit::textChanged, this, &FeedMentioner::_typed);
        connect(field, &QPlainTextEdit::cursorPositionChanged, this, &FeedMentioner::_typed);
        connect(field, &QPlainTextEdit::selectionChanged, this, &FeedMentioner::_typed);
    }
}

FeedMentioner::~FeedMentioner() = default;

// The owner is compared with the one at construction, so an answer that arrives after a sign-out
// or a change of member is dropped.
bool FeedMentioner::_current() const
{
    return !_disposed && _store && _store->signedIn() && _store->owner() == _owner;
}

int FeedMentioner::_caret() const
{
    const QTextCursor cursor = _field->textCursor();
    return cursor.position();
}

// Finds the word between the last "@" before the caret and the caret, and notes the position of
// that "@" in _at for pick. For "hi @an" with the caret at 6, the "@" is at 3 and the word is the
// 2 characters from 4, "an". Blanks are allowed inside the word, since names may hold them; a line
// break ends it.
std::optional<QString> FeedMentioner::_word()
{
    if (!_field)
        return std::nullopt;
    const QTextCursor cursor = _field->textCursor();
    if (cursor.hasSelection())
        return std::nullopt;
    const QString text = _field->toPlainText();
    const int caret = cursor.position();
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    // With the caret at 0 the start index is -1, which lastIndexOf takes as the last character, so
    // the next test must rule that caret out.
    const int at = text.lastIndexOf(QLatin1Char('@'), caret - 1);
    if (caret == 0 || at < 0)
        return std::nullopt;
    // An "@" inside a word, as in an e-mail address, is no mention.
    if (at > 0 && !text.at(at - 1).isSpace())
        return std::nullopt;
    const QString word = text.mid(at + 1, caret - at - 1);
    if (word.contains(QLatin1Char('\n')) || word.contains(QChar::ParagraphSeparator) || word.size() > maxWord)
        return std::nullopt;
    // After "@Anna " was picked, the text behind that "@" still begins with "Anna". Without this
    // test, typing on would search for the finished mention again.
    for (const auto& [name, id] : std::as_const(_names)) {
        if (word.startsWith(name))
            return std::nullopt;
    }
    _at = at;
    return word;
}

void FeedMentioner::_typed()
{
    if (!_mentionsOn || _disposed)
        return;
    const std::optional<QString> word = _word();
    if (word) {
        const QString trimmed = word->trimmed();
        // After a search for "anx" found nobody, "anxi" is not searched, as a longer word would
        // find nobody either; going back to "an" is. The empty test is needed because every string
        // starts with an empty one.
        if (trimmed.size() >= 2 && ids().size() < maxMentions && (_missed.isEmpty() || !word->startsWith(_missed))) {
            _timer->stop();
            _pending = trimmed;
            _timer->start(pauseMs);
            return;
        }
    }
    _clear();
}

// Also voids a search under way, whose answer would otherwise bring the suggestions back. The
// signal is sent only if there was something to hide, so ordinary typing does not rebuild the list
// at each key.
void FeedMentioner::_clear()
{
    _timer->stop();
    ++_generation;
    _at = -1;
    if (!_traders.empty()) {
        _traders.clear();
        Q_EMIT changed();
    }
}

// The word is taken by value because the coroutine outlives the call, and _pending may change
// while it waits.
QCoro::Task<void> FeedMentioner::_search(QString word)
{
    if (!_current())
        co_return;
    QPointer<FeedMentioner> self(this);
    const quint64 generation = ++_generation;
    workspace::Query query;
    query.insert(searchKey, word);
    Json reply;
    try {
        reply = co_await _store->api().get(workspace::feedPath, query);
    } catch (const std::exception&) {
        // A failed search changes nothing: the member keeps typing.
        co_return;
    }
    // self comes first: the mentioner may have been deleted during the wait, and the other two
    // tests read its members.
    if (!self || !_current() || generation != _generation)
        co_return;
    std::vector<workspace::TraderBrief> found;
    for (const Json& entry : models::objects(reply, "traders")) {
        std::optional<workspace::TraderBrief> brief = workspace::TraderBrief::of(entry);
        if (!brief || brief->mine)
            continue;
        found.push_back(std::move(*brief));
        if (found.size() == maxMentions)
            break;
    }
    _traders = std::move(found);
    // Remembered only for an empty result; a search that finds someone lifts the earlier block in
    // _typed.
    _missed = _traders.empty() ? word : QString();
    Q_EMIT changed();
}

// Replaces the text from the "@" to the caret by the full name. The trader passed in must not be a
// reference into traders(), because that list is cleared before the name is inserted.
void FeedMentioner::pick(const workspace::TraderBrief& trader)
{
    if (!_field || _disposed)
        return;
    const QString text = _field->toPlainText();
    const int caret = _caret();
    if (_at < 0 || caret < _at || caret > text.size())
        return;
    bool known = false;
    // A name stands once in _names. Picking another trader of the same name replaces the id, since
    // the text alone could not tell the two apart.
    for (auto& [name, id] : _names) {
        if (name == trader.name) {
            id = trader.id;
            known = true;
        }
    }
    if (!known)
        _names.append({trader.name, trader.id});
    const int at = _at;
    _timer->stop();
    ++_generation;
    _at = -1;
    _traders.clear();
    // The name is already in _names at this point: inserting the text triggers _typed, which must
    // recognise it as finished. With "hi @an", positions 3 to 6 are selected and become "@Anna ",
    // giving "hi @Anna ".
    QTextCursor cursor = _field->textCursor();
    cursor.setPosition(at);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    cursor.insertText(QLatin1Char('@') + trader.name + QLatin1Char(' '));
    _field->setTextCursor(cursor);
    // The press on the suggestion gave the focus to the scrolling page around
    // it: the member goes on typing after the blank.
    _field->setFocus(Qt::OtherFocusReason);
    Q_EMIT changed();
}

// Read from the text at each call, so a mention the member deleted drops out without any
// bookkeeping.
QStringList FeedMentioner::ids() const
{
    QStringList result;
    if (!_field)
        return result;
    const QString text = _field->toPlainText();
    for (const auto& [name, id] : std::as_const(_names)) {
        if (result.size() == maxMentions)
            break;
        if (text.contains(QLatin1Char('@') + name) && !result.contains(id))
            result.append(id);
    }
    return result;
}

void FeedMentioner::forget()
{
    _names.clear();
    _missed.clear();
    _clear();
}

// Ends all activity while the object itself lives on: no more typing is heard, listeners are cut
// off, and a search still waiting stops at _current.
void FeedMentioner::dispose()
{
    _disposed = true;
    _timer->stop();
    if (_field)
        disconnect(_field, nullptr, this, nullptr);
    disconnect(this, &FeedMentioner::changed, nullptr, nullptr);
}

namespace {

// One suggestion; a press anywhere on it picks the trader.
class MentionRow final : public QWidget {
public:
    MentionRow(std::function<void()> onPick, QWidget* parent) : QWidget(parent), _onPick(std::move(onPick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The pick happens on release inside the row, so moving off it before letting go cancels.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onPick();
    }

private:
    std::function<void()> _onPick;
};

} // namespace

FeedMentionList::FeedMentionList(FeedMentioner* mentioner, workspace::VelkStore* store, QWidget* parent)
    : ThemedWidget(parent), _mentioner(mentioner), _store(store)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 0);
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("feed-mention-list"));
    _box->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(_box);
    _rows = new QVBoxLayout(_box);
    _rows->setContentsMargins(1, 4, 1, 4);
    _rows->setSpacing(0);
    if (mentioner)
        connect(mentioner, &FeedMentioner::changed, this, &FeedMentionList::rebuild);
    rebuild();
}

void FeedMentionList::applyTheme()
{
    const FeedColours colours = FeedColours::of(this);
    _box->setStyleSheet(QStringLiteral("#feed-mention-list { border: 1px solid %1; border-radius: 10px; }")
                            .arg(colours.line.name(QColor::HexArgb)));
    for (QLabel* handle : _box->findChildren<QLabel*>(QStringLiteral("feed-mention-handle"))) {
        QPalette palette = handle->palette();
        palette.setColor(QPalette::WindowText, colours.muted);
        handle->setPalette(palette);
    }
}

void FeedMentionList::rebuild()
{
    // deleteLater is needed because a row's own mouse handler can lead here through pick and
    // changed; deleting the row at once would destroy it while that handler still runs.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool any = _mentioner && !_mentioner->traders().empty();
    setVisible(any);
    if (!any)
        return;
    for (const workspace::TraderBrief& trader : _mentioner->traders()) {
        // The row keeps its own copy of the trader, as pick empties the mentioner's list, and a
        // guarded pointer in case the mentioner goes first.
        auto* row = new MentionRow(
            [mentioner = _mentioner, trader] {
                if (mentioner)
                    mentioner->pick(trader);
            },
            _box);
        row->setObjectName(QStringLiteral("feed-mention-") + trader.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(8);
        line->addWidget(new FeedFace(_store, trader.name, trader.owner(), 24, trader.photo, trader.avatar,
                                     std::nullopt, row));
        auto* name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        // Pixel sizes, as every feed text: point sizes came out a third larger.
        const QFont nameFont = velkFont(themeOf(this), 13, 600);
        name->setFont(nameFont);
        name->setText(QFontMetrics(nameFont).elidedText(trader.name, Qt::ElideRight, 220));
        name->setToolTip(trader.name);
        line->addWidget(name, 1);
        if (!trader.handle.isEmpty()) {
            auto* handle = new QLabel(QLatin1Char('@') + trader.handle, row);
            handle->setObjectName(QStringLiteral("feed-mention-handle"));
            handle->setTextFormat(Qt::PlainText);
            handle->setFont(velkFont(themeOf(this), 12, 400));
            line->addWidget(handle);
        }
        _rows->addWidget(row);
    }
    // The handles were just created and have no muted colour until this runs.
    applyTheme();
}

} // namespace velk::ui

#include "moc_quenzar_feed_mentions.cpp"
