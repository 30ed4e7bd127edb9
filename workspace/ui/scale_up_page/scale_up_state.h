#pragma once

// The scale-up planner's state: the member's draft plan, the service's
// projection of it, and the flags that say what the screen may send. The
// service does all planning arithmetic; this object only edits the draft and
// keeps the replies.

#include "workspace/core/models/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::workspace {
class VelkApi;
}

namespace velk::ui::scale_up {

enum class ScaleUpAction { load, preview, save, resetPreview };

// The outcome keys of a trade, in the order the screen offers them.
inline constexpr const char* outcomeKeys[] = {"pending", "win", "loss", "flat"};

// The sentence of every failure that the client did not word itself.
QString scaleUpLoadFailure();

// The three equity series of a phase: recorded balance, all wins, all losses.
using EquitySeries = QList<QList<double>>;

class ScaleUpPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr int phaseCount = 4;
    static constexpr int maxTrades = 100;
    static constexpr int workbookTrades = 5;
    static constexpr int maxSymbolChars = 24;
    static constexpr int maxNoteChars = 240;

    explicit ScaleUpPageState(workspace::VelkApi& api, QObject* parent = nullptr);

    // Called before a request other than "load" is sent, so that the field
    // being edited is left first (the screen takes the focus away).
    void setLeaveField(std::function<void()> leave) { _leaveField = std::move(leave); }

    const std::optional<Json>& draft() const { return _draft; }
    const Json& projection() const { return _projection; }
    int selectedPhase() const { return _selectedPhase; }
    qint64 revision() const { return _revision; }
    int planGeneration() const { return _planGeneration; }
    bool busy() const { return _busy; }
    bool dirty() const { return _dirty; }
    bool stale() const { return _stale; }
    bool compare() const { return _compare; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& notice() const { return _notice; }

    // Sends one action and applies its reply; ignored while busy.
    QCoro::Task<void> request(ScaleUpAction action);
    // One edit of the draft: marks it unsaved, and stale when it changes what
    // the projection shows.
    void change(const std::function<void(Json&)>& mutation, bool affectsProjection = true);

    // --- Edits of the screen ----------------------------------------------
    // A decimal field at `at` (a pointer into the plan): the text read as a
    // finite decimal, else null.
    void editDecimal(const Json::json_pointer& at, const QString& text);
    void editSymbol(const QString& text);
    void editNote(int phase, int trade, const QString& text);
    void chooseRounding(const QString& rounding);
    // Each of these three recalculates at once.
    void chooseOutcome(int phase, int trade, const QString& outcome);
    void addPendingTrade(int phase);
    void removeTrade(int phase, int trade);
    void setCompare(bool compare);
    void selectPhase(int phase);

    // --- What the screen derives for the selected phase -------------------
    // The plan's phases (at most what the draft holds).
    int planPhases() const;
    // The draft phase and the projection phase at an index; a null value when
    // there is none (a projection shorter than the plan shows nothing for the
    // missing phase).
    const Json& draftPhase(int phase) const;
    const Json& projectionPhase(int phase) const;
    QList<Json> trades(int phase) const;
    int pendingCount(int phase) const;
    std::optional<int> firstPending(int phase) const;
    bool targetReached(int phase) const;
    bool canAdd(int phase) const;
    bool offersRemoval(int phase, int trade) const;
    // The equity series, or none when the projection phase has no rows.
    std::optional<EquitySeries> series(int phase) const;
    double chartTarget(int phase) const;

    // A decimal field's text: integral values without decimals, others in
    // their shortest form, anything but a number empty.
    static QString decimalText(const Json& value);
    // The value a decimal field stores for a text: a finite decimal, else null.
    static Json decimalValue(const QString& text);

Q_SIGNALS:
    void changed();

private:
    Json* tradeAt(int phase, int trade);

    QPointer<workspace::VelkApi> _api;
    std::function<void()> _leaveField;
    std::optional<Json> _draft;
    Json _projection = Json::object();
    int _selectedPhase = 0;
    qint64 _revision = 0;
    int _planGeneration = 0;
    bool _busy = false;
    bool _dirty = false;
    bool _stale = false;
    bool _compare = false;
    std::optional<QString> _error;
    std::optional<QString> _notice;
};

} // namespace velk::ui::scale_up
