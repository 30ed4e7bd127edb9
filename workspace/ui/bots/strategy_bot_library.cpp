/*
 * Builds an empty glass card keyed by the store's account id, so that different accounts give
 * different keys.
 */
#include "workspace/ui/bots/strategy_bot_library.h"

#include "workspace/core/store/velk_store.h"

namespace velk::ui {

namespace {

// A free function, since the options must exist before the base class is constructed.
GlassCardOptions strategyLibraryCardOptions(const QString& accountId)
{
    GlassCardOptions options;
    options.key = StrategyBotLibrary::keyFor(accountId);
    return options;
}

} // namespace

StrategyBotLibrary::StrategyBotLibrary(workspace::VelkStore& store, bool desktop, QWidget* parent)
    : GlassCard(nullptr, strategyLibraryCardOptions(store.accountId()), parent), _desktop(desktop)
{
}

QString StrategyBotLibrary::keyFor(const QString& accountId)
{
    return QStringLiteral("desktop-strategy-catalog:") + accountId;
}

} // namespace velk::ui

#include "moc_strategy_bot_library.cpp"
