#pragma once

// The settings dialog of one study on a chart: its inputs, the style of each
// of its plots and whether the study and its label show. It edits a draft,
// validates it only on Apply and closes with the new configuration; Cancel or
// a close button closes it without one. It stores nothing.

#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velk::ui {

class NativeDrawingIconButton;
class NativeDrawingSlider;
class ToggleSwitch;

// What a style change sets; the rest of the plot's style stays.
struct NativePlotStyleChange {
    std::optional<QString> color;
    std::optional<double> width;
    std::optional<double> opacity;
    std::optional<bool> visible;
    std::optional<bool> dashed;
    std::optional<workspace::NativePlotType> type;
    std::optional<bool> colorByChange;
};

// The swatches every plot offers, in order.
extern const std::array<QStringView, 6> nativeStudySwatches;

class NativeStudySettings : public QWidget {
    Q_OBJECT

public:
    using Result = std::optional<workspace::NativeStudyConfiguration>;

    // `onClose` gets the applied configuration, or none on Cancel and the
    // close button.
    NativeStudySettings(workspace::NativeStudyConfiguration configuration, std::function<void(Result)> onClose,
                        QWidget* parent = nullptr);
    ~NativeStudySettings() override;

    // The panel builder: the dialog closes the panel with a Result in a
    // QVariant, or without a value.
    static VelkPanelBuilder builder(workspace::NativeStudyConfiguration configuration);

    // The catalogue entry of the configuration's name; null only for a name
    // the catalogue lacks, which the chart view never opens.
    const workspace::NativeStudyDefinition* definition() const;

    // The edit state.
    QString inputText(const QString& key) const;
    QString choice(const QString& key) const;
    const workspace::NativePlotAppearance* workingStyle(const QString& plot) const;
    QString colorText(const QString& plot) const;
    QString negativeColorText(const QString& plot) const;
    bool showLabel() const { return _showLabel; }
    bool showStudy() const { return _showStudy; }
    const std::optional<QString>& error() const { return _error; }
    int resetCount() const { return _resetCount; }

    // The controls, for the chart view's tests and accessibility checks.
    QLabel* title() const { return _title; }
    QLabel* smoothingNote() const { return _smoothingNote; }
    QLineEdit* inputField(const QString& key) const;
    QComboBox* choiceField(const QString& key) const;
    ToggleSwitch* plotSwitch(const QString& plot) const;
    NativeDrawingIconButton* swatch(const QString& plot, QStringView hex) const;
    QLineEdit* colorField(const QString& plot) const;
    QLineEdit* negativeColorField(const QString& plot) const;
    ToggleSwitch* colorByChangeSwitch(const QString& plot) const;
    QComboBox* plotStyleField(const QString& plot) const;
    NativeDrawingSlider* widthSlider(const QString& plot) const;
    NativeDrawingSlider* opacitySlider(const QString& plot) const;
    ToggleSwitch* dashedSwitch(const QString& plot) const;
    ToggleSwitch* showLabelSwitch() const { return _showLabelSwitch; }
    ToggleSwitch* showStudySwitch() const { return _showStudySwitch; }
    QLabel* errorLine() const { return _errorLine; }
    QPushButton* resetButton() const { return _reset; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _applyButton; }

    QSize sizeHint() const override;

private:
    struct InputControls {
        QString key;
        QLineEdit* text = nullptr;
        QComboBox* choice = nullptr;
    };
    struct PlotControls {
        QString plot;
        ToggleSwitch* visible = nullptr;
        QList<NativeDrawingIconButton*> swatches;
        QLineEdit* color = nullptr;
        QWidget* histogram = nullptr;
        QLineEdit* negativeColor = nullptr;
        ToggleSwitch* colorByChange = nullptr;
        QComboBox* type = nullptr;
        QLabel* widthValue = nullptr;
        NativeDrawingSlider* width = nullptr;
        QLabel* opacityValue = nullptr;
        NativeDrawingSlider* opacity = nullptr;
        ToggleSwitch* dashed = nullptr;
    };
    struct PlotEdit {
        QString plot;
        workspace::NativePlotAppearance style;
    };

    void build();
    QWidget* buildPlotCard(const QString& plot, QWidget* parent);
    // Shows the edit state in every control.
    void render();

    void _populate(const workspace::NativeStudyConfiguration& configuration);
    void _style(const QString& plot, const NativePlotStyleChange& change);
    void _apply();
    void resetDefaults();
    void finish(Result result);

    const PlotControls* plotControls(const QString& plot) const;
    PlotEdit* plotEdit(const QString& plot);

    workspace::NativeStudyConfiguration _configuration;
    std::function<void(Result)> _onClose;
    bool _finished = false;

    // Made the first time a key needs one and kept; Reset rewrites them.
    std::map<QString, QString> _inputTexts;
    std::map<QString, QString> _choices;
    QList<PlotEdit> _styles;
    // Per plot: the colour text and the down/negative colour text.
    std::map<QString, std::pair<QString, QString>> _colorTexts;
    bool _showLabel = true;
    bool _showStudy = true;
    std::optional<QString> _error;
    int _resetCount = 0;

    QLabel* _title = nullptr;
    QLabel* _smoothingNote = nullptr;
    QList<InputControls> _inputControls;
    QList<PlotControls> _plotControls;
    ToggleSwitch* _showLabelSwitch = nullptr;
    ToggleSwitch* _showStudySwitch = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _reset = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _applyButton = nullptr;
};

// Opens the dialog in the workspace's adaptive panel and completes with the
// applied configuration, or none.
QCoro::Task<NativeStudySettings::Result> showNativeStudySettings(QWidget* context,
                                                                 workspace::NativeStudyConfiguration configuration);

} // namespace velk::ui

Q_DECLARE_METATYPE(velk::ui::NativeStudySettings::Result)
