/*
 * Shows the library's books as a grid of cells, or a calm message or a loading bar in its place.
 * `rebuild` picks one of these three views from the sign-in state and the library, at construction
 * and again on the library's `changed` signal. Loads are started and left to run, and their
 * outcome reaches the page through that signal. Pressing a cell pushes the video or the reader
 * onto the root navigator.
 */
#include "workspace/ui/academy_page/academy_page.h"

#include "workspace/core/academy/academy_library.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/academy_page/academy_shelf_parts.h"
#include "workspace/ui/academy_reader/academy_reader.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/navigator.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velk::ui::academy {

namespace {

constexpr int cellGap = 34;
constexpr int rowGap = 38;
constexpr int margin = 30;

// Takes the page by value: the list's action object is not kept alive by the
// coroutine it starts.
QCoro::Task<void> academyShelfReload(QPointer<AcademyPage> page)
{
    // Without a page or an offered shelf the task finishes straight away. The page is not touched
    // after the wait, as it may be gone by then.
    if (page && page->offered())
        co_await page->library().load();
}

} // namespace

AcademyPage::AcademyPage(workspace::VelkStore& store, AcademyVideoOptions video, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _video(std::move(video))
{
    setObjectName(QStringLiteral("academy-page"));
    // Only a default: a source given by the caller is kept. Cells, reader and video all use the
    // one chosen here.
    if (!_video.pictures)
        _video.pictures = &NetworkPictures::of(store);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    _calm = new QWidget(this);
    auto* calm = new QVBoxLayout(_calm);
    calm->setContentsMargins(32, 32, 32, 32);
    calm->setSpacing(0);
    calm->addStretch(1);
    _calmText = new QLabel(_calm);
    _calmText->setObjectName(QStringLiteral("academy-calm"));
    _calmText->setTextFormat(Qt::PlainText);
    _calmText->setAlignment(Qt::AlignCenter);
    _calmText->setWordWrap(true);
    calm->addWidget(_calmText);
    calm->addSpacing(6);
    _calmSecond = new QLabel(_calm);
    _calmSecond->setTextFormat(Qt::PlainText);
    _calmSecond->setAlignment(Qt::AlignCenter);
    _calmSecond->setWordWrap(true);
    calm->addWidget(_calmSecond);
    calm->addSpacing(14);
    _retry = new QPushButton(QStringLiteral("Try again"), _calm);
    _retry->setObjectName(QStringLiteral("academy-retry"));
    _retry->setFlat(true);
    _retry->setCursor(Qt::PointingHandCursor);
    calm->addWidget(_retry, 0, Qt::AlignHCenter);
    calm->addStretch(1);
    connect(_retry, &QPushButton::clicked, this, [this] { reload(); });
    _layout->addWidget(_calm);

    _waiting = new QWidget(this);
    auto* waiting = new QVBoxLayout(_waiting);
    auto* ring = new QProgressBar(_waiting);
    ring->setObjectName(QStringLiteral("academy-loading"));
    // An empty range turns the bar into a busy indicator without a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(120, 4);
    waiting->addStretch(1);
    waiting->addWidget(ring, 0, Qt::AlignCenter);
    waiting->addStretch(1);
    _layout->addWidget(_waiting);

    _shelfContent = new QWidget();
    auto* content = new QVBoxLayout(_shelfContent);
    content->setContentsMargins(margin, 24, margin, 32);
    content->setSpacing(0);
    _unread = new QLabel(_shelfContent);
    _unread->setObjectName(QStringLiteral("academy-unread"));
    _unread->setTextFormat(Qt::PlainText);
    _unread->setWordWrap(true);
    content->addWidget(_unread);
    _line = new QLabel(_shelfContent);
    _line->setObjectName(QStringLiteral("academy-shelf-line"));
    content->addWidget(_line);
    content->addSpacing(22);
    _rows = new QWidget(_shelfContent);
    content->addWidget(_rows);
    content->addStretch(1);
    _shelf = new RefreshList(
        _shelfContent, [page = QPointer<AcademyPage>(this)] { return academyShelfReload(page); }, this);
    _shelf->setObjectName(QStringLiteral("academy-shelf"));
    _layout->addWidget(_shelf);

    // Has to follow the creation of the widgets, which it styles without null checks.
    applyTheme();
    if (offered()) {
        // Connected before the load starts, so that even a change sent while `load` is still being
        // called is seen.
        connect(&library(), &AcademyLibrary::changed, this, &AcademyPage::rebuild);
        if (!library().books()) {
            // Dropping the task does not stop it: a QCoro coroutine runs on to its end without its
            // task object.
            QCoro::Task<void> task = library().load();
            Q_UNUSED(task);
        }
    }
    // The three views share one layout and would all show together until this hides two of them.
    rebuild();
}

AcademyPage::~AcademyPage()
{
    // The library sends what is pending once more as it goes.
    if (_library)
        _library->dispose();
}

workspace::VelkStore* AcademyPage::store() const
{
    return _store;
}

// The condition for using the library at all. `library` dereferences the store without a check, so
// its callers test this first.
bool AcademyPage::offered() const
{
    return _store && _store->signedIn() && !_store->preview();
}

// Makes the library on first use. Code that must not create one, such as the destructor and
// `fillShelf`, tests `_library` directly instead.
AcademyLibrary& AcademyPage::library()
{
    if (!_library)
        _library = std::make_unique<AcademyLibrary>(_store->api());
    return *_library;
}

void AcademyPage::reload()
{
    if (!offered())
        return;
    QCoro::Task<void> task = library().load();
    Q_UNUSED(task);
}

void AcademyPage::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _calmText->setFont(velkFont(theme, 15));
    setTextColour(_calmText, theme.scheme.onSurface);
    _calmSecond->setFont(velkFont(theme, 13));
    setTextColour(_calmSecond, theme.scheme.onSurfaceVariant);
    _unread->setFont(velkFont(theme, 12));
    setTextColour(_unread, theme.scheme.error);
    _line->setFont(velkFont(theme, 13));
    setTextColour(_line, theme.scheme.onSurfaceVariant);
    _retry->setIcon(glyphIcon(icons::refreshCw, theme.scheme.primary));
    _shelf->viewport()->setAutoFillBackground(false);
    _shelfContent->setAutoFillBackground(false);
}

void AcademyPage::showCalm(const QString& message, const QString& second, bool retry)
{
    _calm->show();
    _waiting->hide();
    _shelf->hide();
    _calmText->setText(message);
    _calmSecond->setText(second);
    _calmSecond->setVisible(!second.isEmpty());
    _retry->setVisible(retry);
    // Disabled during a load, so a second press cannot start another. The pointer is tested
    // because the sign-in message can be shown before any library exists.
    _retry->setEnabled(!(_library && _library->loading()));
}

// The order of the cases matters: sign-in comes first because `library` needs the store, and the
// missing list is ruled out before `books` is dereferenced. An error hides the shelf only when
// there are no books; with books it appears as a line above them.
void AcademyPage::rebuild()
{
    if (!offered()) {
        showCalm(signInFirst, {}, false);
        return;
    }
    const AcademyLibrary& lib = library();
    if (!lib.books()) {
        // Neither books nor an error means that no read has finished yet.
        if (!lib.error()) {
            _calm->hide();
            _shelf->hide();
            _waiting->show();
        } else {
            showCalm(*lib.error(), {}, true);
        }
        return;
    }
    if (lib.closed()) {
        // Retry is offered here too, so a shelf that opens later can be reached without leaving
        // the page.
        showCalm(notOpen, {}, true);
        return;
    }
    if (lib.books()->isEmpty()) {
        showCalm(QStringLiteral("No books yet."), QStringLiteral("Presentations and videos from Quenzar appear here."),
                 true);
        return;
    }
    _calm->hide();
    _waiting->hide();
    _shelf->show();
    _unread->setVisible(bool(lib.error()));
    _unread->setText(lib.error().value_or(QString()));
    _line->setText(academyShelfLine(*lib.books()));
    fillShelf();
}

void AcademyPage::fillShelf()
{
    // The viewport's width decides the columns; empty cells of the last row
    // keep every column its width.
    _columns = academyShelfColumns(_shelf->viewport()->width());
    // A widget takes only one layout, so the old grid must go before the new one is made. Deleting
    // it leaves the cells alive, and the loop below removes them.
    delete _rows->layout();
    // Later: the cell that was pressed may still be in its own signal.
    for (QWidget* old : _rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Detached at once, so that a second fill before the deferred deletion does not find the
        // old cells among the children again.
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!_library || !_library->books())
        return;
    auto* grid = new QGridLayout(_rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(cellGap);
    grid->setVerticalSpacing(rowGap);
    for (int c = 0; c < _columns; ++c)
        grid->setColumnStretch(c, 1);
    const QList<AcademyBook>& books = *_library->books();
    for (int i = 0; i < books.size(); ++i) {
        auto* cell = new AcademyWideBook(books[i], *_library, _video.pictures, _rows);
        // Copied for the click handler, since `books` refers to the library's own list, which may
        // have changed by the time of a press.
        const AcademyBook item = books[i];
        connect(cell, &QAbstractButton::clicked, this, [this, item] { open(item); });
        // Fills row by row: with 3 columns, the book at index 7 lands in row 2, column 1, both
        // counted from 0. The division needs a column count of at least 1.
        grid->addWidget(cell, i / _columns, i % _columns, Qt::AlignTop);
    }
}

void AcademyPage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Cells are remade only when the column count changes, not on every step of a drag. A hidden
    // shelf is skipped because `rebuild` fills it when it shows it.
    if (_shelf->isVisible() && _library && _library->books()
        && academyShelfColumns(_shelf->viewport()->width()) != _columns)
        fillShelf();
}

void AcademyPage::open(const AcademyBook& item)
{
    Navigator* navigator = Navigator::rootOf(this);
    // A page outside any navigator has nowhere to push, so the press does nothing.
    if (!navigator || !_library)
        return;
    if (item.video) {
        navigator->push(AcademyVideo::route(this, item, *_library, _video));
        // The route receives the page's own library by reference, and the page disposes of it in
        // its destructor, so the page must outlast the route's use of it. The same holds for the
        // reader below.
        return;
    }
    AcademyReaderOptions reader;
    reader.pictures = _video.pictures;
    navigator->push(AcademyReader::route(this, item, *_library, reader));
}

} // namespace velk::ui::academy

#include "moc_academy_page.cpp"
