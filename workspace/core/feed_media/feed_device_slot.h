#pragma once

// The place of one of the device's pickers: the program installs the desktop's
// picker at start (its dialogs belong to the screens, above this library),
// tests put their own in and reset it. Until anything is installed, `Missing`
// answers: it fails every pick, so a program that forgot the installation
// hears it instead of an empty choice.

#include <functional>
#include <memory>

namespace velk::workspace {

template <class Picker, class Missing>
class FeedDeviceSlot {
public:
    using Maker = std::function<std::shared_ptr<Picker>()>;

    Picker& current()
    {
        if (!_current) {
            _current = _device ? _device() : nullptr;
            if (!_current) {
                _current = std::make_shared<Missing>();
            }
        }
        return *_current;
    }
    void set(std::shared_ptr<Picker> picker) { _current = std::move(picker); }
    void reset() { _current.reset(); }
    void install(Maker device)
    {
        _device = std::move(device);
        _current.reset();
    }

private:
    Maker _device;
    std::shared_ptr<Picker> _current;
};

} // namespace velk::workspace
