#pragma once

// The one review sheet of every bot action (using a module, starting or
// resuming it, choosing how to stop it, applying exits to a running bot), the
// fact rows that describe a module's saved settings, and the live exit review
// of a settings apply that the service answered with 428.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QMetaEnum>
#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

class QWidget;

namespace velk::ui {

// One row of facts; a flagged value is drawn in the amber tone.
struct BotSheetFact {
    QString label;
    QString value;
    bool warning = false;
};

// One action button; choosing it answers `value`.
template <typename T>
struct BotSheetAction {
    QString label;
    T value;
    bool destructive = false;
};

// The text form of an action's value, which names its button "bot-sheet-<text>":
// an enum (declared with Q_ENUM or Q_ENUM_NS) reads "<Type>.<value>", a flag
// "true" or "false", a text itself, a number its decimal digits.
template <typename T>
QString botSheetValueText(const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        const QMetaEnum meta = QMetaEnum::fromType<T>();
        return QString::fromLatin1(meta.enumName()) + QLatin1Char('.')
               + QString::fromLatin1(meta.valueToKey(int(value)));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else {
        return QString::number(value);
    }
}

namespace detail {

struct BotSheetButton {
    QString label;
    QString key;
    bool destructive = false;
};

// Shows the sheet and completes with the index of the chosen button, or none.
QCoro::Task<std::optional<int>> showBotSheetButtons(QWidget* context, std::vector<BotSheetButton> buttons,
                                                    std::vector<BotSheetFact> facts, QString message,
                                                    QString subtitle, QString title, QString cancel,
                                                    std::optional<QString> warning);

} // namespace detail

// Opens the sheet as a dialog over the window of `context` (never exec) and
// completes with the chosen action's value, or none when the member cancels or
// dismisses it.
template <typename T>
QCoro::Task<std::optional<T>> showBotSheet(QWidget* context, std::vector<BotSheetAction<T>> actions,
                                           std::vector<BotSheetFact> facts, QString message, QString subtitle,
                                           QString title, QString cancel = QStringLiteral("Cancel"),
                                           std::optional<QString> warning = std::nullopt)
{
    std::vector<detail::BotSheetButton> buttons;
    buttons.reserve(actions.size());
    for (const BotSheetAction<T>& action : actions) {
        buttons.push_back({action.label, QStringLiteral("bot-sheet-") + botSheetValueText(action.value),
                           action.destructive});
    }
    QCoro::Task<std::optional<int>> shown =
        detail::showBotSheetButtons(context, std::move(buttons), std::move(facts), std::move(message),
                                    std::move(subtitle), std::move(title), std::move(cancel), std::move(warning));
    const std::optional<int> chosen = co_await std::move(shown);
    if (!chosen || *chosen < 0 || std::size_t(*chosen) >= actions.size()) {
        co_return std::nullopt;
    }
    co_return actions[std::size_t(*chosen)].value;
}

// The rows that describe a module's saved draft before it is used or started.
std::vector<BotSheetFact> botStartFacts(const QString& product, const Json& draft);

// How far apart layers open: dollars on gold without a pip-size override,
// otherwise pips.
QString layerSpacingText(const Json& settings, const QString& symbol);
// A basket target of prefix "TP" or "SL": its value and unit.
QString basketTargetText(const Json& settings, const QString& prefix);
// The unit of the target's mode, with its leading blank; empty for an unknown mode.
QString basketTargetUnit(const Json& settings, const QString& prefix);
// "20 → 30 pips" when the unit stays, "20 pips → 1.5 × ATR" when it changes.
QString basketTargetChange(const Json& before, const Json& after, const QString& prefix);
// The warning about the lot cap of Quick Scalp layers, or none.
std::optional<QString> layerCapWarning(const QString& product, const Json& draft);

// The rows of the live exit review: the changed exits and, with open trades,
// the flagged count.
std::vector<BotSheetFact> liveExitFacts(const Json& after, const Json& before, std::optional<qint64> openCount,
                                        const QString& product);

// The review of exits about to reach a running bot; true only for "Apply now".
QCoro::Task<bool> confirmLiveExitChanges(QWidget* context, Json after, Json before, QString login, QString message,
                                         std::optional<qint64> openCount, QString product, QString server);

} // namespace velk::ui
