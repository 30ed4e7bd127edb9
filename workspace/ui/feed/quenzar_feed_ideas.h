#pragma once

// A post's trade idea (direction, entry, stop, target and timeframe, plain
// members of the post map) in its checked form, the panel that shows its
// levels, the bull and bear vote row, and the short map of a quoted post.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/component_support.h"
#include "workspace/ui/feed/feed_card_parts.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace velk::ui {

struct FeedIdea {
    bool isLong = true;
    double entry = 0;
    double stop = 0;
    double target = 0;
    QString timeframe;

    // None unless the direction is "long" or "short", the three levels are
    // finite numbers, and the stop and the target lie strictly on their sides
    // of the entry.
    static std::optional<FeedIdea> of(const Json& post);

    // The reward in multiples of the risk.
    double ratio() const;
    // The risk's share of risk and reward, held to 0.08..0.92 for the bar.
    double riskShare() const;
    // "Risk 1 : Reward 2.5"; no decimals from 10 up.
    QString ratioText() const;
};

// The idea's panel ("feed-idea-levels").
class FeedIdeaLevels final : public FeedThemedCard {
    Q_OBJECT
public:
    explicit FeedIdeaLevels(FeedIdea idea, QWidget* parent = nullptr);
    const FeedIdea& idea() const { return _idea; }

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FeedIdea _idea;
    QColor _tone;
};

// One side's vote button of the sentiment row.
class FeedVoteButton final : public QAbstractButton {
    Q_OBJECT
public:
    FeedVoteButton(char32_t icon, const QString& text, const QColor& tone, bool selected, QWidget* parent = nullptr);
    bool selected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
    QColor _tone;
    bool _selected;
};

// The bull and bear vote row of an idea post. Without an action the buttons
// do not react.
class FeedSentiment final : public AdaptiveWidget {
    Q_OBJECT
public:
    // From this offered width the summary sits beside the buttons.
    static constexpr int oneRowWidth = 420;
    using VoteAction = std::function<void(const QString& side)>;

    FeedSentiment(qint64 bull, qint64 bear, const QString& myVote, VoteAction onVote = {}, QWidget* parent = nullptr);

    // "75% bullish" or "No votes yet".
    static QString summaryText(qint64 bull, qint64 bear);

protected:
    int arrangementFor(int width) const override;
    void arrange(int arrangement) override;
    void applyTheme() override;

private:
    qint64 _bull;
    qint64 _bear;
    QString _myVote;
    VoteAction _onVote;
    QPointer<QWidget> _body;
};

// The map of a quoted post as the quote card shows it; every key is always
// there. Levels come from the post's valid trade, else from its idea.
Json feedCardOf(const Json& post);

} // namespace velk::ui
