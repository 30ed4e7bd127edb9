/*
 * Builds a card that offers the sign-up link of the chosen broker and, if there is one, its
 * partner code. The constructor keeps the usable partner entries and creates every widget once;
 * after that, changes of broker, enabled state or status go through rebuild(), which rewrites the
 * widgets from those fields. The two buttons run open() and copy(), which look the broker up
 * again, act through the opener or clipboard service, and report back through setStatus().
 */
#include "workspace/ui/broker_referral_card/broker_referral_card.h"

#include "workspace/core/platform/url_opener.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#ifndef VELK_EXNESS_SIGNUP_LINK
// Each of these build settings must be a quoted string literal, because defaultBrokerPartners()
// passes it to QStringLiteral at compile time.
#define VELK_EXNESS_SIGNUP_LINK ""
#endif
#ifndef VELK_EXNESS_PARTNER_CODE
#define VELK_EXNESS_PARTNER_CODE ""
#endif
#ifndef VELK_LIRUNEX_SIGNUP_LINK
#define VELK_LIRUNEX_SIGNUP_LINK ""
#endif

namespace velk::ui {

namespace {

std::optional<QUrl> signupUrl(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QLabel* cardText(const QString& value, TextRole role)
{
    QLabel* label = plainLabel(value);
    setTextRole(label, role);
    label->setWordWrap(true);
    return label;
}

} // namespace

BrokerPartners defaultBrokerPartners()
{
    // The second entry has no code, so its card shows no code row and copy() returns early for it.
    return {{QStringLiteral("Exness"),
             {QStringLiteral(VELK_EXNESS_SIGNUP_LINK), QStringLiteral(VELK_EXNESS_PARTNER_CODE)}},
            {QStringLiteral("Lirunex Limited"), {QStringLiteral(VELK_LIRUNEX_SIGNUP_LINK), QString()}}};
}

BrokerReferralCard::BrokerReferralCard(const QString& broker, bool enabled, const BrokerPartners& partners,
                                       BrokerReferralServices services, QWidget* parent)
    : QWidget(parent), _broker(broker), _enabled(enabled), _services(services)
{
    setObjectName(QStringLiteral("broker-referral-card"));
    // Entries with an unusable link are dropped here, so a lookup in _partners is the one test of
    // whether a broker can be offered. rebuild() hides the card and open() and copy() do nothing
    // when it fails.
    for (auto it = partners.begin(); it != partners.end(); ++it)
        if (signupUrl(it->link))
            _partners.insert(it.key(), *it);
    // A clipboard passed in stays the caller's and must outlive the card. Otherwise the card owns
    // one through _ownClipboard, so copy() can use the pointer without a null check.
    if (!_services.clipboard) {
        _ownClipboard = std::make_unique<SystemClipboard>();
        _services.clipboard = _ownClipboard.get();
    }

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(cardText(QStringLiteral("Need a broker account?"), TextRole::titleMedium));
    _sentence = cardText(QString(), TextRole::bodySmall);
    _sentence->setObjectName(QStringLiteral("broker-referral-sentence"));
    column->addWidget(_sentence);

    _codeRow = new QWidget;
    _codeRow->setObjectName(QStringLiteral("broker-referral-code-row"));
    auto* codeColumn = new QVBoxLayout(_codeRow);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(2);
    codeColumn->addWidget(cardText(QStringLiteral("Partner code"), TextRole::labelSmall));
    auto* codeLine = new QHBoxLayout;
    codeLine->setSpacing(8);
    _code = cardText(QString(), TextRole::titleMedium);
    _code->setObjectName(QStringLiteral("broker-referral-code"));
    // Undoes the wrapping that cardText() turns on, so that a code is not broken over two lines.
    _code->setWordWrap(false);
    // The copyFailed message tells the member to select the code by hand, which works only while
    // the label allows selection.
    _code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLine->addWidget(_code);
    _copy = new QPushButton;
    _copy->setObjectName(QStringLiteral("broker-referral-copy"));
    setButtonKind(_copy, ButtonKind::text);
    codeLine->addWidget(_copy);
    codeLine->addStretch();
    codeColumn->addLayout(codeLine);
    column->addWidget(_codeRow);

    _register = new QPushButton;
    _register->setObjectName(QStringLiteral("broker-referral-register"));
    setButtonKind(_register, ButtonKind::outlined);
    column->addWidget(_register, 0, Qt::AlignLeft);

    _statusText = cardText(QString(), TextRole::bodySmall);
    _statusText->setObjectName(QStringLiteral("broker-referral-status"));
    column->addWidget(_statusText);

    GlassCardOptions options;
    options.key = QStringLiteral("broker-referral-glass");
    _card = new GlassCard(body, options);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(_card);

    connect(_copy, &QPushButton::clicked, this, &BrokerReferralCard::copy);
    connect(_register, &QPushButton::clicked, this, &BrokerReferralCard::open);
    // The sentence, code, status and button texts are still empty at this point; this first call
    // fills them or hides the card.
    rebuild();
}

// Defined here because the header only forward-declares TextClipboard, and destroying the
// unique_ptr needs the complete type.
BrokerReferralCard::~BrokerReferralCard() = default;

void BrokerReferralCard::setBroker(const QString& broker)
{
    // Setting the same broker again keeps the status, so a form that repeats its choice does not
    // wipe "Partner code copied."
    if (broker == _broker)
        return;
    _broker = broker;
    // Cleared before rebuild(), which draws the status. Going through setStatus() would also
    // announce the empty text.
    _status.clear();
    rebuild();
}

void BrokerReferralCard::setControlsEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    rebuild();
}

void BrokerReferralCard::rebuild()
{
    // The key must match exactly, including case and spaces.
    const auto entry = _partners.constFind(_broker);
    // Hidden only by the card itself: showing a card that was never hidden
    // would make a parentless one a window of its own.
    if (entry == _partners.constEnd()) {
        hide();
        _hidden = true;
        return;
    }
    // Shows the card only if an earlier call hid it, so a card hidden by its owner stays hidden
    // when a broker with an entry is set.
    if (_hidden) {
        _hidden = false;
        show();
    }
    _sentence->setText(QStringLiteral("Use Quenzar\u2019s ") + _broker
                       + QStringLiteral(" partner link, then return with your MT5 account number and server. Already "
                                        "have an account? Submit it below for referral review."));
    const bool hasCode = !entry->code.isEmpty();
    _codeRow->setVisible(hasCode);
    _code->setText(entry->code);
    const QColor ink = palette().color(QPalette::ButtonText);
    // The button label follows the status text itself: it reads "Copied" while the status equals
    // that constant and returns to "Copy code" once another status or another broker replaces it.
    _copy->setText(_status == copied ? QStringLiteral("Copied") : QStringLiteral("Copy code"));
    _copy->setIcon(glyphIcon(icons::copy, ink));
    _copy->setEnabled(_enabled);
    _register->setText(QStringLiteral("Register with ") + _broker);
    _register->setIcon(glyphIcon(icons::link, ink));
    _register->setEnabled(_enabled);
    _statusText->setText(_status);
    _statusText->setVisible(!_status.isEmpty());
}

// Redraws first and announces afterwards, so the label already shows the text that assistive
// technology reads. The event is sent even when the same status is set twice, so a second failed
// attempt is heard too.
void BrokerReferralCard::setStatus(const QString& status)
{
    _status = status;
    rebuild();
    // A live region: assistive technology hears every new status.
    _statusText->setAccessibleName(status);
    QAccessibleEvent event(_statusText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// Public, so it repeats the enabled and partner checks instead of relying on the button being
// disabled or hidden.
void BrokerReferralCard::open()
{
    const auto entry = _partners.constFind(_broker);
    if (!_enabled || entry == _partners.constEnd())
        return;
    // Remembers the broker the attempt belongs to; a failure is reported only if the card still
    // shows that broker when the opener returns.
    const QString broker = _broker;
    bool opened = false;
    // An opener given by the caller wins; otherwise it is looked up at each call from the card's
    // current place in the widget tree. Having neither counts as a failure to open.
    platform::UrlOpener* opener = _services.opener ? _services.opener : UrlOpenerScope::of(this);
    if (const std::optional<QUrl> url = signupUrl(entry->link); url && opener) {
        try {
            // A false result and an exception end the same way, with the openFailed status, so no
            // exception from the opener leaves this slot.
            opened = opener->openUrl(*url);
        } catch (...) {
            opened = false;
        }
    }
    if (!opened && broker == _broker)
        setStatus(openFailed);
}

void BrokerReferralCard::copy()
{
    const auto entry = _partners.constFind(_broker);
    if (!_enabled || entry == _partners.constEnd() || entry->code.isEmpty())
        return;
    const QString broker = _broker;
    // Copied out of the entry so that the text written and the text read back are compared with
    // the same value.
    const QString code = entry->code;
    bool done = false;
    try {
        _services.clipboard->setText(code);
        // The clipboard reports no failure of its own: what it holds now tells.
        done = _services.clipboard->text() == code;
    } catch (...) {
        done = false;
    }
    // As in open(), the result is dropped if the broker changed meanwhile, since the status would
    // then describe another broker's code.
    if (broker == _broker)
        setStatus(done ? copied : copyFailed);
}

} // namespace velk::ui

#include "moc_broker_referral_card.cpp"
