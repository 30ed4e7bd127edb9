/*
 * Stores the hover time and signals real changes only.
 */
#include "workspace/ui/order_flow/hover_time.h"

namespace velk::order_flow {

void FlowHoverTime::setValue(std::optional<double> value)
{
    // NaN never equals itself, so storing it would signal on every call.
    if (value && !(*value == *value)) {
        value.reset();
    }
    if (value == _value) {
        return;
    }
    _value = value;
    Q_EMIT changed();
}

} // namespace velk::order_flow

#include "moc_hover_time.cpp"
