/*
 * Decodes bytes as JSON and reads the value as a view, comparing each part of the result with the
 * fields it was read from. The other record readers then take the same value, whatever shape it
 * has. A value that gives no view is acceptable unless it says outright that the programme is
 * disabled.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/models.h"
#include "workspace/core/private_fund/fund_records.h"

#include <QStringList>

namespace velk::fuzz {

namespace {

bool contractRequiredFor(const QString& state)
{
    return state == u"terms" || state == u"deposit" || state == u"active" || state == u"ended";
}

// The rules of a view read from any JSON value.
void readView(const Json& value)
{
    using namespace workspace;
    static const QStringList states = {QStringLiteral("off"),     QStringLiteral("locked"),
                                       QStringLiteral("applied"), QStringLiteral("terms"),
                                       QStringLiteral("deposit"), QStringLiteral("active"),
                                       QStringLiteral("ended")};
    const std::optional<FundView> view = FundView::from(value);
    const Json& enabled = models::field(value, "enabled");
    // Only a real boolean false counts as disabled; the text "false" or a number does not.
    const bool disabled = enabled.is_boolean() && !enabled.get<bool>();
    if (!view) {
        require(!disabled, "a disabled programme that gave no view");
        return;
    }
    require(value.is_object(), "a view from a value that is no map");
    require(states.contains(view->state), "a view in a state outside the seven");
    // Compares two truths, so it fails both when off appears without a cause and when a cause is
    // present but the state is something else.
    require((view->state == u"off") == (disabled || models::isText(models::field(value, "state"), "off")),
            "off without enabled false or a state of off");
    require(!contractRequiredFor(view->state) || view->contract, "a state that needs a contract without one");
    // Nights may be dropped while deposits may not: three objects in each list allow 0 to 3 nights
    // but demand exactly 3 deposits.
    require(view->nights.size() <= models::objects(value, "nights").size()
                && view->deposits.size() == models::objects(value, "deposits").size(),
            "lists that do not follow their object elements");
    // The first deposit is looked at only when rejected() holds, so rejected() must be false for a
    // view without deposits.
    require(!view->rejected() || (!view->deposit && view->deposits.front().status == u"rejected"),
            "a rejected transfer while another waits");
    if (view->pay)
        require(!view->pay->picture.isEmpty(), "a payment QR without a picture");
    if (view->contract && view->contract->bank)
        require(!view->contract->bank->picture.isEmpty(), "a bank QR without a picture");
    if (view->terms) {
        for (const QString& paragraph : view->terms->paragraphs())
            require(!paragraph.isEmpty() && paragraph == paragraph.trimmed(), "an empty or untrimmed paragraph");
    }
    if (view->withdrawal && models::field(models::field(value, "withdrawal"), "amountCents").is_null())
        require(!view->withdrawal->amountCents, "a null take-out amount that reads as present");
}

} // namespace

int fundView(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    readView(value);
    // Every record reader on the same bytes, as the chat reads applications.
    workspace::FundApplication::from(value);
    // The results are discarded, so these calls can fail the run only from inside, for instance by
    // an exception that escapes: the decoder's errors are caught above, around decoding alone.
    workspace::FundContract::from(value);
    workspace::FundNight::from(value);
    workspace::fundInt(value);
    return 0;
}

} // namespace velk::fuzz
