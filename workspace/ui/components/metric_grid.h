#pragma once

// A grid of metric cards that takes 1, 2 or 4 columns from the width it is
// given and the system's text scale.

#include "workspace/ui/components/cards.h"

#include <QList>

#include <optional>

namespace velk::ui {

struct MetricRecord {
    std::optional<QColor> color;
    char32_t icon = 0;
    QString label;
    QString value; // already formatted
};

class MetricGrid final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int gap = 12;

    explicit MetricGrid(QList<MetricRecord> records = {}, QWidget* parent = nullptr);

    void setRecords(QList<MetricRecord> records);
    const QList<MetricRecord>& records() const { return _records; }
    // The cards in record order.
    const QList<GlassCard*>& cards() const { return _cards; }
    // The empty cells that fill the last row.
    QList<QWidget*> emptyCells() const;
    // 1 above a text scale of 1.5 or below 310 px; 4 from 720 px; else 2.
    static int columnsFor(int width, qreal textScale);
    int columns() const { return arrangement(); }

protected:
    int arrangementFor(int width) const override;
    void arrange(int columns) override;

private:
    GlassCard* makeCard(const MetricRecord& record);

    QList<MetricRecord> _records;
    QList<GlassCard*> _cards;
    QList<QWidget*> _empty;
};

} // namespace velk::ui
