#pragma once

// The two messages that carry a card in place of plain text: a shared feed
// post (the author, the topic, the trade's chips and levels, the title and
// text) inside a bubble with the sender's own words, and a member's private
// fund application with its facts and status. Texts from the service are
// plain text.

#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ChatFundReads;
struct ChatRowContext;

// How a shared post's topic shows: "idea", "journal" and "question" have
// their own label, accent (light form, through velkTone when painted) and
// icon; every other topic is a "Post".
struct ChatShareTopic {
    QString label;
    QColor accent;
    char32_t icon = 0;
};
ChatShareTopic chatShareTopic(const QString& topic);

// The post card of a shared post. Every part whose field is empty is left
// out; without `onTap` the card does not react to taps.
class ChatShareCard final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 10;

    ChatShareCard(
        workspace::VelkStore* store, chat::ChatShare share, std::function<void()> onTap, QWidget* parent = nullptr);

    const chat::ChatShare& share() const { return _share; }
    bool tappable() const { return bool(_onTap); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The store outlives the thread view and its cards.
    workspace::VelkStore* _store;
    chat::ChatShare _share;
    std::function<void()> _onTap;
    bool _pressed = false;
};

// The bubble of a shared-post message: at most 250 wide in the own or other
// tint, with the quote block (when given), the card keyed "chat-post-<seq>"
// (tappable only while the workspace can open posts) and the message's own
// words unless they are the share's filler.
QWidget* chatShared(const ChatRowContext& context, const chat::ChatMessage& message, const chat::ChatShare& share,
    bool mine, QWidget* quote, QWidget* parent = nullptr);

// The status pill of an application: none for a status outside the table.
struct ChatFundStatus {
    QString text;
    FundTone tone = FundTone::quiet;
    std::optional<char32_t> icon;
};
std::optional<ChatFundStatus> chatFundStatus(const QString& status);

// A member's private fund application: the heading always; the facts and the
// status pill once its read gave an application. It draws from the read as
// it stands and again when that read ends.
class ChatFundCard final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int widest = 250;
    static constexpr qreal radius = 14;
    // The value of a fact takes at most this share of its row.
    static constexpr qreal valueShare = 0.68;

    ChatFundCard(QString applicationId, QString time, ChatFundReads* load, QWidget* parent = nullptr);

    // One fact: the muted label taking the rest of the row, the bold value
    // right-aligned and scaled down to fit.
    static QWidget* _fact(const QWidget* context, const QString& label, const QString& value);

    const QString& applicationId() const { return _applicationId; }
    // Always 250 wide: its height is that of its own width, whatever width
    // the row offers.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QString _applicationId;
    QString _time;
    QPointer<ChatFundReads> _load;
    QString _stamp;
};

} // namespace velk::ui
