#pragma once

// The chart settings dialog: candle colours, precision and time zone, the
// status line, the scales and the canvas of one chart, edited as a draft
// appearance that the chart previews after every accepted change. Apply
// closes with the validated appearance; every other way of closing gives
// none. Its templates menu applies the built-in looks and the member's named
// templates, and saves, updates and removes those through the opener's two
// operations.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QCoroTask>
#include <QList>
#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::platform {
class Clock;
}

namespace velk::ui {

using NativeChartTemplatesLoad = std::function<QCoro::Task<workspace::NativeChartSettingsDocument>()>;
using NativeChartTemplatesSave = std::function<QCoro::Task<void>(workspace::NativeChartSettingsDocument)>;

struct NativeChartSettingsInputs {
    // The chart's appearance; the draft starts as this value.
    workspace::NativeChartAppearance appearance;
    // The application's dark theme, for colour look-ups and templates.
    bool darkTheme = false;
    // Stored when the member locks the ratio while none is stored.
    double currentPriceToBarRatio = 1;
    // The symbol line's colour while it is automatic.
    QString automaticSymbolLineColor = QStringLiteral("#089981");
    // Called with every new draft; the chart paints it until the dialog closes.
    std::function<void(const workspace::NativeChartAppearance&)> onPreview;
    // The member's templates; without a saving operation only the built-in
    // looks are offered.
    NativeChartTemplatesLoad onLoadTemplates;
    NativeChartTemplatesSave onSaveTemplates;
    // The time a saved template carries; the system clock when none.
    std::shared_ptr<const platform::Clock> clock;
};

class NativeChartSettings final : public QWidget {
    Q_OBJECT

public:
    using Result = std::optional<workspace::NativeChartAppearance>;

    // The tabs, in chip order.
    enum Tab { symbolTab = 0, statusLineTab = 1, scalesTab = 2, canvasTab = 3 };
    // One row of a tab's table of controls.
    struct Row;

    NativeChartSettings(NativeChartSettingsInputs inputs, std::function<void(Result)> onClose,
                        QWidget* parent = nullptr);
    ~NativeChartSettings() override;

    // The panel builder: the dialog closes the panel with a Result in a
    // QVariant, or without a value. The panel's height follows the screen.
    static VelkPanelBuilder builder(NativeChartSettingsInputs inputs);

    // The state.
    const workspace::NativeChartAppearance& draft() const { return _draft; }
    const std::optional<QString>& error() const { return _error; }
    int tab() const { return _tab; }
    const std::map<QString, QString>& numberDrafts() const { return _numberDrafts; }
    int fieldResetGeneration() const { return _fieldResetGeneration; }
    bool isOpen() const { return _open; }
    const workspace::NativeChartSettingsDocument& templates() const { return _templates; }
    const std::optional<QString>& selectedTemplate() const { return _selectedTemplate; }
    bool busy() const { return _busy; }
    bool templatesLoaded() const { return _templatesLoaded; }

    // The edits.
    void selectTab(int tab);
    // Sets one key of the draft's JSON form through the record; false when
    // refused (the record's sentence is then the error).
    bool change(const QString& key, const Json& value);
    void replace(const workspace::NativeChartAppearance& appearance, bool clearNumericDrafts);
    void typeNumber(const QString& key, const QString& text);
    void submitNumber(const QString& key);
    void lockRatio(bool locked);
    void setCompanySwitch(const QString& name, bool on);
    QCoro::Task<void> editColor(QString key, QString label);
    QCoro::Task<void> chooseTimezone();
    void apply();
    // Closes without a result.
    void cancel();

    // The templates.
    void templateAction(const QString& value);
    QCoro::Task<void> loadTemplates();
    QCoro::Task<void> saveTemplate(bool overwrite);
    QCoro::Task<void> deleteTemplate();
    // Opens the templates menu under its button; null while busy.
    QMenu* openTemplatesMenu();
    // The menu that is open, or null.
    QMenu* templatesMenu() const { return _templatesMenu; }

    // The controls.
    QLabel* titleLabel() const { return _title; }
    QToolButton* closeButton() const { return _close; }
    QPushButton* chip(int tab) const { return _chips.value(tab); }
    QScrollArea* tabArea() const { return _tabArea; }
    // The control of an appearance key (or company switch) on the shown tab.
    template <typename T>
    T* control(const QString& name) const
    {
        return _tabArea ? _tabArea->findChild<T*>(name) : nullptr;
    }
    QLabel* errorLine() const { return _errorLine; }
    QPushButton* templatesButton() const { return _templatesButton; }
    QProgressBar* templatesSpinner() const { return _spinner; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _applyButton; }

    // The panel closed from outside (its close button or a dismissal).
    void dismissed();

    QSize sizeHint() const override;

private:
    struct Validated {
        std::optional<workspace::NativeChartAppearance> appearance;
        QString failure;
    };

    void build();
    void rebuildTab(bool toTop);
    QWidget* buildTab(int tab);
    void addRow(const Row& row, QBoxLayout* into, QWidget* parent);
    void toggle(const QString& key, const QString& label, QBoxLayout* into, QWidget* parent);
    void choice(const QString& key, const QString& label, int options, QBoxLayout* into, QWidget* parent);
    void number(const QString& key, const QString& label, double factor, const QString& suffix, QBoxLayout* into,
                QWidget* parent);
    QWidget* swatch(const QString& key, const QString& label, QWidget* parent);
    void line(const QString& prefix, const QString& label, QBoxLayout* into, QWidget* parent);
    void candlePair(const QString& key, const QString& label, const QString& rising, const QString& falling,
                    QBoxLayout* into, QWidget* parent);
    void timezoneRow(QBoxLayout* into, QWidget* parent);

    Validated validatedDraft() const;
    double factorOf(const QString& key) const;
    QString labelOf(const QString& key) const;
    void setError(std::optional<QString> error);
    void renderBottom();
    void preview();
    void finish(Result result);
    QCoro::Task<void> persistTemplates(workspace::NativeChartSettingsDocument document, std::optional<QString> name);

    NativeChartSettingsInputs _inputs;
    std::function<void(Result)> _onClose;
    bool _open = true;

    workspace::NativeChartAppearance _draft;
    std::optional<QString> _error;
    int _tab = symbolTab;
    std::map<QString, QString> _numberDrafts;
    int _fieldResetGeneration = 0;

    workspace::NativeChartSettingsDocument _templates;
    std::optional<QString> _selectedTemplate;
    bool _busy = false;
    bool _templatesLoaded = true;

    QLabel* _title = nullptr;
    QToolButton* _close = nullptr;
    QList<QPushButton*> _chips;
    QScrollArea* _tabArea = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _templatesButton = nullptr;
    QProgressBar* _spinner = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _applyButton = nullptr;
    QPointer<QMenu> _templatesMenu;
};

// Opens the dialog in the workspace's adaptive panel and completes with the
// applied appearance, or none.
QCoro::Task<NativeChartSettings::Result> showNativeChartSettings(QWidget* context, NativeChartSettingsInputs inputs);

} // namespace velk::ui

Q_DECLARE_METATYPE(velk::ui::NativeChartSettings::Result)
