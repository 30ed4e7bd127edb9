/*
 * Replays a JSON array of steps over a channel that joins a host around a counting window to the
 * library's window. "press" and "release" go straight to the host, "app" calls the library from
 * the host's end, and other words are called as methods from the library's end. For those methods
 * the counters are copied first, the expected change is worked out on the copy, and the two are
 * compared afterwards. Steps share one set of objects, so a press or zoom carries over to later
 * steps.
 */
#include "fuzz/targets/targets.h"

#include "fuzz/targets/event_loop.h"
#include "host/window_channel_host.h"
#include "host/window_control.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/window_channel.h"
#include "workspace/ui/chrome/velk_window.h"

#include <QVariantList>
#include <QVariantMap>

namespace velk::fuzz {

namespace {

// A window that only counts what it is asked to do.
class CountingWindow final : public host::WindowControl {
public:
    bool isZoomed() const override { return zoomed; }
    // Reports that the move began, so the host meets only the accepted case here.
    bool startMove() override
    {
        ++moves;
        return true;
    }
    void minimize() override { ++minimized; }
    void toggleZoom() override
    {
        zoomed = !zoomed;
        ++toggles;
    }
    void hideWindow() override { ++hidden; }

    bool zoomed = false;
    int moves = 0;
    int minimized = 0;
    int toggles = 0;
    int hidden = 0;

    // make_tuple copies the values, so a snapshot taken before a call stays as it was. The order
    // must match the names bound to it in windowChannel.
    auto counts() const { return std::make_tuple(zoomed, moves, minimized, toggles, hidden); }
};

// The channel's plain kinds of a JSON value.
QVariant plain(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // Integers are tested before numbers in general, which include them: 7 becomes a qint64 and
    // 7.5 a double.
    if (value.is_number_integer()) {
        return QVariant::fromValue(value.get<qint64>());
    }
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        QVariantList list;
        for (const Json& item : value) {
            list.append(plain(item));
        }
        return list;
    }
    if (value.is_object()) {
        QVariantMap map;
        for (const auto& [key, item] : value.items()) {
            map.insert(models::qText(key), plain(item));
        }
        return map;
    }
    // JSON null ends here as an invalid QVariant, the same as a step without an argument.
    return {};
}

// Runs queued follow-up work before the state is compared. Handling one event may queue another,
// hence several rounds; their fixed number keeps a run from waiting forever.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

// Calls over the window channel, to the desktop program's side and to the
// library's: each known method does its one thing whatever its argument, a
// method neither side knows answers "not implemented" and changes nothing,
// and one press starts at most one move.
int windowChannel(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    Json steps;
    try {
        steps = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    if (!steps.is_array()) {
        return 0;
    }
    // Declared first so that it is destroyed last: the host and the library are both built on its
    // ends. The window likewise outlives the host that points to it.
    platform::WindowChannel channel;
    CountingWindow window;
    host::WindowChannelHost host(&window, channel.hostEnd());
    ui::VelkWindow library(channel.appEnd());
    // Start has to finish before the first step; the library's zoom must then match the window's
    // initial false.
    finishTask(library.start());
    require(library.custom() && !library.maximized(), "the library read another frame or zoom than the window's");

    for (const Json& step : steps) {
        // A malformed step such as [] or [3] is skipped, and the rest still run.
        if (!step.is_array() || step.empty() || !step[0].is_string()) {
            continue;
        }
        const QString first = models::qText(step[0].get_ref<const std::string&>());
        if (first == QLatin1String("press")) {
            host.notePress();
            continue;
        }
        if (first == QLatin1String("release")) {
            host.noteRelease();
            continue;
        }
        if (first == QLatin1String("app")) {
            // A call to the library: only "maximized" with the boolean true zooms it.
            if (step.size() < 2 || !step[1].is_string()) {
                continue;
            }
            const QString method = models::qText(step[1].get_ref<const std::string&>());
            const QVariant argument = step.size() > 2 ? plain(step[2]) : QVariant();
            const bool before = library.maximized();
            const platform::MethodReply reply = finishTask(channel.hostEnd()->invoke(method, argument));
            // Success is required here for whatever method name was sent, unlike for calls to the
            // window.
            require(reply.isSuccess(), "the library refused a call");
            // The type is tested as well because toBool would also turn 1 into true: after
            // ["app","maximized",1] the library must not be zoomed, even if it was before.
            const bool expected = method == QLatin1String("maximized")
                                      ? argument.typeId() == QMetaType::Bool && argument.toBool()
                                      : before;
            require(library.maximized() == expected, "the library's zoom moved against the call");
            continue;
        }
        const QVariant argument = step.size() > 1 ? plain(step[1]) : QVariant();
        const auto before = window.counts();
        // Taken before the call, since a drag uses the press up.
        const bool pressed = host.hasDragPress();
        const platform::MethodReply reply = finishTask(channel.appEnd()->invoke(first, argument));
        settle();
        auto expected = before;
        // These names refer to the elements of the copy, not to the window's own counters.
        auto& [zoomed, moves, minimized, toggles, hidden] = expected;
        if (first == QLatin1String("frame")) {
            require(reply.isTrue(), "the window's frame reported otherwise");
        } else if (first == QLatin1String("isMaximized")) {
            require(reply.isSuccess() && reply.value().typeId() == QMetaType::Bool
                        && reply.value().toBool() == window.zoomed,
                    "the zoom reported otherwise");
        } else if (first == QLatin1String("drag")) {
            // A drag succeeds with or without a press, but only a press yields a move: press,
            // drag, drag gives one.
            require(reply.isSuccess() && !host.hasDragPress(), "a drag kept its press");
            moves += pressed ? 1 : 0;
        } else if (first == QLatin1String("minimize")) {
            ++minimized;
        } else if (first == QLatin1String("toggleMaximize")) {
            zoomed = !zoomed;
            ++toggles;
            // An earlier "app" step may have set the library's zoom apart from the window's; a
            // toggle must bring them together again.
            require(library.maximized() == window.zoomed && host.reportedZoom() == window.zoomed,
                    "a zoom change not reported to the library");
        } else if (first == QLatin1String("close")) {
            ++hidden;
        } else {
            require(reply.status() == platform::MethodReply::Status::notImplemented,
                    "a method the window does not know was answered");
            require(host.hasDragPress() == pressed, "an unknown method took the press");
        }
        static const QStringList known = {QStringLiteral("frame"),    QStringLiteral("isMaximized"),
                                          QStringLiteral("drag"),     QStringLiteral("minimize"),
                                          QStringLiteral("toggleMaximize"), QStringLiteral("close")};
        // Covers the replies of minimize, toggleMaximize and close, which their branches leave
        // unread.
        require(!known.contains(first) || reply.isSuccess(), "a known method failed");
        // Compares all five values, so a minimize that also hid the window would fail.
        require(window.counts() == expected, "the window did other than the call asks");
    }
    return 0;
}

} // namespace velk::fuzz
