/*
 * Drives the journal editor through its widgets, found by object name, against a scripted service,
 * and checks both what is shown and what JSON is posted. Most tests open the editor on a Navigator
 * through EditorHost, because a good save has to finish the openJournalEditor() task and leave the
 * page. The image test builds a JournalEditor directly, so that it can hand in its own picker. One
 * StoreFixture serves the whole class and is reset before each test, so each test signs in again.
 * Replies must be scripted before the save button is clicked; posted() and posts() then read the
 * recorded requests back.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/member/journal_photos.h"
#include "workspace/ui/native_pages/journal_editor.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;

namespace {

// Gives the next fixture bytes, none, or a failure.
class EditorFixturePicker final : public workspace::ImagePicker {
public:
    // An empty optional stands for a pick that was cancelled. When failure is set too, failure
    // wins.
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;

    QCoro::Task<std::optional<QByteArray>> pickImage() override
    {
        // The co_return below makes this function a coroutine, so the exception is kept in the
        // task and comes out where the task is awaited, not at the call to pickImage().
        if (failure)
            throw workspace::JournalPhotoError(*failure);
        // The bytes are copied, not moved out, so each later pick gives the same picture until the
        // test changes the field.
        co_return std::optional<QByteArray>(bytes);
    }
};

// Encodes a PNG of one colour with a white bent line. Callers vary the colour or size to get
// images that differ. Small sizes are allowed: at 30 x 20 the line starts at (20, -10), outside
// the image, and the painter clips it.
QByteArray editorPicture(const QColor& colour, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(20, size.height() - 30, size.width() / 2, 40);
    painter.drawLine(size.width() / 2, 40, size.width() - 20, size.height() / 2);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stored images are built with the same conversion the program uses for photos, so a posted image
// can be compared with its source as a whole.
Json editorImage(const QByteArray& bytes)
{
    return workspace::journalPhoto(bytes);
}

Json editorJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// The editor as pushed by the journal page, on a navigator.
struct EditorHost {
    // Declared before the task, so it is destroyed after it: members go in reverse order, and the
    // task that waits on the pushed page ends while the navigator still exists.
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
    std::unique_ptr<RunningTask> open;

    // Pass std::nullopt for a new reflection or the stored JSON to edit one. The constructor does
    // not wait for the page, so a test must first wait with QTRY_VERIFY(host.editor()).
    EditorHost(workspace::VelkStore* store, std::optional<Json> reflection)
    {
        // No transition should be running while the tests check the depth and look for widgets.
        navigator->setAnimationsEnabled(false);
        applyVelkTheme(navigator.get(), velkTheme(false, true));
        // The editor needs a page to be pushed onto. With this blank one in place, depth 1 means
        // the editor is closed and depth 2 means it is open.
        navigator->setHome(new QWidget);
        navigator->resize(1100, 900);
        navigator->show();
        // The task is held, not awaited, so the test can work on the open page. A test sees that a
        // save went through when open->done() turns true.
        open = std::make_unique<RunningTask>(openJournalEditor(navigator->first()->page(), store, std::move(reflection)));
    }
    // Null while only the home page is there or when the top page is of another type.
    JournalEditor* editor() const
    {
        return navigator->depth() > 1 ? qobject_cast<JournalEditor*>(navigator->top()->page()) : nullptr;
    }
    // Works only while the editor is open, because editor() is used without a null check. A
    // missing child gives null, which the tests also use to show that a widget is absent.
    template <typename T>
    T* find(const QString& key) const
    {
        return editor()->findChild<T*>(key);
    }
};

class TestJournalEditor : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // The list is scripted along with the POST, so that a reload of the journal after the save
    // finds an answer, an empty list. Only the POST takes the given status and body.
    void scriptSave(int status = 200, const QByteArray& body = "{}")
    {
        f.fake.on("POST", "/api/journal", ScriptedReply::json(status, body));
        f.fake.on("GET", "/api/journal", ScriptedReply::json(200, R"({"entries":[]})"));
    }
    // A negative index counts from the end: with two posts, -1 becomes 2 - 1 = 1, the latest. At
    // least one POST must have been recorded, as at() does not accept an index out of range.
    Json posted(int index = -1) const
    {
        QList<testing::RecordedRequest> posts;
        for (const testing::RecordedRequest& request : f.fake.requestsTo("/api/journal")) {
            if (request.method == "POST")
                posts << request;
        }
        return models::decodeJson(posts.at(index < 0 ? posts.size() + index : index).body);
    }
    // Requests for the list go to the same path, so the method has to be checked to count saves
    // alone.
    int posts() const
    {
        int count = 0;
        for (const testing::RecordedRequest& request : f.fake.requestsTo("/api/journal"))
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // Opens a reflection with loosely typed values and saves it untouched. The numeric id 12 comes
    // back as text, the tag 5 as "5", the second FOMO is dropped and the whole number in rr turns
    // into a float.
    void aStoredReflectionOpensAndPostsAsItWas()
    {
        f.signIn();
        // One login is a number and the other is text. The account box has to show the number as
        // the text 1001.
        f.store->updateResource(QStringLiteral("billing"),
                                editorJson(R"({"accounts":[{"id":"acc-1","login":1001},{"id":"acc-2","login":"2002"}]})"));
        QList<Json> images;
        // Each picture gets its own shade, with red at 0, 40, 80 and 120, so the test can tell
        // which of the four images were kept and in what order.
        for (int i = 0; i < 4; ++i)
            images << editorImage(editorPicture(QColor(40 * i, 90, 160), QSize(64, 40)));
        Json stored = editorJson(R"({"id":12,"revision":7,"accountId":"acc-9","ticket":"","symbol":"EURUSD",
            "note":"Held the plan.","tags":["Mine","FOMO",5,"FOMO"],"mood":3,"rr":2,"archived":true,
            "updatedAt":123})");
        stored["images"] = Json::array();
        for (const Json& image : images)
            stored["images"].push_back(image);
        EditorHost host(f.store.get(), stored);
        QTRY_VERIFY(host.editor());
        JournalEditor* editor = host.editor();
        QCOMPARE(editor->title(), QStringLiteral("Edit reflection"));
        QCOMPARE(editor->id(), QStringLiteral("12"));
        QCOMPARE(host.find<QLineEdit>(QStringLiteral("journal-rr"))->text(), QStringLiteral("2"));
        // The stored reflection has no checklist and gets none: the default items are for new
        // reflections only.
        QVERIFY(editor->checklist().empty());
        // This note is expected here, with four stored images, and expected to be absent in the
        // new reflection with a single photo.
        QVERIFY(host.find<QLabel>(QStringLiteral("journal-attachments-note")));

        // A default tag shows once, selected, in its default place; the other
        // tags follow in their order.
        QStringList chips;
        // The asterisk marks a checked chip, so text, state and order are compared in one list.
        // Ten default tags plus Mine and 5 make the 12 chips.
        for (QPushButton* chip : host.find<QWidget>(QStringLiteral("journal-tags"))->findChildren<QPushButton*>())
            chips << chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString());
        QCOMPARE(chips.size(), 12);
        QCOMPARE(chips.mid(2, 2), QStringList({QStringLiteral("Patient Exit"), QStringLiteral("FOMO*")}));
        QCOMPARE(chips.mid(10), QStringList({QStringLiteral("Mine*"), QStringLiteral("5*")}));
        QVERIFY(host.find<QPushButton>(QStringLiteral("journal-mood:3"))->isChecked());

        // An account the list does not hold stays linked.
        QComboBox* accounts = host.find<QComboBox>(QStringLiteral("journal-account"));
        // Four rows: one ahead of the accounts, the two accounts from billing, and one added for
        // acc-9, which billing does not list.
        QCOMPARE(accounts->count(), 4);
        QCOMPARE(accounts->itemText(1), QStringLiteral("1001"));
        QCOMPARE(accounts->currentText(), QStringLiteral("Linked account"));

        // Four stored images show three; attach waits until one goes.
        QCOMPARE(editor->images().size(), size_t(3));
        QPushButton* attach = host.find<QPushButton>(QStringLiteral("journal-attach"));
        QCOMPARE(attach->text(), QStringLiteral("Attach screenshot \u00b7 3 / 3"));
        QVERIFY(!attach->isEnabled());

        scriptSave();
        host.find<QPushButton>(QStringLiteral("journal-save"))->click();
        QTRY_VERIFY(host.open->done());
        const Json body = posted();
        // The joined names fix both which fields are posted and their order, and show that
        // updatedAt is not sent back. The comparison relies on Json keeping keys in the order
        // read, since the expected order is not alphabetical.
        QStringList keys;
        for (auto item = body.begin(); item != body.end(); ++item)
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys.join(QLatin1Char(',')),
                 QStringLiteral("id,revision,accountId,ticket,symbol,note,tags,mood,rr,checklist,images,archived"));
        QCOMPARE(body["id"], Json("12"));
        QCOMPARE(body["revision"], Json(7));
        QCOMPARE(body["accountId"], Json("acc-9"));
        // The posted tags follow the stored order, not that of the chips, where FOMO stands before
        // Mine.
        QCOMPARE(body["tags"], editorJson(R"(["Mine","FOMO","5"])"));
        QCOMPARE(body["mood"], Json(3));
        QVERIFY(body["rr"].is_number_float());
        QCOMPARE(body["images"].size(), size_t(3));
        // The third posted image equals the third stored one, so it is the fourth that was left
        // out.
        QCOMPARE(body["images"][2], images[2]);
        QCOMPARE(body["archived"], Json(true));
        QCOMPARE(host.navigator->depth(), 1);
    }

    // Covers the defaults of a new reflection, the limit on tags, clearing a mood, and the values
    // posted for fields left blank.
    void aNewReflectionStartsWithTheChecklistAndTheWaitingPhotos()
    {
        f.signIn();
        workspace::JournalPhotos& photos = f.store->journalPhotos();
        // The photo has to be waiting before the editor opens. Opening takes it over: it becomes
        // the editor's first image and pending() is empty afterwards.
        QVERIFY(photos.add(editorImage(editorPicture(Qt::darkBlue, QSize(30, 20))), photos.generation()));
        EditorHost host(f.store.get(), std::nullopt);
        QTRY_VERIFY(host.editor());
        JournalEditor* editor = host.editor();
        QCOMPARE(editor->title(), QStringLiteral("New reflection"));
        QVERIFY(editor->id().startsWith(QStringLiteral("mobile-")));
        QCOMPARE(editor->images().size(), size_t(1));
        QVERIFY(photos.pending().empty());
        QVERIFY(!host.find<QLabel>(QStringLiteral("journal-attachments-note")));
        QStringList items;
        // The five boxes are read by index and then compared with the whole default list, so a
        // default item added or removed fails the test.
        for (int i = 0; i < 5; ++i) {
            QCheckBox* box = host.find<QCheckBox>(QStringLiteral("journal-check:") + QString::number(i));
            QVERIFY(!box->isChecked());
            items << box->text();
        }
        QCOMPARE(items, JournalEditor::defaultChecklist());

        // Twelve tags at most: the thirteenth selection changes nothing.
        for (const QString& tag : JournalEditor::defaultTags())
            editor->toggleTag(tag);
        // The ten default tags are selected by now, so Eleven and Twelve fill the limit exactly.
        editor->toggleTag(QStringLiteral("Eleven"));
        editor->toggleTag(QStringLiteral("Twelve"));
        editor->toggleTag(QStringLiteral("Thirteen"));
        QCOMPARE(editor->tags().size(), 12);
        QVERIFY(!editor->tags().contains(QStringLiteral("Thirteen")));
        // At the limit a selected tag can still be taken off, here through its chip instead of
        // toggleTag().
        host.find<QPushButton>(QStringLiteral("journal-tag:FOMO"))->click();
        QVERIFY(!editor->tags().contains(QStringLiteral("FOMO")));

        // The chosen mood clears when chosen again.
        host.find<QPushButton>(QStringLiteral("journal-mood:4"))->click();
        QCOMPARE(editor->mood(), Json(4));
        host.find<QPushButton>(QStringLiteral("journal-mood:4"))->click();
        QVERIFY(editor->mood().is_null());

        host.find<QCheckBox>(QStringLiteral("journal-check:1"))->setChecked(true);
        // The outer spaces are there to show that the save trims the note.
        host.find<QPlainTextEdit>(QStringLiteral("journal-note"))->setPlainText(QStringLiteral("  Sized down.  "));
        scriptSave();
        host.find<QPushButton>(QStringLiteral("journal-save"))->click();
        QTRY_VERIFY(host.open->done());
        const Json body = posted();
        // Blank fields are posted with a value, not left out: revision 0 for a reflection not
        // stored yet, and null for rr and mood.
        QCOMPARE(body["revision"], Json(0));
        QCOMPARE(body["note"], Json("Sized down."));
        QVERIFY(body["rr"].is_null());
        QVERIFY(body["mood"].is_null());
        QCOMPARE(body["archived"], Json(false));
        // Unticked items are posted as well, so the ticked one keeps index 1 although the box
        // before it is not checked.
        QCOMPARE(body["checklist"][1], editorJson(R"({"label":"Key level respected","checked":true})"));
    }

    // postedRr is the JSON text expected in the request. An empty string means the save must be
    // refused, so blank input, which is accepted, is written as "null".
    void theRMultipleIsCheckedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("postedRr");
        QTest::newRow("whole") << "2" << "2.0";
        QTest::newRow("negative") << "-999.5" << "-999.5";
        QTest::newRow("exponent") << "1e3" << "1000.0";
        // The lower bound itself is accepted, and spaces around the number do not matter.
        QTest::newRow("lowest") << " -1000 " << "-1000.0";
        QTest::newRow("empty") << "" << "null";
        QTest::newRow("too high") << "1001" << QString();
        // Just half above the bound, so cutting the value to a whole number before the range check
        // would let it through.
        QTest::newRow("beyond") << "1000.5" << QString();
        QTest::newRow("nan") << "NaN" << QString();
        // Well formed as a number, but past the largest double, about 1.8e308, so it has no finite
        // value.
        QTest::newRow("overflow") << "1e400" << QString();
        QTest::newRow("infinity") << "Infinity" << QString();
        QTest::newRow("text") << "abc" << QString();
    }

    void theRMultipleIsCheckedBeforeAnythingIsSent()
    {
        QFETCH(QString, input);
        QFETCH(QString, postedRr);
        f.signIn();
        scriptSave();
        // The note is filled in so that the R multiple alone decides whether the save goes ahead.
        EditorHost host(f.store.get(), editorJson(R"({"id":"r1","note":"Plan kept."})"));
        QTRY_VERIFY(host.editor());
        host.find<QLineEdit>(QStringLiteral("journal-rr"))->setText(input);
        host.find<QPushButton>(QStringLiteral("journal-save"))->click();
        // Looked up right after the click, while the page is still there: a good save closes the
        // editor, and find() needs it open.
        QLabel* error = host.find<QLabel>(QStringLiteral("journal-rr-error"));
        if (postedRr.isEmpty()) {
            QVERIFY(!error->isHidden());
            QCOMPARE(error->text(), QStringLiteral("Enter a finite R multiple from \u22121000 to 1000."));
            // A request would go out asynchronously. The short wait gives a wrongly sent POST time
            // to be recorded before the count is taken.
            QTest::qWait(30);
            QCOMPARE(posts(), 0);
            return;
        }
        QTRY_VERIFY(host.open->done());
        // Comparing the dumped text also tells a float from an integer: "2" must arrive as 2.0,
        // and "1e3" as 1000.0.
        QCOMPARE(QString::fromStdString(posted()["rr"].dump()), postedRr);
    }

    void theTicketAndNoteChecksStopTheSave()
    {
        f.signIn();
        scriptSave();
        EditorHost host(f.store.get(), std::nullopt);
        QTRY_VERIFY(host.editor());
        host.find<QLineEdit>(QStringLiteral("journal-ticket"))->setText(QStringLiteral(" 4471 "));
        // One click has to report both problems, so the checks must not stop at the first one that
        // fails.
        host.find<QPushButton>(QStringLiteral("journal-save"))->click();
        QCOMPARE(host.find<QLabel>(QStringLiteral("journal-ticket-error"))->text(),
                 QStringLiteral("Select an account to link a ticket."));
        QCOMPARE(host.find<QLabel>(QStringLiteral("journal-note-error"))->text(),
                 QStringLiteral("Write a reflection before saving."));
        QTest::qWait(30);
        QCOMPARE(posts(), 0);

        // A linked account without a ticket saves.
        host.find<QLineEdit>(QStringLiteral("journal-ticket"))->clear();
        // This test gives the store no account list, so the account is set on the editor and not
        // chosen in the box.
        host.editor()->setAccount(QStringLiteral("acc-1"));
        host.find<QPlainTextEdit>(QStringLiteral("journal-note"))->setPlainText(QStringLiteral("Waited."));
        host.find<QPushButton>(QStringLiteral("journal-save"))->click();
        QTRY_VERIFY(host.open->done());
        QCOMPARE(posted()["accountId"], Json("acc-1"));
        QCOMPARE(posted()["ticket"], Json(""));
    }

    // The first save fails on the service and the second succeeds from the same open editor,
    // without anything being entered again.
    void aFailedSaveKeepsEveryInputAndSavesAgain()
    {
        f.signIn();
        ScriptedReply slow = ScriptedReply::json(500, R"({"error":"Journal is busy."})");
        // The reply is held back for 250 ms, so the saving state can be checked between the click
        // and the failure.
        slow.headDelayMs = 250;
        f.fake.on("POST", "/api/journal", slow);
        Json stored = editorJson(R"({"id":"r2","note":"First try.","symbol":"GBPJPY","mood":2.5})");
        stored["images"] = Json::array({editorImage(editorPicture(Qt::darkGreen, QSize(40, 30)))});
        EditorHost host(f.store.get(), stored);
        QTRY_VERIFY(host.editor());
        JournalEditor* editor = host.editor();
        // A mood that is no whole number selects no chip and is posted unchanged.
        for (int k = 1; k <= 5; ++k)
            QVERIFY(!host.find<QPushButton>(QStringLiteral("journal-mood:") + QString::number(k))->isChecked());
        host.find<QLineEdit>(QStringLiteral("journal-rr"))->setText(QStringLiteral("1.5"));

        QPushButton* save = host.find<QPushButton>(QStringLiteral("journal-save"));
        save->click();
        // click() runs the handler before it returns, so the state is checked at once, without a
        // retry.
        QVERIFY(editor->saving());
        QCOMPARE(save->text(), QStringLiteral("Saving\u2026"));
        QVERIFY(!save->isEnabled());
        // While a save runs, images can be neither added nor removed, but the text fields stay
        // open for typing.
        QVERIFY(!host.find<QPushButton>(QStringLiteral("journal-attach"))->isEnabled());
        QVERIFY(!host.find<QToolButton>(QStringLiteral("journal-image-remove:0"))->isEnabled());
        QVERIFY(host.find<QLineEdit>(QStringLiteral("journal-symbol"))->isEnabled());
        QTRY_VERIFY(!editor->saving());

        QCOMPARE(editor->error(), QStringLiteral("Journal is busy."));
        QCOMPARE(host.find<QLabel>(QStringLiteral("journal-error"))->text(), QStringLiteral("Journal is busy."));
        QCOMPARE(host.find<QLineEdit>(QStringLiteral("journal-symbol"))->text(), QStringLiteral("GBPJPY"));
        QCOMPARE(host.find<QLineEdit>(QStringLiteral("journal-rr"))->text(), QStringLiteral("1.5"));
        QCOMPARE(editor->images().size(), size_t(1));
        QVERIFY(save->isEnabled());
        // Depth 2 means the failed save left the editor on the navigator.
        QCOMPARE(host.navigator->depth(), 2);
        QCOMPARE(posted()["mood"], Json(2.5));

        // The failing reply is removed first, so that the second save cannot meet it again. The
        // recorded requests stay, which is why posts() gives 2 below.
        f.fake.clearReplies();
        scriptSave();
        save->click();
        QTRY_VERIFY(host.open->done());
        QCOMPARE(posts(), 2);
        QCOMPARE(posted()["symbol"], Json("GBPJPY"));
    }

    // Works on an editor without a navigator and never saves. The order matters: the two stored
    // images stay until the full limit has been checked.
    void imagesShowAttachAndRemove()
    {
        f.signIn();
        auto picker = std::make_shared<EditorFixturePicker>();
        // Neither image can be shown, but both stay in images() and count towards the three.
        // Undecodable data gives a text in the preview; empty data gives no preview label at all.
        Json stored = editorJson(R"({"id":"r3","note":"Two charts.","images":[
            {"label":"Broken","data":"data:image/png;base64,@@not base64@@"},
            {"label":"Empty","data":""}]})");
        JournalEditor editor(f.store.get(), stored, picker);
        applyVelkTheme(&editor, velkTheme(false, true));
        editor.resize(1000, 1100);
        editor.show();
        QLabel* broken = editor.findChild<QLabel*>(QStringLiteral("journal-image-preview:0"));
        QCOMPARE(broken->text(), QStringLiteral("Image could not be displayed"));
        QVERIFY(!editor.findChild<QLabel*>(QStringLiteral("journal-image-preview:1")));

        // A cancelled pick and a failed one leave the images as they were.
        testing::awaitTask(editor.attach());
        QCOMPARE(editor.images().size(), size_t(2));
        picker->failure = workspace::JournalPhotoError::wrongKind();
        testing::awaitTask(editor.attach());
        QCOMPARE(editor.images().size(), size_t(2));
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("journal-error"))->text(),
                 QStringLiteral("Choose a JPEG or PNG chart screenshot."));

        // The picker looks at failure before bytes, so it has to be cleared for the next pick to
        // deliver a picture.
        picker->failure.reset();
        picker->bytes = editorPicture(QColor(0x2864ED), QSize(480, 270));
        testing::awaitTask(editor.attach());
        QCOMPARE(editor.images().size(), size_t(3));
        QVERIFY(!editor.findChild<QPushButton*>(QStringLiteral("journal-attach"))->isEnabled());
        // The remaining images move up after a removal, so clicking index 0 twice removes both
        // unusable ones and leaves the new picture. The button is looked up again for each click
        // because its index now belongs to another image.
        editor.findChild<QToolButton*>(QStringLiteral("journal-image-remove:0"))->click();
        editor.findChild<QToolButton*>(QStringLiteral("journal-image-remove:0"))->click();
        QCOMPARE(editor.images().size(), size_t(1));
        QPushButton* attach = editor.findChild<QPushButton*>(QStringLiteral("journal-attach"));
        QVERIFY(attach->isEnabled());
        QCOMPARE(attach->text(), QStringLiteral("Attach screenshot \u00b7 1 / 3"));
        picker->bytes = editorPicture(QColor(0x087D74), QSize(480, 270));
        testing::awaitTask(editor.attach());
        // The second picture lands at index 1, after the one that was kept. A pixmap there shows
        // that it was really decoded.
        QVERIFY(!editor.findChild<QLabel*>(QStringLiteral("journal-image-preview:1"))->pixmap().isNull());

        QTest::qWait(30);
        velk::testing::saveScreenshot(editor.grab().toImage(), QStringLiteral("journal_editor_two_screenshots"));
    }
};

} // namespace

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the meta-object code is missing at link time.
VELK_TEST_MAIN(TestJournalEditor)
#include "test_journal_editor.moc"
