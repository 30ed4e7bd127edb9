#pragma once

// The feed's small shared views: the author's face (photo, coloured
// initials or the founder's gradient, inside any worn frame), the founder's
// seal and badge, and the pill of a topic, market or similar label.

#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPainter;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class NetworkPictures;

// The founder gradient, from the top left to the bottom right of `box`.
QLinearGradient feedFounderGradient(const QRectF& box);

// A circle in a colour with the name's initials in white.
class FeedAvatar final : public QWidget {
    Q_OBJECT
public:
    // The avatar palette, indexed 0 to 7.
    static const QRgb palette[8];

    FeedAvatar(const QString& name, int size, std::optional<QColor> colour, QWidget* parent = nullptr);

    // The palette entry a name takes: its last blank-separated part (its last
    // six characters) read as a signed hexadecimal number when it is one,
    // else a hash of the whole name.
    static int paletteIndex(const QString& name);
    QColor colour() const { return _colour; }
    QString initials() const { return _initials; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _initials;
    QColor _colour;
};

// The founder account's avatar: the founder gradient with the initials of
// the first two words, or a person glyph when the name has none.
class FeedOwnerAvatar final : public QWidget {
    Q_OBJECT
public:
    FeedOwnerAvatar(int size, const QString& name, QWidget* parent = nullptr);

    // Upper-cased first characters of the first two words; "" without words.
    static QString initialsOf(const QString& name);
    QString initials() const { return _initials; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _initials;
};

// The founder's scalloped seal with its check mark, square in `box`.
void paintFeedOwnerSeal(QPainter& painter, const QRectF& box);

// The seal as a view: a square of `size`, or the space offered without one.
// It has no inputs and so never repaints for new ones.
class FeedOwnerSeal final : public QWidget {
    Q_OBJECT
public:
    explicit FeedOwnerSeal(std::optional<int> size = std::nullopt, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Founder" after the founder account's name: the seal, then the chip
// "feed-founder-badge" with the "Q" mark.
class FeedOwnerBadge final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FeedOwnerBadge(int sealSize = 17, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    QPointer<QWidget> _chip;
    QColor _chipTone;
};

// A rounded chip with a 12-px glyph and a one-line label. With a tone it is
// tinted in it; without, grey. Only with a tap action is it a button.
class FeedPill final : public ThemedWidget {
    Q_OBJECT
public:
    FeedPill(char32_t glyph, const QString& label, std::optional<QColor> tone = std::nullopt,
             std::function<void()> onTap = {}, const QString& key = {}, QWidget* parent = nullptr);

    QString label() const { return _label; }
    bool tappable() const { return bool(_onTap); }
    // The colour of the glyph and the label for the current theme.
    QColor ink() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    char32_t _glyph;
    QString _label;
    std::optional<QColor> _tone;
    std::function<void()> _onTap;
    TextAdvance _advance;
};

// A post author's face: the photo when the path passes the member-picture
// check and it loads, else the base avatar (the founder's or the coloured
// initials), inside the worn frame.
class FeedFace final : public QWidget {
    Q_OBJECT
public:
    // `store` gives the service origin and the picture loader; without one
    // no photo is fetched.
    FeedFace(workspace::VelkStore* store, const QString& name, bool owner, int size, const QString& photo,
             const QString& avatarWord, std::optional<workspace::FeedLook> frameLook, QWidget* parent = nullptr);

    // What the face shows now: the photo view ("feed-face-photo") or the
    // base avatar.
    QWidget* shown() const { return _shown; }

private:
    QWidget* baseAvatar() const;
    void showBase();

    QString _name;
    bool _owner;
    int _size;
    QString _avatarWord;
    QWidget* _box;
    QPointer<QWidget> _shown;
};

// A tap target around one child: an author's name (a rounded box) or face (a
// circle), highlighted under the pointer and with focus. Exposed to
// accessibility as a button with its own label.
class FeedTap final : public QAbstractButton {
    Q_OBJECT
public:
    FeedTap(QWidget* child, bool round, qreal radius, const QString& key, const QString& label,
            std::function<void()> onTap, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _round;
    qreal _radius;
};

} // namespace velk::ui
