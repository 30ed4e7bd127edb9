#pragma once

// Small pieces of the workspace's sign-in page.

#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QLayout>
#include <QList>
#include <QString>

class QLabel;
class QVariantAnimation;

namespace velk::ui {

// Tells assistive technology that the widget's text just appeared (a live region).
void announce(QWidget* widget);

// A wrapping plain-text line in an accent, toned for the theme it sits in.
class TonedText final : public ThemedWidget {
    Q_OBJECT
public:
    TonedText(const QColor& colour, QWidget* parent = nullptr);

    QLabel* label() const { return _label; }
    QString text() const;
    void setText(const QString& text);
    // The colour painted now.
    QColor shownColour() const;

protected:
    void applyTheme() override;

private:
    QColor _colour;
    QLabel* _label;
};

// A turning arc that says "busy": a square of `size` with a stroke of 2,
// turning only while it is shown.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* _turn;
    qreal _angle = 0;
};

} // namespace velk::ui
