#include "workspace/core/service/session_vault.h"

namespace velk::workspace {

QCoro::Task<std::optional<QString>> MemorySessionVault::read()
{
    // A copy: QCoro moves from any lvalue handed to co_return.
    std::optional<QString> text = _text;
    co_return text;
}

QCoro::Task<void> MemorySessionVault::write(QString text)
{
    _text = std::move(text);
    co_return;
}

QCoro::Task<void> MemorySessionVault::clear()
{
    _text.reset();
    co_return;
}

} // namespace velk::workspace
