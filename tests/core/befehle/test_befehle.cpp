// No instruction beyond the x86-64 baseline outside the code of the wider
// CPU paths, in the core library and in the built bundle: a stray AVX
// instruction there would stop a host on an older CPU. The wider paths'
// code lies between the markers zevuva_pfad_anfang and zevuva_pfad_ende
// (core/pfad.ld); objdump and nm from binutils read the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string ausgabe(const std::string& befehl) {
    std::string text;
    FILE* f = popen(befehl.c_str(), "r");
    if (f == nullptr) return text;
    char puffer[1 << 16];
    size_t n;
    while ((n = fread(puffer, 1, sizeof puffer, f)) > 0) text.append(puffer, n);
    EXPECT_EQ(pclose(f), 0) << befehl;
    return text;
}

// Instructions of SSE3 and later, BMI, LZCNT, POPCNT and MOVBE, without
// operand-size suffix. Anything VEX or EVEX encoded begins with "v".
const std::set<std::string>& ueberBasis() {
    static const std::set<std::string> s = {
        "addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup", "movshdup", "movsldup",
        "fisttp", "pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd",
        "phsubsw", "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw", "psignd", "blendpd", "blendps",
        "blendvpd", "blendvps", "dppd", "dpps", "extractps", "insertps", "movntdqa", "mpsadbw", "packusdw",
        "pblendvb", "pblendw", "pcmpeqq", "pextrb", "pextrd", "pextrq", "pinsrb", "pinsrd", "pinsrq", "pmaxsb",
        "pmaxsd", "pmaxud", "pmaxuw", "pminsb", "pminsd", "pminud", "pminuw", "pmuldq", "pmulld", "ptest",
        "roundpd", "roundps", "roundsd", "roundss", "phminposuw", "crc32", "pcmpestri", "pcmpestrm", "pcmpistri",
        "pcmpistrm", "pcmpgtq", "popcnt", "lzcnt", "tzcnt", "andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi",
        "mulx", "pdep", "pext", "rorx", "sarx", "shlx", "shrx", "movbe"};
    return s;
}

// ymm, zmm or a mask register among the operands.
bool breiteRegister(const std::string& operanden) {
    if (operanden.find("%ymm") != std::string::npos || operanden.find("%zmm") != std::string::npos) return true;
    for (size_t i = operanden.find("%k"); i != std::string::npos; i = operanden.find("%k", i + 1)) {
        const char z = i + 2 < operanden.size() ? operanden[i + 2] : ' ';
        const char n = i + 3 < operanden.size() ? operanden[i + 3] : ' ';
        if (z >= '0' && z <= '7' && !std::isalnum(static_cast<unsigned char>(n))) return true;
    }
    return false;
}

bool jenseitsDerBasis(const std::string& name, const std::string& operanden) {
    if (breiteRegister(operanden)) return true;
    if (name.size() > 1 && name[0] == 'v' && name != "verr" && name != "verw") return true;
    if (name.rfind("pmovsx", 0) == 0 || name.rfind("pmovzx", 0) == 0) return true;
    const auto& s = ueberBasis();
    return s.count(name) > 0 || (name.size() > 1 && s.count(name.substr(0, name.size() - 1)) > 0);
}

struct Befund {
    int breitBefehle = 0;                // beyond the baseline, inside the wider paths
    std::map<std::string, int> fremde;   // beyond the baseline elsewhere: "function: instruction"
};

// Address ranges [anfang, ende) of the wider paths' code from the markers.
std::vector<std::pair<uint64_t, uint64_t>> bereiche(const std::string& datei) {
    std::vector<uint64_t> anfang, ende;
    std::istringstream in(ausgabe("nm --defined-only '" + datei + "'"));
    std::string zeile;
    while (std::getline(in, zeile)) {
        std::istringstream z(zeile);
        std::string adresse, art, name;
        if (!(z >> adresse >> art >> name)) continue;
        if (name == "zevuva_pfad_anfang") anfang.push_back(std::stoull(adresse, nullptr, 16));
        if (name == "zevuva_pfad_ende") ende.push_back(std::stoull(adresse, nullptr, 16));
    }
    std::sort(anfang.begin(), anfang.end());
    std::sort(ende.begin(), ende.end());
    std::vector<std::pair<uint64_t, uint64_t>> b;
    for (size_t i = 0; i < std::min(anfang.size(), ende.size()); ++i) b.emplace_back(anfang[i], ende[i]);
    EXPECT_EQ(anfang.size(), ende.size());
    return b;
}

// In a linked file the ranges mark the wider paths; in an archive, whose
// members each start at address 0, their section does.
Befund pruefen(const std::string& datei, bool archiv) {
    const auto b = archiv ? std::vector<std::pair<uint64_t, uint64_t>>{} : bereiche(datei);
    Befund befund;
    std::istringstream in(ausgabe("objdump -d -w --no-show-raw-insn '" + datei + "'"));
    std::string zeile, abschnitt, name;
    while (std::getline(in, zeile)) {
        const auto ersteZiffer = zeile.find_first_not_of(" \t");
        const auto doppelpunkt = zeile.find(':');
        if (zeile.rfind("Disassembly of section ", 0) == 0) {
            abschnitt = zeile.substr(23, zeile.size() - 24);
        } else if (zeile.size() > 2 && zeile.back() == ':' && zeile[zeile.size() - 2] == '>' &&
                   zeile.find(" <") != std::string::npos) {
            // "0000000000001234 <name>:"
            const auto auf = zeile.find(" <");
            name = zeile.substr(auf + 2, zeile.size() - auf - 4);
        } else if (ersteZiffer != std::string::npos && ersteZiffer > 0 && doppelpunkt != std::string::npos &&
                   doppelpunkt > ersteZiffer &&
                   zeile.find_first_not_of("0123456789abcdef", ersteZiffer) == doppelpunkt) {
            // "    1234:\tmnemonic operands"
            std::istringstream rest(zeile.substr(doppelpunkt + 1));
            std::string mnemonik, operanden;
            if (!(rest >> mnemonik)) continue;
            std::getline(rest >> std::ws, operanden);
            // Prefixes such as "rep", "lock", "notrack" or "bnd" stand before the instruction.
            for (const char* praefix : {"rep", "repz", "repnz", "lock", "notrack", "bnd", "data16", "cs", "ds"}) {
                if (mnemonik == praefix) {
                    std::istringstream danach(operanden);
                    danach >> mnemonik;
                    std::getline(danach >> std::ws, operanden);
                }
            }
            if (!jenseitsDerBasis(mnemonik, operanden)) continue;
            const uint64_t adresse = std::stoull(zeile.substr(ersteZiffer, doppelpunkt - ersteZiffer), nullptr, 16);
            const bool breiterPfad =
                archiv ? abschnitt == ".text.zevuva_pfad"
                       : std::any_of(b.begin(), b.end(), [&](auto r) { return adresse >= r.first && adresse < r.second; });
            if (breiterPfad) {
                ++befund.breitBefehle;
            } else {
                ++befund.fremde[name + ": " + mnemonik + " " + operanden.substr(0, operanden.find(' '))];
            }
        }
    }
    return befund;
}

void erwarteNurImBreitenPfad(const Befund& b, const std::string& datei) {
    // The check sees the wider paths' AVX code, so it would see a stray instruction too.
    EXPECT_GT(b.breitBefehle, 1000) << datei;
    int gezeigt = 0;
    for (const auto& [wo, anzahl] : b.fremde) {
        if (++gezeigt > 40) break;
        ADD_FAILURE() << datei << ": " << wo << " (" << anzahl << "x)";
    }
}

TEST(Befehle, CoreLibraryKeepsWideInstructionsInsideTheWiderPaths) {
    erwarteNurImBreitenPfad(pruefen(ZEVUVA_KERN_BIBLIOTHEK, true), ZEVUVA_KERN_BIBLIOTHEK);
}

TEST(Befehle, BundleKeepsWideInstructionsInsideTheWiderPaths) {
    EXPECT_EQ(bereiche(ZEVUVA_LOOK_BINARY).size(), 2u) << "one range per wider path: avx2 and avx512";
    erwarteNurImBreitenPfad(pruefen(ZEVUVA_LOOK_BINARY, false), ZEVUVA_LOOK_BINARY);
}

// The check itself: it flags what it must and passes the baseline.
TEST(Befehle, RecognisesInstructionsBeyondTheBaseline) {
    const std::pair<const char*, const char*> jenseits[] = {
        {"vmovss", "%xmm0,%xmm1,%xmm2"}, {"addps", "%ymm0,%ymm1"}, {"kmovw", "%k1,%eax"},  {"vfmadd231pd", "%xmm1"},
        {"pshufb", "%xmm1,%xmm0"},        {"popcntq", "%rax,%rdx"}, {"blendvps", "%xmm0"},   {"pmovzxbd", "%xmm1,%xmm2"},
        {"shlxq", "%rax,%rbx,%rcx"},      {"tzcntl", "%eax,%edx"}};
    for (const auto& [name, operanden] : jenseits) EXPECT_TRUE(jenseitsDerBasis(name, operanden)) << name;
    const std::pair<const char*, const char*> basis[] = {
        {"movaps", "%xmm0,%xmm1"}, {"pshufd", "$0x1b,%xmm0,%xmm1"}, {"cvttsd2si", "%xmm0,%eax"},
        {"pextrw", "$0x1,%xmm0,%eax"}, {"sqrtsd", "%xmm0,%xmm0"}, {"mulpd", "%xmm1,%xmm0"}, {"bsf", "%eax,%edx"}};
    for (const auto& [name, operanden] : basis) EXPECT_FALSE(jenseitsDerBasis(name, operanden)) << name;
}

}  // namespace
