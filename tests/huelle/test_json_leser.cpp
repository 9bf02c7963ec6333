/*
 * Checks the JSON reader behind Leser::dokument: exact error messages, number conversion, string
 * escape decoding and the order of the value tree it builds. Each case builds a fresh Leser
 * through lies, so no reader state carries over between cases. Error cases compare the whole
 * message, a German description followed by the byte offset where the reader stopped, so a shifted
 * offset fails a case just as a changed text does. The nesting cases fix the depth limit: 33
 * nested containers parse, and any value one level deeper fails at its first byte.
 */
#include "json_leser.h"

#include "hilfen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace zevuva::huelle {
namespace {

// Reads text as one whole document. The "{} x" and "truex" cases show that bytes after the value
// make it throw.
Wert lies(const std::string& text) {
    Leser leser(text);
    return leser.dokument();
}

// The reader's message for `text`, or "" when it parses.
std::string fehlerVon(const std::string& text) {
    // Only std::runtime_error is caught. Any other exception leaves the helper and fails the test
    // instead of passing for a message.
    try {
        lies(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Wraps innen in tiefe brackets, so the first byte of innen sits at offset tiefe. For example,
// verschachtelt(2, "1") is "[[1]]" with the 1 at offset 2.
std::string verschachtelt(int tiefe, const std::string& innen) {
    return std::string(tiefe, '[') + innen + std::string(tiefe, ']');
}

TEST(JsonLeser, EveryErrorNamesItsMessageAndBytePosition) {
    struct Fall {
        std::string text;
        std::string meldung;
    };
    const Fall faelle[] = {
        {"", "unerwartetes Ende bei Zeichen 0"},
        {"  ", "unerwartetes Ende bei Zeichen 2"},
        {"[1,", "unerwartetes Ende bei Zeichen 3"},
        {"{} x", "Zeichen nach dem Ende bei Zeichen 3"},
        {"truex", "Zeichen nach dem Ende bei Zeichen 4"},
        {"nul", "unerwartetes Zeichen bei Zeichen 0"},
        {"+1", "unerwartetes Zeichen bei Zeichen 0"},
        {".5", "unerwartetes Zeichen bei Zeichen 0"},
        {"[1,]", "unerwartetes Zeichen bei Zeichen 3"},
        {"[1 2]", "',' oder ']' erwartet bei Zeichen 3"},
        {"[1", "',' oder ']' erwartet bei Zeichen 2"},
        {"{\"a\":1,}", "Schlüssel erwartet bei Zeichen 7"},
        {"{a:1}", "Schlüssel erwartet bei Zeichen 1"},
        {"{\"a\":1,", "Schlüssel erwartet bei Zeichen 7"},
        {"{\"a\" 1}", "':' erwartet bei Zeichen 5"},
        {"{\"a\"", "':' erwartet bei Zeichen 4"},
        {"{\"a\":1 \"b\":2}", "',' oder '}' erwartet bei Zeichen 7"},
        {"{\"a\":1", "',' oder '}' erwartet bei Zeichen 6"},
        {"01", "führende Null bei Zeichen 1"},
        {"-00", "führende Null bei Zeichen 2"},
        {"-", "Ziffer erwartet bei Zeichen 1"},
        {"-x", "Ziffer erwartet bei Zeichen 1"},
        {"1.", "Ziffer erwartet bei Zeichen 2"},
        {"1.e5", "Ziffer erwartet bei Zeichen 2"},
        {"1e", "Ziffer erwartet bei Zeichen 2"},
        {"1e+", "Ziffer erwartet bei Zeichen 3"},
        {"1e400", "ungültige Zahl bei Zeichen 5"},
        {"[-1e400]", "ungültige Zahl bei Zeichen 7"},
        {"\"abc", "Text nicht abgeschlossen bei Zeichen 4"},
        {"\"a\\", "Text nicht abgeschlossen bei Zeichen 3"},
        {"\"a\tb\"", "Steuerzeichen im Text bei Zeichen 3"},
        {std::string("\"a\0\"", 4), "Steuerzeichen im Text bei Zeichen 3"},
        {"\"\\x\"", "unbekanntes Escape bei Zeichen 3"},
        {"\"\\U0041\"", "unbekanntes Escape bei Zeichen 3"},
        {"\"\\u12\"", "\\u unvollständig bei Zeichen 3"},
        {"\"\\u12G4\"", "\\u mit Nicht-Hex bei Zeichen 6"},
        {"\"\\uDC00\"", "einzelnes Surrogat bei Zeichen 7"},
        {"\"\\uD83Dx\"", "einzelnes Surrogat bei Zeichen 7"},
        {"\"\\uD83D\\n\"", "einzelnes Surrogat bei Zeichen 7"},
        {"\"\\uD83D\\u0041\"", "ungültiges Surrogat bei Zeichen 13"},
        {"\"\\uD83D\\uD83D\"", "ungültiges Surrogat bei Zeichen 13"},
        {"\"\\uD83D\\u00\"", "\\u unvollständig bei Zeichen 9"},
        {verschachtelt(34, ""), "zu tief verschachtelt bei Zeichen 33"},
        {verschachtelt(33, "1"), "zu tief verschachtelt bei Zeichen 33"},
        // Inside an object the depth check comes before the value's blanks.
        {verschachtelt(32, "{\"a\": 1}"), "zu tief verschachtelt bei Zeichen 37"},
    };
    // Each failure prints its text, so a failing case can be told apart from the others.
    for (const Fall& f : faelle) {
        EXPECT_EQ(fehlerVon(f.text), f.meldung) << "text: " << f.text;
    }
}

TEST(JsonLeser, DeepNestingStopsAtTheLimitWithoutRecursingFurther) {
    // 33 brackets are the deepest accepted nesting, and the innermost list stays empty.
    EXPECT_EQ(fehlerVon(verschachtelt(33, "")), "");
    // One more container inside fails at its own opening byte, offset 33.
    EXPECT_EQ(fehlerVon(verschachtelt(33, "{}")), "zu tief verschachtelt bei Zeichen 33");
    // A huge nesting depth fails at the limit instead of exhausting the stack.
    EXPECT_EQ(fehlerVon(std::string(1'000'000, '[')), "zu tief verschachtelt bei Zeichen 33");

    // Walks down through the first elements to the empty innermost list. 33 lists give 32 steps,
    // so every level was built and none was dropped.
    Wert w = lies(verschachtelt(33, ""));
    int tiefe = 0;
    for (const Wert* p = &w; !p->liste.empty(); p = &p->liste.front()) ++tiefe;
    EXPECT_EQ(tiefe, 32);
}

TEST(JsonLeser, NumbersFollowTheGrammarAndConvertExactly) {
    struct Fall {
        const char* text;
        double wert;
    };
    // 1e-400 underflows to zero and is accepted, unlike 1e400, which the error table rejects. The
    // last case is the largest finite double and must come back exactly.
    const Fall faelle[] = {
        {"0", 0.0},          {"7", 7.0},        {"-12.25", -12.25}, {"1.5e2", 150.0},
        {"1E-2", 0.01},      {"2e+3", 2000.0},  {"0.5", 0.5},       {"1e-400", 0.0},
        {" 42 \r\n\t", 42.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const Fall& f : faelle) {
        const Wert w = lies(f.text);
        EXPECT_EQ(w.art, WertArt::Zahl) << f.text;
        // Exact equality rather than a tolerance, so each conversion must produce the correctly
        // rounded double.
        EXPECT_EQ(w.zahlWert, f.wert) << f.text;
    }
    const Wert minusNull = lies("-0");
    // -0 compares equal to 0.0, so the sign bit is checked separately below.
    EXPECT_EQ(minusNull.zahlWert, 0.0);
    EXPECT_TRUE(std::signbit(minusNull.zahlWert));
    // Subnormal results are kept rather than rejected.
    const Wert klein = lies("4e-320");
    // 4e-320 lies below the smallest normal double (about 2.2e-308), so these bounds show that a
    // subnormal value came through.
    EXPECT_GT(klein.zahlWert, 0.0);
    EXPECT_LT(klein.zahlWert, 1e-310);
}

TEST(JsonLeser, NumbersIgnoreTheProcessLocale) {
    const test::DeutscheZahlen deutsch;
    // When deutsch reports that it is inactive, the test is skipped, so hosts without a
    // decimal-comma locale check nothing here.
    if (!deutsch.aktiv()) GTEST_SKIP() << "no locale with a decimal comma available";
    EXPECT_EQ(lies("2.5").zahlWert, 2.5);
    EXPECT_EQ(lies("-1.25e1").zahlWert, -12.5);
}

TEST(JsonLeser, StringsDecodeEscapesToUtf8Bytes) {
    struct Fall {
        std::string text;
        std::string bytes;
    };
    const Fall faelle[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        // Raw bytes from 0x7F up are copied without UTF-8 validation.
        {"\"\x7F\xE9\xFF\"", "\x7F\xE9\xFF"},
        {R"("")", ""},
    };
    for (const Fall& f : faelle) {
        const Wert w = lies(f.text);
        EXPECT_EQ(w.art, WertArt::Text) << f.text;
        EXPECT_EQ(w.textWert, f.bytes) << f.text;
    }
}

TEST(JsonLeser, BuildsTheTreeInDocumentOrder) {
    // The key "a" appears twice. Both fields are kept in document order, and feld returns the
    // first one, the list.
    const Wert w = lies(R"( {"a": [true, false, null, "x", {}], "b": {"c": -1}, "a": 2} )");
    ASSERT_EQ(w.art, WertArt::Objekt);
    ASSERT_EQ(w.felder.size(), 3u);
    EXPECT_EQ(w.felder[0].schluessel, "a");
    EXPECT_EQ(w.felder[1].schluessel, "b");
    EXPECT_EQ(w.felder[2].schluessel, "a");
    EXPECT_EQ(w.felder[2].wert.zahlWert, 2.0);

    const Wert* a = w.feld("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->art, WertArt::Liste);
    ASSERT_EQ(a->liste.size(), 5u);
    EXPECT_EQ(a->liste[0].art, WertArt::Bool);
    EXPECT_TRUE(a->liste[0].wahr);
    EXPECT_EQ(a->liste[1].art, WertArt::Bool);
    EXPECT_FALSE(a->liste[1].wahr);
    EXPECT_EQ(a->liste[2].art, WertArt::Null);
    EXPECT_EQ(a->liste[3].textWert, "x");
    EXPECT_EQ(a->liste[4].art, WertArt::Objekt);
    EXPECT_TRUE(a->liste[4].felder.empty());

    const Wert* c = w.feld("b") ? w.feld("b")->feld("c") : nullptr;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->zahlWert, -1.0);
}

TEST(JsonLeser, FeldFindsOnlyExactKeysOfObjects) {
    const Wert w = lies(R"({"a": 1, "A": 2, "a\u0000b": 3})");
    EXPECT_EQ(w.feld("A")->zahlWert, 2.0);
    EXPECT_EQ(w.feld("b"), nullptr);
    EXPECT_EQ(w.feld(""), nullptr);
    // On non-objects feld returns nullptr, even for a list that holds the string "a".
    for (const char* keinObjekt : {R"(["a"])", R"("a")", "null", "1"}) {
        EXPECT_EQ(lies(keinObjekt).feld("a"), nullptr) << keinObjekt;
    }
}

}  // namespace
}  // namespace zevuva::huelle
