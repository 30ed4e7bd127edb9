/*
 * Composes a line of text from a resource's times and error state and shows it in a wrapping
 * label. The widget keeps no resource, so its owner has to call setResource() whenever the data
 * changes; applyTheme() touches only font and colour.
 */
#include "workspace/ui/components/data_stamp.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

QString dataStampText(const workspace::Resource& resource, bool history)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    QString text;
    QDateTime checked;
    if (resource.data) {
        const std::optional<double> millis = models::number(*resource.data, "checkedAt");
        // Zero and negative values count as no time, so the fetch time gets its turn below.
        if (millis && *millis > 0)
            checked = models::cambodiaFromMillis(*millis);
    }
    if (checked.isValid()) {
        text = QStringLiteral("Broker snapshot ") + models::_two(checked.time().hour()) + u':' +
               models::_two(checked.time().minute()) + dot;
    } else if (resource.fetchedAt && resource.fetchedAt->isValid()) {
        // With neither time valid the prefix stays empty and the line starts with the fixed text.
        text = QStringLiteral("Loaded ") + models::cambodiaClock(*resource.fetchedAt) + dot;
    }
    text += history ? QStringLiteral("Broker dates \u00B7 commission & swap included")
                    : QStringLiteral("Account data is read only");
    // An error without data adds nothing here, as there is no older copy to speak of.
    if (resource.data && resource.error)
        text += QStringLiteral(" \u00B7 Saved snapshot");
    return text;
}

DataStamp::DataStamp(const workspace::Resource& resource, bool history, QWidget* parent) : ThemedWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 18, 0, 18);
    _label = plainLabel({}, this);
    _label->setWordWrap(true);
    layout->addWidget(_label);
    // The label has to exist by now, since both calls write to it.
    setResource(resource, history);
    applyTheme();
}

void DataStamp::setResource(const workspace::Resource& resource, bool history)
{
    _label->setText(dataStampText(resource, history));
}

QString DataStamp::text() const { return _label->text(); }

void DataStamp::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const TextStyle& small = theme.text.bodySmall;
    _label->setFont(velkFont(theme, int(small.size), small.weight));
    setTextColour(_label, small.color);
}

} // namespace velk::ui

#include "moc_data_stamp.cpp"
