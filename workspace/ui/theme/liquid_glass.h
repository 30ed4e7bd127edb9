#pragma once

// Glass surfaces: how much light passes through the workspace's glass (level
// 0 "Clear", 1 "Balanced", 2 "Solid"), carried down the widget tree by a
// LiquidGlassScope and turned into pixels by LiquidSurface.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace velk::ui {

class PlatformSettings;

// The glass level and high-contrast flag for the widgets below its host. Made
// with the host widget as its QObject parent; the owner sets it again whenever
// its inputs change, and it announces only real changes.
class LiquidGlassScope final : public QObject {
    Q_OBJECT
public:
    explicit LiquidGlassScope(QWidget* host, int level = 1, bool highContrast = false);

    int level() const { return _level; }
    bool highContrast() const { return _highContrast; }

    void setLevel(int level) { set(level, _highContrast); }
    void setHighContrast(bool on) { set(_level, on); }
    void set(int level, bool highContrast);

    // The scope attached to the widget or its nearest ancestor, or none.
    static LiquidGlassScope* of(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    int _level;
    bool _highContrast;
};

// The numbers of one glass level.
struct GlassProfile {
    qreal opacity = 1.0;         // alpha of the glass fill
    qreal blur = 0.0;            // blur sigma in logical pixels
    qreal thickness = 0.0;       // glass thickness for a refractive renderer
    qreal refractiveIndex = 1.0;

    // Solid when asked or at level 2, Clear at level 0, Balanced at every other level.
    static GlassProfile forLevel(int level, bool dark, bool solid);
    static constexpr GlassProfile solidProfile() { return GlassProfile{}; }

    bool operator==(const GlassProfile&) const = default;
};

// What a surface at some place of the tree uses.
struct GlassState {
    int level = 1;
    bool solid = false;
    bool dark = false;
    GlassProfile profile;
};

// Level from the nearest scope (1 without one); solid under a scope's
// high-contrast flag or level 2, else under the system's increased contrast
// (PlatformSettings::of; normal contrast without one); dark from themeOf.
GlassState glassStateAt(const QWidget* widget);

// The settings a glass layer is drawn with.
struct GlassLayer {
    QRectF rect;
    qreal radius = 28;
    GlassProfile profile;
    QColor tint = Qt::transparent;
    qreal visibility = 1.0;
    qreal chromaticAberration = 0.004;
    qreal lightAngle = -0.8; // radians
    qreal lightIntensity = 0.65;
    qreal ambientStrength = 0.08;
    qreal saturation = 1.12;
};

// Draws the glass behind a surface's fill. A refractive renderer uses all the
// layer's settings; the blur renderer uses the blur only. The painter is
// already clipped to the layer's rounded rectangle.
class GlassRenderer {
public:
    virtual ~GlassRenderer() = default;
    // True for a renderer that draws refractive glass itself.
    virtual bool refractive() const = 0;
    // `backdrop` holds what lies under the surface, its top-left corner at
    // `backdropOrigin` in the painter's coordinates; it may be null.
    virtual void paintGlass(QPainter& painter, const QImage& backdrop, const QPointF& backdropOrigin,
                            const GlassLayer& layer) const = 0;
};

// The renderer where no refractive one exists: a Gaussian blur of the backdrop.
class BlurGlassRenderer final : public GlassRenderer {
public:
    bool refractive() const override { return false; }
    void paintGlass(QPainter& painter, const QImage& backdrop, const QPointF& backdropOrigin,
                    const GlassLayer& layer) const override;
};

// A Gaussian blur (three box passes) with sigma in the image's pixels; edges
// repeat. Returns a premultiplied ARGB32 image of the same size.
QImage gaussianBlur(const QImage& image, qreal sigma);

// The rounded glass card "Your workspace": the level's fill over a blurred
// backdrop (the parent's own painting under it), with a painted rim. Repaints
// when the scope, the system contrast or the theme changes.
class LiquidSurface final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 28;

    explicit LiquidSurface(QWidget* parent = nullptr);
    ~LiquidSurface() override;

    GlassState glassState() const { return glassStateAt(this); }
    static QString text() { return QStringLiteral("Your workspace"); }

    // The blur renderer unless a refractive one is given.
    void setGlassRenderer(std::shared_ptr<const GlassRenderer> renderer);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void bind();
    QImage captureBackdrop(int margin, QPoint* origin) const;
    const QImage& rim(const QSize& size, qreal dpr, bool dark);

    std::shared_ptr<const GlassRenderer> _renderer;
    QPointer<LiquidGlassScope> _scope;
    QPointer<PlatformSettings> _settings;
    QMetaObject::Connection _scopeConnection;
    QMetaObject::Connection _settingsConnection;
    // The rim depends only on the size and the dark flag.
    QImage _rim;
    bool _rimDark = false;
};

// A small live preview of the current level: a painted scene with a
// LiquidSurface over it, 105 px high, corners rounded by 22.
class GlassModePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 105;
    static constexpr qreal cornerRadius = 22;

    explicit GlassModePreview(QWidget* parent = nullptr);

    LiquidSurface* surface() const { return _surface; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LiquidSurface* _surface;
    QImage _scene; // painted once per size
};

// The preview's scene: a three-colour gradient, a 16 px grid and two circles.
void paintPreviewScene(QPainter& painter, const QSizeF& size);

} // namespace velk::ui
