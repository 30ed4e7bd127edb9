#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/research/research_record.h"

#include <QStringList>

// Research results arrive in the service's stream and come back from the
// report files on the device. An input is any bytes: as a stored report file
// it is returned only when it names the asked member, market and frame and
// holds a result with a finite "count" and an object "report", and an entry
// that is returned reads back the same from its own encoding; as a result,
// every reader takes it without throwing, and its trade CSV parses back into
// the header and one row of 26 cells per trade map, each cell the plain text
// of the trade's value ("" when it has none).
namespace velk::fuzz {

namespace {

// The rows of a CSV text: cells split at commas outside quotes, rows at line
// feeds outside quotes, quotes doubled inside quoted cells.
std::vector<QStringList> researchCsvRows(const QString& csv)
{
    std::vector<QStringList> rows(1);
    QString cell;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < csv.size() && csv.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"') {
            require(cell.isEmpty() && !wasQuoted, "a quote inside an unquoted cell");
            quoted = wasQuoted = true;
        } else if (c == u',' || c == u'\n') {
            rows.back() << cell;
            cell.clear();
            wasQuoted = false;
            if (c == u'\n') {
                rows.emplace_back();
            }
        } else {
            require(!wasQuoted, "text after a quoted cell");
            cell += c;
        }
    }
    require(!quoted, "a quoted cell that never ends");
    rows.back() << cell;
    return rows;
}

} // namespace

int researchRecords(const std::uint8_t* data, std::size_t size)
{
    using workspace::ResearchCache;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString owner = QStringLiteral("m1");
    const QString market = QStringLiteral("XAU_USD:quenzar-premium");
    const QString frame = QStringLiteral("M5");

    Json value;
    try {
        value = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        bool refused = false;
        try {
            ResearchCache::decodeEntry(bytes, owner, market, frame);
        } catch (const models::JsonDecodeError&) {
            refused = true;
        }
        require(refused, "a stored report that is not JSON reads as an entry");
        return 0;
    }

    if (const std::optional<Json> entry = ResearchCache::decodeEntry(bytes, owner, market, frame)) {
        require(entry->is_object() && entry->at("owner") == "m1" && entry->at("market") == "XAU_USD:quenzar-premium"
                    && entry->at("frame") == "M5",
                "a stored report of another member, market or frame is returned");
        require(ResearchCache::validResult(entry->at("result")), "a stored report without a valid result is returned");
        const std::optional<Json> again = ResearchCache::decodeEntry(models::encodeJson(*entry), owner, market, frame);
        require(again && *again == *entry, "a stored report does not read back from its own encoding");
    }

    workspace::researchResult(value);
    workspace::researchReport(value);
    const std::vector<const Json*> trades = workspace::researchTradeMaps(value);
    for (const Json* trade : trades) {
        workspace::researchTrade(*trade);
    }
    const std::vector<QStringList> rows = researchCsvRows(workspace::researchCsv(trades));
    const std::vector<const char*>& columns = workspace::researchCsvColumns();
    require(rows.size() == trades.size() + 1 + (trades.empty() ? 1 : 0), "the CSV has another number of rows");
    require(rows.front().join(u',') == QString::fromLatin1(
                                           "time,bull,signal,entry,entryFill,stop,target,riskCash,units,outcome,"
                                           "exitTime,exitFill,pnl,gross,costs,r,bars,buyers,sellers,delta,"
                                           "stopSource,ambiguous,realized,remainingUnits,activeStop,breakevenTime"),
            "the CSV header changed");
    for (std::size_t i = 0; i < trades.size(); ++i) {
        const QStringList& row = rows[i + 1];
        require(std::size_t(row.size()) == columns.size(), "a CSV row without 26 cells");
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Json& cell = trades[i]->contains(columns[c]) ? trades[i]->at(columns[c]) : Json();
            require(row[qsizetype(c)] == workspace::researchPlainText(cell).value_or(QString()),
                    "a CSV cell is not the value's plain text");
        }
    }
    return 0;
}

} // namespace velk::fuzz
