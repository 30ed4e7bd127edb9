#pragma once

// The strategy library: the maker's two research strategies side by side,
// each opening the research page for it, with a way back to the cards.

#include "workspace/ui/research/research_page.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QPushButton;
class QScrollArea;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class CompanyStrategyLibrary final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideInset = 18;
    static constexpr int cardGap = 20;
    // From this page width the cards sit side by side.
    static constexpr int twoColumnWidth = 880;


    // `store` must outlive the page; `options` go to every research page it opens.
    explicit CompanyStrategyLibrary(workspace::VelkStore& store, ResearchPageOptions options = {},
                                    QWidget* parent = nullptr);

    workspace::VelkStore& store() const { return _store; }
    const std::optional<QString>& chosen() const { return _chosen; }
    // Opens the research page of a strategy id; none goes back to the cards.
    void choose(std::optional<QString> strategy);
    // The research page of the chosen strategy, none on the cards.
    ResearchPage* researchPage() const { return _page; }
    QList<QWidget*> cards() const { return _cardList; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildCards();
    QWidget* buildCard(const QString& id);
    void sizeCards();

    workspace::VelkStore& _store;
    ResearchPageOptions _options;
    std::optional<QString> _chosen;
    QScrollArea* _cardsView = nullptr;
    QList<QWidget*> _cardList;
    QBoxLayout* _cardRow = nullptr;
    QWidget* _chosenView = nullptr;
    QPointer<ResearchPage> _page;
};

} // namespace velk::ui
