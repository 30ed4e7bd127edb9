#pragma once

// The options of the workspace's interactive chart: the eight values every
// host gives and the named options with their defaults. An immutable value:
// a host that changes anything builds a new one and hands it to the mounted
// chart, which compares old and new.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/documents/document.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/native_chart/studies/configuration.h"
// The settings dialog's header returns its menu through a QPointer.
#include <QMenu>

#include "workspace/ui/chart_panels/native_chart_settings.h"
#include "workspace/ui/native_live_positions/broker_position.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {
class NativeLayoutRepository;
class NativeMarketDrawingsRepository;
} // namespace velk::workspace

namespace velk::ui {

class NativeChartCandidateController;
class NativeCompanyChartData;
class NativeOrderBlock;

// One entry of a host's section of the compact chart menu.
struct NativeChartMenuAction {
    QString label;
    std::function<void()> action;
};

struct NativeChartActionSection {
    QString title;
    QList<NativeChartMenuAction> actions;
};

// The named options. Callbacks are plain functions; host views are held
// weakly, so a host that drops one leaves an empty slot, never a dangling one.
struct NativeChartCandidateOptions {
    QString login;
    QString server;
    bool liveData = false;
    bool realtimeAnalysis = false;
    std::optional<workspace::NativeChartIdentity> brokerScope;
    std::optional<QString> symbolName;
    NativeChartTemplatesLoad loadAppearanceTemplates;
    NativeChartTemplatesSave saveAppearanceTemplates;
    std::function<QCoro::Task<void>(double)> onCreatePriceAlert;
    int precision = 3;
    // None offers the built-in list and the rest of the catalogue.
    std::optional<QStringList> availableStudyNames;
    std::shared_ptr<const NativeCompanyChartData> companyData;
    bool showTitle = true;
    QPointer<QWidget> mobileMarketControls;
    std::function<void()> onCompanyIndicators;
    std::function<void()> onShowChartAlerts;
    QList<NativeChartActionSection> mobileChartSections;
    QList<QPointer<QWidget>> leadingActions;
    QList<NativeBrokerPosition> brokerPositions;
    bool brokerInteractionEnabled = true;
    std::function<void(const NativeProtectionReview&)> onReviewProtection;
    std::function<void(const NativeBrokerPosition&)> onReviewClose;
    std::function<void(const NativeBrokerPosition&)> onReviewEdit;
    std::function<void(const NativeBrokerPosition&)> onPositionSelected;
    std::optional<NativeProtectionDraft> brokerDraft;
    // Owned by the host, which keeps it alive while any chart it built lives.
    NativeChartCandidateController* controller = nullptr;
    // Compared by object: a new repository reopens the session it feeds.
    std::shared_ptr<workspace::NativeLayoutRepository> layoutRepository;
    std::shared_ptr<workspace::NativeMarketDrawingsRepository> marketDrawings;
    std::function<QCoro::Task<bool>(double)> onGoToTime;
    std::function<void(const workspace::NativeChartTimeRange&)> onVisibleRangeChanged;
    std::optional<workspace::NativeChartAppearance> initialAppearance;
    QList<workspace::NativeStudyConfiguration> initialStudyConfigurations;
    std::shared_ptr<const QList<NativeOrderBlock>> orderBlocks;
    std::shared_ptr<const workspace::NativePositionPlan> positionPlan;
    std::shared_ptr<const workspace::NativeVolumeProfile> profile;
    std::shared_ptr<const workspace::NativeProfileAppearance> profileAppearance;
    bool showLabels = true;
    std::function<void(const workspace::NativeChartDocumentRef&)> onDocumentChanged;
    std::function<void(qsizetype)> onPickReplayBar;
    std::optional<QDateTime> replayClock;
    std::shared_ptr<const workspace::NativeReplayPosition> replayPosition;
    // The text the painters key their caches of derived bar data with.
    QString dataKey;
};

class NativeChartCandidate {
public:
    // Builds the chart identity (and fails with its ChartArgumentError), then
    // throws ChartArgumentError "A broker overlay must match this exact chart
    // session" for a broker scope without a live scope or of another owner,
    // account, instrument, timeframe or session, and "Exact live chart
    // session/login/server required" for live data without a live scope.
    NativeChartCandidate(workspace::BarList bars, QString owner, QString accountId, QString dataRevision, bool dark,
                         QString instrument, QString timeframe, QString session,
                         NativeChartCandidateOptions options = {});

    const workspace::BarList& bars() const { return _bars; }
    const QString& owner() const { return _owner; }
    const QString& accountId() const { return _accountId; }
    const QString& dataRevision() const { return _dataRevision; }
    bool dark() const { return _dark; }
    const QString& instrument() const { return _instrument; }
    const QString& timeframe() const { return _timeframe; }
    const QString& session() const { return _session; }
    const NativeChartCandidateOptions& options() const { return _options; }
    // Owner, account, instrument, timeframe, session, login and server.
    const workspace::NativeChartIdentity& identity() const { return _identity; }

    // The same chart with other bars under another revision.
    NativeChartCandidate withBars(workspace::BarList bars, QString dataRevision) const;

private:
    workspace::BarList _bars;
    QString _owner;
    QString _accountId;
    QString _dataRevision;
    bool _dark;
    QString _instrument;
    QString _timeframe;
    QString _session;
    NativeChartCandidateOptions _options;
    workspace::NativeChartIdentity _identity;
};

} // namespace velk::ui
