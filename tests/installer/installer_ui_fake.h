#pragma once

// Records what the installer shows and answers its questions as told.

#include "installer/installer_flow.h"
#include "installer/installer_system.h"

#include <QPointer>

#include <QList>
#include <QStringList>

namespace velk::testing {

struct RecordingInstallerUi final : installer::InstallerUi {
    struct Shown {
        QString title;
        QString text;
        QStringList buttons;
    };
    QList<Shown> shown;
    // The answer given to every alert.
    int answer = installer::InstallerUi::firstButton;
    bool ended = false;

    void alert(const QString& title, const QString& text, const QStringList& buttons,
               std::function<void(int)> answered) override
    {
        shown.append({title, text, buttons});
        answered(answer);
    }
    void message(const QString& title, const QString& text) override
    {
        shown.append({title, text, {QStringLiteral("OK")}});
        ended = true;
    }
    bool installing = false;
    void beginInstalling() override { installing = true; }
};

// Time that passes only when the test says so.
struct ManualClock final : installer::InstallerClock {
    struct Pending {
        qint64 at;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    qint64 now = 1'000'000;
    QList<Pending> pending;

    qint64 nowMs() const override { return now; }
    void after(int ms, QObject* context, std::function<void()> done) override
    {
        pending.append({now + ms, context, std::move(done)});
    }
    // Moves to the earliest timer and runs it; false when none is set.
    bool fireNext()
    {
        if (pending.isEmpty())
            return false;
        qsizetype earliest = 0;
        for (qsizetype i = 1; i < pending.size(); ++i)
            if (pending[i].at < pending[earliest].at)
                earliest = i;
        const Pending next = pending.takeAt(earliest);
        now = qMax(now, next.at);
        if (next.context)
            next.done();
        return true;
    }
};

} // namespace velk::testing
