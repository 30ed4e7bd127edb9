/*
 * Reads the fund reply into value records and builds the JSON bodies of the fund's requests.
 * FundView::from drives the reading: it settles the state first, gives up on an unknown state or a
 * required contract that is missing, then passes each section to that record's own reader. Those
 * readers share a few small helpers that replace an unusable value with a default, so one bad
 * field does not lose the whole reply. The body builders share no state with the readers and put
 * amounts in unchecked, so range checks belong to the caller.
 */
#include "workspace/core/private_fund/fund_records.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

using models::field;

QString fundText(const Json& map, std::string_view key)
{
    // The type is tested before get_ref, which throws when the value is not a string. A wrong kind
    // therefore reads as an empty text.
    const Json& value = field(map, key);
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

qint64 fundIntOf(const Json& map, std::string_view key, qint64 fallback = 0)
{
    return fundInt(field(map, key), fallback);
}

bool fundStateKnown(const QString& state)
{
    static const QStringList known = {QStringLiteral("off"),     QStringLiteral("locked"),
                                      QStringLiteral("applied"), QStringLiteral("terms"),
                                      QStringLiteral("deposit"), QStringLiteral("active"),
                                      QStringLiteral("ended")};
    return known.contains(state);
}

bool contractRequired(const QString& state)
{
    // The remaining known states, "off", "locked" and "applied", may come without a contract. A
    // state added to fundStateKnown has to be considered here too, or its missing contract will be
    // accepted.
    return state == u"terms" || state == u"deposit" || state == u"active" || state == u"ended";
}

// Record::from must return the record itself, not an optional, to fit push_back. FundDeposit keeps
// its optional form under the name maybe, which leaves its from usable here.
template <typename Record>
std::vector<Record> fundList(const Json& reply, std::string_view key)
{
    std::vector<Record> records;
    for (const Json& element : models::objects(reply, key))
        records.push_back(Record::from(element));
    return records;
}

} // namespace

qint64 fundInt(const Json& value, qint64 fallback)
{
    // This test must come before is_number_integer, which is also true for unsigned values.
    // Without it 9223372036854775808 would be converted to a negative number; here it gives the
    // fallback.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        return whole <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(whole) : fallback;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    const std::optional<double> real = models::number(value);
    // 2^63 is the first double above the range; -2^63 itself is inside it.
    constexpr double limit = 9'223'372'036'854'775'808.0;
    // 3.0 passes and 2.5 does not. NaN fails because it differs from itself, and infinities fail
    // the range tests. The upper bound is excluded since 2^63 does not fit a qint64.
    if (!real || std::trunc(*real) != *real || *real < -limit || *real >= limit)
        return fallback;
    return models::whole(value).value_or(fallback);
}

std::optional<qint64> _intOrNull(const Json& value)
{
    // Null has to be caught before fundInt, which would turn it into 0 and lose the difference
    // between "not given" and a real zero.
    if (value.is_null())
        return std::nullopt;
    return fundInt(value);
}

std::optional<QString> _textOrNull(const Json& value)
{
    // An empty text counts as absent, so callers can test the optional alone and need no second
    // check for emptiness.
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return models::qText(value.get_ref<const std::string&>());
}

FundRules FundRules::from(const Json& map)
{
    // A default-built record supplies the fallbacks, so the numbers stand only in the struct's
    // member initialisers. A reply without "lockMonths" gives 3, and changing the header changes
    // this too.
    const FundRules defaults;
    return FundRules{fundIntOf(map, "minimumCents", defaults.minimumCents),
                     fundIntOf(map, "maximumCents", defaults.maximumCents),
                     fundIntOf(map, "lossLimitBps", defaults.lossLimitBps),
                     fundIntOf(map, "lockMonths", defaults.lockMonths)};
}

FundApplication FundApplication::from(const Json& map)
{
    // The values are matched to members by position. Reordering the struct without reordering this
    // list would still compile where neighbours share a type, and would put texts in the wrong
    // fields.
    return FundApplication{fundText(map, "id"),        fundIntOf(map, "amountCents"), fundText(map, "phone"),
                           fundText(map, "telegram"),  fundText(map, "status"),       fundIntOf(map, "createdAt"),
                           fundText(map, "name")};
}

std::optional<FundBank> FundBank::from(const Json& value)
{
    // The picture decides whether a bank exists: a name without a picture gives none, while a
    // picture without a name gives a bank with an empty name.
    if (!value.is_object() || !_textOrNull(field(value, "picture")))
        return std::nullopt;
    return FundBank{fundText(value, "name"), fundText(value, "picture")};
}

FundContract FundContract::from(const Json& map)
{
    const FundContract defaults;
    FundContract contract;
    // Amounts without a stated fallback become 0 when unreadable, so a malformed balance looks the
    // same as an empty one.
    contract.plannedCents = fundIntOf(map, "plannedCents");
    contract.investedCents = fundIntOf(map, "investedCents");
    contract.balanceCents = fundIntOf(map, "balanceCents");
    contract.waitingCents = fundIntOf(map, "waitingCents");
    contract.owedCents = fundIntOf(map, "owedCents");
    contract.paidCents = fundIntOf(map, "paidCents");
    contract.profitCents = fundIntOf(map, "profitCents");
    contract.feeCents = fundIntOf(map, "feeCents");
    // These five fields have non-zero defaults in the struct, so each fallback must be passed
    // explicitly; leaving it out would turn a missing fee or limit into 0.
    contract.feeBps = fundIntOf(map, "feeBps", defaults.feeBps);
    contract.lossLimitBps = fundIntOf(map, "lossLimitBps", defaults.lossLimitBps);
    contract.lockMonths = fundIntOf(map, "lockMonths", defaults.lockMonths);
    contract.noticeDays = fundIntOf(map, "noticeDays", defaults.noticeDays);
    contract.minimumCents = fundIntOf(map, "minimumCents", defaults.minimumCents);
    contract.canTakeOut = models::isTrue(map, "canTakeOut");
    // Null stays absent here instead of becoming 0, so a threshold of zero can still be told from
    // no threshold.
    contract.endsUnderCents = _intOrNull(field(map, "endsUnderCents"));
    contract.startedOn = _textOrNull(field(map, "startedOn"));
    contract.lockUntil = _textOrNull(field(map, "lockUntil"));
    contract.bank = FundBank::from(field(map, "bank"));
    contract.termsAgreedAt = _intOrNull(field(map, "termsAgreedAt"));
    contract.endedOn = _textOrNull(field(map, "endedOn"));
    contract.endReason = _textOrNull(field(map, "endReason"));
    contract.endedInvestedCents = _intOrNull(field(map, "endedInvestedCents"));
    contract.endedBalanceCents = _intOrNull(field(map, "endedBalanceCents"));
    return contract;
}

QStringList FundTerms::paragraphs() const
{
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression blankLine(QStringLiteral("\\r?\\n[ \\t]*\\r?\\n"));
    QStringList pieces;
    for (const QString& piece : body.split(blankLine)) {
        // Longer gaps are settled here. With three line breaks the pattern takes two and trimming
        // removes the third; with four it matches twice and leaves an empty piece between, which
        // is dropped.
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.push_back(trimmed);
    }
    return pieces;
}

std::optional<FundTerms> FundTerms::from(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // An object is enough: one lacking both keys still gives terms, with version 0 and an empty
    // body.
    return FundTerms{fundIntOf(value, "version"), fundText(value, "body")};
}

std::optional<FundPay> FundPay::from(const Json& value)
{
    if (!value.is_object() || !_textOrNull(field(value, "picture")))
        return std::nullopt;
    return FundPay{fundText(value, "bankName"), fundText(value, "accountName"), fundText(value, "picture")};
}

FundDeposit FundDeposit::from(const Json& map)
{
    return FundDeposit{fundText(map, "id"),      fundIntOf(map, "amountCents"), fundText(map, "status"),
                       fundText(map, "picture"), fundText(map, "note"),         fundIntOf(map, "createdAt"),
                       _textOrNull(field(map, "countsFrom"))};
}

std::optional<FundDeposit> FundDeposit::maybe(const Json& value)
{
    // Lets FundView tell "no deposit" from a deposit with default fields, which from alone would
    // produce for a null.
    if (!value.is_object())
        return std::nullopt;
    return from(value);
}

std::optional<FundWithdrawal> FundWithdrawal::from(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // A null amount stays absent, but an amount of the wrong kind, such as a text, becomes 0.
    return FundWithdrawal{fundText(value, "id"), fundText(value, "dueOn"), models::isTrue(value, "everything"),
                          _intOrNull(field(value, "amountCents")), fundIntOf(value, "createdAt")};
}

FundPayout FundPayout::from(const Json& map)
{
    return FundPayout{fundText(map, "id"),
                      fundText(map, "kind"),
                      fundText(map, "status"),
                      fundIntOf(map, "amountCents"),
                      _textOrNull(field(map, "reportDate")),
                      _textOrNull(field(map, "picture")),
                      _intOrNull(field(map, "paidAt"))};
}

FundEntry FundEntry::from(const Json& map)
{
    return FundEntry{fundText(map, "kind"),        fundText(map, "note"), fundIntOf(map, "amountCents"),
                     fundIntOf(map, "balanceAfterCents"), fundIntOf(map, "at"),
                     _textOrNull(field(map, "date"))};
}

bool FundNight::refillOnly() const
{
    // With no fee and no payout, a result of 500 counts whatever the note says. A result of 0 or
    // below counts only if the note starts with "Refills", compared with case.
    return feeCents == 0 && payoutCents == 0 && (resultCents > 0 || note.startsWith(u"Refills"));
}

FundNight FundNight::from(const Json& map)
{
    return FundNight{fundText(map, "date"),         fundIntOf(map, "bps"),
                     fundIntOf(map, "resultCents"), fundIntOf(map, "feeCents"),
                     fundIntOf(map, "payoutCents"), fundIntOf(map, "balanceAfterCents"),
                     fundText(map, "note")};
}

std::optional<FundDeposit> FundView::rejected() const
{
    // The emptiness test must precede front(), which is undefined on an empty vector. The first
    // element is taken as the newest, so this relies on the order of the reply's list, which
    // fundList keeps.
    if (deposit || deposits.empty() || deposits.front().status != u"rejected")
        return std::nullopt;
    return deposits.front();
}

std::optional<FundView> FundView::from(const Json& reply)
{
    FundView view;
    const Json& enabled = field(reply, "enabled");
    // An explicit false overrides the sent state: enabled false with state "active" reads as "off"
    // and then needs no contract. If "enabled" is missing or not a boolean, the sent state is
    // used.
    view.state = enabled.is_boolean() && !enabled.get<bool>() ? QStringLiteral("off") : fundText(reply, "state");
    // A missing state reads as an empty text, which is not in the known list, so such a reply is
    // refused here.
    if (!fundStateKnown(view.state))
        return std::nullopt;
    const Json& contract = field(reply, "contract");
    // A contract object is kept in any known state, even one that does not need it. A value of
    // another kind counts as missing.
    if (contract.is_object())
        view.contract = FundContract::from(contract);
    else if (contractRequired(view.state))
        return std::nullopt;

    view.today = fundText(reply, "today");
    view.rules = FundRules::from(models::object(reply, "rules"));
    view.founder = _textOrNull(field(reply, "founder"));
    // FundApplication::from returns a record for whatever it is given, so the object test here is
    // what keeps a null application absent.
    if (const Json& application = field(reply, "application"); application.is_object())
        view.application = FundApplication::from(application);
    view.terms = FundTerms::from(field(reply, "terms"));
    view.pay = FundPay::from(field(reply, "pay"));
    view.deposit = FundDeposit::maybe(field(reply, "deposit"));
    view.withdrawal = FundWithdrawal::from(field(reply, "withdrawal"));
    view.refusalNote = fundText(field(reply, "lastRefusal"), "note");
    view.nights = fundList<FundNight>(reply, "nights");
    view.entries = fundList<FundEntry>(reply, "entries");
    view.payouts = fundList<FundPayout>(reply, "payouts");
    view.deposits = fundList<FundDeposit>(reply, "deposits");
    return view;
}

// --- Bodies -------------------------------------------------------------------

Json fundApplyBody(const QString& phone, const QString& telegram, qint64 amountCents)
{
    Json body = Json::object();
    body["action"] = "apply";
    // Only the two contact texts are trimmed; the amount goes in as given.
    body["phone"] = models::jsonText(phone.trimmed());
    body["telegram"] = models::jsonText(telegram.trimmed());
    body["amountCents"] = amountCents;
    return body;
}

Json fundWithdrawApplicationBody(const QString& id)
{
    Json body = Json::object();
    body["action"] = "withdraw-application";
    body["id"] = models::jsonText(id);
    return body;
}

Json fundAgreeBody(qint64 version)
{
    Json body = Json::object();
    body["action"] = "agree";
    body["version"] = version;
    // Fixed to true: this body can only express agreement, for the version passed in.
    body["agree"] = true;
    return body;
}

Json fundFirstDepositBody(qint64 plannedCents, const QByteArray& picture)
{
    Json body = Json::object();
    body["action"] = "deposit";
    body["kind"] = "first";
    body["amountCents"] = plannedCents;
    // The bytes are copied without encoding, so the caller must pass base64 text already. Raw
    // image bytes would not be valid UTF-8, which JSON text requires.
    body["picture"] = picture.toStdString();
    return body;
}

Json fundAddDepositBody(qint64 amountCents, const QByteArray& picture)
{
    Json body = Json::object();
    body["action"] = "deposit";
    body["kind"] = "add";
    body["amountCents"] = amountCents;
    body["picture"] = picture.toStdString();
    // Sent with every added deposit and absent from the first one. As the gateway compares the
    // exact keys, the two bodies cannot be merged by dropping or sharing this key.
    body["restart"] = true;
    return body;
}

Json fundBankBody(const QString& name, const QByteArray& picture)
{
    Json body = Json::object();
    body["action"] = "bank";
    body["name"] = models::jsonText(name);
    body["picture"] = picture.toStdString();
    return body;
}

Json fundTakeOutBody(bool everything, qint64 amountCents)
{
    Json body = Json::object();
    body["action"] = "take-out";
    body["everything"] = everything;
    // The key is left out, not sent as 0, when everything goes: (true, 500) ignores the 500, while
    // (false, 500) sends it. Calling with false and no amount sends 0.
    if (!everything)
        body["amountCents"] = amountCents;
    return body;
}

Json fundTakeOutCancelBody(const QString& id)
{
    Json body = Json::object();
    body["action"] = "take-out-cancel";
    body["id"] = models::jsonText(id);
    return body;
}

} // namespace velk::workspace
