#pragma once

// The calculation and style inputs of the three volume drawings
// ("anchored_vwap", "fixed_range_volume_profile", "anchored_volume_profile")
// inside the drawing settings panel. The block holds no draft of its own: it
// shows the settings map it is given and reports every change as a key and
// its new value. Nothing is checked while the member types; the panel reads
// the whole map back on Apply, where a value of the wrong kind or out of
// bounds is refused.

#include "workspace/core/models/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velk::ui {

class NativeDrawingSlider;
class ToggleSwitch;

class NativeVolumeDrawingFields : public QWidget {
    Q_OBJECT

public:
    // Called with the settings key and the value it now holds (a whole list
    // for the band keys).
    using OnChanged = std::function<void(const QString& key, const Json& value)>;

    NativeVolumeDrawingFields(QString tool, Json values, OnChanged onChanged, QWidget* parent = nullptr);
    ~NativeVolumeDrawingFields() override;

    // Shows a new settings map: choices, switches, opacity sliders and which
    // inputs are shown follow it, while text inputs keep what was typed in
    // them (their first filling came from the map they were first shown with).
    void setValues(Json values);
    const Json& values() const { return _values; }

    // The input whose accessible name is `label` (a combo box, line edit,
    // switch or slider's own QSlider), or null.
    QWidget* input(const QString& label) const;
    // The caption above an opacity slider labelled `label`, or null.
    QLabel* opacityCaption(const QString& label) const;

private:
    enum class Kind { choice, number, wholeNumber, color, toggle, opacity, note };

    struct Item {
        Kind kind;
        QString key;
        // For the band groups: the element of the key's list; -1 for the whole value.
        int element = -1;
        QString label;
        QList<std::pair<QString, QString>> options;
        QWidget* row = nullptr;
        QComboBox* box = nullptr;
        QLineEdit* line = nullptr;
        ToggleSwitch* toggle = nullptr;
        NativeDrawingSlider* slider = nullptr;
        QLabel* caption = nullptr;
        std::function<bool(const Json&)> shownWhen;
    };

    void buildVwap();
    void buildProfile();
    Item& add(Kind kind, const QString& key, const QString& label, int element = -1,
              QList<std::pair<QString, QString>> options = {});
    void note(const QString& text, std::function<bool(const Json&)> shownWhen = {});
    Json current(const Item& item) const;
    void report(const Item& item, Json value);
    void render();

    QString _tool;
    Json _values;
    OnChanged _onChanged;
    QVBoxLayout* _column = nullptr;
    // Stable addresses: the widgets' slots refer to their items.
    std::vector<std::unique_ptr<Item>> _items;
};

} // namespace velk::ui
