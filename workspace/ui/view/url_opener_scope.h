#pragma once

// The program's way of handing a link to the desktop, as a scope: the
// application's root holds it and any page below finds it (a page pushed on
// the root navigator included).

#include <QObject>

#include <memory>

class QWidget;

namespace velk::platform {
class UrlOpener;
}

namespace velk::ui {

class UrlOpenerScope final : public QObject {
    Q_OBJECT
public:
    UrlOpenerScope(QWidget* host, std::shared_ptr<platform::UrlOpener> opener);

    platform::UrlOpener& opener() const { return *_opener; }

    // The nearest opener above the widget, or none.
    static platform::UrlOpener* of(const QWidget* widget);

private:
    std::shared_ptr<platform::UrlOpener> _opener;
};

} // namespace velk::ui
