/*
 * Offers the time-zone settings as a searchable list and passes the chosen one to a callback. A
 * model holds each setting beside its label, a proxy filters the labels by the search text, and
 * the list view shows the proxy. Row numbers in the picker are therefore filtered rows, while the
 * current setting is remembered as a source row and must be mapped before use. Mouse and keyboard
 * choices both end in choose, whose callback stores the setting and closes the dialog that the
 * coroutine is waiting on.
 */
#include "workspace/ui/chart_panels/native_chart_timezone_picker.h"

#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/chart_panels/native_chart_dialog_size.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <memory>

namespace velk::ui {

namespace {

const QString timezonePickerDefaultZone = QStringLiteral("Asia/Phnom_Penh");

} // namespace

QStringList nativeChartTimezoneChoices()
{
    // The default zone heads the list whether or not the database names it, and the loop skips it
    // so that it has one row.
    QStringList choices{timezonePickerDefaultZone, QStringLiteral("exchange")};
    for (const QString& zone : workspace::nativeChartTimeZones()) {
        if (zone != timezonePickerDefaultZone) {
            choices.append(zone);
        }
    }
    return choices;
}

NativeChartTimezoneModel::NativeChartTimezoneModel(QString current, QObject* parent)
    : QAbstractListModel(parent)
    , _settings(nativeChartTimezoneChoices())
    , _current(std::move(current))
{
    // Both lists keep the same order, so one row number reads a label and its setting. Labels are
    // made once here because filtering and painting ask for them repeatedly.
    _labels.reserve(_settings.size());
    for (const QString& setting : std::as_const(_settings)) {
        _labels.append(workspace::nativeChartTimeZoneLabel(setting));
    }
    // A setting that is not among the choices gives -1, and then no row is marked as current.
    _currentRow = int(_settings.indexOf(_current));
}

int NativeChartTimezoneModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(_settings.size());
}

QVariant NativeChartTimezoneModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _settings.size()) {
        return {};
    }
    const bool current = index.row() == _currentRow;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _labels[index.row()];
    case settingRole:
        return _settings[index.row()];
    case currentRole:
        return current;
    case Qt::FontRole:
        if (current) {
            // Only the weight is set, so the view's own font still supplies the family and size.
            QFont bold;
            bold.setWeight(QFont::DemiBold);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

NativeChartTimezonePicker::NativeChartTimezonePicker(const QString& current,
                                                     std::function<void(const QString&)> onChoose, QWidget* parent)
    : QWidget(parent)
    , _onChoose(std::move(onChoose))
    , _model(new NativeChartTimezoneModel(current, this))
    , _filter(new QSortFilterProxyModel(this))
    , _search(new QLineEdit(this))
    , _list(new QListView(this))
{
    setFixedSize(360, 420);
    _filter->setSourceModel(_model);
    // Labels, not ids: "cambodia" finds the default zone, "exchange" its row.
    _filter->setFilterRole(Qt::DisplayRole);
    _filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _search->setObjectName(QStringLiteral("timezone-search"));
    _search->setPlaceholderText(QStringLiteral("Search timezone"));
    _search->setAccessibleName(QStringLiteral("Search timezone"));
    _search->setClearButtonEnabled(true);
    // The picker sees key presses before the search field does, which lets Enter and Down act on
    // the list while typing.
    _search->installEventFilter(this);
    column->addWidget(_search);

    _list->setObjectName(QStringLiteral("timezone-list"));
    // The view is bound to the proxy, so its indexes must not be used as rows of the source model.
    _list->setModel(_filter);
    // Equal row heights spare the view from measuring every zone.
    _list->setUniformItemSizes(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setAccessibleName(QStringLiteral("Timezones"));
    const VelkTheme& theme = themeOf(parent);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QListView::item { padding: 6px 8px; border-radius: 6px; }"
                                        " QListView::item:selected { background: %1; color: %2; }")
                             .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name()));
    column->addWidget(_list, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The filter changes first, since the mapping below depends on which rows remain. If the
        // current setting is filtered out, or there is none, the mapped index is invalid and the
        // view's highlight is left alone.
        _filter->setFilterFixedString(text);
        const QModelIndex current = _filter->mapFromSource(_model->index(_model->currentRow()));
        if (current.isValid()) {
            _list->setCurrentIndex(current);
        }
    });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });

    // An unknown setting has no row to highlight, so the list then opens at its top.
    if (_model->currentRow() >= 0) {
        const QModelIndex current = _filter->mapFromSource(_model->index(_model->currentRow()));
        _list->setCurrentIndex(current);
        _list->scrollTo(current, QAbstractItemView::PositionAtCenter);
    }
    // Giving focus to the picker puts the caret in the search field.
    setFocusProxy(_search);
}

QStringList NativeChartTimezonePicker::shownLabels() const
{
    QStringList labels;
    labels.reserve(_filter->rowCount());
    // The proxy is walked rather than the model, so the result follows the search text.
    for (int row = 0; row < _filter->rowCount(); ++row) {
        labels.append(_filter->index(row, 0).data(Qt::DisplayRole).toString());
    }
    return labels;
}

QString NativeChartTimezonePicker::shownSetting(int row) const
{
    // A row outside the filtered list gives an invalid index and so an empty string.
    return _filter->index(row, 0).data(NativeChartTimezoneModel::settingRole).toString();
}

void NativeChartTimezonePicker::choose(int row)
{
    // The bound is the filtered row count. With no matches it is 0, so Enter's fallback to row 0
    // does nothing.
    if (row < 0 || row >= _filter->rowCount() || !_onChoose) {
        return;
    }
    // The callback may close the dialog and with it this widget, so a local copy keeps the
    // function alive while it runs.
    const std::function<void(const QString&)> call = _onChoose;
    call(shownSetting(row));
}

bool NativeChartTimezonePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter takes the highlighted row, else the first one listed.
            const QModelIndex current = _list->currentIndex();
            choose(current.isValid() ? current.row() : 0);
            // The key is consumed even when nothing was chosen, so it does not also reach the
            // dialog's buttons through the search field.
            return true;
        }
        // Down moves from typing to browsing and keeps an existing highlight; with no rows listed
        // the key goes to the search field as usual.
        if (key == Qt::Key_Down && _filter->rowCount() > 0) {
            _list->setFocus();
            if (!_list->currentIndex().isValid()) {
                _list->setCurrentIndex(_filter->index(0, 0));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NativeChartTimezonePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _search->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<std::optional<QString>> showNativeChartTimezonePicker(QWidget* context, QString setting)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Timezone"), 420);
    dialog->setObjectName(QStringLiteral("chart-timezone-picker"));
    // The slot is shared because the callback writes it and the coroutine reads it after the
    // dialog has answered.
    auto chosen = std::make_shared<std::optional<QString>>();
    QPointer<ActionDialog> owner(dialog);
    auto* picker = new NativeChartTimezonePicker(
        setting,
        [owner, chosen](const QString& choice) {
            *chosen = choice;
            // The choice is already stored when the dialog closes, and the weak pointer covers a
            // dialog that is gone.
            if (owner) {
                owner->done(1);
            }
        },
        dialog);
    dialog->body()->addWidget(picker);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("timezone-cancel"), 0);
    fitActionDialog(dialog, picker);
    const int answer = co_await awaitActionDialog(dialog);
    // Cancel answers 0, so the slot is read only after a choice closed the dialog with 1.
    if (answer != 1) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

} // namespace velk::ui

#include "moc_native_chart_timezone_picker.cpp"
