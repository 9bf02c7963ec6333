// Choosing the CPU path: names, ZEVUVA_CPU, and the fall back when a path
// cannot run here.
#include "render/pfad.h"

#include <gtest/gtest.h>

#include <string>

namespace zevuva::detail {
namespace {

TEST(Pfad, NamesRoundTripAndUnknownOnesAreRefused) {
    for (Pfad p : kPfade) EXPECT_EQ(pfadAusName(pfadName(p)), p);
    for (const char* name : {"", "AVX2", "sse2", "avx", "baseline "}) EXPECT_FALSE(pfadAusName(name)) << name;
}

TEST(Pfad, BaselineAlwaysRuns) {
    EXPECT_TRUE(pfadLaeuft(Pfad::Basis));
    std::string hinweis = "alt";
    EXPECT_EQ(pfadFuer(Pfad::Basis, &hinweis), Pfad::Basis);
    EXPECT_TRUE(hinweis.empty());
}

// A wish is granted when its path runs; otherwise the widest path below it
// that runs takes over, and the notice names both.
TEST(Pfad, ForcedPathFallsBackWithANotice) {
    for (Pfad wunsch : kPfade) {
        std::string hinweis;
        const Pfad p = pfadAusUmgebung(pfadName(wunsch), &hinweis);
        EXPECT_TRUE(pfadLaeuft(p));
        EXPECT_LE(static_cast<int>(p), static_cast<int>(wunsch));
        if (pfadLaeuft(wunsch)) {
            EXPECT_EQ(p, wunsch);
            EXPECT_TRUE(hinweis.empty()) << hinweis;
        } else {
            EXPECT_NE(hinweis.find(std::string("ZEVUVA_CPU=") + pfadName(wunsch)), std::string::npos) << hinweis;
            EXPECT_NE(hinweis.find(std::string("Pfad ") + pfadName(p)), std::string::npos) << hinweis;
        }
    }
}

TEST(Pfad, WithoutAWishTheWidestPathThatRunsIsTaken) {
    Pfad breitester = Pfad::Basis;
    for (Pfad p : kPfade) {
        if (pfadLaeuft(p)) breitester = p;
    }
    std::string hinweis;
    EXPECT_EQ(pfadAusUmgebung(nullptr, &hinweis), breitester);
    EXPECT_EQ(pfadAusUmgebung("", &hinweis), breitester);
    EXPECT_TRUE(hinweis.empty());
    EXPECT_EQ(pfadAusUmgebung("avx3", &hinweis), breitester);
    EXPECT_NE(hinweis.find("ZEVUVA_CPU=avx3 ist unbekannt"), std::string::npos) << hinweis;
}

#if defined(ZEVUVA_PFADE_X86)
// A CPU with AVX2 that the dispatch kept on the baseline would leave the
// speed on the table unnoticed.
TEST(Pfad, TheAvx2PathRunsWhereTheCpuHasAvx2) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA here";
    EXPECT_TRUE(pfadLaeuft(Pfad::Avx2));
}
#endif

}  // namespace
}  // namespace zevuva::detail
