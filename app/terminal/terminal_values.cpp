/*
 * Turns untyped JSON from the terminal's payloads into checked values, so that readers work with
 * plain numbers, dates and lists. The checks come in two kinds: some answer with a bool or an
 * empty optional, while others throw FormatError and so end the reader's work at the first bad
 * value. Nothing is kept between calls except constant patterns.
 */
#include "app/terminal/terminal_values.h"

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

namespace velk::app::terminal_api {

bool recent(const Json& value, const VelkClock& clock, qint64 windowMillis)
{
    const std::optional<qint64> time = account_api::wholeNumber(value);
    if (!time) {
        return false;
    }
    // Compared without subtracting the reading itself, which may be anywhere
    // in the 64-bit range.
    const qint64 now = clock.nowMillis();
    // At now = 100,000 with a window of 30,000, readings from 70,001 to 105,000 pass; 70,000 is
    // already too old.
    return *time <= now + 5'000 && *time > now - windowMillis;
}

double finite(const Json& value, double minimum, double maximum)
{
    const std::optional<double> number = models::number(value);
    if (!number || *number < minimum || *number > maximum) {
        throw FormatError(incompleteValues);
    }
    return *number;
}

bool uuid(const Json& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return value.is_string() && pattern.match(models::qText(value.get_ref<const std::string&>())).hasMatch();
}

bool matchingSymbol(const QString& instrument, const QString& symbol)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9._#]{2,40}")));
    // GOLD, gold and Gold.x match, but GOLDEN does not, since a letter follows the word.
    static const QRegularExpression gold(QStringLiteral("\\A[Gg][Oo][Ll][Dd](?:\\z|[._#-])"));
    if (!plain.match(symbol).hasMatch()) {
        return false;
    }
    // XAU_USD becomes XAUUSD, so XAUUSD.m matches; this prefix test is case-sensitive, unlike the
    // gold one.
    QString code = instrument;
    code.remove(u'_');
    // An empty code would be a prefix of every symbol.
    if (!code.isEmpty() && symbol.startsWith(code)) {
        return true;
    }
    return instrument == u"XAU_USD" && gold.match(symbol).hasMatch();
}

const Json& mapList(const Json& value, std::size_t maximum)
{
    if (!value.is_array() || value.size() > maximum) {
        throw FormatError(QString());
    }
    for (const Json& entry : value) {
        account_api::object(entry);
    }
    // The caller's own value is handed back, so the reference lives only as long as that value.
    return value;
}

qint64 nonNegativeInteger(const Json& value)
{
    const std::optional<qint64> number = account_api::wholeNumber(value);
    if (!number || *number < 0) {
        throw FormatError(QString());
    }
    return *number;
}

bool integerIs(const Json& value, qint64 expected)
{
    const std::optional<qint64> number = account_api::wholeNumber(value);
    return number && *number == expected;
}

std::optional<QDateTime> dateTime(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QDateTime parsed =
        QDateTime::fromString(models::qText(value.get_ref<const std::string&>()), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace velk::app::terminal_api
