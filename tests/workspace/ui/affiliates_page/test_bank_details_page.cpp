// The payout bank details page over the real client and the loopback
// service: loading the profile, choosing the QR file, and saving.

#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/affiliates_page/affiliates_fixture.h"
#include "workspace/core/affiliates/affiliate_reply.h"
#include "workspace/ui/affiliates_page/bank_details_page.h"
#include "workspace/ui/theme/theme.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::affiliates::BankDetailsPage;

const QString payoutPath = QStringLiteral("/api/affiliates/payout-details");

// Encodes a real 40 by 40 image, so the preview has something it can decode. The files made for
// the QR choice tests only begin like images.
QString pngDataUrl()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The account number is sent as a JSON number on purpose; the form must show it as the text
// "123456".
Json savedProfile()
{
    return Json{{"profile",
                 {{"id", "p-1"}, {"bankName", "ABA Bank"}, {"accountName", "Sok Dara"}, {"accountNumber", 123456},
                  {"currency", "KHR"}, {"qrDataUrl", pngDataUrl().toStdString()}}}};
}

// Pages get `files` by pointer, so it is a member and outlives them. `folder` removes the files
// made in it when the test object goes away.
class TestBankDetailsPage : public QObject {
    Q_OBJECT

    StoreFixture f;
    AffiliatesTestFiles files;
    QTemporaryDir folder;

    // Opens a page on the given reply and waits for the first read to end, well or badly. It does
    // not wait for loaded(), because refused profiles never get there.
    std::unique_ptr<BankDetailsPage> opened(const Json& reply = savedProfile())
    {
        // A test may open two pages with different profiles, so replies set for the earlier page
        // are dropped first.
        f.fake.clearReplies();
        f.fake.on("GET", payoutPath, affiliatesJson(reply));
        auto page = std::make_unique<BankDetailsPage>(f.store->api(), &files);
        page->resize(600, 900);
        page->show();
        if (!QTest::qWaitFor([&] { return !page->busy(); }))
            return nullptr;
        // Request counts in the tests then start at zero, without the first read.
        f.fake.clearRequests();
        return page;
    }

    // Finds a field by its key, for example "bankName" gives "bank-details-bankName-input". The
    // result is null for an unknown key, and callers use it unchecked.
    static QLineEdit* input(const QWidget* page, const char* key)
    {
        return page->findChild<QLineEdit*>(QStringLiteral("bank-details-%1-input").arg(QLatin1String(key)));
    }

    // Makes a file of exactly `size` bytes that begins with `start`, and returns its path. If the
    // file cannot be opened the path is empty, which the fake dialog treats as a cancelled choice.
    QString file(const QString& name, QByteArray start, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // Pads with zero bytes up to the size, but to 4096 at most. With 4 starting bytes and a
        // size of 511999 that is 4092 zeros; with 2 and a size of 3 it is one.
        start.append(QByteArray(qMax<qint64>(0, qMin<qint64>(size, 4096) - start.size()), '\0'));
        out.write(start.left(size));
        // The rest is a hole: a large file costs no disk.
        out.resize(size);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(folder.isValid());
        QVERIFY(f.start());
    }
    void init()
    {
        f.reset();
        f.signIn();
        // An empty path means cancelled, so a test that sets none cannot pick up an earlier file.
        // The filters are compared as a whole list and must start empty.
        files.path.clear();
        files.filters.clear();
    }

    void loadFillsFieldsAndPreview()
    {
        // Built directly and not through opened(), which returns only after loading; the busy
        // state before that has to be seen here.
        auto page = std::make_unique<BankDetailsPage>(f.store->api(), &files);
        f.fake.on("GET", payoutPath, affiliatesJson(savedProfile()));
        // Busy from the start, the form hidden until the profile is read.
        QVERIFY(page->busy());
        QVERIFY(!page->loaded());
        ui::applyVelkTheme(page.get(), ui::velkTheme(false, true));
        page->resize(600, 900);
        page->show();
        QVERIFY(QTest::qWaitFor([&] { return page->loaded() && !page->busy(); }));
        QCOMPARE(input(page.get(), "bankName")->text(), QStringLiteral("ABA Bank"));
        QCOMPARE(input(page.get(), "accountNumber")->text(), QStringLiteral("123456"));
        QCOMPARE(input(page.get(), "currency")->text(), QStringLiteral("KHR"));
        QCOMPARE(page->profileId(), std::optional<QString>(QStringLiteral("p-1")));
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("bank-details-qr-preview"))->pixmap().isNull());
        // The button offers to replace because a QR is already stored. Without one it says "Choose
        // bank QR", as the odd profiles check.
        QCOMPARE(affiliatesButton(page.get(), "bank-details-choose-qr")->text(), QStringLiteral("Replace bank QR"));
        saveScreenshot(page->grab().toImage(), QStringLiteral("bank_details_page"));
    }

    // An empty error means the form loads and `currency` is compared. With an error the test stops
    // earlier, so the currency of those rows is not used.
    void loadOfOddProfiles_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("currency");
        QTest::newRow("no currency") << "{\"bankName\":\"B\"}" << "" << "USD";
        QTest::newRow("no profile") << "null" << "" << "USD";
        // A field of the wrong type refuses the whole profile, although its currency is fine. A
        // half-read form could otherwise be saved over good details.
        QTest::newRow("id a number")
            << "{\"id\":4,\"currency\":\"EUR\"}" << "Velk could not load this view. Please try again." << "";
        QTest::newRow("QR an object")
            << "{\"qrDataUrl\":{},\"currency\":\"EUR\"}" << "Velk could not load this view. Please try again." << "";
    }
    void loadOfOddProfiles()
    {
        QFETCH(QString, profile);
        QFETCH(QString, error);
        QFETCH(QString, currency);
        auto page = opened(Json{{"profile", Json::parse(profile.toStdString())}});
        QVERIFY(page);
        QCOMPARE(page->error().value_or(QString()), error);
        QCOMPARE(page->loaded(), error.isEmpty());
        if (!error.isEmpty()) {
            QVERIFY(affiliatesButton(page.get(), "bank-details-reload"));
            // The fields are hidden after a failed read, so nobody can fill in and save a form
            // that does not show the stored details.
            QVERIFY(!page->findChild<QWidget*>(QStringLiteral("bank-details-bankName"))->isVisibleTo(page.get()));
            return;
        }
        QCOMPARE(input(page.get(), "currency")->text(), currency);
        QCOMPARE(affiliatesButton(page.get(), "bank-details-choose-qr")->text(), QStringLiteral("Choose bank QR"));
    }

    // `start` holds the first bytes of the file and `size` its full length. `prefix` is how the
    // resulting data URL must begin, and an empty one means the file is refused.
    void qrChoice_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("prefix");
        // The bytes FF D8 FF encode to "/9j/", and E0 followed by zeros begins "4A". Checking past
        // the header shows that the file's own bytes were encoded.
        QTest::newRow("jpeg just under") << QByteArray("\xFF\xD8\xFF\xE0", 4) << qint64(511'999)
                                         << "data:image/jpeg;base64,/9j/4A";
        // The limit is 500 * 1024 = 512000 bytes and is itself allowed; 512001 in a later row is
        // refused.
        QTest::newRow("jpeg at the limit") << QByteArray("\xFF\xD8", 2) << qint64(512'000) << "data:image/jpeg;base64,";
        // The eight signature bytes and one zero make nine bytes, or twelve base64 characters. The
        // signature alone, eight bytes, is refused further down.
        QTest::newRow("png of 9 bytes") << QByteArray("\x89PNG\r\n\x1a\n", 8) << qint64(9) << "data:image/png;base64,iVBORw0KGgoA";
        QTest::newRow("one byte over") << QByteArray("\xFF\xD8", 2) << qint64(512'001) << "";
        QTest::newRow("far over") << QByteArray("\x89PNG", 4) << qint64(600'000) << "";
        QTest::newRow("jpeg of 3 bytes") << QByteArray("\xFF\xD8", 2) << qint64(3) << "";
        QTest::newRow("png of 8 bytes") << QByteArray("\x89PNG\r\n\x1a\n", 8) << qint64(8) << "";
        // The type is judged by content: this file is called qr.png like the others, yet its first
        // bytes are those of a GIF.
        QTest::newRow("gif named png") << QByteArray("GIF89a", 6) << qint64(200) << "";
        QTest::newRow("empty") << QByteArray() << qint64(0) << "";
    }
    void qrChoice()
    {
        QFETCH(QByteArray, start);
        QFETCH(qint64, size);
        QFETCH(QString, prefix);
        auto page = opened();
        QVERIFY(page);
        // The saved profile has a QR, so the optional is set. The value is kept to prove that a
        // refused file does not replace it.
        const QString before = *page->qrDataUrl();
        files.path = file(QStringLiteral("qr.png"), start, size);
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-choose-qr"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->choosing(); }));
        // The dialog must have been asked exactly once, with this filter.
        QCOMPARE(files.filters, (QStringList{QStringLiteral("Bank QR image (*.png *.jpg *.jpeg)")}));
        if (prefix.isEmpty()) {
            QCOMPARE(page->error().value_or(QString()), QStringLiteral("Choose a PNG or JPEG under 500 KB."));
            QCOMPARE(*page->qrDataUrl(), before);
        } else {
            QVERIFY(!page->error());
            // A failure prints just the first 40 characters, as the whole URL can run to hundreds
            // of thousands.
            QVERIFY2(page->qrDataUrl()->startsWith(prefix), qPrintable(page->qrDataUrl()->left(40)));
            // The chosen bytes are not an image: the preview says so.
            QVERIFY(affiliatesShows(page.get(), QStringLiteral("Choose a readable bank QR image.")));
        }
        // Nothing reaches the service before a save.
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void unreadableOrCancelledChoiceKeepsTheQr()
    {
        auto page = opened();
        QVERIFY(page);
        const QString before = *page->qrDataUrl();
        // A path to a file that was never made: the dialog answers with a choice, but reading it
        // fails.
        files.path = folder.filePath(QStringLiteral("missing.png"));
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-choose-qr"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->choosing(); }));
        // Opens the same missing file here to get the system's own error text, which differs
        // between platforms, and compares the page's error with that.
        QFile missing(files.path);
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QCOMPARE(page->error().value_or(QString()), missing.errorString());
        QCOMPARE(*page->qrDataUrl(), before);
        // Now the dialog is cancelled. That keeps the QR as well, and also removes the error left
        // by the failed choice.
        files.path.clear();
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-choose-qr"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->choosing(); }));
        QVERIFY(!page->error());
        QCOMPARE(*page->qrDataUrl(), before);
    }

    void blankFieldOrMissingQrSendsNothing()
    {
        auto page = opened();
        QVERIFY(page);
        // Spaces alone must count as blank, and only the field at fault gets a message.
        input(page.get(), "accountNumber")->setText(QStringLiteral("   "));
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-save"), Qt::LeftButton);
        QCOMPARE(affiliatesLabel(page.get(), "bank-details-accountNumber-message"),
                 QStringLiteral("Enter account number."));
        QCOMPARE(affiliatesLabel(page.get(), "bank-details-bankName-message"), QString());

        // All text fields are filled here, so the missing QR is the one thing left to stop the
        // save.
        auto fresh = opened(Json{{"profile", {{"bankName", "B"}, {"accountName", "A"}, {"accountNumber", "1"}}}});
        QVERIFY(fresh);
        QTest::mouseClick(affiliatesButton(fresh.get(), "bank-details-save"), Qt::LeftButton);
        QCOMPARE(fresh->error().value_or(QString()), QStringLiteral("Choose your bank QR image."));
        // Leaves time for a wrongly sent request to reach the service before the count is read.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 0);
    }

    // Saves twice, since the id sent with the second save has to come from the reply to the first.
    void savesSendTrimmedFieldsAndTheLastId()
    {
        auto page = opened(Json{{"profile", {{"bankName", "B"}, {"accountName", "A"}, {"accountNumber", "1"}}}});
        QVERIFY(page);
        // Four JPEG bytes padded to 64 are enough to be accepted; the save does not need a picture
        // that can be decoded.
        files.path = file(QStringLiteral("qr.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4), 64);
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-choose-qr"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->choosing(); }));
        const QString qr = *page->qrDataUrl();
        input(page.get(), "bankName")->setText(QStringLiteral("  ABA Bank "));
        // The reply holds nothing but the new id, which the page must remember for its next save.
        f.fake.on("POST", payoutPath, affiliatesJson(Json{{"profile", {{"id", "p-2"}}}}));
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-save"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        QCOMPARE(affiliatesLabel(page.get(), "bank-details-notice"), QStringLiteral("Bank details and QR saved."));
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-save"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        const QList<Json> posts = affiliatesPosts(f.fake, payoutPath);
        QCOMPARE(posts.size(), 2);
        // The loaded profile had no id, so previousId is an explicit null, and no currency, so USD
        // is sent. The spaces around the bank name are gone.
        const Json first{{"bankName", "ABA Bank"}, {"accountName", "A"}, {"accountNumber", "1"}, {"currency", "USD"},
                         {"qrDataUrl", qr.toStdString()}, {"previousId", nullptr}};
        // Comparing the dumped texts catches extra or missing fields too, and a failure prints
        // both bodies.
        QCOMPARE(QString::fromStdString(posts[0].dump()), QString::fromStdString(first.dump()));
        QCOMPARE(posts[1]["previousId"], Json("p-2"));
    }

    void failedSaveKeepsFieldsAndQr()
    {
        auto page = opened();
        QVERIFY(page);
        const QString qr = *page->qrDataUrl();
        input(page.get(), "accountName")->setText(QStringLiteral("New Holder"));
        // The reason comes under "error" here, where the affiliate page's test sends it under
        // "message".
        f.fake.on("POST", payoutPath, affiliatesJson(Json{{"error", "Bank not supported."}}, 422));
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-save"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        QCOMPARE(affiliatesLabel(page.get(), "bank-details-error"), QStringLiteral("Bank not supported."));
        QCOMPARE(input(page.get(), "accountName")->text(), QStringLiteral("New Holder"));
        QCOMPARE(*page->qrDataUrl(), qr);
        // The id must stay that of the stored profile, because nothing was replaced and the next
        // save has to refer to it.
        QCOMPARE(page->profileId(), std::optional<QString>(QStringLiteral("p-1")));
        // "Reload saved details" puts the saved values back.
        QTest::mouseClick(affiliatesButton(page.get(), "bank-details-reload"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        // The reload is answered by the reply registered in opened(), so the unsaved "New Holder"
        // gives way to the stored name.
        QCOMPARE(input(page.get(), "accountName")->text(), QStringLiteral("Sok Dara"));
    }

    void previewOfDataUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("bytes");
        QTest::newRow("png") << pngDataUrl() << true;
        // "@" is not in the base64 alphabet. Qt's default decoding skips such characters, so a
        // lenient decode would not report the bad input.
        QTest::newRow("bad base64") << "data:image/png;base64,@@@" << false;
        QTest::newRow("not base64") << "data:image/png,abc" << false;
        QTest::newRow("not a data URL") << "https://example.com/qr.png" << false;
    }
    void previewOfDataUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, bytes);
        // Tests the decoding function alone, without a page: it must give no value for a URL it
        // cannot read, and not an empty array.
        QCOMPARE(workspace::qrDataUrlBytes(url).has_value(), bytes);
    }
};

VELK_TEST_MAIN(TestBankDetailsPage)
#include "test_bank_details_page.moc"
