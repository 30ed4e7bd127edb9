#pragma once

// The verification page of a sign-in form in an embedded web view, as the
// account app and the workspace both use it. The form knows nothing of the
// browser engine: it asks an opener for a view, under rules of its own, and
// hears back through two callbacks. The engine's opener is handed down the
// widget tree (ChallengeEngineScope) or given to the form directly; tests hand
// in their own views through the same parameter.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace velk::ui {

// A web resource error of the verification page.
struct ChallengeFailure {
    int code = 0;                // the engine's numeric error code
    std::optional<QString> type; // the name of the engine's error kind, when known
    bool processTerminated = false; // the web content process ended

    bool operator==(const ChallengeFailure&) const = default;
};

// The two callbacks of one verification web view. Both run on the UI thread.
struct ChallengeEvents {
    // An accepted token from the verification page; "" withdraws it.
    std::function<void(const QString& token)> onToken;
    std::function<void(const ChallengeFailure& failure)> onFailure;
};

// What one form allows its verification page. Every rule must be set.
struct ChallengeRules {
    // The page the view loads.
    QUrl pageUrl;
    // Whether a frame may navigate to the address.
    std::function<bool(const QUrl& url, bool mainFrame)> navigation;
    // Whether the main frame shows the verification page itself: channel
    // messages are heard only then.
    std::function<bool(const QUrl& url)> verificationPage;
    // Whether a channel message is a token (the empty text withdraws one).
    std::function<bool(const QString& message)> token;
};

// The verification page in a web view. The opener that made it reports
// through the events it was given; the view itself only shows the page.
class ChallengeWebView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The address the main frame shows now.
    virtual QUrl currentUrl() const = 0;
};

// Opens the verification page in a new web view under the rules. Fails
// (throws) when the page cannot be requested.
using ChallengeEngine =
    std::function<QCoro::Task<std::unique_ptr<ChallengeWebView>>(ChallengeRules rules, ChallengeEvents events)>;

// The box a form shows its verification view in: `height` high, with a
// centred progress indicator until a view is placed.
struct ChallengeBox {
    QWidget* box = nullptr;
    QVBoxLayout* layout = nullptr;
    QWidget* progress = nullptr;
};
ChallengeBox makeChallengeBox(QWidget* parent, int height);

// Puts a freshly opened view into a form's verification box (the box's layout
// holds only the view and a progress indicator) and keeps it in `shown`.
void placeChallengeView(QPointer<ChallengeWebView>& shown, std::unique_ptr<ChallengeWebView> view, QWidget* box,
                        QBoxLayout* layout);
// Takes the shown view out of the box and deletes it once control is back in
// the event loop: it may be reporting from inside one of its own signals.
void retireChallengeView(QPointer<ChallengeWebView>& shown, QBoxLayout* layout);

// Hands the browser engine's opener down the widget tree: made with its host
// widget as the QObject parent, found from every widget below it. The program
// attaches the one real engine near its root; a form that finds none cannot
// start its verification.
class ChallengeEngineScope final : public QObject {
    Q_OBJECT
public:
    ChallengeEngineScope(QWidget* host, ChallengeEngine engine);

    const ChallengeEngine& engine() const { return _engine; }

    // The nearest scope above the widget (the widget included), or none.
    static ChallengeEngineScope* of(const QWidget* widget);

private:
    ChallengeEngine _engine;
};

} // namespace velk::ui
