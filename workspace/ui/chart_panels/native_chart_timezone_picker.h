#pragma once

// The time-zone picker of the chart: a search field over every zone of the
// system's database, with the default zone and `exchange` first. It completes
// with the chosen setting, or with nothing when cancelled or dismissed.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QSortFilterProxyModel;

namespace velk::ui {

// The choices in the order shown: "Asia/Phnom_Penh", `exchange`, then every
// zone id of the database without a second "Asia/Phnom_Penh".
QStringList nativeChartTimezoneChoices();

// The choices as rows: the label shows, the setting rides along, and the
// current setting is marked.
class NativeChartTimezoneModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int settingRole = Qt::UserRole + 1;
    static constexpr int currentRole = Qt::UserRole + 2;

    NativeChartTimezoneModel(QString current, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int currentRow() const { return _currentRow; }

private:
    QStringList _settings;
    QStringList _labels;
    QString _current;
    int _currentRow = -1;
};

// The picker's content: the search field and the filtered list.
class NativeChartTimezonePicker final : public QWidget {
    Q_OBJECT
public:
    NativeChartTimezonePicker(const QString& current, std::function<void(const QString&)> onChoose,
                              QWidget* parent = nullptr);

    QLineEdit* searchField() const { return _search; }
    QListView* list() const { return _list; }
    // The labels listed now, in order.
    QStringList shownLabels() const;
    // The setting of a listed row.
    QString shownSetting(int row) const;
    // Closes with the setting of a listed row.
    void choose(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const QString&)> _onChoose;
    NativeChartTimezoneModel* _model;
    QSortFilterProxyModel* _filter;
    QLineEdit* _search;
    QListView* _list;
};

// Opens "Timezone" over `context` for the current setting and completes with
// the chosen setting, or none.
QCoro::Task<std::optional<QString>> showNativeChartTimezonePicker(QWidget* context, QString setting);

} // namespace velk::ui
