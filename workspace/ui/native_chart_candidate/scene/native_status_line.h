#pragma once

// The chart's status line (title, the bar's values, change and volume, and
// the instrument's logo) as a thin layer of its own over the scene.
//
// It follows the bar under the crosshair, so it lives apart from the scene:
// a pointer move then repaints this strip, and only when the bar under the
// pointer changes, instead of the whole scene.

#include "workspace/ui/native_chart_candidate/scene/native_notifier_link.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace velk::ui {

class NativeSceneLayer;

class NativeStatusLineLayer final : public QWidget {
    Q_OBJECT
public:
    // The strip's height: the 12 px line at top 7 and the 20 px logo at top 5.
    static constexpr int stripHeight = 30;

    // Reads the frame, geometry and crosshair of `scene`, which it lies over.
    explicit NativeStatusLineLayer(NativeSceneLayer* scene, QWidget* parent = nullptr);

    // Follows the scene's current frame: places the strip over its plot,
    // listens to its camera and crosshair and repaints when what it shows
    // changed. Called after every new scene frame. Never throws.
    void sync();

    // The line as shown now; empty when none is shown.
    QString text() const { return _shown ? _shown->status : QString(); }
    int paintCount() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Content {
        QString status;
        // The first grapheme of the instrument, when the logo shows.
        std::optional<QString> logo;
        QColor ink;
        double inset = 8;
        double width = 0;
        bool operator==(const Content&) const = default;
    };

    std::optional<Content> content() const;
    // Repaints when the line differs from the one shown.
    void refresh();

    QPointer<NativeSceneLayer> _scene;
    NativeNotifierLink _viewLink;
    NativeNotifierLink _crosshairLink;
    std::optional<Content> _shown;
    int _paints = 0;
};

} // namespace velk::ui
