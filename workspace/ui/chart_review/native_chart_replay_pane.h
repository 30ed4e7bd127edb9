#pragma once

// The bar-replay screen that the chart terminal shows in place of its live
// chart: pick a start candle, reveal the following ones by hand or on a timer,
// trade a practice position against them and see the maker's indicators as
// they stood at the revealed candle. The practice position lives only in the
// replay object; nothing here reaches a broker or the service.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace velk::platform {
class AppLifecycle;
class Clock;
class TimerFactory;
class Timer;
} // namespace velk::platform

namespace velk::ui {

class NativeChartCandidateView;
class NativeCompanyChartData;

using NativeReplayIndicatorData = std::shared_ptr<const NativeCompanyChartData>;
// (known-before UTC seconds, revealed candles) to the maker's indicator data,
// or null when there is none for that window.
using NativeReplayIndicatorsLoad =
    std::function<QCoro::Task<NativeReplayIndicatorData>(qint64 before, workspace::BarList bars)>;

struct NativeChartReplayPaneInputs {
    std::shared_ptr<workspace::NativeChartReplay> replay;
    workspace::NativeChartIdentity identity;
    bool dark = false;
    std::function<void()> onExit;
    // Taken once, when the pane is created.
    std::optional<workspace::NativeChartAppearance> initialAppearance;
    QList<workspace::NativeStudyConfiguration> initialStudies;
    NativeReplayIndicatorsLoad replayIndicators;
};

struct NativeChartReplayPaneServices {
    // Throttles indicator loads and drives the chart's clock; must outlive the pane.
    const platform::Clock* clock = nullptr;
    // Source of the play timer and the deferred load timer.
    platform::TimerFactory* timers = nullptr;
    // Any state but resumed pauses playback.
    platform::AppLifecycle* lifecycle = nullptr;
};

class NativeChartReplayPane : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype indicatorCacheSize = 8;
    static constexpr qint64 indicatorThrottleMs = 2000;
    static constexpr double speeds[] = {0.5, 1, 2, 4};

    NativeChartReplayPane(NativeChartReplayPaneInputs inputs, NativeChartReplayPaneServices services,
                          QWidget* parent = nullptr);
    ~NativeChartReplayPane() override;

    // The terminal's new inputs; the initial appearance is not taken again.
    void setInputs(NativeChartReplayPaneInputs inputs);

    bool picking() const;
    bool playing() const { return _playTimer != nullptr; }
    double speed() const { return _speed; }
    int precision() const;
    QString quoteCurrency() const;
    // The selected candle's open time in the appearance's zone and formats.
    QString candleTimeText() const;
    const workspace::NativeChartAppearance& appearance() const { return _appearance; }
    const std::optional<QString>& errorText() const { return _error; }
    const NativeReplayIndicatorData& shownIndicators() const { return _shown; }
    std::optional<qsizetype> shownIndex() const { return _shownIndex; }
    QList<qsizetype> cachedIndexes() const;
    // The chart handed to the chart view on the last rebuild.
    const NativeChartCandidate& chart() const { return *_chart; }
    NativeChartCandidateView* chartView() const { return _chartView; }

    // The member's actions, as the controls trigger them.
    void choose(qsizetype index);
    void selectCandle();
    void keepCandle();
    void play();
    void pause();
    void togglePlay();
    void step(bool keepPlaying = false);
    void setSpeed(double speed);
    void order(workspace::NativeReplaySide side);
    void applyProtection();
    void closePosition();

    static QString signedAmount(double amount);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct NativeReplayPaneLoad;

    void rebuild();
    void syncIndicators();
    void startLoad(qsizetype index, qint64 before);
    void loadAnswered(qsizetype index, NativeReplayIndicatorData data);
    void stopTimer();
    QString indicatorNote() const;
    QString progressText() const;
    QString equityText() const;
    QString positionText() const;
    QString priceText(double price) const;
    NativeChartCandidate buildChart();
    void practice(const std::function<void()>& action);

    NativeChartReplayPaneInputs _inputs;
    NativeChartReplayPaneServices _services;
    NativeChartCandidateController _controller;
    workspace::NativeChartAppearance _appearance;
    std::unique_ptr<platform::Timer> _playTimer;
    std::unique_ptr<platform::Timer> _deferredTimer;
    double _speed = 1;
    std::optional<QString> _error;
    bool _pickingFlag = false;
    NativeReplayIndicatorData _shown;
    std::optional<qsizetype> _shownIndex;
    std::optional<qsizetype> _failedIndex;
    bool _loading = false;
    std::optional<qint64> _lastLoadStart;
    QList<QPair<qsizetype, NativeReplayIndicatorData>> _cache;
    std::optional<NativeChartCandidate> _chart;

    QLabel* _progress = nullptr;
    QScrollArea* _controls = nullptr;
    QPushButton* _keep = nullptr;
    QToolButton* _playButton = nullptr;
    QToolButton* _stepButton = nullptr;
    QComboBox* _speedMenu = nullptr;
    QPushButton* _selectButton = nullptr;
    QLabel* _practiceOnly = nullptr;
    NativeChartCandidateView* _chartView = nullptr;
    QLabel* _equity = nullptr;
    QLabel* _position = nullptr;
    QScrollArea* _tradeRow = nullptr;
    QPushButton* _buy = nullptr;
    QPushButton* _sell = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _apply = nullptr;
    QWidget* _unitsBox = nullptr;
    QLineEdit* _units = nullptr;
    QLineEdit* _stop = nullptr;
    QLineEdit* _target = nullptr;
    QLabel* _errorLine = nullptr;
};

} // namespace velk::ui
