#pragma once

// A self-contained trade-planning screen over fictional candles: the chart
// with two demonstration order zones, a long/short plan drawn from five text
// fields with its risk figures, and a volume profile worked out from
// fictional one-minute bars. Every value is computed here; nothing is stored,
// ordered or sent, and profile preferences end with the screen.

#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/profiles/profile_controller.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/ui/chart_review/planning_review_model.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace velk::platform {
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class NativeChartCandidateView;
class ToggleSwitch;

struct NativeChartPlanningReviewServices {
    // The chart's clock and timers; both must outlive the review.
    const platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
};

class NativeChartPlanningReview : public QWidget {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 800;
    static constexpr int panelWidth = 320;
    static constexpr int wideFieldWidth = 128;
    static constexpr int narrowFieldWidth = 158;

    // The bar lists are compared by identity when replaced, so a host keeps
    // one pointer per list for as long as the data is the same. `bars` holds
    // at least one bar (ChartArgumentError otherwise).
    NativeChartPlanningReview(std::shared_ptr<const workspace::BarList> bars, bool dark,
                              std::shared_ptr<const workspace::BarList> lowerBars, qint64 lowerBarInterval,
                              NativeChartPlanningReviewServices services, QWidget* parent = nullptr);
    ~NativeChartPlanningReview() override;

    // The host's new inputs. Another bar list or lower-bar list (another
    // object, whatever its content) starts a new profile controller under
    // the next fixture revision with the previous settings.
    void setInputs(std::shared_ptr<const workspace::BarList> bars, bool dark,
                   std::shared_ptr<const workspace::BarList> lowerBars, qint64 lowerBarInterval);

    static const workspace::NativeChartIdentity& identity();
    static qint64 interval();
    // The first bar's time to the last bar's time plus the interval − 1 s.
    workspace::NativeChartTimeRange bounds() const;
    int fixtureRevision() const { return _fixtureRevision; }
    QString dataRevision() const;
    qint64 lowerBarInterval() const { return _lowerBarInterval; }
    workspace::NativePlanSide side() const { return _side; }
    bool narrow() const { return _narrow; }
    bool showProfile() const { return _showProfile; }
    bool showLabels() const { return _showLabels; }
    const std::optional<workspace::NativeChartTimeRange>& visibleRange() const { return _visibleRange; }
    // The plan and its figures of the last rebuild; none while the texts are invalid.
    const std::optional<PlanningReviewFigures>& figures() const { return _figures; }
    workspace::NativeProfileController& profiles() const { return *_profiles; }
    // The chart handed to the chart view on the last rebuild.
    const NativeChartCandidate& chart() const { return *_chart; }
    NativeChartCandidateView* chartView() const { return _chartView; }
    QWidget* panel() const;

    // The member's actions, as the controls trigger them.
    void chooseSide(workspace::NativePlanSide side);
    void visibleRangeChanged(workspace::NativeChartTimeRange range);
    void setShowProfile(bool on);
    void setShowLabels(bool on);
    // Opens the profile settings panel; completes once it has closed and its
    // result has been applied or dropped.
    QCoro::Task<void> editProfile();

    // The settings line: "Visible range · 24 rows · 70% value area".
    static QString settingsText(const workspace::NativeProfileSettings& settings);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct NativePlanningReviewEdit;

    void buildPanel();
    void rebuild();
    void updateLayout();
    void updateProfileStatus();
    std::unique_ptr<workspace::NativeProfileController> createProfiles();
    NativeChartCandidate buildChart();

    std::shared_ptr<const workspace::BarList> _bars;
    bool _dark;
    std::shared_ptr<const workspace::BarList> _lowerBars;
    qint64 _lowerBarInterval;
    NativeChartPlanningReviewServices _services;

    workspace::NativePlanSide _side = workspace::NativePlanSide::long_;
    std::unique_ptr<workspace::NativeProfileController> _profiles;
    std::optional<workspace::NativeChartTimeRange> _visibleRange;
    bool _replacing = false;
    int _fixtureRevision = 0;
    bool _showProfile = true;
    bool _showLabels = true;
    bool _narrow = false;
    std::optional<PlanningReviewFigures> _figures;
    std::optional<NativeChartCandidate> _chart;

    NativeChartCandidateView* _chartView = nullptr;
    QScrollArea* _panel = nullptr;
    QPushButton* _long = nullptr;
    QPushButton* _short = nullptr;
    QList<QWidget*> _fieldBoxes;
    QLineEdit* _entry = nullptr;
    QLineEdit* _stop = nullptr;
    QLineEdit* _target = nullptr;
    QLineEdit* _equity = nullptr;
    QLineEdit* _risk = nullptr;
    QLabel* _planError = nullptr;
    QWidget* _figureBox = nullptr;
    QLabel* _rewardToRisk = nullptr;
    QLabel* _stopFigure = nullptr;
    QLabel* _targetFigure = nullptr;
    QLabel* _quantity = nullptr;
    QLabel* _money = nullptr;
    QLabel* _settingsLine = nullptr;
    QLabel* _status = nullptr;
    QWidget* _placeholder = nullptr;
    QPushButton* _retry = nullptr;
    QPushButton* _settingsButton = nullptr;
    ToggleSwitch* _profileSwitch = nullptr;
    ToggleSwitch* _labelsSwitch = nullptr;
};

} // namespace velk::ui
