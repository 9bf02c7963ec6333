// The kernel source stays in the portable subset of Metal Shading Language
// (docs/metal.md), its bindings agree with the table the stand-in calls it
// by, and the embedded text is the file's.
#include "kerne.h"
#include "kerne_ersatz.h"

#include "render/rauschen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zevuva::metal {
namespace {

// Reads the file's bytes unchanged, in binary mode without newline conversion.
std::string lies(const char* pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The token's text and the line it starts on, counting from 1.
struct Token {
    std::string text;
    int zeile;
};

// Tokens without comments; preprocessor lines come as one token each.
std::vector<Token> zerlegen(const std::string& t) {
    // A hand-written scanner. Names, numbers, "[[", "]]", "::" and string literals become single
    // tokens; any other non-space character becomes a one-character token.
    std::vector<Token> v;
    int zeile = 1;
    size_t i = 0;
    // Set again at each newline and cleared by the first token, so a '#' counts as a directive
    // only when nothing but whitespace comes before it on the line.
    bool zeilenAnfang = true;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\n') {
            ++zeile;
            ++i;
            zeilenAnfang = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Jumps to the newline, which the next pass counts. A comment on the last line ends the
        // scan.
        if (t.compare(i, 2, "//") == 0) {
            i = t.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (t.compare(i, 2, "/*") == 0) {
            const size_t e = t.find("*/", i);
            // Counts the newlines inside the block comment so tokens after it keep correct line
            // numbers. An unterminated comment runs to the end of the text.
            zeile += static_cast<int>(std::count(t.begin() + long(i), t.begin() + long(std::min(e, t.size())), '\n'));
            i = e == std::string::npos ? t.size() : e + 2;
            continue;
        }
        // The whole directive line becomes one token, such as "#include <metal_stdlib>", which
        // verstoesse compares verbatim. i stops at the newline so it is still counted.
        if (c == '#' && zeilenAnfang) {
            const size_t e = t.find('\n', i);
            v.push_back({t.substr(i, e - i), zeile});
            i = e == std::string::npos ? t.size() : e;
            continue;
        }
        zeilenAnfang = false;
        // Default for punctuation: a single-character token such as "(", ";" or ".".
        size_t e = i + 1;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (e < t.size() && (std::isalnum(static_cast<unsigned char>(t[e])) || t[e] == '_')) ++e;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
            // A preprocessing number, exponent signs included.
            while (e < t.size() && (std::isalnum(static_cast<unsigned char>(t[e])) || t[e] == '.' ||
                                    ((t[e] == '+' || t[e] == '-') && (t[e - 1] == 'e' || t[e - 1] == 'E'))))
                ++e;
        } else if (t.compare(i, 2, "[[") == 0 || t.compare(i, 2, "]]") == 0 || t.compare(i, 2, "::") == 0) {
            // "::" stays one token so the scope check can inspect the tokens on either side of it.
            e = i + 2;
        } else if (c == '"') {
            // A string literal runs to the next double quote.
            e = t.find('"', i + 1) + 1;
        }
        v.push_back({t.substr(i, e - i), zeile});
        i = e;
    }
    return v;
}

// A name starts with a letter or an underscore; keywords count as names too.
bool istName(const std::string& s) {
    return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
}
// A number starts with a digit or '.'. A lone "." is member access, not a number.
bool istZahl(const std::string& s) {
    return !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') && s.size() > 0 &&
           !(s.size() == 1 && s[0] == '.');
}

// Field names of the shared records.
std::set<std::string> recordFelder() {
    // Collects every name that directly precedes ';' in the header; "float gain;" yields "gain".
    // The set is what member access after '.' may name besides x, y, z and w.
    std::set<std::string> felder;
    const auto t = zerlegen(lies(ZEVUVA_KERNEL_KOPF));
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].text == ";" && istName(t[i - 1].text)) felder.insert(t[i - 1].text);
    }
    return felder;
}

// Rejected anywhere outside "[[ ]]"; any name starting with "__" is rejected as well.
const std::set<std::string> kVerboten = {
    "double",       "half",    "long",      "short",    "char",        "signed",     "unsigned",
    "size_t",       "std",     "class",     "struct",   "union",       "enum",       "typedef",
    "new",          "delete",  "throw",     "try",      "catch",       "goto",       "virtual",
    "operator",     "auto",    "static",    "extern",   "static_cast", "const_cast", "reinterpret_cast",
    "dynamic_cast", "sizeof",  "volatile",  "register", "mutable",     "this",       "friend",
    "private",      "public",  "protected", "asm",      "decltype",    "constexpr",  "typeid",
    "alignas",      "nullptr", "printf",    "assert"};

// Names allowed directly before '(' that are neither defined in the checked text nor attribute
// names.
const std::set<std::string> kAufrufbar = {
    // statements
    "if", "for", "while", "switch", "return",
    // type constructors
    "float", "float4", "int", "uint",
    // Metal standard library
    "clamp", "min", "max", "abs", "floor", "sqrt", "pow", "exp", "exp2", "exp10", "log", "log2", "log10", "asinh",
    "isfinite", "threadgroup_barrier"};

// The only names allowed right after "[["; they are also accepted before '(', as in buffer(0).
const std::set<std::string> kAttribute = {"buffer",
                                          "threadgroup",
                                          "thread_position_in_grid",
                                          "threadgroup_position_in_grid",
                                          "thread_position_in_threadgroup",
                                          "threads_per_threadgroup"};

// The only vector type names allowed; any other name istVektortyp accepts is reported.
const std::set<std::string> kVektoren = {"float4", "uint2"};

// All capitals, digits and underscores, at least two: a macro's name.
bool istMakroName(const std::string& s) {
    // "M_PI", "ZWEI" and "F2" qualify. Single letters and names starting with a digit do not.
    return s.size() >= 2 && !std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                      c == '_';
           });
}

// A scalar type name followed by a width (float3, half4, int2x2, ...).
bool istVektortyp(const std::string& s) {
    // "float3" has rest "3" and "int2x2" has rest "2x2", so both match. Plain "float" leaves an
    // empty rest and does not.
    for (const char* basis :
         {"bool", "char", "uchar", "short", "ushort", "int", "uint", "half", "float", "long", "ulong"}) {
        const std::string b = basis;
        if (!s.starts_with(b)) continue;
        const std::string rest = s.substr(b.size());
        auto ziffer = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        if ((rest.size() == 1 && ziffer(rest[0])) ||
            (rest.size() == 3 && ziffer(rest[0]) && rest[1] == 'x' && ziffer(rest[2])))
            return true;
    }
    return false;
}

// Every break of the subset, one line each; empty when the text keeps it.
std::vector<std::string> verstoesse(const std::string& text) {
    std::vector<std::string> v;
    const auto t = zerlegen(text);
    auto melde = [&](const Token& k, const std::string& was) {
        v.push_back("Zeile " + std::to_string(k.zeile) + ": " + was + " '" + k.text + "'");
    };
    // Read from the header file on every call.
    const std::set<std::string> felder = recordFelder();

    // Functions defined here: a name followed by '(' outside every brace.
    std::set<std::string> eigene;
    int tiefe = 0;
    // Depth counts braces only. A name followed by '(' at depth 0 counts as this text's own, which
    // also includes parameter-list attribute names such as buffer.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].text == "{") ++tiefe;
        if (t[i].text == "}") --tiefe;
        if (tiefe == 0 && istName(t[i].text) && t[i + 1].text == "(") eigene.insert(t[i].text);
        // A template's type parameter constructs values too.
        if (t[i].text == "typename") eigene.insert(t[i + 1].text);
    }

    // Between "[[" and "]]" only the first name is checked; the rest are skipped.
    bool imAttribut = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        const std::string& s = k.text;
        const std::string vor = i > 0 ? t[i - 1].text : "";
        const std::string nach = i + 1 < t.size() ? t[i + 1].text : "";
        if (s[0] == '#') {
            // Exactly these two directive lines pass; any other '#' line is reported.
            if (s != "#include <metal_stdlib>" && s != "#include \"vl_typen.h\"") melde(k, "Präprozessor");
            continue;
        }
        if (s == "[[") {
            imAttribut = true;
            if (!kAttribute.count(nach)) melde(t[i + 1], "Attribut");
            continue;
        }
        if (s == "]]") {
            imAttribut = false;
            continue;
        }
        if (imAttribut) continue;
        // '[' after a name, ']' or ')' is indexing. Anything else, such as "= [&]", opens a
        // lambda.
        if (s == "[" && !(istName(vor) || vor == "]" || vor == ")")) melde(k, "Lambda");
        // The only scope resolution allowed is mem_flags::mem_threadgroup.
        if (s == "::" && !(vor == "mem_flags" && nach == "mem_threadgroup")) melde(k, "Bereichsauflösung");
        if (s[0] == '"') melde(k, "Zeichenkette");
        // Hex literals skip the float check, so an e inside one does not count as an exponent.
        // "0.5" and "1e-6" are reported, while "0.5f", "1e-6f" and plain integers pass.
        if (istZahl(s)) {
            const bool hex = s.size() > 1 && (s[1] == 'x' || s[1] == 'X');
            const bool gleitend = !hex && s.find_first_of(".eE") != std::string::npos;
            if (gleitend && s.back() != 'f' && s.back() != 'F') melde(k, "Gleitkommazahl ohne f");
            continue;
        }
        if (!istName(s)) continue;
        if (kVerboten.count(s) || s.starts_with("__")) melde(k, "verbotenes Wort");
        if (istMakroName(s)) melde(k, "Makro");
        if (istVektortyp(s) && !kVektoren.count(s)) melde(k, "Vektortyp");
        // Only "using namespace metal" is allowed; any other namespace use is reported by the next
        // check.
        if (s == "using" && !(nach == "namespace" && i + 2 < t.size() && t[i + 2].text == "metal")) melde(k, "using");
        if (s == "namespace" && vor != "using") melde(k, "namespace");
        // A template is accepted only in the form template < typename.
        if (s == "template" && !(nach == "<" && i + 3 < t.size() && t[i + 2].text == "typename")) melde(k, "Template");
        // After '.', only x, y, z, w or a header field may follow, so "a.r" is reported.
        if (vor == "." && !(s == "x" || s == "y" || s == "z" || s == "w" || felder.count(s))) melde(k, "Komponente");
        // A call needs a listed builtin, a function defined in this text, a template parameter or
        // an attribute name. Member calls after '.' are not checked here.
        if (nach == "(" && vor != "." && !kAufrufbar.count(s) && !eigene.count(s) && !kAttribute.count(s))
            melde(k, "Funktion außerhalb der Teilmenge");
    }
    return v;
}

// Each violation becomes its own failure, with its line number.
TEST(KernelQuelltext, HaeltDieTeilmenge) {
    const auto v = verstoesse(lies(ZEVUVA_KERNEL_QUELLE));
    for (const auto& z : v) ADD_FAILURE() << z;
}

struct Verstoss {
    const char* name;
    const char* text;
    const char* erwartet;
};

void PrintTo(const Verstoss& v, std::ostream* os) { *os << v.name; }

class TeilmengeVerstoss : public ::testing::TestWithParam<Verstoss> {};

// The sample must yield at least one violation, and only the first must contain the expected text.
TEST_P(TeilmengeVerstoss, WirdGemeldet) {
    const auto v = verstoesse(GetParam().text);
    ASSERT_FALSE(v.empty());
    EXPECT_NE(v.front().find(GetParam().erwartet), std::string::npos) << v.front();
}

// Each sample breaks exactly one rule, so its first violation names that rule. "Cast" expects only
// the category, and "Define" and "Include" are caught as whole directive lines.
INSTANTIATE_TEST_SUITE_P(
    Faelle, TeilmengeVerstoss,
    ::testing::Values(Verstoss{"Double", "inline double f(double a) { return a; }", "verbotenes Wort 'double'"},
                      Verstoss{"LiteralOhneF", "inline float f(float a) { return a * 0.5; }", "ohne f"},
                      Verstoss{"Exponent", "inline float f(float a) { return a * 1e-6; }", "ohne f"},
                      Verstoss{"Swizzle", "inline float f(float4 a) { return a.r; }", "Komponente 'r'"},
                      Verstoss{"Vektor", "inline float f(float3 a) { return a.x; }", "Vektortyp 'float3'"},
                      Verstoss{"Define", "#define ZWEI 2\n", "Präprozessor"},
                      Verstoss{"Include", "#include <cmath>\n", "Präprozessor"},
                      Verstoss{"Std", "inline float f(float a) { return std::sqrt(a); }", "verbotenes Wort 'std'"},
                      Verstoss{"FremdeFunktion", "inline float f(float a, float b) { return hypot(a, b); }",
                               "Funktion außerhalb der Teilmenge 'hypot'"},
                      Verstoss{"Lambda", "inline float f(float a) { float g = [&](float b) { return b; }(a); }",
                               "Lambda"},
                      Verstoss{"Cast", "inline int f(float a) { return static_cast<int>(a); }", "verbotenes Wort"},
                      Verstoss{"Attribut", "kernel void k(uint p [[vertex_id]]) {}", "Attribut 'vertex_id'"},
                      Verstoss{"Makro", "inline float f() { return M_PI; }", "Makro 'M_PI'"},
                      Verstoss{"Struct", "struct S { float a; };", "verbotenes Wort 'struct'"}),
    [](const auto& i) { return std::string(i.param.name); });

// Each kernel's [[buffer(i)]] arguments, in parameter order, and whether it
// takes threadgroup memory 0.
struct Signatur {
    // Binding indices as written in the parameter list.
    std::vector<int> puffer;
    bool gruppenSpeicher = false;
};

// For each "kernel void name", scans the parameter list until parenthesis depth returns to 0. "[[
// buffer ( 2 ..." puts the index at j + 3; for threadgroup, only index "0" sets the flag.
std::map<std::string, Signatur> signaturen(const std::string& text) {
    std::map<std::string, Signatur> m;
    const auto t = zerlegen(text);
    // i + 3 < size keeps the kernel name at i + 2 in range.
    for (size_t i = 0; i + 3 < t.size(); ++i) {
        if (t[i].text != "kernel" || t[i + 1].text != "void") continue;
        Signatur& s = m[t[i + 2].text];
        int tiefe = 0;
        for (size_t j = i + 3; j < t.size(); ++j) {
            if (t[j].text == "(") ++tiefe;
            if (t[j].text == ")" && --tiefe == 0) break;
            if (t[j].text == "[[" && t[j + 1].text == "buffer") s.puffer.push_back(std::stoi(t[j + 3].text));
            if (t[j].text == "[[" && t[j + 1].text == "threadgroup") s.gruppenSpeicher = t[j + 3].text == "0";
        }
    }
    return m;
}

TEST(KernelQuelltext, BindungenWieImAufruf) {
    const auto sig = signaturen(lies(ZEVUVA_KERNEL_QUELLE));
    ASSERT_EQ(sig.size(), std::size_t(kSlotAnzahl));
    const auto katalog = ersatzKernels();
    ASSERT_EQ(katalog.size(), std::size_t(kSlotAnzahl));
    for (std::size_t i = 0; i < kSlotAnzahl; ++i) {
        const std::string name = kKernelNamen[i];
        SCOPED_TRACE(name);
        ASSERT_TRUE(sig.count(name));
        const auto& eintrag =
            *std::find_if(katalog.begin(), katalog.end(), [&](const auto& e) { return name == e.name; });
        const Signatur& s = sig.at(name);
        // Buffers are declared in binding order 0, 1, 2, ...: the stand-in
        // passes them by position.
        for (std::size_t b = 0; b < s.puffer.size(); ++b) EXPECT_EQ(s.puffer[b], int(b));
        // With three buffers the mask must be (1 << 3) - 1 = 7, binary 111: only the low three
        // bits, matching the positions checked above.
        EXPECT_EQ(std::popcount(eintrag.pufferMaske), int(s.puffer.size()));
        EXPECT_EQ(eintrag.pufferMaske, (1u << s.puffer.size()) - 1u);
        // Bit 0 of the catalogue's threadgroup mask must agree with the [[threadgroup(0)]] found
        // in the source.
        EXPECT_EQ(eintrag.gruppenSpeicherMaske, s.gruppenSpeicher ? 1u : 0u);
    }
}

// The embedded text must equal the source file with its include line replaced by the header's full
// contents.
TEST(KernelQuelltext, EingebettetIstDieDateiMitIhremKopf) {
    std::string erwartet = lies(ZEVUVA_KERNEL_QUELLE);
    const std::string zeile = "#include \"vl_typen.h\"\n";
    erwartet.replace(erwartet.find(zeile), zeile.size(), lies(ZEVUVA_KERNEL_KOPF));
    EXPECT_EQ(std::string(kernelQuelltext()), erwartet);
}

// Two fixed expected outputs for inputs 0 and 1, then 100000 inputs spread by multiplying with a
// constant that wraps modulo 2^32. Each must match the CPU's detail::pcg.
TEST(KernelQuelltext, PcgGleichDerCpu) {
    EXPECT_EQ(kernelPcg(0), 129708002u);
    EXPECT_EQ(kernelPcg(1), 2831084092u);
    for (std::uint32_t v = 0; v < 100000; ++v) ASSERT_EQ(kernelPcg(v * 2654435761u), detail::pcg(v * 2654435761u));
}

}  // namespace
}  // namespace zevuva::metal
