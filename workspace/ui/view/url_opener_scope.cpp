/*
 * Shares ownership of a link opener with a host widget's subtree and lends it out as a plain
 * pointer, which callers must not delete.
 */
#include "workspace/ui/view/url_opener_scope.h"

#include "workspace/core/platform/url_opener.h"
#include "workspace/ui/view/scope.h"

namespace velk::ui {

UrlOpenerScope::UrlOpenerScope(QWidget* host, std::shared_ptr<platform::UrlOpener> opener)
    : QObject(host), _opener(std::move(opener))
{
}

platform::UrlOpener* UrlOpenerScope::of(const QWidget* widget)
{
    UrlOpenerScope* scope = scopeOf<UrlOpenerScope>(widget);
    return scope ? &scope->opener() : nullptr;
}

} // namespace velk::ui

#include "moc_url_opener_scope.cpp"
