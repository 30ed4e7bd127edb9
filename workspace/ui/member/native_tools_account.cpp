/*
 * Draws the member's own account view inside a NativeTools page and sends the name and access
 * requests made from it. Changes of the page or the store lead to sync, which reads the cached
 * record, reduces it to a shape string and builds the private views again only when that string
 * differs. An approved member gets a creator profile holding a settings card or, during
 * registration, those private views; anyone else gets the views directly. syncControls then sets
 * what is enabled and shown. Typed text is kept in the page's fields, so the request coroutines
 * read it from there and not from the views.
 */
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_settings_card.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/creator_profile/creator_profile.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString myAccountApi = QStringLiteral("/api/account");
// The trading accounts section reads the slots under this same key, so a load started from either
// place fills the one resource both of them show. Change the key or the path in both or they drift
// apart.
const QString myAccountSlotsKey = QStringLiteral("account-slots");
const QString myAccountSlotsPath = QStringLiteral("/api/accounts/summary");

// The member record's status, empty when absent.
QString myAccountStatus(const Json& member) { return models::textValue(member, "status", QString()); }

// The key becomes the object name by which the button can be found. Outside a dialog a QPushButton
// is not auto-default, and then Return does nothing on it; setting the flag lets Return press the
// focused button as Space does.
QPushButton* myAccountButton(const QString& text, const QString& key, ButtonKind kind)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setAutoDefault(true);
    setButtonKind(button, kind);
    return button;
}

// Both the enabling rules and the request bodies go through this, so a field holding only spaces
// counts as empty and the text sent is the same text that was checked.
QString myAccountTrimmed(const QLineEdit* field) { return field->text().trimmed(); }

} // namespace

// Builds no views itself. The page and the store report only later changes, so the closing call to
// sync is what puts the first views on screen. Without a store the section still works from the
// page's signal alone.
MyAccountSection::MyAccountSection(NativeTools* page) : QWidget(page), _page(page)
{
    setObjectName(QStringLiteral("my-account"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // The name field on screen keeps to the limit of the field it edits.
    _page->nameField()->setMaxLength(AccountSettingsCard::nameLimit);
    connect(_page, &NativeTools::stateChanged, this, &MyAccountSection::sync);
    if (_page->store())
        connect(_page->store(), &workspace::VelkStore::changed, this, &MyAccountSection::sync);
    sync();
}

MyAccountSection::~MyAccountSection()
{
    // The settings card may sit inside the overview; it belongs here.
    delete _settings.data();
}

NativeCreatorProfile* MyAccountSection::profile() const { return _profile; }

// Gives an empty object both without a store and before the read has data, so callers can look up
// members without a check. The status is then empty, which sync treats as not approved.
Json MyAccountSection::read() const
{
    workspace::VelkStore* store = _page->store();
    if (!store)
        return Json::object();
    const std::shared_ptr<workspace::Resource> resource = store->resource(_page->readKey());
    return resource->data ? models::object(*resource->data) : Json::object();
}

// What decides which views the section holds; the views are made again only
// when it changes, so typing, focus and the fields' place survive every other
// change.
QString MyAccountSection::shapeOf(const Json& read) const
{
    // Whatever privateProfile uses to decide which views exist has to be part of this string. A
    // new condition there that is left out here would show up only after some other part happened
    // to change.
    const Json member = models::object(read, "member");
    const Json review = models::object(read, "review");
    workspace::VelkStore* store = _page->store();
    // Parts that do not apply stay in the list as empty text, so each keeps its own position and
    // two different states cannot join to the same string by shifting. An approved, signed-in
    // member outside registration and preview, with no review reason, gives
    // "approved|member|||||in|".
    QStringList parts{myAccountStatus(member),
                      member.empty() ? QStringLiteral("none") : QStringLiteral("member"),
                      _page->registration() ? QStringLiteral("R") : QString(),
                      models::isTrue(review, "canResubmit") ? QStringLiteral("resubmit") : QString(),
                      _page->submissionUnconfirmed() ? QStringLiteral("unconfirmed") : QString(),
                      models::textValue(review, "reason", QString())};
    if (store) {
        parts << (store->signedIn() ? QStringLiteral("in") : QString())
              << (store->preview() ? QStringLiteral("preview") : QString());
    }
    return parts.join(QLatin1Char('|'));
}

// Can run at any time and any number of times. The order matters: first the private views are
// renewed if the shape changed, then they or the settings card are placed, and last the controls
// are set, since that step works on the widgets the first two left behind.
void MyAccountSection::sync()
{
    const Json data = read();
    const Json member = models::object(data, "member");
    const bool approved = myAccountStatus(member) == QLatin1String("approved");
    const QString shape = shapeOf(data);
    const bool rebuilt = shape != _shape;
    if (rebuilt) {
        _shape = shape;
        // The old box is hidden at once because deleteLater waits for the event loop, and both
        // boxes would otherwise be on screen together. Deleting it directly could destroy a button
        // or field whose own signal led to this call.
        if (_private) {
            _private->hide();
            _private->deleteLater();
        }
        // Emptied before privateProfile runs, as that call adds the new name field to the list.
        _busyFollowers.clear();
        // An approved member outside registration needs no private views, since the settings card
        // takes their place. For everyone else the box is built here and placed further down.
        if (!approved || _page->registration()) {
            auto* box = new QWidget(this);
            box->setObjectName(QStringLiteral("my-account-private"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            for (QWidget* view : privateProfile(data))
                column->addWidget(view);
            _private = box;
        } else {
            _private = nullptr;
        }
    }

    workspace::VelkStore* store = _page->store();
    // A member who is not approved has no profile, so one left from an earlier state is taken down
    // and the private box moves into the section's own column.
    if (!approved) {
        if (_profile) {
            _profile->hide();
            _profile->deleteLater();
            _profile = nullptr;
        }
        // The profile's deletion is still waiting at this point, so a box that sits inside it can
        // be moved out before it would be destroyed along with its parent.
        if (_private && _private->parentWidget() != this) {
            _private->setParent(this);
        }
        // This branch runs on each sync, and the index test keeps the box from being added to the
        // layout a second time.
        if (_private && _column->indexOf(_private) < 0)
            _column->addWidget(_private);
        // QWidget::setParent hides the widget it moves, so the box has to be shown again
        // explicitly.
        if (_private)
            _private->show();
    } else {
        NativeCreatorProfileOptions options;
        options.member = member;
        if (store) {
            // Only reads what the store already holds; the summary stays without a value until the
            // slots have been loaded. The refresh callback below is what asks for them again.
            const std::shared_ptr<workspace::Resource> slots = store->resource(myAccountSlotsKey);
            options.summary = slots->data;
        }
        if (_page->registration()) {
            // The registration form's own views are the profile's private settings.
            options.privateSettings = {_private.data()};
        } else {
            // The card is made once and afterwards only given new inputs, so it stays the same
            // widget from one sync to the next. It is made again only when the pointer has become
            // empty.
            if (!_settings) {
                _settings = new AccountSettingsCard(settingsInputs(data), this);
                // Shown only where the overview places it.
                _settings->hide();
            } else
                _settings->setInputs(settingsInputs(data));
            options.settings = _settings.data();
            // The callbacks are handed to the profile and may be called much later, so they hold a
            // guarded pointer and do nothing once the page is gone.
            QPointer<NativeTools> page(_page);
            options.openRoute = [page](const QString& route) {
                if (page)
                    page->openFromAccount(route);
            };
            // Back is offered only if there is something to pop now. The navigator is looked up
            // again when it is used, because the page may have been moved or closed in between.
            if (Navigator* navigator = Navigator::of(_page); navigator && navigator->canPop()) {
                options.back = [page] {
                    if (Navigator* nav = page ? Navigator::of(page) : nullptr)
                        nav->pop();
                };
            }
            // Reads the member's record first and then forces a new slots read. The store pointer
            // is copied into the coroutine before the first wait, and no capture is used after it,
            // because captures live in the lambda, which may be gone by then if the options were
            // replaced.
            options.refresh = [page]() -> QCoro::Task<void> {
                if (!page || !page->store())
                    co_return;
                QPointer<workspace::VelkStore> store = page->store();
                co_await page->reloadRead();
                if (!store)
                    co_return;
                workspace::LoadOptions forced;
                forced.force = true;
                co_await store->load(myAccountSlotsKey, myAccountSlotsPath, forced);
            };
        }
        // The profile is created once and then kept up to date. During registration it gets new
        // options only after a rebuild, when the private box is a new one; handing over the same
        // box on every sync would disturb the form being filled in. Outside registration each sync
        // passes fresh inputs.
        if (!_profile) {
            _profile = new NativeCreatorProfile(store, std::move(options), this);
            _column->addWidget(_profile);
        } else if (!_page->registration() || rebuilt) {
            _profile->setOptions(std::move(options));
        }
    }
    syncControls();
}

// Collects the values and callbacks for the settings card from the present state. Callbacks that
// do not apply stay unset, so the result is only good for the moment it was made and sync asks for
// a new one each time.
AccountSettingsInputs MyAccountSection::settingsInputs(const Json& read)
{
    AccountSettingsInputs inputs;
    workspace::VelkStore* store = _page->store();
    QPointer<NativeTools> page(_page);
    QPointer<MyAccountSection> self(this);
    inputs.nameController = _page->nameField();
    // The save callback depends on the typed name and on the busy state, so it comes and goes
    // between calls. saveName tests the same rule again when it runs.
    if (canSaveName()) {
        inputs.onSaveName = [self] {
            if (self) {
                // The coroutine starts at the call, and dropping the returned task does not stop
                // it. The named variable and Q_UNUSED only show that nobody waits for the result;
                // the other click handlers do the same.
                auto saving = self->saveName();
                Q_UNUSED(saving);
            }
        };
    }
    // The member record wins over the profile. Both lookups ask for empty text when the value is
    // absent, because a placeholder would pass the isEmpty test and block the second source.
    QString email = models::textValue(models::field(read, "member"), "email", QString());
    if (email.isEmpty())
        email = models::textValue(models::field(read, "profile"), "email", QString());
    inputs.email = email;
    if (store) {
        QPointer<workspace::VelkStore> storeRef(store);
        inputs.dark = store->dark();
        inputs.onToggleDark = [storeRef] {
            if (storeRef)
                storeRef->toggleTheme();
        };
        inputs.sounds = store->sounds();
        inputs.onSounds = [storeRef](bool on) {
            if (storeRef)
                storeRef->setSounds(on);
        };
        inputs.voice = store->soundVoice();
        inputs.onVoice = [storeRef](const QString& code) {
            if (storeRef)
                storeRef->setSoundVoice(code);
        };
        // Deletion needs a real signed-in account, so a preview leaves this unset even if the
        // store reports a sign-in. privateProfile uses the same test for its own deletion button.
        if (store->signedIn() && !store->preview()) {
            inputs.onDelete = [page] {
                if (page)
                    page->openAccountDeletion();
            };
        }
        inputs.signOutLabel = store->preview() ? QStringLiteral("Leave preview") : QStringLiteral("Sign out");
    }
    inputs.onPrivacy = [page] {
        if (page)
            page->openPrivacy();
    };
    inputs.onSignOut = [page] {
        if (page) {
            auto leaving = page->signOut();
            Q_UNUSED(leaving);
        }
    };
    return inputs;
}

// Makes a new set of views, top to bottom, and leaves them without a parent until sync adds them
// to a column. It also points the section's control members at the new widgets, so it is meant to
// be called only for a rebuild and its result must be placed.
QList<QWidget*> MyAccountSection::privateProfile(const Json& read)
{
    QList<QWidget*> views;
    workspace::VelkStore* store = _page->store();
    const Json member = models::object(read, "member");
    const Json profile = models::object(read, "profile");
    const Json review = models::object(read, "review");
    const QString status = myAccountStatus(member);
    const bool registration = _page->registration();
    const bool hasMember = !member.empty();
    const bool pending = status == QLatin1String("pending");
    const bool approved = status == QLatin1String("approved");
    const bool rejected = status == QLatin1String("rejected");
    const bool canResubmit = models::isTrue(review, "canResubmit");
    QPointer<NativeTools> page(_page);
    QPointer<MyAccountSection> self(this);

    // 1. The heading and the member's card.
    if (!pending) {
        views.append(new PageHeading(QStringLiteral("Your account"), QStringLiteral("A workspace that belongs to you.")));
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        QString name = models::textValue(member, "name", QString());
        if (name.isEmpty())
            name = models::textValue(profile, "name");
        QString email = models::textValue(member, "email", QString());
        if (email.isEmpty())
            email = models::textValue(profile, "email");
        QLabel* nameLabel = plainLabel(name, body);
        nameLabel->setObjectName(QStringLiteral("my-account-name"));
        setTextRole(nameLabel, TextRole::titleMedium);
        column->addWidget(nameLabel);
        QLabel* emailLabel = plainLabel(email, body);
        emailLabel->setObjectName(QStringLiteral("my-account-email"));
        setTextRole(emailLabel, TextRole::bodyMedium);
        column->addWidget(emailLabel);
        auto* pill = new Pill(status.isEmpty() ? QStringLiteral("Complete setup") : status, accent::blue, std::nullopt, body);
        pill->setObjectName(QStringLiteral("my-account-status"));
        column->addWidget(pill, 0, Qt::AlignLeft);
        GlassCardOptions options;
        options.key = QStringLiteral("my-account-card");
        views.append(new GlassCard(body, options));
    }

    // 2. The set-up progress.
    if (!registration && hasMember && !approved && store) {
        // The card takes the store by reference, which is why the condition above also asks for a
        // store.
        AccountSetupCardOptions options;
        options.compact = true;
        options.active = true;
        options.key = QStringLiteral("my-account-setup");
        views.append(new AccountSetupCard(*store, [page](const QString& route) {
            if (page)
                page->setupAction(route);
        }, options));
    }

    // 3. The name field.
    const bool refused = !rejected || (registration && !canResubmit);
    // Despite its name, refused is true for any status but rejected, and for a rejected member in
    // registration who may not resubmit. A pending member gives refused and hideName both true, so
    // no field appears. A rejected member with canResubmit set gives refused false, so the name
    // field and the request form are both shown.
    const bool hideName = (registration || pending) && hasMember && !approved && refused;
    if (!hideName) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("my-account-name-field"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        QLabel* label = plainLabel(QStringLiteral("Your name"), box);
        setTextRole(label, TextRole::labelLarge);
        column->addWidget(label);
        auto* field = new QLineEdit(box);
        field->setObjectName(QStringLiteral("my-account-name-input"));
        field->setMaxLength(AccountSettingsCard::nameLimit);
        field->setAccessibleName(QStringLiteral("Your name"));
        label->setBuddy(field);
        QLineEdit* controller = _page->nameField();
        field->setText(controller->text());
        // Typing goes to the page's field, whose textChanged comes back to the handler below.
        // textEdited is not sent for setText, so the circle ends there, and the comparison avoids
        // setting equal text again, which would move the cursor. Using the new field as context
        // drops the connection when a rebuild deletes it.
        connect(field, &QLineEdit::textEdited, controller, &QLineEdit::setText);
        connect(controller, &QLineEdit::textChanged, field, [field](const QString& text) {
            if (field->text() != text)
                field->setText(text);
        });
        column->addWidget(field);
        _busyFollowers.append(field);
        views.append(box);
    }

    // 4. "Save name" for an approved member, else the access request.
    if (hasMember && refused) {
        // A member who is present but not approved gets neither button here: with a pending
        // request, for instance, there is nothing to save or to send.
        if (approved) {
            _save = myAccountButton(QStringLiteral("Save name"), QStringLiteral("my-account-save-name"), ButtonKind::filled);
            connect(_save, &QPushButton::clicked, this, [self] {
                if (self) {
                    auto saving = self->saveName();
                    Q_UNUSED(saving);
                }
            });
            views.append(_save);
        }
    } else {
        // Reached without a member record, or by a rejected member for whom refused is false.
        // requestBody tells the two apart and marks the second as a resubmission.
        views.append(new Eyebrow(QStringLiteral("Account approval")));
        QLabel* text = plainLabel(QStringLiteral("Submit your referral account for review. Once Velk approves it, you "
                                                 "can connect the account and start trading from your workspace."));
        text->setWordWrap(true);
        setTextRole(text, TextRole::bodyMedium);
        views.append(text);
        views.append(_page->accountFields(true));
        _request = myAccountButton(QStringLiteral("Request access"), QStringLiteral("my-account-request"), ButtonKind::filled);
        connect(_request, &QPushButton::clicked, this, [self] {
            if (self) {
                auto requesting = self->requestAccess();
                Q_UNUSED(requesting);
            }
        });
        views.append(_request);
    }

    // 5. The submission check.
    if (registration && _page->submissionUnconfirmed()) {
        // Registration and the unconfirmed state are both part of the shape, so this button
        // appears and disappears through a rebuild.
        _check = myAccountButton(QStringLiteral("Check submission status"), QStringLiteral("my-account-check"),
                                 ButtonKind::text);
        connect(_check, &QPushButton::clicked, this, [self] {
            if (self) {
                auto checking = self->checkSubmission();
                Q_UNUSED(checking);
            }
        });
        views.append(_check);
    }

    // 6. The refusal's reason.
    if (registration && hasMember && !approved && !pending) {
        QString reason = models::textValue(review, "reason", QString());
        if (reason.isEmpty())
            reason = noReviewReason;
        QLabel* label = plainLabel(reason);
        label->setObjectName(QStringLiteral("my-account-reason"));
        label->setWordWrap(true);
        setTextRole(label, TextRole::bodyMedium);
        views.append(label);
    }

    // 7–9. The device settings.
    QPointer<workspace::VelkStore> storeRef(store);
    _darkRow = new AccountSwitchRow(QStringLiteral("Dark appearance"), QStringLiteral("Applies to your native workspace"),
                                    QStringLiteral("my-account-dark"));
    connect(_darkRow->toggle(), &QAbstractButton::toggled, this, [storeRef](bool) {
        if (storeRef)
            storeRef->toggleTheme();
    });
    views.append(_darkRow);
    _soundsRow = new AccountSwitchRow(QStringLiteral("Sounds"),
                                      QStringLiteral("A voice says when an order is filled or a trade is closed, and "
                                                     "when a message or a notification arrives"),
                                      QStringLiteral("account-sounds"));
    connect(_soundsRow->toggle(), &QAbstractButton::toggled, this, [storeRef](bool on) {
        if (storeRef)
            storeRef->setSounds(on);
    });
    views.append(_soundsRow);
    // The voice row gets a holder of its own because syncControls hides the row through its
    // parent. Placing the row straight into the column would make that call hide the whole box.
    auto* voiceHolder = new QWidget;
    voiceHolder->setObjectName(QStringLiteral("my-account-voice"));
    auto* voiceColumn = new QVBoxLayout(voiceHolder);
    voiceColumn->setContentsMargins(0, 0, 0, 0);
    _voiceRow = new AccountVoiceRow(store ? store->soundVoice() : QStringLiteral("km"), voiceHolder);
    connect(_voiceRow->choice(), &SegmentedChoice::chosen, this, [storeRef](const QVariant& value) {
        if (storeRef)
            storeRef->setSoundVoice(value.toString());
    });
    voiceColumn->addWidget(_voiceRow);
    views.append(voiceHolder);

    // 10–13. The links.
    if (!registration) {
        QPushButton* manage = myAccountButton(QStringLiteral("Manage trading accounts"),
                                              QStringLiteral("my-account-manage"), ButtonKind::text);
        connect(manage, &QPushButton::clicked, this, [page] {
            if (page && page->store()) {
                auto opening = openWorkspace(page, *page->store(), QStringLiteral("Trading Accounts"),
                                             QStringLiteral("/app/accounts"));
                Q_UNUSED(opening);
            }
        });
        views.append(manage);
    }
    QPushButton* privacy = myAccountButton(QStringLiteral("Privacy policy"), QStringLiteral("my-account-privacy"),
                                           ButtonKind::text);
    connect(privacy, &QPushButton::clicked, this, [page] {
        if (page)
            page->openPrivacy();
    });
    views.append(privacy);
    if (store && store->signedIn() && !store->preview()) {
        QPushButton* deletion = myAccountButton(QStringLiteral("Request account deletion"),
                                                QStringLiteral("my-account-delete"), ButtonKind::text);
        connect(deletion, &QPushButton::clicked, this, [page] {
            if (page)
                page->openAccountDeletion();
        });
        views.append(deletion);
    }
    QPushButton* signOut = myAccountButton(store && store->preview() ? QStringLiteral("Leave preview")
                                                                     : QStringLiteral("Sign out"),
                                           QStringLiteral("my-account-sign-out"), ButtonKind::text);
    setTextColour(signOut, velkTone(_page, accent::red));
    connect(signOut, &QPushButton::clicked, this, [page] {
        if (page) {
            auto leaving = page->signOut();
            Q_UNUSED(leaving);
        }
    });
    views.append(signOut);
    return views;
}

// Sets states on existing widgets and creates none, so it can follow every sync without disturbing
// the input. Each pointer is tested because which controls exist depends on the shape.
void MyAccountSection::syncControls()
{
    workspace::VelkStore* store = _page->store();
    const bool busy = _page->busy();
    for (const QPointer<QWidget>& follower : std::as_const(_busyFollowers)) {
        if (follower)
            follower->setEnabled(!busy);
    }
    if (_request)
        _request->setEnabled(canRequest());
    if (_save)
        _save->setEnabled(canSaveName());
    if (_check)
        _check->setEnabled(!busy);
    if (store) {
        if (_darkRow)
            _darkRow->setOn(store->dark());
        if (_soundsRow)
            _soundsRow->setOn(store->sounds());
        if (_voiceRow) {
            // The choice of voice is shown only while sounds are on.
            _voiceRow->parentWidget()->setVisible(store->sounds());
            _voiceRow->choice()->setSelected(store->soundVoice());
        }
    }
}

bool MyAccountSection::canSaveName() const
{
    return !_page->busy() && !myAccountTrimmed(_page->nameField()).isEmpty();
}

// An unconfirmed submission blocks a new one until checkSubmission clears it, so the same request
// is not sent twice while its outcome is unknown. A login of two spaces trims to nothing and also
// blocks it.
bool MyAccountSection::canRequest() const
{
    return !_page->busy() && !_page->submissionUnconfirmed() && !myAccountTrimmed(_page->nameField()).isEmpty()
           && !myAccountTrimmed(_page->loginField()).isEmpty() && _page->hasSelectedServer();
}

// Builds the body for the account endpoint, which names the login "tradingAccount"; the accounts
// endpoint used by the trading accounts section calls it "login".
Json MyAccountSection::requestBody(const Json& member) const
{
    Json body = Json::object();
    body["name"] = myAccountTrimmed(_page->nameField()).toStdString();
    body["broker"] = _page->broker().toStdString();
    body["tradingAccount"] = myAccountTrimmed(_page->loginField()).toStdString();
    body["server"] = myAccountTrimmed(_page->serverField()).toStdString();
    body["note"] = myAccountTrimmed(_page->referralField()).toStdString();
    // An existing record turns the request into a resubmission. A first request carries neither an
    // action nor a stamp.
    if (member.is_object() && !member.empty()) {
        body["action"] = "resubmit";
        // The resubmission always names its base: none when the record has no stamp.
        const Json& updated = models::field(member, "updated_at");
        body["updatedAt"] = updated;
    }
    return body;
}

// Tests the rule again because the page may have become busy, or the name been cleared, since the
// button was last enabled.
QCoro::Task<void> MyAccountSection::saveName()
{
    if (!canSaveName())
        co_return;
    Json body = Json::object();
    body["name"] = myAccountTrimmed(_page->nameField()).toStdString();
    co_await _page->action(myAccountApi, std::move(body), {}, true);
}

QCoro::Task<void> MyAccountSection::requestAccess()
{
    if (!canRequest())
        co_return;
    // The record is read at the moment of sending, so a resubmission carries the stamp of the
    // latest data the store holds.
    co_await _page->action(myAccountApi, requestBody(models::object(read(), "member")));
}

QCoro::Task<void> MyAccountSection::checkSubmission()
{
    if (_page->busy())
        co_return;
    // After the wait only this guarded pointer is used and not the section's members, since the
    // section may have been destroyed while the read was under way.
    QPointer<NativeTools> page(_page);
    co_await _page->reloadRead();
    if (!page || !page->store())
        co_return;
    const std::shared_ptr<workspace::Resource> resource = page->store()->resource(page->readKey());
    // A resource can hold earlier data together with an error from the latest read, so data alone
    // does not prove that the check succeeded. On an error the submission stays unconfirmed and
    // the message stays in place.
    if (resource->data && !resource->error) {
        page->setSubmissionUnconfirmed(false);
        page->setMessage(std::nullopt);
    }
}

} // namespace velk::ui
