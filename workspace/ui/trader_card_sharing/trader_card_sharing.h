#pragma once

// The visibility summary of the member's own trader card, shown above the
// card: published or private, which optional parts a published card shows,
// and the ways to change that or to see the card as others do.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class TraderCardSharing final : public AdaptiveWidget {
    Q_OBJECT
public:
    // From this width on the summary is one row.
    static constexpr int rowFrom = 460;

    // `card` is the card read of the own profile: `published` and the card's
    // JSON under `card`. It is shared and never changed: a save made here is
    // kept while the same read is shown, and dropped when another read comes.
    // `onChanged` runs after a save, `onPreview` shows the card as others see it.
    TraderCardSharing(workspace::VelkStore* store, std::shared_ptr<const Json> card, std::function<void()> onChanged,
                      std::function<void()> onPreview, QWidget* parent = nullptr);

    void setCard(std::shared_ptr<const Json> card);

    // Whether the service offers publishing (the read's `published` is a bool).
    bool offered() const;
    bool published() const;
    // The parts a published card shows, in catalogue order.
    QStringList shows() const;
    // The title ("Published" or "Private"); empty without an offer.
    QString title() const;
    QString sentence() const;
    const std::optional<Json>& saved() const { return _saved; }

protected:
    int arrangementFor(int width) const override { return width >= rowFrom ? 1 : 0; }
    void arrange(int arrangement) override;
    // The texts take the theme's colours when laid out: a theme applied above
    // lays them out again.
    void applyTheme() override { rearrange(true); }
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> settings();
    void preview();

    QPointer<workspace::VelkStore> _store;
    std::shared_ptr<const Json> _card;
    std::function<void()> _onChanged;
    std::function<void()> _onPreview;
    std::optional<Json> _saved;
    QPointer<QWidget> _content;
};

} // namespace velk::ui
