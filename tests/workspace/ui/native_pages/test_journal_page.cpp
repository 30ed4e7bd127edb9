/*
 * Shows the member journal page on a navigator and follows it from the loaded list into the
 * editor. JournalPageHost builds the page and finds its cards and the pushed editor. The tests
 * script the service before they build the host, wait for the cards to appear and then press one
 * or use a button. Opening an entry reads it again by its id, except in the sample workspace,
 * where the list entry is used and no request may go out.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/native_pages/journal_editor.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

// Loosely typed on purpose: a numeric id and tag, an empty symbol, a missing note, and tags given
// as text instead of a list. The archived entry must not get a card, so two are expected.
const QByteArray journalPageEntries = R"({"entries":[
  {"id":1,"symbol":"","tags":[7,"FOMO"],"revision":2},
  {"id":"n-2","symbol":"XAUUSD","note":"Waited for the retest before entering.","tags":"FOMO"},
  {"id":"n-3","symbol":"Hidden","note":"Archived","archived":true}]})";

// An id that would add query parameters if it were not encoded.
const std::string journalPageOddId = "a&b=c#d";

// The note here differs from the one in journalPageReread(), so the editor's text shows which of
// the two answers it was filled from.
QByteArray journalPageList()
{
    return models::encodeJson(Json{{"entries", Json::array({Json{{"id", journalPageOddId}, {"note", "Old note"}}})}});
}

// A single read answers with one object under "entry", unlike the list under "entries".
QByteArray journalPageReread()
{
    return models::encodeJson(
        Json{{"entry", Json{{"id", journalPageOddId}, {"note", "Changed on the phone"}, {"revision", 4}}}});
}

// The member page inside a navigator, so that it can push the editor.
struct JournalPageHost {
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
    NativePage* page = nullptr;

    // With embedded true the page has no heading and offers the new reflection as a push button of
    // its own; with false the heading holds a tool button for it.
    JournalPageHost(workspace::VelkStore* store, bool embedded)
    {
        navigator->setAnimationsEnabled(false);
        applyVelkTheme(navigator.get(), velkTheme(false, true));
        page = new NativePage(store, workspace::VelkPage::journal, embedded, true, {});
        navigator->setHome(page);
        navigator->resize(1100, 800);
        navigator->show();
    }

    // Null until the editor has been pushed, so tests wait for it with QTRY_VERIFY.
    JournalEditor* editor() const
    {
        return navigator->depth() > 1 ? qobject_cast<JournalEditor*>(navigator->top()->page()) : nullptr;
    }
    // The page has other ink boxes too, so a card is recognised by the name of the widget inside
    // it. The list is built afresh on each call, which lets QTRY_COMPARE follow the loading.
    QList<InkResponseBox*> cards() const
    {
        QList<InkResponseBox*> found;
        for (InkResponseBox* box : page->findChildren<InkResponseBox*>()) {
            if (box->child() && box->child()->objectName() == QLatin1String("journal-entry"))
                found << box;
        }
        return found;
    }
};

// Gathers the label texts below each widget with the given name. The result is empty when there is
// no such widget.
QStringList journalPageTexts(const QWidget* root, const QString& key)
{
    QStringList texts;
    for (const QWidget* box : root->findChildren<QWidget*>(key)) {
        for (const QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
    }
    return texts;
}

// Without a point QTest would click the centre of the box; this presses near its top left corner.
void journalPagePress(InkResponseBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 20));
}

class TestJournalPage : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void theListShowsLiveEntriesAsPlainCards()
    {
        f.signIn();
        f.fake.on("GET", "/api/journal", ScriptedReply::json(200, journalPageEntries));
        // The page asks for the accounts as well as the entries, and exactly one such request is
        // checked below.
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[]})"));
        JournalPageHost host(f.store.get(), false);
        // The entries arrive asynchronously. Once both cards are there, the checks that follow can
        // read them directly.
        QTRY_COMPARE(host.cards().size(), 2);
        QCOMPARE(f.fake.requestsTo("/api/journal").size(), 1);
        QVERIFY(f.fake.requestsTo("/api/journal").first().rawQuery.isEmpty());
        QCOMPARE(f.fake.requestsTo("/api/billing").size(), 1);

        const QList<InkResponseBox*> cards = host.cards();
        // An entry without a symbol is titled "Reflection", and one without a note shows a dash.
        QCOMPARE(cards[0]->findChild<QLabel*>(QStringLiteral("journal-entry-title"))->text(), QStringLiteral("Reflection"));
        QCOMPARE(cards[1]->findChild<QLabel*>(QStringLiteral("journal-entry-title"))->text(), QStringLiteral("XAUUSD"));
        QCOMPARE(cards[0]->findChild<QWidget*>(QStringLiteral("journal-entry-note"))->property("noteText").toString(),
                 QStringLiteral("\u2014"));
        QCOMPARE(journalPageTexts(cards[0], QStringLiteral("journal-entry-tags")),
                 QStringList({QStringLiteral("7"), QStringLiteral("FOMO")}));
        // Tags that are not a list are left out entirely, without an empty row.
        QVERIFY(!cards[1]->findChild<QWidget*>(QStringLiteral("journal-entry-tags")));
        // By default a QLabel guesses the format and would render text that looks like HTML. Entry
        // text comes from the service, so it must be shown as it was written.
        for (QLabel* label : host.page->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        // Pushed, the heading offers a new reflection; inside the shell, where
        // the heading is dropped, the page keeps the action of its own.
        QToolButton* add = host.page->findChild<QToolButton*>(QStringLiteral("journal-new"));
        QVERIFY(add);
        QCOMPARE(add->toolTip(), QStringLiteral("New reflection"));
        QVERIFY(host.page->findChild<QWidget*>(QStringLiteral("journal-stamp")));
        // Built after the request counts were checked, because it uses the same store and service
        // as the first page.
        JournalPageHost inside(f.store.get(), true);
        QTRY_COMPARE(inside.cards().size(), 2);
        // Both forms of the action share one object name, so the widget type tells which of them
        // the page has.
        QVERIFY(!inside.page->findChild<QToolButton*>(QStringLiteral("journal-new")));
        auto* write = inside.page->findChild<QPushButton*>(QStringLiteral("journal-new"));
        QVERIFY(write && write->isVisible());
        QCOMPARE(write->text(), QStringLiteral("New reflection"));
        write->click();
        QTRY_VERIFY(inside.editor());
        QCOMPARE(inside.editor()->title(), QStringLiteral("New reflection"));

        add->click();
        QTRY_VERIFY(host.editor());
        QCOMPARE(host.editor()->title(), QStringLiteral("New reflection"));
    }

    // The list is not empty here, but both entries are archived, so the empty state has to depend
    // on the entries that are left to show.
    void aJournalWithOnlyArchivedEntriesShowsTheEmptyState()
    {
        f.signIn();
        f.fake.on("GET", "/api/journal",
                  ScriptedReply::json(200, R"({"entries":[{"id":"a","archived":true},{"id":"b","archived":true}]})"));
        JournalPageHost host(f.store.get(), true);
        QPushButton* write = nullptr;
        // The assignment is repeated on each retry, so the pointer is set as soon as the button
        // exists.
        QTRY_VERIFY((write = host.page->findChild<QPushButton*>(QStringLiteral("journal-write"))));
        QVERIFY(host.cards().isEmpty());
        QVERIFY(journalPageTexts(host.page, QStringLiteral("journal-empty"))
                    .contains(QStringLiteral("Make your next trade a lesson")));
        write->click();
        QTRY_VERIFY(host.editor());
    }

    // In the second row the service answers without an entry, and the expected note is empty,
    // which also selects the branch for a new id below.
    void openingAnEntryReadsItAgainByOneEncodedId_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("note");
        QTest::newRow("entry") << journalPageReread() << QStringLiteral("Changed on the phone");
        QTest::newRow("no entry") << QByteArray("{}") << QString();
    }

    void openingAnEntryReadsItAgainByOneEncodedId()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, note);
        f.signIn();
        // One path serves both reads: no query means the list, a query means the single entry.
        // Other paths get no answer from this handler.
        f.fake.onRequest([reply](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QLatin1String("/api/journal"))
                return std::nullopt;
            if (request.rawQuery.isEmpty())
                return ScriptedReply::json(200, journalPageList());
            return ScriptedReply::json(200, reply);
        });
        JournalPageHost host(f.store.get(), true);
        QTRY_COMPARE(host.cards().size(), 1);
        journalPagePress(host.cards().first());
        QTRY_VERIFY(host.editor());
        const testing::RecordedRequest read = f.fake.requestsTo("/api/journal").last();
        // Decoded, the query must hold the whole id as one item. Left unencoded, a&b=c#d would
        // split into id=a and b=c, with d as the fragment.
        QCOMPARE(read.query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{QStringLiteral("id"), QString::fromStdString(journalPageOddId)}}));

        JournalEditor* editor = host.editor();
        QCOMPARE(editor->title(), QStringLiteral("Edit reflection"));
        QCOMPARE(editor->findChild<QPlainTextEdit*>(QStringLiteral("journal-note"))->toPlainText(), note);
        if (note.isEmpty()) {
            // Saving it makes a new reflection.
            QVERIFY(editor->id().startsWith(QStringLiteral("mobile-")));
            // Unlike a reflection started with the button, this one gets no default checklist.
            QVERIFY(editor->checklist().empty());
        } else {
            QCOMPARE(editor->id(), QString::fromStdString(journalPageOddId));
        }
    }

    // The list loads but the second read fails, so the sentence has to appear on the journal page
    // itself.
    void aFailedReadShowsItsSentenceAndNoEditor()
    {
        f.signIn();
        f.fake.onRequest([](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QLatin1String("/api/journal"))
                return std::nullopt;
            if (request.rawQuery.isEmpty())
                return ScriptedReply::json(200, R"({"entries":[{"id":"e1","note":"Kept"}]})");
            return ScriptedReply::json(500, R"({"error":"The journal is resting."})");
        });
        JournalPageHost host(f.store.get(), true);
        QTRY_COMPARE(host.cards().size(), 1);
        journalPagePress(host.cards().first());
        QTRY_VERIFY(VelkSnackBar::showing(host.page));
        QCOMPARE(VelkSnackBar::showing(host.page)->text(), QStringLiteral("The journal is resting."));
        // Nothing was pushed, and the card is still there to be pressed again.
        QCOMPARE(host.navigator->depth(), 1);
        QCOMPARE(host.cards().size(), 1);
    }

    // Uses startPreview() in place of signing in and scripts no replies, so the editor can only be
    // filled from the entry in the list.
    void theSampleWorkspaceOpensTheListEntryWithoutTheService()
    {
        f.store->startPreview();
        JournalPageHost host(f.store.get(), false);
        QTRY_COMPARE(host.cards().size(), 1);
        journalPagePress(host.cards().first());
        QTRY_VERIFY(host.editor());
        QCOMPARE(host.editor()->findChild<QLineEdit*>(QStringLiteral("journal-symbol"))->text(), QStringLiteral("XAUUSD"));
        QVERIFY(host.editor()->findChild<Pill*>(QStringLiteral("journal-preview")));
        // Gives a request that should not be there time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

} // namespace

VELK_TEST_MAIN(TestJournalPage)
#include "test_journal_page.moc"
