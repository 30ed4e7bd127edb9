/*
 * Runs a connection check on request for one login and server, and lists the durations that come
 * back. A click on the button starts the coroutine check(), which marks the panel busy, awaits the
 * reply, keeps it in _result or a message in _error, and ends in rebuild(). rebuild() draws the
 * widgets from _checking, _error and _result, so a change to one of these shows once it has run.
 * Since the panel, the API object or the selected account can change during the wait, check()
 * tests all three again before it stores anything.
 */
#include "workspace/ui/execution_timing/execution_timing.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString timingPath = QStringLiteral("/api/trading");

QString timingAccountChanged()
{
    return QStringLiteral("Account changed. Reopen connection timing.");
}

// The key becomes the object name. The stage lines all pass the same key, so that name can stand
// for several labels at once. Wrapping lets the long sentences fit a narrow panel.
QLabel* timingLine(const QString& text, const QString& key, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole::bodyMedium);
    return label;
}

} // namespace

// The server is part of the key because the same login can exist on two servers: 1001 on A gives
// "1001|A", on B "1001|B".
QString executionTimingKey(const QString& login, const QString& server)
{
    return login + QLatin1Char('|') + server;
}

ExecutionTimingPanel::ExecutionTimingPanel(workspace::VelkApi& api, const QString& login, const QString& server,
                                           QWidget* parent)
    : QWidget(parent), _api(&api), _login(login), _server(server)
{
    setObjectName(QStringLiteral("execution-timing"));
    auto* intro = timingLine(QStringLiteral("Read-only connection check. Sends no order and does not measure broker fills."),
                             QStringLiteral("execution-timing-intro"), nullptr);
    setTextRole(intro, TextRole::bodySmall);
    _button = new QPushButton(QStringLiteral("Check connection timing"));
    _button->setObjectName(QStringLiteral("execution-timing-check"));
    // Keeps the Enter key in a surrounding dialog from pressing this button.
    _button->setAutoDefault(false);
    setButtonKind(_button, ButtonKind::text);
    // The returned task is dropped here. The coroutine starts at once and runs on by itself, so it
    // can outlast both the click and the panel.
    connect(_button, &QPushButton::clicked, this, [this] { check(); });
    _errorLabel = timingLine(QString(), QStringLiteral("execution-timing-error"), nullptr);
    _resultBox = new QWidget;
    _resultBox->setObjectName(QStringLiteral("execution-timing-result"));
    _resultLayout = new QVBoxLayout(_resultBox);
    _resultLayout->setContentsMargins(0, 0, 0, 0);
    _resultLayout->setSpacing(4);

    auto* title = plainLabel(QStringLiteral("Execution timing"));
    setTextRole(title, TextRole::titleSmall);
    VelkExpansionTileOptions options;
    options.key = QStringLiteral("execution-timing");
    options.childrenPadding = QMargins(16, 0, 16, 12);
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(_button);
    buttonLayout->addStretch(1);
    _tile = new VelkExpansionTile(title, {intro, buttonRow, _errorLabel, _resultBox}, options, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_tile);
    rebuild();
}

QCoro::Task<void> ExecutionTimingPanel::check()
{
    // _checking is set before the first co_await, so a second click during the wait ends here.
    if (_checking || !_api) {
        co_return;
    }
    // After the co_await the panel may be gone, and touching a member would then be invalid. These
    // guarded pointers live in the coroutine itself and turn null when their object is destroyed.
    QPointer<ExecutionTimingPanel> self(this);
    QPointer<workspace::VelkApi> api = _api;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString account = api->accountId();
    _checking = true;
    // Only the old message is cleared. The previous _result stays on show during the new check,
    // and also after it if the check fails.
    _error.clear();
    rebuild();

    std::optional<QString> failure;
    try {
        QCoro::Task<Json> reading = api->get(timingPath, {{QStringLiteral("mode"), QStringLiteral("timing")}});
        Json reply = co_await std::move(reading);
        // Read before the reply is examined, so that the checks below do not count towards the
        // time.
        const qint64 clientMs = stopwatch.elapsed();
        // If the account was switched during the wait, the reply is dropped without a message; a
        // panel that still exists just gets its button back.
        if (!self || !api || api->accountId() != account) {
            if (self) {
                _checking = false;
                rebuild();
            }
            co_return;
        }
        const Json& probe = models::field(reply, "probe");
        // A reply of another connection must never pass for this account's timing.
        if (models::textValue(probe, "login", QString()) != _login
            || models::textValue(probe, "server", QString()) != _server || !models::isTrue(probe, "readOnly")) {
            // Caught below in this same function and shown as the error. A panel for login 1001
            // that receives a probe for 1002 ends here and keeps its earlier result.
            throw workspace::VelkApiError(timingAccountChanged(), 0);
        }
        // probe may refer into reply, so it must not be read after this move.
        reply = models::object(std::move(reply));
        reply["clientMs"] = clientMs;
        _result = std::move(reply);
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A failed request jumps past the check inside the try block, so the panel has to be tested
    // again before its members are used.
    if (!self) {
        co_return;
    }
    // A failure that belongs to an account no longer selected is not shown, but the busy state
    // below is cleared in either case.
    if (failure && api && api->accountId() == account) {
        _error = *failure;
    }
    _checking = false;
    rebuild();
}

void ExecutionTimingPanel::rebuild()
{
    _button->setText(_checking ? QStringLiteral("Checking connection…") : QStringLiteral("Check connection timing"));
    _button->setEnabled(!_checking);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    setTextColour(_errorLabel, themeOf(this).scheme.error);

    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. Without this, each check would add its lines below the old ones.
    while (QLayoutItem* item = _resultLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // _result starts as an empty object, so the box stays hidden until a first reply has been
    // accepted.
    _resultBox->setVisible(!_result.empty());
    if (_result.empty()) {
        return;
    }
    const Json& probe = models::field(_result, "probe");
    _resultLayout->addWidget(timingLine(models::textValue(_result, "clientMs")
                                            + QStringLiteral(" ms · this device → native connector → this device"),
                                        QStringLiteral("execution-timing-client"), _resultBox));
    _resultLayout->addWidget(timingLine(QStringLiteral("Native round trip ")
                                            + models::textValue(probe, "nativeRoundTripMs") + QStringLiteral(" ms"),
                                        QStringLiteral("execution-timing-native"), _resultBox));
    // The service's spans overlap one another and the native round trip, so
    // they are listed as given and never added up.
    for (const Json& stage : models::objects(models::field(_result, "_timing"), "stages")) {
        _resultLayout->addWidget(timingLine(models::textValue(stage, "name") + QStringLiteral(": ")
                                                + models::textValue(stage, "ms") + QStringLiteral(" ms"),
                                            QStringLiteral("execution-timing-stage"), _resultBox));
    }
    QLabel* note = timingLine(
        QStringLiteral("Each duration uses one monotonic clock. Server spans overlap the native round trip; do not add them."),
        QStringLiteral("execution-timing-note"), _resultBox);
    setTextRole(note, TextRole::bodySmall);
    _resultLayout->addWidget(note);
}

} // namespace velk::ui

#include "moc_execution_timing.cpp"
