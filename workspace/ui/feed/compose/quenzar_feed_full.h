#pragma once

// The frame of every full-screen feed view (the composers, a thread, a post
// page): a header with Close, the title and an action, the body, an
// optional footer. Opened above the whole workspace with openFeedFull.

#include "workspace/ui/components/support/component_support.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

class QPushButton;

namespace velk::ui {

class FeedFullPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;
    static constexpr int barHeight = 54;

    struct Parts {
        QString title;
        // Shown instead of the title text.
        QWidget* heading = nullptr;
        // At the right of the header.
        QWidget* action = nullptr;
        QWidget* body = nullptr;
        QWidget* footer = nullptr;
        // Close and Esc do nothing while busy.
        bool busy = false;
        // The body in a padded scroll view; false: it scrolls itself.
        bool scroll = true;
    };

    explicit FeedFullPage(Parts parts, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    void setBusy(bool busy);
    // Pops the page's route with `result` (Close and Esc give none).
    void finish(const QVariant& result = QVariant());

protected:
    void applyTheme() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void dismiss();

    bool _busy;
    QPushButton* _close;
    QList<QWidget*> _rules;
};

// Pushes the page that `builder` makes on the root navigator above
// `context`, in the looks of `context`, and completes with the result the
// page pops with (none when closed otherwise or when there is no navigator).
QCoro::Task<QVariant> openFeedFull(QWidget* context, std::function<QWidget*(QWidget* parent)> builder);

} // namespace velk::ui
