#pragma once

// A verification page without a browser: the engine the sign-in form finds in
// its scope opens these, and a test posts channel messages or load failures
// through them. Messages pass the rules the form handed over, as the real
// engine applies them.

#include "workspace/ui/web_challenge/challenge_web_view.h"

#include <QPointer>

#include <memory>
#include <stdexcept>
#include <vector>

namespace velk::testing {

class FakeVerificationView final : public ui::ChallengeWebView {
public:
    FakeVerificationView(ui::ChallengeRules rules, ui::ChallengeEvents events)
        : rules(std::move(rules)), _events(std::move(events))
    {
        setObjectName(QStringLiteral("fake-verification-view"));
    }

    QUrl currentUrl() const override { return shown; }

    // A message on the page's channel.
    void post(const QString& message) const
    {
        if (rules.verificationPage(currentUrl()) && rules.token(message))
            _events.onToken(message);
    }
    void failToLoad() const { _events.onFailure(ui::ChallengeFailure{-105, QStringLiteral("DnsErrorDomain"), false}); }

    ui::ChallengeRules rules;
    // The main frame's address; the verification page until a test moves it.
    QUrl shown = rules.pageUrl;

private:
    ui::ChallengeEvents _events;
};

class FakeVerificationEngine {
public:
    int opened = 0;
    bool failStart = false;
    std::vector<QPointer<FakeVerificationView>> views;

    ui::ChallengeEngine engine()
    {
        return [this](ui::ChallengeRules rules, ui::ChallengeEvents events) {
            return open(this, std::move(rules), std::move(events));
        };
    }
    FakeVerificationView* last() const { return views.empty() ? nullptr : views.back().data(); }

private:
    static QCoro::Task<std::unique_ptr<ui::ChallengeWebView>> open(FakeVerificationEngine* engine,
                                                                   ui::ChallengeRules rules,
                                                                   ui::ChallengeEvents events)
    {
        ++engine->opened;
        if (engine->failStart)
            throw std::runtime_error("the page could not be requested");
        auto view = std::make_unique<FakeVerificationView>(std::move(rules), std::move(events));
        engine->views.emplace_back(view.get());
        co_return std::unique_ptr<ui::ChallengeWebView>(std::move(view));
    }
};

} // namespace velk::testing
