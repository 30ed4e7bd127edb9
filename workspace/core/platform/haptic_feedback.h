#pragma once

namespace velk::platform {

// A short physical impact that goes with an event the member should feel
// (a chart alert firing). Desktop Linux has no such device, so the program
// uses NoHapticFeedback; tests record the calls.
class HapticFeedback {
public:
    virtual ~HapticFeedback() = default;
    // The strongest short impact the device has.
    virtual void heavyImpact() = 0;
};

class NoHapticFeedback final : public HapticFeedback {
public:
    void heavyImpact() override {}
};

} // namespace velk::platform
