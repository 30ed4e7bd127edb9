#pragma once

// The decisions of the set-up path that the classic workspace host shows in
// place of the workspace while the chosen account is not set up: whether it
// stands, which pages are open to the member meanwhile, and how often the
// account's set-up state is read again. Pure functions of their inputs.

#include "workspace/core/models/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velk::app {

// One page that the member can open from the set-up path.
struct SetupPathPage {
    QString title;
    QString detail;
    // A code point of the program's outline icon font.
    char32_t icon = 0;
    // A workspace route ("/app/…"); none for a page with its own opener.
    std::optional<QString> path;
    // Used instead of `path` when present.
    std::function<void()> onOpen;
};

// The store resource of the account's set-up read, and the host's key of the
// view for an account: a new account gets a new view.
QString accountSetupKey(const QString& accountId);
QString setupPathKey(const QString& accountId);

// True when a row of the billing reply's "accounts" is connected: its
// "connected" is the JSON number 1 or true (not "1", "true" or 2).
bool anyAccountConnected(const Json& billing);

// Whether the host shows the set-up path. `billing`: the data of the store's
// "billing" resource; `left`: the member left the path for the workspace;
// `preview`: the sample workspace; `shown`: this host has shown the path
// already, which keeps it standing until the member leaves; `exempt`: the view
// lies under an onboarding exemption.
bool setupPathStands(const std::optional<Json>& billing, bool left, bool preview, bool shown, bool exempt);

// Terminal, the order-flow workspace, Smart Calendar and Feed, then Chat when
// the host gives a chat opener.
std::vector<SetupPathPage> setupPathPages(std::function<void()> onChat = {});

// The journey of a set-up reply: its "journey" when that is a non-empty
// object, else the whole reply.
Json setupJourneyOf(const Json& reply);

// Seconds until the set-up state is read again: the journey's "pollAfter" cut
// toward zero and held to 5..60 (30 when absent); at least 30 while the
// member has to act ("action_required", "needs_attention"); 30 while a page
// opened from the path is in front.
int setupPollSeconds(const Json& journey, bool pageOpen);

// The title of the page that a link of the path opens, judged by the path
// part: Trading accounts, MT5 Connection or Private fund. None for any other
// path, which leaves the set-up path for the workspace instead.
std::optional<QString> setupPathPageTitle(const QString& path);

} // namespace velk::app
