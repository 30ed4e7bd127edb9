#pragma once

// The full creator page: the cover with the avatar, the name and two
// actions, the tabs "Profile" and "Account settings", the About, toolkit and
// privacy cards, and the host's private account settings pieces. It draws the
// state of its NativeCreatorProfile and is made again from it on every change.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;
class QPushButton;
class QVBoxLayout;

namespace velk::ui {

class NativeCreatorProfile;

// The colour of an avatar word: "blue", "violet", "teal" or "amber"; any
// other word gives blue.
QColor creatorAvatarColour(const QString& word);
// The avatar words in the editor's order.
const QStringList& creatorAvatarWords();
// Each channel moved by the fraction toward `to`.
QColor creatorMixed(const QColor& from, const QColor& to, double fraction);
// The first characters of the first two words, upper-cased; empty for a
// name without words.
QString creatorInitials(const QString& name);
// The link's host, or "Public link" when the text is no URI.
QString creatorLinkLabel(const QString& link);
// Whether the link may be handed to the URL opener: an https URI.
bool creatorLinkOpens(const QString& link);
// The text entries of the profile's "links" (none when it is no list).
QStringList creatorLinks(const Json& profile);

// The two lines over the cover, in the cover's size: ellipses of 0.85 W and
// 1.2 W times 1 and 1.42 around (0.79 W, 0.16 H), turned by −0.3 rad.
void paintCreatorCoverLines(QPainter& painter, const QSizeF& size);

// The page palette.
struct CreatorPalette {
    QColor ink;
    QColor muted;
    QColor line;
    QColor surface;
    static CreatorPalette of(bool dark);
};

class CreatorFullPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 760;
    static constexpr int coverHeight = 118;

    CreatorFullPage(NativeCreatorProfile* owner, QList<QWidget*> settings, QWidget* parent = nullptr);

    // Draws the owner's state again when what the page shows changed (or
    // when forced).
    void sync(bool force = false);
    bool wide() const { return _wide; }
    // The box holding the host's settings pieces.
    QWidget* settingsBox() const { return _settingsBox; }
    // The display values.
    QString displayName() const;
    QString handleLine() const;
    QString initials() const;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHead(QWidget* parent);
    QWidget* buildTabs(QWidget* parent);
    QWidget* buildAbout(QWidget* parent);
    QWidget* buildToolkit(QWidget* parent);
    QWidget* buildPrivacy(QWidget* parent);
    QWidget* buildSettingsTab(QWidget* parent);
    CreatorPalette palette() const;
    Json shownKey() const;

    QPointer<NativeCreatorProfile> _owner;
    QPointer<QWidget> _settingsBox;
    QList<QPointer<QWidget>> _settings;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    bool _wide = false;
    Json _shownKey;
    // The selection the tabs showed when last drawn: their bar fades from it.
    std::optional<bool> _tabsShown;
};

} // namespace velk::ui
