/*
 * Tests cacheAusText, which turns a document's text and its path into a LensCache. It covers the
 * status text for each way a document fails or succeeds. It also covers how set ids, names,
 * parameter maps, per-focal-length entries and the project list are filtered. mitSaetzen wraps set
 * elements in a minimal valid document, and ids lists the sets kept, in order.
 */
#include <zevuva/huelle/linsen_cache.h>

#include "hilfen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zevuva::huelle {
namespace {

// A valid document around the given "saetze" elements.
std::string mitSaetzen(const std::string& saetze) { return R"({"schema": 1, "saetze": [)" + saetze + "]}"; }

std::vector<std::string> ids(const LensCache& c) {
    std::vector<std::string> aus;
    for (const LensSatz& s : c.saetze) aus.push_back(s.id);
    return aus;
}

TEST(CacheAusText, StatusTellsWhyADocumentFails) {
    struct Fall {
        std::string text;
        std::string status;
    };
    // The offset counts characters read, so the unfinished 25-character document ends at 25.
    // schema must be the number 1: a string, 2, a missing key or 1.0000001 all fail, while 1.0
    // passes in a later test. saetze must be an array; an object or null counts as missing.
    const Fall faelle[] = {
        {"", "Cache ungültig: unerwartetes Ende bei Zeichen 0"},
        {R"({"schema": 1, "saetze": [)", "Cache ungültig: unerwartetes Ende bei Zeichen 25"},
        {R"([{"schema": 1, "saetze": []}])", "Cache ungültig: kein Objekt"},
        {R"("text")", "Cache ungültig: kein Objekt"},
        {R"({"saetze": []})", "Cache ungültig: schema ist nicht 1"},
        {R"({"schema": "1", "saetze": []})", "Cache ungültig: schema ist nicht 1"},
        {R"({"schema": 2, "saetze": []})", "Cache ungültig: schema ist nicht 1"},
        {R"({"schema": 1.0000001, "saetze": []})", "Cache ungültig: schema ist nicht 1"},
        // Schema is judged before the sets, and only the first "schema" counts.
        {R"({"schema": 2, "saetze": 5})", "Cache ungültig: schema ist nicht 1"},
        {R"({"schema": 2, "schema": 1, "saetze": []})", "Cache ungültig: schema ist nicht 1"},
        {R"({"schema": 1})", "Cache ungültig: saetze fehlt"},
        {R"({"schema": 1, "saetze": {}})", "Cache ungültig: saetze fehlt"},
        {R"({"schema": 1, "saetze": null})", "Cache ungültig: saetze fehlt"},
    };
    for (const Fall& f : faelle) {
        const LensCache c = cacheAusText(f.text, "/x/rudazi-ofx.json");
        EXPECT_EQ(c.status, f.status) << f.text;
        EXPECT_FALSE(c.ok) << f.text;
        // The path is recorded even when the document fails.
        EXPECT_EQ(c.pfad, "/x/rudazi-ofx.json");
    }
}

TEST(CacheAusText, FailureDiscardsEverythingParsedSoFar) {
    // The syntax error comes after a version, a project list and a valid set, yet all of them are
    // reset. A failure leaves no partial data.
    const LensCache c = cacheAusText(
        R"({"schema": 1, "abbildung_version": 4, "projekt_saetze": ["a"], "saetze": [{"id": "a"}], "x": })", "p");
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.abbildungVersion, 0);
    EXPECT_TRUE(c.saetze.empty());
    EXPECT_TRUE(c.projektSaetze.empty());
}

TEST(CacheAusText, StatusCountsSetsAndShowsTheVersion) {
    struct Fall {
        std::string text;
        std::string status;
        int version;
    };
    const std::string dreiSaetze = R"("saetze": [{"id": "a"}, {"id": "b"}, {"id": "c"}])";
    // abbildung_version is cut toward zero (2.9 → 2, -2.9 → -2) and clamped to ±1000000 (5e9 →
    // 1000000). A string counts as missing and gives 0.
    const Fall faelle[] = {
        {R"({"schema": 1, "abbildung_version": 7, )" + dreiSaetze + "}", "Cache ok (3 Sätze, Abbildung v7)", 7},
        {R"({"schema": 1.0, "abbildung_version": -2, )" + dreiSaetze + "}", "Cache ok (3 Sätze, Abbildung v-2)", -2},
        {R"({"schema": 1, "saetze": []})", "Cache ok (0 Sätze, Abbildung v0)", 0},
        {R"({"schema": 1, "abbildung_version": 2.9, "saetze": []})", "Cache ok (0 Sätze, Abbildung v2)", 2},
        {R"({"schema": 1, "abbildung_version": -2.9, "saetze": []})", "Cache ok (0 Sätze, Abbildung v-2)", -2},
        {R"({"schema": 1, "abbildung_version": 5e9, "saetze": []})", "Cache ok (0 Sätze, Abbildung v1000000)", 1000000},
        {R"({"schema": 1, "abbildung_version": -1e300, "saetze": []})", "Cache ok (0 Sätze, Abbildung v-1000000)",
         -1000000},
        {R"({"schema": 1, "abbildung_version": "3", "saetze": []})", "Cache ok (0 Sätze, Abbildung v0)", 0},
    };
    for (const Fall& f : faelle) {
        const LensCache c = cacheAusText(f.text, "p");
        EXPECT_TRUE(c.ok) << f.text;
        EXPECT_EQ(c.status, f.status) << f.text;
        EXPECT_EQ(c.abbildungVersion, f.version) << f.text;
    }
}

TEST(CacheAusText, SkipsSetsWithoutAUsableIdAndKeepsTheFirstOfEachId) {
    // Only objects with a non-empty string id become sets. Of the two "a" sets the first one,
    // named Erster, stays. "A" is kept as well, because ids compare case-sensitively. The status
    // counts only the sets kept.
    const LensCache c = cacheAusText(mitSaetzen(R"(
        {"id": "a", "name": "Erster"},
        5, "b", null, [],
        {"name": "ohne id"},
        {"id": ""},
        {"id": 7},
        {"id": ["c"]},
        {"id": "b"},
        {"id": "a", "name": "Zweiter"},
        {"id": "A"})"),
                                     "p");
    ASSERT_TRUE(c.ok) << c.status;
    EXPECT_EQ(ids(c), (std::vector<std::string>{"a", "b", "A"}));
    EXPECT_EQ(c.saetze[0].name, "Erster");
    EXPECT_EQ(c.status, "Cache ok (3 Sätze, Abbildung v0)");
}

TEST(CacheAusText, NameFallsBackToTheIdAndIsCleanedByteByByte) {
    struct Fall {
        std::string nameFeld;  // JSON text of the member, or "" for none
        std::string name;
    };
    // The JSON escapes for 0x01, 0x1f and 0x7f become spaces. Each byte that does not start a
    // well-formed sequence becomes "?", and the scan continues at the next byte. The id keeps its
    // tab; only the name copied from it is cleaned.
    const Fall faelle[] = {
        {"", "id 1"},  // the id stands in for the name and is cleaned there only
        {R"("name": "")", "id 1"},
        {R"("name": 3)", "id 1"},
        {R"("name": "Serie\tA")", "Serie A"},
        {R"("name": "a\u0001\u001fb\u007fc")", "a  b c"},
        {"\"name\": \"caf\xC3\xA9\"", "caf\xC3\xA9"},
        {"\"name\": \"caf\xE9 x\"", "caf? x"},
        {"\"name\": \"\xE2\x82\xAC \xF0\x9F\x98\x80\"", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\"name\": \"a\xE2\x82\"", "a??"},     // sequence cut off by the end
        {"\"name\": \"\xE2\x41\x42\"", "?AB"},  // broken sequence moves on one byte
        {"\"name\": \"\x80\xBF\"", "??"},       // continuation bytes at the start
        {"\"name\": \"\xC0\xAF\xC1\xBF\"", "????"},
        {"\"name\": \"\xF8\x88\x80\x80\x80\"", "?????"},
        // Overlong and surrogate forms of three and four bytes pass unchanged.
        {"\"name\": \"\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\"", "\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80"},
    };
    for (const Fall& f : faelle) {
        // The id holds a tab, so a name taken from the id shows the cleaning as "id 1".
        const std::string satz = R"({"id": "id\t1")" + (f.nameFeld.empty() ? "" : ", " + f.nameFeld) + "}";
        const LensCache c = cacheAusText(mitSaetzen(satz), "p");
        ASSERT_EQ(c.saetze.size(), 1u) << satz << " " << c.status;
        EXPECT_EQ(c.saetze[0].name, f.name) << satz;
        EXPECT_EQ(c.saetze[0].id, "id\t1");
    }
}

TEST(CacheAusText, ParameterKeepsOnlyNumbersAndTheLastDuplicate) {
    // Only number values stay: strings, null and booleans are dropped. A repeated key keeps its
    // last value, unknown keys are kept, and a parameter given as an array yields an empty map.
    const LensCache c = cacheAusText(mitSaetzen(R"(
        {"id": "a", "parameter": {"squeeze": 1.5, "squeeze": 2, "diffusion": "0.3", "schleier": null,
                                  "vignette_blenden": true, "unbekannt": -4}},
        {"id": "b", "parameter": [1, 2]})"),
                                     "p");
    ASSERT_EQ(c.saetze.size(), 2u);
    EXPECT_EQ(c.saetze[0].parameter, (LinsenWerte{{"squeeze", 2.0}, {"unbekannt", -4.0}}));
    EXPECT_TRUE(c.saetze[1].parameter.empty());
}

TEST(CacheAusText, FocalLengthEntriesAreValidatedAndSortedStably) {
    // Keys must parse fully as finite positive numbers. Zero, negative, non-numeric, suffixed,
    // empty, overflowing and NUL-bearing keys are dropped, and so is a non-object value. Entries
    // sort by focal length, and "35" and "35.0" both stay in document order, so a first-on-tie
    // pick takes "35". Inside an entry, non-numbers drop as in parameter.
    const LensCache c = cacheAusText(mitSaetzen(R"(
        {"id": "a", "parameter_je_brennweite": {
            "85": {"k": 85},
            "35": {"k": 1, "k": 2},
            "0": {"k": 0}, "-20": {"k": 0}, "abc": {"k": 0}, "35mm": {"k": 0},
            "inf": {"k": 0}, "nan": {"k": 0}, "": {"k": 0}, "1e999": {"k": 0}, "35\u0000": {"k": 0},
            "35.0": {"k": 3, "text": "x"},
            "50": {},
            "24": 5,
            "12.5": {"k": 12.5}
        }},
        {"id": "b", "parameter_je_brennweite": [{"35": {}}]})"),
                                     "p");
    ASSERT_EQ(c.saetze.size(), 2u);
    const auto& e = c.saetze[0].jeBrennweite;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].first, 12.5);
    EXPECT_EQ(e[1].first, 35.0);
    EXPECT_EQ(e[1].second, (LinsenWerte{{"k", 2.0}}));
    EXPECT_EQ(e[2].first, 35.0);
    EXPECT_EQ(e[2].second, (LinsenWerte{{"k", 3.0}}));
    EXPECT_EQ(e[3].first, 50.0);
    EXPECT_TRUE(e[3].second.empty());
    EXPECT_EQ(e[4].first, 85.0);
    EXPECT_TRUE(c.saetze[1].jeBrennweite.empty());
}

TEST(CacheAusText, FocalLengthKeysIgnoreTheProcessLocale) {
    const test::DeutscheZahlen deutsch;
    if (!deutsch.aktiv()) GTEST_SKIP() << "no locale with a decimal comma available";
    const LensCache c =
        cacheAusText(mitSaetzen(R"({"id": "a", "parameter_je_brennweite": {"27.5": {}, "27,5": {}}})"), "p");
    ASSERT_EQ(c.saetze.size(), 1u);
    ASSERT_EQ(c.saetze[0].jeBrennweite.size(), 1u);
    EXPECT_EQ(c.saetze[0].jeBrennweite[0].first, 27.5);
}

TEST(CacheAusText, ProjectSetsKeepNonEmptyStringsInOrder) {
    const LensCache c =
        cacheAusText(R"({"schema": 1, "saetze": [], "projekt_saetze": ["b", "", 3, null, "a", "b", ["c"]]})", "p");
    EXPECT_EQ(c.projektSaetze, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_TRUE(cacheAusText(R"({"schema": 1, "saetze": [], "projekt_saetze": "a"})", "p").projektSaetze.empty());
}

}  // namespace
}  // namespace zevuva::huelle
