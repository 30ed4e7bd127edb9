#include "tests/support/chat_views.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/sounds/velk_sound_player.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chat/desktop/chat_desktop_layer.h"
#include "workspace/ui/chat/chat_list_view.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/chat/desktop/chat_windows.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QDialog>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::ChatBubble;
using velk::ui::ChatDesktopLayer;
using velk::ui::ChatWindow;

namespace {

// Stands in for the audio output: it counts message sounds and leaves other sounds uncounted. The
// counter is held by reference because the player itself is moved into VelkSounds, where the test
// can no longer reach it.
class CountingPlayer final : public workspace::VelkSoundPlayer {
public:
    explicit CountingPlayer(int& plays) : _plays(plays) {}
    QFuture<void> play(workspace::VelkSound sound) override
    {
        if (sound == workspace::VelkSound::message)
            ++_plays;
        // An already finished future, so whoever waits on the sound is not held up by playback.
        return QtFuture::makeReadyFuture();
    }

private:
    int& _plays;
};

// Builds a home whose item i has the id "p" + i and the name "Person " + i, so peopleHome(2)
// appends p0 and p1. The tests lean on both: thread keys read "peer:p0", and a bubble's tooltip
// reads "Person 0".
Json peopleHome(int people)
{
    Json home = chatHome();
    for (int i = 0; i < people; ++i) {
        const std::string id = "p" + std::to_string(i);
        Json item = chatDirectItem(id.c_str());
        item["peer"]["name"] = "Person " + std::to_string(i);
        home["items"].push_back(item);
    }
    return home;
}

} // namespace

class TestChatDesktopLayer : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    // Declared before sounds, so the player's reference to it stays valid until sounds has been
    // destroyed.
    int plays = 0;
    std::unique_ptr<workspace::VelkSounds> sounds;
    // The workspace under the layer: a button filling the area.
    QWidget* area = nullptr;
    // This pointer, area and layer are plain pointers into widgets that each open() builds anew,
    // so they mean nothing between cleanup() and the next open().
    QPushButton* beneath = nullptr;
    ChatDesktopLayer* layer = nullptr;

    // An enabled chat with `people` direct conversations, read, under a
    // scope, and the layer over an area of `size`.
    void open(QSize size, int people = 0, Json home = {})
    {
        // Dropped before the rig is reset, because it was built on the clock of the store that the
        // reset replaces.
        sounds.reset();
        rig.reset(f, size);
        // On the fresh store's clock, which decides the sound's gap.
        sounds = std::make_unique<workspace::VelkSounds>(*f.clock, *f.clock, std::make_unique<CountingPlayer>(plays));
        // Set before start(), so the controller starts from this home. A default Json is null and
        // selects peopleHome(people); when a home is passed, people is ignored.
        rig.script->home = home.is_null() ? peopleHome(people) : home;
        RunningTask started(rig.controller->start());
        QVERIFY(started.wait());
        // The scope goes up before the layer because neither the layer's constructor nor
        // openChatList(area) is handed the controller.
        new ui::ChatScope(rig.controller.get(), rig.host.get());
        area = new QWidget(rig.host.get());
        area->setGeometry(QRect(QPoint(0, 0), size));
        beneath = new QPushButton(QStringLiteral("Workspace"), area);
        beneath->setGeometry(area->rect());
        layer = new ChatDesktopLayer(area, sounds.get());
        area->show();
    }
    // Opens the conversation with person i, which relies on the controller keeping the items in
    // the order of the home. The returned thread can go straight to minimize().
    chat::ChatThread* openPeer(int i)
    {
        return rig.controller->openItem(rig.controller->items().at(i));
    }
    // The keys of the windows (oldest first) or bubbles (top first), joined by commas.
    QString windowKeys() const
    {
        QStringList keys;
        for (ChatWindow* window : layer->windows())
            keys.append(window->thread()->key());
        return keys.join(QLatin1Char(','));
    }
    // Includes threads shown as bubbles for lack of room as well as minimised ones, so a key here
    // does not prove that its thread is minimised.
    QString bubbleKeys() const
    {
        QStringList keys;
        for (ChatBubble* bubble : layer->bubbles())
            keys.append(bubble->thread()->key());
        return keys.join(QLatin1Char(','));
    }
    // A bubble's face in the area.
    QRect faceInArea(ChatBubble* bubble) const
    {
        return QRect(bubble->mapTo(area, bubble->face()->pos()), bubble->face()->size());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { plays = 0; }
    // The rig is cleared while sounds still exists, since the layer under its host was given a
    // plain pointer to it.
    void cleanup()
    {
        rig.clear();
        sounds.reset();
    }

    // The widths sit on either side of each step. Two windows take 60 + 328 + 336 = 724 and appear
    // at 748, which leaves 24 on the left; a third needs 336 more, 1084. At 300 one window is
    // still shown, although it does not fit whole.
    void windowsFitTheAreaWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("slots");
        QTest::newRow("300") << 300 << 1;
        QTest::newRow("747") << 747 << 1;
        QTest::newRow("748") << 748 << 2;
        QTest::newRow("1000") << 1000 << 2;
        QTest::newRow("1083") << 1083 << 2;
        QTest::newRow("1084") << 1084 << 3;
        QTest::newRow("1500") << 1500 << 3;
    }
    void windowsFitTheAreaWidth()
    {
        QFETCH(int, width);
        QFETCH(int, slots);
        open(QSize(width, 700), 4);
        // Four are opened where at most three fit, so each row also checks that the newest windows
        // are the ones kept: at 748 these are p2 and p3.
        for (int i = 0; i < 4; ++i)
            openPeer(i);
        QCOMPARE(rig.controller->expandedLimit(), slots);
        QCOMPARE(layer->windows().size(), slots);
        // The newest stands 60 from the right edge, each older one 336 further left.
        const QList<ChatWindow*> windows = layer->windows();
        for (int i = 0; i < windows.size(); ++i) {
            const QRect box = windows.at(i)->geometry();
            QCOMPARE(box.width(), 328);
            QCOMPARE(box.bottom(), 699);
            // QRect::right() is the last column inside the box, hence the extra 1. With three
            // windows, the oldest has i = 0 and stands 2 * 336 + 60 = 732 from the right edge.
            QCOMPARE(width - box.right() - 1, (int(windows.size()) - i - 1) * 336 + 60);
            QCOMPARE(windows.at(i)->objectName(), QStringLiteral("chat-window-") + windows.at(i)->thread()->key());
        }
        QCOMPARE(windows.last()->thread()->key(), QStringLiteral("peer:p3"));
    }

    void narrowingShowsTheOldestWindowAsABubbleUntilItFitsAgain()
    {
        open(QSize(1500, 700), 3);
        for (int i = 0; i < 3; ++i)
            openPeer(i);
        QCOMPARE(windowKeys(), QStringLiteral("peer:p0,peer:p1,peer:p2"));
        area->resize(1000, 700);
        QCOMPARE(windowKeys(), QStringLiteral("peer:p1,peer:p2"));
        QCOMPARE(bubbleKeys(), QStringLiteral("peer:p0"));
        // The thread was squeezed out by the width and not minimised, which is why it returns as a
        // window at 1500 without anyone opening it.
        QVERIFY(!rig.controller->threads().first()->minimized());
        ChatWindow* kept = layer->windows().first();
        area->resize(1500, 700);
        QCOMPARE(windowKeys(), QStringLiteral("peer:p0,peer:p1,peer:p2"));
        QVERIFY(bubbleKeys().isEmpty());
        // A window that stays is the same window, its view not built again.
        QCOMPARE(layer->windows().at(1), kept);
    }

    // Both heights follow the area up to a cap. A window takes the height less 16, at most 452:
    // 420 gives 404, while 500 would give 484 and is capped. The panel takes the height less 14,
    // at most 540: 500 gives 486.
    void heightsAndTheBubbleColumn_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("panelHeight");
        QTest::newRow("420") << 420 << 404 << 406;
        QTest::newRow("500") << 500 << 452 << 486;
        QTest::newRow("800") << 800 << 452 << 540;
    }
    void heightsAndTheBubbleColumn()
    {
        QFETCH(int, height);
        QFETCH(int, windowHeight);
        QFETCH(int, panelHeight);
        open(QSize(1200, height), 8);
        for (int i = 0; i < 8; ++i)
            rig.controller->minimize(openPeer(i));
        // Opened again to have one window to measure, then minimised once more so that all eight
        // threads are bubbles and p7, the latest minimised, comes out on top.
        openPeer(7);
        QCOMPARE(layer->windows().first()->height(), windowHeight);
        rig.controller->minimize(rig.controller->threads().last());
        ui::openChatList(area);
        QVERIFY(layer->panel());
        QCOMPARE(layer->panel()->objectName(), QStringLiteral("chat-panel"));
        QCOMPARE(layer->panel()->geometry(), QRect(1200 - 8 - 344, 6, 344, panelHeight));
        // Six bubbles, newest on top, the two oldest left out.
        QCOMPARE(bubbleKeys(), QStringLiteral("peer:p7,peer:p6,peer:p5,peer:p4,peer:p3,peer:p2"));
        const QList<ChatBubble*> bubbles = layer->bubbles();
        const QRect lowest = faceInArea(bubbles.last());
        QCOMPARE(lowest.right(), 1200 - 8 - 1);
        QCOMPARE(lowest.bottom(), height - 10 - 1);
        for (int i = 0; i + 1 < bubbles.size(); ++i) {
            const QRect upper = faceInArea(bubbles.at(i));
            const QRect lower = faceInArea(bubbles.at(i + 1));
            // The gap is measured between faces and not between bubble widgets, because a bubble
            // also has room for the close control that sticks out past its face.
            QCOMPARE(lower.top() - upper.bottom() - 1, 8);
        }
    }

    void thePanelOpensClosesAndLetsTheWorkspaceBeUsed()
    {
        open(QSize(1200, 700), 2);
        int pressed = 0;
        connect(beneath, &QPushButton::clicked, this, [&pressed] { ++pressed; });
        // With nothing to show the layer takes no click.
        QTest::mouseClick(rig.host.get(), Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseClick(beneath, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(pressed, 1);

        ui::openChatList(area);
        QVERIFY(rig.controller->panelOpen().value());
        QVERIFY(layer->panel());
        ui::openChatList(area);
        QVERIFY(!rig.controller->panelOpen().value());
        // panelOpen() changes at once, but the panel widget may take a moment to go, so its
        // absence is awaited.
        QTRY_VERIFY(!layer->panel());

        // A press outside the panel closes it and the button beneath still gets the click.
        ui::openChatList(area);
        QVERIFY(layer->panel());
        // The panel covers x from 848 to 1191 and y from 6 to 545 here, so this point lies well
        // outside it.
        QTest::mouseClick(beneath, Qt::LeftButton, {}, QPoint(100, 600));
        QVERIFY(!rig.controller->panelOpen().value());
        QCOMPARE(pressed, 2);

        // Esc with the focus in the panel closes it.
        ui::openChatList(area);
        QVERIFY(layer->panel());
        // A field has focus only in an active window, so without this the wait for hasFocus()
        // could run out.
        rig.host->activateWindow();
        auto* list = layer->panel()->findChild<ui::ChatListView*>();
        QVERIFY(list);
        list->searchField()->setFocus();
        QTRY_VERIFY(list->searchField()->hasFocus());
        QTest::keyClick(list->searchField(), Qt::Key_Escape);
        QVERIFY(!rig.controller->panelOpen().value());

        // Opening a conversation from the panel closes it.
        ui::openChatList(area);
        QTRY_VERIFY(layer->panel());
        // Looked up again, since the list found earlier belonged to the panel that Esc closed.
        list = layer->panel()->findChild<ui::ChatListView*>();
        QWidget* row = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated until the row
        // exists; the rows may not be there as soon as the panel is.
        QTRY_VERIFY((row = list->list()->row(QStringLiteral("chat-item-peer:p1"))));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(!rig.controller->panelOpen().value());
        QCOMPARE(windowKeys(), QStringLiteral("peer:p1"));
    }

    // The inbox the member opened lies over the windows below it, wherever
    // they overlap; closed, the windows show whole again.
    void theOpenPanelLiesOverTheWindows()
    {
        open(QSize(1100, 700), 3);
        openPeer(0);
        openPeer(1);
        rig.controller->minimize(openPeer(2));
        QTRY_COMPARE(layer->windows().size(), 2);
        QTRY_COMPARE(layer->bubbles().size(), 1);
        ui::openChatList(area);
        QTRY_VERIFY(layer->panel());
        const QRect panel = layer->panel()->geometry();
        ChatWindow* newest = layer->windows().last();
        // At this width the newest window spans x 712 to 1039 from y 248 down, and the panel x 748
        // to 1091 down to y 545, so they share a region. Its centre is tested again after closing,
        // when the window must be found at that same point.
        const QRect both = panel.intersected(newest->geometry());
        QVERIFY(!both.isEmpty());
        // childAt() returns the deepest child at a point, so a hit on something inside the panel
        // counts as much as a hit on the panel itself.
        QVERIFY(layer->panel()->isAncestorOf(area->childAt(both.center())) || area->childAt(both.center()) == layer->panel());
        const QRect bubble = layer->bubbles().first()->geometry();
        QVERIFY(layer->bubbles().first()->isAncestorOf(area->childAt(bubble.center()))
                || area->childAt(bubble.center()) == layer->bubbles().first());
        ui::openChatList(area);
        QTRY_VERIFY(!layer->panel());
        QVERIFY(newest->isAncestorOf(area->childAt(both.center())));
    }

    // The panel, the windows and the raised bubbles cast their shadows over
    // the workspace, which still takes every click in them.
    void shadowsFallUnderWhatTheLayerShows()
    {
        open(QSize(1200, 700), 2);
        ui::ChatLayerShadows* shadows = layer->shadows();
        QVERIFY(shadows && !shadows->isVisible());
        ui::openChatList(area);
        QTRY_VERIFY(layer->panel());
        openPeer(0);
        rig.controller->minimize(openPeer(1));
        QTRY_COMPARE(layer->bubbles().size(), 1);
        QCOMPARE(layer->windows().size(), 1);
        // One shape each for the panel, the window and the bubble.
        QCOMPARE(shadows->shapes().size(), 3);
        QVERIFY(shadows->isVisible());

        const QRect panel = layer->panel()->geometry();
        // Beside the panel, above the window.
        const QPoint beside(panel.left() - 3, panel.top() + 60);
        const QPoint far(40, 40);
        // The layer's shadows cover this point at x 845, y 66, yet the button is what childAt()
        // finds there.
        QCOMPARE(area->childAt(beside), beneath);
        QCOMPARE(area->childAt(far), beneath);
        const QImage shot = area->grab().toImage();
        // A lower qGray is darker. Both points lie on the same plain button, so the difference
        // comes from the shadow.
        QVERIFY(qGray(shot.pixel(beside)) < qGray(shot.pixel(far)));

        ui::openChatList(area);
        // Copied before the loop, because closing a thread changes the controller's own list.
        const QList<chat::ChatThread*> open = rig.controller->threads();
        for (chat::ChatThread* thread : open)
            rig.controller->close(thread);
        QTRY_VERIFY(!shadows->isVisible());
    }

    void windowAndBubbleActions()
    {
        open(QSize(1200, 700), 2);
        openPeer(0);
        ChatWindow* window = layer->windows().first();
        QCOMPARE(window->minimiseButton()->toolTip(), QStringLiteral("Minimise"));
        QCOMPARE(window->closeButton()->toolTip(), QStringLiteral("Close chat"));
        QTest::mouseClick(window->minimiseButton(), Qt::LeftButton);
        QVERIFY(layer->windows().isEmpty());
        QCOMPARE(bubbleKeys(), QStringLiteral("peer:p0"));
        ChatBubble* bubble = layer->bubbles().first();
        QCOMPARE(bubble->face()->objectName(), QStringLiteral("chat-bubble-peer:p0"));
        QCOMPARE(bubble->face()->toolTip(), QStringLiteral("Person 0"));
        QTest::mouseClick(bubble->face(), Qt::LeftButton);
        QCOMPARE(windowKeys(), QStringLiteral("peer:p0"));

        rig.controller->minimize(rig.controller->threads().first());
        bubble = layer->bubbles().first();
        QVERIFY(!bubble->closeControl()->isVisible());
        // The hover is sent by hand, as the close control stays hidden until the pointer enters
        // the bubble and the test moves no real pointer.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), bubble->mapToGlobal(QPointF(20, 20)));
        QApplication::sendEvent(bubble, &enter);
        QVERIFY(bubble->closeControl()->isVisible());
        // The control's corner lies 6 up and left of the face, so it overlaps the face's top left
        // corner.
        QCOMPARE(bubble->closeControl()->geometry().topLeft(), bubble->face()->pos() - QPoint(6, 6));
        QTest::mouseClick(bubble->closeControl(), Qt::LeftButton);
        QVERIFY(rig.controller->threads().isEmpty());
        QTRY_VERIFY(layer->bubbles().isEmpty());
    }

    void anAnnouncementAddsABubbleAndSoundsOnce()
    {
        open(QSize(1200, 700), 2);
        // The hook must be set by now, since calling an empty std::function would throw.
        QVERIFY(rig.controller->onDirectMessage);
        rig.controller->onDirectMessage(rig.controller->items().at(0), chat::ChatMessage{});
        QCOMPARE(bubbleKeys(), QStringLiteral("peer:p0"));
        // A direct conversation loads at once.
        QTRY_COMPARE(rig.script->historyReads().size(), 1);
        QCOMPARE(plays, 1);
        rig.controller->onDirectMessage(rig.controller->items().at(1), chat::ChatMessage{});
        QCOMPARE(bubbleKeys(), QStringLiteral("peer:p1,peer:p0"));
        // The clock has not moved since the first sound, so this message falls within the gap: it
        // gets its bubble but stays silent.
        QCOMPARE(plays, 1);
        // The hooks hold nothing of the layer: they still work once it is gone.
        delete layer;
        layer = nullptr;
        // Moves past the gap that silenced the second message; otherwise a count still at 1 could
        // not tell a dead hook from a muted one.
        f.clock->advance(30000);
        rig.controller->onDirectMessage(rig.controller->items().at(1), chat::ChatMessage{});
        QCOMPARE(plays, 2);
    }

    // The panel open, two windows and three bubbles over a workspace page,
    // for the eye: light and dark.
    void galleryOverAWorkspacePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void galleryOverAWorkspacePage()
    {
        QFETCH(bool, dark);
        Json home = peopleHome(5);
        // The total is raised along with the item, so that the overall unread count agrees with
        // the single conversation holding 3.
        home["items"][1]["unread"] = 3;
        home["total"] = 3;
        open(QSize(1200, 760), 0, home);
        ui::applyVelkTheme(rig.host.get(), ui::velkTheme(dark, true));
        rig.host->setAutoFillBackground(true);
        beneath->setText(QStringLiteral("Workspace page"));
        for (int i = 0; i < 5; ++i)
            openPeer(i);
        // Three fit: the two oldest went to bubbles by themselves.
        rig.controller->minimize(rig.controller->threads().at(2));
        ui::openChatList(area);
        // Three slots exist but two windows remain: p0 and p1, pushed out by later openings, do
        // not move back into the slot p2 leaves, unlike a window squeezed out by a narrower area.
        QCOMPARE(layer->windows().size(), 2);
        QCOMPARE(layer->bubbles().size(), 3);
        QVERIFY(rig.showGallery(dark ? QStringLiteral("chat-desktop-layer-dark") : QStringLiteral("chat-desktop-layer")));
    }

    void disabledChatShowsNothing()
    {
        Json home = peopleHome(1);
        home["enabled"] = false;
        open(QSize(1200, 700), 0, home);
        QVERIFY(!rig.controller->enabled());
        ui::openChatList(area);
        QVERIFY(!rig.controller->panelOpen().value());
        QVERIFY(!layer->isVisible());
        QVERIFY(layer->windows().isEmpty());
    }

    void openChatWithMemberReturnsToTheWorkspace()
    {
        open(QSize(1200, 700), 2);
        auto* navigator = new ui::Navigator(rig.host.get());
        navigator->setGeometry(0, 0, 10, 10);
        auto* home = new QWidget;
        navigator->setHome(home);
        auto* pushed = new QWidget;
        // The page is made beforehand and merely given its parent here, so the test keeps a
        // pointer to start the call from.
        navigator->push([pushed](QWidget* parent) {
            pushed->setParent(parent);
            return pushed;
        });
        {
            RunningTask opening(ui::openChatWithMember(pushed, rig.controller.get(), QStringLiteral("p1")));
            QVERIFY(opening.wait());
        }
        QCOMPARE(windowKeys(), QStringLiteral("peer:p1"));
        // Depth counts the home page, so 1 means the pushed page is gone.
        QCOMPARE(navigator->depth(), 1);

        // From a window opened over the workspace (a profile opened from
        // another): both windows close, the program's own stays.
        auto* profile = new QDialog(home);
        // Nested in the first dialog, and the call starts from a widget inside this one, so
        // closing just the nearest window would leave profile visible.
        auto* inner = new QDialog(profile);
        auto* button = new QWidget(inner);
        profile->show();
        inner->show();
        {
            RunningTask opening(ui::openChatWithMember(button, rig.controller.get(), QStringLiteral("p0")));
            QVERIFY(opening.wait());
        }
        QCOMPARE(windowKeys(), QStringLiteral("peer:p1,peer:p0"));
        QVERIFY(!profile->isVisible());
        QVERIFY(!inner->isVisible());
        QVERIFY(rig.host->isVisible());

        // The member's own id: nothing, and no snack bar.
        {
            RunningTask opening(ui::openChatWithMember(home, rig.controller.get(), StoreFixture::memberId));
            QVERIFY(opening.wait());
        }
        // Still the two threads from the calls above, so the member's own id opened no
        // conversation with themselves.
        QCOMPARE(rig.controller->threads().size(), 2);
        QVERIFY(!ui::VelkSnackBar::showing(rig.host.get()));
    }

    void openChatWithMemberRefusesWhileChatIsOff()
    {
        Json home = peopleHome(1);
        home["enabled"] = false;
        open(QSize(1200, 700), 0, home);
        RunningTask opening(ui::openChatWithMember(area, rig.controller.get(), QStringLiteral("p0")));
        // The refusal is not a failed task: it finishes normally and the user learns of it from
        // the snack bar.
        QVERIFY(opening.wait());
        ui::VelkSnackBar* bar = ui::VelkSnackBar::showing(rig.host.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Chat is not available right now."));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp, so its
// generated code has to be compiled here.
VELK_TEST_MAIN(TestChatDesktopLayer)
#include "test_chat_desktop_layer.moc"
