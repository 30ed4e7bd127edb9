#pragma once

// The reviews and requests with which a member starts, resumes and stops the
// selected module of an account's bot suite, and the program-wide memory of
// stops that keep trades, so that every pill and card shows a stop sent from
// any of them as awaited. The callers decide when an action is possible and
// store the replies; nothing here is ever sent twice on its own.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace velk::platform {
class Clock;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// How a stop ends: stop the Bot and keep the trades, or close all and stop.
// Its sheet buttons are named "bot-sheet-SuiteStopChoice.<value>".
struct SuiteStopChoices {
    Q_GADGET
public:
    enum class SuiteStopChoice { keepTrades, closeAll };
    Q_ENUM(SuiteStopChoice)
};
using SuiteStopChoice = SuiteStopChoices::SuiteStopChoice;

// A suite action the device refused before (or, for a close-all stop without
// a review, right after) a request; its sentence is for the member.
class SuiteActionRefusal : public std::runtime_error {
public:
    explicit SuiteActionRefusal(const QString& sentence);
    QString sentence() const { return QString::fromUtf8(what()); }
};

// "Semi Auto", "Quick Scalp", "Tessary"; "the Bot" for any other product.
QString suiteBotTitle(const QString& product);

// The start or resume review; true only when the member pressed its action.
// `runsOlder`: a resume would run settings older than the saved draft.
QCoro::Task<bool> confirmSuiteStart(QWidget* context, bool runsOlder, Json draft, QString login, QString product,
                                    bool resume, QString server, Json suite);

// The choice between keeping the trades and closing all; none when the member
// keeps the Bot running or dismisses the sheet.
QCoro::Task<std::optional<SuiteStopChoice>> chooseSuiteStop(QWidget* context, QString login, QString product,
                                                            QString server, Json settings);

// Sends the stop that keeps trades ("stop", or "stop-only" for Semi Auto) and
// remembers it. Fails with SuiteActionRefusal for any other selected product
// before sending.
QCoro::Task<Json> sendSuiteStopKeepingTrades(workspace::VelkStore& store, Json suite, Json botRecord);

// The close-all stop: the stop review, the confirmation of its snapshot and
// the confirming request. `onReview` receives the review reply (the callers
// store it as the suite record). Answers the confirm reply, or none when the
// member cancelled or the page, member or account changed meanwhile.
QCoro::Task<std::optional<Json>> confirmSuiteStop(QWidget* context, workspace::VelkStore& store, Json suite,
                                                  Json botRecord, std::function<void(const Json&)> onReview);

// Records a sent stop of the suite's engine when the reply carries a command id.
void rememberSuiteStop(const Json& suite, const Json& reply, const platform::Clock& clock);

struct SuiteStopProgress {
    qint64 elapsedMs = 0;
    // Still awaited (true) or not confirmed by MT5 (false).
    bool awaited = true;
};
// The progress of the remembered stop while it is the suite's current command
// and awaited or failed; none otherwise.
std::optional<SuiteStopProgress> suiteStopProgress(const Json& suite, const platform::Clock& clock);
// One caption for that progress, or none.
std::optional<QString> suiteStopProgressText(const Json& suite, const platform::Clock& clock);

// Tests only: forgets every remembered stop.
void resetSuiteStopsForTests();

} // namespace velk::ui
