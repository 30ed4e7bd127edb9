#pragma once

// The details sheet of an order zone: the shared bottom sheet, at most 520
// wide and 85 % of the window high, with a drag handle, holding the zone's
// buyer and seller shares and its estimated delta. Tapping the scrim, pressing
// Escape, dragging the handle down or "Close" closes it; callers await
// `finished`.

#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"

namespace velk::ui {

class NativeOrderBlockSheet final : public VelkBottomSheet {
    Q_OBJECT
public:
    NativeOrderBlockSheet(QWidget* window, const NativeOrderBlock& zone);

    // The sheet's width and height rules.
    static VelkBottomSheetOptions sheetOptions();
    // The panel's size in a window of `window` size for content of `content`
    // height: width min(520, window width), height min(content, 85 % of the
    // window height).
    static QSize panelSize(const QSize& window, int contentHeight);
};

} // namespace velk::ui
