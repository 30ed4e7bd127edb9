#pragma once

// Whether the desktop asks programs to reduce motion. Qt has no query for
// the setting, so the program's preference answers no unless a platform
// layer says otherwise; tests hand in their own.

namespace velk::ui::academy {

class MotionPreference {
public:
    virtual ~MotionPreference() = default;
    virtual bool reduceMotion() const = 0;
};

// The platform's answer where it gives none: animate.
class PlatformMotionPreference final : public MotionPreference {
public:
    bool reduceMotion() const override { return false; }
};

} // namespace velk::ui::academy
