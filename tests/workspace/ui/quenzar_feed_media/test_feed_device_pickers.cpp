/*
 * Checks that the device pickers turn a request for photos, a video or a GIF into the right
 * question and cut the answer to what was asked for. The pickers run against a fake chooser that
 * answers at once and records each question. The real dialog chooser is driven separately through
 * the visible QFileDialog, to show that its task stays open until the user decides.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

// Answers every question with fixed files and keeps the questions.
class FakeFileChooser final : public FeedFileChooser {
public:
    QStringList files;
    QList<FeedFileAsk> asks;
    QCoro::Task<QStringList> choose(FeedFileAsk ask) override
    {
        // The fake answers with its whole list whatever the question allows, so cutting it down to
        // the limit is left to the picker under test.
        asks.append(ask);
        // Copied: co_return would move a member's value out.
        QStringList chosen = files;
        co_return chosen;
    }
};

class FeedDevicePickersTest : public QObject {
    Q_OBJECT

    static QFileDialog* openDialog()
    {
        // Stays null when no dialog shows up before the wait runs out, so callers check it before
        // use.
        QFileDialog* found = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Visibility matters: a dialog closed earlier in the test may still exist, hidden,
                // and must not be taken for the new one.
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    found = dialog;
                }
            }
            return found != nullptr;
        });
        return found;
    }

private Q_SLOTS:
    void photosAskForAsManyAsAllowed_data()
    {
        QTest::addColumn<int>("most");
        QTest::addColumn<bool>("several");
        QTest::addColumn<int>("kept");
        // The picker keeps the smaller of the limit and the five files on offer: 3 gives 3, 9
        // gives 5. A limit of 0 still asks once but returns nothing, and several is set only for
        // limits above one.
        QTest::newRow("one") << 1 << false << 1;
        QTest::newRow("none left") << 0 << false << 0;
        QTest::newRow("three of five") << 3 << true << 3;
        QTest::newRow("more than chosen") << 9 << true << 5;
    }
    void photosAskForAsManyAsAllowed()
    {
        QFETCH(int, most);
        auto chooser = std::make_shared<FakeFileChooser>();
        chooser->files = QStringList{QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/c.png"),
                                     QStringLiteral("/d.png"), QStringLiteral("/e.png")};
        DeviceFeedMediaPicker picker(chooser);
        const QStringList files = testing::awaitTask(picker.photos(most));
        // QTEST needs the exact type of the data column, hence the cast to int.
        QTEST(int(files.size()), "kept");
        QCOMPARE(files, chooser->files.mid(0, files.size()));
        QCOMPARE(chooser->asks.size(), 1);
        QTEST(chooser->asks.first().several, "several");
        QCOMPARE(feedFileFilter(chooser->asks.first()), QStringLiteral("Pictures (*.jpg *.jpeg *.png *.webp *.gif)"));
    }

    void aVideoIsOneFile()
    {
        auto chooser = std::make_shared<FakeFileChooser>();
        DeviceFeedMediaPicker picker(chooser);
        // No chosen file gives an empty optional, not an empty path.
        QVERIFY(!testing::awaitTask(picker.video()));
        chooser->files = QStringList{QStringLiteral("/clip.mov"), QStringLiteral("/other.mp4")};
        QCOMPARE(testing::awaitTask(picker.video()), std::optional<QString>(QStringLiteral("/clip.mov")));
        QVERIFY(!chooser->asks.last().several);
        QCOMPARE(feedFileFilter(chooser->asks.last()), QStringLiteral("Videos (*.mp4 *.mov *.m4v)"));

        DeviceFeedGifPicker gifs(chooser);
        // The picker hands on the first path without looking at its ending, so even a .mov comes
        // back; the file types are limited only by the filter in the question.
        QCOMPARE(testing::awaitTask(gifs.gif()), std::optional<QString>(QStringLiteral("/clip.mov")));
        QVERIFY(!chooser->asks.last().several);
        QCOMPARE(feedFileFilter(chooser->asks.last()), QStringLiteral("GIF (*.gif)"));
    }

    void theDialogOpensWithoutANestedLoop()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("a.gif"));
        // An empty file is enough, but it has to exist because the dialog's file modes accept
        // existing files only.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        DialogFeedFileChooser chooser;

        // Opened and left open: the call comes back while the dialog waits.
        auto cancelled = testing::started(chooser.choose(FeedFileAsk{QStringLiteral("Add a GIF"), QStringLiteral("GIF"),
                                                                     {QStringLiteral("gif")}, false}));
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(!cancelled->done);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("GIF (*.gif)")});
        dialog->reject();
        QTRY_VERIFY(cancelled->done);
        // Cancelling ends the task normally with an empty list.
        QVERIFY(cancelled->value->isEmpty());

        auto chosen = testing::started(chooser.choose(FeedFileAsk{QStringLiteral("Add photos"), QStringLiteral("Pictures"),
                                                                  {QStringLiteral("gif")}, true}));
        dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(folder.path());
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(chosen->done);
        QCOMPARE(*chosen->value, QStringList{path});
    }
};

VELK_TEST_MAIN(FeedDevicePickersTest)
#include "test_feed_device_pickers.moc"
