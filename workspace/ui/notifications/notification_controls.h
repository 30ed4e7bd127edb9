#pragma once

// The notifications page's small parts: one update's card, and the pull that
// refreshes a list scrolled to its top.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/cards.h"

#include <QAbstractButton>
#include <QObject>

#include <functional>

class QAbstractScrollArea;
class QLabel;

namespace velk::ui {

// One update: its state's icon in its tone, the origin line, the title
// (bold while unread), the body and the date line, with a dot while unread.
// The whole card is pressable.
class NotificationItemCard final : public GlassCard {
    Q_OBJECT
public:
    NotificationItemCard(const Json& item, QWidget* parent = nullptr);

    const Json& item() const { return _item; }
    bool unread() const { return _unread; }
    QLabel* originLabel() const { return _origin; }
    QLabel* titleLabel() const { return _title; }
    QLabel* bodyLabel() const { return _body; }
    QLabel* dateLabel() const { return _date; }
    // The icon's glyph and the tone it is drawn in (before theming).
    char32_t glyph() const { return _glyph; }
    QColor tone() const { return _tone; }

    // The tone and glyph of an update's `state`.
    static QColor toneFor(const QString& state, const VelkTheme& theme);
    static char32_t glyphFor(const QString& state);

Q_SIGNALS:
    void opened();

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Json _item;
    bool _unread;
    QString _state;
    char32_t _glyph;
    QColor _tone;
    QLabel* _origin = nullptr;
    QLabel* _title = nullptr;
    QLabel* _body = nullptr;
    QLabel* _date = nullptr;
    bool _hover = false;
    bool _down = false;
};

// Refreshes a scroll area that is pulled past its top: three wheel notches
// upwards while it already shows its top, or a drag of 80 px downwards that
// starts there. Lives as long as the area's viewport.
class PullToRefresh final : public QObject {
    Q_OBJECT
public:
    static constexpr int wheelThreshold = 360;
    static constexpr int dragThreshold = 80;

    PullToRefresh(QAbstractScrollArea* area, std::function<void()> refresh);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;

    QAbstractScrollArea* _area;
    std::function<void()> _refresh;
    int _wheel = 0;
    std::optional<qreal> _dragStart;
};

} // namespace velk::ui
