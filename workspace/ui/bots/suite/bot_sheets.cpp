/*
 * Turns a bot's settings into the short facts, warnings and confirmations shown before it starts
 * or before live exits change, and shows them in a modal sheet. The text functions only read JSON
 * and return strings or rows, so they need no window. confirmLiveExitChanges joins the two halves:
 * it gathers the rows from liveExitFacts, shows the sheet and waits for the answer.
 * showBotSheetButtons builds the dialog, suspends until it is answered and returns the index of
 * the pressed button, or nothing on cancel. Facts marked as warnings are drawn in amber.
 */
#include "workspace/ui/bots/suite/bot_sheets.h"

#include "workspace/core/bots/bot_settings.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QCoroSignal>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

const QString sheetQuickScalp = QStringLiteral("orvane-quick-scalp");
const QString sheetSemiAuto = QStringLiteral("orvane-semi-auto");

std::string sheetKey(const QString& text)
{
    return text.toStdString();
}

// A setting's plain text, or the em dash when the draft lacks it.
QString sheetValue(const Json& settings, const QString& key, const QString& suffix = {})
{
    const QString text = models::textValue(settings, sheetKey(key), QString());
    return text.isEmpty() ? models::noText : text + suffix;
}

QString sheetOnOff(const Json& settings, std::string_view key)
{
    return models::isTrue(settings, key) ? QStringLiteral("On") : QStringLiteral("Off");
}

// The #AARRGGBB form keeps the alpha, which the translucent fills and borders below rely on.
QString sheetCss(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

// Plain text keeps markup in a value from being rendered, and wrapping makes the height depend on
// the width, which the sheet's sizing below uses.
QLabel* sheetLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// --- Texts and facts -------------------------------------------------------------

QString basketTargetUnit(const Json& settings, const QString& prefix)
{
    const std::optional<double> mode = models::number(settings, sheetKey(prefix + QStringLiteral("_Mode")));
    if (!mode) {
        return {};
    }
    // The fraction is dropped, so 1.9 still reads as pips. Each unit brings its own leading space,
    // because callers append it straight to the value. A mode outside 0 to 3 gives no unit, just
    // like an absent one.
    switch (qint64(std::trunc(*mode))) {
    case 0:
        return QStringLiteral(" in account money");
    case 1:
        return QStringLiteral(" pips");
    case 2:
        return QStringLiteral(" \u00d7 ATR");
    case 3:
        return QStringLiteral(" % of balance");
    default:
        return {};
    }
}

// A value of 25 with mode 1 gives "25 pips". Without a value the unit is dropped too, so the
// placeholder stands alone.
QString basketTargetText(const Json& settings, const QString& prefix)
{
    const QString value = models::textValue(settings, sheetKey(prefix + QStringLiteral("_Value")), QString());
    if (value.isEmpty()) {
        return models::noText;
    }
    return value + basketTargetUnit(settings, prefix);
}

// The unit is written once when both sides share it: 20 to 30 in mode 1 gives "20 → 30 pips",
// while 20 in mode 1 to 2 in mode 3 gives "20 pips → 2 % of balance".
QString basketTargetChange(const Json& before, const Json& after, const QString& prefix)
{
    QString from;
    if (basketTargetUnit(before, prefix) == basketTargetUnit(after, prefix)) {
        from = sheetValue(before, prefix + QStringLiteral("_Value"));
    } else {
        from = basketTargetText(before, prefix);
    }
    return from + QStringLiteral(" \u2192 ") + basketTargetText(after, prefix);
}

// For symbols containing XAU in any letter case the step is shown as a price distance at 0.01 per
// pip, so 250 gives "$2.50 apart". With a non-zero PipSizeOverride that factor is not applied and
// the text stays in pips.
QString layerSpacingText(const Json& settings, const QString& symbol)
{
    const double step = models::number(settings, "GridStepPips").value_or(0);
    const double override = models::number(settings, "PipSizeOverride").value_or(0);
    if (symbol.toUpper().contains(QLatin1String("XAU")) && override == 0) {
        return QLatin1Char('$') + QString::number(step * 0.01, 'f', 2) + QStringLiteral(" apart");
    }
    return workspace::plainBotNumber(step) + QStringLiteral(" pips apart");
}

std::vector<BotSheetFact> botStartFacts(const QString& product, const Json& draft)
{
    const Json settings = models::object(draft, "settings");
    const QString symbol = models::textValue(draft, "symbol", QString());
    if (product == sheetQuickScalp) {
        QString layers;
        if (models::isTrue(settings, "EnableMartingale")) {
            // A missing or zero limit reads as no limit, as does a fraction below 1; 5.8 is shown
            // as 5.
            const double limit = std::trunc(models::number(settings, "GridTotalLevelLimit").value_or(0));
            layers = (limit == 0 ? QStringLiteral("No limit") : QString::number(qint64(limit)))
                     + QStringLiteral(" \u00b7 ") + layerSpacingText(settings, symbol);
        } else if (models::isTrue(settings, "DisasterStop")) {
            layers = QStringLiteral("Off \u00b7 broker stop at the basket stop");
        } else {
            layers = QStringLiteral("Off \u00b7 no broker stop");
        }
        return {
            {QStringLiteral("Take profit"), basketTargetText(settings, QStringLiteral("TP"))},
            {QStringLiteral("Stop loss"), basketTargetText(settings, QStringLiteral("SL"))},
            {QStringLiteral("Layers"), layers},
        };
    }
    if (product == sheetSemiAuto) {
        // A switched-off equity stop is flagged, so the sheet draws it in amber; its stored
        // percentage is then left out.
        const bool equityStop = models::isTrue(settings, "EnableEquityProtection");
        return {
            {QStringLiteral("Starting lot"), sheetValue(settings, QStringLiteral("StartingLots"))},
            {QStringLiteral("Layer multiplier"),
             sheetValue(settings, QStringLiteral("LayerMultiplier"), QStringLiteral("\u00d7"))},
            {QStringLiteral("Maximum lot"), sheetValue(settings, QStringLiteral("MaximumLotSizeCap"))},
            {QStringLiteral("Trades per side"), sheetValue(settings, QStringLiteral("MaxTrades"))},
            {QStringLiteral("Buy / Sell"),
             sheetOnOff(settings, "EnableBuy") + QStringLiteral(" / ") + sheetOnOff(settings, "EnableSell")},
            equityStop ? BotSheetFact{QStringLiteral("Equity stop"),
                                      sheetValue(settings, QStringLiteral("StopLossDrawdownPercent"),
                                                 QStringLiteral(" %"))}
                       : BotSheetFact{QStringLiteral("Equity stop"), QStringLiteral("Off"), true},
        };
    }
    return {};
}

std::optional<QString> layerCapWarning(const QString& product, const Json& draft)
{
    if (product != sheetQuickScalp) {
        return std::nullopt;
    }
    const Json settings = models::object(draft, "settings");
    const double lots = models::number(settings, "GridMaxOrderLots").value_or(0);
    // Testing !(lots > 0) makes a missing, zero, negative or NaN cap all mean that there is
    // nothing to warn about.
    if (!models::isTrue(settings, "EnableMartingale") || !(lots > 0)) {
        return std::nullopt;
    }
    return QStringLiteral("Layers stop at the first one over ") + workspace::plainBotNumber(lots)
           + QStringLiteral(" lots.");
}

// The newer settings come first here, but changedExitSettings and basketTargetChange take the
// older first. All are Json, so a swapped pair still compiles and merely reverses the arrows.
std::vector<BotSheetFact> liveExitFacts(const Json& after, const Json& before, std::optional<qint64> openCount,
                                        const QString& product)
{
    const bool semi = product == sheetSemiAuto;
    std::vector<BotSheetFact> rows;
    // Value and mode of a target share one row. Whichever changed key comes first adds it, and the
    // flag keeps the other from adding it again.
    bool takeProfitShown = false;
    bool stopLossShown = false;
    for (const QString& key : workspace::changedExitSettings(product, before, after)) {
        if (!semi && (key == QLatin1String("TP_Value") || key == QLatin1String("TP_Mode"))) {
            if (!takeProfitShown) {
                rows.push_back({QStringLiteral("Take profit"), basketTargetChange(before, after, QStringLiteral("TP"))});
                takeProfitShown = true;
            }
            continue;
        }
        if (!semi && (key == QLatin1String("SL_Value") || key == QLatin1String("SL_Mode"))) {
            if (!stopLossShown) {
                rows.push_back({QStringLiteral("Stop loss"), basketTargetChange(before, after, QStringLiteral("SL"))});
                stopLossShown = true;
            }
            continue;
        }
        QString label;
        // This name wins over both label lookups; semi-auto's own label comes next, and the
        // general one is the fallback.
        if (key == QLatin1String("DisasterStop")) {
            label = QStringLiteral("Broker stop");
        } else if (semi && workspace::semiAutoLabel(key)) {
            label = *workspace::semiAutoLabel(key);
        } else {
            label = workspace::settingLabel(key);
        }
        const std::string name = key.toStdString();
        rows.push_back({label, workspace::botSettingValueText(key, models::field(before, name))
                                   + QStringLiteral(" \u2192 ")
                                   + workspace::botSettingValueText(key, models::field(after, name))});
    }
    if (openCount && *openCount >= 1) {
        rows.push_back({semi ? QStringLiteral("Open on this account") : QStringLiteral("Open trades of this Bot"),
                        workspace::openTradesText(*openCount), true});
    }
    return rows;
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's JSON or strings could dangle while the sheet is open.
QCoro::Task<bool> confirmLiveExitChanges(QWidget* context, Json after, Json before, QString login, QString message,
                                         std::optional<qint64> openCount, QString product, QString server)
{
    std::vector<BotSheetFact> facts = liveExitFacts(after, before, openCount, product);
    QCoro::Task<std::optional<bool>> shown = showBotSheet<bool>(
        context, {{QStringLiteral("Apply now"), true, false}}, std::move(facts), std::move(message),
        QLatin1Char('#') + login + QStringLiteral(" \u00b7 ") + server, QStringLiteral("Apply these exits now?"),
        QStringLiteral("Not now"));
    // Leaving the sheet without a choice counts as no, so only an explicit press yields true.
    const std::optional<bool> chosen = co_await std::move(shown);
    co_return chosen.value_or(false);
}

// --- The sheet --------------------------------------------------------------------

namespace detail {

// Waits without blocking the event loop: everything before the co_await runs straight through,
// then the coroutine suspends until the dialog is answered. Returns the zero-based index into
// buttons, or nothing on cancel. The context and its window are used only before the suspension,
// since either may be gone afterwards.
QCoro::Task<std::optional<int>> showBotSheetButtons(QWidget* context, std::vector<BotSheetButton> buttons,
                                                    std::vector<BotSheetFact> facts, QString message,
                                                    QString subtitle, QString title, QString cancel,
                                                    std::optional<QString> warning)
{
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("bot-sheet-dialog"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    const VelkTheme& theme = themeOf(context);
    applyVelkTheme(dialog, theme);
    const QColor amber = velkTone(theme, accent::orange);
    const QColor red = velkTone(theme, accent::red);
    // Appended, because setStyleSheet replaces the whole sheet and would drop the rules already on
    // the dialog.
    dialog->setStyleSheet(dialog->styleSheet()
                          + QStringLiteral("\nQLabel { color: %1; }").arg(sheetCss(theme.ink())));

    // 28 from the window's edges, at most 460 wide.
    const QSize room = window ? window->size() - QSize(56, 56) : QSize(460, 720);
    // A window 400 wide gives 344 and one 1000 wide gives 460. The floor of 240 wins over the
    // margin when the window is narrower than 296.
    dialog->setFixedWidth(qBound(240, room.width(), 460));
    dialog->setMaximumHeight(qMax(240, room.height()));

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 22, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("bot-sheet"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so long texts wrap instead of needing the
    // sideways bar that is turned off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                         " QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 18);
    column->setSpacing(10);
    scroll->setWidget(content);

    QLabel* heading = sheetLabel(title, QStringLiteral("bot-sheet-title"), content);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(qRound(theme.text.titleLarge.size));
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    QLabel* sub = sheetLabel(subtitle, QStringLiteral("bot-sheet-subtitle"), content);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(sheetCss(theme.muted())));
    column->addWidget(sub);

    if (!facts.empty()) {
        column->addSpacing(4);
        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("bot-sheet-facts"));
        // The id selector matters: QLabel is a QFrame too, so a bare QFrame rule would also give
        // the labels and lines inside this fill and rounding.
        box->setStyleSheet(QStringLiteral("QFrame#bot-sheet-facts { background: %1; border-radius: 14px; }")
                               .arg(sheetCss(withAlpha(theme.scheme.surfaceContainerHighest, 0.45))));
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(14, 6, 14, 6);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < facts.size(); ++i) {
            if (i > 0) {
                auto* line = new QFrame(box);
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background: %1;").arg(sheetCss(theme.hairline())));
                rows->addWidget(line);
            }
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("bot-sheet-fact"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            QLabel* label = sheetLabel(facts[i].label, QStringLiteral("bot-sheet-fact-label"), row);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(sheetCss(theme.muted())));
            QLabel* value = sheetLabel(facts[i].value, QStringLiteral("bot-sheet-fact-value"), row);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setProperty("warning", facts[i].warning);
            value->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;")
                                     .arg(sheetCss(facts[i].warning ? amber : theme.ink())));
            line->addWidget(label, 1);
            line->addWidget(value, 1);
            rows->addWidget(row);
        }
        column->addWidget(box);
    }

    const QFont small = theme.text.bodySmall.font;
    QLabel* body = sheetLabel(message, QStringLiteral("bot-sheet-message"), content);
    body->setFont(small);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(sheetCss(theme.muted())));
    column->addWidget(body);
    if (warning) {
        QLabel* caution = sheetLabel(*warning, QStringLiteral("bot-sheet-warning"), content);
        caution->setFont(small);
        caution->setStyleSheet(QStringLiteral("color: %1;").arg(sheetCss(amber)));
        column->addWidget(caution);
    }

    bool filledGiven = false;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i].label, content);
        button->setObjectName(buttons[i].key);
        // Push buttons in a dialog are auto-default unless told otherwise, and one with focus
        // would then take Enter. Turning it off leaves Enter to the single default button chosen
        // below.
        button->setAutoDefault(false);
        button->setFixedHeight(48);
        // The first button that is not destructive is filled and answers Enter. Destructive ones
        // are only outlined in red and never become the default; if all are destructive, there is
        // no default button.
        if (buttons[i].destructive) {
            button->setProperty("destructive", true);
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; }")
                                      .arg(sheetCss(red), sheetCss(withAlpha(red, 0.55))));
        } else if (!filledGiven) {
            filledGiven = true;
            button->setProperty("velkButton", QStringLiteral("filled"));
            button->setDefault(true);
        }
        // Shifted by one, because QDialog reports 0 when it is rejected, for instance with Escape.
        // Button 0 therefore answers 1.
        const int answer = int(i) + 1;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { dialog->done(answer); });
        column->addWidget(button);
    }
    auto* dismiss = new QPushButton(cancel, content);
    dismiss->setObjectName(QStringLiteral("bot-sheet-cancel"));
    dismiss->setAutoDefault(false);
    dismiss->setProperty("velkButton", QStringLiteral("text"));
    QObject::connect(dismiss, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    column->addWidget(dismiss);
    column->addStretch(1);

    // As tall as the content, within the window; the column scrolls beyond that.
    const int contentWidth = dialog->width();
    const int contentHeight = column->hasHeightForWidth() ? column->totalHeightForWidth(contentWidth)
                                                          : column->totalSizeHint().height();
    // The 22 is the outer layout's top margin. Content of 500 gives 522; in a window 800 high,
    // content of 900 stops at 744 and scrolls.
    dialog->resize(contentWidth, qMin(contentHeight + 22, dialog->maximumHeight()));

    // The dialog belongs to the window, which may be destroyed while the coroutine waits; the
    // guard then turns null and the dialog is left alone.
    QPointer<QDialog> guard(dialog);
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    if (guard) {
        guard->hide();
        // Deferred, because this may still be running inside a signal of the dialog, where
        // deleting it directly would pull it away from under its own code.
        guard->deleteLater();
    }
    // No answer at all is treated like a cancel.
    const int chosen = answer.value_or(0);
    if (chosen <= 0) {
        co_return std::nullopt;
    }
    co_return chosen - 1;
}

} // namespace detail

} // namespace velk::ui
