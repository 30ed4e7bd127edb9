/*
 * Builds the page that splits a take profit over three targets and wraps it in an awaitable call
 * that pushes it and returns the outcome. Exit settings and indicator inputs come in as JSON; the
 * constructor turns them into starting percentages and cards, and each edit or toggle runs
 * refresh(), which recomputes the TP3 share from the widgets. save() has the premium plan function
 * check the numbers, then either shows its message or emits the merged settings. editPremiumExits
 * turns the two signals into a route result: encoded JSON bytes for a save, an invalid QVariant
 * for a cancel.
 */
#include "workspace/ui/premium_exit_editor/premium_exit_editor.h"

#include "workspace/core/models/models.h"
#include "workspace/core/premium_exits/premium_exits.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <string>

namespace velk::ui {

namespace {

// A field's text as a whole number; none when it is not one.
std::optional<int> premiumWholeNumber(const QString& text)
{
    // toInt reports failure for blank text and for values beyond int, so both become nullopt
    // instead of passing as 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// The build order matters: the two percentage fields must exist before targetCard(1) and
// targetCard(2) place them, targetCard(3) creates the remainder label, and the closing refresh()
// writes to all of these and to the error label.
PremiumExitEditor::PremiumExitEditor(Json exits, Json inputs, QWidget* parent)
    : QWidget(parent), _exits(models::object(std::move(exits))), _inputs(models::object(std::move(inputs)))
{
    setObjectName(QStringLiteral("premium-exit-editor"));
    setAutoFillBackground(true);
    // The page itself must be able to take focus, since editPremiumExits focuses it so that Escape
    // works before any field is clicked.
    setFocusPolicy(Qt::StrongFocus);

    // The saved percentages are only worth showing while they still belong
    // to the indicator's levels.
    QString first = QStringLiteral("33");
    // With both defaults at 33, TP3 is left with 100 - 33 - 33 = 34%.
    QString second = QStringLiteral("33");
    // The first two levels are read only after premiumTargetsMatch has accepted the settings, so
    // keep this check ahead of the indexing.
    if (premium::premiumTargetsMatch(_exits, _inputs)) {
        const models::JsonList levels = models::objects(_exits, "partialLevels");
        first = models::textValue(levels[0], "percent", QString());
        second = models::textValue(levels[1], "percent", QString());
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 24, 4);
    auto* back = new QPushButton(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("premium-back"));
    back->setAutoDefault(false);
    setButtonKind(back, ButtonKind::text);
    connect(back, &QPushButton::clicked, this, &PremiumExitEditor::cancelled);
    headerRow->addWidget(back);
    headerRow->addWidget(roleLabel(QStringLiteral("Premium partial closes"), TextRole::titleLarge,
                                   QStringLiteral("premium-title")),
                         1);
    outer->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);

    // Introduction and the switch.
    auto* intro = new QWidget;
    auto* introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->setSpacing(8);
    introColumn->addWidget(roleLabel(QStringLiteral("Take profit in three steps"), TextRole::titleMedium));
    introColumn->addWidget(roleLabel(
        QStringLiteral("TP1 and TP2 close a percentage of the original position. TP3 closes everything remaining. "
                       "Targets follow Premium’s indicator inputs when you save this plan."),
        TextRole::bodyMedium));
    auto* switchRow = new QWidget;
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 4, 0, 0);
    auto* switchText = new QWidget;
    auto* switchTexts = new QVBoxLayout(switchText);
    switchTexts->setContentsMargins(0, 0, 0, 0);
    switchTexts->setSpacing(2);
    switchTexts->addWidget(roleLabel(QStringLiteral("Enable partial closes"), TextRole::titleSmall));
    switchTexts->addWidget(roleLabel(QStringLiteral("Strategy research and backtests"), TextRole::bodySmall));
    switchLayout->addWidget(switchText, 1);
    _switch = new ToggleSwitch(QSize(44, 24));
    _switch->setObjectName(QStringLiteral("premium-partial-switch"));
    _switch->setAccessibleName(QStringLiteral("Enable partial closes"));
    _switch->setFocusPolicy(Qt::StrongFocus);
    // Set before toggled is connected further down; otherwise this call would run refresh() while
    // the labels it writes to are still null.
    _switch->setChecked(true);
    switchLayout->addWidget(_switch);
    introColumn->addWidget(switchRow);
    column->addWidget(new GlassCard(intro, GlassCardOptions{.key = QStringLiteral("premium-intro")}));

    _first = new QLineEdit(first);
    _second = new QLineEdit(second);
    _first->setObjectName(QStringLiteral("premium-tp1-percent"));
    _second->setObjectName(QStringLiteral("premium-tp2-percent"));
    for (QLineEdit* field : {_first, _second}) {
        // Limits typing to at most three digits, and an empty field stays acceptable. Values such
        // as 0 or 999 still get through, so the range is left to refresh() for display and to the
        // plan check in save().
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), field));
        field->setAccessibleName(QStringLiteral("Close · % of original size"));
        // An error describes the numbers of the last save attempt, so an edit drops it before
        // refresh() redraws the error label from _error.
        connect(field, &QLineEdit::textChanged, this, [this] {
            _error.clear();
            refresh();
        });
    }
    column->addWidget(targetCard(1));
    column->addWidget(targetCard(2));
    column->addWidget(targetCard(3));

    column->addWidget(roleLabel(QStringLiteral("Percentages total 100%. Each target can fill only once. Spread, "
                                "slippage, stops and ambiguous candle paths remain part of the "
                                                 "backtest."),
                                  TextRole::bodySmall, QStringLiteral("premium-note")));
    _errorLabel = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("premium-error"));
    column->addWidget(_errorLabel);
    _save = new QPushButton(QStringLiteral("Save partial exits"));
    _save->setObjectName(QStringLiteral("premium-save"));
    _save->setAutoDefault(false);
    setButtonKind(_save, ButtonKind::filled);
    connect(_save, &QPushButton::clicked, this, &PremiumExitEditor::save);
    column->addWidget(_save, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(_switch, &QAbstractButton::toggled, this, [this] {
        _error.clear();
        refresh();
    });
    // Tab order can only link widgets of the same window, so it is set once the fields, switch and
    // button have all been placed in the page's layouts.
    setTabOrder(back, _switch);
    setTabOrder(_switch, _first);
    setTabOrder(_first, _second);
    setTabOrder(_second, _save);
    refresh();
}

// Takes steps 1 to 3. Steps 1 and 2 place the existing field for that target; step 3 has no field
// and creates _remainder instead, so it must run once before the first refresh().
QWidget* PremiumExitEditor::targetCard(int step)
{
    const QString name = QStringLiteral("TP%1").arg(step);
    // Step 2 looks up "tp2", for example; if that is null, the card reads "2 R".
    const Json& level = models::field(_inputs, "tp" + std::to_string(step));
    // The level as the indicator holds it; the step's own number when it has none.
    const QString levelText = level.is_null() ? QString::number(step) : models::textValue(level, QString::number(step));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(10);
    topRow->addWidget(new Pill(name, step == 3 ? accent::green : accent::blue));
    topRow->addWidget(roleLabel(levelText + QStringLiteral(" R"), TextRole::titleMedium,
                                QStringLiteral("premium-tp%1-level").arg(step)));
    topRow->addStretch(1);
    if (step == 3) {
        topRow->addWidget(roleLabel(QStringLiteral("Final exit"), TextRole::labelLarge));
    }
    column->addWidget(top);
    if (step == 3) {
        _remainder = roleLabel(QString(), TextRole::bodyMedium, QStringLiteral("premium-tp3-remainder"));
        column->addWidget(_remainder);
    } else {
        QLineEdit* field = step == 1 ? _first : _second;
        column->addWidget(roleLabel(QStringLiteral("Close · % of original size"), TextRole::labelLarge));
        auto* fieldRow = new QWidget;
        auto* fieldLayout = new QHBoxLayout(fieldRow);
        fieldLayout->setContentsMargins(0, 0, 0, 0);
        fieldLayout->addWidget(field, 1);
        fieldLayout->addWidget(roleLabel(QStringLiteral("%"), TextRole::bodyLarge));
        column->addWidget(fieldRow);
    }
    return new GlassCard(content, GlassCardOptions{.key = QStringLiteral("premium-tp%1-card").arg(step)});
}

bool PremiumExitEditor::partialEnabled() const
{
    return _switch->isChecked();
}

QString PremiumExitEditor::remainderText() const
{
    return _remainder->text();
}

// Derives everything shown from the switch, the two fields and _error, so callers must update
// _error before calling it.
void PremiumExitEditor::refresh()
{
    const bool on = partialEnabled();
    // Disabled fields keep their text, so switching partial closes back on brings the earlier
    // percentages back.
    _first->setEnabled(on);
    _second->setEnabled(on);
    if (!on) {
        _remainder->setText(QStringLiteral("100% · final target only"));
    } else {
        const std::optional<int> first = premiumWholeNumber(_first->text());
        const std::optional<int> second = premiumWholeNumber(_second->text());
        // -1 stands for a field that holds no number. Results outside 1 to 99 show the placeholder
        // text: 33 and 33 give 34, while 60 and 40 give 0 and show no number. The 64-bit
        // arithmetic keeps large values from overflowing.
        const qint64 remainder = first && second ? 100 - qint64(*first) - qint64(*second) : -1;
        const QString shown = remainder >= 1 && remainder <= 99 ? QString::number(remainder) : models::noText;
        _remainder->setText(shown + QStringLiteral("% · all remaining size"));
    }
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    setTextColour(_errorLabel, themeOf(this).scheme.error);
}

// Only PremiumPlanError is turned into a message on the page, which then stays open with the typed
// values; any other exception leaves this method.
void PremiumExitEditor::save()
{
    const bool on = partialEnabled();
    // With the switch off, 33 and 33 replace whatever was typed, so a half-filled field cannot
    // block saving. With it on, a blank field counts as 0 and the plan function decides whether
    // that is acceptable.
    const int first = on ? premiumWholeNumber(_first->text()).value_or(0) : 33;
    const int second = on ? premiumWholeNumber(_second->text()).value_or(0) : 33;
    Json plan;
    try {
        plan = premium::premiumThreeTargetPlan(_inputs, first, second);
    } catch (const premium::PremiumPlanError& error) {
        _error = error.message();
        refresh();
        return;
    }
    // Starts from a copy of the incoming settings, so keys other than the three written below
    // survive and _exits stays unchanged for another attempt.
    Json result = _exits;
    result["rr"] = plan["rr"];
    result["partialEnabled"] = plan["partialEnabled"];
    result["partialLevels"] = plan["partialLevels"];
    // The switch has the last word over the plan's own flag, so this must stay after the copy from
    // the plan. When off, the levels are still stored, just not enabled.
    result["partialEnabled"] = on;
    // Keep this last: a connected handler may close the page, so nothing here touches the editor
    // afterwards.
    Q_EMIT saved(result);
}

// Escape leaves the page just as the Back button does; a key press that the focused child ignores
// travels up to here.
void PremiumExitEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Without a context or navigator the caller gets the same empty result as after a cancel.
// `context` is used only before the co_await, so it need not outlive the open page.
QCoro::Task<std::optional<Json>> editPremiumExits(QWidget* context, Json exits, Json inputs)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    Route* route = navigator->push(workspacePageRoute(
        context, [exits = std::move(exits), inputs = std::move(inputs)](QWidget* parent) -> QWidget* {
            auto* editor = new PremiumExitEditor(exits, inputs, parent);
            // The route is looked up when the signal fires, because the editor is not yet on one
            // while it is being built. Without a route or navigator the signal is ignored.
            const auto close = [editor](const QVariant& result) {
                if (Route* own = routeOf(editor); own && own->navigator()) {
                    own->navigator()->popRoute(own, result);
                }
            };
            QObject::connect(editor, &PremiumExitEditor::saved, editor, [close](const Json& result) {
                close(QVariant(models::encodeJson(result)));
            });
            QObject::connect(editor, &PremiumExitEditor::cancelled, editor, [close] { close(QVariant()); });
            return editor;
        }));
    if (QWidget* page = route->page()) {
        page->setFocus();
    }
    QCoro::Task<QVariant> closing = routeResult(route);
    const QVariant result = co_await std::move(closing);
    // Only a save delivers a byte array. A cancel brings an invalid QVariant, and any close with
    // another result type also counts as no change.
    if (result.typeId() != QMetaType::QByteArray) {
        co_return std::nullopt;
    }
    co_return models::decodeJson(result.toByteArray());
}

} // namespace velk::ui

#include "moc_premium_exit_editor.cpp"
