#pragma once

// The member's affiliate programme ("/app/affiliates"): the application and
// its status, the coupon, commission totals and the next payout, the broker
// sign-up links, the earnings, and the way to the payout bank details. All
// figures come from the service; the page only sums and formats them.

#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class TimerFactory;
class UrlOpener;
} // namespace velk::platform

namespace velk::workspace {
class VelkApi;
}

namespace velk::ui {
class PresetFileDialogs;
class RefreshList;
class TextClipboard;
} // namespace velk::ui

namespace velk::ui::affiliates {

// What the page reaches outside itself; the program's own for each left none.
struct AffiliatesPageServices {
    TextClipboard* clipboard = nullptr;
    // The program's opener above the page when none.
    platform::UrlOpener* opener = nullptr;
    // Times the page's brief messages.
    platform::TimerFactory* timers = nullptr;
    // The bank details page's file dialog.
    PresetFileDialogs* files = nullptr;
};

class AffiliatesPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 820;

    // Reads the programme at once.
    explicit AffiliatesPage(workspace::VelkApi& api, AffiliatesPageServices services = {}, QWidget* parent = nullptr);
    ~AffiliatesPage() override;

    workspace::VelkApi* api() const { return _api; }
    bool busy() const { return _busy; }
    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }
    RefreshList* list() const { return _list; }

    // Reads the programme, or POSTs `action` ("apply", "generate") and shows
    // the reply; dropped while a read runs.
    QCoro::Task<void> load(QString action = {});

    // For a workspace without a member (the sample): the page says in one
    // sentence that it needs a signed-in account, reads nothing more and
    // offers no refresh that could not succeed.
    void showSignInNeeded();
    static inline const QString signInSentence =
        QStringLiteral("Sign in to see your coupon, commissions and payouts.");

protected:
    void applyTheme() override;

private:
    void rebuild();
    void copy(const QString& text, const QString& label);
    void openBroker(const QString& link);
    void openBankDetails();
    void addSections(QVBoxLayout* column);

    QPointer<workspace::VelkApi> _api;
    AffiliatesPageServices _services;
    std::unique_ptr<TextClipboard> _ownClipboard;
    std::optional<Json> _data;
    std::optional<QString> _error;
    bool _busy = false;
    bool _signInNeeded = false;
    bool _built = false;

    RefreshList* _list = nullptr;
    QWidget* _content = nullptr;
};

} // namespace velk::ui::affiliates
