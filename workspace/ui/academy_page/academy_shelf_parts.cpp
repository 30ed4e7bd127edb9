/*
 * Builds one item of the academy shelf out of widgets and words its texts. AcademyWideBook is the
 * button: it stacks an AcademyCover over an AcademyWords and takes the item's position from the
 * library once, as it is built. The cover requests its picture from the NetworkPictures loader
 * under the key from academyCoverIdentity, repaints when the loader signals that key, and looks
 * the picture up again at each paint instead of keeping it. AcademyWords adds an AcademyPlace bar
 * only to items that are started and unfinished. For a video, pages and position are a length and
 * a time that academyClock formats, not page numbers.
 */
#include "workspace/ui/academy_page/academy_shelf_parts.h"

#include "workspace/core/academy/academy_library.h"
#include "workspace/ui/academy_video/academy_video.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui::academy {

namespace {

constexpr QRgb draftColour = 0xFFB26A00;

// The colour is taken by value, so the theme's own colour keeps its alpha.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A book's page: 2-px corners at the spine, 5 px at the free edge.
QPainterPath bookPage(const QRectF& box)
{
    const qreal spine = 2;
    const qreal free = 5;
    QPainterPath path;
    // The outline runs clockwise from just right of the top left corner. Each quadTo uses the
    // box's true corner as its control point, which rounds the turn between the two straight
    // edges.
    path.moveTo(box.left() + spine, box.top());
    path.lineTo(box.right() - free, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + free));
    path.lineTo(box.right(), box.bottom() - free);
    path.quadTo(box.bottomRight(), QPointF(box.right() - free, box.bottom()));
    path.lineTo(box.left() + spine, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - spine));
    path.lineTo(box.left(), box.top() + spine);
    path.quadTo(box.topLeft(), QPointF(box.left() + spine, box.top()));
    path.closeSubpath();
    return path;
}

// The round play sign in the middle of a video's cover. Its fixed size of 46 goes with the offset
// of 23 in AcademyCover::resizeEvent, so the two must change together.
class AcademyPlayMark final : public QWidget {
public:
    explicit AcademyPlayMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("academy-play-mark"));
        setFixedSize(46, 46);
        // Without this the mark would take the presses that land on the middle of the cover.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 0x8C));
        painter.drawEllipse(rect());
        paintIcon(painter, QRectF(rect()), icons::play, Qt::white, 20);
    }
};

} // namespace

QString academyShelfLine(const QList<AcademyBook>& items)
{
    const qsizetype videos = std::count_if(items.begin(), items.end(), [](const AcademyBook& b) { return b.video; });
    const qsizetype books = items.size() - videos;
    // Adds a plain "s" for any count but 1, so it only suits nouns with a regular plural.
    const auto part = [](qsizetype n, const QString& noun) -> QString {
        if (n == 1)
            return QStringLiteral("1 ") + noun;
        return QString::number(n) + QLatin1Char(' ') + noun + QLatin1Char('s');
    };
    if (videos == 0) {
        if (books == 1)
            return QStringLiteral("1 book. Open it to read it page by page.");
        return QString::number(books) + QStringLiteral(" books. Open one to read it page by page.");
    }
    if (books == 0)
        return part(videos, QStringLiteral("video")) + QLatin1Char('.');
    // Two books and one video give "2 books and 1 video."
    return part(books, QStringLiteral("book")) + QStringLiteral(" and ") + part(videos, QStringLiteral("video"))
        + QLatin1Char('.');
}

QString academyPlaceLabel(const AcademyBook& item, int position)
{
    if (item.video) {
        // Positions count from 1, so anything below 1 means not started. With a length of 600,
        // position 0 gives "Video · 10:00", 61 gives "1:01 of 10:00", and 600 or more gives the
        // "Watched" text.
        if (position < 1)
            return QStringLiteral("Video · ") + academyClock(item.pages);
        if (position < item.pages)
            return academyClock(position) + QStringLiteral(" of ") + academyClock(item.pages);
        return QStringLiteral("Video · ") + academyClock(item.pages) + QStringLiteral(" · Watched");
    }
    const QString count = item.pages == 1 ? QStringLiteral("1 page")
                                          : QString(QString::number(item.pages) + QStringLiteral(" pages"));
    if (position < 1)
        return count;
    // This comes before the "Page" text, so a one-page book at position 1 reads "1 page · Read"
    // and never "Page 1 of 1".
    if (position >= item.pages)
        return count + QStringLiteral(" · Read");
    return QStringLiteral("Page ") + QString::number(position) + QStringLiteral(" of ") + QString::number(item.pages);
}

int academyShelfColumns(int width)
{
    // n columns need 300n + 34(n - 1) inside the 60 of margins. Adding one more gap makes that
    // 334n, so a plain division counts them. A width of 694 gives 668 / 334 = 2, while 693 gives
    // 1.
    const int columns = (width - 60 + 34) / 334;
    return std::clamp(width - 60 + 34 < 0 ? 1 : columns, 1, 5);
}

QString academyCoverIdentity(const AcademyBook& item)
{
    // Loading, the finished signal, the picture lookup and the state lookup all go by this string.
    // A change in one place alone would leave covers without their pictures.
    return item.media + QStringLiteral("/cover");
}

// `pictures` may be null, in which case a book shows its title in place of a picture. It is held
// in a QPointer, so a loader destroyed before the cover also reads as null.
AcademyCover::AcademyCover(const AcademyBook& item, AcademyLibrary& library, NetworkPictures* pictures,
                           QWidget* parent)
    : ThemedWidget(parent), _item(item), _pictures(pictures)
{
    setObjectName(QStringLiteral("academy-cover"));
    setAccessibleName((_item.video ? QStringLiteral("Video: ") : QStringLiteral("Cover of ")) + _item.title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts to take the height from heightForWidth, so the cover keeps its proportions at
    // whatever width a column gives it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (_item.video)
        _playMark = new AcademyPlayMark(this);
    if (_pictures) {
        // Connected before load() so that a signal sent during that call is not missed. The signal
        // can name other items' pictures, hence the comparison. With `this` as context the
        // connection ends with the cover.
        connect(_pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
            if (identity == academyCoverIdentity(_item))
                update();
        });
        _pictures->load(academyCoverIdentity(_item), library.coverUri(_item));
    }
    applyTheme();
}

int AcademyCover::pageEdges() const
{
    if (_item.video)
        return 0;
    // One page gives 0 edges, 2 to 12 pages give 1, and 13 or more give 2.
    return (_item.pages > 1 ? 1 : 0) + (_item.pages > 12 ? 1 : 0);
}

bool AcademyCover::hasPicture() const
{
    if (!_pictures)
        return false;
    const std::optional<QImage> picture = _pictures->picture(academyCoverIdentity(_item));
    // A null image counts as no picture, just as it does when painting.
    return picture && !picture->isNull();
}

int AcademyCover::heightForWidth(int width) const
{
    // The room for page edges is kept for every book, even one that draws none, so books in equal
    // columns get faces of equal width. It holds two edges at 3 px each.
    const int room = _item.video ? 0 : edgeRoom;
    // A 600 × 800 book at width 306 gives 300 × 800 / 600 + 6 = 406. The max() keeps an item
    // without a width from dividing by zero.
    return qRound(qreal(width - room) * _item.height / std::max(1, _item.width)) + room;
}

QSize AcademyCover::sizeHint() const
{
    return QSize(300, heightForWidth(300));
}

// The rectangle of the cover itself, without the room for page edges. It follows heightForWidth,
// but a widget given less height gets a shorter face of the same width, and the picture is then
// cropped to it.
QRectF AcademyCover::face() const
{
    const int room = _item.video ? 0 : edgeRoom;
    const qreal w = std::max(1, width() - room);
    const qreal h = w * _item.height / std::max(1, _item.width);
    return QRectF(0, 0, w, std::min<qreal>(h, std::max(1, height() - room)));
}

void AcademyCover::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // The mark is placed only here, since the face depends on nothing but the widget's size and
    // the item.
    if (_playMark)
        _playMark->move(QPoint(int(face().center().x()) - 23, int(face().center().y()) - 23));
}

void AcademyCover::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = face();
    const QColor outline = withAlpha(theme.scheme.onSurface, 0.16);
    const std::optional<QImage> picture =
        _pictures ? _pictures->picture(academyCoverIdentity(_item)) : std::nullopt;
    // Told apart from a picture still on its way: a failed one brings up the title, a pending one
    // leaves the page blank.
    const bool failed = _pictures && _pictures->state(academyCoverIdentity(_item)) == NetworkPictures::State::failed;
    auto drawFilled = [&](const QPainterPath& clip) {
        if (!picture || picture->isNull())
            return;
        painter.save();
        painter.setClipPath(clip);
        // Scales the picture to cover the whole face, and the clip cuts the overhang evenly. On a
        // 300 × 400 face a square picture becomes 400 × 400 and loses 50 px on the left and right.
        const QSizeF filled = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(box.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), *picture);
        painter.restore();
    };

    if (_item.video) {
        QPainterPath frame;
        // The half-pixel inset puts the 1-px outline on pixel centres, so it stays sharp and
        // inside the face.
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // This dark ground is what shows until a picture is there, and also when there is none.
        painter.fillPath(frame, QColor(0xFF15171C));
        drawFilled(frame);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(frame);
        // The duration chip, 8 px from the lower right corner.
        QFont chipFont = velkFont(theme, 12, 600);
        // Replaces the size velkFont set, so it has to come before the metrics that size the chip.
        chipFont.setPointSizeF(11.5);
        const QString duration = academyClock(_item.pages);
        const QFontMetricsF metrics(chipFont);
        // Leaves 6 px beside the text and 2 px above and below it.
        const QSizeF chip(metrics.horizontalAdvance(duration) + 12, metrics.height() + 4);
        const QRectF chipBox(box.right() - 8 - chip.width(), box.bottom() - 8 - chip.height(), chip.width(),
                             chip.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 0xB3));
        painter.drawRoundedRect(chipBox, 4, 4);
        painter.setPen(Qt::white);
        painter.setFont(chipFont);
        painter.drawText(chipBox, Qt::AlignCenter, duration);
        return;
    }

    // The farthest sheet goes first, 6 px down and right, then the one at 3 px, and the page last,
    // so each covers all but a rim of the one behind.
    for (int edge = pageEdges(); edge >= 1; --edge) {
        const QPainterPath sheet = bookPage(box.translated(3.0 * edge, 3.0 * edge).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillPath(sheet, Qt::white);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(sheet);
    }
    const QPainterPath page = bookPage(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(page, Qt::white);
    drawFilled(page);
    if (failed || (!picture && !_pictures)) {
        QFont titleFont = velkFont(theme, 15, 600);
        titleFont.setPointSizeF(15);
        painter.setFont(titleFont);
        painter.setPen(QColor(0xFF1B1E26));
        const QRectF words = box.adjusted(26, 16, -16, -16);
        const QFontMetricsF metrics(titleFont);
        // Up to three lines, the last cut with an ellipsis.
        QTextLayout layout(_item.title, titleFont);
        layout.beginLayout();
        qreal y = words.top();
        QStringList lines;
        for (int n = 0; n < 3; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(words.width());
            // The lines are kept as strings because the last one may still change before anything
            // is drawn.
            lines << _item.title.mid(line.textStart(), line.textLength());
        }
        // Asks for one line beyond those kept. If it is valid, part of the title is left over and
        // the last line needs an ellipsis.
        const bool more = layout.createLine().isValid();
        layout.endLayout();
        if (more && !lines.isEmpty())
            lines.last() = metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, words.width());
        for (const QString& line : lines) {
            // drawText at a point takes the baseline, so the ascent is added to the top of the
            // line. trimmed() drops the space left where the line broke.
            painter.drawText(QPointF(words.left(), y + metrics.ascent()), line.trimmed());
            y += metrics.lineSpacing();
        }
    }
    // The spine shade over the left 4.5 %.
    const qreal spine = box.width() * 0.045;
    QLinearGradient shade(box.left(), 0, box.left() + spine, 0);
    shade.setColorAt(0, QColor(0, 0, 0, qRound(0.20 * 255)));
    shade.setColorAt(0.5, QColor(0, 0, 0, qRound(0.06 * 255)));
    shade.setColorAt(1, Qt::transparent);
    painter.save();
    // Keeps the shade inside the page's rounded spine corners.
    painter.setClipPath(page);
    painter.fillRect(QRectF(box.left(), box.top(), spine, box.height()), shade);
    painter.restore();
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // The outline is drawn last, so neither the picture nor the shade covers it.
    painter.drawPath(page);
}

// The share is clamped to 0..1, so a position past the end fills the bar. Position 30 of 40 gives
// 0.75, and an item with no pages is divided by 1 instead of 0.
AcademyPlace::AcademyPlace(const AcademyBook& item, int position, QWidget* parent)
    : ThemedWidget(parent), _value(std::clamp(qreal(position) / std::max(1, item.pages), 0.0, 1.0))
{
    setObjectName(QStringLiteral("academy-place"));
    setFixedHeight(3);
    applyTheme();
}

void AcademyPlace::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.scheme.outlineVariant);
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
    painter.setBrush(theme.scheme.primary);
    painter.drawRoundedRect(QRectF(0, 0, width() * _value, height()), 2, 2);
}

// `descriptionLines` caps the description's height, and 0 leaves it out. _inProgress decides both
// whether the bar is added and which colour the place label gets.
AcademyWords::AcademyWords(const AcademyBook& item, int position, int descriptionLines, QWidget* parent)
    : ThemedWidget(parent), _inProgress(position >= 1 && position < item.pages)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    _title = plainLabel(item.title, this);
    _title->setObjectName(QStringLiteral("academy-title"));
    _title->setWordWrap(true);
    head->addWidget(_title);
    if (item.draft) {
        auto* draft = new Pill(QStringLiteral("Draft"), QColor(draftColour), std::nullopt, this);
        draft->setObjectName(QStringLiteral("academy-draft"));
        head->addWidget(draft, 0, Qt::AlignTop);
    }
    head->addStretch(1);
    column->addLayout(head);
    if (!item.description.isEmpty() && descriptionLines > 0) {
        column->addSpacing(5);
        _description = plainLabel(item.description, this);
        _description->setObjectName(QStringLiteral("academy-description"));
        _description->setWordWrap(true);
        // Kept on the label so that applyTheme can work out its maximum height again whenever the
        // font changes.
        _description->setProperty("lines", descriptionLines);
        column->addWidget(_description);
    }
    column->addSpacing(9);
    _place = new QLabel(academyPlaceLabel(item, position), this);
    _place->setObjectName(QStringLiteral("academy-place-label"));
    column->addWidget(_place);
    if (_inProgress) {
        column->addSpacing(7);
        column->addWidget(new AcademyPlace(item, position, this));
    }
    // Has to follow the creation of the labels: applyTheme uses _title and _place without a check,
    // and neither has a value before this constructor sets it.
    applyTheme();
}

void AcademyWords::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _title->setFont(velkFont(theme, 15, 600));
    // Two lines at most: the label is held to their height.
    _title->setMaximumHeight(QFontMetrics(_title->font()).lineSpacing() * 2);
    setTextColour(_title, theme.scheme.onSurface);
    if (_description) {
        _description->setFont(velkFont(theme, 13));
        _description->setMaximumHeight(QFontMetrics(_description->font()).lineSpacing()
                                       * _description->property("lines").toInt());
        setTextColour(_description, theme.scheme.onSurfaceVariant);
    }
    QFont placeFont = velkFont(theme, 12, 600);
    placeFont.setPointSizeF(11.5);
    _place->setFont(placeFont);
    setTextColour(_place, _inProgress ? theme.scheme.primary : theme.scheme.onSurfaceVariant);
}

AcademyWideBook::AcademyWideBook(const AcademyBook& item, AcademyLibrary& library, NetworkPictures* pictures,
                                 QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("academy-book-") + item.id);
    setAccessibleName(item.title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _cover = new AcademyCover(item, library, pictures, this);
    // The cover and the words let the mouse through, so a press anywhere in the cell reaches the
    // button itself.
    _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_cover);
    column->addSpacing(10);
    // The position is read once, so the label and bar show where the member was when the cell was
    // built.
    auto* words = new AcademyWords(item, library.placeOf(item), 2, this);
    words->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(words);
    column->addStretch(1);
}

// The children draw the content, so all that is left for the button is the ring that shows
// keyboard focus.
void AcademyWideBook::paintEvent(QPaintEvent*)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(themeOf(this).scheme.primary, 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void AcademyWideBook::keyPressEvent(QKeyEvent* event)
{
    // Makes Return and Enter open the item as a click does. Other keys, Space among them, keep the
    // base class's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace velk::ui::academy

#include "moc_academy_shelf_parts.cpp"
