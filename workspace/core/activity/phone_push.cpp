/*
 * Keeps the one push layer in a function-local static, filled on demand with a layer that refuses.
 */
#include "workspace/core/activity/phone_push.h"

#include <stdexcept>

namespace velk::workspace {

namespace {

// Without a push-messaging client the device never gets a token.
class TokenlessPhonePush final : public PhonePush {
public:
    QCoro::Task<void> subscribe(QString) override
    {
        // The unreachable co_return makes this a coroutine, so the exception surfaces when the
        // task is awaited, not at the call.
        throw std::runtime_error(noTokenMessage.toStdString());
        co_return;
    }
    QCoro::Task<void> unsubscribe(QString) override
    {
        throw std::runtime_error(noTokenMessage.toStdString());
        co_return;
    }
};

std::unique_ptr<PhonePush>& installedPush()
{
    static std::unique_ptr<PhonePush> push;
    return push;
}

} // namespace

PhonePush& phonePush()
{
    std::unique_ptr<PhonePush>& push = installedPush();
    if (!push) {
        push = std::make_unique<TokenlessPhonePush>();
    }
    return *push;
}

void setPhonePush(std::unique_ptr<PhonePush> push)
{
    // Destroys the previous layer, ending references phonePush() gave out earlier.
    installedPush() = std::move(push);
}

} // namespace velk::workspace
