#pragma once

// The panel that shows the levels of a post's trade idea
// (workspace/core/feed/feed_idea_record.h) and the bull and bear vote row.

#include "workspace/core/feed/feed_idea_record.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace velk::ui {

// The idea's panel ("feed-idea-levels").
class FeedIdeaLevels final : public FeedThemedCard {
    Q_OBJECT
public:
    explicit FeedIdeaLevels(workspace::FeedIdea idea, QWidget* parent = nullptr);
    const workspace::FeedIdea& idea() const { return _idea; }

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;

private:
    workspace::FeedIdea _idea;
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
    TextAdvance _advance;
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
    // Makes the buttons and the summary for the current theme.
    void build();

    qint64 _bull;
    qint64 _bear;
    QString _myVote;
    VoteAction _onVote;
    QPointer<QWidget> _bullButton;
    QPointer<QWidget> _bearButton;
    QPointer<QWidget> _summary;
    const VelkTheme* _builtTheme = nullptr;
};

} // namespace velk::ui
