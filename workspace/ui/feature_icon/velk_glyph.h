#pragma once

// Which painted glyph and tile colour a feature gets, decided from its title
// alone, so any screen that knows a feature's title shows the same icon
// without a table of its own.

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace velk::ui {

// The chat's topic icons draw these glyphs too, so the order is shared with
// them and must not change.
enum class VelkGlyph {
    history,
    stats,
    tradeManager,
    orderFlow,
    terminal,
    research,
    journal,
    accounts,
    calendar,
    pnlCalendar,
    positions,
    affiliates,
    scaleUp,
    assistant,
    connection,
    billing,
    profile,
    feed,
    chat,
    features,
    fund,
    academy,
};

inline constexpr std::array<VelkGlyph, 22> allVelkGlyphs{
    VelkGlyph::history,    VelkGlyph::stats,       VelkGlyph::tradeManager, VelkGlyph::orderFlow,
    VelkGlyph::terminal,   VelkGlyph::research,    VelkGlyph::journal,      VelkGlyph::accounts,
    VelkGlyph::calendar,   VelkGlyph::pnlCalendar, VelkGlyph::positions,    VelkGlyph::affiliates,
    VelkGlyph::scaleUp,    VelkGlyph::assistant,   VelkGlyph::connection,   VelkGlyph::billing,
    VelkGlyph::profile,    VelkGlyph::feed,        VelkGlyph::chat,         VelkGlyph::features,
    VelkGlyph::fund,       VelkGlyph::academy,
};

// "VelkGlyph." followed by the value's name, e.g. "VelkGlyph.pnlCalendar".
QString toString(VelkGlyph glyph);

// The glyph of a feature title: the first of an ordered list of substring
// tests on the lower-cased title that matches, none when none does. The
// order matters ("p&l calendar" before "calendar", "my account" before
// "account"). No title gives billing: only the chat names it directly.
std::optional<VelkGlyph> velkGlyphFor(const QString& title);

// The opaque tile colour of a glyph; the accent blue 0xFF2864ED for none
// (and for billing, which has no colour of its own).
QColor velkGlyphColor(std::optional<VelkGlyph> glyph);

} // namespace velk::ui
