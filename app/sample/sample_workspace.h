#pragma once

// The offline sample workspace: a complete workspace store over stand-ins
// that never reach the network, the keychain or the device's research cache,
// switched into sample mode so that every read is answered from the canned
// preview data, and shown in the classic workspace shell under a banner that
// names the sample. Everything it holds ends with it.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/ui/chart_review/native_chart_planning_review.h"
#include "workspace/ui/chrome/velk_window.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace velk::platform {
class AppLifecycle;
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class MemberActivity;
class SampleNetworkBlocked;
class StoreActivitySource;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {
class Navigator;
class OriginalVelkShell;
} // namespace velk::ui

namespace velk::app {

// Device preferences that live in memory only: one JSON object, empty at
// first. An appearance chosen in the sample lasts as long as the sample.
class SampleMemoryPreferences final : public workspace::DevicePreferences {
public:
    QCoro::Task<Json> read() override;
    QCoro::Task<void> write(Json preferences) override;

    const Json& value() const { return _value; }

private:
    Json _value = Json::object();
};

// A research cache that keeps nothing and touches nothing: the device's stored
// reports are neither read, written nor deleted by the sample.
class SampleMemoryResearch final : public workspace::ResearchCache {
public:
    using workspace::ResearchCache::ResearchCache;

    QCoro::Task<std::optional<Json>> read(QString owner, QString market, QString frame) override;
    QCoro::Task<void> write(QString owner, QString market, QString frame, Json inputs, Json result) override;
    QCoro::Task<void> clear() override;
};

// What the sample is built with besides its configuration and exit action;
// every pointee outlives the sample.
struct SampleWorkspaceServices {
    platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    // May be null.
    platform::AppLifecycle* lifecycle = nullptr;
    // The window chrome's client, for the shell's header; may be null.
    QPointer<ui::VelkWindow> window;
    // The application-support folder (where the real research cache would live).
    std::function<QString()> applicationSupport;
};

// "About this sample": what the sample shows and what it cannot verify.
class SampleCoveragePage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("About this sample");

    explicit SampleCoveragePage(QWidget* parent = nullptr);

    QToolButton* backButton() const { return _back; }
    // The headings and paragraphs in order.
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _back = nullptr;
    QList<QLabel*> _texts;
};

// The page the banner's "Chart" opens: the trade planning review over the
// sample's fictional bars.
class SampleChartPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Native chart · fictional data");

    SampleChartPage(bool dark, std::shared_ptr<const workspace::BarList> bars,
                    std::shared_ptr<const workspace::BarList> lowerBars, ui::NativeChartPlanningReviewServices services,
                    QWidget* parent = nullptr);

    QToolButton* backButton() const { return _back; }
    ui::NativeChartPlanningReview* review() const { return _review; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _back = nullptr;
    ui::NativeChartPlanningReview* _review = nullptr;
};

class SampleWorkspace final : public QWidget {
    Q_OBJECT
public:
    static inline const QString sampleWindowTitle = QStringLiteral("Quenzar · sample workspace");
    static inline const QString bannerTitle = QStringLiteral("Sample · fictional data");
    static inline const QString bannerSubtitle = QStringLiteral("No broker connection");

    // `config`: the decoded sample configuration; `exit` leaves the sample.
    SampleWorkspace(Json config, std::function<void()> exit, SampleWorkspaceServices services,
                    QWidget* parent = nullptr);
    // Disposes the store, which closes its client.
    ~SampleWorkspace() override;

    workspace::VelkStore& store() const { return *_store; }
    // The sample's member activity: no member, so nothing is read and the
    // notifications page says that notifications are getting ready.
    workspace::MemberActivity* activity() const { return _activity; }
    const std::shared_ptr<workspace::SampleNetworkBlocked>& client() const { return _client; }
    ui::Navigator* navigator() const { return _navigator; }
    ui::OriginalVelkShell* shell() const { return _shell; }
    QWidget* banner() const { return _banner; }
    QToolButton* coverageButton() const { return _coverage; }
    QPushButton* chartButton() const { return _chart; }
    QToolButton* exitButton() const { return _exitButton; }

    // Pushes the fictional chart page over whatever the sample shows.
    void openNativeChart();
    void openCoverage();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildBanner();
    void storeChanged();
    void restoreWindowTitle();

    std::function<void()> _exit;
    std::shared_ptr<workspace::SampleNetworkBlocked> _client;
    std::unique_ptr<workspace::VelkStore> _store;
    // Made when the host gives no lifecycle (a test's sample).
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
    std::unique_ptr<workspace::StoreActivitySource> _activitySource;
    workspace::MemberActivity* _activity = nullptr;
    // The fictional candles of the chart page, made once for the sample's life
    // so that every opening shows the same data.
    std::shared_ptr<const workspace::BarList> _reviewBars;
    std::shared_ptr<const workspace::BarList> _reviewLowerBars;
    ui::NativeChartPlanningReviewServices _reviewServices;
    bool _dark = false;
    QWidget* _banner = nullptr;
    QToolButton* _coverage = nullptr;
    QPushButton* _chart = nullptr;
    QToolButton* _exitButton = nullptr;
    ui::Navigator* _navigator = nullptr;
    ui::OriginalVelkShell* _shell = nullptr;
    // The window's title before the sample took it over, while it holds it.
    QPointer<QWidget> _titledWindow;
    QString _previousTitle;
};

} // namespace velk::app
