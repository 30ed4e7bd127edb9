/*
 * Tests the @-mentions of a post's text field: a word typed after @ leads, after a pause, to a
 * trader search, the answer fills a list of suggestions, and a pick writes the name into the text
 * and records the trader's id. FeedMentioner does this work and FeedMentionList shows it. Two
 * kinds of time are in play: the typing pause passes when a case advances the fixture's clock,
 * while delayed replies need real waiting in the event loop. Replies are scripted before the clock
 * moves, as that is what sends the search.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/compose/quenzar_feed_mentions.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::FeedMentioner;
using velk::ui::FeedMentionList;

namespace {

// Builds a search answer. One entry without an id is put in whatever the names, so cases that
// compare suggestions also show that it is left out. Ids and handles come from the first name in
// lower case: "John Smith" gets id "t-john" and handle "john", so names in one list must differ in
// their first word to get ids of their own.
QByteArray tradersJson(const QStringList& names, bool withMine = false)
{
    velk::Json list = velk::Json::array();
    if (withMine)
        list.push_back(velk::Json{{"id", "member-1"}, {"name", "John Me"}, {"mine", true}});
    list.push_back(velk::Json{{"name", "No Id"}});
    for (const QString& name : names)
    {
        const QString first = name.section(QLatin1Char(' '), 0, 0).toLower();
        velk::Json entry = velk::Json::object();
        entry["id"] = QString(u"t-"_s + first).toStdString();
        entry["name"] = name.toStdString();
        entry["handle"] = first.toStdString();
        list.push_back(entry);
    }
    return velk::models::encodeJson(velk::Json{{"traders", list}});
}

velk::workspace::TraderBrief brief(const QString& id, const QString& name)
{
    velk::workspace::TraderBrief trader;
    trader.id = id;
    trader.name = name;
    return trader;
}

} // namespace

class TestFeedMentions : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<QPlainTextEdit> field;
    std::unique_ptr<FeedMentioner> mentioner;

    // The words searched so far, once every request sent before has arrived.
    QStringList searches()
    {
        // A read sent after the searches, on the same client, marks the point
        // where every earlier one has reached the service.
        velk::testing::awaitTask(f.store->api().get(velk::workspace::feedPath, {{u"marker"_s, u"1"_s}}));
        QStringList words;
        // The marker reads are in the record too, but carry no search item, so the filter passes
        // over them and repeated calls still give the searches alone.
        for (const auto& request : f.fake.requests()) {
            if (request.path == velk::workspace::feedPath && request.query.hasQueryItem(u"search"_s))
                words << request.queryValue(QStringLiteral("search"));
        }
        return words;
    }

    // Puts the text in as one edit at the caret, then ends the typing pause on the fixture's
    // clock. A word that qualifies is searched for now, but its answer still has to arrive, hence
    // the QTRY checks in the cases.
    void typeAndWait(const QString& text)
    {
        field->insertPlainText(text);
        f.clock->advance(FeedMentioner::pauseMs);
    }

    QStringList suggested() const
    {
        QStringList names;
        for (const auto& trader : mentioner->traders())
            names << trader.name;
        return names;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        field = std::make_unique<QPlainTextEdit>();
        mentioner = std::make_unique<FeedMentioner>(*f.store, field.get(), true);
    }

    void cleanup()
    {
        mentioner.reset();
        field.reset();
    }

    // The rows fix what counts as a word: the @ stands at the start of the text or after white
    // space, and 2 to 32 characters follow it without a line feed. Blanks inside are kept and
    // those at the end cut, so "@jo s " searches for "jo s". A bracket is not white space, so
    // "(@jo" gives nothing.
    void wordUnderTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("searched"); // empty: no search
        QTest::newRow("two letters") << u"@jo"_s << u"jo"_s;
        QTest::newRow("one letter") << u"@j"_s << u""_s;
        QTest::newRow("after a bracket") << u"(@jo"_s << u""_s;
        QTest::newRow("inside an address") << u"mail@jo"_s << u""_s;
        QTest::newRow("after a tab") << u"hi\t@jo"_s << u"jo"_s;
        QTest::newRow("start of a line") << u"hi\n@jo"_s << u"jo"_s;
        QTest::newRow("line feed in the word") << u"@j\no"_s << u""_s;
        QTest::newRow("blank inside, trimmed") << u"@jo s "_s << u"jo s"_s;
        QTest::newRow("32 characters") << u"@"_s + QString(32, QLatin1Char('a')) << QString(32, QLatin1Char('a'));
        QTest::newRow("33 characters") << u"@"_s + QString(33, QLatin1Char('a')) << u""_s;
    }

    void wordUnderTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(QString, searched);
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({})));
        typeAndWait(text);
        QCOMPARE(searches(), searched.isEmpty() ? QStringList() : QStringList{searched});
    }

    // A further key restarts the pause. "@jo" at 0 and "h" at 200 put the end at 500: after 200 +
    // 299 = 499 nothing has gone out, and one more millisecond sends "joh". Without the restart a
    // search would already have left at 300.
    void onePausePerTypingBurst()
    {
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({u"John Smith"_s})));
        field->setFocus();
        QTest::keyClicks(field.get(), QStringLiteral("@jo"));
        f.clock->advance(200);
        QTest::keyClicks(field.get(), QStringLiteral("h"));
        f.clock->advance(299);
        QCOMPARE(searches(), QStringList());
        f.clock->advance(1);
        QCOMPARE(searches(), QStringList{u"joh"_s});
        QTRY_COMPARE(suggested(), QStringList{u"John Smith"_s});
    }

    void offOrDisposedNeverSearches()
    {
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({})));
        // Both mentioners watch the same field, one made switched off and one disposed of, so a
        // single typed word tries the two at once.
        FeedMentioner off(*f.store, field.get(), false);
        mentioner->dispose();
        typeAndWait(QStringLiteral("@jo"));
        QCOMPARE(searches(), QStringList());
    }

    // The answer holds eight entries: the member's own, the one without an id, then Ann to Fay.
    // The first two take up no place, so Ann to Eve fill the five and Fay is left over.
    void answersSkipTheMemberAndStopAtFive()
    {
        f.fake.on("GET", velk::workspace::feedPath,
                  ScriptedReply::json(200, tradersJson({u"Ann A"_s, u"Bea B"_s, u"Cid C"_s, u"Dan D"_s, u"Eve E"_s, u"Fay F"_s}, true)));
        QSignalSpy changes(mentioner.get(), &FeedMentioner::changed);
        typeAndWait(QStringLiteral("@jo"));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(suggested(), (QStringList{u"Ann A"_s, u"Bea B"_s, u"Cid C"_s, u"Dan D"_s, u"Eve E"_s}));
    }

    void aWordThatFoundNobodyIsNotExtended()
    {
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({})));
        QSignalSpy changes(mentioner.get(), &FeedMentioner::changed);
        typeAndWait(QStringLiteral("@zq"));
        // An empty answer also emits changed(), which here tells that it has arrived. The next
        // letter must wait for that, because the mentioner learns from the answer that "zq" found
        // nobody; "zqx" then needs no request, while "ab" does not begin with "zq" and is
        // searched.
        QTRY_COMPARE(changes.size(), 1);
        typeAndWait(QStringLiteral("x"));
        QCOMPARE(searches(), QStringList{u"zq"_s});
        field->clear();
        typeAndWait(QStringLiteral("@ab"));
        QCOMPARE(searches(), (QStringList{u"zq"_s, u"ab"_s}));
    }

    void staleAndFailedAnswersChangeNothing()
    {
        // The first answer ("jo") comes late, after the member moved on to "ma".
        f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != velk::workspace::feedPath)
                return std::nullopt;
            const QString word = request.queryValue(QStringLiteral("search"));
            if (word == QLatin1String("jo")) {
                ScriptedReply late = ScriptedReply::json(200, tradersJson({u"John Smith"_s}));
                late.headDelayMs = 150;
                return late;
            }
            if (word == QLatin1String("mar"))
                return ScriptedReply::json(500, R"({"message":"Search is down."})");
            return ScriptedReply::json(200, tradersJson({u"Mary Major"_s}));
        });
        typeAndWait(QStringLiteral("@jo"));
        // Reading the searches here also makes sure that "jo" has reached the service before the
        // field is cleared, so its late answer is really on its way.
        QCOMPARE(searches(), QStringList{u"jo"_s});
        field->clear();
        typeAndWait(QStringLiteral("@ma"));
        QTRY_COMPARE(suggested(), QStringList{u"Mary Major"_s});
        // Real time, twice the 150 ms delay, so the answer for "jo" has come in and been passed
        // over.
        QTest::qWait(300);
        QCOMPARE(suggested(), QStringList{u"Mary Major"_s});

        typeAndWait(QStringLiteral("r"));
        QCOMPARE(searches(), (QStringList{u"jo"_s, u"ma"_s, u"mar"_s}));
        QTest::qWait(100);
        QCOMPARE(suggested(), QStringList{u"Mary Major"_s});
    }

    void pickingWritesTheName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("caretAfter");
        // The name replaces the text from the @ to the caret and gets a blank after it. "hi " is
        // 3, "@John Smith" 11 and the blank 1, which puts the caret at 15. In the second row the
        // caret stands after "@jo", so the "x" behind it stays and follows the blank at 12.
        QTest::newRow("at the end") << u"hi @jo"_s << 6 << u"hi @John Smith "_s << 15;
        QTest::newRow("inside the word") << u"@jox"_s << 3 << u"@John Smith x"_s << 12;
    }

    void pickingWritesTheName()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, written);
        QFETCH(int, caretAfter);
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({u"John Smith"_s})));
        field->setPlainText(text);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(caret);
        field->setTextCursor(cursor);
        f.clock->advance(FeedMentioner::pauseMs);
        QTRY_COMPARE(mentioner->traders().size(), size_t(1));

        QSignalSpy changes(mentioner.get(), &FeedMentioner::changed);
        mentioner->pick(mentioner->traders().front());
        QCOMPARE(field->toPlainText(), written);
        QCOMPARE(field->textCursor().position(), caretAfter);
        QVERIFY(mentioner->traders().empty());
        QCOMPARE(changes.size(), 1);
        // Blanks may be part of a word, so the name just written would itself qualify for a
        // search. A full pause goes by to show that the pick's own edit starts none.
        f.clock->advance(FeedMentioner::pauseMs);
        QCOMPARE(searches().size(), 1);
        QCOMPARE(mentioner->ids(), QStringList{u"t-john"_s});
    }

    void idsFollowTheText()
    {
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({})));
        const auto pickAfter = [this](const QString& typed, const velk::workspace::TraderBrief& trader) {
            field->moveCursor(QTextCursor::End);
            field->insertPlainText(typed);
            mentioner->pick(trader);
        };
        // The picks need no search before them. John is picked twice but counts once, and the ids
        // keep the order of the first picks.
        pickAfter(QStringLiteral("@jo"), brief(u"t-john"_s, u"John"_s));
        pickAfter(QStringLiteral("and @jo"), brief(u"t-john"_s, u"John"_s));
        pickAfter(QStringLiteral("@ma"), brief(u"t-mary"_s, u"Mary"_s));
        QCOMPARE(field->toPlainText(), QStringLiteral("@John and @John @Mary "));
        QCOMPARE(mentioner->ids(), (QStringList{u"t-john"_s, u"t-mary"_s}));

        // Mary's mention deleted from the text is not sent.
        field->setPlainText(QStringLiteral("@John and @John "));
        QCOMPARE(mentioner->ids(), QStringList{u"t-john"_s});

        // John and these four make five, which has to equal the limit; Mary was picked but is no
        // longer in the text and takes no place. The blank after Dan would let "@ev" count as a
        // word, so it is the full limit that stops the search.
        for (const QString& name : {u"Ann"_s, u"Bea"_s, u"Cid"_s, u"Dan"_s})
            pickAfter(QStringLiteral("@") + name.left(2), brief(u"t-"_s + name, name));
        QCOMPARE(mentioner->ids().size(), FeedMentioner::maxMentions);
        typeAndWait(QStringLiteral("@ev"));
        QCOMPARE(searches(), QStringList());

        mentioner->forget();
        QVERIFY(mentioner->ids().isEmpty());
    }

    void theListShowsAndPicks()
    {
        f.fake.on("GET", velk::workspace::feedPath,
                  ScriptedReply::json(200, tradersJson({u"John Smith"_s, u"Jo Ng"_s})));
        FeedMentionList list(mentioner.get(), f.store.get());
        QVERIFY(list.isHidden());
        typeAndWait(QStringLiteral("@jo"));
        QTRY_VERIFY(!list.isHidden());
        auto* row = list.findChild<QWidget*>(QStringLiteral("feed-mention-t-john"));
        QVERIFY(row);
        QVERIFY(list.findChild<QWidget*>(QStringLiteral("feed-mention-t-jo")));
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* label) { return label->text() == QLatin1String("@john"); }));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(field->toPlainText(), QStringLiteral("@John Smith "));
        QVERIFY(list.isHidden());
    }

    // On the page the field lies in a scrolling area, which takes the focus
    // at the press on a suggestion: the pick gives it back, the caret after
    // the blank, so the next letters land in the post.
    void aPickGivesTheFieldBackItsFocus()
    {
        f.fake.on("GET", velk::workspace::feedPath, ScriptedReply::json(200, tradersJson({u"Ilse Brandt"_s})));
        QWidget window;
        auto* page = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        page->addWidget(scroll);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->addWidget(field.get());
        auto* list = new FeedMentionList(mentioner.get(), f.store.get(), body);
        column->addWidget(list);
        scroll->setWidget(body);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTest::keyClicks(field.get(), QStringLiteral("Hi @Il"));
        f.clock->advance(FeedMentioner::pauseMs);
        QTRY_VERIFY(list->findChild<QWidget*>(QStringLiteral("feed-mention-t-ilse")));
        QTest::mouseClick(list->findChild<QWidget*>(QStringLiteral("feed-mention-t-ilse")), Qt::LeftButton);
        QCOMPARE(field->toPlainText(), QStringLiteral("Hi @Ilse Brandt "));
        QVERIFY(field->hasFocus());
        // Typed into whatever holds the focus, not into the field by name, so the letters show
        // where the focus went.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
        QCOMPARE(field->toPlainText(), QStringLiteral("Hi @Ilse Brandt ok"));
        // The layout made the field a child of body. Without taking it out, window would delete it
        // at the end of the case, and the unique_ptr would delete it a second time.
        field->setParent(nullptr);
    }
};

VELK_TEST_MAIN(TestFeedMentions)
#include "test_feed_mentions.moc"
