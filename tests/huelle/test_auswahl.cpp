/*
 * Checks the lens-set picker. auswahlListe orders a LensCache's sets with the project's ids first
 * and filters them by search words. LensCache::finde looks a set up by exact id. linseFuer picks
 * the per-focal-length values nearest a requested focal length. A shared example cache is the
 * input, and results are turned back into ids for comparison.
 */
#include <zevuva/huelle/linsen_auswahl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zevuva::huelle {
namespace {

// Fills in only id and name; jeBrennweite and every other field keep their defaults.
LensSatz satz(const std::string& id, const std::string& name) {
    LensSatz s;
    s.id = id;
    s.name = name;
    return s;
}

std::vector<std::string> ids(const std::vector<const LensSatz*>& liste) {
    std::vector<std::string> aus;
    for (const LensSatz* s : liste) aus.push_back(s->id);
    return aus;
}

LensCache beispiel() {
    LensCache c;
    c.ok = true;
    c.saetze = {
        satz("kestrel", "Kestrel Anamorph 2x"),
        satz("vaskor", "Vaskor Classic Prime"),
        satz("orwin", "Orwin ANAMORPHOT Serie"),
        satz("morava", "Morava \xC3\x84ra Zoom"),      // "Ära"
        satz("linde", "Linde \xC3\xA4lter Klassik"),   // "älter"
    };
    // Lists orwin twice and an id that no set has; the expected lists below show orwin once and
    // nothing for "fehlt".
    c.projektSaetze = {"orwin", "fehlt", "vaskor", "orwin"};
    return c;
}

TEST(AuswahlListe, ProjectSetsComeFirstThenTheRestInFileOrder) {
    const LensCache c = beispiel();
    // Project ids come first in the project list's order, then the remaining sets as they stand in
    // saetze, each once.
    const std::vector<std::string> alle{"orwin", "vaskor", "kestrel", "morava", "linde"};
    EXPECT_EQ(ids(auswahlListe(c, "")), alle);
    EXPECT_EQ(ids(auswahlListe(c, " \t  ")), alle);
    // Pointers refer into the cache itself.
    EXPECT_EQ(auswahlListe(c, "")[0], &c.saetze[2]);
    EXPECT_TRUE(auswahlListe(LensCache{}, "").empty());
    EXPECT_TRUE(auswahlListe(LensCache{}, "x").empty());
}

TEST(AuswahlListe, EveryWordMustOccurInTheName) {
    const LensCache c = beispiel();
    struct Fall {
        const char* suche;
        std::vector<std::string> ids;
    };
    // The expected ids follow the same project-first order after filtering: for "anamorph", orwin
    // comes before kestrel. Words split on spaces and tabs, and a word may be part of a longer
    // word in the name, as "amorp" shows.
    const Fall faelle[] = {
        {"anamorph", {"orwin", "kestrel"}},
        {"SERIE anamorph", {"orwin"}},
        {"anamorph\t2X", {"kestrel"}},
        {"  prime   classic ", {"vaskor"}},
        {"amorp", {"orwin", "kestrel"}},
        {"anamorph zoom", {}},
        {"kestrel-", {}},  // ids are never searched
        {"vaskor", {"vaskor"}},
        // Only ASCII letters fold; umlauts match in their own case.
        {"\xC3\x84ra", {"morava"}},
        {"\xC3\xA4ra", {}},
        {"\xC3\xA4lter", {"linde"}},
        {"\xC3\x84LTER", {}},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(ids(auswahlListe(c, f.suche)), f.ids) << f.suche;
    }
}

TEST(LensCacheFinde, MatchesIdsExactly) {
    const LensCache c = beispiel();
    EXPECT_EQ(c.finde("vaskor"), &c.saetze[1]);
    EXPECT_EQ(c.finde("Vaskor"), nullptr);
    EXPECT_EQ(c.finde(""), nullptr);
    EXPECT_EQ(LensCache{}.finde("vaskor"), nullptr);
}

TEST(LinseFuer, ChoosesTheNearestEntryAndTheEarlierOnATie) {
    LensSatz s = satz("s", "S");
    s.jeBrennweite = {{35.0, {{"k", 1}}}, {35.0, {{"k", 2}}}, {50.0, {{"k", 3}}}, {85.0, {{"k", 4}}}};
    struct Fall {
        double brennweite;
        double gewaehlt;
        double k;
    };
    // The entries are at 35, 35, 50 and 85. At 42.5 both 35 and 50 are 7.5 away, and the earlier
    // 35 with k 1 wins; 43 is 7 from 50 and 8 from 35. Values outside the range, negative ones
    // included, take the outermost entry.
    const Fall faelle[] = {
        {42.5, 35.0, 1}, {43.0, 50.0, 3}, {10.0, 35.0, 1},  {200.0, 85.0, 4},
        {35.0, 35.0, 1}, {67.5, 50.0, 3}, {-5.0, 35.0, 1},  {1e6, 85.0, 4},
    };
    for (const Fall& f : faelle) {
        double gewaehlt = -1.0;
        const LinsenWerte* werte = linseFuer(s, f.brennweite, &gewaehlt);
        ASSERT_NE(werte, nullptr) << f.brennweite;
        EXPECT_EQ(gewaehlt, f.gewaehlt) << f.brennweite;
        EXPECT_EQ(werte->at("k"), f.k) << f.brennweite;
    }
    // The out-pointer may be null. 60 is 10 from 50 and 25 from 85, so the result is the address
    // of the third entry's values inside the set.
    EXPECT_EQ(linseFuer(s, 60.0, nullptr), &s.jeBrennweite[2].second);
}

TEST(LinseFuer, UnusableRequestsReturnNullAndLeaveTheChoiceAlone) {
    LensSatz mit = satz("s", "S");
    mit.jeBrennweite = {{35.0, {}}};
    const LensSatz ohne = satz("t", "T");
    for (const double f : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        double gewaehlt = -1.0;
        // NaN and both infinities give null even though the set has an entry, and the -1 sentinel
        // stays unwritten.
        EXPECT_EQ(linseFuer(mit, f, &gewaehlt), nullptr);
        EXPECT_EQ(gewaehlt, -1.0);
    }
    double gewaehlt = -1.0;
    EXPECT_EQ(linseFuer(ohne, 35.0, &gewaehlt), nullptr);
    EXPECT_EQ(gewaehlt, -1.0);
}

}  // namespace
}  // namespace zevuva::huelle
