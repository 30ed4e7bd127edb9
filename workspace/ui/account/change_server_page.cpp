/*
 * Lets a member move a trading account to another of the servers the service offers. The page
 * reads the offer as soon as it is built, then shows a filterable list, and sends the chosen name
 * when the button is pressed. Every change of state goes through one render step that throws the
 * old view away and builds a new one from the offer, the selection, the error and the progress
 * flags. The search field alone outlives these rebuilds, so it must be taken out of the old view
 * before that view goes. Both requests are coroutines that may resume after the page is gone, so
 * they check a guarded pointer before touching it.
 */
#include "workspace/ui/account/change_server_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace velk::ui {


// Turns the service's reply into an offer. A missing or null server list counts as empty, while a
// list of another type throws, which read() reports as a failed read.
ServerChangeOffer ServerChangeOffer::fromVelk(const Json& reply)
{
    const Json change = models::object(reply, "serverChange");
    ServerChangeOffer offer;
    const Json& servers = models::field(change, "servers");
    if (!servers.is_null()) {
        if (!servers.is_array())
            throw std::invalid_argument("The server list could not be read.");
        for (const Json& item : servers) {
            // Entries that are not text, or are empty, are passed over without failing the whole
            // reply.
            if (item.is_string() && !item.get<std::string>().empty())
                offer.servers.append(QString::fromStdString(item.get<std::string>()));
        }
    }
    // Must follow the loop above, because permission alone is not enough: there has to be a usable
    // name too. A reply with allowed true and servers ["", 5] leaves the list empty, so allowed
    // becomes false and the page shows the closed view.
    offer.allowed = models::field(change, "allowed").is_boolean() && models::field(change, "allowed").get<bool>()
                    && !offer.servers.isEmpty();
    auto text = [&change](std::string_view key) {
        // A field of another type reads as empty text instead of throwing, so a reply with an odd
        // reason or broker can still be shown.
        const Json& value = models::field(change, key);
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    };
    offer.reason = text("reason");
    offer.broker = text("broker");
    offer.login = models::textValue(change, "login", QString());
    offer.currentServer = text("server");
    return offer;
}

ChangeServerPage::ChangeServerPage(Read read, Change change, std::function<void()> openAccounts, bool signInRefused,
                                   QWidget* parent)
    : QWidget(parent), _read(std::move(read)), _change(std::move(change)), _openAccounts(std::move(openAccounts)),
      _signInRefused(signInRefused)
{
    setObjectName(QStringLiteral("change-server-page"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("change-server-back"));
    setButtonKind(back, ButtonKind::text);
    connect(back, &QPushButton::clicked, this, [this] {
        // The navigator is looked up on each press and may be absent, in which case the button
        // does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addWidget(roleLabel(title, TextRole::headlineSmall, QStringLiteral("change-server-title")));
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);

    // Created once and hidden; pickView() borrows it. Because it is never rebuilt, the typed text
    // and the cursor survive each render.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("change-server-search"));
    _search->setPlaceholderText(QStringLiteral("Find your server"));
    _search->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _search->addAction(glyphIcon(icons::search, themeOf(this).muted()), QLineEdit::LeadingPosition);
    _search->hide();
    // Typing rebuilds only the rows. A full render would move the field to a new parent on every
    // keystroke.
    connect(_search, &QLineEdit::textChanged, this, [this] { renderRows(); });

    render();
    // The constructor's parameter is also called read, so this-> is needed to reach the method.
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    auto reading = this->read();
    Q_UNUSED(reading);
}

// The names to list, in the order of the offer, without the current server and narrowed by the
// search. With servers "Alpha-Live" and "Alpha-Demo", the latter current, typing " LIVE " gives
// the needle "live" and keeps "Alpha-Live". A blank search keeps all but the current one.
QStringList ChangeServerPage::candidates() const
{
    if (!_offer)
        return {};
    const QString needle = _search->text().trimmed().toLower();
    QStringList kept;
    for (const QString& name : _offer->servers) {
        if (name == _offer->currentServer)
            continue;
        if (!needle.isEmpty() && !name.toLower().contains(needle))
            continue;
        kept.append(name);
    }
    return kept;
}

// Fetches the offer and shows the result. Success and failure meet after the try block, so the
// check that the page still exists is made once for both before any member is touched.
QCoro::Task<void> ChangeServerPage::read()
{
    QPointer<ChangeServerPage> self(this);
    _loading = true;
    _error.reset();
    render();
    std::exception_ptr failure;
    try {
        const Json reply = co_await _read();
        // Parsed into a local first: if the reply cannot be read, the exception leaves the earlier
        // offer and selection as they were.
        ServerChangeOffer offer = ServerChangeOffer::fromVelk(reply);
        if (self) {
            _offer = std::move(offer);
            // The new offer need not contain the name chosen from the old one.
            _selected.reset();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _error = failureSentence(failure);
    // Has to be cleared before rendering; with no offer and this flag still set, a failed read
    // would show the spinner instead of the retry view.
    _loading = false;
    render();
}

// Sends the chosen server. The _changing flag is set before the first suspension, so a second
// press while the request runs returns at once. After a failure the selection stays, and the
// member can press the button again.
QCoro::Task<void> ChangeServerPage::use()
{
    if (!_selected || !_offer || _changing)
        co_return;
    QPointer<ChangeServerPage> self(this);
    // A copy, because the name is needed again after the wait, when _selected may no longer hold
    // it.
    const QString chosen = *_selected;
    _changing = true;
    _error.reset();
    render();
    std::exception_ptr failure;
    try {
        const Json reply = co_await _change(*_offer, chosen);
        if (self) {
            const Json& said = models::field(reply, "message");
            const QString text = said.is_string() ? QString::fromStdString(said.get<std::string>()) : QString();
            // The service's own message wins. Without one, choosing "Alpha-Live" gives "Your
            // trading server is now Alpha-Live."
            _doneMessage = !text.isEmpty() ? text : QStringLiteral("Your trading server is now ") + chosen + u'.';
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _error = failureSentence(failure);
    _changing = false;
    render();
}

// Refused while a change is running, so the name on screen stays the one that was sent. A full
// render is needed, not just new rows, since the button below the list also names the selection.
void ChangeServerPage::select(const QString& name)
{
    if (_changing)
        return;
    _selected = name;
    render();
}

// The search field sits inside the view that is about to be deleted and would be destroyed with it
// as a child. _rows points into that view as well; setting it to null makes renderRows() do
// nothing until pickView() provides a new list.
void ChangeServerPage::takeSearchBack()
{
    _search->hide();
    _search->setParent(this);
    _rows = nullptr;
}

void ChangeServerPage::render()
{
    // Read first, because hiding the field in the next step takes its focus away.
    const bool hadFocus = _search->hasFocus();
    takeSearchBack();
    if (_view) {
        _view->hide();
        _view->setParent(nullptr);
        // Deferred because render() often runs inside a click handler of a button in this very
        // view; deleting it at once would destroy the button while it is still emitting.
        _view->deleteLater();
        _view = nullptr;
    }
    QPointer<ChangeServerPage> self(this);
    // The order of the cases matters. A finished change wins over everything, and an offer in hand
    // wins over the loading flag and the error, so the spinner and the retry view appear only
    // while there is no offer.
    if (_doneMessage) {
        _view = message(icons::checkCircle2, accent::green, doneTitle, *_doneMessage,
                        QStringLiteral("Back to your setup"), QStringLiteral("change-server-done"), [self] {
                            if (!self)
                                return;
                            if (Navigator* navigator = Navigator::of(self); navigator && navigator->canPop())
                                navigator->pop();
                        });
    } else if (_offer && _offer->allowed) {
        _view = pickView();
    } else if (_offer) {
        _view = closedView();
    } else if (_loading) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("change-server-loading"));
        // An equal minimum and maximum of zero makes Qt draw a busy indicator without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedHeight(4);
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addWidget(spinner);
        column->addStretch(1);
        _view = box;
    } else {
        _view = message(icons::triangleExclamationPoint, accent::red, readFailedTitle, _error.value_or(QString()),
                        QStringLiteral("Try again"), QStringLiteral("change-server-failed"), [self] {
                            if (self) {
                                auto reading = self->read();
                                Q_UNUSED(reading);
                            }
                        });
    }
    _body->addWidget(_view, 1);
    // Shown explicitly so that the visibility test below is meaningful: a child counts as visible
    // only when its ancestors are. In views without the search field it stays hidden and gets no
    // focus.
    _view->show();
    if (hadFocus && _search->isVisible())
        _search->setFocus();
}

// Builds a centred view with icon, heading, text and one button. The key names the box and is the
// stem for its parts: "change-server-done" yields "change-server-done-button" and so on.
QWidget* ChangeServerPage::message(char32_t icon, const QColor& colour, const QString& heading, const QString& body,
                                   const QString& button, const QString& key, std::function<void()> action)
{
    auto* box = new QWidget;
    box->setObjectName(key);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* glyph = new IconGlyph(icon, 44, velkTone(this, colour), box);
    glyph->setObjectName(key + QStringLiteral("-icon"));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    QLabel* title = roleLabel(heading, TextRole::titleLarge, key + QStringLiteral("-title"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* text = roleLabel(body, TextRole::bodyMedium, key + QStringLiteral("-body"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    auto* press = new QPushButton(button, box);
    press->setObjectName(key + QStringLiteral("-button"));
    setButtonKind(press, ButtonKind::filled);
    // The box is the connection's context, so the handler goes away with the view.
    connect(press, &QPushButton::clicked, box, [action] { action(); });
    column->addWidget(press, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// Reads _offer without a test, so it may be called only while an offer is present, as in the pick
// and closed views.
QWidget* ChangeServerPage::accountCard() const
{
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new FeatureIcon(QStringLiteral("Trading accounts"), icons::wallet, 40), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(roleLabel(_offer->broker + QStringLiteral(" · #") + _offer->login, TextRole::titleSmall,
                               QStringLiteral("change-server-account")));
    texts->addWidget(roleLabel(QStringLiteral("Server now: ") + _offer->currentServer, TextRole::bodySmall,
                               QStringLiteral("change-server-current")));
    if (_signInRefused) {
        QLabel* refused = roleLabel(refusedLine, TextRole::bodySmall, QStringLiteral("change-server-refused"));
        QPalette palette = refused->palette();
        palette.setColor(QPalette::WindowText, velkTone(this, accent::red));
        refused->setPalette(palette);
        // A style sheet colour takes precedence over the palette in Qt, so a change of this colour
        // has to be made in both places.
        refused->setStyleSheet(QStringLiteral("color: %1;").arg(velkTone(this, accent::red).name()));
        texts->addWidget(refused);
    }
    row->addLayout(texts, 1);
    GlassCardOptions options;
    options.key = QStringLiteral("change-server-account-card");
    return new GlassCard(inner, options);
}

QWidget* ChangeServerPage::pickView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("change-server-pick"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(view);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->addWidget(accountCard());
    column->addWidget(roleLabel(QStringLiteral("Which server is your account on?"), TextRole::titleMedium));
    column->addWidget(roleLabel(
        QStringLiteral("Your broker shows it on the account’s card. In the MT5 app it is beside the account number "
                       "in Settings."),
        TextRole::bodySmall));
    // Changing the parent hides a widget, which is why show() follows once it is in the layout.
    _search->setParent(content);
    column->addWidget(_search);
    _search->show();
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("change-server-rows"));
    panel->setFrameShape(QFrame::StyledPanel);
    // The layout that renderRows() fills; it stays valid until the next render() takes the view
    // down.
    _rows = new QVBoxLayout(panel);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    column->addWidget(panel);
    auto* accounts = new QPushButton(QStringLiteral("Not this account? Open Trading accounts"));
    accounts->setObjectName(QStringLiteral("change-server-accounts"));
    setButtonKind(accounts, ButtonKind::text);
    accounts->setEnabled(!_changing);
    // The callback is captured by value, so this handler does not depend on the page.
    connect(accounts, &QPushButton::clicked, view, [open = _openAccounts] {
        if (open)
            open();
    });
    column->addWidget(accounts, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Placed outside the scroll area, next to the button, so a failed change is seen however far
    // the list is scrolled.
    if (_error) {
        QLabel* error = roleLabel(*_error, TextRole::bodyMedium, QStringLiteral("change-server-error"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(velkTone(this, accent::red).name()));
        outer->addWidget(error);
    }
    auto* button = new QPushButton(view);
    button->setObjectName(QStringLiteral("change-server-use"));
    setButtonKind(button, ButtonKind::filled);
    // No selection is tested first; after that a running change disables the button, and only the
    // remaining case leaves it enabled with the server's name on it.
    if (!_selected) {
        button->setText(QStringLiteral("Choose a server"));
        button->setEnabled(false);
    } else if (_changing) {
        button->setText(QStringLiteral("Changing…"));
        button->setEnabled(false);
    } else {
        button->setText(QStringLiteral("Use ") + *_selected);
    }
    QPointer<ChangeServerPage> self(this);
    connect(button, &QPushButton::clicked, view, [self] {
        if (self) {
            auto using_ = self->use();
            Q_UNUSED(using_);
        }
    });
    outer->addWidget(button);
    auto* note = new QWidget;
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->addWidget(new IconGlyph(icons::info, 16, themeOf(this).muted(), note), 0, Qt::AlignTop);
    noteRow->addWidget(roleLabel(QStringLiteral("Your account’s approval and slot stay as they are. Afterwards "
                                 "you enter your MT5 password once."),
                                 TextRole::bodySmall, QStringLiteral("change-server-note")),
                       1);
    outer->addWidget(note);
    // Last, because it needs _rows. It filters by the text still in the search field, so a rebuild
    // keeps the member's filter.
    renderRows();
    return view;
}

// Refills the list for the current search and selection. It leaves _selected alone: a chosen
// server that the filter hides remains chosen, and the button below still names it.
void ChangeServerPage::renderRows()
{
    if (!_rows || !_offer)
        return;
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden and detached right away, since its deferred deletion would otherwise
    // leave old rows among the new ones for a moment.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const QStringList names = candidates();
    if (names.isEmpty()) {
        QLabel* empty = roleLabel(QStringLiteral("No server of ") + _offer->broker
                                  + QStringLiteral(" matches. Check the spelling in MT5."),
                                  TextRole::bodyMedium, QStringLiteral("change-server-empty"));
        empty->setContentsMargins(12, 12, 12, 12);
        _rows->addWidget(empty);
        return;
    }
    QPointer<ChangeServerPage> self(this);
    bool first = true;
    for (const QString& name : names) {
        // A divider goes before each row except the first, so three names get two dividers and
        // none trails at the end.
        if (!first)
            _rows->addWidget(makeDivider());
        first = false;
        const bool chosen = _selected && *_selected == name;
        auto* row = new QPushButton(name);
        row->setObjectName(QStringLiteral("change-server-") + name);
        setButtonKind(row, ButtonKind::text);
        row->setIcon(glyphIcon(chosen ? icons::checkCircle2 : icons::circle,
                               chosen ? velkTone(this, accent::blue) : themeOf(this).muted()));
        QFont font = row->font();
        font.setBold(chosen);
        row->setFont(font);
        row->setProperty("selected", chosen);
        row->setEnabled(!_changing);
        // The name is captured by value because the loop's reference ends with the loop. select()
        // then renders and discards this row, but the deferred deletion keeps the row and its
        // captured name alive until the click has been handled.
        connect(row, &QPushButton::clicked, row, [self, name] {
            if (self)
                self->select(name);
        });
        _rows->addWidget(row);
    }
}

// Shown when an offer arrived but permits no change, including one that was allowed yet had no
// usable server. The account card is left out when the reply named no login, and a standard
// sentence stands in for a missing reason.
QWidget* ChangeServerPage::closedView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("change-server-closed"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    if (!_offer->login.isEmpty())
        column->addWidget(accountCard());
    column->addWidget(roleLabel(closedHeading, TextRole::titleMedium, QStringLiteral("change-server-closed-title")));
    column->addWidget(roleLabel(_offer->reason.isEmpty() ? closedFallback : _offer->reason,
                                TextRole::bodyMedium, QStringLiteral("change-server-reason")));
    auto* accounts = new QPushButton(QStringLiteral("Open Trading accounts"));
    accounts->setObjectName(QStringLiteral("change-server-accounts"));
    setButtonKind(accounts, ButtonKind::filled);
    connect(accounts, &QPushButton::clicked, view, [open = _openAccounts] {
        if (open)
            open();
    });
    column->addWidget(accounts, 0, Qt::AlignLeft);
    column->addStretch(1);
    return view;
}

} // namespace velk::ui

#include "moc_change_server_page.cpp"
