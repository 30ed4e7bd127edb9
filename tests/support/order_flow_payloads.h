#pragma once

// Builders of order-flow stream payloads for tests: bars, bubble rows, heat
// rows and columns, quotes and tape rows of both protocols. `decoded` puts a
// payload through the program's own JSON decoder, so integers and reals reach
// the code under test exactly as they do from the wire.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string>

namespace velk::testing::order_flow {

// The value as the stream decoder gives it.
inline Json decoded(const Json& value)
{
    return models::decodeJson(models::encodeJson(value));
}

// A protocol-1 bar object with prices; `extra` keys are written over it.
inline Json v1Bar(qint64 at, double open = 100, double high = 110, double low = 90, double close = 105,
                  Json extra = Json::object())
{
    Json bar{{"at", at}, {"open", open}, {"high", high}, {"low", low}, {"close", close}, {"buy", 5}, {"sell", 3}};
    bar.update(extra);
    return bar;
}

inline Json v1Row(qint64 price, double bid, double ask, Json flags = Json::object())
{
    Json row{{"price", price}, {"bid", bid}, {"ask", ask}};
    row.update(flags);
    return row;
}

inline Json v1BubbleRow(qint64 at, qint64 until, qint64 price, qint64 priceHigh, double quantity, const char* side)
{
    return Json{{"at", at}, {"until", until}, {"price", price}, {"priceHigh", priceHigh}, {"quantity", quantity},
                {"side", side}};
}

struct Level {
    qint64 price;
    double quantity;
    const char* side;
};

inline Json v1HeatRow(qint64 at, std::initializer_list<Level> levels)
{
    Json list = Json::array();
    for (const Level& level : levels) {
        list.push_back(Json::array({level.price, level.quantity, level.side}));
    }
    return Json{{"at", at}, {"levels", list}};
}

// A protocol-1 merged message: bars, bubble rows and heat rows.
inline Json v1Message(qint64 at, qint64 timeframe, Json bars, Json bubbleRows = Json::array(),
                      Json heatRows = Json::array(), qint64 group = 10)
{
    return Json{{"at", at},       {"timeframe", timeframe}, {"group", group}, {"bars", std::move(bars)},
                {"bubbles", Json{{"rows", std::move(bubbleRows)}}}, {"heat", std::move(heatRows)}};
}

// A protocol-2 bar object; `extra` keys are written over it.
inline Json v2Bar(qint64 at, Json extra = Json::object())
{
    Json bar{{"at", at}, {"open", 100}, {"high", 110}, {"low", 90}, {"close", 105}, {"buy", 5}, {"sell", 3},
             {"rows", Json::array()}, {"bubbles", Json::array()}};
    bar.update(extra);
    return bar;
}

inline Json v2Row(qint64 price, double bid, double ask, int flags = 0)
{
    return Json::array({price, bid, ask, flags});
}

inline Json v2Bubble(qint64 offset, qint64 price, double quantity, int side)
{
    return Json::array({offset, price, quantity, side});
}

// Heat bytes of `rows` rows, varied by `seed`.
inline QByteArray heatBytes(int rows, int seed = 0)
{
    QByteArray bytes(rows, '\0');
    for (int i = 0; i < rows; ++i) {
        bytes[i] = char((i * 7 + seed) % 256);
    }
    return bytes;
}

// A protocol-2 heat column [at, basePrice, base64 bytes].
inline Json column(qint64 at, qint64 basePrice, const QByteArray& bytes)
{
    return Json::array({at, basePrice, bytes.toBase64().toStdString()});
}

inline Json quote(qint64 at, qint64 bid, qint64 ask)
{
    return Json::array({at, bid, ask});
}

// `live`, the forming column, is left out when null.
inline Json heatObject(qint64 span, qint64 group, Json columns, Json quotes = Json::array(), Json live = nullptr)
{
    Json heat{{"span", span}, {"group", group}, {"columns", std::move(columns)}, {"quotes", std::move(quotes)}};
    if (!live.is_null()) {
        heat["live"] = std::move(live);
    }
    return heat;
}

// A protocol-2 data object; `extra` keys are written over it.
inline Json v2Data(qint64 at, qint64 timeframe, qint64 from, Json bars, Json extra = Json::object())
{
    Json data{{"at", at}, {"timeframe", timeframe}, {"group", 10}, {"from", from}, {"bars", std::move(bars)}};
    data.update(extra);
    return data;
}

inline Json v2TapeRow(qint64 id, qint64 at, qint64 price, double quantity, int side)
{
    return Json::array({id, at, price, quantity, side});
}

inline Json v1TapeRow(qint64 id, qint64 at, qint64 price, double quantity, const char* side)
{
    return Json{{"id", id}, {"at", at}, {"price", price}, {"quantity", quantity}, {"side", side}};
}

// The gold instrument object every accepted message names.
inline Json goldInstrument(const char* id = "of_7e3140c9")
{
    return Json{{"id", id}, {"tickSize", "0.01"}, {"quantityStep", "0.001"}};
}

// Stream envelopes. `data` gets the gold instrument unless it names one.
inline Json envelope(const char* type, int protocol, qint64 sequence, Json data = Json::object(),
                     std::optional<qint64> base = std::nullopt, const char* mode = "live")
{
    if (!data.contains("instrument")) {
        data["instrument"] = goldInstrument();
    }
    Json frame{{"type", type}, {"protocol", protocol}, {"sequence", sequence}};
    if (base) {
        frame["base"] = *base;
    }
    frame["mode"] = mode;
    frame["data"] = std::move(data);
    return frame;
}

inline Json snapshot(int protocol, qint64 sequence, Json data = Json::object(), const char* mode = "live")
{
    return envelope("snapshot", protocol, sequence, std::move(data), std::nullopt, mode);
}

inline Json update(int protocol, qint64 sequence, qint64 base, Json data = Json::object())
{
    Json frame = envelope("update", protocol, sequence, std::move(data), base);
    // An update carries what changed; the instrument came with the snapshot.
    frame["data"].erase("instrument");
    return frame;
}

inline Json pong()
{
    return Json{{"type", "pong"}};
}

// The frame text of a value.
inline QString text(const Json& value)
{
    return QString::fromUtf8(models::encodeJson(value));
}

} // namespace velk::testing::order_flow
