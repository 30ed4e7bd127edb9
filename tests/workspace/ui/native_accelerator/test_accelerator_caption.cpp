/*
 * Feeds JSON labels to NativeAcceleratorCaption::read and checks that a well-formed one yields a
 * side, a sign and a display text, while one that breaks a rule yields nothing. read_data() lists
 * the labels through two lambdas, one for accepted and one for rejected rows, and read() runs once
 * per row. The rejected rows mostly change a single detail, so together they mark out how strict
 * the format is.
 */
#include "workspace/ui/native_accelerator/native_accelerator.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace velk::ui;
using velk::Json;

namespace {

// Takes Json instead of strings so that rows can put a number, a list or null where text belongs.
Json label(const Json& key, const Json& type, const Json& text)
{
    return Json{{"key", key}, {"type", type}, {"text", text}, {"points", Json::array()}};
}

// Json strings hold UTF-8, so the UTF-16 literals with special characters are converted first.
std::string utf8(const char16_t* text)
{
    return QString::fromUtf16(text).toStdString();
}

} // namespace

Q_DECLARE_METATYPE(Json)

class TestAcceleratorCaption : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<Json>("label");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("bullish");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("text");
        const auto caption = [](const char* name, const Json& label, bool bullish, const char* sign,
                                const char16_t* text) {
            QTest::newRow(name) << label << true << bullish << QString::fromLatin1(sign) << QString::fromUtf16(text);
        };
        // The last three columns are only fillers, since read() stops after the found check for
        // these rows.
        const auto none = [](const char* name, const Json& label) {
            QTest::newRow(name) << label << false << false << QString() << QString();
        };

        // The first line gives side and sign, the second the delta and the third the ratio. "D:"
        // is shown as a delta sign, "x" as a multiplication sign, and the parts are joined by a
        // middle dot.
        caption("bearish with ratio", label("tolvernBearZel:3", "arrow_down", "BeZel-\nD:-850\nR:3x"), false, "-",
                u"\u0394 -850  \u00B7  R 3\u00D7");
        caption("delta sign and blanks", label("tolvernBullZel:1", "arrow_up", utf8(u"BuZel+\n\u03942.4M")), true,
                "+", u"\u0394 2.4M");
        // Blanks after the delta sign collapse to one in the text, whereas a blank after "D:"
        // rejects the label, as a later row shows.
        caption("delta with blanks", label("tolvernBullZel:1", "arrow_up", utf8(u"BuZel+\n\u0394  350")), true, "+",
                u"\u0394 350");
        caption("delta as written", label("tolvernBullZel:7", "arrow_up", "BuZel+\nD:+1.2K"), true, "+",
                u"\u0394 +1.2K");
        // In the third line a second ratio follows after a blank: "D:1.8x" there is shown as a
        // ratio with its own mark, not as another delta.
        caption("both ratios", label("tolvernBullZel:7", "arrow_up", "BuZel+\nD:+1.2K\nR:2.5x D:1.8x"), true, "+",
                u"\u0394 +1.2K  \u00B7  R 2.5\u00D7  \u00B7  \u0394r 1.8\u00D7");
        // Only the first line has to agree with the arrow, not the key.
        caption("key names the other side", label("tolvernBullZel:9", "arrow_down", "BeZel-\nD:-12"), false, "-",
                u"\u0394 -12");
        // The sign is independent of the side: the label is bearish by its first line and arrow,
        // yet keeps its plus.
        caption("sign against the arrow", label("tolvernBearZel:9", "arrow_down", "BeZel+\nD:5"), false, "+",
                u"\u0394 5");

        // The key's prefix is matched with its case and only at the start.
        none("key in lower case", label("tolvernbullzel:1", "arrow_up", "BuZel+\nD:1"));
        none("prefix not at the start", label("xtolvernBullZel:1", "arrow_up", "BuZel+\nD:1"));
        none("ordinary label", label("poc:1", "text", "POC"));
        // Built by hand, because label() writes all the fields.
        none("missing key", Json{{"type", "arrow_up"}, {"text", "BuZel+\nD:1"}});
        none("missing text", Json{{"key", "tolvernBullZel:1"}, {"type", "arrow_up"}});
        none("other type", label("tolvernBullZel:1", "arrow", "BuZel+\nD:1"));
        none("type with a blank", label("tolvernBullZel:1", "arrow_up ", "BuZel+\nD:1"));
        // Key and first line agree with each other here, but the arrow contradicts the first line,
        // and that alone rejects the label.
        none("bull line under arrow down", label("tolvernBullZel:1", "arrow_down", "BuZel+\nD:1"));
        none("bear line under arrow up", label("tolvernBearZel:1", "arrow_up", "BeZel+\nD:1"));
        none("signal without sign", label("tolvernBullZel:1", "arrow_up", "BuZel\nD:1"));
        none("signal with two signs", label("tolvernBullZel:1", "arrow_up", "BuZel++\nD:1"));
        // Two or three lines are accepted. A line feed at the end counts as starting another line,
        // so it makes a fourth, empty line after a ratio and an empty third line after a delta.
        none("one line", label("tolvernBullZel:1", "arrow_up", "BuZel+"));
        none("four lines", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\nR:2x\nR:2x"));
        none("trailing line feed", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\nR:2x\n"));
        // Carriage returns are not stripped, so text with Windows line ends is rejected.
        none("carriage return", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:-850\r"));
        none("carriage return after signal", label("tolvernBullZel:1", "arrow_up", "BuZel+\r\nD:-850"));
        none("blank after D:", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD: 350"));
        none("unreadable delta", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1.2.3"));
        none("delta unit in lower case", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:12k"));
        // These are the digits 350 in Arabic-Indic script; a check for Unicode digits would accept
        // them, so only 0 to 9 may count.
        none("other script's digits", label("tolvernBullZel:1", "arrow_up", utf8(u"BuZel+\nD:\u0663\u0665\u0660")));
        none("ratio without x", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\nR:2.5"));
        none("blank inside R:", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\nR: 2x"));
        none("second ratio without x", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\nR:2x D:1.8"));
        none("empty third line", label("tolvernBullZel:1", "arrow_up", "BuZel+\nD:1\n"));
        // Whatever JSON kinds arrive, nothing throws.
        none("key a number", label(12, "arrow_up", "BuZel+\nD:1"));
        // The list holds a valid key, so a reader that turned it into text or took its first
        // element would go wrong.
        none("key a list", label(Json::array({"tolvernBullZel:1"}), "arrow_up", "BuZel+\nD:1"));
        none("type a list", label("tolvernBullZel:1", Json::array({"arrow_up"}), "BuZel+\nD:1"));
        none("type null", label("tolvernBullZel:1", nullptr, "BuZel+\nD:1"));
        // The double braces make an object with one member, not a list of two strings.
        none("text an object", label("tolvernBullZel:1", "arrow_up", Json{{"BuZel+", "D:1"}}));
        none("text a number", label("tolvernBullZel:1", "arrow_up", 5));
        none("label a list", Json::array({"tolvernBullZel:1", "arrow_up", "BuZel+\nD:1"}));
        none("label a text", Json("tolvernBullZel:1"));
        none("label null", Json());
    }

    void read()
    {
        QFETCH(Json, label);
        QFETCH(bool, found);
        const std::optional<NativeAcceleratorCaption> caption = NativeAcceleratorCaption::read(label);
        // Stops the test on a mismatch, so the caption is dereferenced below only when it holds a
        // value.
        QCOMPARE(caption.has_value(), found);
        if (!found)
            return;
        QFETCH(bool, bullish);
        QFETCH(QString, sign);
        QFETCH(QString, text);
        QCOMPARE(caption->bullish, bullish);
        QCOMPARE(caption->sign, sign);
        QCOMPARE(caption->text, text);
    }
};

VELK_TEST_GUILESS_MAIN(TestAcceleratorCaption)
#include "test_accelerator_caption.moc"
