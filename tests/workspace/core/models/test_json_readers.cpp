/*
 * Pins down how the JSON readers decode, copy, convert, print and compare values. Most cases are
 * tables: a _data() slot fills the rows and the slot of the same name runs once for each of them.
 * Input usually goes through parse(), and results are often compared as encodeJson() text, which
 * shows key order and the difference between 12 and 12.0 as well as the content. Reader tests for
 * single values often repeat the check through a map and key, so that both forms stay in step. The
 * slots share no changing state and can run in any order.
 */
#include "workspace/core/models/json.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "fuzz/targets/json_kinds.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::Json;
namespace models = velk::models;

// Lets Json be the type of a test column, as the number, whole and text tables need.
Q_DECLARE_METATYPE(velk::Json)

namespace {

// Bad text throws JsonDecodeError from here, so a test that expects valid input fails at once
// instead of going on with a null value.
Json parse(const QByteArray& text)
{
    return models::decodeJson(text);
}

// The text that textValue() gives when the caller names no fallback and the value has nothing to
// show.
const QString dash = QStringLiteral("\u2014");

using velk::fuzz::sameJsonKinds;

} // namespace

class JsonReadersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodeKeepsKeyOrderAndNumberKinds()
    {
        // Three spellings, two kinds: 12 is an integer, while 12.0 and 1e3 are floats. The float
        // kind must survive, so 1e3 is written back as 1000.0 and not as 1000.
        const Json value = parse(R"({"b":12,"a":12.0,"c":1e3})");
        QCOMPARE(models::encodeJson(value), QByteArray(R"({"b":12,"a":12.0,"c":1000.0})"));
        QStringList keys;
        for (const auto& entry : value.items()) {
            keys << QString::fromStdString(entry.key());
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(models::textValue(value, "b"), QStringLiteral("12"));
        QCOMPARE(models::textValue(value, "a"), QStringLiteral("12.0"));
        QCOMPARE(models::textValue(value, "c"), QStringLiteral("1000.0"));
        QVERIFY(value["b"].is_number_integer());
        QVERIFY(value["a"].is_number_float());
        // Minus zero written as an integer is the integer zero.
        QCOMPARE(models::encodeJson(parse("[-0,-0.0]")), QByteArray("[0,-0.0]"));
        // Whichever path decodes it (the big integer sends this one to the
        // event builder), minus zero is the unsigned zero and a round trip
        // keeps that kind.
        for (const QByteArray text : {QByteArray("[-0,1]"), QByteArray("[-0,18446744073709551616]")}) {
            const Json value = parse(text);
            QVERIFY2(value[0].is_number_unsigned(), text.constData());
            // Compares kinds and not just values, because an integer zero that came back signed
            // would still compare equal to the unsigned one.
            QVERIFY(sameJsonKinds(parse(models::encodeJson(value)), value));
        }
    }

    void decodeAcceptsValidUtf8()
    {
        const Json value = parse("{\"name\":\"Tr\xc3\xa4" "der \xe2\x80\x94 \xf0\x9f\x93\x88\",\"e\":\"\\u00e9\\ud83d\\udcc8\"}");
        QCOMPARE(models::textValue(value, "name"), QStringLiteral(u"Träder — 📈"));
        QCOMPARE(models::textValue(value, "e"), QStringLiteral(u"é📈"));
    }

    // Every character of a text reaches the Qt string, a leading U+FEFF too,
    // and writes back to the same bytes.
    void textsKeepALeadingByteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("text");
        const QString mark(QChar(0xFEFF));
        QTest::newRow("mark alone") << QByteArray("\xEF\xBB\xBF") << mark;
        // Split for the same reason as above: the "acc" after \xBF consists of hex digits.
        QTest::newRow("mark before an account") << QByteArray("\xEF\xBB\xBF" "acc-1") << mark + QStringLiteral("acc-1");
        QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << mark + mark + u'x';
        QTest::newRow("mark inside") << QByteArray("x\xEF\xBB\xBF") << u'x' + mark;
        QTest::newRow("no mark") << QByteArray("Tr\xC3\xA4" "der") << QStringLiteral(u"Träder");
    }
    void textsKeepALeadingByteOrderMark()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, text);
        QCOMPARE(models::qText(utf8.toStdString()), text);
        // The way back: the mark must be written out again as its three bytes EF BB BF.
        QCOMPARE(models::jsonText(text).get<std::string>(), utf8.toStdString());
        const Json decoded = parse("\"" + utf8 + "\"");
        // With an empty fallback, a text that was lost reads as an empty string and not as a dash.
        QCOMPARE(models::textValue(decoded, QString()), text);
    }

    void decodeRefusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("invalid byte in text") << QByteArray("{\"a\":\"\xff\"}");
        // C3 opens a two-byte sequence, but the closing quote follows where the second byte
        // belongs.
        QTest::newRow("truncated sequence") << QByteArray("{\"a\":\"\xc3\"}");
        // C0 AF would spell "/" in two bytes. UTF-8 allows only the shortest form, the single byte
        // 2F.
        QTest::newRow("overlong slash") << QByteArray("{\"a\":\"\xc0\xaf\"}");
        // ED A0 80 would be U+D800, a surrogate, which has no valid form in UTF-8. The row after
        // next but one does the same for a value past the last code point: F4 90 80 80 would be
        // U+110000.
        QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"a":"\ud800"})");
        QTest::newRow("beyond U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}");
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
        QTest::newRow("two documents") << QByteArray(R"({} {})");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("NaN literal") << QByteArray(R"({"a":NaN})");
        QTest::newRow("comment") << QByteArray("{/* c */}");
        // The NUL rows pass a length because QByteArray otherwise stops at the first NUL. This
        // input would then be a plain "0", which is valid JSON, and the row would test nothing.
        QTest::newRow("NUL after a number") << QByteArray("0\0", 2);
        QTest::newRow("NUL between documents") << QByteArray("{\"a\":1}\0{\"b\":2}", 16);
        // The integer is 2^64, one more than an unsigned 64-bit value can hold. The text has 22
        // characters, so length 23 takes in the NUL.
        QTest::newRow("NUL after a document beyond 64-bit integers")
            << QByteArray("[18446744073709551616]\0", 23);
        // QByteArray() is null while QByteArray("") is empty but not null. Both must be refused in
        // the same way.
        QTest::newRow("empty, not null") << QByteArray("");
    }
    void decodeRefusesBadInput()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(models::JsonDecodeError, models::decodeJson(bytes));
    }

    // Uses the JSON library's own parser as the reference, so the rows need no expected column. A
    // new row only has to be text that this parser accepts.
    void decodeBuildsTheSameValueAsTheLibraryParser_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("scalars") << QByteArray(R"([null,true,false,0,-1,1.5,-2.5e-3,1E2,"",[],{}])");
        QTest::newRow("nested") << QByteArray(R"({"a":{"b":[1,{"c":[[],[{}],{"d":null}]},"x"],"e":{}},"f":[{"g":1},{"g":2}]})");
        // The first three numbers just fit 64 bits, signed or unsigned. The last two lie one step
        // outside, at 2^64 and -2^63 - 1, and become floats.
        QTest::newRow("integer limits") << QByteArray(R"([9223372036854775807,-9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775809])");
        QTest::newRow("escapes") << QByteArray("{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0000\\u20ac\\ud83d\\ude00\"}");
        QTest::newRow("floating point") << QByteArray(R"([0.1,1e308,1.7976931348623157e308,5e-324,2.2250738585072014e-308,-0.0,123456789012345678901234567890])");
        QTest::newRow("white space") << QByteArray(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n");
        QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":{"x":3}})");
        // Builds 40 members from 30 names: i % 30 brings k0 to k9 round again, so k0 is first 0
        // and later 30. The comma is left out after the last member, where the brace closes the
        // object.
        QByteArray wide = "{";
        for (int i = 0; i < 40; ++i) {
            wide += "\"k" + QByteArray::number(i % 30) + "\":" + QByteArray::number(i) + (i < 39 ? "," : "}");
        }
        QTest::newRow("wide object, repeated keys") << wide;
    }
    void decodeBuildsTheSameValueAsTheLibraryParser()
    {
        QFETCH(QByteArray, bytes);
        const Json expected = Json::parse(bytes.begin(), bytes.end());
        const Json value = models::decodeJson(bytes);
        QVERIFY(value == expected);
        // The library's == takes 1 and 1.0 as equal, so the kinds need a check of their own.
        QVERIFY(sameJsonKinds(value, expected));
        // Comparing the written text also catches members that are in a different order.
        QCOMPARE(models::encodeJson(value), QByteArray::fromStdString(expected.dump()));
    }

    // The second "a" replaces the value 1 with 3 but does not move the key behind "b".
    void repeatedKeyKeepsFirstPlaceAndLaterValue()
    {
        QCOMPARE(models::encodeJson(parse(R"({"a":1,"b":2,"a":3})")), QByteArray(R"({"a":3,"b":2})"));
    }

    void decodeRefusesDeepNesting()
    {
        // Makes a list inside a list, depth levels deep: nested(3) is [[[]]].
        const auto nested = [](std::size_t depth) -> QByteArray {
            return QByteArray(qsizetype(depth), '[') + QByteArray(qsizetype(depth), ']');
        };
        // The limit itself is still accepted and one level more is refused. The size is 1 because
        // the outermost list holds just the next one.
        QCOMPARE(models::decodeJson(nested(models::maxJsonDepth)).size(), std::size_t(1));
        QVERIFY_THROWS_EXCEPTION(models::JsonDecodeError, models::decodeJson(nested(models::maxJsonDepth + 1)));
        // Far deeper input is refused as well, without exhausting the stack.
        QVERIFY_THROWS_EXCEPTION(models::JsonDecodeError, models::decodeJson(nested(1'000'000)));
    }

    // Whatever is not a map must come back as an empty map, so callers can look up keys in the
    // result without asking for its kind first.
    void objectGivesFreshMaps_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("null") << QByteArray("null") << QByteArray("{}");
        QTest::newRow("list") << QByteArray("[{\"a\":1}]") << QByteArray("{}");
        QTest::newRow("text") << QByteArray(R"("x")") << QByteArray("{}");
        QTest::newRow("number") << QByteArray("3") << QByteArray("{}");
        QTest::newRow("boolean") << QByteArray("true") << QByteArray("{}");
        QTest::newRow("map") << QByteArray(R"({"z":1,"a":{"n":[1,2]}})") << QByteArray(R"({"z":1,"a":{"n":[1,2]}})");
    }
    void objectGivesFreshMaps()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        const Json value = parse(source);
        Json copy = models::object(value);
        QCOMPARE(models::encodeJson(copy), expected);
        // The caller owns the copy: changing it, even deep inside, leaves the source alone.
        copy["added"] = true;
        // Only the "map" row has this key. There the list inside "a" grows from [1,2] to [1,2,3],
        // which would show up in the source if the copy shared its nested values.
        if (copy.contains("a")) {
            copy["a"]["n"].push_back(3);
        }
        // Compares with a fresh parse, so the source is held against its original text and not
        // against a value the changes above might have reached.
        QCOMPARE(models::encodeJson(value), models::encodeJson(parse(source)));
    }

    void objectByKey()
    {
        const Json reply = parse(R"({"member":{"id":"m1"},"list":[1],"text":"x"})");
        QCOMPARE(models::encodeJson(models::object(reply, "member")), QByteArray(R"({"id":"m1"})"));
        QCOMPARE(models::encodeJson(models::object(reply, "list")), QByteArray("{}"));
        QCOMPARE(models::encodeJson(models::object(reply, "missing")), QByteArray("{}"));
        // Asking a text for a key is treated like a missing key: an empty map comes back and
        // nothing is thrown.
        QCOMPARE(models::encodeJson(models::object(Json("text"), "member")), QByteArray("{}"));
        // The source here is a temporary that is gone after this statement, so the result must own
        // its content.
        Json moved = models::object(parse(R"({"a":1})"));
        QCOMPARE(models::encodeJson(moved), QByteArray(R"({"a":1})"));
        // field() gives null both for a value that is not a map and for a key the map does not
        // have.
        QVERIFY(models::field(Json::array({1}), "a").is_null());
        QVERIFY(models::field(reply, "missing").is_null());
    }

    void objectsKeepsOnlyMaps_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        // Only maps directly in the list are kept, in their order. The last element is a list that
        // holds a map; it is dropped whole, not searched.
        QTest::newRow("mixed list") << QByteArray(R"([1,{"a":1},"x",{"b":2},null,[{}]])") << QByteArray(R"([{"a":1},{"b":2}])");
        QTest::newRow("map") << QByteArray(R"({"a":{}})") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null") << QByteArray("[]");
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray("[]");
    }
    void objectsKeepsOnlyMaps()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        const Json value = parse(source);
        models::JsonList list = models::objects(value);
        QCOMPARE(models::encodeJson(Json(list)), expected);
        // Passes a temporary this time, and the result must be the same as for the named value
        // above.
        QCOMPARE(models::encodeJson(Json(models::objects(parse(source)))), expected);
        if (!list.empty()) {
            // In the "mixed list" row this turns {"a":1} into {"a":99} in the result, while the
            // source must still read 1.
            list.front()["a"] = 99;
            QCOMPARE(models::encodeJson(value), models::encodeJson(parse(source)));
        }
    }

    void objectsByKey()
    {
        const Json reply = parse(R"({"trades":[{"t":1},2,{"t":3}]})");
        const models::JsonList trades = models::objects(reply, "trades");
        QCOMPARE(trades.size(), std::size_t(2));
        // The 2 was dropped, so index 1 is now {"t":3}, which stood at index 2 in the reply. The
        // integer 3 is read as the double 3.0.
        QCOMPARE(models::number(trades[1], "t"), std::optional<double>(3.0));
        QVERIFY(models::objects(reply, "missing").empty());
    }

    // Only finite JSON numbers count. Text that looks like a number, booleans, NaN and the
    // infinities give no value; in those rows the 0.0 only fills the column and is not compared.
    void number_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("expected");
        QTest::newRow("integer 7") << Json(7) << true << 7.0;
        QTest::newRow("negative integer") << Json(-3) << true << -3.0;
        // 2^64 - 1 has no exact double. Both the reading and the literal on the right round to
        // 2^64.
        QTest::newRow("unsigned") << Json(std::uint64_t(18446744073709551615u)) << true << 18446744073709551615.0;
        QTest::newRow("float") << Json(1.5) << true << 1.5;
        QTest::newRow("negative zero") << Json(-0.0) << true << -0.0;
        QTest::newRow("text 7") << Json("7") << false << 0.0;
        QTest::newRow("true") << Json(true) << false << 0.0;
        QTest::newRow("null") << Json() << false << 0.0;
        QTest::newRow("NaN") << Json(std::numeric_limits<double>::quiet_NaN()) << false << 0.0;
        QTest::newRow("infinity") << Json(std::numeric_limits<double>::infinity()) << false << 0.0;
        QTest::newRow("-infinity") << Json(-std::numeric_limits<double>::infinity()) << false << 0.0;
        QTest::newRow("map") << Json::object({{"a", 1}}) << false << 0.0;
        QTest::newRow("list") << Json::array({1}) << false << 0.0;
    }
    void number()
    {
        QFETCH(Json, value);
        QFETCH(bool, present);
        QFETCH(double, expected);
        const std::optional<double> result = models::number(value);
        QCOMPARE(result.has_value(), present);
        if (present) {
            QCOMPARE(*result, expected);
        }
        QCOMPARE(models::number(Json::object({{"k", value}}), "k").has_value(), present);
    }

    void whole_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("expected");
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        // Fractions are cut off toward zero and not rounded, so 12.9 gives 12 and, two rows on,
        // -0.5 gives 0.
        QTest::newRow("12.9 truncates") << Json(12.9) << true << qint64(12);
        QTest::newRow("-3.7 toward zero") << Json(-3.7) << true << qint64(-3);
        QTest::newRow("-0.5 gives 0") << Json(-0.5) << true << qint64(0);
        QTest::newRow("lowest integer") << Json(least) << true << least;
        // A number outside the qint64 range is clamped to the nearer end instead of wrapping: 2^64
        // - 1 gives 2^63 - 1.
        QTest::newRow("unsigned beyond the range") << Json(std::uint64_t(18446744073709551615u)) << true << most;
        QTest::newRow("1e300 saturates") << Json(1e300) << true << most;
        QTest::newRow("-1e300 saturates") << Json(-1e300) << true << least;
        // 2^63 is one above the largest qint64, so it must be clamped before a cast, which would
        // be undefined. -2^63 in the next row is exactly the smallest value and fits.
        QTest::newRow("2^63 as a double") << Json(0x1p63) << true << most;
        QTest::newRow("-2^63 as a double") << Json(-0x1p63) << true << least;
        // Doubles of this size are 1024 apart, so the last one below the limit is 2^63 - 1024. It
        // must convert exactly and not be clamped.
        QTest::newRow("largest double below 2^63") << Json(0x1.fffffffffffffp62) << true << qint64(0x7ffffffffffffc00);
        QTest::newRow("text 7") << Json("7") << false << qint64(0);
        QTest::newRow("true") << Json(true) << false << qint64(0);
        QTest::newRow("NaN") << Json(std::nan("")) << false << qint64(0);
        // Unlike 1e300, infinity is not clamped to the largest integer: it gives no value.
        QTest::newRow("infinity") << Json(HUGE_VAL) << false << qint64(0);
    }
    void whole()
    {
        QFETCH(Json, value);
        QFETCH(bool, present);
        QFETCH(qint64, expected);
        const std::optional<qint64> result = models::whole(value);
        QCOMPARE(result.has_value(), present);
        if (present) {
            QCOMPARE(*result, expected);
        }
        // Comparing the optionals whole checks presence and value at once for the keyed form.
        QCOMPARE(models::whole(Json::object({{"k", value}}), "k"), result);
    }

    void textValue_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("withDash");
        QTest::addColumn<QString>("withEmpty");
        const QString blanks = QStringLiteral("  ");
        // An empty text counts as nothing to show and gives the fallback, but in the next row
        // blanks are a text of their own and stay as they are.
        QTest::newRow("empty text") << Json("") << dash << QString();
        QTest::newRow("two blanks") << Json("  ") << blanks << blanks;
        QTest::newRow("text") << Json("EURUSD") << QStringLiteral("EURUSD") << QStringLiteral("EURUSD");
        QTest::newRow("integer 12") << Json(12) << QStringLiteral("12") << QStringLiteral("12");
        QTest::newRow("negative integer") << Json(-40) << QStringLiteral("-40") << QStringLiteral("-40");
        QTest::newRow("unsigned max") << Json(std::uint64_t(18446744073709551615u))
                                      << QStringLiteral("18446744073709551615") << QStringLiteral("18446744073709551615");
        QTest::newRow("float 12.0") << Json(12.0) << QStringLiteral("12.0") << QStringLiteral("12.0");
        QTest::newRow("float 0.5") << Json(0.5) << QStringLiteral("0.5") << QStringLiteral("0.5");
        // Booleans have no text here, neither false nor true, so both give the fallback.
        QTest::newRow("false") << Json(false) << dash << QString();
        QTest::newRow("true") << Json(true) << dash << QString();
        QTest::newRow("null") << Json() << dash << QString();
        QTest::newRow("map") << Json::object() << dash << QString();
        QTest::newRow("list") << Json::array({"a"}) << dash << QString();
        QTest::newRow("NaN") << Json(std::nan("")) << dash << QString();
        QTest::newRow("infinity") << Json(HUGE_VAL) << dash << QString();
    }
    void textValue()
    {
        QFETCH(Json, value);
        QFETCH(QString, withDash);
        QFETCH(QString, withEmpty);
        QCOMPARE(models::textValue(value), withDash);
        QCOMPARE(models::textValue(value, QString()), withEmpty);
        const Json holder = Json::object({{"k", value}});
        QCOMPARE(models::textValue(holder, "k"), withDash);
        // With a fallback of its own, the same rows must give "n/a" where they gave the dash
        // before. This works because no row has a dash as its real text.
        QCOMPARE(models::textValue(holder, "k", QStringLiteral("n/a")), withDash == dash ? QStringLiteral("n/a") : withDash);
    }

    // Numbers from 1e-6 up to just below 1e21 in size are written out in full, and others get an
    // exponent. A whole number written in full ends in ".0", which keeps it apart from an integer;
    // with an exponent, as in 1e+21, nothing is added.
    void numberToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1000") << 1e3 << QStringLiteral("1000.0");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("-0.0");
        QTest::newRow("-12.0") << -12.0 << QStringLiteral("-12.0");
        // The sum is not quite 0.3, and the text takes as many digits as it needs to read back to
        // the same double, here 17.
        QTest::newRow("shortest") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
        QTest::newRow("0.1") << 0.1 << QStringLiteral("0.1");
        QTest::newRow("price") << 2345.67 << QStringLiteral("2345.67");
        QTest::newRow("1e20 fixed") << 1e20 << QStringLiteral("100000000000000000000.0");
        QTest::newRow("just below 1e21") << 999999999999999900000.0 << QStringLiteral("999999999999999900000.0");
        QTest::newRow("1e21") << 1e21 << QStringLiteral("1e+21");
        QTest::newRow("1.5e300") << 1.5e300 << QStringLiteral("1.5e+300");
        QTest::newRow("-2.5e22") << -2.5e22 << QStringLiteral("-2.5e+22");
        QTest::newRow("1e-6 fixed") << 1e-6 << QStringLiteral("0.000001");
        QTest::newRow("1.25e-6 fixed") << 1.25e-6 << QStringLiteral("0.00000125");
        QTest::newRow("1e-7") << 1e-7 << QStringLiteral("1e-7");
        QTest::newRow("-1.5e-7") << -1.5e-7 << QStringLiteral("-1.5e-7");
        QTest::newRow("smallest") << 5e-324 << QStringLiteral("5e-324");
        QTest::newRow("max") << 1.7976931348623157e308 << QStringLiteral("1.7976931348623157e+308");
        QTest::newRow("2^53") << 9007199254740992.0 << QStringLiteral("9007199254740992.0");
        QTest::newRow("123.456") << 123.456 << QStringLiteral("123.456");
    }
    void numberToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(models::numberText(value), text);
        QCOMPARE(models::textValue(Json(value)), text);
        // Every finite text reads back to the same value.
        QCOMPARE(text.toDouble(), value);
    }

    void isTrue()
    {
        // Only the JSON boolean true counts. The text "true" and the number 1 do not.
        QVERIFY(models::isTrue(Json(true)));
        QVERIFY(!models::isTrue(Json("true")));
        QVERIFY(!models::isTrue(Json(1)));
        QVERIFY(!models::isTrue(Json()));
        QVERIFY(models::isTrue(parse(R"({"complete":true})"), "complete"));
        QVERIFY(!models::isTrue(parse(R"({"complete":"true"})"), "complete"));
    }

    void sameJson_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        // Key order does not matter and numbers compare by value, so 1 equals 1.0. The next row
        // shows that order does matter in lists.
        QTest::newRow("key order, 1 and 1.0") << QByteArray(R"({"x":1,"y":"t"})") << QByteArray(R"({"y":"t","x":1.0})") << true;
        QTest::newRow("list order") << QByteArray("[1,2]") << QByteArray("[2,1]") << false;
        // A key that holds null is still a key, so this is not the same as a map without it.
        QTest::newRow("null member vs empty map") << QByteArray(R"({"k":null})") << QByteArray("{}") << false;
        QTest::newRow("two null-member maps") << QByteArray(R"({"k":null})") << QByteArray(R"({"k":null})") << true;
        QTest::newRow("0.0 and -0.0") << QByteArray("0.0") << QByteArray("-0.0") << true;
        QTest::newRow("integer 0 and -0.0") << QByteArray("0") << QByteArray("-0.0") << true;
        QTest::newRow("1 and 1.5") << QByteArray("1") << QByteArray("1.5") << false;
        // The integer is 2^53 + 1, which would round to 2^53 if it were turned into a double and
        // then look equal. The comparison must be exact.
        QTest::newRow("big integer and rounded float") << QByteArray("9007199254740993") << QByteArray("9007199254740992.0") << false;
        QTest::newRow("unsigned and float") << QByteArray("18446744073709551615") << QByteArray("18446744073709551616.0") << false;
        // Cast to unsigned 64 bits, -1 would become 2^64 - 1, the very value on the right, so the
        // sign has to be looked at first.
        QTest::newRow("negative integer and unsigned") << QByteArray("-1") << QByteArray("18446744073709551615") << false;
        QTest::newRow("number and text") << QByteArray("1") << QByteArray(R"("1")") << false;
        QTest::newRow("map and list") << QByteArray("{}") << QByteArray("[]") << false;
        QTest::newRow("list and null") << QByteArray("[]") << QByteArray("null") << false;
        QTest::newRow("true and 1") << QByteArray("true") << QByteArray("1") << false;
        QTest::newRow("booleans") << QByteArray("false") << QByteArray("false") << true;
        QTest::newRow("nulls") << QByteArray("null") << QByteArray("null") << true;
        QTest::newRow("texts") << QByteArray(R"("a")") << QByteArray(R"("b")") << false;
        QTest::newRow("extra key") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"b":2})") << false;
        QTest::newRow("other key, same size") << QByteArray(R"({"a":1})") << QByteArray(R"({"b":1})") << false;
        QTest::newRow("deep difference") << QByteArray(R"({"a":[{"b":{"c":[1,2,3]}}]})") << QByteArray(R"({"a":[{"b":{"c":[1,2,4]}}]})") << false;
        QTest::newRow("deep equal, shuffled") << QByteArray(R"({"a":[{"b":1,"c":{"d":2.0,"e":null}}],"f":"x"})")
                                              << QByteArray(R"({"f":"x","a":[{"c":{"e":null,"d":2},"b":1.0}]})") << true;
        QTest::newRow("list lengths") << QByteArray("[1]") << QByteArray("[1,1]") << false;
    }
    void sameJson()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(models::sameJson(parse(a), parse(b)), same);
        // Swapping the sides must not change the answer, for example when only the second map has
        // an extra key.
        QCOMPARE(models::sameJson(parse(b), parse(a)), same);
    }

    void sameJsonLargeShuffledMaps()
    {
        // Beyond a handful of keys, out-of-place keys go through an index.
        Json forward = Json::object();
        Json backward = Json::object();
        for (int i = 0; i < 100; ++i) {
            // Both maps get the keys 0 to 99, one counting up with integers and the other counting
            // down with doubles. No key stands at the same place in both, and no pair has the same
            // number kind.
            forward[std::to_string(i)] = i;
            backward[std::to_string(99 - i)] = double(99 - i);
        }
        QVERIFY(models::sameJson(forward, backward));
        // A single changed value among the hundred, 43 instead of 42, must be enough to make the
        // maps differ.
        backward["42"] = 43;
        QVERIFY(!models::sameJson(forward, backward));
    }

    // By == a NaN differs even from itself, which would make unchanged data look changed. Here the
    // same NaN is equal to itself and to a copy, but a NaN with the other sign is different.
    void sameJsonNaN()
    {
        const Json nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(models::sameJson(nan, nan));
        QVERIFY(models::sameJson(nan, Json(nan.get<double>())));
        QVERIFY(!models::sameJson(nan, Json(-std::numeric_limits<double>::quiet_NaN())));
        QVERIFY(!models::sameJson(nan, Json(1.0)));
    }
};


VELK_TEST_GUILESS_MAIN(JsonReadersTest)
#include "test_json_readers.moc"
