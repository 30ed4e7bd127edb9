/*
 * Checks how AcademyBook::from turns one JSON item into a book or refuses it. The rows of
 * reading_data() hold only what differs from a valid item, and reading() lays each row over that
 * item before it compares acceptance, page count and page. An expected 40 pages or page 0
 * therefore often comes from the base item and not from the row. fields() follows a single item
 * through trimming, wrong types and the read time.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "workspace/core/academy/academy_book.h"
#include "workspace/core/models/json.h"

#include <QtTest>

using velk::Json;
using velk::workspace::academy::AcademyBook;

class TestAcademyBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reading_data();
    void reading();
    void fields();
};

void TestAcademyBook::reading_data()
{
    // For refused rows the two page columns are only fillers, because reading() compares them when
    // a book came back and not otherwise.
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");

    QTest::newRow("valid book") << QByteArray("{}") << true << 40 << 0;
    QTest::newRow("pages 0") << QByteArray(R"({"pages":0})") << false << 0 << 0;
    QTest::newRow("pages negative") << QByteArray(R"({"pages":-2})") << false << 0 << 0;
    // The upper limit depends on the kind, 200 for a book and 14400 for a video, so each limit
    // stands next to the first number above it.
    QTest::newRow("book of 200") << QByteArray(R"({"pages":200})") << true << 200 << 0;
    QTest::newRow("book of 201") << QByteArray(R"({"pages":201})") << false << 0 << 0;
    QTest::newRow("video of 14400") << QByteArray(R"({"kind":"video","pages":14400})") << true << 14400 << 0;
    QTest::newRow("video of 14401") << QByteArray(R"({"kind":"video","pages":14401})") << false << 0 << 0;
    // Rounding half to the even neighbour would give 2 here, so the expected 3 pins the direction.
    QTest::newRow("pages 2.5 rounds away") << QByteArray(R"({"pages":2.5})") << true << 3 << 0;
    QTest::newRow("pages 1e300 counts as 0") << QByteArray(R"({"pages":1e300})") << false << 0 << 0;
    QTest::newRow("pages as text") << QByteArray(R"({"pages":"12"})") << false << 0 << 0;
    QTest::newRow("width 8192") << QByteArray(R"({"width":8192})") << false << 0 << 0;
    QTest::newRow("width 15") << QByteArray(R"({"width":15})") << false << 0 << 0;
    QTest::newRow("width 16 height 4096") << QByteArray(R"({"width":16,"height":4096})") << true << 40 << 0;
    QTest::newRow("height 4097") << QByteArray(R"({"height":4097})") << false << 0 << 0;
    QTest::newRow("id of version 9") << QByteArray(R"({"id":"0d6c1e9a-3f2b-9c1d-9e8f-000000000001"})") << false << 0
                                     << 0;
    QTest::newRow("id in capitals") << QByteArray(R"({"id":"0D6C1E9A-3F2B-4C1D-9E8F-000000000001"})") << false << 0
                                    << 0;
    // The JSON text holds a backslash and an n, which decoding turns into a real line feed. A
    // pattern whose end anchor tolerates a final line feed would accept this id.
    QTest::newRow("id with a final line feed") << QByteArray("{\"id\":\"0d6c1e9a-3f2b-4c1d-9e8f-000000000001\\n\"}")
                                               << false << 0 << 0;
    QTest::newRow("media outside the folder") << QByteArray(R"({"media":"b/7a1f0c2e-5b3d-4e6f-8a9b-000000000001"})")
                                              << false << 0 << 0;
    QTest::newRow("blank title") << QByteArray(R"({"title":"   "})") << false << 0 << 0;
    QTest::newRow("other kind") << QByteArray(R"({"kind":"pdf"})") << false << 0 << 0;
    QTest::newRow("null kind is a book") << QByteArray(R"({"kind":null})") << true << 40 << 0;
    // A bad page does not refuse the item: -3 is raised to 0, 999 is lowered to the page count of
    // 40, and text counts as 0.
    QTest::newRow("page below 0") << QByteArray(R"({"page":-3})") << true << 40 << 0;
    QTest::newRow("page beyond the end") << QByteArray(R"({"page":999})") << true << 40 << 40;
    QTest::newRow("page NaN-like text") << QByteArray(R"({"page":"7"})") << true << 40 << 0;
}

void TestAcademyBook::reading()
{
    QFETCH(QByteArray, change);
    QFETCH(bool, accepted);
    QFETCH(int, pages);
    QFETCH(int, page);

    Json item = velk::testing::academyItem(1);
    const Json changes = velk::models::decodeJson(change);
    // Keys are overwritten one by one, so a row can set a value to null but cannot remove a key.
    // The missing kind is covered in fields() for that reason.
    for (const auto& [key, value] : changes.items())
        item[key] = value;
    const std::optional<AcademyBook> book = AcademyBook::from(item);
    QCOMPARE(book.has_value(), accepted);
    if (book) {
        QCOMPARE(book->pages, pages);
        QCOMPARE(book->page, page);
    }
}

void TestAcademyBook::fields()
{
    Json item = velk::testing::academyItem(3);
    item.erase("kind");
    item["title"] = "  Risk first  ";
    // Wrong types in optional fields fall back instead of refusing the item: the number gives an
    // empty description and the text "true" leaves draft off.
    item["description"] = 12;
    item["draft"] = "true";
    // The fraction of 0.4 ms must vanish, which leaves 1767225600000 as a whole number.
    item["readAt"] = 1'767'225'600'000.4;
    const std::optional<AcademyBook> book = AcademyBook::from(item);
    QVERIFY(book);
    QVERIFY(!book->video);
    QCOMPARE(book->title, QStringLiteral("Risk first"));
    QCOMPARE(book->description, QString());
    QVERIFY(!book->draft);
    QCOMPARE(book->readAt, 1'767'225'600'000LL);

    item["draft"] = true;
    QVERIFY(AcademyBook::from(item)->draft);
    QVERIFY(!AcademyBook::from(Json::array()));
}

VELK_TEST_GUILESS_MAIN(TestAcademyBook)

#include "test_academy_book.moc"
