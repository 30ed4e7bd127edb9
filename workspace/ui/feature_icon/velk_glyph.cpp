/*
 * Turns a feature's title into a glyph, and a glyph into a tile colour or a printable name. The
 * functions read only their argument and constants, so equal input gives equal output. The
 * optional that velkGlyphFor() returns can go straight into velkGlyphColor(), which has a colour
 * for the empty case too. Both switches list the enumerators one by one over a preset value, so a
 * new VelkGlyph needs a case in each.
 */
#include "workspace/ui/feature_icon/velk_glyph.h"

namespace velk::ui {

namespace {

// A needle with a capital letter could not match, because the title is lower-cased before the
// search and the needle is not.
struct TitleTest {
    const char* needle; // lower case
    VelkGlyph glyph;
};

// Tried in this order; the first needle found decides.
constexpr TitleTest titleTests[] = {
    {"order flow", VelkGlyph::orderFlow},
    {"private fund", VelkGlyph::fund},
    {"academy", VelkGlyph::academy},
    {"history", VelkGlyph::history},
    {"stats", VelkGlyph::stats},
    {"analytics", VelkGlyph::stats},
    {"performance", VelkGlyph::stats},
    {"trade manager", VelkGlyph::tradeManager},
    {"bot", VelkGlyph::tradeManager},
    {"terminal", VelkGlyph::terminal},
    {"research", VelkGlyph::research},
    {"strategy", VelkGlyph::research},
    {"journal", VelkGlyph::journal},
    {"p&l calendar", VelkGlyph::pnlCalendar},
    {"calendar", VelkGlyph::calendar},
    {"position", VelkGlyph::positions},
    {"my account", VelkGlyph::profile},
    {"profile", VelkGlyph::profile},
    {"account", VelkGlyph::accounts},
    {"affiliate", VelkGlyph::affiliates},
    {"scale", VelkGlyph::scaleUp},
    {"assistant", VelkGlyph::assistant},
    {"mt5", VelkGlyph::connection},
    {"connection", VelkGlyph::connection},
    {"feed", VelkGlyph::feed},
    {"chat", VelkGlyph::chat},
    {"feature", VelkGlyph::features},
};

// Stands for both no glyph and billing. tradeManager has the same value as a literal of its own,
// so changing this constant leaves that tile as it is.
constexpr QRgb noGlyphColour = 0xFF2864ED;

} // namespace

QString toString(VelkGlyph glyph)
{
    // The preset covers a value outside the enumerators, which then reads VelkGlyph.history
    // instead of leaving the pointer unset.
    const char* name = "history";
    switch (glyph) {
    case VelkGlyph::history: name = "history"; break;
    case VelkGlyph::stats: name = "stats"; break;
    case VelkGlyph::tradeManager: name = "tradeManager"; break;
    case VelkGlyph::orderFlow: name = "orderFlow"; break;
    case VelkGlyph::terminal: name = "terminal"; break;
    case VelkGlyph::research: name = "research"; break;
    case VelkGlyph::journal: name = "journal"; break;
    case VelkGlyph::accounts: name = "accounts"; break;
    case VelkGlyph::calendar: name = "calendar"; break;
    case VelkGlyph::pnlCalendar: name = "pnlCalendar"; break;
    case VelkGlyph::positions: name = "positions"; break;
    case VelkGlyph::affiliates: name = "affiliates"; break;
    case VelkGlyph::scaleUp: name = "scaleUp"; break;
    case VelkGlyph::assistant: name = "assistant"; break;
    case VelkGlyph::connection: name = "connection"; break;
    case VelkGlyph::billing: name = "billing"; break;
    case VelkGlyph::profile: name = "profile"; break;
    case VelkGlyph::feed: name = "feed"; break;
    case VelkGlyph::chat: name = "chat"; break;
    case VelkGlyph::features: name = "features"; break;
    case VelkGlyph::fund: name = "fund"; break;
    case VelkGlyph::academy: name = "academy"; break;
    }
    return QStringLiteral("VelkGlyph.") + QLatin1String(name);
}

std::optional<VelkGlyph> velkGlyphFor(const QString& title)
{
    const QString lower = title.toLower();
    for (const TitleTest& test : titleTests) {
        // A plain substring test with no regard for word ends: "Robotics" gives tradeManager
        // through its "bot", while "Robot Stats" gives stats, whose needle is tried earlier. An
        // empty title contains no needle and ends at nullopt.
        if (lower.contains(QLatin1String(test.needle)))
            return test.glyph;
    }
    return std::nullopt;
}

QColor velkGlyphColor(std::optional<VelkGlyph> glyph)
{
    QRgb colour = noGlyphColour;
    if (glyph) {
        // Colours are not unique: pnlCalendar and scaleUp share one, as do affiliates and chat,
        // and connection and profile, so a glyph cannot be told from its tile colour.
        switch (*glyph) {
        case VelkGlyph::history: colour = 0xFF7658D6; break;
        case VelkGlyph::stats: colour = 0xFF0C9A86; break;
        case VelkGlyph::tradeManager: colour = 0xFF2864ED; break;
        case VelkGlyph::orderFlow: colour = 0xFFDE701A; break;
        case VelkGlyph::terminal: colour = 0xFF3355DC; break;
        case VelkGlyph::research: colour = 0xFF8A52C6; break;
        case VelkGlyph::journal: colour = 0xFFCF8410; break;
        case VelkGlyph::accounts: colour = 0xFF1C9652; break;
        case VelkGlyph::calendar: colour = 0xFFD84A62; break;
        case VelkGlyph::pnlCalendar: colour = 0xFF0A8BA3; break;
        case VelkGlyph::positions: colour = 0xFF4A69D2; break;
        case VelkGlyph::affiliates: colour = 0xFFD0457F; break;
        case VelkGlyph::scaleUp: colour = 0xFF0A8BA3; break;
        case VelkGlyph::assistant: colour = 0xFF6A58E0; break;
        case VelkGlyph::connection: colour = 0xFF566074; break;
        case VelkGlyph::billing: colour = noGlyphColour; break;
        case VelkGlyph::profile: colour = 0xFF566074; break;
        case VelkGlyph::feed: colour = 0xFFE2622A; break;
        case VelkGlyph::chat: colour = 0xFFD0457F; break;
        case VelkGlyph::features: colour = 0xFF4A5FC9; break;
        case VelkGlyph::fund: colour = 0xFF1D3A8F; break;
        case VelkGlyph::academy: colour = 0xFF8A5A2B; break;
        }
    }
    // fromRgba() takes the alpha from the top byte, so the literals above need their leading FF to
    // stay opaque.
    return QColor::fromRgba(colour);
}

} // namespace velk::ui
