#pragma once

// A pushed page's frame: an app bar with a way back and the title, and the
// page below it.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace velk::ui {

// A page with an app bar that shows the title (and a way back), the page below it.
class TitledPage final : public QWidget {
    Q_OBJECT
public:
    TitledPage(const QString& title, QWidget* parent = nullptr);

    // Places the page under the bar (the frame takes it).
    void setPage(QWidget* page);
    QWidget* page() const { return _page; }
    QString title() const;
    // The area the page is placed in: the parent for builders.
    QWidget* body() const { return _body; }

private:
    QLabel* _title;
    QWidget* _body;
    QPointer<QWidget> _page;
};

} // namespace velk::ui
