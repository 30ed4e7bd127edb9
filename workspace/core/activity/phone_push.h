#pragma once

// The device's push-topic subscriptions. The desktop build starts no
// push-messaging client, so the program's own layer has no token and refuses
// every call; tests put a recording layer in its place.

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velk::workspace {

class PhonePush {
public:
    inline static const QString noTokenMessage = QStringLiteral("This device has no token.");

    virtual ~PhonePush() = default;
    // Each throws on failure.
    virtual QCoro::Task<void> subscribe(QString topic) = 0;
    virtual QCoro::Task<void> unsubscribe(QString topic) = 0;
};

// The program's one push layer, made on first use.
PhonePush& phonePush();
// Replaces it (tests); none puts the program's own back.
void setPhonePush(std::unique_ptr<PhonePush> push);

} // namespace velk::workspace
