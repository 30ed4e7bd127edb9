/*
 * Shows a member's affiliate standing, with coupon, commissions, broker links and earnings, all
 * drawn from one reply of the service. load() fetches that reply or posts an action, stores the
 * outcome as data or error, and calls rebuild(), which clears the column and draws it again from
 * the stored state. The Apply, Generate and Refresh buttons lead back into load(), so state is
 * always set first and drawn afterwards. Copying, opening a broker link and opening the bank
 * details leave that state alone.
 */
#include "workspace/ui/affiliates_page/affiliates_page.h"

#include "workspace/core/affiliates/affiliate_reply.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/affiliates_page/bank_details_page.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui::affiliates {

using workspace::AffiliateBrokerLink;
using workspace::AffiliateTotals;
using workspace::affiliateBrokerLinks;
using workspace::affiliateEarningLabel;
using workspace::affiliatePayoutDate;
using workspace::affiliatePayoutLine;
using workspace::affiliateStatusSentence;
using workspace::affiliateTotals;

namespace {

// Wraps by default so that sentences fit a narrow column; callers turn wrapping off for amounts
// and status labels.
QLabel* pageText(const QString& value, TextRole role)
{
    QLabel* label = plainLabel(value);
    setTextRole(label, role);
    label->setWordWrap(true);
    return label;
}

// A titled card of the page: 18 inside, radius 8, the children 12 apart.
GlassCard* section(const QString& title, const QString& key, const QList<QWidget*>& children)
{
    // Adding to the layout makes this body the parent of the children, so callers pass fresh
    // widgets and keep no ownership. Their order in the list is their order on the card.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(pageText(title, TextRole::titleLarge));
    for (QWidget* child : children)
        column->addWidget(child);
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(body, options);
}

QPushButton* pageButton(const QString& label, const QString& key, ButtonKind kind)
{
    auto* button = new QPushButton(label);
    button->setObjectName(key);
    setButtonKind(button, kind);
    return button;
}

// A button at the start of its row rather than stretched across the card.
QWidget* leading(QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(control);
    // The stretch takes up the spare width, which leaves the control at its natural size on the
    // left.
    layout->addStretch();
    return row;
}

QWidget* totalsRow(const AffiliateTotals& totals)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("affiliates-totals"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    const std::pair<QString, double> shown[]{{QStringLiteral("Scheduled"), totals.scheduled},
                                             {QStringLiteral("Due"), totals.due},
                                             {QStringLiteral("Paid"), totals.paid}};
    for (const auto& [label, amount] : shown) {
        auto* pair = new QWidget;
        auto* column = new QVBoxLayout(pair);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(pageText(label, TextRole::bodyMedium));
        // The totals go to money() as they are, while earningRow() divides its cents by 100 first.
        QLabel* value = pageText(money(amount), TextRole::titleLarge);
        value->setWordWrap(false);
        // The object name is derived from the visible label, so "Due" gives affiliates-total-due.
        // Rewording a label renames the widget too.
        value->setObjectName(QStringLiteral("affiliates-total-") + label.toLower());
        column->addWidget(value);
        layout->addWidget(pair);
    }
    layout->addStretch();
    return row;
}

QWidget* earningRow(const Json& earning, const Json& reply)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("affiliates-earning"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The amount arrives in cents: 1200 is shown as 12, and an earning without a readable amount
    // is shown as 0.
    column->addWidget(pageText(money(models::number(earning, "amountCents").value_or(0) / 100), TextRole::titleMedium));
    column->addWidget(pageText(affiliatePayoutDate(models::field(earning, "createdAt")) + QStringLiteral(" · Payout ")
                                   + affiliatePayoutDate(models::field(earning, "payoutDueAt")),
                               TextRole::bodySmall));
    // The left side takes the spare width, which pushes the status label to the right edge.
    layout->addWidget(left, 1);
    QLabel* label = pageText(affiliateEarningLabel(earning, reply), TextRole::labelLarge);
    label->setWordWrap(false);
    label->setObjectName(QStringLiteral("affiliates-earning-status"));
    layout->addWidget(label);
    return row;
}

} // namespace

AffiliatesPage::AffiliatesPage(workspace::VelkApi& api, AffiliatesPageServices services, QWidget* parent)
    : ThemedWidget(parent), _api(&api), _services(services)
{
    setObjectName(QStringLiteral("affiliates-page"));
    // A clipboard passed in by the host is used as it is and stays the host's. Without one the
    // page makes its own, and the member keeps it alive for as long as the services point to it.
    if (!_services.clipboard) {
        _ownClipboard = std::make_unique<SystemClipboard>();
        _services.clipboard = _ownClipboard.get();
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _content = new CentredColumn(maxContentWidth, QMargins(20, 20, 20, 20), 14);
    // The list gets the task of load() back, so a refresh started from it goes through the same
    // path and the same busy check as the buttons.
    _list = new RefreshList(_content, [this] { return load(); }, this);
    _list->setObjectName(QStringLiteral("affiliates-list"));
    root->addWidget(_list);
    // Set only once the column exists. rebuild() uses it without a check, so a theme change before
    // this point must do nothing.
    _built = true;
    rebuild();
    load();
}

AffiliatesPage::~AffiliatesPage() = default;

// Colours and icons are read from the theme while the widgets are being built, so a new theme
// needs a full rebuild. It draws from the stored state and asks the service for nothing.
void AffiliatesPage::applyTheme()
{
    if (_built)
        rebuild();
}

void AffiliatesPage::showSignInNeeded()
{
    // From here on load() returns at once and rebuild() draws the sign-in sentence alone. A
    // request already under way still stores its outcome, but that is not shown.
    _signInNeeded = true;
    rebuild();
}

// An empty action reads the page with a GET; any other is posted, so load("apply") sends
// {"action": "apply"}. The string is taken by value because the coroutine needs it after its
// caller has returned.
QCoro::Task<void> AffiliatesPage::load(QString action)
{
    // One request at a time: a call made while another is running is dropped, not queued.
    if (_busy || !_api || _signInNeeded)
        co_return;
    // The page may be closed while the request runs. The outcome is held in locals, and the
    // members are left alone until this pointer has been checked.
    QPointer<AffiliatesPage> self(this);
    // Busy is set before the rebuild so that the bar appears and the action buttons come up
    // disabled. The last data stays on the page while the new reply is awaited.
    _busy = true;
    _error.reset();
    rebuild();
    std::optional<Json> reply;
    QString failure;
    try {
        const QString path = QStringLiteral("/api/affiliates");
        if (action.isEmpty()) {
            reply = co_await _api->get(path);
        } else {
            Json body = Json::object();
            body["action"] = action.toStdString();
            // The answer to an action takes the place of the stored data just like a read, so no
            // second request follows.
            reply = co_await _api->post(path, std::move(body));
        }
    } catch (const workspace::VelkApiError& error) {
        // The service's own message is shown as it is; any other exception gets the general
        // sentence. Since both are caught, the code below still runs and busy is cleared.
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Velk could not load this view. Please try again.");
    }
    if (!self)
        co_return;
    // A failure leaves the earlier data in place, so the error card appears above the last good
    // sections instead of replacing them.
    if (reply)
        _data = std::move(reply);
    else
        _error = failure;
    _busy = false;
    rebuild();
}

void AffiliatesPage::rebuild()
{
    // The cast relies on the constructor, which makes the content a CentredColumn.
    QVBoxLayout* column = static_cast<CentredColumn*>(_content)->column();
    // A click on Apply, Generate or Refresh gets here through load() while that button's clicked
    // signal is still running, and the button is among the widgets being cleared.
    clearLayout(column);
    column->addWidget(new PageHeading(QStringLiteral("Affiliates"), QStringLiteral("Coupon, commissions and payouts.")));
    // Comes before everything else: busy, error and data are not drawn once sign-in is needed.
    if (_signInNeeded) {
        QLabel* text = pageText(signInSentence, TextRole::bodyMedium);
        text->setObjectName(QStringLiteral("affiliates-sign-in"));
        column->addWidget(text);
        column->addStretch();
        showLayout(column);
        return;
    }
    if (_busy) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("affiliates-busy"));
        // An equal minimum and maximum of 0 makes Qt show a moving bar without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        column->addWidget(bar);
    }
    if (_error) {
        QLabel* text = pageText(*_error, TextRole::bodyMedium);
        text->setObjectName(QStringLiteral("affiliates-error"));
        setTextColour(text, themeOf(this).scheme.error);
        QPushButton* refresh = pageButton(QStringLiteral("Refresh"), QStringLiteral("affiliates-refresh"),
                                          ButtonKind::outlined);
        refresh->setEnabled(!_busy);
        // Refresh only reads again. After a failed "apply" it does not repeat the post; the member
        // has to press that button once more.
        connect(refresh, &QPushButton::clicked, this, [this] { load(); });
        column->addWidget(section(QStringLiteral("Affiliate update"), QStringLiteral("affiliates-update"),
                                  {text, leading(refresh)}));
    }
    // Before the first successful reply there is no data, so the page is just the heading with the
    // bar or the error card.
    if (_data)
        addSections(column);
    column->addStretch();
    showLayout(column);
}

// Must be called only when data is present, as it is dereferenced without a check. The order of
// the blocks here is the order of the cards on the page.
void AffiliatesPage::addSections(QVBoxLayout* column)
{
    const Json& reply = *_data;
    const Json& affiliate = models::field(reply, "affiliate");
    // A missing affiliate, a value that is not an object and an empty object all count as not
    // being an affiliate.
    const bool isAffiliate = affiliate.is_object() && !affiliate.empty();

    QLabel* sentence = pageText(affiliateStatusSentence(affiliate), TextRole::bodyMedium);
    sentence->setObjectName(QStringLiteral("affiliates-status"));
    QList<QWidget*> coupon{sentence};
    const Json& status = models::field(affiliate, "status");
    // Exactly one of four outcomes: no affiliate offers Apply, an active one without a code offers
    // Generate, an active one with a code offers Copy, and any other status shows the sentence
    // with no button.
    if (!isAffiliate) {
        QPushButton* apply = pageButton(QStringLiteral("Apply to become an affiliate"),
                                        QStringLiteral("affiliates-apply"), ButtonKind::filled);
        apply->setEnabled(!_busy);
        connect(apply, &QPushButton::clicked, this, [this] { load(QStringLiteral("apply")); });
        coupon.append(leading(apply));
    } else if (models::isText(status, "active")) {
        const QString code = models::textValue(affiliate, "coupon", QString());
        if (code.isEmpty()) {
            QPushButton* generate = pageButton(QStringLiteral("Generate coupon"), QStringLiteral("affiliates-generate"),
                                               ButtonKind::filled);
            generate->setEnabled(!_busy);
            connect(generate, &QPushButton::clicked, this, [this] { load(QStringLiteral("generate")); });
            coupon.append(leading(generate));
        } else {
            QPushButton* copyCode = pageButton(QStringLiteral("Copy ") + code, QStringLiteral("affiliates-copy-coupon"),
                                               ButtonKind::outlined);
            // In the outlined button's own ink, which the page's palette is not in dark mode.
            copyCode->setIcon(glyphIcon(icons::copy, themeOf(this).outlinedButton.foreground));
            // The code is captured by value because the click comes long after this call, when the
            // stored reply may have been replaced.
            connect(copyCode, &QPushButton::clicked, this, [this, code] { copy(code, QStringLiteral("Coupon")); });
            coupon.append(leading(copyCode));
        }
    }
    column->addWidget(section(QStringLiteral("Your coupon"), QStringLiteral("affiliates-coupon"), coupon));

    // The payout cards are for affiliates alone, whatever their status, so one who is not active
    // still sees commissions and bank details.
    if (isAffiliate) {
        QLabel* line = pageText(affiliatePayoutLine(reply), TextRole::bodyMedium);
        line->setObjectName(QStringLiteral("affiliates-payout-line"));
        QPushButton* bank = pageButton(QStringLiteral("Bank details and QR"), QStringLiteral("affiliates-bank-details"),
                                       ButtonKind::outlined);
        connect(bank, &QPushButton::clicked, this, &AffiliatesPage::openBankDetails);
        column->addWidget(section(
            QStringLiteral("Commissions"), QStringLiteral("affiliates-commissions"),
            {totalsRow(affiliateTotals(reply)), line,
             pageText(QStringLiteral("Verified commissions are approved automatically. Payouts are scheduled for the "
                                     "25th in Cambodia time."),
                      TextRole::bodySmall),
             leading(bank)}));
    }

    // Not tied to being an affiliate: links in the reply are shown to anyone. Without links no
    // card is added.
    const QList<AffiliateBrokerLink> links = affiliateBrokerLinks(reply);
    for (int i = 0; i < links.size(); ++i) {
        // Copied out of the list, which ends with this call, so that both button handlers keep
        // their own text.
        const QString url = links[i].url;
        QLabel* link = pageText(url, TextRole::bodyMedium);
        // The index keeps the names of repeated widgets apart: the first link has
        // affiliates-link-0, affiliates-copy-link-0 and affiliates-open-broker-0 inside
        // affiliates-broker-0.
        link->setObjectName(QStringLiteral("affiliates-link-%1").arg(i));
        link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QPushButton* copyLink = pageButton(QStringLiteral("Copy link"), QStringLiteral("affiliates-copy-link-%1").arg(i),
                                           ButtonKind::outlined);
        connect(copyLink, &QPushButton::clicked, this, [this, url] { copy(url, QStringLiteral("Broker link")); });
        QPushButton* open = pageButton(QStringLiteral("Open broker"), QStringLiteral("affiliates-open-broker-%1").arg(i),
                                       ButtonKind::text);
        connect(open, &QPushButton::clicked, this, [this, url] { openBroker(url); });
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(copyLink);
        row->addWidget(open);
        row->addStretch();
        const QString title = links[i].brokerId == QLatin1String("exness") ? QStringLiteral("Exness sub-IB link")
                                                                             : QStringLiteral("Broker sub-IB link");
        column->addWidget(section(title, QStringLiteral("affiliates-broker-%1").arg(i), {link, buttons}));
    }

    if (isAffiliate) {
        QList<QWidget*> rows;
        const models::JsonList earnings = models::objects(reply, "earnings");
        // An empty list gets one line of text, so the card never stands there with a title alone.
        if (earnings.empty())
            rows.append(pageText(QStringLiteral("No earnings yet."), TextRole::bodyMedium));
        for (const Json& earning : earnings)
            rows.append(earningRow(earning, reply));
        column->addWidget(section(QStringLiteral("Earnings activity"), QStringLiteral("affiliates-earnings"), rows));
    }

    column->addWidget(section(QStringLiteral("Broker rebates"), QStringLiteral("affiliates-rebates"),
                              {pageText(QStringLiteral("Coming soon"), TextRole::bodyMedium)}));
}

void AffiliatesPage::copy(const QString& text, const QString& label)
{
    _services.clipboard->setText(text);
    // The label begins the sentence, so "Coupon" is shown as "Coupon copied."
    VelkSnackBar::show(this, label + QStringLiteral(" copied."), VelkSnackBar::showMs, _services.timers);
}

void AffiliatesPage::openBroker(const QString& link)
{
    // Strict parsing repairs nothing, so a malformed link is invalid and never reaches the opener.
    // The opener from the services is preferred over the one found through the widget's scope. An
    // invalid link, no opener and a refused open all end in the same notice.
    const QUrl url(link, QUrl::StrictMode);
    platform::UrlOpener* opener = _services.opener ? _services.opener : UrlOpenerScope::of(this);
    if (url.isValid() && opener && opener->openUrl(url))
        return;
    VelkSnackBar::show(this, QStringLiteral("Could not open the broker link."), VelkSnackBar::showMs,
                       _services.timers);
}

void AffiliatesPage::openBankDetails()
{
    Navigator* navigator = Navigator::of(this);
    // Without a navigator above the page, or once the service object is gone, the click does
    // nothing.
    if (!navigator || !_api)
        return;
    // The builder below captures these two instead of the page, so it does not depend on the
    // page's members when it runs. The guarded pointer shows whether the service still exists; the
    // file dialogs are a plain pointer and must outlive the route.
    QPointer<workspace::VelkApi> api = _api;
    PresetFileDialogs* files = _services.files;
    navigator->push(workspacePageRoute(this, [api, files](QWidget* parent) -> QWidget* {
        auto* frame = new TitledPage(QStringLiteral("Payout bank details"), parent);
        // If the service object has gone by the time the route is built, the frame opens with its
        // title and no page inside.
        if (api)
            frame->setPage(new BankDetailsPage(*api, files, frame->body()));
        return frame;
    }));
}

} // namespace velk::ui::affiliates

#include "moc_affiliates_page.cpp"
