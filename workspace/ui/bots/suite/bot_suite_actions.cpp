/*
 * Asks a member to review a start, resume or stop of a bot module, builds and posts the stop
 * requests, and keeps a table of stops that leave trades open. The start and stop-choice sheets
 * return an answer and send nothing, so the caller acts on it. A stop that keeps trades is one
 * post whose reply goes into the table. A close-all stop is two posts with a dialog between them,
 * and the second carries the id of the review that the first returned. The progress functions
 * later match the table with the command in a fresh suite record, so they depend on the reply
 * having been recorded first.
 */
#include "workspace/ui/bots/suite/bot_suite_actions.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/suite/bot_sheets.h"
#include "workspace/ui/member/confirm_action.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace velk::ui {

namespace {

const QString suiteActionsQuickScalp = QStringLiteral("orvane-quick-scalp");
const QString suiteActionsSemiAuto = QStringLiteral("orvane-semi-auto");
// Reviews, confirmations and plain stops all go to this one path; the "action" key in the body
// tells them apart.
const QString suiteActionsSuitePath = QStringLiteral("/api/bots/suite");

// One remembered stop: the command id that the reply carried and the moment it was recorded. The
// id is what later ties the entry to the suite's current command.
struct SuiteActionsSentStop {
    // Clock milliseconds read once the reply has arrived, so elapsed time leaves out the time the
    // request itself took.
    qint64 at = 0;
    QString id;
};

// Engine id → the last stop that kept trades. Lives as long as the program;
// never saved, never cleared outside tests.
QHash<QString, SuiteActionsSentStop>& suiteActionsStopsSent()
{
    // Built on the first call and handed out by reference, so readers and writers share one table.
    // It has no lock, so calls belong on one thread.
    static QHash<QString, SuiteActionsSentStop> stops;
    return stops;
}

// Cuts toward zero, so 7.9 gives 7. No number, or one that is infinite or NaN, gives 0 and never
// reaches the integer cast, which would be undefined for such values.
qint64 suiteActionsWhole(const Json& value, std::string_view key)
{
    const std::optional<double> number = models::number(value, key);
    return number && std::isfinite(*number) ? qint64(std::trunc(*number)) : 0;
}

// Passes an empty default in place of the display default of textValue, so callers can compare ids
// and test isEmpty() without meeting a placeholder.
QString suiteActionsText(const Json& value, std::string_view key)
{
    return models::textValue(value, key, QString());
}

// An empty or unknown scope counts as not account-wide. The dialog then speaks of the reviewed
// trades only, and the confirming request carries no scope.
bool suiteActionsAccountWide(const QString& scope)
{
    return scope == QLatin1String("account-after-pause") || scope == QLatin1String("account-positions-after-pause");
}

// The keys every stop request shares, in the order the service logs them.
Json suiteActionsStopBody(const QString& action, const Json& suite, const Json& botRecord)
{
    // Ids are copied as raw JSON values, not as display text, so a number stays a number and a
    // value is sent back in the form it was received.
    Json body = Json::object();
    body["action"] = action.toStdString();
    body["id"] = models::field(suite, "engineId");
    body["product"] = models::field(suite, "selected");
    body["profileId"] = models::field(botRecord, "id");
    // As stored: the service compares it with the profile's own revision.
    body["revision"] = models::field(models::object(botRecord, "draft"), "revision");
    return body;
}

// One line of the close-all dialog, used for orders and positions alike, such as "XAUUSD · buy ·
// 0.10 lots · #42".
QString suiteActionsPositionLine(const Json& row)
{
    return models::textValue(row, "symbol") + QStringLiteral(" · ") + models::textValue(row, "side")
           + QStringLiteral(" · ") + models::textValue(row, "lots") + QStringLiteral(" lots · #")
           + models::textValue(row, "ticket");
}

} // namespace

// toStdString() encodes as UTF-8 and sentence() decodes UTF-8 from what(), so characters outside
// ASCII survive the trip through std::runtime_error.
SuiteActionRefusal::SuiteActionRefusal(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}

// The result is placed inside sheet titles, so the fallback is worded to fit there: an unknown
// product gives "Start the Bot?".
QString suiteBotTitle(const QString& product)
{
    if (product == suiteActionsSemiAuto)
        return QStringLiteral("Semi Auto");
    if (product == suiteActionsQuickScalp)
        return QStringLiteral("Quick Scalp");
    if (product == QLatin1String("tessary"))
        return QStringLiteral("Tessary");
    return QStringLiteral("the Bot");
}

// Chooses between two sheets: one for a resume that runs settings older than the draft, and one
// for a start or an ordinary resume. The data parameters are values because the coroutine still
// reads them after its caller may have gone on.
QCoro::Task<bool> confirmSuiteStart(QWidget* context, bool runsOlder, Json draft, QString login, QString product,
                                    bool resume, QString server, Json suite)
{
    const QString title = suiteBotTitle(product);
    const QString subtitle = QLatin1Char('#') + login + QStringLiteral(" · ") + server + QStringLiteral(" · ")
                             + models::textValue(draft, "symbol") + QStringLiteral(" · ")
                             + models::textValue(draft, "timeframe");
    // This sheet must not list the draft's settings, because they are not what will run. With a
    // draft at revision 7 and revision 5 resumable, the caller passes runsOlder and the member is
    // told that the later change is left out.
    if (resume && runsOlder) {
        // Separates a change that MT5 turned down from one that was merely never applied; both
        // stay saved, but the row and the message differ.
        const bool refused = workspace::suiteRefusedDraft(suite, Json(suiteActionsWhole(draft, "revision")));
        std::vector<BotSheetFact> facts{{QStringLiteral("Settings"), QStringLiteral("As they run now"), false}};
        if (refused)
            facts.push_back({QStringLiteral("Your saved change"), QStringLiteral("Not sent · stays saved"), true});
        else
            facts.push_back({QStringLiteral("Your saved changes"), QStringLiteral("Not applied · stay saved"), true});
        const QString message =
            (refused ? QStringLiteral("Resume entries with the settings the Bot runs now. Your later change was "
                                      "refused by MT5 (")
                           + workspace::suiteRefusalText(suite) + QStringLiteral(") and is not sent; it stays saved.")
                     : QStringLiteral("Resume entries with the settings the Bot runs now. Your saved changes are not "
                                      "applied; they stay saved."))
            + QStringLiteral(" Your open trades and their protection stay. Basket exits run in MT5, so the terminal "
                             "has to stay online.");
        QCoro::Task<std::optional<bool>> sheet =
            showBotSheet<bool>(context, {{QStringLiteral("Resume Bot"), true, false}}, std::move(facts), message,
                               subtitle, QStringLiteral("Resume ") + title + QLatin1Char('?'));
        const std::optional<bool> answer = co_await std::move(sheet);
        // The only action carries true, so a cancelled or dismissed sheet, which has no value,
        // reads as false.
        co_return answer.value_or(false);
    }

    const bool semiAuto = product == suiteActionsSemiAuto;
    const bool ownTradesOnly = workspace::suiteOwnTradesOnly(suite, product);
    // The own-trades count belongs to the module the suite has selected. For another product it
    // would describe the wrong bot, so it is left unknown.
    const std::optional<qint64> ownBook =
        suiteActionsText(suite, "selected") == product ? workspace::suiteOwnBook(suite) : std::nullopt;
    QStringList warnings;
    // Open trades are expected on a resume, so only a start warns about them. A count of zero and
    // an unknown count both give no warning. The warning informs and does not disable the button,
    // since MT5 makes the actual check.
    if (!resume && ownBook && *ownBook > 0) {
        const QString open = workspace::openTradesText(*ownBook);
        warnings << (semiAuto ? QStringLiteral("This account has ") + open + QStringLiteral(" open. Close them first.")
                              : QStringLiteral("This Bot still has ") + open
                                    + QStringLiteral(" open. Close them first."));
    }
    // The lot cap matters for a resume as well, so this check does not depend on `resume`.
    if (const std::optional<QString> cap = layerCapWarning(product, draft))
        warnings << *cap;
    // The closing sentence follows the case: a resume keeps trades, a suite that counts only its
    // own trades needs just those closed, and otherwise the whole account must be empty.
    const QString message =
        (semiAuto ? QStringLiteral("The Bot opens and manages its own trades until you stop it.")
                  : QStringLiteral("The Bot manages your trades on this account until you stop it."))
        + QStringLiteral(" Basket exits run in MT5, so the terminal has to stay online. ")
        + (resume ? QStringLiteral("Your open trades and their protection stay.")
                  : ownTradesOnly ? QStringLiteral("Start needs this Bot’s own trades closed; your other trades do "
                                                   "not count. MT5 checks this.")
                                  : QStringLiteral("Start needs an account with no open trades or orders; MT5 checks "
                                                   "this."));
    const QString verb = resume ? QStringLiteral("Resume") : QStringLiteral("Start");
    // Stays unset without warnings, so the sheet receives no warning rather than an empty one. Two
    // warnings become two lines of one text.
    std::optional<QString> warning;
    if (!warnings.isEmpty())
        warning = warnings.join(QLatin1Char('\n'));
    QCoro::Task<std::optional<bool>> sheet =
        showBotSheet<bool>(context, {{verb + QStringLiteral(" Bot"), true, false}}, botStartFacts(product, draft),
                           message, subtitle, verb + QLatin1Char(' ') + title + QLatin1Char('?'),
                           QStringLiteral("Cancel"), warning);
    const std::optional<bool> answer = co_await std::move(sheet);
    co_return answer.value_or(false);
}

// Returns the choice only. After closeAll the caller still has to go through confirmSuiteStop,
// which asks again with the actual list of trades.
QCoro::Task<std::optional<SuiteStopChoice>> chooseSuiteStop(QWidget* context, QString login, QString product,
                                                            QString server, Json settings)
{
    const bool semiAuto = product == suiteActionsSemiAuto;
    const bool layered = models::isTrue(settings, "EnableMartingale");
    std::vector<BotSheetFact> facts{
        {QStringLiteral("Your trades"),
         semiAuto ? QStringLiteral("Stay open with their SL and TP") : QStringLiteral("Stay open"), false}};
    // The first match wins, so a single row appears: with both EnableMartingale and DisasterStop
    // on, the member sees the row on unfilled layers and not the one on the broker stop.
    if (semiAuto)
        facts.push_back({QStringLiteral("Pending orders"), QStringLiteral("Stay, may still fill"), false});
    else if (layered)
        facts.push_back({QStringLiteral("Layers not filled yet"), QStringLiteral("Stay, may still fill"), false});
    else if (models::isTrue(settings, "DisasterStop"))
        facts.push_back({QStringLiteral("Broker stop on each trade"), QStringLiteral("Stays"), false});
    // Flagged in amber in both forms, because this is what the member loses by keeping trades open
    // without the Bot.
    facts.push_back(semiAuto ? BotSheetFact{QStringLiteral("Exits and new trades"), QStringLiteral("Off"), true}
                             : BotSheetFact{QStringLiteral("Basket take profit and stop"), QStringLiteral("Off"), true});
    const QString message =
        semiAuto ? QStringLiteral("The Bot stops opening trades and managing exits. MT5 confirms the Stop.")
                 : QStringLiteral("The Bot stops closing the basket at your take profit and stop loss. MT5 confirms "
                                  "the Stop.");
    QCoro::Task<std::optional<SuiteStopChoice>> sheet = showBotSheet<SuiteStopChoice>(
        context,
        {{QStringLiteral("Stop Bot · keep my trades"), SuiteStopChoice::keepTrades, false},
         {QStringLiteral("Close all trades and stop"), SuiteStopChoice::closeAll, true}},
        std::move(facts), message, QLatin1Char('#') + login + QStringLiteral(" · ") + server,
        QStringLiteral("Stop ") + suiteBotTitle(product) + QLatin1Char('?'), QStringLiteral("Keep running"));
    const std::optional<SuiteStopChoice> chosen = co_await std::move(sheet);
    co_return chosen;
}

// Being a coroutine, it delivers its refusal and any failure of the post where the caller awaits
// the task. `store` is a reference and has to outlive that task.
QCoro::Task<Json> sendSuiteStopKeepingTrades(workspace::VelkStore& store, Json suite, Json botRecord)
{
    const QString product = suiteActionsText(suite, "selected");
    // Goes by the module selected in the suite record rather than by the page the member is on,
    // and throws before a body is built.
    if (product != suiteActionsQuickScalp && product != suiteActionsSemiAuto)
        throw SuiteActionRefusal(QStringLiteral("Open the selected Bot to stop it."));
    Json body = suiteActionsStopBody(
        product == suiteActionsSemiAuto ? QStringLiteral("stop-only") : QStringLiteral("stop"), suite, botRecord);
    // Requested again on each call, so pressing Stop twice makes two separate requests.
    body["requestId"] = workspace::commandId().toStdString();
    body["confirm"] = true;
    QCoro::Task<Json> sending = store.api().post(suiteActionsSuitePath, std::move(body));
    Json reply = co_await std::move(sending);
    // Reached only after a reply. A failed post throws above, so it leaves no entry and no caption
    // that waits for MT5.
    rememberSuiteStop(suite, reply, store.clock());
    co_return reply;
}

// Runs in a fixed order: capability checks, review post, dialog, confirming post. After each wait
// it checks that the same member, account and page are still there, and otherwise ends with none
// and sends nothing further.
QCoro::Task<std::optional<Json>> confirmSuiteStop(QWidget* contextWidget, workspace::VelkStore& store, Json suite,
                                                  Json botRecord, std::function<void(const Json&)> onReview)
{
    if (!models::isTrue(suite, "stopAllReady"))
        throw SuiteActionRefusal(
            QStringLiteral("This connector needs the Close all and Stop repair. The running Bot is unchanged."));
    // Becomes null if the page is destroyed during a wait. Member and account are copied now so
    // that they can be compared later.
    QPointer<QWidget> context(contextWidget);
    const QString owner = store.owner();
    const QString accountId = store.accountId();
    const bool semiAuto = suiteActionsText(suite, "selected") == suiteActionsSemiAuto;
    const bool scopeReady = models::isTrue(suite, "stopAccountScopeReady");
    // Semi Auto closes positions but leaves pending orders, which takes the scoped form of the
    // review. Other modules may go on without it, and their review is then sent without a scope.
    if (semiAuto && !scopeReady)
        throw SuiteActionRefusal(
            QStringLiteral("This connector needs the positions-only Close All update. No order or Stop was sent."));

    Json reviewBody = suiteActionsStopBody(QStringLiteral("stop-review"), suite, botRecord);
    reviewBody["requestId"] = workspace::commandId().toStdString();
    if (scopeReady)
        reviewBody["scope"] = semiAuto ? "account-positions-after-pause" : "account-after-pause";
    QCoro::Task<Json> reviewing = store.api().post(suiteActionsSuitePath, std::move(reviewBody));
    const Json reply = co_await std::move(reviewing);
    // Captures by reference, which holds across the waits because the captured locals live in the
    // coroutine's frame.
    const auto stillAsking = [&] {
        return context && store.owner() == owner && store.accountId() == accountId;
    };
    // Must come before onReview, or a reply for the former account would be stored on the page of
    // the new one.
    if (!stillAsking())
        co_return std::nullopt;
    // Called before the check for an empty review, so the caller gets the latest record even when
    // the flow then ends in a refusal.
    if (onReview)
        onReview(reply);
    const Json review = models::object(reply, "stopReview");
    if (review.empty())
        throw SuiteActionRefusal(QStringLiteral("Follow the current Stop result before another request."));

    // Wording and confirmation follow the scope the service answered with, not the one requested
    // above.
    const QString scope = suiteActionsText(review, "scope");
    const bool accountWide = suiteActionsAccountWide(scope);
    const models::JsonList positions = models::objects(review, "positions");
    const models::JsonList orders = models::objects(review, "orders");
    QStringList lines;
    for (const Json& order : orders)
        lines << suiteActionsPositionLine(order);
    for (const Json& position : positions)
        lines << suiteActionsPositionLine(position);
    QStringList paragraphs;
    const QString positionCount = QString::number(positions.size());
    // Semi Auto shows the number of orders that will stay, taken from the review, with 0 when it
    // is absent. The other branch counts the listed orders, since those will be cancelled.
    if (semiAuto) {
        paragraphs << QStringLiteral("Latest snapshot: ") + positionCount + QStringLiteral(" positions · ")
                          + models::textValue(review, "pendingOrdersKept", QStringLiteral("0"))
                          + QStringLiteral(" pending orders kept");
    } else {
        paragraphs << (accountWide ? QStringLiteral("Latest snapshot: ") : QString()) + positionCount
                          + QStringLiteral(" positions · ") + QString::number(orders.size())
                          + QStringLiteral(" pending orders");
    }
    if (!lines.isEmpty())
        paragraphs << lines.join(QLatin1Char('\n'));
    if (semiAuto) {
        paragraphs << QStringLiteral(
            "After you confirm, MT5 stops Bot activity. Velk then captures and closes every open position on the "
            "selected account, including positions opened manually or by other strategies. Changes since this "
            "snapshot are included in that capture. New positions after the capture are reported for review.");
        paragraphs << QStringLiteral(
            "Pending orders stay in place and may still fill. Closing may realise a profit or loss at the broker’s "
            "execution price. Cancel keeps the current mode. Stopped appears only after MT5 confirmation and a fresh "
            "positions check. Each broker result is recorded; uncertain results are never automatically retried. "
            "This review is valid for five minutes.");
    } else {
        // An account-wide stop captures trades anew after the confirmation, so the text says that
        // later changes are included. The narrower form promises only the trades that were
        // reviewed.
        paragraphs << (accountWide
                           ? QStringLiteral(
                                 "After you confirm, MT5 blocks new Bot entries. Velk then captures and closes every "
                                 "open position and cancels every pending order on this account, including changes "
                                 "since this snapshot. Trades opened after that capture are not automatically added. "
                                 "This account-wide review is valid for five minutes.")
                           : QStringLiteral("This closes every reviewed position and cancels every reviewed pending "
                                            "order on the selected trading account. After confirmation, new Bot "
                                            "entries are blocked."));
        paragraphs << QStringLiteral(
            "Closing may realise a profit or loss at the broker’s execution price. Cancel keeps the Bot running. "
            "Stopped appears only after broker results and a fresh empty-account check. Missing or partial results "
            "need your attention; no automatic retry.");
    }

    QCoro::Task<bool> asking = confirmAction(context, QStringLiteral("Close all positions and stop?"),
                                             paragraphs.join(QStringLiteral("\n\n")),
                                             QStringLiteral("Okay · close all and stop"));
    const bool confirmed = co_await std::move(asking);
    // The dialog may stay open for a long time, so the account is compared again here, just before
    // the request that closes trades.
    if (!confirmed || !stillAsking())
        co_return std::nullopt;

    // Uses the same suite and record as the review body, so profile and revision match. The
    // request id is the review's own id and not a new one, which ties the confirmation to the
    // snapshot the member saw.
    Json confirmBody = suiteActionsStopBody(QStringLiteral("stop-confirm"), suite, botRecord);
    confirmBody["requestId"] = models::field(review, "id");
    confirmBody["confirm"] = true;
    if (accountWide)
        confirmBody["scope"] = scope.toStdString();
    QCoro::Task<Json> confirming = store.api().post(suiteActionsSuitePath, std::move(confirmBody));
    Json confirmReply = co_await std::move(confirming);
    // This reply is not recorded by rememberSuiteStop, so the progress captions cover only stops
    // that keep trades.
    co_return confirmReply;
}

// A reply without a command id leaves an earlier entry for the engine in place, since there would
// be nothing to match it by.
void rememberSuiteStop(const Json& suite, const Json& reply, const platform::Clock& clock)
{
    const QString id = suiteActionsText(models::object(reply, "command"), "id");
    if (id.isEmpty())
        return;
    // Keyed by the engine the stop was sent for. Inserting replaces the previous entry, so each
    // engine has at most its latest stop.
    suiteActionsStopsSent().insert(suiteActionsText(suite, "engineId"), {clock.nowMillis(), id});
}

// Reports only while the remembered stop is still the suite's current command: with "c1"
// remembered and "c2" now current, the result is none. Looking never changes the table, so a later
// record can match again.
std::optional<SuiteStopProgress> suiteStopProgress(const Json& suite, const platform::Clock& clock)
{
    const auto& stops = suiteActionsStopsSent();
    const auto found = stops.constFind(suiteActionsText(suite, "engineId"));
    if (found == stops.cend())
        return std::nullopt;
    const Json command = models::object(suite, "command");
    if (suiteActionsText(command, "id") != found->id)
        return std::nullopt;
    const QString status = suiteActionsText(command, "status");
    const qint64 elapsed = clock.nowMillis() - found->at;
    // "requested" and "delivered" are still on their way, while "rejected" and "expired" have
    // failed. Any other status, such as "applied", gives none, and the ordinary status line takes
    // over.
    if (status == QLatin1String("requested") || status == QLatin1String("delivered"))
        return SuiteStopProgress{elapsed, true};
    if (status == QLatin1String("rejected") || status == QLatin1String("expired"))
        return SuiteStopProgress{elapsed, false};
    return std::nullopt;
}

// Whole seconds are cut, not rounded: 4999 ms reads "just now", 59 s reads "59 s ago", and both 60
// s and 119 s read "1 min ago". A failed stop gets a fixed sentence without a time.
std::optional<QString> suiteStopProgressText(const Json& suite, const platform::Clock& clock)
{
    const std::optional<SuiteStopProgress> progress = suiteStopProgress(suite, clock);
    if (!progress)
        return std::nullopt;
    if (!progress->awaited)
        return QStringLiteral("MT5 did not confirm your Stop · the Bot may still trade. Stop it again.");
    const qint64 seconds = progress->elapsedMs / 1000;
    const QString ago = seconds < 5    ? QStringLiteral("just now")
                        : seconds < 60 ? QString::number(seconds) + QStringLiteral(" s ago")
                                       : QString::number(seconds / 60) + QStringLiteral(" min ago");
    return QStringLiteral("Waiting for MT5 · the Bot may still trade. Stop sent ") + ago + QLatin1Char('.');
}

void resetSuiteStopsForTests() { suiteActionsStopsSent().clear(); }

} // namespace velk::ui

#include "moc_bot_suite_actions.cpp"
