#pragma once

// The building blocks of every profile screen: the collapsing head
// (ProfileTop) with its geometry, the scroll container that pins it and the
// tabs over the content, the tab strip (ProfileTabs), the picture with its
// mark, the name line, the numbers and counts, the buttons over the cover,
// the chips (ProfileTag, ProfileLinkTag) and the cover with its generated
// candle art (TraderCover). They draw what they are given; only pictures are
// fetched, through the member-picture check.

#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class QPainter;

namespace velk::platform {
class UrlOpener;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class ProfileColourFade;

// Where the head's layers stand for a shrink offset.
struct ProfileTopGeometry {
    qreal cover = 0;     // C: the cover's full height
    qreal below = 0;     // O: the part of the head below the cover
    qreal bar = 0;       // M: the collapsed bar's height
    qreal maxExtent = 0; // C + O
    qreal minExtent = 0; // M
    qreal shrink = 0;    // s: the offset held to 0..C + O − M
    qreal fade = 0;      // f: the title's opacity
    qreal coverCrop = 0; // the height of the cover shown
    qreal pictureTop = 0;
    bool pictureShown = true;
    qreal side = 16; // inset of the picture and the actions

    static ProfileTopGeometry of(qreal topInset, bool wide, qreal pictureSize, bool framed, qreal shrinkOffset);
};

// The collapsing head: the cover (made twice, as the bar covers the picture
// with it), a band of the background colour, the actions, the picture, a
// veil and the bar with the title.
struct ProfileTopInputs {
    qreal topInset = 0;
    bool wide = false;
    std::function<QWidget*()> makeCover;
    QWidget* picture = nullptr;
    qreal pictureSize = 104;
    bool framed = false;
    QColor background;
    QString title;
    QWidget* actions = nullptr;
    QWidget* leading = nullptr;
    std::vector<QWidget*> trailing;
};

class ProfileTop final : public QWidget {
    Q_OBJECT
public:
    explicit ProfileTop(ProfileTopInputs inputs, QWidget* parent = nullptr);

    const ProfileTopGeometry& geometry() const { return _geometry; }
    void setShrink(qreal offset);
    QWidget* picture() const { return _inputs.picture; }
    QWidget* titleView() const { return _title; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ProfileTopInputs _inputs;
    ProfileTopGeometry _geometry;
    QWidget* _coverBox;
    QWidget* _cover;
    QWidget* _band;
    QWidget* _barCoverBox;
    QWidget* _barCover;
    QWidget* _veil;
    QWidget* _bar;
    ElidedText* _title;
};

// The profile tabs: 46 high, a tab per (glyph, label).
class ProfileTabs final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 46;

    ProfileTabs(std::vector<std::pair<char32_t, QString>> tabs, int selected, std::function<void(int)> onChoose,
                QColor background, bool fill, qreal side, QWidget* parent = nullptr);

    // A new configuration: built again only when the index, the
    // background, the fill or the number of tabs changed.
    void update(std::vector<std::pair<char32_t, QString>> tabs, int selected, QColor background, bool fill);
    int builds() const { return _builds; }
    int selected() const { return _selected; }
    // The background as painted now: on its way to a new one for 200 ms
    // after a change, where motion is allowed.
    QColor shownBackground() const;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();

    std::vector<std::pair<char32_t, QString>> _tabs;
    int _selected;
    std::function<void(int)> _onChoose;
    QColor _background;
    bool _fill;
    qreal _side;
    int _builds = 0;
    QWidget* _row = nullptr;
    ProfileColourFade* _fade;
};

// The scroll view of a profile: the head collapses with the offset, the
// tabs stay pinned under it, the content scrolls below.
class ProfileScroll final : public QWidget {
    Q_OBJECT
public:
    ProfileScroll(ProfileTop* top, ProfileTabs* tabs, QWidget* content, QWidget* parent = nullptr);

    ProfileTop* top() const { return _top; }
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    ProfileTop* _top;
    ProfileTabs* _tabs;
    QScrollArea* _scroll;
};

// A one-line chip of a glyph and a label; tinted in `colour` when given.
class ProfileTag final : public ThemedWidget {
    Q_OBJECT
public:
    ProfileTag(char32_t glyph, const QString& label, std::optional<QColor> colour = std::nullopt,
               QWidget* parent = nullptr);

    QString label() const { return _label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _glyph;
    QString _label;
    std::optional<QColor> _colour;
};

// A link of a profile as a chip: its host (or "Link"), opening through the
// desktop only for https.
class ProfileLinkTag final : public QWidget {
    Q_OBJECT
public:
    ProfileLinkTag(const QString& link, platform::UrlOpener* opener, QWidget* parent = nullptr);

    QString label() const;
    bool tappable() const { return _tappable; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QUrl _url;
    bool _tappable = false;
    platform::UrlOpener* _opener;
    ProfileTag* _tag;
};

// A profile photo: a ring of the surface colour around the worn frame, the
// member-checked photo ("profile-photo") or the initials, and a mark at the
// bottom right.
class ProfilePicture final : public ThemedWidget {
    Q_OBJECT
public:
    ProfilePicture(workspace::VelkStore* store, const QString& name, const QString& photoPath, QColor avatar,
                   int size, std::optional<workspace::FeedLook> frame, QWidget* mark = nullptr,
                   QWidget* parent = nullptr);

    QString initials() const { return _initials; }
    // Whether the photo shows now (else the initials).
    bool showingPhoto() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Face;
    Face* _face;
    QString _initials;
};

// The founder's seal or the approved member's teal check on a surface disc.
class ProfilePictureMark final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ProfilePictureMark(bool owner, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _owner;
};

// The name (up to two lines), the founder badge or the team mark, and the
// worn name tags.
class ProfileNameLine final : public ThemedWidget {
    Q_OBJECT
public:
    ProfileNameLine(const QString& name, const std::vector<workspace::FeedLook>& tags, bool owner, bool team,
                    bool large, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    QLabel* _name;
    bool _large;
};

// The numbers band: equal cells of a value over a label, with dividers.
class ProfileNumbers final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ProfileNumbers(const std::vector<std::pair<QString, QString>>& items, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QWidget*> _cells;
};

// A value and its label on one line; a button when it has a tap.
class ProfileCount final : public ThemedWidget {
    Q_OBJECT
public:
    ProfileCount(const QString& value, const QString& label, std::function<void()> onTap = {},
                 QWidget* parent = nullptr);

protected:
    void applyTheme() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* _value;
    QLabel* _label;
    std::function<void()> _onTap;
};

// A round button over the cover: a white glyph on black at 42 %.
class ProfileOverButton final : public QWidget {
    Q_OBJECT
public:
    ProfileOverButton(char32_t glyph, const QString& tooltip, std::function<void()> onTap = {},
                      QWidget* parent = nullptr);

    // The circle's colour as painted now; a button that reacts lightens it
    // under the pointer and while pressed, over 200 ms where motion is
    // allowed.
    QColor shownColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    char32_t _glyph;
    std::function<void()> _onTap;
    ProfileColourFade* _fade;
};

// "More" over the cover: opens its items as a popup (no nested event loop)
// and calls back with the chosen value.
struct ProfileMenuItem {
    QString value;
    QString label;
    QString key;
};
class ProfileOverMenu final : public QWidget {
    Q_OBJECT
public:
    ProfileOverMenu(std::vector<ProfileMenuItem> items, std::function<void(const QString&)> onSelect,
                    QWidget* parent = nullptr);

    // The open menu, none while closed.
    QMenu* menu() const { return _menu; }
    void open();
    QColor shownColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<ProfileMenuItem> _items;
    std::function<void(const QString&)> _onSelect;
    QPointer<QMenu> _menu;
    ProfileColourFade* _fade;
};

// The seed of a cover's candle art for a text.
quint32 traderCoverNumber(const QString& text);
// The candle art of a cover: n + 1 bars of 19 for n = ceil(width / 19);
// gives the number of bars drawn.
int paintTraderCoverChart(QPainter& painter, const QSizeF& size, quint32 seed);

// A profile's cover: the avatar colour (darker on a dark theme) under the
// cover picture, or under the candle art without one.
class TraderCover final : public ThemedWidget {
    Q_OBJECT
public:
    TraderCover(workspace::VelkStore* store, QColor avatar, const QString& seedText, const QString& coverPath,
                QWidget* parent = nullptr);

    quint32 seed() const { return _seed; }
    // Whether the candle art shows (no cover path).
    bool charted() const { return _path.isEmpty(); }
    int paints() const { return _paints; }
    void setSeed(const QString& seedText);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    workspace::VelkStore* _store;
    QColor _avatar;
    quint32 _seed;
    QString _path;
    int _paints = 0;
};

} // namespace velk::ui
