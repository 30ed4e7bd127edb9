/*
 * Answers progress questions from the station states alone: how many are done, whether that is
 * every station, and which one the member stands at.
 */
#include "workspace/core/onboarding/journey.h"

#include <algorithm>
#include <stdexcept>

namespace velk::onboarding {

bool OnboardingJourneyData::complete() const
{
    return !stations.empty() && done() == int(stations.size());
}

int OnboardingJourneyData::done() const
{
    return int(std::count_if(stations.begin(), stations.end(),
                             [](const JourneyStation& s) { return s.state == JourneyState::done; }));
}

int OnboardingJourneyData::currentIndex() const
{
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (stations[i].state != JourneyState::done)
            return int(i);
    }
    // With five stations all done this gives 4; with no stations it gives 0, so current() must
    // test for empty before it indexes.
    return std::max(0, int(stations.size()) - 1);
}

const JourneyStation& OnboardingJourneyData::current() const
{
    if (stations.empty())
        throw std::logic_error("An onboarding journey has at least one station.");
    return stations[std::size_t(currentIndex())];
}

} // namespace velk::onboarding
