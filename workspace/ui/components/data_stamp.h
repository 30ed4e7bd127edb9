#pragma once

// The provenance line under server data: when the data was taken, what it
// is, and whether an older copy is shown.

#include "workspace/core/store/resource.h"
#include "workspace/ui/components/support/component_support.h"

class QLabel;

namespace velk::ui {

// "Broker snapshot 10:05 · " (from the data's `checkedAt`) or "Loaded 10:05 · "
// (from the fetch time), times in UTC+7; then the history or read-only text;
// then " · Saved snapshot" when the data shown is an older copy (data and an
// error together). A `checkedAt` that is no representable time counts as none.
QString dataStampText(const workspace::Resource& resource, bool history);

class DataStamp final : public ThemedWidget {
    Q_OBJECT
public:
    DataStamp(const workspace::Resource& resource, bool history, QWidget* parent = nullptr);

    // Shows the resource's state now.
    void setResource(const workspace::Resource& resource, bool history);
    QString text() const;
    QLabel* label() const { return _label; }

protected:
    void applyTheme() override;

private:
    QLabel* _label;
};

} // namespace velk::ui
