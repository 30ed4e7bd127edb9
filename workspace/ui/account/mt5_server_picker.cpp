/*
 * Lets a form take an MT5 server name from a fixed table of brokers rather than from typing. The
 * lookups all read that one table, and the dialog refills its list through them whenever the
 * search text changes. A click or key on the picker's field starts a coroutine that waits for the
 * dialog and writes the answer to the form's field, whose textChanged then brings the text back to
 * the picker's own field. A cancelled dialog changes nothing.
 */
#include "workspace/ui/account/mt5_server_picker.h"

#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace velk::ui {

namespace {

// Gives 46 names: the bare base first, then the base followed by 2 to 12, 15 to 44, and 46, 48, 50
// and 51. The numbers 13, 14, 45, 47 and 49 have no entry, so the ranges cannot be merged into
// one.
QStringList exnessServers()
{
    const QString base = QStringLiteral("Exness-MT5Real");
    QStringList names{base};
    QList<int> numbers;
    for (int n = 2; n <= 12; ++n)
        numbers.append(n);
    for (int n = 15; n <= 44; ++n)
        numbers.append(n);
    numbers.append({46, 48, 50, 51});
    for (int n : numbers)
        names.append(base + QString::number(n));
    return names;
}

} // namespace

const QList<QPair<QString, QStringList>>& mt5ServerNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers can loop over it without a copy.
    static const QList<QPair<QString, QStringList>> table{
        {QStringLiteral("Exness"), exnessServers()},
        {QStringLiteral("Lirunex Limited"),
         {QStringLiteral("LirunexLimited-Live-MT5"), QStringLiteral("LirunexLimited-Live-MT5-2"),
          QStringLiteral("LirunexLimited-Demo")}},
    };
    return table;
}

QStringList mt5Brokers()
{
    QStringList brokers;
    for (const auto& [broker, servers] : mt5ServerNames())
        brokers.append(broker);
    return brokers;
}

QStringList mt5ServersOf(const QString& broker)
{
    // The broker name must match exactly, case included: "exness" finds no row and gives an empty
    // list.
    for (const auto& [name, servers] : mt5ServerNames()) {
        if (name == broker)
            return servers;
    }
    return {};
}

QStringList mt5ServerMatches(const QString& broker, const QString& search)
{
    // Both sides are lower-cased, so " REAL4 " becomes "real4" and keeps Exness-MT5Real4 together
    // with the names numbered 40 to 44, 46 and 48.
    const QString needle = search.trimmed().toLower();
    QStringList kept;
    for (const QString& name : mt5ServersOf(broker)) {
        if (needle.isEmpty() || name.toLower().contains(needle))
            kept.append(name);
    }
    return kept;
}

// The strings are taken by value because a coroutine outlives the call that started it; references
// could dangle once it suspends. The context is used only before the await.
QCoro::Task<std::optional<QString>> Mt5ServerDialog::choose(QWidget* context, QString broker, QString current)
{
    auto* dialog = new ActionDialog(context, broker + QStringLiteral(" MT5 servers"), 420);
    dialog->setObjectName(QStringLiteral("server-dialog"));
    // Shared between the two row handlers and this coroutine, so the name can still be read after
    // the dialog has closed. It stays empty until a row is taken.
    auto chosen = std::make_shared<std::optional<QString>>();

    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("server-dialog-search"));
    search->setPlaceholderText(QStringLiteral("Search servers"));
    search->setAccessibleName(QStringLiteral("Search servers"));
    // Server names are exact: nothing may complete or correct them.
    search->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    search->addAction(glyphIcon(icons::search, themeOf(context).muted()), QLineEdit::LeadingPosition);
    dialog->body()->addWidget(search);

    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("server-dialog-list"));
    list->setMinimumHeight(220);
    dialog->body()->addWidget(list, 1);
    auto* empty = new QLabel(emptyText);
    empty->setObjectName(QStringLiteral("server-dialog-empty"));
    empty->setTextFormat(Qt::PlainText);
    dialog->body()->addWidget(empty);
    auto* note = new QLabel(noteText);
    note->setObjectName(QStringLiteral("server-dialog-note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    setTextRole(note, TextRole::bodySmall);
    dialog->body()->addWidget(note);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("server-dialog-cancel"), 0);

    const QColor checkColour = velkTone(context, accent::blue);
    // Captures copies, since it runs again for each search change. The clear drops the old items,
    // so the check mark and selection of the current server are set anew on every fill.
    const std::function<void(const QString&)> fill = [list, empty, broker, current, checkColour](const QString& text) {
        list->clear();
        const QStringList names = mt5ServerMatches(broker, text);
        for (const QString& name : names) {
            auto* item = new QListWidgetItem(name, list);
            if (name == current) {
                item->setIcon(glyphIcon(icons::check, checkColour));
                item->setSelected(true);
                list->setCurrentItem(item);
            }
        }
        // Exactly one of the two shows: the list, or the line saying that nothing matches. A
        // broker the table lacks shows that line from the start.
        list->setVisible(!names.isEmpty());
        empty->setVisible(names.isEmpty());
    };
    fill(QString());
    QObject::connect(search, &QLineEdit::textChanged, dialog, fill);
    // Clicking a row and activating it, as with Enter, both store the name before closing with 1,
    // the result the coroutine looks for.
    QObject::connect(list, &QListWidget::itemClicked, dialog, [dialog, chosen](QListWidgetItem* item) {
        *chosen = item->text();
        dialog->done(1);
    });
    QObject::connect(list, &QListWidget::itemActivated, dialog, [dialog, chosen](QListWidgetItem* item) {
        *chosen = item->text();
        dialog->done(1);
    });
    search->setFocus();

    // Suspends here while the window keeps handling events. Nothing below touches the dialog or
    // its widgets again.
    const int answer = co_await awaitActionDialog(dialog);
    if (answer == 1 && *chosen)
        co_return *chosen;
    co_return std::nullopt;
}

Mt5ServerPicker::Mt5ServerPicker(const QString& broker, QLineEdit* controller, bool enabled, QWidget* parent)
    : QWidget(parent), _broker(broker), _controller(controller)
{
    setObjectName(QStringLiteral("mt5-server-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(labelText, this);
    label->setObjectName(QStringLiteral("mt5-server-picker-label"));
    setTextRole(label, TextRole::labelLarge);
    column->addWidget(label);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("mt5-server-picker-field"));
    _field->setReadOnly(true);
    _field->setPlaceholderText(hintText);
    _field->setAccessibleName(labelText);
    // Read-only and without a cursor or selection: the text only ever comes
    // from the list.
    _field->setCursor(Qt::PointingHandCursor);
    _field->setContextMenuPolicy(Qt::NoContextMenu);
    _field->setAttribute(Qt::WA_InputMethodEnabled, false);
    _field->setStyleSheet(QStringLiteral("QLineEdit { selection-background-color: transparent; }"));
    _field->addAction(glyphIcon(icons::chevronsUpDown, themeOf(parent ? parent : this).muted()),
                      QLineEdit::TrailingPosition);
    _field->setEnabled(enabled);
    _field->installEventFilter(this);
    column->addWidget(_field);
    label->setBuddy(_field);
    auto* help = new QLabel(helpText, this);
    help->setObjectName(QStringLiteral("mt5-server-picker-help"));
    help->setWordWrap(true);
    setTextRole(help, TextRole::bodySmall);
    column->addWidget(help);

    // The controller may be null; the field then starts empty and pick() writes to it directly.
    if (_controller) {
        _field->setText(_controller->text());
        // Mirrors one way, from the form's field to this one. No change here is sent back by a
        // signal, so the two cannot loop.
        connect(_controller, &QLineEdit::textChanged, _field, [this](const QString& text) {
            _field->setText(text);
            _field->deselect();
        });
    }
}

bool Mt5ServerPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field) {
        const QEvent::Type type = event->type();
        // The first press of a double click has already opened the list, and a drag would select
        // text, so both stop here.
        if (type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove)
            return true;
        if (type == QEvent::MouseButtonPress) {
            if (_field->isEnabled()) {
                _field->setFocus(Qt::MouseFocusReason);
                // The task handle can be dropped: a QCoro task starts at once and runs on to its
                // end without it.
                auto picking = pick();
                Q_UNUSED(picking);
            }
            return true;
        }
        if (type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
                auto picking = pick();
                Q_UNUSED(picking);
                return true;
            }
            // Tab moves on; nothing else selects or moves a cursor here.
            return key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab;
        }
        if (type == QEvent::FocusIn)
            _field->deselect();
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> Mt5ServerPicker::pick()
{
    // A second click or key while the list is open ends here instead of opening another dialog.
    if (_picking || !_field->isEnabled())
        co_return;
    // The picker can be destroyed while the dialog is open, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<Mt5ServerPicker> self(this);
    _picking = true;
    const std::optional<QString> name = co_await Mt5ServerDialog::choose(this, _broker, _field->text());
    if (!self)
        co_return;
    _picking = false;
    // Writing to the form's field is enough, as its textChanged updates the visible one. The field
    // is written directly when there is no controller or it has since been destroyed.
    if (name && _controller)
        _controller->setText(*name);
    else if (name)
        _field->setText(*name);
}

} // namespace velk::ui

#include "moc_mt5_server_picker.cpp"
