#pragma once

// The private fund's component kit: cards, key-value rows, pills in five
// tones, alerts, cautions, notes, buttons in three kinds, the tick box, the
// applicant's four-step line, numbered rows and the figure tiles of the blue
// hero cards. Every component shows its inputs and the theme above it
// (themeOf) and nothing else; callers build it again when their data changes.
// Components that a screen or a test names carry their key as objectName.
// Texts that come from the service are shown as plain text.
//
// This build has only the desktop look (nativeDesktop() is always true), so
// where a component has two densities only the compact one is built.

#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QTimer;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

using FundAction = std::function<void()>;

// The pill tones; each means the same on every fund screen and in the chat.
enum class FundTone {
    ok,    // done and good: "Approved", "Received", "Active", a paid payout
    due,   // money to be paid; the number circles of FundNumbered
    wait,  // waiting for the other side
    end,   // refused or over
    quiet, // neutral
};

enum class FundButtonKind { primary, ghost, white };

// One line of text scaled down (never up) to the width: a FittedText that
// asks for no more than its text and can be aligned.
FittedText* fundFittedText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

// The fund's clamped texts are the shared component.
using FundClampedText = ClampedText;

// The child scaled down (never up) to the space it is given, placed by the
// alignment. A FittedText child scales itself; any other child is drawn
// scaled while it does not fit, and is a live child while it does.
class FundFit final : public QWidget {
    Q_OBJECT
public:
    explicit FundFit(QWidget* child, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                     QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // The factor the child is drawn with at the current size (at most 1).
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* _child;
    Qt::Alignment _alignment;
    bool _drawn = false;
};

// A row: the leading part takes the rest, then the gap, then the trailing
// part limited to `share` of the row's width, scaled down and right-aligned.
class FundEnds final : public QWidget {
    Q_OBJECT
public:
    FundEnds(QWidget* leading, QWidget* trailing, qreal share, int gap, QWidget* parent = nullptr);

    FundFit* trailing() const { return _trailing; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    FundFit* _trailing;
    qreal _share;
};

// Full-width rounded box in the surface colour with a one-pixel
// outline-variant border.
class FundCard final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 8;
    explicit FundCard(QWidget* child, std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One-pixel divider: outline variant on a dark theme, 0xFFEEF0F5 on a light one.
class FundLine final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FundLine(QWidget* parent = nullptr);
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A column as tall as its content with a FundLine before every child but the
// first.
class FundRows final : public QWidget {
    Q_OBJECT
public:
    explicit FundRows(const QList<QWidget*>& children, QWidget* parent = nullptr);
};

// Fully rounded pill in the tone's background with an optional 12-px icon and
// one line of text in the tone's text colour.
class FundPill final : public ThemedWidget {
    Q_OBJECT
public:
    FundPill(const QString& text, FundTone tone, std::optional<char32_t> icon = std::nullopt,
             QWidget* parent = nullptr);

    // (background, text) of the tone for the theme above `context`.
    static std::pair<QColor, QColor> colors(const QWidget* context, FundTone tone);
    static std::pair<QColor, QColor> colors(bool dark, FundTone tone);

    QString text() const { return _text; }
    FundTone tone() const { return _tone; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    FundTone _tone;
    std::optional<char32_t> _icon;
};

// The small over-title: upper case, weight 700, letter spacing 1.1 from size
// 11 up and 0.8 below; the muted colour unless one is given.
class FundEyebrow final : public ThemedWidget {
    Q_OBJECT
public:
    FundEyebrow(const QString& text, qreal size, std::optional<QColor> colour = std::nullopt,
                QWidget* parent = nullptr);
    static qreal letterSpacing(qreal size) { return size >= 11 ? 1.1 : 0.8; }
    QLabel* label() const { return _label; }

protected:
    void applyTheme() override;

private:
    QLabel* _label;
    qreal _size;
    std::optional<QColor> _colour;
};

// A section title; with a trailing part, a FundEnds of share 0.5 and gap 10.
class FundHeading final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FundHeading(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* title() const { return _title; }

protected:
    void applyTheme() override;

private:
    QLabel* _title;
};

// The red box of a problem: an optional size-11 eyebrow title over the text.
class FundAlert final : public ThemedWidget {
    Q_OBJECT
public:
    FundAlert(const QString& title, const QString& text, bool strong = false, QWidget* parent = nullptr);
    QLabel* text() const { return _text; }
    FundEyebrow* title() const { return _title; }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    FundEyebrow* _title = nullptr;
    QLabel* _text;
    bool _strong;
};

// A piece of a caution's text, bold or not.
struct FundSpan {
    QString text;
    bool bold = false;
};

// The amber caution box: an 18-px icon beside the text.
class FundWarn final : public ThemedWidget {
    Q_OBJECT
public:
    FundWarn(char32_t icon, const QList<FundSpan>& spans, QWidget* parent = nullptr);
    QLabel* text() const { return _text; }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    IconGlyph* _icon;
    QLabel* _text;
    QList<FundSpan> _spans;
};

// An unboxed row: an 18-px icon in the primary colour beside the muted text.
class FundNote final : public ThemedWidget {
    Q_OBJECT
public:
    FundNote(char32_t icon, const QString& text, QWidget* parent = nullptr);
    QLabel* text() const { return _text; }

protected:
    void applyTheme() override;

private:
    IconGlyph* _icon;
    QLabel* _text;
};

struct FundButtonOptions {
    std::optional<char32_t> icon;
    FundButtonKind kind = FundButtonKind::primary;
    bool small = false;
    bool busy = false;
    bool locked = false;
    QString hint; // an optional second line
};

// The fund's button. Enabled only with an action and neither busy nor locked;
// drawn at 45 % opacity only without an action, so a busy or locked button
// looks active and does nothing. A spinner takes the icon's place while busy.
class FundButton final : public QAbstractButton {
    Q_OBJECT
public:
    FundButton(const QString& label, FundAction action, const FundButtonOptions& options = {},
               QWidget* parent = nullptr);

    qreal opacity() const;
    const FundButtonOptions& options() const { return _options; }
    // The colours the kind and state give: fill, content, border, label, hint.
    struct Colours {
        QColor fill, content, border, label, hint;
    };
    Colours colours() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter presses the focused button as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    FundAction _action;
    FundButtonOptions _options;
    QTimer* _spin = nullptr;
    int _angle = 0;
};

// A 24-px box beside its label; one accessible check box node that reports
// the ticked state and the label. A tap anywhere on the row reports the
// opposite value through the change action (the caller keeps the value);
// without one the row does not react. setTicked moves the box to the new
// state over 120 ms of the given timers' time.
class FundTick final : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int changeMs = 120;

    FundTick(bool ticked, std::function<void(bool)> change, const QString& label,
             platform::TimerFactory* timers = nullptr, QWidget* parent = nullptr);
    ~FundTick() override;

    bool ticked() const { return isChecked(); }
    void setTicked(bool ticked);
    // How far the box has moved towards ticked, 0 to 1.
    qreal progress() const { return _progress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;
    // Enter ticks or unticks the focused box as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step();

    std::function<void(bool)> _change;
    std::unique_ptr<platform::Timer> _timer;
    QTimer* _ownTimer = nullptr;
    qreal _progress = 0;
    int _steps = 0;
};

// The applicant's path "Apply", "Approval", "Terms", "Payment": four
// segments (done solid, current faint, later outline variant) over the
// caption "Step N of 4 · Name" (key "fund-step").
class FundStepLine final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FundStepLine(int step, QWidget* parent = nullptr);
    int step() const { return _step; }
    QLabel* caption() const { return _caption; }
    static QString captionText(int step);

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _step;
    QLabel* _caption;
};

// A 26-px circle with the number in the due tone beside the title and an
// optional muted detail.
class FundNumbered final : public ThemedWidget {
    Q_OBJECT
public:
    FundNumbered(int number, const QString& title, const QString& detail = {}, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    QWidget* _circle;
    QLabel* _title;
    QLabel* _detail = nullptr;
    int _number;
};

// A tile for a blue hero card: a small white eyebrow over the value, both
// scaled down to fit.
class FundGlass final : public QWidget {
    Q_OBJECT
public:
    FundGlass(const QString& label, const QString& value, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// FundGlass tiles of equal width, 8 px apart, all as tall as the tallest.
class FundGlassRow final : public QWidget {
    Q_OBJECT
public:
    explicit FundGlassRow(const QList<std::pair<QString, QString>>& pairs, QWidget* parent = nullptr);
};

// A key-value row: the muted label (two lines at most, then an ellipsis) takes
// the rest; the value side (the value in weight 700, then the pill) never
// takes more than 62 % of the row and shrinks as one instead of wrapping.
struct FundKvOptions {
    std::optional<QColor> valueColour;
    QWidget* pill = nullptr;
    FundAction tap;
    QString valueKey;
};

class FundKv final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr qreal valueShare = 0.62;
    static constexpr int gap = 12;

    FundKv(const QString& label, const QString& value, const FundKvOptions& options = {},
           QWidget* parent = nullptr);

    FundClampedText* label() const { return _label; }
    FundFit* valueSide() const { return _value; }

protected:
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FundClampedText* _label;
    FittedText* _valueText;
    FundFit* _value;
    std::optional<QColor> _valueColour;
};

} // namespace velk::ui
