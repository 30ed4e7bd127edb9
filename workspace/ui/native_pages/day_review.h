#pragma once

// The review of one broker day of the selected trading account: a modal card
// with the day's net, four figures, a title and message chosen by the
// outcome, a hint of what to review first, the day's trades on request and
// the data's provenance. A winning day gets a trophy in a drawn laurel and a
// one-shot confetti fall.
//
// The card follows the history resource in the store while the member,
// account and session it opened with stay the same; otherwise it turns into
// the "History details" alert.

#include "workspace/core/member/day_review.h"
#include "workspace/core/store/resource.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DataStamp;
class GlassCard;
class TradeTile;

// The falling confetti at a progress of 0..1: nothing unless 0 < p < 1; the
// same pieces on every paint of one progress (a fixed seed).
struct ConfettiPainter {
    static constexpr int pieces = 45;
    static constexpr unsigned seed = 27;
    static void paint(QPainter& painter, const QSizeF& size, qreal progress);
};

// Seven leaves a side and a stem, in the badge's square.
struct LaurelPainter {
    static void paint(QPainter& painter, const QSizeF& size);
};

// The four figures: four to a row from 300 px while 12-point text stays at
// 15 points or less, else two.
class DayReviewTiles final : public AdaptiveWidget {
    Q_OBJECT
public:
    DayReviewTiles(QList<std::pair<QString, QString>> figures, const QColor& accent, QWidget* parent = nullptr);
    int perRow() const { return arrangement() == 1 ? 4 : 2; }
    QList<QLabel*> labels() const { return _labels; }
    QList<QLabel*> values() const { return _values; }

protected:
    int arrangementFor(int width) const override { return width >= 300 && 12 * textScale() <= 15 ? 1 : 0; }
    void arrange(int fourPerRow) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void shareLabelHeight();
    QList<GlassCard*> _tiles;
    QList<QLabel*> _labels;
    QList<QLabel*> _values;
};

class DayReviewDialog final : public ThemedWidget {
    Q_OBJECT
public:
    static inline const QColor winningGreen = QColor::fromRgba(0xFF2CCB9D);
    static constexpr int confettiMs = 2800;

    DayReviewDialog(QString day, QString currency, QList<models::Trade> trades, bool complete,
                    std::shared_ptr<workspace::Resource> resource, QWidget* parent = nullptr);

    // New figures from the store; the trades' list and the confetti stay as they are.
    void setInputs(QString currency, QList<models::Trade> trades, bool complete,
                   std::shared_ptr<workspace::Resource> resource);

    const workspace::DayReview& review() const { return _review; }
    QColor accent() const;
    // "+20.00 USD", "-12.00 USD" or "—".
    static QString netText(const std::optional<double>& net, const QString& currency);
    bool showsTrades() const { return _showTrades; }
    void setShowTrades(bool on);
    bool confettiStarted() const { return _confettiStarted; }
    QVariantAnimation* confetti() const { return _confetti; }
    QWidget* confettiLayer() const { return _confettiLayer; }
    QWidget* badge() const { return _badge; }

    QLabel* titleLabel() const { return _title; }
    QLabel* dateLabel() const { return _date; }
    FittedText* netLabel() const { return _net; }
    DayReviewTiles* tiles() const { return _tiles; }
    QLabel* messageLabel() const { return _message; }
    QLabel* focusHeading() const { return _focusHeading; }
    QLabel* focusLabel() const { return _focus; }
    QPushButton* tradesButton() const { return _tradesButton; }
    QList<TradeTile*> tradeTiles() const { return _tradeTiles; }
    QPushButton* continueButton() const { return _continue; }
    QPushButton* closeButton() const { return _close; }

    // As wide as the card is meant to be, as high as its content.
    QSize sizeHint() const override;

Q_SIGNALS:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void startConfetti();

    QString _day;
    QString _currency;
    workspace::DayReview _review;
    std::shared_ptr<workspace::Resource> _resource;
    bool _showTrades = false;
    bool _confettiStarted = false;
    QVariantAnimation* _confetti = nullptr;

    QWidget* _content = nullptr;
    QWidget* _body = nullptr;
    QWidget* _confettiLayer = nullptr;
    QWidget* _badge = nullptr;
    QLabel* _title = nullptr;
    QLabel* _date = nullptr;
    FittedText* _net = nullptr;
    DayReviewTiles* _tiles = nullptr;
    QLabel* _message = nullptr;
    QLabel* _focusHeading = nullptr;
    QLabel* _focus = nullptr;
    QPushButton* _tradesButton = nullptr;
    QList<TradeTile*> _tradeTiles;
    QPushButton* _continue = nullptr;
    QPushButton* _close = nullptr;
};

// The modal page of the day review: the dialog or the "History details"
// alert, decided again on every store change, over a darkened barrier.
class DayReviewSheet final : public ThemedWidget {
    Q_OBJECT
public:
    DayReviewSheet(QString day, QString key, workspace::VelkStore& store, QWidget* parent = nullptr);

    // The context the review opened with still holds.
    bool contextValid() const;
    DayReviewDialog* dialog() const { return _dialog; }
    // The alert's text, empty while the dialog shows.
    QString alertText() const;
    QPushButton* alertClose() const { return _alertClose; }
    QWidget* panel() const { return _panel; }

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void evaluate();

    QString _day;
    QString _key;
    QPointer<workspace::VelkStore> _store;
    QString _owner;
    QString _accountId;
    quint64 _session;
    QVBoxLayout* _layout = nullptr;
    QWidget* _panel = nullptr;
    DayReviewDialog* _dialog = nullptr;
    QLabel* _alert = nullptr;
    QPushButton* _alertClose = nullptr;
};

// Shows the review of `day` from the history resource `key` over the
// navigator of `context`, and completes when it closes.
QCoro::Task<void> showDayReview(QWidget* context, QString day, QString key, workspace::VelkStore& store);

} // namespace velk::ui
