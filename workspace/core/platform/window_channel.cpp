#include "workspace/core/platform/window_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>

namespace velk::platform {

struct MethodChannel::Link {
    QString name;
    // Index 0 is the host end's handler, 1 the library end's.
    AsyncMethodHandler handlers[2];
};

namespace {

// Resumes the awaiting coroutine on a later turn of the event loop.
struct NextTurn {
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

MethodReply failedHandler(const char* what)
{
    return MethodReply::error(QStringLiteral("handler-failed"), QString::fromUtf8(what));
}

QCoro::Task<MethodReply> answerNow(MethodHandler handler, MethodCall call)
{
    co_return handler(call);
}

// Delivers one call to side `to` on a later turn and completes with its answer.
// A handler that throws answers an error: no exception may cross the event loop
// that delivered the call.
QCoro::Task<MethodReply> deliver(std::shared_ptr<MethodChannel::Link> link, int to, MethodCall call)
{
    co_await NextTurn{};
    // A copy: the handler may replace itself, or its end may go, while it runs.
    const AsyncMethodHandler handler = link->handlers[to];
    if (!handler) {
        co_return MethodReply::notImplemented();
    }
    try {
        co_return co_await handler(std::move(call));
    } catch (const std::exception& failure) {
        co_return failedHandler(failure.what());
    } catch (...) {
        co_return failedHandler("");
    }
}

} // namespace

MethodReply MethodReply::success(QVariant value)
{
    MethodReply reply;
    reply._status = Status::success;
    reply._value = std::move(value);
    return reply;
}

MethodReply MethodReply::error(QString code, QString message)
{
    MethodReply reply;
    reply._status = Status::error;
    reply._errorCode = std::move(code);
    reply._errorMessage = std::move(message);
    return reply;
}

MethodReply MethodReply::notImplemented()
{
    return MethodReply();
}

bool MethodReply::isTrue() const
{
    return _status == Status::success && _value.typeId() == QMetaType::Bool && _value.toBool();
}

MethodChannel::MethodChannel(std::shared_ptr<Link> link, int side, QObject* parent)
    : QObject(parent), _link(std::move(link)), _side(side)
{
}

MethodChannel::~MethodChannel()
{
    // Calls still on their way to this end find no handler and answer not implemented.
    _link->handlers[_side] = nullptr;
}

const QString& MethodChannel::name() const
{
    return _link->name;
}

void MethodChannel::setHandler(MethodHandler handler)
{
    if (!handler) {
        _link->handlers[_side] = nullptr;
        return;
    }
    _link->handlers[_side] = [handler = std::move(handler)](MethodCall call) {
        return answerNow(handler, std::move(call));
    };
}

void MethodChannel::setAsyncHandler(AsyncMethodHandler handler)
{
    _link->handlers[_side] = std::move(handler);
}

bool MethodChannel::hasHandler() const
{
    return static_cast<bool>(_link->handlers[_side]);
}

QCoro::Task<MethodReply> MethodChannel::invoke(QString method, QVariant argument)
{
    // Not a coroutine itself: the awaiting code may outlive this end.
    return deliver(_link, 1 - _side, MethodCall{std::move(method), std::move(argument)});
}

void MethodChannel::send(QString method, QVariant argument)
{
    // The call goes on by itself; its answer is dropped with the task.
    deliver(_link, 1 - _side, MethodCall{std::move(method), std::move(argument)});
}

MethodChannelPair::MethodChannelPair(QString name, QObject* parent) : QObject(parent)
{
    auto link = std::make_shared<MethodChannel::Link>();
    link->name = std::move(name);
    _host = new MethodChannel(link, 0, this);
    _app = new MethodChannel(link, 1, this);
}

} // namespace velk::platform

#include "moc_window_channel.cpp"
