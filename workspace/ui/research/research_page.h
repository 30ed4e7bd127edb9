#pragma once

// The strategy research page: the hero, the run card with the inputs and
// the progress of a running research, the section tabs over the overview,
// calendar, trades and rule settings, and the methodology note; one
// scrolling list whose position the nearest page storage keeps.

#include "workspace/ui/research/research_rules.h"
#include "workspace/ui/research/research_trades.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class ResearchPageState;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class ResearchInputControls;
class StudioHero;
class StudioTabs;
class VelkExpansionTile;

struct ResearchPageOptions {
    // The workspace's set-up terminal when none.
    OpenSetupTerminal openSetupTerminal;
    ResearchRuleEditors editors = ResearchRuleEditors::standard();
};

// The run card's six input cells: 6 columns from a width of 1000, 3 from
// 740, else 2; cells 12 apart across and rows 14 apart.
class ResearchInputGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int gapX = 12;
    static constexpr int gapY = 14;

    explicit ResearchInputGrid(QList<QWidget*> cells, QWidget* parent = nullptr);

    static int columnsFor(int width);
    static qreal cellWidthFor(int width);
    int columns() const { return columnsFor(width()); }
    QList<QWidget*> cells() const { return _cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int place(int width, bool apply);
    QList<QWidget*> _cells;
};

class ResearchPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString scrollKey = QStringLiteral("strategy-research");
    static inline const QString methodologyKey = QStringLiteral("desktop-research-methodology");
    static QString idleStatus()
    {
        return QStringLiteral("500 warm-up candles \u00b7 Up to 250,000 test candles \u00b7 Historical simulation only");
    }
    static QString staleStatus() { return QStringLiteral("Inputs changed. Run again to update the report."); }
    static QString preparingStatus() { return QStringLiteral("Preparing history\u2026"); }
    static QStringList sectionNames();

    // `store` must outlive the page. Any id but "quenzar-premium" is the Tessary strategy.
    ResearchPage(workspace::VelkStore& store, const QString& companyStrategy, ResearchPageOptions options = {},
                 QWidget* parent = nullptr);
    // Closes the state: a running research is abandoned and the view kept.
    ~ResearchPage() override;

    workspace::ResearchPageState* state() const { return _state; }
    ResearchSetupOpener* setupOpener() const { return _opener; }
    QString companyStrategy() const;
    QScrollArea* scrollArea() const { return _scroll; }
    StudioHero* hero() const { return _hero; }
    QPushButton* exportButton() const { return _export; }
    QPushButton* runButton() const { return _run; }
    ResearchInputGrid* inputGrid() const { return _grid; }
    ResearchInputControls* inputs() const { return _inputs; }
    QLabel* statusLine() const { return _status; }
    QProgressBar* progressBar() const { return _progress; }
    QLabel* errorLine() const { return _error; }
    StudioTabs* tabs() const { return _tabs; }
    // The chosen section's content (rebuilt when what it shows changes).
    QWidget* sectionView() const { return _section; }
    VelkExpansionTile* methodology() const { return _methodology; }
    // The summary line over a result section (none without a result).
    QLabel* summaryLine() const;
    // "1,234 candles · 500 warm-up · <first> → <last>".
    static QString summaryText(const Json& result);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Everything the chosen section draws from; a change rebuilds it.
    struct SectionInputs {
        const void* result = nullptr;
        int section = 0;
        int tradePage = 0;
        QString filter;
        std::optional<Json> openingTrade;
        std::optional<QDate> calendarMonth;
        QString instrument;
        QDate start, end;
        bool running = false;
        Json preferences;
        bool dark = false;
        bool operator==(const SectionInputs&) const = default;
    };

    QWidget* buildRunCard();
    QWidget* buildMethodology();
    QWidget* buildSection();
    SectionInputs sectionInputs() const;
    void refresh();
    void rememberScroll();
    // Opens the state after the first frame, then puts back the kept scroll position.
    QCoro::Task<void> start();
    void applyPendingScroll();

    workspace::ResearchPageState* _state;
    ResearchRuleActions* _rules;
    ResearchSetupOpener* _opener;
    ResearchInputControls* _inputs = nullptr;
    QScrollArea* _scroll;
    QWidget* _content;
    QVBoxLayout* _column;
    StudioHero* _hero;
    QPushButton* _export = nullptr;
    QPushButton* _run = nullptr;
    ResearchInputGrid* _grid = nullptr;
    QLabel* _status = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _error = nullptr;
    StudioTabs* _tabs = nullptr;
    QWidget* _section = nullptr;
    VelkExpansionTile* _methodology = nullptr;
    QWidget* _methodologyCard = nullptr;
    std::optional<SectionInputs> _built;
    bool _opened = false;
    bool _scrollRestored = false;
    std::optional<int> _pendingScroll;
};

} // namespace velk::ui
