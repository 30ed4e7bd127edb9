#pragma once

// The settings panel of a volume profile: its time range, rows, value area and
// look. It edits a draft, validates it only on Apply and closes with the new
// settings; Cancel or the panel's close button closes it without any. It
// stores nothing. The title says what it is for: chart analysis, no orders.

#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::ui {

class NativeDrawingSlider;
class ToggleSwitch;

// The one sentence every refused Apply shows.
extern const QString nativeProfileSettingsFailure;

class NativeProfileSettingsPanel : public QWidget {
    Q_OBJECT

public:
    using Result = std::optional<workspace::NativeProfileSettings>;

    // The panel's edit state.
    struct Edit {
        QString rows;
        QString valueArea;
        QString start;
        QString end;
        QString upColor;
        QString downColor;
        QString levelColor;
        workspace::NativeProfileRangeMode mode = workspace::NativeProfileRangeMode::visible;
        workspace::NativeProfilePlacement placement = workspace::NativeProfilePlacement::right;
        workspace::NativeProfileDisplay display = workspace::NativeProfileDisplay::upDown;
        workspace::NativeProfileLineStyle lineStyle = workspace::NativeProfileLineStyle::solid;
        double width = 0.25;
        double opacity = 0.3;
        double lineWidth = 1.5;
        bool showPoc = true;
        bool showValueArea = true;
        bool showLabels = true;
        std::optional<QString> error;
    };

    // `bounds` stands in for a start or end of 0 and is the range of the
    // visible mode. `onClose` gets the applied settings, or none on Cancel.
    NativeProfileSettingsPanel(workspace::NativeProfileSettings settings, workspace::NativeChartTimeRange bounds,
                               std::function<void(Result)> onClose, QWidget* parent = nullptr);
    ~NativeProfileSettingsPanel() override;

    // The panel builder: the panel closes with a Result in a QVariant, or
    // without a value.
    static VelkPanelBuilder builder(workspace::NativeProfileSettings settings, workspace::NativeChartTimeRange bounds);

    // UTC seconds as "YYYY-MM-DDTHH:MM:SS.000Z".
    static QString stamp(qint64 seconds);

    const Edit& edit() const { return _edit; }

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QComboBox* rangeField() const { return _range; }
    QLineEdit* startField() const { return _start; }
    QLineEdit* endField() const { return _end; }
    QLineEdit* rowsField() const { return _rows; }
    QLineEdit* valueAreaField() const { return _valueArea; }
    QComboBox* displayField() const { return _display; }
    QComboBox* placementField() const { return _placement; }
    QLabel* widthLabel() const { return _widthLabel; }
    NativeDrawingSlider* widthSlider() const { return _widthSlider; }
    QLabel* opacityLabel() const { return _opacityLabel; }
    NativeDrawingSlider* opacitySlider() const { return _opacitySlider; }
    QLineEdit* upColorField() const { return _upColor; }
    QLineEdit* downColorField() const { return _downColor; }
    QLineEdit* levelColorField() const { return _levelColor; }
    QComboBox* lineStyleField() const { return _lineStyle; }
    QLabel* levelWidthLabel() const { return _levelWidthLabel; }
    NativeDrawingSlider* levelWidthSlider() const { return _levelWidthSlider; }
    ToggleSwitch* pocSwitch() const { return _poc; }
    ToggleSwitch* valueAreaSwitch() const { return _valueAreaLevels; }
    ToggleSwitch* labelsSwitch() const { return _labels; }
    QLabel* errorLine() const { return _errorLine; }
    QPushButton* resetButton() const { return _resetButton; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _applyButton; }

    QSize sizeHint() const override;

private:
    void build();
    void render();
    void reset(const workspace::NativeProfileSettings& settings);
    void apply();
    void finish(Result result);
    QComboBox* choice(const QString& label, const QStringList& options, std::function<void(int)> onPick);
    QLineEdit* textField(const QString& label, QString Edit::*text, QWidget* parent);

    workspace::NativeChartTimeRange _bounds;
    std::function<void(Result)> _onClose;
    bool _finished = false;
    Edit _edit;

    QVBoxLayout* _list = nullptr;
    QWidget* _listBody = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QComboBox* _range = nullptr;
    QWidget* _fixedRange = nullptr;
    QLineEdit* _start = nullptr;
    QLineEdit* _end = nullptr;
    QLineEdit* _rows = nullptr;
    QLineEdit* _valueArea = nullptr;
    QComboBox* _display = nullptr;
    QComboBox* _placement = nullptr;
    QLabel* _widthLabel = nullptr;
    NativeDrawingSlider* _widthSlider = nullptr;
    QLabel* _opacityLabel = nullptr;
    NativeDrawingSlider* _opacitySlider = nullptr;
    QLineEdit* _upColor = nullptr;
    QLineEdit* _downColor = nullptr;
    QLineEdit* _levelColor = nullptr;
    QComboBox* _lineStyle = nullptr;
    QLabel* _levelWidthLabel = nullptr;
    NativeDrawingSlider* _levelWidthSlider = nullptr;
    ToggleSwitch* _poc = nullptr;
    ToggleSwitch* _valueAreaLevels = nullptr;
    ToggleSwitch* _labels = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _resetButton = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _applyButton = nullptr;
};

// Opens the panel in the workspace's adaptive panel and completes with the
// applied settings, or none.
QCoro::Task<NativeProfileSettingsPanel::Result>
showNativeProfileSettingsPanel(QWidget* context, workspace::NativeProfileSettings settings,
                               workspace::NativeChartTimeRange bounds);

} // namespace velk::ui

Q_DECLARE_METATYPE(velk::ui::NativeProfileSettingsPanel::Result)
