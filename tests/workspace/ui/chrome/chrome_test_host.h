#pragma once

#include "workspace/core/platform/window_channel.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

#include <functional>

// A stand-in for the desktop program on the far end of the window channel: it
// answers "frame" and "isMaximized" as told and records every call it gets.
struct ChromeTestHost {
    velk::platform::WindowChannel channel;
    QVariant frame = true;
    QVariant zoomed = false;
    bool failing = false;
    QStringList calls;

    explicit ChromeTestHost(bool installed = true)
    {
        if (installed) {
            channel.hostEnd()->setHandler([this](const velk::platform::MethodCall& call) {
                calls.append(call.method);
                if (failing) {
                    return velk::platform::MethodReply::error(QStringLiteral("window-error"), QStringLiteral("no"));
                }
                if (call.method == QLatin1String("frame")) {
                    return velk::platform::MethodReply::success(frame);
                }
                if (call.method == QLatin1String("isMaximized")) {
                    return velk::platform::MethodReply::success(zoomed);
                }
                return velk::platform::MethodReply::success();
            });
        }
    }

    velk::platform::MethodChannel* appEnd() { return channel.appEnd(); }

    // The program tells the library about a zoom change.
    void reportZoom(const QVariant& value) { channel.hostEnd()->send(QStringLiteral("maximized"), value); }

    // Lets every call on its way arrive (each hop is one turn of the loop).
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }
};
