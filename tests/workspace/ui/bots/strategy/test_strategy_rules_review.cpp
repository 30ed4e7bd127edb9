/*
 * Checks the strategy rules review at both ends: with the default rules it has no tile and a
 * height of zero, and with the rules enabled it shows a tile that starts collapsed and whose lines
 * equal strategyRuleSummary for the same Json. Both tests show the widgets before they look at
 * visibility or height.
 */
#include "workspace/ui/bots/strategy/strategy_rules_review.h"
#include "tests/support/test_main.h"
#include "workspace/core/bots/strategy_rules.h"
#include "workspace/ui/components/controls/expansion_tile.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
namespace ws = velk::workspace;
namespace ui = velk::ui;

namespace {

class TestStrategyRulesReview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void disabledRulesTakeNoSpace()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* review = new ui::StrategyRulesReview(ws::defaultStrategyRules());
        layout->addWidget(review);
        host.show();
        QVERIFY(!review->tile());
        QCOMPARE(review->sizeHint().height() <= 0 || review->height() == 0, true);
        QCOMPARE(review->height(), 0);
    }

    void enabledRulesListTheSummary()
    {
        Json rules = ws::defaultStrategyRules();
        // The default rules give no tile, so this one flag is what separates the two tests.
        rules["enabled"] = true;
        ui::StrategyRulesReview review(rules);
        review.resize(600, 400);
        review.show();
        ui::VelkExpansionTile* tile = review.tile();
        QVERIFY(tile);
        QVERIFY(!tile->isExpanded());
        QVERIFY(!tile->childrenArea()->isVisible());
        QStringList headerTexts;
        for (QLabel* label : tile->header()->findChildren<QLabel*>()) {
            headerTexts << label->text();
        }
        QVERIFY(headerTexts.contains(u"Advanced entry conditions"_s));
        QVERIFY(headerTexts.contains(u"Review the exact pinned sequence"_s));
        // The labels read below must be visible, which needs an open tile.
        tile->setExpanded(true);
        QStringList lines;
        for (QLabel* label : tile->findChildren<QLabel*>(u"strategyRulesReviewLine"_s)) {
            QVERIFY(label->isVisible());
            QCOMPARE(label->textFormat(), Qt::PlainText);
            lines << label->text();
        }
        // Lists compare by position, so a line out of order fails just as a missing one does.
        QCOMPARE(lines, ws::strategyRuleSummary(rules));
    }
};

} // namespace

VELK_TEST_MAIN(TestStrategyRulesReview)
#include "test_strategy_rules_review.moc"
