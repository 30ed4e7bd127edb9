/*
 * Reads the trading state, chart and start data of one approved account and runs its live view.
 * The three reads follow one path: check the session and account, send the requests, wait, make
 * sure the object still exists, check again, and only then interpret the replies. The live view is
 * replaced by watch and taken down by closeView; its hubs work through a shared links object,
 * which reads the same view account string as this object.
 */
#include "app/terminal/terminal_api.h"

#include "app/auth/auth_errors.h"
#include "app/terminal/command_channel.h"
#include "app/terminal/terminal_values.h"

#include <algorithm>

namespace velk::app {

const QList<TerminalMarket>& terminalMarkets()
{
    static const QList<TerminalMarket> markets{
        {QStringLiteral("XAU_USD"), QStringLiteral("Gold / US Dollar")},
        {QStringLiteral("EUR_USD"), QStringLiteral("Euro / US Dollar")},
        {QStringLiteral("GBP_USD"), QStringLiteral("Pound / US Dollar")},
        {QStringLiteral("USD_JPY"), QStringLiteral("US Dollar / Yen")},
    };
    return markets;
}

VelkTerminalApi::VelkTerminalApi(VelkTransport& transport, FileTradeJournal journal, SessionTest sessionCurrent,
                                 platform::AppLifecycle& lifecycle, platform::Clock& clock,
                                 platform::TimerFactory& timers)
    : _transport(&transport),
      _journal(std::move(journal)),
      _sessionCurrent(std::move(sessionCurrent)),
      _lifecycle(&lifecycle),
      _clock(&clock),
      _timers(&timers)
{
}

VelkTerminalApi::~VelkTerminalApi()
{
    closeView();
}

void VelkTerminalApi::stillHere(const std::weak_ptr<const bool>& life)
{
    // The object holds the single strong reference, so this expires with it. The method is static
    // because it has to run when there may be no object left.
    if (life.expired()) {
        throw AuthFailure(signInAgain);
    }
}

void VelkTerminalApi::check(const AuthSession& session, const AccountCatalog& catalog,
                            const VelkAccount& account) const
{
    if (!_sessionCurrent || !_sessionCurrent(session) || !session.credential().valid()) {
        throw AuthFailure(signInAgain);
    }
    // Id, login and server must all agree: an account listed under the same id but with another
    // login does not match.
    const auto approvedHere = [&](const VelkAccount& own) {
        return own.id() == account.id() && own.login() == account.login() && own.server() == account.server()
            && own.approved();
    };
    if (catalog.ownerId() != session.identity().id || !catalog.active()
        || std::none_of(catalog.accounts().begin(), catalog.accounts().end(), approvedHere)) {
        throw AuthFailure(selectApprovedAccount);
    }
}

TransportRequest VelkTerminalApi::read(const AuthSession& session, const QString& path,
                                       QMap<QString, QString> query) const
{
    TransportRequest request;
    request.path = path;
    request.query = std::move(query);
    request.credential = session.credential();
    return request;
}

QCoro::Task<std::vector<Json>> VelkTerminalApi::together(std::vector<TransportRequest> requests) const
{
    std::vector<QCoro::Task<VelkResponse>> running;
    running.reserve(requests.size());
    for (TransportRequest& request : requests) {
        // QCoro tasks start running when they are created, so all the requests are under way
        // before the first one is awaited below.
        running.push_back(_transport->request(std::move(request)));
    }
    std::vector<Json> replies;
    std::exception_ptr first;
    for (QCoro::Task<VelkResponse>& task : running) {
        try {
            // Every task is awaited even after a failure, so none is left running at the end. If
            // the second and third of three requests fail, the second's exception is kept, the
            // third is still waited for, and then the second's is rethrown.
            VelkResponse reply = co_await std::move(task);
            replies.push_back(std::move(reply.data));
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
            replies.emplace_back();
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
    co_return replies;
}

QCoro::Task<QString> VelkTerminalApi::brokerSymbol(AuthSession session, VelkAccount account, QString instrument) const
{
    TransportRequest request = read(session, QStringLiteral("/api/broker-symbols"),
                                    {{QStringLiteral("accountId"), account.id()},
                                     {QStringLiteral("instrument"), instrument}});
    QCoro::Task<VelkResponse> reading = _transport->request(std::move(request));
    const VelkResponse reply = co_await std::move(reading);
    const Json& mapped = account_api::member(reply.data, "mapped");
    if (mapped.is_string()) {
        const QString symbol = account_api::textValue(mapped);
        co_return symbol;
    }
    const std::vector<Json> candidates = account_api::objects(account_api::member(reply.data, "candidates"));
    // An empty list fails here as well as one of two or more, so a symbol is never guessed.
    if (candidates.size() != 1) {
        throw AuthFailure(ambiguousSymbol);
    }
    const QString symbol = account_api::textValue(account_api::member(candidates.front(), "name"));
    co_return symbol;
}

QCoro::Task<TerminalState> VelkTerminalApi::state(AuthSession session, AccountCatalog catalog, VelkAccount account,
                                                  QString instrument, std::optional<QString> symbol)
{
    // Taken before the first wait, while the object still exists; after a wait, members may be
    // touched only once stillHere has passed.
    const std::weak_ptr<const bool> life = _lifetime;
    check(session, catalog, account);
    const QList<TerminalMarket>& markets = terminalMarkets();
    if (std::none_of(markets.begin(), markets.end(),
                     [&](const TerminalMarket& market) { return market.code == instrument; })) {
        throw AuthFailure(unsupportedMarket);
    }
    QString brokerCode;
    if (symbol) {
        brokerCode = *symbol;
    } else {
        QCoro::Task<QString> lookUp = brokerSymbol(session, account, instrument);
        brokerCode = co_await std::move(lookUp);
        stillHere(life);
    }
    // Applies to a symbol given by the caller as much as to one looked up, and comes before any
    // trading data is asked for.
    if (!terminal_api::matchingSymbol(instrument, brokerCode)) {
        throw AuthFailure(symbolMismatch);
    }
    // The order here fixes the meaning of the replies below: 0 is trading, 1 tessary, 2 bots. A
    // request added in between would shift them.
    std::vector<TransportRequest> requests;
    requests.push_back(read(session, QStringLiteral("/api/trading"),
                            {{QStringLiteral("accountId"), account.id()},
                             {QStringLiteral("instrument"), instrument},
                             {QStringLiteral("symbol"), brokerCode}}));
    requests.push_back(read(session, QStringLiteral("/api/tessary"), {{QStringLiteral("accountId"), account.id()}}));
    requests.push_back(read(session, QStringLiteral("/api/bots")));
    QCoro::Task<std::vector<Json>> reading = together(std::move(requests));
    const std::vector<Json> replies = co_await std::move(reading);
    // Has to come before check, which reads members. The session may have ended during the wait,
    // and the replies are then dropped unread.
    stillHere(life);
    check(session, catalog, account);
    try {
        TerminalState parsed = TerminalState::parse(account, instrument, brokerCode, replies[0], replies[1],
                                                    replies[2], _transport->clock());
        co_return parsed;
    } catch (const FormatError&) {
        throw AuthFailure(unverifiedAccount);
    }
}

QCoro::Task<ChartFrame> VelkTerminalApi::chart(AuthSession session, AccountCatalog catalog, VelkAccount account,
                                               Json body)
{
    const std::weak_ptr<const bool> life = _lifetime;
    check(session, catalog, account);
    // Copied out before the body is moved into the request. A timeframe that is not text becomes
    // an empty string and is passed on to the chart reader rather than refused here.
    const Json& timeframeValue = account_api::member(body, "timeframe");
    const QString timeframe
        = timeframeValue.is_string() ? models::qText(timeframeValue.get_ref<const std::string&>()) : QString();
    TransportRequest request = read(session, QStringLiteral("/api/mobile/chart"));
    request.method = QStringLiteral("POST");
    request.body = std::move(body);
    QCoro::Task<VelkResponse> reading = _transport->request(std::move(request));
    VelkResponse reply = co_await std::move(reading);
    stillHere(life);
    check(session, catalog, account);
    ChartFrame frame = ChartFrame::parse(std::move(reply.data), timeframe, _transport->clock());
    co_return frame;
}

QCoro::Task<TerminalSeed> VelkTerminalApi::seed(AuthSession session, AccountCatalog catalog, VelkAccount account)
{
    const std::weak_ptr<const bool> life = _lifetime;
    check(session, catalog, account);
    std::vector<TransportRequest> requests;
    requests.push_back(read(session, QStringLiteral("/api/mobile/chart")));
    requests.push_back(
        read(session, QStringLiteral("/api/workspace"), {{QStringLiteral("key"), QStringLiteral("preferences")}}));
    QCoro::Task<std::vector<Json>> reading = together(std::move(requests));
    std::vector<Json> replies = co_await std::move(reading);
    stillHere(life);
    check(session, catalog, account);
    // Checked while the reply is still in place, since freezing moves it away whole. A single one
    // of the three that is not an object fails the seed.
    for (const char* key : {"quenzar", "tolvern", "strategy"}) {
        terminal_api::require(account_api::member(replies[0], key).is_object());
    }
    Json preferences = account_api::member(replies[1], "value");
    // A null value becomes an empty object, so the page can start without preferences; a text or a
    // list fails the next test.
    if (preferences.is_null()) {
        preferences = Json::object();
    }
    terminal_api::require(preferences.is_object());
    TerminalSeed made(chart_models::frozen(std::move(replies[0])), chart_models::frozen(std::move(preferences)));
    co_return made;
}

trading::QuoteStream VelkTerminalApi::watch(const AuthSession& session, const TerminalState& state)
{
    // Must come before the account is set, because it empties the same shared string.
    closeView();
    const VelkAccount& account = state.account();
    *_viewAccount = account.id();
    // The callbacks below keep copies of this pointer, so the links last as long as a hub or a
    // running open needs them, without the callbacks holding this object.
    auto links = std::make_shared<const TerminalLinks>(*_transport, *_timers, _sessionCurrent, session, account.id(),
                                                       state.instrument(), state.symbol(), _viewAccount);
    const VelkClock* serviceClock = &_transport->clock();
    // The two text arguments the hub passes are ignored, because the links are already fixed to
    // this view's account, instrument and symbol.
    _quoteHub = std::make_unique<trading::TradingQuoteHub>(
        [links](QString, QString) { return TerminalLinks::openStream(links); },
        [links](QString, QString) { return TerminalLinks::streamGrant(links); }, *_lifecycle, *_clock, *_timers,
        trading::QuoteStreamBuild::accountApp([serviceClock] { return serviceClock->nowMillis(); }));
    // Only exactly true: a text "true" or a missing flag keeps the channel shut.
    const Json& manual = account_api::member(state.trading(), "manual");
    if (manual.is_object() && terminal_api::boolIs(account_api::member(manual, "commandChannel"), true)) {
        _commandHub = std::make_unique<trading::TradingCommandHub>(
            [links](QString accountId) { return TerminalLinks::openCommands(links, std::move(accountId)); },
            [links] { return links->currentAccount(); },
            [links](QString accountId) { return TerminalLinks::commandGrant(links, std::move(accountId)); },
            *_lifecycle, *_clock, *_timers, terminalCommandBuild());
        _commandHub->warm(account.id(), account.login(), account.server());
    }
    return _quoteHub->watch(state.instrument(), account.login(), account.server(), state.symbol());
}

void VelkTerminalApi::closeView()
{
    // Emptied before the hubs go, so that links asked for the current account during disposal
    // already report none.
    _viewAccount->clear();
    // Disposed now; deleted once the event loop is back, since a hub's own
    // signal may be what led here.
    if (_commandHub) {
        _commandHub->dispose();
        // Releasing empties the pointer, so the hub is deleted once, by the event loop, and a
        // second closeView, such as the destructor's, skips it.
        _commandHub.release()->deleteLater();
    }
    if (_quoteHub) {
        _quoteHub->dispose();
        _quoteHub.release()->deleteLater();
    }
}

} // namespace velk::app
