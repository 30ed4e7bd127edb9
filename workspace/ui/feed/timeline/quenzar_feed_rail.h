#pragma once

// The rail beside the wide timeline and the digests of the loaded posts it
// rests on: the open trades, the markets talked about most and the bull and
// bear votes per market. Everything is counted from the posts already
// loaded at each build; nothing asks the service, and odd values read as
// empty or 0.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"

#include <QColor>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace velk::ui {

// The open trades in list order.
std::vector<FeedLiveTrade> feedLiveTrades(const models::JsonList& posts);

// A market with the number of loaded posts naming it.
using FeedTrending = std::pair<QString, qint64>;
// At most 5, most posts first, ties by symbol in code-unit order.
std::vector<FeedTrending> feedTrending(const models::JsonList& posts);

struct FeedSentimentEntry {
    QString symbol;
    qint64 bulls = 0;
    qint64 bears = 0;
    // The whole percentage of bulls, halves away from zero.
    qint64 bullish() const;
};
// The votes on trade ideas per market: at most `most`, most votes first,
// ties by symbol.
std::vector<FeedSentimentEntry> feedSentiment(const models::JsonList& posts, int most = 4);

// A card of the rail: the tinted icon square, the title, an optional note
// at the right, and its body.
class _RailCard final : public ThemedWidget {
    Q_OBJECT
public:
    _RailCard(char32_t icon, QRgb color, const QString& title, QWidget* body, const QString& note = {},
              QWidget* parent = nullptr);
};

struct FeedRailInputs {
    models::JsonList posts;
    std::function<void(const Json& post)> onAuthor;
    bool social = false;
    bool trades = false;
    bool votes = false;
    std::function<void(const QString& symbol)> onSymbol;
    std::function<void(const Json& post)> onOpen;
    std::function<void()> onBlocked;
    std::function<void()> onSupport;
};

class FeedRail final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int mostLive = 5;

    explicit FeedRail(workspace::VelkStore* store, FeedRailInputs inputs, QWidget* parent = nullptr);

    // The titles of the cards shown, in order.
    QStringList titles() const { return _titles; }

private:
    QStringList _titles;
};

} // namespace velk::ui
