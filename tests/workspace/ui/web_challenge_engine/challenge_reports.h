#pragma once

// Shared by the smoke tests of the browser engine's verification page.

#include "workspace/ui/web_challenge/challenge_web_view.h"

#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QWebEnginePage>

namespace velk::testing {

// What a verification view reported, in order.
struct ChallengeReports {
    QStringList tokens;
    QList<ui::ChallengeFailure> failures;

    ui::ChallengeEvents events()
    {
        return ui::ChallengeEvents{[this](const QString& token) { tokens << token; },
                                   [this](const ui::ChallengeFailure& failure) { failures << failure; }};
    }
};

// Whether the browser engine can load a page here at all.
inline bool webEngineStarts()
{
    QWebEnginePage probe;
    QSignalSpy finished(&probe, &QWebEnginePage::loadFinished);
    probe.setHtml(QStringLiteral("<html><body></body></html>"));
    return finished.wait(20'000);
}

} // namespace velk::testing
