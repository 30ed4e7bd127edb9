#pragma once

// The member's public identity in the workspace (the creator profile): a
// display name, a public handle, a bio, an avatar colour, public links, a
// photo and a cover. One page serves three uses, chosen by its inputs:
//  - with a handle, the read-only public view of that creator;
//  - without one but with an account settings card, the member's own account
//    overview, fed from here with the profile, its editor and the reads the
//    overview needs;
//  - otherwise the full creator page, drawn here.
// Editing happens in a panel ("Edit your public profile").

#include "workspace/core/models/json.h"
// QPointer needs the whole types.
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/creator_profile/creator_profile_editor.h"
#include "workspace/ui/creator_profile/creator_profile_page.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class AccountOverview;
class CreatorFullPage;
class CreatorProfileEditor;
class FeedFileChooser;
class TraderProfileHeader;

struct NativeCreatorProfileOptions {
    // The public view of the creator with this handle.
    std::optional<QString> handle;
    // The private account settings pieces of the full page; the view takes them.
    QList<QWidget*> privateSettings;
    Json member = Json::object();
    // The "account-slots" data; none while unread.
    std::optional<Json> summary;
    // The account settings card (owned by the host): with one, the own
    // profile is drawn by the account overview.
    QPointer<QWidget> settings;
    std::function<void(const QString& route)> openRoute;
    bool ownPage = false;
    // Closes the page; none when there is nowhere to go back to.
    std::function<void()> back;
    // Reloads what the host shows, besides the profile.
    std::function<QCoro::Task<void>()> refresh;
    // The host's notice, shown while the page has none of its own.
    QString status;
    // The editor's picture chooser; a file dialog when none.
    std::shared_ptr<FeedFileChooser> pictureChooser;
};

class NativeCreatorProfile final : public QWidget {
    Q_OBJECT
public:
    static inline const QString feedPath = QStringLiteral("/api/quenzar-feed");
    static inline const QString profilePath = QStringLiteral("/api/custom-velk");
    static inline const QString savedNotice = QStringLiteral("Public profile saved. Account details remain private.");

    NativeCreatorProfile(workspace::VelkStore* store, NativeCreatorProfileOptions options, QWidget* parent = nullptr);
    ~NativeCreatorProfile() override;

    // The host's rebuild with new inputs.
    void setOptions(NativeCreatorProfileOptions options);

    bool isPublic() const { return _options.handle.has_value(); }
    // State.
    const Json& data() const { return _data; }
    const Json& profile() const { return _profile; }
    bool loaded() const { return !_data.empty(); }
    QString error() const { return _error; }
    QString notice() const { return _notice; }
    bool showSettings() const { return _showSettings; }
    void setShowSettings(bool show);

    // What is shown now: the overview, the full page, or the public header.
    AccountOverview* overview() const;
    CreatorFullPage* fullPage() const;
    TraderProfileHeader* publicHeader() const;
    QLabel* publicError() const { return _publicError; }
    QWidget* privateSettings() const;
    QPushButton* backButton() const { return _back; }
    QPushButton* refreshButton() const { return _refresh; }
    // The open editor, none while closed.
    CreatorProfileEditor* editor() const;

    // Reads the profile (the public one of the handle, else the own one).
    // Only the newest read may change the state: a read that started before
    // another one ends without effect.
    QCoro::Task<void> load();
    // Opens the editor panel; ends when it has closed.
    QCoro::Task<void> edit();
    // `edit` as a button's action, for as long as the page lives.
    std::function<void()> editAction();
    // Pushes the public view of the handle as a workspace page.
    void viewPublic(const QString& handle);
    // Pushes the custom-indicator library page.
    void studio();

    // For the editor: a save has gone through.
    void saved();
    workspace::VelkStore* store() const { return _store; }
    const NativeCreatorProfileOptions& options() const { return _options; }
    // The name the editor starts from: the profile's, else the member's.
    QString editName() const;

private:
    friend class CreatorProfileEditor;

    void sync();
    void syncPublic();
    void syncOverview();
    void syncFullPage();
    void clearViews();

    QPointer<workspace::VelkStore> _store;
    NativeCreatorProfileOptions _options;
    Json _data = Json::object();
    Json _profile = Json::object();
    QString _error;
    QString _notice;
    bool _showSettings = false;
    quint64 _reads = 0;
    QVBoxLayout* _column;
    QPushButton* _back;
    QPushButton* _refresh;
    QPointer<AccountOverview> _overview;
    QPointer<CreatorFullPage> _full;
    QPointer<TraderProfileHeader> _header;
    QLabel* _publicError = nullptr;
    QPointer<CreatorProfileEditor> _editor;
};

} // namespace velk::ui
