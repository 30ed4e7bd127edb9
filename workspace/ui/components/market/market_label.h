#pragma once

// How a trading symbol is shown everywhere: a coloured badge with the
// market's mark, the pair written with a slash and a plain name. Brokers
// spell symbols differently (suffixes, underscores, slashes, lower case), so
// the identity is found by a forgiving prefix match.

#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace velk::ui {

struct MarketIdentity {
    QColor color;
    QString mark; // one or two characters drawn in the badge
    QString name; // plain-language name
    QString pair; // display form of the symbol

    bool operator==(const MarketIdentity&) const = default;
};

// The identity of a symbol: the known markets by prefix of the symbol in
// upper case without "_", "/" and blanks; any other symbol gets a grey
// identity built from the symbol as given. Never fails.
MarketIdentity marketIdentity(const QString& symbol);

// A square badge of `size` with the market's mark.
class MarketBadge final : public ThemedWidget {
    Q_OBJECT
public:
    MarketBadge(const QString& symbol, int size, QWidget* parent = nullptr);

    const MarketIdentity& identity() const { return _identity; }
    int badgeSize() const { return _size; }
    qreal cornerRadius() const { return 0.32 * _size; }
    // The mark's pixel size.
    qreal markSize() const { return 0.43 * _size; }
    QColor markColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MarketIdentity _identity;
    int _size;
};

// A badge with the pair and, unless compact, the market's name under it.
class MarketLabel final : public ThemedWidget {
    Q_OBJECT
public:
    MarketLabel(const QString& symbol, bool compact = false, QWidget* parent = nullptr);

    MarketBadge* badge() const { return _badge; }
    ElidedText* pairText() const { return _pair; }
    ElidedText* nameText() const { return _name; }

protected:
    void applyTheme() override;

private:
    bool _compact;
    MarketBadge* _badge;
    ElidedText* _pair;
    ElidedText* _name = nullptr;
};

// A box's look: a fill (a plain colour or a top-left to bottom-right
// gradient through evenly spaced colours), a border and rounded corners.
struct BoxDecoration {
    qreal radius = 0;
    QColor color;                // used when there is no gradient
    QList<QColor> gradient;      // top-left to bottom-right, evenly spaced
    QColor borderColor;          // invalid: no border
    qreal borderWidth = 0;

    void paint(QPainter& painter, const QRectF& box) const;
};

// The blue hero cards that open several pages.
BoxDecoration dashboardHeroDecoration();

} // namespace velk::ui
