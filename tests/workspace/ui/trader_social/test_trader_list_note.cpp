/*
 * Checks two small widgets: a note with an optional text and action button, and a label telling
 * how a trader relates to the user. What is left empty gets no widget or no visible space, which
 * the tests confirm by looking up children and asking for visibility.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/trader_social/trader_list_note.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

class TraderListNoteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noteShowsItsActionOnlyWithALabel()
    {
        int taps = 0;
        velk::ui::TraderListNote withAction(0xE5D5, u"The profile could not be read"_s, u"<b>Offline</b>"_s,
                                            u"Try again"_s, 0xE5D5, [&] { ++taps; });
        withAction.show();
        auto* action = withAction.findChild<QPushButton*>(u"trader-note-action"_s);
        QVERIFY(action);
        QCOMPARE(action->text(), u"Try again"_s);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(taps, 1);
        // Text from the service stays plain.
        bool plain = false;
        // QLabel::text() returns the raw string in either format, so the textFormat check is what
        // proves that the tags are not rendered.
        for (QLabel* label : withAction.findChildren<QLabel*>())
            plain = plain || (label->text() == u"<b>Offline</b>"_s && label->textFormat() == Qt::PlainText);
        QVERIFY(plain);

        // A callback is given but the button label is empty, so no button is made; the empty text
        // likewise leaves one label, the heading.
        velk::ui::TraderListNote bare(0xE5D5, u"This profile is not available"_s, {}, {}, 0, [&] { ++taps; });
        QVERIFY(!bare.findChild<QPushButton*>());
        QCOMPARE(bare.findChildren<QLabel*>().size(), 1);
    }

    void relationTakesNoRoomUnlessFollowed_data()
    {
        QTest::addColumn<bool>("following");
        QTest::addColumn<bool>("followsYou");
        QTest::addColumn<QString>("words");
        QTest::newRow("friends") << true << true << u"Friends"_s;
        QTest::newRow("follows you") << false << true << u"Follows you"_s;
        QTest::newRow("only followed") << true << false << QString();
        QTest::newRow("strangers") << false << false << QString();
    }

    void relationTakesNoRoomUnlessFollowed()
    {
        QFETCH(bool, following);
        QFETCH(bool, followsYou);
        QFETCH(QString, words);
        QWidget row;
        auto* line = new QHBoxLayout(&row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        // Built with the opposite flags so that set() has to do the work: the friends row starts
        // as (false, false) and ends as (true, true).
        auto* relation = new velk::ui::TraderRelation(!following, !followsYou);
        line->addWidget(relation);
        line->addStretch(1);
        row.resize(300, 30);
        row.show();
        relation->set(following, followsYou);
        QCoreApplication::processEvents();
        QCOMPARE(relation->text(), words);
        // An empty relation is hidden, and a box layout gives a hidden widget no room.
        QCOMPARE(relation->isVisible(), !words.isEmpty());
        if (!words.isEmpty())
            QVERIFY(relation->width() > 0);
    }
};

VELK_TEST_MAIN(TraderListNoteTest)
#include "test_trader_list_note.moc"
