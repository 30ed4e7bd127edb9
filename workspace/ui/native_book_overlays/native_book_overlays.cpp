/*
 * Turns the broker's open positions and closed trades into chart overlays, each a line followed by
 * a text label in the same colour. Small readers take ticket, side and price from an entry and
 * give an empty result for what they cannot use; the caller then leaves out that level or the
 * whole entry. Positions are placed at the last bar's time, closed trades at their own times as
 * read by nativeBookTime. Keys are built from the ticket, with a prefix for each of the two lists.
 */
#include "workspace/ui/native_book_overlays/native_book_overlays.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace velk::ui {

namespace {

// Both limits count entries looked at, not entries drawn: one that is skipped still uses up its
// place, so a valid 26th position is not reached.
constexpr std::size_t bookPositionLimit = 25;
constexpr std::size_t bookClosedTradeLimit = 100;

const char* const bookEntryColour = "#3987ef";
const char* const bookLossColour = "#bd3453";
const char* const bookWinColour = "#007f73";

// The ticket as text: a non-empty string, or a finite number's decimal text.
QString bookTicket(const Json& entry)
{
    return models::textValue(entry, "ticket", QString());
}

// "BUY" or "SELL" from a side in any case; empty for anything else.
QString bookSide(const Json& entry)
{
    // Case is folded but blanks are not trimmed: "Buy" gives "BUY", " buy" gives nothing.
    const Json& side = models::field(entry, "side");
    if (!side.is_string())
        return {};
    const QString upper = models::qText(side.get_ref<const std::string&>()).toUpper();
    return upper == QLatin1String("BUY") || upper == QLatin1String("SELL") ? upper : QString();
}

// A price above zero.
std::optional<double> bookPrice(const Json& entry, std::string_view key)
{
    const std::optional<double> price = models::number(entry, key);
    // Zero counts as no price, so a position whose stopLoss is 0 gets no stop line. NaN fails the
    // comparison too.
    return price && *price > 0 ? price : std::nullopt;
}

Json bookPoint(double time, double price)
{
    Json point = Json::object();
    point.emplace("time", time);
    point.emplace("price", price);
    return point;
}

Json bookLine(const QString& key, const char* type, Json points, const char* colour)
{
    Json properties = Json::object();
    properties.emplace("linecolor", colour);
    properties.emplace("linewidth", 1);
    Json line = Json::object();
    line.emplace("key", models::jsonText(key));
    line.emplace("type", type);
    line.emplace("points", std::move(points));
    line.emplace("properties", std::move(properties));
    return line;
}

Json bookLabel(const QString& key, Json point, const QString& text, const char* colour)
{
    Json properties = Json::object();
    properties.emplace("color", colour);
    properties.emplace("fontsize", 10);
    Json label = Json::object();
    label.emplace("key", models::jsonText(key));
    label.emplace("type", "text");
    // A list even for its single point, the same form as a line's points.
    label.emplace("points", Json::array({std::move(point)}));
    label.emplace("text", models::jsonText(text));
    label.emplace("properties", std::move(properties));
    return label;
}

// A fraction of a second cut to three digits, so that the parse rounds down
// to the millisecond (the parser itself rounds to the nearest).
QString bookTruncatedFraction(const QString& text)
{
    qsizetype mark = text.indexOf(QLatin1Char('.'));
    if (mark < 0)
        mark = text.indexOf(QLatin1Char(','));
    if (mark < 0)
        return text;
    qsizetype digitsEnd = mark + 1;
    // isDigit also accepts other scripts' digits, hence the second test that keeps the run to
    // ASCII.
    while (digitsEnd < text.size() && text.at(digitsEnd).isDigit() && text.at(digitsEnd).unicode() < 128)
        ++digitsEnd;
    if (digitsEnd - (mark + 1) <= 3)
        return text;
    // Keeps the mark and three digits, then whatever follows the digits, so the zone survives:
    // "10:00:00.123987Z" becomes "10:00:00.123Z", where rounding to the nearest would give .124.
    return text.left(mark + 4) + text.mid(digitsEnd);
}

} // namespace

std::optional<double> nativeBookTime(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = models::qText(value.get_ref<const std::string&>());
    if (text.isEmpty() || text.size() > 60)
        return std::nullopt;
    // The "$" binds to the offset alone; a Z counts wherever it stands. A text with neither gets a
    // Z below, because Qt would otherwise read it as local time and the result would depend on the
    // machine's zone.
    static const QRegularExpression zoned(QStringLiteral("[Zz]|[+-]\\d\\d:\\d\\d$"));
    // "$" also matches before a final line feed; such a text does not parse
    // as a date-time either way.
    if (!zoned.match(text).hasMatch())
        text += QLatin1Char('Z');
    const QDateTime time = QDateTime::fromString(bookTruncatedFraction(text), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Divided as a double to keep the milliseconds: 1500 gives 1.5.
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

models::JsonList nativeBookOverlays(const workspace::BarList& bars, const Json& positions, const Json& closedTrades)
{
    models::JsonList overlays;
    if (bars.isEmpty())
        return overlays;
    // Needs the empty check above, since last() requires at least one bar.
    const double lastBarTime = bars.last().time();

    if (positions.is_array()) {
        const std::size_t count = std::min(positions.size(), bookPositionLimit);
        for (std::size_t i = 0; i < count; ++i) {
            const Json& position = positions[i];
            const QString ticket = bookTicket(position);
            const QString side = bookSide(position);
            if (ticket.isEmpty() || side.isEmpty())
                continue;
            // Each level stands alone: a position without a stop still shows its entry and target.
            // The field name also ends the key, so the three levels of ticket 71 stay apart, as in
            // "broker:71:openPrice".
            const struct {
                const char* field;
                QString label;
                const char* colour;
            } levels[] = {{"openPrice", QStringLiteral("Broker ") + side, bookEntryColour},
                          {"stopLoss", QStringLiteral("Broker SL"), bookLossColour},
                          {"takeProfit", QStringLiteral("Broker TP"), bookWinColour}};
            for (const auto& level : levels) {
                const std::optional<double> price = bookPrice(position, level.field);
                if (!price)
                    continue;
                const QString key = QStringLiteral("broker:") + ticket + QLatin1Char(':') + QLatin1String(level.field);
                overlays.push_back(bookLine(key, "horizontal_line", Json::array({bookPoint(lastBarTime, *price)}),
                                            level.colour));
                // The suffix keeps the label's key different from its line's, and the shared point
                // ties the two together on the chart.
                overlays.push_back(bookLabel(key + QStringLiteral("label"), bookPoint(lastBarTime, *price),
                                             level.label, level.colour));
            }
        }
    }

    if (closedTrades.is_array()) {
        const std::size_t count = std::min(closedTrades.size(), bookClosedTradeLimit);
        for (std::size_t i = 0; i < count; ++i) {
            const Json& trade = closedTrades[i];
            const std::optional<double> openAt = nativeBookTime(models::field(trade, "openAt"));
            const std::optional<double> closedAt = nativeBookTime(models::field(trade, "closedAt"));
            // A trade that closes before it opens is dropped; equal times pass.
            if (!openAt || !closedAt || *closedAt < *openAt)
                continue;
            const std::optional<double> open = bookPrice(trade, "open");
            const std::optional<double> close = bookPrice(trade, "close");
            const QString ticket = bookTicket(trade);
            const QString side = bookSide(trade);
            if (!open || !close || ticket.isEmpty() || side.isEmpty())
                continue;
            const bool buy = side == QLatin1String("BUY");
            // Judged on the two prices alone: a sell opened at 1.20 and closed at 1.10 takes the
            // win colour, a buy with the same prices the loss colour.
            const bool won = buy ? *close >= *open : *close < *open;
            const char* colour = won ? bookWinColour : bookLossColour;
            // A prefix of its own, so a closed trade does not share a key with an open position of
            // the same ticket.
            const QString key = QStringLiteral("broker-history:") + ticket;
            overlays.push_back(bookLine(key, "trend_line",
                                        Json::array({bookPoint(*openAt, *open), bookPoint(*closedAt, *close)}),
                                        colour));
            // The label sits at the closing point, the second end of the line.
            overlays.push_back(bookLabel(key + QStringLiteral("label"), bookPoint(*closedAt, *close),
                                         QStringLiteral("Closed ") + side, colour));
        }
    }
    return overlays;
}

} // namespace velk::ui
