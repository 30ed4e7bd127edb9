/*
 * Gives compile-time names to single glyph numbers, so code can choose an icon by passing a
 * char32_t without touching a font. There is no lookup or state: each name is an independent
 * constant, and a number means its glyph only when drawn with the matching icon font. The values
 * all lie in Unicode's Private Use Area, so another font would show an empty box or an unrelated
 * symbol. If the font is replaced, the numbers must be checked against the new one.
 */
#pragma once

// Code points of the workspace's icon font (Lucide) that the program names.
// Plain numbers, so that logic without widgets can say which glyph a screen
// shows; the font itself and the drawing live with the theme.

namespace velk::icons {

// Written in decimal, while font tools usually list hexadecimal: 57400 is U+E038. The values here
// are below 65,536, so each fits one UTF-16 unit and a single QChar.
inline constexpr char32_t activity = 57400;
inline constexpr char32_t arrowRight = 57417;
inline constexpr char32_t arrowUpRight = 57421;
inline constexpr char32_t award = 57423;
inline constexpr char32_t bell = 57433;
inline constexpr char32_t bookOpen = 57439;
inline constexpr char32_t calendar = 57443;
inline constexpr char32_t barChart = 57450;
inline constexpr char32_t check = 57452;
inline constexpr char32_t chevronLeft = 57454;
inline constexpr char32_t chevronRight = 57455;
inline constexpr char32_t circle = 57462;
inline constexpr char32_t circleHelp = 57474;
// Some names here, such as this one, `link`, `send` and `pause`, are also C or POSIX functions.
// Write them as icons::clock and so on; a using-directive for the namespace can make the bare name
// ambiguous.
inline constexpr char32_t clock = 57479;
inline constexpr char32_t copy = 57502;
inline constexpr char32_t crosshair = 57516;
inline constexpr char32_t download = 57522;
// This value and the next form a shown/hidden pair with adjacent numbers, but adjacency is no
// rule: `image` and `imageOff` lie 202 apart. Name both glyphs instead of adding 1.
inline constexpr char32_t eye = 57530;
inline constexpr char32_t eyeOff = 57531;
inline constexpr char32_t flag = 57553;
inline constexpr char32_t flame = 57554;
inline constexpr char32_t flaskConical = 57557;
inline constexpr char32_t gift = 57569;
inline constexpr char32_t languages = 57598;
inline constexpr char32_t layoutGrid = 57599;
inline constexpr char32_t link = 57602;
inline constexpr char32_t loader2 = 57610;
inline constexpr char32_t lock = 57611;
inline constexpr char32_t logOut = 57614;
inline constexpr char32_t mail = 57615;
inline constexpr char32_t messageCircle = 57622;
inline constexpr char32_t minus = 57628;
inline constexpr char32_t plus = 57661;
// The list is not sorted by number: 57630 follows 57661 here, and later entries jump back further.
// Search the whole list before adding a glyph, and do not build a binary search on its order.
inline constexpr char32_t moon = 57630;
inline constexpr char32_t refreshCw = 57669;
inline constexpr char32_t save = 57677;
inline constexpr char32_t search = 57681;
inline constexpr char32_t square = 57703;
inline constexpr char32_t sun = 57720;
inline constexpr char32_t trendingDown = 57744;
inline constexpr char32_t trendingUp = 57745;
inline constexpr char32_t triangleExclamationPoint = 57747;
inline constexpr char32_t volume2 = 57771;
inline constexpr char32_t volumeX = 57772;
inline constexpr char32_t x = 57778;
inline constexpr char32_t zap = 57780;
inline constexpr char32_t bot = 57787;
inline constexpr char32_t layoutDashboard = 57793;
inline constexpr char32_t lightbulb = 57794;
inline constexpr char32_t rotateCcwClock = 57845;
inline constexpr char32_t shieldCheck = 57855;
inline constexpr char32_t wallet = 57860;
inline constexpr char32_t chevronsUpDown = 57873;
inline constexpr char32_t sidebarClose = 57884;
inline constexpr char32_t sidebarOpen = 57885;
inline constexpr char32_t imagePlus = 57847;
inline constexpr char32_t image = 57590;
inline constexpr char32_t imageOff = 57792;
inline constexpr char32_t qrCode = 57823;
inline constexpr char32_t checkCircle2 = 57894;
inline constexpr char32_t graduationCap = 57908;
inline constexpr char32_t verified = 57921;
inline constexpr char32_t slidersHorizontal = 58010;
// A different glyph from `barChart` (57450), despite the similar name. The same holds for `lock`
// and `lockKeyhole`, so swapping one for the other changes what is drawn.
inline constexpr char32_t barChart3 = 58019;
inline constexpr char32_t lineChart = 58021;
inline constexpr char32_t calendarCheck = 58039;
inline constexpr char32_t calendarDays = 58041;
inline constexpr char32_t newspaper = 58184;
inline constexpr char32_t checkCheck = 58254;
inline constexpr char32_t stars = 58386;
inline constexpr char32_t listFilter = 58464;
inline constexpr char32_t user2 = 58472;
inline constexpr char32_t candlestickChart = 58536;
inline constexpr char32_t cable = 58595;
inline constexpr char32_t lockKeyhole = 58673;
inline constexpr char32_t messageCircleMore = 58725;
inline constexpr char32_t vault = 58767;
inline constexpr char32_t notebookPen = 58774;
inline constexpr char32_t chartNoAxesCombined = 58892;
inline constexpr char32_t send = 57682;
inline constexpr char32_t keyRound = 58531;
inline constexpr char32_t server = 57683;
inline constexpr char32_t userCheck = 57760;
inline constexpr char32_t terminal = 57729;
inline constexpr char32_t play = 57660;
inline constexpr char32_t pause = 57646;
inline constexpr char32_t info = 57593;
// Not interchangeable with `checkCircle2` (57894): the two have separate numbers.
inline constexpr char32_t circleCheckBig = 57468;
inline constexpr char32_t hourglass = 58006;
inline constexpr char32_t landmark = 57914;
inline constexpr char32_t lifeBuoy = 57601;
inline constexpr char32_t shield = 57688;
inline constexpr char32_t mailCheck = 58209;
inline constexpr char32_t database = 57517;
inline constexpr char32_t circleDashed = 58544;
inline constexpr char32_t ellipsisVertical = 57527;
inline constexpr char32_t mic = 57624;
// Chat attachments and the video player.
inline constexpr char32_t video = 57765;
inline constexpr char32_t file = 57536;
// The plain arrow; `rotateCcwClock` (57845) is a separate glyph.
inline constexpr char32_t rotateCcw = 57672;
inline constexpr char32_t externalLink = 57529;
inline constexpr char32_t rewind = 57671;
inline constexpr char32_t fastForward = 57533;
inline constexpr char32_t paperclip = 57645;
inline constexpr char32_t smile = 57700;
inline constexpr char32_t reply = 57898;

} // namespace velk::icons
