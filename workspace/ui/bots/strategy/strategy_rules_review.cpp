#include "workspace/ui/bots/strategy/strategy_rules_review.h"

#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// A 12-px summary line with half a line of leading and 10 below it.
QLabel* strategyReviewLine(const QString& text)
{
    QLabel* label = plainLabel(text);
    label->setObjectName(QStringLiteral("strategyRulesReviewLine"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const VelkTheme& theme = velkTheme(false);
    label->setFont(velkFont(theme, 12));
    // Qt labels have no line height: the extra half line goes above and
    // below the text so that wrapped and single lines keep the same rhythm.
    label->setContentsMargins(0, 3, 0, 3 + 10);
    return label;
}

} // namespace

StrategyRulesReview::StrategyRulesReview(const Json& rules, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("strategyRulesReview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!models::isTrue(rules, "enabled")) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(0);
        return;
    }
    QList<QWidget*> lines;
    for (const QString& line : workspace::strategyRuleSummary(rules)) {
        lines << strategyReviewLine(line);
    }
    VelkExpansionTileOptions options;
    options.subtitle = plainLabel(QStringLiteral("Review the exact pinned sequence"));
    options.key = QStringLiteral("strategyRulesReview");
    _tile = new VelkExpansionTile(plainLabel(QStringLiteral("Advanced entry conditions")), lines, options, this);
    layout->addWidget(_tile);
}

} // namespace velk::ui

#include "moc_strategy_rules_review.cpp"
