/*
 * Shows the installer's questions as window-modal message boxes on one fixed-size window, and
 * fills that window with a spinner and a progress text once installing begins. The first alert
 * creates the window and centres it; later alerts reuse it. Each alert reports the chosen button
 * through its callback, and message() is an alert with a single OK button whose callback ends the
 * program. beginInstalling() has no effect while no window exists, and after it the window ignores
 * close requests.
 */
#include "installer/window/installer_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace velk::installer {

namespace {

// A turning ring of ticks, the usual sign of work without a known end.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(32, 32);
        // Twelve steps of 80 ms make one turn in 960 ms.
        _timer.setInterval(80);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _step = (_step + 1) % ticks;
            update();
        });
        _timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        QColor colour = palette().color(QPalette::WindowText);
        for (int tick = 0; tick < ticks; ++tick) {
            // Opacity climbs from 0.15 to 1.0 round the ring. At _step 0 tick 11 is the full one;
            // at _step 1 tick 0 gives (0 - 1 + 12) % 12 = 11 and takes over, so the bright end
            // moves one place clockwise. Adding `ticks` keeps the remainder from going negative.
            colour.setAlphaF(0.15 + 0.85 * ((tick - _step + ticks) % ticks) / double(ticks - 1));
            painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
            // The outer end lies 14 from the centre, and the round cap adds half the pen's width:
            // 15.5, just inside the widget's 16.
            painter.drawLine(QPointF(0, -8), QPointF(0, -14));
            painter.rotate(360.0 / ticks);
        }
    }

private:
    static constexpr int ticks = 12;
    QTimer _timer;
    int _step = 0;
};

} // namespace

InstallerWindow::InstallerWindow()
{
    setWindowTitle(QStringLiteral("Quenzar Velk Installer"));
    setFixedSize(520, 160);
}

void InstallerWindow::beginInstalling()
{
    _installing = true;
    setWindowTitle(QStringLiteral("Updating Quenzar Velk"));
    // To be called once per window: a widget that already has a layout does not take another.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Installing and opening Quenzar Velk\u2026 If macOS asks, choose Open. Your "
                                            "previous app is kept until the new version opens."),
                             this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
}

void InstallerWindow::closeEvent(QCloseEvent* event)
{
    if (_installing)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

InstallerWindowUi::InstallerWindowUi(std::function<void()> quit) : _quit(std::move(quit)) {}

InstallerWindowUi::~InstallerWindowUi() = default;

QMessageBox* InstallerWindowUi::openAlert() const
{
    // Finds the box because alert() makes it a child of the window, and a closed box deletes
    // itself.
    return _window ? _window->findChild<QMessageBox*>() : nullptr;
}

void InstallerWindowUi::alert(const QString& title, const QString& text, const QStringList& buttons,
                              std::function<void(int)> answered)
{
    if (!_window) {
        _window = std::make_unique<InstallerWindow>();
        // For the 520 by 160 window rect().center() is (259, 79); subtracting it puts the window's
        // middle, not its corner, on the centre of the screen.
        if (const QScreen* screen = _window->screen())
            _window->move(screen->availableGeometry().center() - _window->rect().center());
    }
    auto* box = new QMessageBox(_window.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(title);
    box->setInformativeText(text);
    // One role for all keeps the buttons in the order given.
    QList<QAbstractButton*> added;
    for (const QString& label : buttons)
        added.append(box->addButton(label, QMessageBox::ActionRole));
    if (!added.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    // The result code of finished() is ignored; the clicked button's place in `added` decides. The
    // second button gives firstButton + 1, and a box dismissed without one of them gives 0.
    QObject::connect(box, &QMessageBox::finished, box, [box, added, answered] {
        const qsizetype index = added.indexOf(box->clickedButton());
        // Any answer but a button's is a dismissal.
        answered(index < 0 ? 0 : InstallerUi::firstButton + int(index));
    });
    _window->show();
    _window->raise();
    _window->activateWindow();
    // Returns at once; the answer arrives later through finished().
    box->open();
}

void InstallerWindowUi::message(const QString& title, const QString& text)
{
    alert(title, text, {QStringLiteral("OK")}, [quit = _quit](int) { quit(); });
}

void InstallerWindowUi::beginInstalling()
{
    if (_window)
        _window->beginInstalling();
}

} // namespace velk::installer

#include "moc_installer_window.cpp"
