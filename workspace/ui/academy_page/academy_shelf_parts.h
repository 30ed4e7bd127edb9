#pragma once

// The pieces of the academy shelf: the cover of an item, the words under it,
// its progress bar and the shelf cell that opens it, plus the shelf's texts.

#include "workspace/core/academy/academy_book.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;

namespace velk::workspace::academy {
class AcademyLibrary;
}

namespace velk::ui {
class NetworkPictures;
}

namespace velk::ui::academy {

using workspace::academy::AcademyBook;
using workspace::academy::AcademyLibrary;

// "2 books and 1 video." and the like, for the items on the shelf.
QString academyShelfLine(const QList<AcademyBook>& items);
// "Page 12 of 40", "1:01 of 10:00", "Video · 10:00 · Watched" and the like.
QString academyPlaceLabel(const AcademyBook& item, int position);
// Columns of the wide shelf at a width: at least 300 wide with 34 between
// them inside 30 of margin, 1 to 5.
int academyShelfColumns(int width);
// The loader's identity of an item's cover (never its address, which carries the pass).
QString academyCoverIdentity(const AcademyBook& item);

// The cover at the item's aspect ratio: a book's white page with its page
// edges and spine shade, or a video's dark frame with the play mark and the
// duration chip.
class AcademyCover final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int edgeRoom = 6;

    AcademyCover(const AcademyBook& item, AcademyLibrary& library, NetworkPictures* pictures,
                 QWidget* parent = nullptr);

    // Page edges drawn behind a book's cover: 0, 1 or 2.
    int pageEdges() const;
    bool hasPicture() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF face() const;

    AcademyBook _item;
    QPointer<NetworkPictures> _pictures;
    QWidget* _playMark = nullptr;
};

// A thin bar of the position within the item.
class AcademyPlace final : public ThemedWidget {
    Q_OBJECT
public:
    AcademyPlace(const AcademyBook& item, int position, QWidget* parent = nullptr);
    qreal value() const { return _value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _value;
};

// The title (with the "Draft" pill), the description and the place label.
class AcademyWords final : public ThemedWidget {
    Q_OBJECT
public:
    AcademyWords(const AcademyBook& item, int position, int descriptionLines, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    bool _inProgress;
    QLabel* _title;
    QLabel* _description = nullptr;
    QLabel* _place;
};

// One item of the wide shelf: its cover and words, a button that opens it.
class AcademyWideBook final : public QAbstractButton {
    Q_OBJECT
public:
    AcademyWideBook(const AcademyBook& item, AcademyLibrary& library, NetworkPictures* pictures,
                    QWidget* parent = nullptr);
    AcademyCover* cover() const { return _cover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AcademyCover* _cover;
};

} // namespace velk::ui::academy
