#include "workspace/core/platform/window_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>

namespace velk::platform {

struct MethodChannel::Link {
    QString name;
    // Index 0 is the host end's handler, 1 the library end's.
    MethodHandler handlers[2];
};

namespace {

// Runs the handler of side `to` for one call. A handler that throws answers an
// error: no exception may cross the event loop that delivered the call.
MethodReply deliver(const std::shared_ptr<MethodChannel::Link>& link, int to, const MethodCall& call)
{
    const MethodHandler handler = link->handlers[to]; // a copy: the handler may replace itself
    if (!handler) {
        return MethodReply::notImplemented();
    }
    try {
        return handler(call);
    } catch (const std::exception& failure) {
        return MethodReply::error(QStringLiteral("handler-failed"), QString::fromUtf8(failure.what()));
    } catch (...) {
        return MethodReply::error(QStringLiteral("handler-failed"));
    }
}

// Suspends the calling coroutine until the call has been delivered on a later
// turn of the event loop, then resumes it with the answer.
class PostedCall {
public:
    PostedCall(std::shared_ptr<MethodChannel::Link> link, int to, MethodCall call)
        : _link(std::move(link)), _to(to), _call(std::move(call))
    {
    }

    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, waiting] {
                _reply = deliver(_link, _to, _call);
                waiting.resume();
            },
            Qt::QueuedConnection);
    }

    MethodReply await_resume()
    {
        if (QCoreApplication::instance() == nullptr && _reply.status() == MethodReply::Status::notImplemented) {
            return MethodReply::error(QStringLiteral("no-event-loop"));
        }
        return std::move(_reply);
    }

private:
    std::shared_ptr<MethodChannel::Link> _link;
    int _to;
    MethodCall _call;
    MethodReply _reply;
};

QCoro::Task<MethodReply> invokeOver(std::shared_ptr<MethodChannel::Link> link, int to, MethodCall call)
{
    co_return co_await PostedCall(std::move(link), to, std::move(call));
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
    _link->handlers[_side] = std::move(handler);
}

bool MethodChannel::hasHandler() const
{
    return static_cast<bool>(_link->handlers[_side]);
}

QCoro::Task<MethodReply> MethodChannel::invoke(QString method, QVariant argument)
{
    // Not a coroutine itself: the awaiting code may outlive this end.
    return invokeOver(_link, 1 - _side, MethodCall{std::move(method), std::move(argument)});
}

void MethodChannel::send(QString method, QVariant argument)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [link = _link, to = 1 - _side, call = MethodCall{std::move(method), std::move(argument)}] {
            deliver(link, to, call);
        },
        Qt::QueuedConnection);
}

MethodChannelPair::MethodChannelPair(QString name, QObject* parent) : QObject(parent)
{
    auto link = std::make_shared<MethodChannel::Link>();
    link->name = std::move(name);
    _host = new MethodChannel(link, 0, this);
    _app = new MethodChannel(link, 1, this);
}

} // namespace velk::platform
