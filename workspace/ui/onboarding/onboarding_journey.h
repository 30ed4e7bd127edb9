#pragma once

// The full-window screen that walks a new member from a fresh account to
// trading: a header, a hero with the share of the path done, the card of the
// current step, the whole path, the pages open already and a help link. It
// only shows the journey data and callbacks it is given; its host builds it
// again with new data.

#include "workspace/core/onboarding/journey.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QPushButton>
#include <QWidget>

#include <vector>

namespace velk::ui {

using onboarding::JourneyAction;
using onboarding::JourneyOpenPage;
using onboarding::JourneyState;
using onboarding::OnboardingJourneyData;

// The ring of the hero: a faint white track and, above 0, a white arc with
// round ends from 12 o'clock clockwise by the value (clamped to 0..1).
class JourneyRingPainter {
public:
    explicit JourneyRingPainter(double value = 0) : _value(value) {}
    double value() const { return _value; }
    // The arc's sweep in degrees, clockwise.
    double sweepDegrees() const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const JourneyRingPainter& old) const { return old._value != _value; }

private:
    double _value;
};

// Short dashes with round ends at a regular pitch along the main axis,
// centred across it, the last one cut at the end.
class JourneyDashPainter {
public:
    JourneyDashPainter(const QColor& colour, bool vertical) : _colour(colour), _vertical(vertical) {}
    static constexpr qreal dash = 4;
    static constexpr qreal gap = 4;
    const QColor& colour() const { return _colour; }
    bool vertical() const { return _vertical; }
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const JourneyDashPainter& old) const
    {
        return old._colour != _colour || old._vertical != _vertical;
    }

private:
    QColor _colour;
    bool _vertical;
};

// A button that also acts on Enter and Return, as every control of the
// journey does.
class JourneyButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class OnboardingJourney final : public AdaptiveWidget {
    Q_OBJECT
public:
    // From this width the screen shows two columns.
    static constexpr int twoColumnsFrom = 860;

    OnboardingJourney(OnboardingJourneyData data, std::vector<JourneyOpenPage> openNow, JourneyAction onFund,
                      JourneyAction onHelp, JourneyAction onSignOut, QWidget* parent = nullptr);

    const OnboardingJourneyData& data() const { return _data; }
    // "<n>%" of the share of stations done, rounded half away from zero.
    static QString percentText(int done, int stations);
    // The accent of the step card: green when complete, red for a station
    // that needs a fix, blue otherwise (before toning).
    static QColor stepAccent(const OnboardingJourneyData& data);

protected:
    int arrangementFor(int width) const override;
    void arrange(int arrangement) override;
    void applyTheme() override;

private:
    QWidget* header();
    QWidget* hero();
    QWidget* stepCard();
    QWidget* flow(const QColor& accent);
    QWidget* path();
    QWidget* stationRow(const onboarding::JourneyStation& station, int position, bool last);
    QWidget* openNowCard();
    QWidget* fundLink();
    QWidget* helpLink();
    QColor tone(const QColor& colour) const;

    OnboardingJourneyData _data;
    std::vector<JourneyOpenPage> _openNow;
    JourneyAction _onFund;
    JourneyAction _onHelp;
    JourneyAction _onSignOut;
};

} // namespace velk::ui
