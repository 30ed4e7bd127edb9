#include "workspace/core/bots/tessary_state.h"

#include "workspace/core/models/models.h"

namespace velk::workspace {

namespace {

// a < b for two JSON integers of either kind (the decoder makes non-negative
// integers unsigned and negative ones signed).
bool lowerInteger(const Json& a, const Json& b)
{
    const bool aNegative = a.is_number_unsigned() ? false : a.get<std::int64_t>() < 0;
    const bool bNegative = b.is_number_unsigned() ? false : b.get<std::int64_t>() < 0;
    if (aNegative != bNegative) {
        return aNegative;
    }
    if (aNegative) {
        return a.get<std::int64_t>() < b.get<std::int64_t>();
    }
    return a.get<std::uint64_t>() < b.get<std::uint64_t>();
}

} // namespace

int tessaryTestRank(const Json& state)
{
    if (!state.is_string()) {
        return -1;
    }
    const std::string& name = state.get_ref<const std::string&>();
    if (name == "checking") {
        return 0;
    }
    if (name == "preview") {
        return 1;
    }
    if (name == "submitted") {
        return 2;
    }
    if (name == "expired" || name == "unknown") {
        return 3;
    }
    if (name == "filled" || name == "rejected") {
        return 4;
    }
    return -1;
}

Json mergeTessaryProgress(const Json& cached, const Json& fresh)
{
    using models::field;
    using models::sameJson;
    const bool sameTerminal = sameJson(field(cached, "login"), field(fresh, "login"))
                              && sameJson(field(cached, "server"), field(fresh, "server"));
    const Json& cachedRevision = field(cached, "revision");
    const Json& freshRevision = field(fresh, "revision");
    if (sameTerminal && cachedRevision.is_number_integer() && freshRevision.is_number_integer()
        && lowerInteger(freshRevision, cachedRevision)) {
        return cached;
    }
    if (!sameTerminal || !sameJson(cachedRevision, freshRevision)) {
        return fresh;
    }
    const Json& cachedTest = field(cached, "test");
    const Json& freshTest = field(fresh, "test");
    if (!cachedTest.is_object() || cachedTest.empty() || !sameJson(field(cachedTest, "id"), field(freshTest, "id"))) {
        return fresh;
    }
    const Json& cachedState = field(cachedTest, "state");
    const int cachedRank = tessaryTestRank(cachedState);
    const bool ended = cachedState == "filled" || cachedState == "rejected";
    if (!ended && cachedRank <= tessaryTestRank(field(freshTest, "state"))) {
        return fresh;
    }
    Json merged = fresh;
    merged["test"] = cachedTest;
    return merged;
}

} // namespace velk::workspace
