#pragma once

// The trade ticket's screens over NativeTradeTicketState: the full broker
// ticket, the compact quick-trade panel and the position book. The view keeps
// its widgets by key and updates them in place at every rebuild (each
// changed() of the state and the one-second display tick), so that a field
// keeps its focus and cursor while the countdown moves; a widget whose key
// is no longer shown is removed, and a drop-down whose identity key changes
// is made anew on the current value.

#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QGridLayout;

namespace velk::ui {

// A label that remembers the heights its text takes at the last few widths.
// The ticket's list re-lays itself out whenever one control changes size
// (the review's countdown does every second), and Qt asks every wrapped label
// of the list for its height again, at more than one width; without the
// memory each ask lays the text out anew.
class TicketLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Height {
        int width = -1;
        bool wrapped = false;
        QString text;
        int height = 0;
    };
    mutable Height _heights[4];
    mutable int _nextHeight = 0;
};

// A message that assistive technology hears about: every change of its text
// sends an accessibility event for it (Qt has no announcement call).
class TicketLiveText final : public QLabel {
    Q_OBJECT
public:
    explicit TicketLiveText(QWidget* parent = nullptr);
    void setMessage(const QString& text);

Q_SIGNALS:
    // The accessibility event for a new text went out (also where no
    // assistive technology listens).
    void announced(const QString& text);
};

// Two fields side by side with 14 px between them, or stacked 16 px apart
// when the pair is given less than `stackBelow` of width.
class TicketPair final : public QWidget {
    Q_OBJECT
public:
    static constexpr int stackBelow = 340;
    TicketPair(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    bool stacked() const { return _stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool stacked);
    QGridLayout* _grid;
    QWidget* _first;
    QWidget* _second;
    bool _stacked = false;
    bool _arranged = false;
};

// A labelled decimal field: digits and one decimal point, no sign; a help
// line and the message of the last form check below it.
class TicketField final : public QWidget {
    Q_OBJECT
public:
    TicketField(const QString& key, TicketText& text, QWidget* parent = nullptr);
    QLineEdit* edit() const { return _edit; }
    void present(const QString& label, const QString& help, const QString& error, bool enabled);

private:
    TicketText& _text;
    QLabel* _label;
    QLineEdit* _edit;
    QLabel* _help;
    QLabel* _error;
};

class NativeTradeTicket final : public QWidget {
    Q_OBJECT
public:
    enum class Presentation { book, compact, full };

    static constexpr int compactMaxWidth = 1050;
    static constexpr int compactSplitWidth = 850;
    static constexpr int tableMinWidth = 1020;
    static constexpr int tableRowHeight = 48;
    static constexpr int tableActionWidth = 280;

    // The ticket with the workspace's dialogs.
    NativeTradeTicket(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading, QWidget* parent = nullptr);
    // The ticket asking through `presenter`, which must outlive it.
    NativeTradeTicket(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading, TicketPresenter& presenter,
                      QWidget* parent = nullptr);
    ~NativeTradeTicket() override;

    NativeTradeTicketState& state() const { return *_state; }
    Presentation presentation() const;
    // Rebuilds from the state now.
    void rebuild();
    // The form check a review runs: true when every shown field passes; the
    // messages show under their fields.
    bool validateForm();
    // The message of the last form check under the field `name` ("size",
    // "stop", "rr", "buy-target", "sell-target", "commission", "slippage").
    QString fieldError(const QString& name) const { return _fieldErrors.value(name); }
    // The on-screen keyboard's height: none on the desktop.
    static constexpr int keyboardInset() { return 0; }

    // The whole seconds the open review can still be confirmed.
    qint64 secondsLeft() const;
    // The book's freshness and its one actions-enabled value.
    bool bookCurrent() const;
    bool bookActionsEnabled() const;
    bool tradingLocked() const;

    // The book's parts on their own: the desktop table and the narrow card of a position.
    QWidget* desktopPositionTable(const QList<Json>& positions, bool actionsEnabled);
    QWidget* positionCard(const QString& key, const Json& position, bool actionsEnabled);
    // The space the compact panel is given (inside its side margins).
    int compactSpace() const;
    // A quote price of the compact panel ("bid" or "ask") at the symbol's digits.
    QString price(const QString& side) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp(TicketPresenter& presenter);
    // --- Keeping widgets ----------------------------------------------------------------
    // The widget kept under `key` when it is a T, else a new one from `make`.
    template <typename T, typename Make>
    T* keep(const QString& key, Make make)
    {
        return static_cast<T*>(keepWidget(key, T::staticMetaObject, [&]() -> QWidget* { return make(); }));
    }
    QWidget* keepWidget(const QString& key, const QMetaObject& type, const std::function<QWidget*()>& make);
    QLabel* text(const QString& key, const QString& value, int pixelSize = 0, int weight = 400,
                 const QColor& colour = {});
    QPushButton* button(const QString& key, const QString& label, const QString& kind,
                        std::function<void()> onClick);
    QWidget* column(const QString& key, const QList<QWidget*>& children, int spacing = 8);
    QWidget* row(const QString& key, const QList<QWidget*>& children, int spacing = 8);
    QWidget* card(const QString& key, const QList<QWidget*>& children);
    TicketField* field(const QString& key, TicketText& value, const QString& label, const QString& help,
                       const QString& errorName, bool enabled);
    TicketLiveText* live(const QString& key, const QString& value, const QColor& colour);
    void place(QWidget* container, const QList<QWidget*>& children, bool stretch = false);
    void sweep();
    // A long run of widgets built from one value of the snapshot (the
    // positions, the history) is built again only when that value or `stamp`
    // (what else the run shows: enabling, currency, theme) changed; otherwise
    // its widgets are placed as they are, which keeps the once-a-second
    // rebuild short with hundreds of entries.
    bool reuseSection(const QString& name, const trading::TradingSnapshot::Value& source, const QString& stamp,
                      QList<QWidget*>& out);
    void beginSection();
    void endSection(const QString& name, const trading::TradingSnapshot::Value& source, const QString& stamp,
                    const QList<QWidget*>& widgets, QList<QWidget*>& out);

    // --- Presentations ------------------------------------------------------------------------
    void buildFull(QList<QWidget*>& out);
    void buildCompact(QList<QWidget*>& out);
    void buildBook(QList<QWidget*>& out);
    QWidget* compactCard();
    QWidget* executionCard();
    QStringList symbolChoices() const;
    void orderTabs();
    QMenu* bookMenu(QWidget* owner, const QString& key);
    void leaveQuick(bool quick);

    // --- Calls out ---------------------------------------------------------------------------
    QCoro::Task<void> openRiskManager();
    QCoro::Task<void> openPendingOrders();
    QCoro::Task<void> signIn();
    void manage(const QString& key, const QString& action, bool prepared = false);

    trading::WorkspaceTrading _trading;
    std::unique_ptr<TicketPresenter> _ownPresenter;
    std::unique_ptr<NativeTradeTicketState> _state;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QHash<QString, QPointer<QWidget>> _kept;
    QSet<QString> _used;
    // What a keyed control acts on (a position), refreshed at every rebuild.
    QHash<QString, Json> _bound;
    QHash<QString, QString> _fieldErrors;
    bool _split = false;
    trading::TradingSnapshotPtr _basketShot;
    bool _basketLocked = false;
    bool _rebuilding = false;

    struct Section {
        trading::TradingSnapshot::Value source;
        QString stamp;
        QList<QPointer<QWidget>> widgets;
        QStringList keys;
    };
    QHash<QString, Section> _sections;
    // The section that owns each key kept for one, and the sections placed
    // in this rebuild: their widgets stay though their keys were not asked for.
    QHash<QString, QString> _sectionOfKey;
    QSet<QString> _sectionsPlaced;
    QStringList _recording;
    bool _recordingKeys = false;
};

} // namespace velk::ui
