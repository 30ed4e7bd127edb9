#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::platform {

// One call on a method channel: a method name and one argument value (null when
// the method takes none). Values are the channel's plain kinds: null, bool,
// numbers, text, lists and string-keyed maps.
struct MethodCall {
    QString method;
    QVariant argument;
};

// The answer to a call: a value (possibly null), an error, or "not implemented"
// (the other side has no handler, or its handler does not know the method).
class MethodReply {
public:
    enum class Status { success, error, notImplemented };

    static MethodReply success(QVariant value = {});
    static MethodReply error(QString code, QString message = {});
    static MethodReply notImplemented();

    Status status() const { return _status; }
    bool isSuccess() const { return _status == Status::success; }
    const QVariant& value() const { return _value; }
    const QString& errorCode() const { return _errorCode; }
    const QString& errorMessage() const { return _errorMessage; }

    // True for a success whose value is the boolean true; anything else is false.
    bool isTrue() const;

private:
    Status _status = Status::notImplemented;
    QVariant _value;
    QString _errorCode;
    QString _errorMessage;
};

// Answers the calls that arrive from the other side. Runs on the UI thread.
using MethodHandler = std::function<MethodReply(const MethodCall&)>;
// The same for a side that answers later (after waiting for something itself).
using AsyncMethodHandler = std::function<QCoro::Task<MethodReply>(MethodCall)>;

// One end of a two-way, in-process method channel. A call is delivered to the
// other end's handler on a later turn of the event loop, never inside the caller,
// so both sides behave as they would across an engine boundary: a handler may
// change state that the caller is iterating, and calls arrive in the order sent.
class MethodChannel : public QObject {
    Q_OBJECT
public:
    ~MethodChannel() override;

    const QString& name() const;

    // Installs the handler for calls from the other end; an empty one removes it
    // (calls then answer not implemented).
    void setHandler(MethodHandler handler);
    void setAsyncHandler(AsyncMethodHandler handler);
    bool hasHandler() const;

    // Calls the other end and completes with its answer. Safe to await after this
    // end is gone: the call only needs the channel's shared link.
    QCoro::Task<MethodReply> invoke(QString method, QVariant argument = {});
    // Calls the other end without waiting for, or looking at, the answer.
    void send(QString method, QVariant argument = {});

    struct Link;

private:
    friend class MethodChannelPair;
    MethodChannel(std::shared_ptr<Link> link, int side, QObject* parent);

    std::shared_ptr<Link> _link;
    int _side;
};

// The two ends of one in-process channel. Each end may be handed to a different
// owner; a call to an end that has been destroyed answers not implemented.
class MethodChannelPair : public QObject {
    Q_OBJECT
public:
    explicit MethodChannelPair(QString name, QObject* parent = nullptr);

    // The side that owns the resource (the desktop program's window).
    MethodChannel* hostEnd() const { return _host; }
    // The side that uses it (the application library).
    MethodChannel* appEnd() const { return _app; }

private:
    MethodChannel* _host;
    MethodChannel* _app;
};

// The window channel between the desktop program and the application library.
// Towards the host: "frame", "isMaximized", "drag", "minimize", "toggleMaximize",
// "close" (no arguments). Back to the library: "maximized" (bool).
inline const QString windowChannelName = QStringLiteral("quenzar.velk/window");

class WindowChannel : public MethodChannelPair {
    Q_OBJECT
public:
    explicit WindowChannel(QObject* parent = nullptr) : MethodChannelPair(windowChannelName, parent) {}
};

} // namespace velk::platform
