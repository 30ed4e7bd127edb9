// The picture viewer, the device saver behind a fake save dialog with real
// files, and the transfer notices.

#include "tests/support/await_task.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/private_fund_page/fund_device_saver.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_widgets/fund_picture_view.h"
#include "workspace/ui/theme/theme.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>

#include <QCoroTask>

#include <stdexcept>

using namespace velk::ui;

// A save dialog that answers at once with the path it holds (empty: cancel).
class ChosenSaveFiles final : public PresetFileDialogs {
public:
    // Set by the test before it saves; the two fields below record what the saver asked for.
    QString answer;
    QString suggested;
    QString filter;
    // This overload and the open dialog just cancel. The four-argument one below is the one that
    // records and answers.
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString name, QString chosenFilter, QString) override
    {
        suggested = name;
        filter = chosenFilter;
        // A copy: g++ 12 moves a member named in co_return.
        const QString chosen = answer;
        co_return chosen;
    }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString) override { co_return QString(); }
};

class ThrowingSaver final : public FundPictureSaver {
public:
    QCoro::Task<QString> save(QWidget*, FundPictureBytes, QString, std::optional<QRect>) override
    {
        throw std::runtime_error("disk full");
        // Never reached, but co_return makes this a coroutine: the exception is then kept in the
        // task and thrown where it is awaited, not at the call to save().
        co_return QString();
    }
};

// The read is finished before a view gets it, so the tests need not wait for a picture. An empty
// optional stands for a read that brought none.
static std::shared_ptr<FundPictureRead> finishedRead(std::optional<FundPictureBytes> bytes)
{
    auto read = std::make_shared<FundPictureRead>();
    read->finish(std::move(bytes));
    return read;
}

// The tests hand FundPictureView a read that is already finished and a saver, either the real
// DeviceSaver over the fake dialog or one that throws. Saving is awaited to its end, then checked
// through the file on disk, the returned sentence or the snack bar on the parent window. Savers
// are held by reference, so each view is deleted while its saver still exists.
class TestFundViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void sizeFollowsTheWindow()
    {
        QCOMPARE(FundPictureView::sizeWithin(QSize(1440, 900)), QSize(520, 820));
        QCOMPARE(FundPictureView::sizeWithin(QSize(400, 700)), QSize(352, 652));
        QWidget window;
        window.resize(400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ThrowingSaver saver;
        auto* view = new FundPictureView(&window, finishedRead(std::nullopt), saver, {QStringLiteral("Scan to pay")});
        QCOMPARE(view->width(), 352);
        QCOMPARE(view->windowModality(), Qt::WindowModal);
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("fund-picture-empty"))->text(), FundPictureView::emptySentence);
        // The window is the parent but is destroyed after the saver, so the view is deleted here,
        // before either goes.
        delete view;
    }

    void deviceSaverWritesOneType_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::newRow("png") << "image/png" << "quenzar-fund-qr.png" << "PNG picture (*.png)";
        QTest::newRow("jpeg") << "image/jpeg" << "quenzar-fund-qr.jpg" << "JPEG picture (*.jpg)";
        // Only PNG has its own name and filter in these rows; webp, like the empty type below,
        // gets the JPEG ones.
        QTest::newRow("webp") << "image/webp" << "quenzar-fund-qr.jpg" << "JPEG picture (*.jpg)";
        QTest::newRow("no type") << "" << "quenzar-fund-qr.jpg" << "JPEG picture (*.jpg)";
    }
    void deviceSaverWritesOneType()
    {
        QFETCH(QString, mime);
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QTemporaryDir folder;
        ChosenSaveFiles files;
        // The path has no extension, and the file is opened below under exactly this name, so the
        // saver must use the chosen path unchanged.
        files.answer = folder.filePath(QStringLiteral("chosen"));
        DeviceSaver saver(files);
        const QString message = velk::testing::awaitTask(saver.save(
            nullptr, FundPictureBytes{QByteArray("bytes"), mime}, QStringLiteral("quenzar-fund-qr"), std::nullopt));
        QCOMPARE(files.suggested, name);
        QCOMPARE(files.filter, filter);
        QCOMPARE(message, QStringLiteral("Picture saved"));
        QFile written(files.answer);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("bytes"));
    }

    void savingFromTheViewer()
    {
        QWidget window;
        window.resize(1000, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        velk::platform::ManualClock clock;
        QTemporaryDir folder;
        ChosenSaveFiles files;
        DeviceSaver device(files);
        FundPictureViewOptions options{QStringLiteral("Scan to pay"), QStringLiteral("Save QR"),
                                       QStringLiteral("quenzar-fund-qr"), {{QStringLiteral("Bank"), QStringLiteral("ABA")}},
                                       true, &clock};

        // Cancelled: nothing shows.
        auto png = finishedRead(FundPictureBytes{QByteArray("png"), QStringLiteral("image/png")});
        auto* view = new FundPictureView(&window, png, device, options);
        view->open();
        QCOMPARE(view->findChild<FundButton*>(QStringLiteral("fund-picture-save"))->text(), QStringLiteral("Save QR"));
        // Awaiting _save() directly, instead of clicking the button, tells the test when saving is
        // over. The answer is still empty here, which the saver takes as cancelled.
        velk::testing::awaitTask(view->_save());
        QCOMPARE(velk::testing::shownSnack(&window), QString());

        // Saved: the file and the message.
        files.answer = folder.filePath(QStringLiteral("qr.png"));
        velk::testing::awaitTask(view->_save());
        QCOMPARE(velk::testing::shownSnack(&window), QStringLiteral("Picture saved"));
        QVERIFY(QFile::exists(files.answer));
        delete view;

        // A saver that fails.
        ThrowingSaver broken;
        // The same finished read serves a second view; only the saver differs.
        view = new FundPictureView(&window, png, broken, options);
        velk::testing::awaitTask(view->_save());
        // The view turns the exception into its own sentence, which takes the place of the earlier
        // "Picture saved".
        QCOMPARE(velk::testing::shownSnack(&window), FundPictureView::failedSentence);
        delete view;
    }

    void notices()
    {
        velk::workspace::FundDeposit deposit;
        deposit.amountCents = 500000;
        // Milliseconds since 1970, for 10:00 UTC on 20 November 2024. Being well inside the day,
        // it gives the same date in nearly all time zones.
        deposit.createdAt = 1732096800000;
        QCOMPARE(fundRejected(deposit)->text()->text(),
                 QStringLiteral("Quenzar could not confirm the $5,000.00 you reported on 20 Nov 2024. Upload the "
                                "transfer screenshot again."));
        // A note replaces the whole built sentence, amount and date included.
        deposit.note = QStringLiteral("Wrong amount");
        FundAlert* rejected = fundRejected(deposit);
        QCOMPARE(rejected->text()->text(), QStringLiteral("Wrong amount"));
        QCOMPARE(rejected->objectName(), QStringLiteral("fund-rejected"));
        // The notice was made without a parent, so the test has to delete it.
        delete rejected;
    }
};

VELK_TEST_MAIN(TestFundViewer)
#include "test_fund_viewer.moc"
