/*
 * Turns short plain text into glyph indexes and pen positions taken directly from a raw font, with
 * no shaping. Layout fills a caller's run from the origin; eliding then shortens that same run in
 * place, so it needs a run already laid out. The finished run becomes a QGlyphRun that either
 * points into its arrays or owns copies.
 */
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"

#include <QList>

#include <algorithm>

namespace velk::ui {

namespace {

bool plainGlyphCharacter(char16_t c)
{
    // The middle dot, the minus sign and the ellipsis join price labels; like
    // ASCII punctuation they take no part in shaping.
    return (c >= 0x20 && c <= 0x7e) || c == 0x00b7 || c == 0x2212 || c == 0x2026;
}

} // namespace

QGlyphRun PlainGlyphRun::borrowed(const QRawFont& font) const
{
    QGlyphRun run;
    run.setRawFont(font);
    // setRawData keeps the pointers without copying, so changing or destroying this object affects
    // the returned run.
    run.setRawData(glyphs.data(), positions.data(), count);
    return run;
}

QGlyphRun PlainGlyphRun::owned(const QRawFont& font, double baseline) const
{
    QList<QPointF> placed(positions.begin(), positions.begin() + count);
    for (QPointF& p : placed)
        p.ry() += baseline;
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.begin() + count));
    run.setPositions(placed);
    return run;
}

bool layOutPlainGlyphs(const QRawFont& font, QStringView text, PlainGlyphRun& run)
{
    if (text.isEmpty() || text.size() > PlainGlyphRun::most || !font.isValid())
        return false;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return plainGlyphCharacter(c.unicode()); }))
        return false;
    // In: room in the glyph array; out: the number of glyphs written, which must match the text
    // one to one.
    int count = int(text.size());
    if (!font.glyphIndexesForChars(text.data(), count, run.glyphs.data(), &count) || count != text.size())
        return false;
    // Index 0 is the font's missing-glyph box. Failing here leaves `count` and `width` untouched,
    // though `glyphs` is already overwritten.
    if (std::any_of(run.glyphs.begin(), run.glyphs.begin() + count, [](quint32 glyph) { return glyph == 0; }))
        return false;
    std::array<QPointF, PlainGlyphRun::most> advances;
    if (!font.advancesForGlyphIndexes(run.glyphs.data(), advances.data(), count, QRawFont::SeparateAdvances))
        return false;
    double x = 0;
    for (int i = 0; i < count; ++i) {
        run.positions[size_t(i)] = QPointF(x, 0);
        x += advances[size_t(i)].x();
    }
    run.count = count;
    run.width = x;
    return true;
}

int elidePlainGlyphs(const QRawFont& font, PlainGlyphRun& run, double room)
{
    if (run.width <= room)
        return run.count;
    PlainGlyphRun ellipsis;
    const QChar dots(0x2026);
    if (!layOutPlainGlyphs(font, QStringView(&dots, 1), ellipsis))
        return -1;
    const double available = room - ellipsis.width;
    if (available < 0)
        return -1;
    // The character that reaches the available width goes with the rest.
    int kept = 0;
    // Position kept + 1 is where character `kept` ends. With advances of 10, room 50 and an
    // ellipsis 10 wide, 40 is available: ends at 10, 20 and 30 pass, 40 does not, so three stay
    // and the width becomes 40.
    while (kept + 1 < run.count && run.positions[size_t(kept + 1)].x() < available)
        ++kept;
    const double x = run.positions[size_t(kept)].x();
    run.glyphs[size_t(kept)] = ellipsis.glyphs[0];
    run.positions[size_t(kept)] = QPointF(x, 0);
    run.count = kept + 1;
    run.width = x + ellipsis.width;
    return kept;
}

} // namespace velk::ui
