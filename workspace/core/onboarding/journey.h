#pragma once

// One state of the onboarding journey: the five stations of the path, the
// step the member stands at and what its card says and offers. Plain values;
// the journey screen shows them and decides nothing.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velk::onboarding {

// In this order.
enum class JourneyState { done, current, working, attention, upcoming };

struct JourneyStation {
    QString title;
    QString detail;
    JourneyState state = JourneyState::upcoming;
    // Title of the workspace feature where the station's work is done; it
    // picks the station's feature glyph.
    QString page;
    // Code point of the icon font, for a feature without a glyph.
    char32_t icon = 0;
    // What was confirmed; shown instead of the detail once done.
    std::optional<QString> fact;
};

struct JourneyFlowNode {
    QString label;
    char32_t icon = 0;
    bool done = false;
};

struct JourneyOpenPage {
    QString title;
    QString detail;
    char32_t icon = 0;
    std::function<void()> onOpen;
};

using JourneyAction = std::function<void()>;

struct OnboardingJourneyData {
    QString name;
    std::vector<JourneyStation> stations;
    QString title;
    QString detail;
    std::vector<JourneyFlowNode> flow;
    QStringList haveReady;
    // No label: no button. A label without its callback: a disabled button.
    std::optional<QString> actionLabel;
    JourneyAction onAction;
    std::optional<QString> secondaryLabel;
    JourneyAction onSecondary;
    std::optional<QString> note;
    // 0..1; negative while the service works without saying how far; none:
    // no bar.
    std::optional<double> progress;

    // At least one station, and every one done.
    bool complete() const;
    int done() const;
    // The first station not done; the last one when all are.
    int currentIndex() const;
    const JourneyStation& current() const;
};

} // namespace velk::onboarding
