#include "workspace/ui/order_flow/chart/flow_labels.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QLineF>
#include <QPainter>
#include <QThread>
#include <QThreadStorage>

#include <cmath>
#include <list>
#include <utility>

namespace velk::order_flow {

namespace {

struct LabelCache {
    // Oldest first.
    std::list<std::pair<QString, FlowLabels::LabelPtr>> order;
    QHash<QString, std::list<std::pair<QString, FlowLabels::LabelPtr>>::iterator> index;
};

// A laid-out label holds the font engines of the thread that laid it out,
// and those end with that thread (its FreeType faces go with it): a label
// laid out on a pool thread and drawn after the thread expired would draw
// through freed faces. So each thread keeps its own labels: the UI thread in
// a static cache, any other thread (the pool thread a frame is painted on)
// in thread storage made at its first label, long after its font storage, so
// the labels end while their engines still work.
LabelCache& labelCache()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        static LabelCache cache;
        return cache;
    }
    static QThreadStorage<LabelCache*> storage;
    if (!storage.hasLocalData()) {
        storage.setLocalData(new LabelCache);
    }
    return *storage.localData();
}

QString realText(double value)
{
    // 9 reads "9.0", 10.5 "10.5". Sizes are whole or tenths: those are
    // written from their tenths, since a real's shortest form costs more
    // than the look-up it keys.
    const double tenths = std::round(value * 10);
    if (std::abs(tenths) < 1e9 && tenths / 10 == value) {
        const qint64 whole = qint64(tenths);
        const qint64 units = whole / 10;
        const qint64 tenth = std::abs(whole % 10);
        return (whole < 0 && units == 0 ? QStringLiteral("-0") : QString::number(units)) + QLatin1Char('.')
               + QLatin1Char(char('0' + tenth));
    }
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

FlowLabels::LabelPtr layOut(const QString& text, double size, int weight)
{
    auto label = std::make_shared<FlowLabels::Label>();
    QFont font(FlowLabels::family);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    label->text.setText(text);
    label->text.setTextFormat(Qt::PlainText);
    label->text.setPerformanceHint(QStaticText::AggressiveCaching);
    label->text.prepare(QTransform(), font);
    label->font = font;
    label->size = QSizeF(label->text.size().width(), size);
    return label;
}

} // namespace

QString FlowLabels::keyOf(const QString& text, QColor colour, double size, int weight)
{
    return text + QLatin1Char('|') + realText(size) + QLatin1Char('|') + QString::number(colour.rgba())
           + QLatin1Char('|') + QString::number(weight);
}

FlowLabels::LabelPtr FlowLabels::get(const QString& text, QColor colour, double size, int weight)
{
    LabelCache& cache = labelCache();
    const QString key = keyOf(text, colour, size, weight);
    if (auto found = cache.index.find(key); found != cache.index.end()) {
        cache.order.splice(cache.order.end(), cache.order, *found);
        return (*found)->second;
    }
    LabelPtr label = layOut(text, size, weight);
    cache.order.emplace_back(key, label);
    cache.index.insert(key, std::prev(cache.order.end()));
    if (cache.order.size() > capacity) {
        cache.index.remove(cache.order.front().first);
        cache.order.pop_front();
    }
    return label;
}

bool FlowLabels::holds(const QString& key)
{
    return labelCache().index.contains(key);
}

std::size_t FlowLabels::count()
{
    return labelCache().order.size();
}

void FlowLabels::reset()
{
    labelCache().index.clear();
    labelCache().order.clear();
}

std::optional<double> flowText(QPainter& painter, const QString& text, QPointF at, QColor colour, double size,
                               std::optional<double> maxWidth, bool right, int weight)
{
    const FlowLabels::LabelPtr label = FlowLabels::get(text, colour, size, weight);
    const double width = label->size.width();
    if (maxWidth && width > *maxWidth) {
        return std::nullopt;
    }
    flowDrawLabel(painter, *label, QPointF(right ? at.x() - width : at.x(), at.y()), colour);
    return width;
}

void flowDrawLabel(QPainter& painter, const FlowLabels::Label& label, QPointF at, QColor colour)
{
    painter.setPen(colour);
    painter.setFont(label.font);
    painter.drawStaticText(at, label.text);
}

void flowDashed(QPainter& painter, QPointF from, QPointF to, double dash, double gap)
{
    const double length = QLineF(from, to).length();
    if (!(length > 0) || !(dash + gap > 0)) {
        return;
    }
    const QPointF unit = (to - from) / length;
    for (double s = 0; s < length; s += dash + gap) {
        painter.drawLine(from + unit * s, from + unit * std::min(s + dash, length));
    }
}

} // namespace velk::order_flow
