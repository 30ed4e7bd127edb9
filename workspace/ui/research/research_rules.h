#pragma once

// The research page's rule settings (section 3): the card that sums up the
// member's stored strategy rules, and the actions that open their editors
// and store what comes back in the "preferences" document.

#include "workspace/core/models/json.h"
// QPointer needs the whole types.
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/store/velk_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velk::ui {

// The editors the rule actions open, each completing with its result. The
// standard ones push the workspace's editor pages.
struct ResearchRuleEditors {
    std::function<QCoro::Task<std::optional<Json>>(QWidget* context, QString title, Json values,
                                                   std::optional<QString> description)>
        editSettings;
    std::function<QCoro::Task<std::optional<Json>>(QWidget* context, QPointer<workspace::VelkStore> store,
                                                   QString key, QString title, Json values)>
        editCompanyIndicator;
    std::function<QCoro::Task<std::optional<Json>>(QWidget* context, Json rules, Json inputs)> editPremiumExits;
    // Completes with true when the editor closed after a successful `save`.
    using SaveRules = std::function<QCoro::Task<void>(Json rules)>;
    std::function<QCoro::Task<bool>(QWidget* context, QPointer<workspace::VelkStore> store, Json rules,
                                    QString entryTimeframe, SaveRules save)>
        editAdvancedRules;

    static ResearchRuleEditors standard();
};

// Opens the rule editors for a research page and stores their results. Lives
// as long as the page, not as the card, which is made again on every change.
class ResearchRuleActions final : public QObject {
    Q_OBJECT
public:
    static QString advancedDescription()
    {
        return QStringLiteral("Advanced conditions control entries. Edit near-block ATR tolerance, risk, targets and "
                              "exits here. Original entry thresholds are preserved for switching back to original "
                              "mode.");
    }
    static QString advancedUnavailable()
    {
        return QStringLiteral(
            "This server has not enabled advanced rules yet. Your draft stays open; no strategy was changed.");
    }
    static QString memberChanged() { return QStringLiteral("Your sign-in changed. Reopen the workspace."); }

    // Editors open over `context`. `state` must outlive this or be deleted
    // through its QObject life.
    ResearchRuleActions(workspace::ResearchPageState& state, QWidget* context,
                        ResearchRuleEditors editors = ResearchRuleEditors::standard(), QObject* parent = nullptr);

    workspace::ResearchPageState* state() const { return _state; }
    // Edits one group of rules or indicator inputs.
    QCoro::Task<void> settings(QString key, QString title);
    // Edits the Premium strategy's three take-profit exits.
    QCoro::Task<void> premiumExits();
    // Edits the Tessary strategy's advanced entry conditions.
    QCoro::Task<void> advancedRules();

private:
    // Saves `document` as the member's preferences and takes the saved copy
    // into the page, or puts the failure in the page's error line.
    QCoro::Task<void> store(Json document);
    void takeSaved();

    QPointer<workspace::ResearchPageState> _state;
    QPointer<QWidget> _context;
    ResearchRuleEditors _editors;
};

// The "Your research rules" card, made from the live preferences document.
class ResearchRulesCard final : public QWidget {
    Q_OBJECT
public:
    static QString misalignedText()
    {
        return QStringLiteral(
            "These saved exit levels differ from the indicator. Open the 3 TP editor to align them.");
    }

    ResearchRulesCard(workspace::ResearchPageState& state, ResearchRuleActions* actions, QWidget* parent = nullptr);
};

} // namespace velk::ui
