#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::app {

// A web resource error of the verification page.
struct ChallengeFailure {
    int code = 0;                // the engine's numeric error code
    std::optional<QString> type; // the name of the engine's error kind, when known
    bool processTerminated = false; // the web content process ended

    bool operator==(const ChallengeFailure&) const = default;
};

// The two callbacks of one verification web view. Both run on the UI thread.
struct ChallengeEvents {
    // An accepted token from the exact verification page; "" withdraws it.
    std::function<void(const QString& token)> onToken;
    std::function<void(const ChallengeFailure& failure)> onFailure;
};

// The verification page in a web view. The opener that made it reports
// through the events it was given; the view itself only shows the page.
class ChallengeWebView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The address the page shows now.
    virtual QUrl currentUrl() const = 0;
};

// Opens the verification page in a new web view. Fails (throws) when the page
// cannot be requested; the real one is the WebEngine adapter, tests hand in
// their own through the same parameter.
using ChallengeOpener = std::function<QCoro::Task<std::unique_ptr<ChallengeWebView>>(ChallengeEvents events)>;

} // namespace velk::app
