/*
 * Builds two list dialogs on the chat controller: reported messages with moderation buttons, and
 * blocked members with an unblock button. Both go through showLoaded(), which puts a LoadedView
 * into an ActionDialog and waits for the dialog to close. The view runs a loader and hands the
 * items to a builder, which makes one row per entry. A row's button starts a controller action
 * through settle(), which reloads the view or shows the refusal in it. Controller and view are
 * held by QPointer across these waits, since either may go away first.
 */
#include "workspace/ui/chat/chat_moderation_dialogs.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace velk::ui {

// Maps the service's reason to the words shown. The comparison is exact, and a reason not listed
// comes back unchanged, so it still appears in the report's title, as its raw text.
QString chatReportReasonLabel(const QString& reason)
{
    if (reason == QLatin1String("spam")) {
        return QStringLiteral("Spam");
    }
    if (reason == QLatin1String("scam")) {
        return QStringLiteral("Scam or asking for money");
    }
    if (reason == QLatin1String("harassment")) {
        return QStringLiteral("Harassment");
    }
    if (reason == QLatin1String("privacy")) {
        return QStringLiteral("Shares private information");
    }
    if (reason == QLatin1String("other")) {
        return QStringLiteral("Something else");
    }
    return reason;
}

// Turns a caught exception into one sentence to show. The pointer must hold an exception, since
// rethrowing a null one is undefined. A VelkApiError's message is passed on as it is, a
// FormatError's is trimmed first, and anything else gives the fallback.
QString chatLoadFailureText(std::exception_ptr failure)
{
    static const QString fallback = QStringLiteral("This could not be loaded. Check your connection.");
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const workspace::FormatError& error) {
        QString text = error.message().trimmed();
        // The prefix is 11 characters with its space, so "Exception: Bad list" becomes "Bad list".
        if (text.startsWith(QLatin1String("Exception: "))) {
            text = text.mid(11).trimmed();
        }
        return text.isEmpty() ? fallback : text;
    } catch (...) {
        // A library's own message means nothing to the member.
        return fallback;
    }
}

namespace {

// Must differ from the 1 that "Close" answers with, because the accept check tells the two buttons
// apart by this number.
constexpr int retryAnswer = 2;
constexpr int blockedNameWidth = 240;

QLabel* plainLabel(const QString& text, const QFont& font, const QString& objectName = {})
{
    auto* label = new QLabel(text);
    // Names, notes and messages are written by members. Left to itself a QLabel detects rich text
    // and would render markup in them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setObjectName(objectName);
    return label;
}

// The body of a list dialog: loads its list when made and again on "Try
// again" or after an action, and shows the failure, a spinner, the empty
// sentence or the list, in that order of precedence.
template <typename T>
class LoadedView final : public QWidget {
public:
    using Loader = std::function<QCoro::Task<QList<T>>()>;
    using Builder = std::function<QWidget*(const QList<T>& items, LoadedView* view)>;

    // Loads nothing yet: the first `reload` comes once the view sits in the
    // dialog, whose theme its content takes.
    LoadedView(ActionDialog* dialog, QString empty, int width, Loader load, Builder build)
        : QWidget(dialog), _empty(std::move(empty)), _load(std::move(load)), _build(std::move(build))
    {
        setObjectName(QStringLiteral("chat-loaded"));
        setFixedWidth(width);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        // Has to be set before the first rebuild(), which shows or hides this button without a
        // null check.
        _retry = dialog->addAction(QStringLiteral("Try again"), QStringLiteral("chat-loaded-retry"), retryAnswer);
        dialog->addAction(QStringLiteral("Close"), QStringLiteral("chat-loaded-close"), 1);
        // "Try again" is dealt with here: it starts a load and answers false, so it does not count
        // as an answer that closes the dialog. Other answers pass.
        dialog->setAcceptCheck([this](int answer) {
            if (answer != retryAnswer) {
                return true;
            }
            reload();
            return false;
        });
    }

    // The task is dropped on purpose and runs on by itself; load() checks after its wait whether
    // the view is still there.
    void reload() { (void)load(); }
    void fail(const QString& sentence)
    {
        // The loaded items are left as they are. The error merely takes precedence over them, and
        // the next reload clears it and shows the list again while it waits.
        _error = sentence;
        rebuild();
    }

private:
    QCoro::Task<void> load()
    {
        const QPointer<LoadedView> self(this);
        // With two reloads in quick succession the first holds 1 and the second 2. When the first
        // answer lands, 1 no longer equals _generation, so it is dropped, whether it is a list or
        // a failure.
        const int generation = ++_generation;
        _busy = true;
        _error.clear();
        // Drawn before the wait, so that an old error disappears at once and the spinner or the
        // former list stands there meanwhile.
        rebuild();
        std::optional<QList<T>> loaded;
        QString failure;
        try {
            QCoro::Task<QList<T>> reading = _load();
            loaded = co_await std::move(reading);
        } catch (...) {
            // The text is made inside the handler, because std::current_exception() gives the
            // exception only while it is being handled.
            failure = chatLoadFailureText(std::current_exception());
        }
        // The dialog may have closed meanwhile, or a newer load started: this
        // result goes nowhere.
        if (!self || generation != _generation) {
            co_return;
        }
        // A failed load keeps the former items; only the error changes. An empty list counts as
        // loaded and leads to the empty sentence.
        if (loaded) {
            _items = std::move(loaded);
        } else {
            _error = failure;
        }
        _busy = false;
        rebuild();
    }

    void rebuild()
    {
        // takeAt() hands over the layout item, which does not own its widget, so the two are freed
        // separately. The widget goes by deleteLater() because a button inside it may still be in
        // its click handler when an action that finishes without waiting leads here.
        while (QLayoutItem* item = _column->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Out of the tree at once, so that nothing finds the old
                // content before it is deleted.
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            delete item;
        }
        const VelkTheme& theme = themeOf(this);
        // Retrying is offered only beside an error, including one set by fail() after a refused
        // action.
        _retry->setVisible(!_error.isEmpty());
        if (!_error.isEmpty()) {
            QLabel* error = plainLabel(_error, theme.text.bodyMedium.font, QStringLiteral("chat-loaded-error"));
            error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.error.name()));
            // The spinner shows while nothing was ever loaded, and while an empty list is being
            // reloaded. A list with entries stays in view during a reload, so the content does not
            // flash after each action.
            _column->addWidget(error);
        } else if (!_items || (_busy && _items->isEmpty())) {
            auto* spinner = new QProgressBar;
            spinner->setObjectName(QStringLiteral("chat-loaded-spinner"));
            // An equal minimum and maximum of 0 turns the bar into a moving busy indicator.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(48, 4);
            _column->addWidget(spinner, 0, Qt::AlignHCenter);
        } else if (_items->isEmpty()) {
            _column->addWidget(plainLabel(_empty, theme.text.bodyMedium.font, QStringLiteral("chat-loaded-empty")));
        } else {
            // The builder returns a widget without a parent; adding it to the layout gives it to
            // this view.
            _column->addWidget(_build(*_items, this));
        }
        // Once the layouts have taken in the new content.
        QTimer::singleShot(0, this, [this] { grow(); });
    }

    // The dialog grows with what it shows; beyond most of the screen its body
    // scrolls. (A scroll area keeps the size hint its content had first.)
    void grow()
    {
        // Looks upwards for the nearest scroll area, which exists only once the view sits in the
        // dialog's body.
        QScrollArea* scroll = nullptr;
        for (QWidget* up = parentWidget(); up && !scroll; up = up->parentWidget()) {
            scroll = qobject_cast<QScrollArea*>(up);
        }
        QWidget* dialog = window();
        // Without a parent, window() is the view itself, and there is no dialog to resize.
        if (!scroll || !scroll->widget() || dialog == this) {
            return;
        }
        QWidget* content = scroll->widget();
        const int width = scroll->viewport()->width();
        // Wrapped labels get taller as they get narrower, so the height is asked for at the
        // viewport's real width where the content supports that.
        const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int extra = wanted - scroll->viewport()->height();
        // The dialog only grows: a shorter list after an action leaves its size alone.
        if (extra <= 0) {
            return;
        }
        const QScreen* screen = dialog->screen();
        // On a screen with 1000 available pixels the limit is 850. A dialog 600 high that lacks
        // 400 would reach 1000 and stops at 850. One already 900 high stays at 900, because the
        // inner maximum keeps the limit from shrinking it.
        const int limit = screen ? screen->availableGeometry().height() * 85 / 100 : dialog->height() + extra;
        dialog->resize(dialog->width(), std::min(dialog->height() + extra, std::max(limit, dialog->height())));
    }

    QString _empty;
    Loader _load;
    Builder _build;
    QVBoxLayout* _column;
    QPushButton* _retry;
    // Unset until a load has succeeded, which is different from a loaded but empty list: the first
    // shows the spinner, the second the empty sentence.
    std::optional<QList<T>> _items;
    QString _error;
    bool _busy = true;
    int _generation = 0;
};

// Opens one list dialog and finishes when it closes. The loader and builder are moved into the
// view, which calls them again on later reloads, so they must not refer to the caller's locals.
template <typename T>
QCoro::Task<void> showLoaded(QWidget* context, QString title, QString objectName, QString empty, int width,
                             typename LoadedView<T>::Loader load, typename LoadedView<T>::Builder build)
{
    auto* dialog = new ActionDialog(context, title, width + 48);
    dialog->setObjectName(objectName);
    auto* view = new LoadedView<T>(dialog, std::move(empty), width, std::move(load), std::move(build));
    dialog->body()->addWidget(view);
    dialog->body()->addStretch(1);
    // Started after the view was added to the body, since grow() searches its parents, and not
    // awaited, so the dialog can be closed while the list is still loading.
    view->reload();
    QCoro::Task<int> closing = awaitActionDialog(dialog);
    co_await std::move(closing);
}

// Runs a moderation or unblock and reloads the list after it; a refusal
// becomes the dialog's error and reloads nothing.
template <typename T>
QCoro::Task<void> settle(QPointer<LoadedView<T>> view, QCoro::Task<std::optional<QString>> action)
{
    // The optional holds the sentence of a refusal and is unset on success. Both parameters are
    // taken by value, so they live in the coroutine while it waits.
    const std::optional<QString> failure = co_await std::move(action);
    // The dialog may have closed during the action. The action itself is not called back; there is
    // just nothing left to refresh.
    if (!view) {
        co_return;
    }
    if (failure) {
        view->fail(*failure);
    } else {
        view->reload();
    }
}

// The fallback stands in for a value that is not a string. An empty string is a string and comes
// back empty, so it does not turn into "Member" or the like.
QString textOf(const Json& report, const char* key, const QString& fallback = {})
{
    const Json& value = models::field(report, key);
    return value.is_string() ? models::qText(value.get_ref<const Json::string_t&>()) : fallback;
}

// The value as the service wrote it: a text, or a whole number's digits.
QString idOf(const Json& value)
{
    if (value.is_string()) {
        return models::qText(value.get_ref<const Json::string_t&>());
    }
    if (value.is_number_integer()) {
        return QString::number(value.get<qint64>());
    }
    // Null, fractions, objects and other types have no usable form as an id and give an empty one.
    return {};
}

// One message of a report's snapshot, as the author's name and the text beside it. The reported
// message gets its own object name and a tint, so that it stands out from the messages around it.
QWidget* snapshotLine(const Json& message, bool reported, const VelkTheme& theme)
{
    auto* line = new QWidget;
    line->setObjectName(reported ? QStringLiteral("chat-report-line-reported") : QStringLiteral("chat-report-line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(0);
    if (reported) {
        line->setAttribute(Qt::WA_StyledBackground, true);
        const QColor tint = withAlpha(theme.scheme.error, 0.1);
        // Selecting by object name keeps the tint and the rounded corners off the labels inside
        // the line.
        line->setStyleSheet(QStringLiteral("#chat-report-line-reported { background: rgba(%1, %2, %3, %4); border-radius: 4px; }")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue())
                                .arg(tint.alphaF()));
    }
    QFont semibold = theme.text.bodySmall.font;
    semibold.setWeight(QFont::DemiBold);
    QLabel* author = plainLabel(textOf(message, "name", QStringLiteral("Member")) + QStringLiteral(": "), semibold);
    // plainLabel() turns wrapping on; here the name keeps to one line and the text wraps in the
    // space beside it.
    author->setWordWrap(false);
    const QString kind = textOf(message, "kind", QStringLiteral("text"));
    const QString body = textOf(message, "body");
    QString shown;
    // Tested before the kind, so a deleted message shows this sentence even if the snapshot still
    // carries its body.
    if (models::isTrue(message, "deleted")) {
        shown = QStringLiteral("Message removed");
    } else if (kind == QLatin1String("text") || kind == QLatin1String("fund")) {
        shown = body;
    } else {
        // Other kinds get their label in brackets before the body, which may be empty. A message
        // whose kind is no string was already taken as "text" above.
        shown = QStringLiteral("[") + chat::chatKindLabel(kind) + QStringLiteral("] ") + body;
    }
    row->addWidget(author, 0, Qt::AlignTop);
    QLabel* text = plainLabel(shown, theme.text.bodySmall.font, QStringLiteral("chat-report-text"));
    row->addWidget(text, 1);
    return line;
}

// Builds one report: title, origin with the reporter's note, the snapshot's messages and the
// moderation buttons. It returns a widget without a parent, which listOf() puts into its column.
QWidget* reportCard(const Json& report, chat::ChatController& controller, LoadedView<Json>* view, const VelkTheme& theme)
{
    auto* card = new QWidget;
    // Serves both as the ending of the object names and as the id given to moderate(), so it must
    // stay the service's own value.
    const QString id = idOf(models::field(report, "id"));
    card->setObjectName(QStringLiteral("chat-report-") + id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);

    QFont bold = theme.text.bodyMedium.font;
    bold.setBold(true);
    // For the reason "scam", an alias "k7" and a name that is no string, this reads "Scam or
    // asking for money · Member (k7)".
    column->addWidget(plainLabel(chatReportReasonLabel(textOf(report, "reason")) + QStringLiteral(" · ")
                                     + textOf(report, "target_name", QStringLiteral("Member")) + QStringLiteral(" (")
                                     + textOf(report, "target_alias") + QStringLiteral(")"),
                                 bold, QStringLiteral("chat-report-title")));

    // Any kind other than "room" is described as a private chat, also when the report gives none.
    QString where = textOf(report, "conversation_kind") == QLatin1String("room") ? QStringLiteral("In a room")
                                                                                  : QStringLiteral("In a private chat");
    where += QStringLiteral(" · reported by ") + textOf(report, "reporter_name", QStringLiteral("a member"));
    if (const QString note = textOf(report, "note"); !note.isEmpty()) {
        where += QStringLiteral(" · \"") + note + QStringLiteral("\"");
    }
    QLabel* whereLabel = plainLabel(where, theme.text.bodySmall.font, QStringLiteral("chat-report-where"));
    whereLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.onSurfaceVariant.name()));
    column->addWidget(whereLabel);

    const Json& seq = models::field(report, "message_seq");
    for (const Json& message : models::objects(models::field(report, "snapshot"), "messages")) {
        // Two null values compare equal in this JSON library. Without the null test, a report that
        // names no message would mark the messages that have no number.
        const bool reported = !seq.is_null() && models::field(message, "seq") == seq;
        column->addWidget(snapshotLine(message, reported, theme));
    }

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    QPointer<chat::ChatController> source(&controller);
    QPointer<LoadedView<Json>> guard(view);
    // Makes one button. The helper captures by reference because it is used only within this
    // function, while the click handler copies what it needs, since it runs after the function has
    // returned.
    const auto add = [&](const QString& label, const QString& key, const QString& resolution, std::optional<qint64> days,
                         bool filled) {
        auto* button = new QPushButton(label);
        button->setObjectName(key + id);
        // Push buttons in a QDialog are auto-default, and Enter could then set off a moderation
        // step.
        button->setAutoDefault(false);
        setButtonKind(button, filled ? ButtonKind::filled : ButtonKind::outlined);
        // The card is the connection's context, so the handler goes with it when a rebuild deletes
        // the card.
        QObject::connect(button, &QPushButton::clicked, card, [source, guard, id, resolution, days] {
            if (source) {
                (void)settle<Json>(guard, source->moderate(id, resolution, days));
            }
        });
        row->addWidget(button);
    };
    // The third argument is the resolution sent to the controller. Only "suspended" comes with a
    // number of days, the 7 its label promises; change the two together.
    add(QStringLiteral("Dismiss"), QStringLiteral("chat-report-dismiss-"), QStringLiteral("dismissed"), std::nullopt, false);
    add(QStringLiteral("Remove message"), QStringLiteral("chat-report-remove-"), QStringLiteral("removed"), std::nullopt,
        false);
    add(QStringLiteral("Remove and pause 7 days"), QStringLiteral("chat-report-pause-"), QStringLiteral("suspended"), 7,
        true);
    row->addStretch(1);
    column->addWidget(buttons);
    return card;
}

// Builds one blocked member's row: avatar, name over alias, and the button. Unblocking goes
// through settle(), so on success the whole list is read again instead of this row being taken out
// by hand.
QWidget* blockedRow(const chat::ChatProfile& profile, chat::ChatController& controller,
                    LoadedView<chat::ChatProfile>* view, const VelkTheme& theme)
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("chat-blocked-") + profile.id);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(new ChatAvatar(&controller.store(), ChatAvatar::Look{.profile = profile, .size = 36}), 0,
                   Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // One line, cut with an ellipsis beside the button.
    QLabel* name = plainLabel(QFontMetrics(theme.text.bodyMedium.font).elidedText(profile.name, Qt::ElideRight, blockedNameWidth),
                              theme.text.bodyMedium.font, QStringLiteral("chat-blocked-name"));
    // Undoes the wrapping plainLabel() sets, which could break the shortened name into two lines.
    name->setWordWrap(false);
    // The full name stays reachable here: one that measures 300 pixels is cut to fit 240 in the
    // label, while a shorter one is shown whole.
    name->setToolTip(profile.name);
    names->addWidget(name);
    QLabel* alias = plainLabel(profile.alias, theme.text.bodySmall.font, QStringLiteral("chat-blocked-alias"));
    alias->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.onSurfaceVariant.name()));
    names->addWidget(alias);
    row->addLayout(names, 1);
    auto* unblock = new QPushButton(QStringLiteral("Unblock"));
    unblock->setObjectName(QStringLiteral("chat-unblock-") + profile.id);
    unblock->setAutoDefault(false);
    setButtonKind(unblock, ButtonKind::outlined);
    QPointer<chat::ChatController> source(&controller);
    QPointer<LoadedView<chat::ChatProfile>> guard(view);
    // The profile is copied into the handler, because the reference points into the view's items,
    // which the next successful load replaces.
    QObject::connect(unblock, &QPushButton::clicked, rowWidget, [source, guard, profile] {
        if (source) {
            (void)settle<chat::ChatProfile>(guard, source->unblock(profile));
        }
    });
    row->addWidget(unblock, 0, Qt::AlignVCenter);
    return rowWidget;
}

// One widget per entry, with dividers between them.
template <typename T>
QWidget* listOf(const QList<T>& items, const std::function<QWidget*(const T&)>& make)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Placed before each entry but the first, so three entries get two dividers and a single
        // one gets none.
        if (i > 0) {
            column->addWidget(makeDivider());
        }
        column->addWidget(make(items.at(i)));
    }
    return list;
}

} // namespace

// The loaders and builders are named locals: g++ 12 destroys the captures of
// a lambda written inside a co_await expression twice, which here released
// the controller's guard once too often.

QCoro::Task<void> showChatReportsDialog(QWidget* context, chat::ChatController& controller)
{
    // Both lambdas keep this guarded pointer instead of the reference, since they run again on
    // each reload, when the controller may be gone.
    const QPointer<chat::ChatController> source(&controller);
    LoadedView<Json>::Loader load = [source]() -> QCoro::Task<QList<Json>> {
        if (!source) {
            // The lambda is no coroutine itself, so this is thrown at the call. load() makes that
            // call inside its try block and shows the message as the dialog's error.
            throw workspace::VelkApiError(chat::ChatController::unavailableMessage);
        }
        return source->reports();
    };
    LoadedView<Json>::Builder build = [source](const QList<Json>& reports, LoadedView<Json>* view) -> QWidget* {
        // A rebuild can come after the controller has gone, and the cards need a live one to refer
        // to. An empty widget then takes the place of the list.
        if (!source) {
            return new QWidget;
        }
        const VelkTheme& theme = themeOf(view);
        // Capturing by reference is enough here, as listOf() calls the function for each report
        // before it returns.
        return listOf<Json>(reports, [&](const Json& report) { return reportCard(report, *source, view, theme); });
    };
    QCoro::Task<void> shown
        = showLoaded<Json>(context, QStringLiteral("Reported messages"), QStringLiteral("chat-reports-dialog"),
                           QStringLiteral("No open reports."), 520, std::move(load), std::move(build));
    co_await std::move(shown);
}

QCoro::Task<void> showChatBlockedDialog(QWidget* context, chat::ChatController& controller)
{
    // Follows the same path as the reports dialog, with profiles as the items: guarded pointer,
    // loader, builder, then the wait for closing.
    const QPointer<chat::ChatController> source(&controller);
    using Loaded = LoadedView<chat::ChatProfile>;
    Loaded::Loader load = [source]() -> QCoro::Task<QList<chat::ChatProfile>> {
        if (!source) {
            throw workspace::VelkApiError(chat::ChatController::unavailableMessage);
        }
        return source->blocked();
    };
    Loaded::Builder build = [source](const QList<chat::ChatProfile>& members, Loaded* view) -> QWidget* {
        if (!source) {
            return new QWidget;
        }
        // Read at each build rather than once, so rows made after a theme change take the view's
        // current theme.
        const VelkTheme& theme = themeOf(view);
        return listOf<chat::ChatProfile>(
            members, [&](const chat::ChatProfile& member) { return blockedRow(member, *source, view, theme); });
    };
    QCoro::Task<void> shown = showLoaded<chat::ChatProfile>(
        context, QStringLiteral("Blocked members"), QStringLiteral("chat-blocked-dialog"),
        QStringLiteral("You have not blocked anyone."), 380, std::move(load), std::move(build));
    co_await std::move(shown);
}

} // namespace velk::ui
