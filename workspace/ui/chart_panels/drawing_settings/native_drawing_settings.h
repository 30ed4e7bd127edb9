#pragma once

// The settings panel of one chart drawing: its anchors, text, colour, line,
// fill, levels, Gann price scale, the tool's own switches and, for the volume
// drawings, their calculation and style inputs. It edits a draft and changes
// nothing until Apply, which checks the draft in a fixed order and closes the
// panel with the new drawing; a refused Apply keeps the panel open with the
// first failure's sentence. Cancel, the close button or dismissing the host
// close it without a drawing. It stores nothing.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {

class NativeDrawingIconButton;
class NativeDrawingSlider;
class NativeVolumeDrawingFields;
class ToggleSwitch;

class NativeDrawingSettings : public QWidget {
    Q_OBJECT

public:
    // The applied drawing; null when the panel closed without one.
    using Result = workspace::NativeDrawingRef;
    // The chart's fractional bar index of a time in epoch seconds.
    using BarIndexAtTime = std::function<double(double)>;

    // The draft: everything that is not a text input. The text inputs (text,
    // colour, levels, time levels, Gann scale, anchor times and prices) hold
    // their own texts.
    struct DrawingSettingsState {
        double width = 1;
        double textSize = 14;
        double opacity = 0;
        int geometryVersion = 2;
        bool visible = true;
        bool locked = false;
        bool labels = true;
        bool dashed = false;
        bool closed = false;
        bool arrowStart = false;
        bool arrowEnd = false;
        bool extendLeft = false;
        bool extendRight = false;
        bool reverse = false;
        bool background = true;
        bool fan = true;
        bool arcs = true;
        bool ratios = true;
        bool fullCircles = false;
        bool grid = false;
        // The Gann price scale follows the anchors: no fixed price per bar.
        bool automaticGann = true;
        Json volumeDraft = Json::object();
        // The anchor times as first shown; an untouched time keeps the stored one.
        QStringList initialTimeTexts;
        std::optional<QString> errorText;
    };

    // One entry of the panel's ordered list of sections; `shown` is asked on
    // every rebuild.
    struct Section {
        int number;
        QString name;
        std::function<bool()> shown;
        QWidget* widget = nullptr;
    };

    NativeDrawingSettings(workspace::NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                          BarIndexAtTime barIndexAtTime, std::function<void(Result)> onClose,
                          QWidget* parent = nullptr);
    ~NativeDrawingSettings() override;

    // The panel builder: the panel closes with a Result in a QVariant, or
    // without a value.
    static VelkPanelBuilder builder(workspace::NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                                    BarIndexAtTime barIndexAtTime);

    // The catalogue label of `tool`, or the id with "_" shown as blanks.
    static QString toolLabel(QStringView tool);
    // The bar interval of a Gann box: the chart's, else the drawing's, else 300 s.
    double interval() const;

    const DrawingSettingsState& state() const { return _state; }
    const std::vector<Section>& sections() const { return _sections; }
    // The numbers of the sections shown now, in order.
    QList<int> shownSections() const;

    QLabel* titleLabel() const { return _title; }
    // Only outside the desktop layout; null here.
    QToolButton* closeButton() const { return _close; }
    QPlainTextEdit* textField() const { return _text; }
    QLineEdit* colorField() const { return _color; }
    QLineEdit* levelsField() const { return _levels; }
    QLabel* levelsCaption() const { return _levelsCaption; }
    QLineEdit* timeLevelsField() const { return _timeLevels; }
    QLineEdit* gannScaleField() const { return _gannScale; }
    QLabel* gannHeightNote() const { return _gannHeightNote; }
    const QList<QLabel*>& rowTitles() const { return _rowTitles; }
    const QList<QLineEdit*>& timeFields() const { return _timeFields; }
    // One per row; none for the volume drawings, whose prices stay as stored.
    const QList<QLineEdit*>& priceFields() const { return _priceFields; }
    // The position summary: the card's lines, or the sentence alone.
    const QList<QLabel*>& summaryLines() const { return _summaryLines; }
    QWidget* summaryCard() const { return _summaryCard; }
    QLabel* summarySentence() const { return _summarySentence; }
    NativeVolumeDrawingFields* volumeFields() const { return _volumeFields; }
    // The switch titled `title`, or null.
    ToggleSwitch* toggle(const QString& title) const;
    QLabel* textSizeCaption() const { return _textSizeCaption; }
    NativeDrawingSlider* textSizeSlider() const { return _textSizeSlider; }
    QLabel* lineWidthCaption() const { return _lineWidthCaption; }
    NativeDrawingSlider* lineWidthSlider() const { return _lineWidthSlider; }
    QLabel* opacityCaption() const { return _opacityCaption; }
    NativeDrawingSlider* opacitySlider() const { return _opacitySlider; }
    const QList<NativeDrawingIconButton*>& swatches() const { return _swatches; }
    QLabel* errorLine() const { return _errorLine; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _apply; }

    // Runs Apply as the button does.
    void apply();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Bound {
        ToggleSwitch* toggle;
        bool DrawingSettingsState::*flag;
    };

    void initialise();
    void build();
    void render();
    void finish(Result result);
    void typed();
    QWidget* field(const QString& label, QWidget* parent, int maxLines = 1);
    ToggleSwitch* addSwitch(const QString& title, QVBoxLayout* into, QWidget* parent,
                            bool DrawingSettingsState::*flag);
    QWidget* section(int number, const QString& name, std::function<bool()> shown);
    void buildAnchorRows(QVBoxLayout* into, QWidget* parent);
    QList<workspace::NativeAnchor> readAnchors() const;

    bool volumeTool() const;
    bool textAnnotation() const;
    bool positionTool() const;
    bool gannTool() const;
    bool currentGeometry() const;
    bool supportsCustomText() const;
    bool supportsTextSize() const;
    bool hasLevels() const;
    bool hasBackground() const;
    bool hasRatios() const;
    bool extendable() const;
    bool arrows() const;

    workspace::NativeDrawingRef _drawing;
    std::optional<double> _barIntervalSeconds;
    BarIndexAtTime _barIndexAtTime;
    std::function<void(Result)> _onClose;
    bool _finished = false;
    bool _focused = false;
    // Decided once, from the drawing as opened.
    bool _legacy = false;
    QList<workspace::NativeAnchor> _editedAnchors;
    DrawingSettingsState _state;
    std::vector<Section> _sections;
    QList<Bound> _bound;

    QVBoxLayout* _list = nullptr;
    QWidget* _listBody = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _close = nullptr;
    QPlainTextEdit* _text = nullptr;
    QLineEdit* _color = nullptr;
    QLineEdit* _levels = nullptr;
    QLabel* _levelsCaption = nullptr;
    QLineEdit* _timeLevels = nullptr;
    QLineEdit* _gannScale = nullptr;
    QWidget* _gannScaleRow = nullptr;
    QLabel* _gannHeightNote = nullptr;
    ToggleSwitch* _geometrySwitch = nullptr;
    QList<QLabel*> _rowTitles;
    QList<QLineEdit*> _timeFields;
    QList<QLineEdit*> _priceFields;
    QList<QLabel*> _summaryLines;
    QWidget* _summaryCard = nullptr;
    QLabel* _summarySentence = nullptr;
    NativeVolumeDrawingFields* _volumeFields = nullptr;
    QLabel* _textSizeCaption = nullptr;
    NativeDrawingSlider* _textSizeSlider = nullptr;
    QLabel* _lineWidthCaption = nullptr;
    NativeDrawingSlider* _lineWidthSlider = nullptr;
    QLabel* _opacityCaption = nullptr;
    NativeDrawingSlider* _opacitySlider = nullptr;
    QList<NativeDrawingIconButton*> _swatches;
    QLabel* _errorLine = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _apply = nullptr;
};

// Opens the panel in the workspace's adaptive panel and completes with the
// applied drawing, or null.
QCoro::Task<NativeDrawingSettings::Result>
showNativeDrawingSettings(QWidget* context, workspace::NativeDrawingRef drawing,
                          std::optional<double> barIntervalSeconds, NativeDrawingSettings::BarIndexAtTime barIndexAtTime);

} // namespace velk::ui
