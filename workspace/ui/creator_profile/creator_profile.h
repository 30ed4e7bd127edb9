#pragma once

// The member's own profile view. Given an account settings card (the account
// tools page gives one for an approved member) it is the member's own account
// overview, fed from the store and the feed; without one it shows the given
// private account settings.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class AccountOverview;

struct NativeCreatorProfileOptions {
    // The private account settings shown without a settings card; the view takes them.
    QList<QWidget*> privateSettings;
    Json member = Json::object();
    // The "account-slots" data; none while unread.
    std::optional<Json> summary;
    // The account settings card (owned by the host).
    QPointer<QWidget> settings;
    std::function<void(const QString& route)> openRoute;
    bool ownPage = false;
    // Closes the page; none when there is nowhere to go back to.
    std::function<void()> back;
    // Reloads what the host shows.
    std::function<QCoro::Task<void>()> refresh;
    QString status;
};

class NativeCreatorProfile final : public QWidget {
    Q_OBJECT
public:
    static inline const QString feedPath = QStringLiteral("/api/quenzar-feed");
    static inline const QString profilePath = QStringLiteral("/api/custom-velk");

    NativeCreatorProfile(workspace::VelkStore* store, NativeCreatorProfileOptions options, QWidget* parent = nullptr);

    // The host's rebuild with new inputs.
    void setOptions(NativeCreatorProfileOptions options);

    // The own account overview (with a settings card), else none.
    AccountOverview* overview() const;
    QWidget* privateSettings() const { return _private; }
    QPushButton* backButton() const { return _back; }
    QPushButton* refreshButton() const { return _refresh; }

    // The profile read (GET /api/custom-velk, view "profile").
    QCoro::Task<void> readProfile();

private:
    void sync();

    QPointer<workspace::VelkStore> _store;
    NativeCreatorProfileOptions _options;
    Json _profile = Json::object();
    bool _profileLoaded = false;
    QString _profileError;
    bool _readingProfile = false;
    QVBoxLayout* _column;
    QPushButton* _back;
    QPushButton* _refresh;
    QPointer<AccountOverview> _overview;
    QPointer<QWidget> _private;
};

} // namespace velk::ui
