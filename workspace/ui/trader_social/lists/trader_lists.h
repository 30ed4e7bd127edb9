#pragma once

// Finding traders and browsing who follows whom: the search (TraderSearch),
// the paged follower and following lists (TraderListView), the row both show
// for a trader (TraderRow) and the dialog frame both open in (SocialWindow).
// Every answer is dropped once the screen is gone, the store signed out or
// its member changed.

#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class TraderRelation;

// A dialog 28 inside the program's window, at most `width` × `height`: the
// header (or the title) with "Close" over a hairline, the body under it.
// Messages raised inside it show in it.
class SocialWindow final : public QDialog {
    Q_OBJECT
public:
    SocialWindow(QWidget* context, const QString& title, QWidget* body, int width, int height,
                 QWidget* header = nullptr);

    // Its size for the room it opens in: the room less 56 × 80, held to
    // 300..width × 280..height.
    static QSize sizeFor(QSize room, int width, int height);

    QWidget* body() const { return _body; }

private:
    QWidget* _body;
};

// One trader of a search or a list ("trader-row-<id>"): the face, the name
// with the founder seal or the team mark and "You", the handle with how the
// trader relates to the member, and a compact follow button unless the row
// is the member's own. The whole row opens `onTap`.
class TraderRow final : public ThemedWidget {
    Q_OBJECT
public:
    TraderRow(workspace::VelkStore& store, workspace::TraderBrief trader, std::function<void()> onTap,
              QWidget* parent = nullptr);

    const workspace::TraderBrief& trader() const { return _trader; }
    TraderRelation* relation() const { return _relation; }

protected:
    void applyTheme() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The handle's line, as the follow cache says now.
    void relate();

    workspace::VelkStore* _store;
    workspace::TraderBrief _trader;
    std::function<void()> _onTap;
    ElidedText* _name;
    QLabel* _you = nullptr;
    QLabel* _handle = nullptr;
    TraderRelation* _relation = nullptr;
    bool _pressed = false;
};

// Who follows a trader (`followers`) or whom the trader follows, a page at a
// time: more load from "Show more" ("trader-list-more") and when the list is
// scrolled to within 320 of its end.
class TraderListView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int nearEnd = 320;

    TraderListView(workspace::VelkStore& store, QString traderId, bool followers, TraderLinks links,
                   QWidget* parent = nullptr);

    const QList<workspace::TraderBrief>& items() const { return _items; }
    const QString& before() const { return _before; }
    const QString& error() const { return _error; }
    bool loading() const { return _loading; }
    bool loaded() const { return _loaded; }
    QScrollArea* scrollArea() const { return _scroll; }

    // The next page, when nothing loads, a cursor is left and no error stands.
    void more();

private:
    bool current() const;
    bool own() const { return _traderId == _owner; }
    QCoro::Task<void> load(bool append);
    void near();
    // Shows the state: the empty note or the rows with the last row.
    void present();
    void showLast();

    workspace::VelkStore* _store;
    QString _traderId;
    bool _followers;
    TraderLinks _links;
    QString _owner;
    QList<workspace::TraderBrief> _items;
    QString _before;
    QString _error;
    bool _loading = true;
    bool _loaded = false;
    QProgressBar* _progress;
    QScrollArea* _scroll;
    QVBoxLayout* _rows;
    QWidget* _last;
    QPointer<QWidget> _empty;
};

// The trader search: a field ("trader-search-field") that searches 350 ms
// after the last change from two characters on, and the results under it:
// traders, and the symbols the service matched once it offers symbol search.
class TraderSearch final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int pauseMs = 350;

    TraderSearch(workspace::VelkStore& store, TraderLinks links, bool windowed, QWidget* parent = nullptr);
    ~TraderSearch() override;

    // The field in its rounded frame; a window shows it as its header.
    QWidget* input() const { return _input; }
    QLineEdit* field() const { return _field; }
    bool markets() const { return _markets; }
    bool busy() const { return _busy; }
    const QString& error() const { return _error; }
    const QList<workspace::TraderBrief>& traders() const { return _traders; }
    // (posts, symbol) in the service's order.
    const QList<std::pair<qint64, QString>>& symbols() const { return _symbols; }

private:
    bool current() const;
    QString text() const;
    void typed();
    void submit();
    QCoro::Task<void> search(QString text);
    void present();
    QWidget* resultList();

    workspace::VelkStore* _store;
    TraderLinks _links;
    bool _windowed;
    QString _owner;
    bool _markets;
    QList<workspace::TraderBrief> _traders;
    QList<std::pair<qint64, QString>> _symbols;
    std::unique_ptr<platform::Timer> _timer;
    QString _waiting;
    quint64 _serial = 0;
    QString _searched;
    QString _error;
    bool _busy = false;
    // Bumped when the results change, so the list is built once for them.
    quint64 _results = 0;
    quint64 _listed = ~quint64(0);
    QWidget* _input;
    QLineEdit* _field;
    QToolButton* _clear;
    QProgressBar* _progress;
    QVBoxLayout* _area;
    QPointer<QWidget> _shown;
};

// The screens as dialogs over `context`; each completes when it closes.
QCoro::Task<void> showTraderSearch(QWidget* context, workspace::VelkStore& store, TraderLinks links);
QCoro::Task<void> showTraderList(QWidget* context, workspace::VelkStore& store, bool followers, QString traderId,
                                 TraderLinks links);

} // namespace velk::ui
