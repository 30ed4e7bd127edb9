/*
 * Turns a filterable list into one awaited answer. Typing in the search field runs filter, which
 * refills the rows from the full name list, and picking a row emits chosen through choose.
 * showNativeStudyPicker hosts the widget in a panel, closes that panel with the chosen name and
 * hands the name to the waiting caller.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_study_picker.h"

#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_chips.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velk::ui {

NativeStudyPicker::NativeStudyPicker(QStringList names, QWidget* parent)
    : QWidget(parent)
    , _names(std::move(names))
    , _search(new QLineEdit(this))
    , _list(new QListWidget(this))
{
    setObjectName(QStringLiteral("native-study-picker"));
    auto* layout = new QVBoxLayout(this);
    _search->setObjectName(QStringLiteral("native-study-picker-search"));
    _search->setPlaceholderText(QStringLiteral("Find an indicator"));
    // The workspace's search glyph in the sheet's muted ink (the style's
    // stand-in icon was a black file-list picture, lost on a dark sheet).
    _search->addAction(glyphIcon(icons::search, themeOf(parent ? parent : this).muted()), QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);
    _list->setObjectName(QStringLiteral("native-study-picker-list"));
    layout->addWidget(_search);
    layout->addWidget(_list, 1);
    connect(_search, &QLineEdit::textChanged, this, &NativeStudyPicker::filter);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item->text()); });
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(item->text()); });
    // Fills the list for the first time: no text has changed yet, so no signal has done it, and an
    // empty query lets the whole list through.
    filter(QString());
    setFocusProxy(_search);
    _search->setFocus();
}

QStringList NativeStudyPicker::shownNames() const
{
    QStringList shown;
    for (int row = 0; row < _list->count(); ++row) {
        shown.append(_list->item(row)->text());
    }
    return shown;
}

void NativeStudyPicker::choose(const QString& name)
{
    Q_EMIT chosen(name);
}

void NativeStudyPicker::filter(const QString& text)
{
    _query = text.toLower();
    // addItems appends, so without this the matches of earlier queries would stay above the new
    // ones.
    _list->clear();
    _list->addItems(nativeFilterStudyNames(_names, _query));
}

QCoro::Task<std::optional<QString>> showNativeStudyPicker(QWidget* context, QStringList names)
{
    VelkPanelBuilder builder = [names](VelkPanel& panel) -> QWidget* {
        auto* picker = new NativeStudyPicker(names, &panel);
        // The panel can be gone when the signal or the timer below arrives; this pointer is null
        // by then.
        QPointer<VelkPanel> opened(&panel);
        QObject::connect(picker, &NativeStudyPicker::chosen, &panel,
                         [opened](const QString& name) {
                             if (opened) {
                                 opened->closeWith(QVariant(name));
                             }
                         });
        // Anchored to the bottom of the window, three quarters of its height,
        // once the panel has been placed.
        QTimer::singleShot(0, &panel, [opened, picker] {
            QWidget* window = opened ? opened->parentWidget() : nullptr;
            if (!opened || !window) {
                return;
            }
            // A window 800 px high gives a panel 600 px high, moved below to start 200 px down, in
            // screen coordinates.
            const QSize size(window->width(), window->height() * 3 / 4);
            opened->setFixedSize(size);
            opened->move(window->mapToGlobal(QPoint(0, window->height() - size.height())));
            picker->searchField()->setFocus();
        });
        return picker;
    };
    const std::optional<QVariant> value = co_await showVelkPanel(context, std::move(builder));
    // A dismissed panel gives no value; that and a value that is no string both come back as no
    // choice.
    if (!value || !value->canConvert<QString>()) {
        co_return std::nullopt;
    }
    co_return value->toString();
}

} // namespace velk::ui

#include "moc_native_study_picker.cpp"
