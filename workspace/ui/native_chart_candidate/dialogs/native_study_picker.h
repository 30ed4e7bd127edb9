#pragma once

// The study picker: a search field over the names a chart offers, filtered
// as the member types; choosing a row closes it with that name. It opens as
// a panel along the bottom of the window, three quarters of its height.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListWidget;

namespace velk::ui {

class NativeStudyPicker final : public QWidget {
    Q_OBJECT
public:
    explicit NativeStudyPicker(QStringList names, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return _search; }
    QListWidget* list() const { return _list; }
    // The names shown for the current query.
    QStringList shownNames() const;
    // The query, lower-cased.
    const QString& query() const { return _query; }

    void choose(const QString& name);

Q_SIGNALS:
    void chosen(const QString& name);

private:
    void filter(const QString& text);

    QStringList _names;
    QString _query;
    QLineEdit* _search;
    QListWidget* _list;
};

// Opens the picker over the window of `context`; the chosen name, or none
// when it was dismissed.
QCoro::Task<std::optional<QString>> showNativeStudyPicker(QWidget* context, QStringList names);

} // namespace velk::ui
