/*
 * Turns a broker's JSON record into a position value that a chart can show, or into nothing when
 * its scope, identity or numbers fail a check. read() is the one way in: it checks first, then the
 * constructor keeps a shared immutable copy of the record and derives the terms text from it. The
 * accessors read that copy on each call, with 0 or an empty text where a field has no usable
 * value. Drafts are tied to a position by comparing identity and terms.
 */
#include "workspace/ui/native_live_positions/broker_position.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <cmath>

namespace velk::ui {

namespace {

// Never throws, even for text that is not valid UTF-8 in a record made in code.
QString brokerJsonText(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The text a value shows as: a text itself, a number by the shared rule,
// anything else (null aside) by its JSON form, so that an identifier of
// 0 or false still counts as present.
QString brokerPlainText(const Json& value)
{
    if (value.is_null()) {
        return QString();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const Json::string_t&>();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    if (value.is_number()) {
        return models::textValue(value, QString());
    }
    return brokerJsonText(value);
}

// Only a JSON string can match, so a record holding the number 5 does not equal the text "5".
bool brokerSameText(const Json& value, const QString& text)
{
    return value.is_string() && brokerPlainText(value) == text;
}

// Null passes, since a stop or target may be null; any other value must read as a number from 0 to
// the price limit. NaN fails because both comparisons are false for it.
bool brokerNumberSane(const Json& record, std::string_view key)
{
    const Json& value = models::field(record, key);
    if (value.is_null()) {
        return true;
    }
    const std::optional<double> number = models::number(value);
    return number && *number >= 0 && *number <= NativeBrokerPosition::priceLimit;
}

const QRegularExpression& brokerTicketPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,30}")));
    return pattern;
}

} // namespace

QString nativeProtectionLevelName(NativeProtectionLevel level)
{
    return level == NativeProtectionLevel::stopLoss ? QStringLiteral("stopLoss") : QStringLiteral("takeProfit");
}

std::optional<NativeBrokerPosition> NativeBrokerPosition::read(const Json& record,
                                                               const workspace::NativeChartIdentity& identity)
{
    if (!record.is_object() || !identity.hasLiveScope()) {
        return std::nullopt;
    }
    if (models::textValue(record, "login", QString()) != identity.login()
        || !brokerSameText(models::field(record, "server"), identity.server())
        || !brokerSameText(models::field(record, "chartInstrument"), identity.instrument())) {
        return std::nullopt;
    }
    if (brokerPlainText(models::field(record, "identifier")).isEmpty()) {
        return std::nullopt;
    }
    if (!brokerTicketPattern().match(brokerPlainText(models::field(record, "ticket"))).hasMatch()) {
        return std::nullopt;
    }
    const QString side = brokerPlainText(models::field(record, "side")).toLower();
    if (side != u"buy" && side != u"sell") {
        return std::nullopt;
    }
    if (models::textValue(record, "symbol", QString()).isEmpty()) {
        return std::nullopt;
    }
    // The range check below accepts 0 and null, so entry and volume need this stricter test; stop
    // and target may be 0 or null and then mean no level.
    if (models::number(record, "openPrice").value_or(0) <= 0 || models::number(record, "volume").value_or(0) <= 0) {
        return std::nullopt;
    }
    for (const std::string_view key : {"openPrice", "volume", "stopLoss", "takeProfit"}) {
        if (!brokerNumberSane(record, key)) {
            return std::nullopt;
        }
    }
    return NativeBrokerPosition(identity, std::make_shared<const Json>(record));
}

NativeBrokerPosition::NativeBrokerPosition(workspace::NativeChartIdentity identity, std::shared_ptr<const Json> record)
    : _identity(std::move(identity))
    , _record(std::move(record))
{
    const std::optional<double> step = tick();
    // Profit, currency and receipt time stay out of the terms, so a new quote leaves a draft or
    // drag valid. The side goes in as normalised text: "BUY" and "buy" give equal terms.
    const Json terms = Json::array({models::field(*_record, "identifier"), ticket().toStdString(),
                                    models::field(*_record, "symbol"), side().toStdString(), entry(), volume(), stop(),
                                    target(), step ? Json(*step) : Json(nullptr)});
    _terms = brokerJsonText(terms);
}

QString NativeBrokerPosition::ticket() const
{
    return brokerPlainText(models::field(*_record, "ticket"));
}

QString NativeBrokerPosition::side() const
{
    return brokerPlainText(models::field(*_record, "side")).toLower();
}

double NativeBrokerPosition::entry() const
{
    return models::number(*_record, "openPrice").value_or(0);
}

double NativeBrokerPosition::volume() const
{
    return models::number(*_record, "volume").value_or(0);
}

double NativeBrokerPosition::stop() const
{
    return models::number(*_record, "stopLoss").value_or(0);
}

double NativeBrokerPosition::target() const
{
    return models::number(*_record, "takeProfit").value_or(0);
}

std::optional<double> NativeBrokerPosition::tick() const
{
    return models::number(*_record, "tickSize");
}

std::optional<double> NativeBrokerPosition::profit() const
{
    return models::number(*_record, "profit");
}

QString NativeBrokerPosition::currency() const
{
    return models::textValue(*_record, "currency", QString());
}

qint64 NativeBrokerPosition::observedAt() const
{
    const double at = std::trunc(models::number(*_record, "chartBookObservedAt").value_or(0));
    // Beyond this a stamp cannot be a receipt time and must not overflow the age.
    constexpr double limit = 9e15;
    // NaN fails both comparisons and gives 0, which fresh() treats as unknown.
    return at > -limit && at < limit ? qint64(at) : 0;
}

bool NativeBrokerPosition::fresh(qint64 nowMillis) const
{
    const qint64 at = observedAt();
    if (at <= 0) {
        return false;
    }
    const qint64 age = nowMillis - at;
    // A receipt stamp slightly ahead of the clock is tolerated. At now = 100000, a stamp of 104000
    // gives age -4000 and counts as fresh, while 80000 gives exactly 20000 and does not.
    return age >= -freshAheadMs && age < freshLimitMs;
}

bool NativeProtectionDraft::matches(const NativeBrokerPosition& other) const
{
    return position.identity() == other.identity() && position.terms() == other.terms();
}

// An empty answer means either that the draft belongs to another state or that it leaves this
// level alone; 0 is a real answer and asks for removal.
std::optional<double> NativeProtectionDraft::value(const NativeBrokerPosition& other, NativeProtectionLevel level) const
{
    if (!matches(other)) {
        return std::nullopt;
    }
    return level == NativeProtectionLevel::stopLoss ? stop : target;
}

} // namespace velk::ui
