/*
 * Tests how cacheLesen walks a list of candidate paths, loads the first usable file into a
 * LensCache and reports the outcome as status text and path. Also tests how cachePfade builds that
 * list from the environment. The cases cover broken documents, the 4 MiB limit, files that are not
 * regular or not readable, symbolic links, and a rudazi-projekt.json beside the cache. TempDir and
 * Umgebung give each case its own files and environment and restore both at scope end.
 */
#include <zevuva/huelle/linsen_cache.h>

#include "hilfen.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zevuva::huelle {
namespace {

using test::daten;
using test::TempDir;
using test::Umgebung;

// Minimal valid cache with one set "a", which is also its own project list. The project-file cases
// expect ["a"] whenever that file is ignored.
const std::string gueltig = R"({"schema": 1, "abbildung_version": 1, "saetze": [{"id": "a"}], "projekt_saetze": ["a"]})";

TEST(CacheLesen, ReadsTheExampleCacheWithItsProjectFile) {
    const LensCache c = cacheLesen({daten("rudazi-ofx.json")});
    ASSERT_TRUE(c.ok) << c.status;
    // The status names the set count and abbildung_version.
    EXPECT_EQ(c.status, "Cache ok (4 Sätze, Abbildung v3)");
    EXPECT_EQ(c.pfad, daten("rudazi-ofx.json"));
    // The project file's list replaces the cache's own ["vaskor-classic"].
    EXPECT_EQ(c.projektSaetze, (std::vector<std::string>{"orwin-s35", "kestrel-anamorph"}));

    const LensSatz* kestrel = c.finde("kestrel-anamorph");
    ASSERT_NE(kestrel, nullptr);
    EXPECT_EQ(kestrel->name, "Kestrel Anamorph 2x");
    EXPECT_EQ(kestrel->parameter.at("squeeze"), 2.0);
    ASSERT_EQ(kestrel->jeBrennweite.size(), 4u);
    EXPECT_EQ(kestrel->jeBrennweite.front().first, 40.0);
    EXPECT_EQ(kestrel->jeBrennweite.back().second.at("verzeichnung_k1"), -0.02);
    // A set without a name shows its id as its name.
    EXPECT_EQ(c.finde("morava-zoom")->name, "morava-zoom");
}

TEST(CacheLesen, BrokenFilesReportTheirReason) {
    struct Fall {
        const char* datei;
        std::string status;
    };
    // Syntax errors report the character offset, and an empty file fails at offset 0. Each failure
    // still records the path and leaves saetze empty.
    const Fall faelle[] = {
        {"kaputt/syntax.json", "Cache ungültig: unerwartetes Zeichen bei Zeichen 37"},
        {"kaputt/kein_objekt.json", "Cache ungültig: kein Objekt"},
        {"kaputt/schema.json", "Cache ungültig: schema ist nicht 1"},
        {"kaputt/saetze_fehlt.json", "Cache ungültig: saetze fehlt"},
        {"kaputt/leer.json", "Cache ungültig: unerwartetes Ende bei Zeichen 0"},
    };
    for (const Fall& f : faelle) {
        const LensCache c = cacheLesen({daten(f.datei)});
        EXPECT_FALSE(c.ok) << f.datei;
        EXPECT_EQ(c.status, f.status) << f.datei;
        EXPECT_EQ(c.pfad, daten(f.datei));
        EXPECT_TRUE(c.saetze.empty());
    }
}

TEST(CacheLesen, FirstUsableFileWinsAndTheFirstFailureIsKept) {
    TempDir dir;
    const std::string fehlt = dir.pfad("fehlt.json");
    const std::string syntax = daten("kaputt/syntax.json");
    const std::string schema = daten("kaputt/schema.json");
    const std::string gut = dir.schreiben("rudazi-ofx.json", gueltig);

    // An empty list, an empty path, a missing file and a missing directory all count as absent.
    // With nothing found, the status is "Cache fehlt" and pfad stays empty.
    EXPECT_EQ(cacheLesen({}).status, "Cache fehlt");
    const LensCache keiner = cacheLesen({"", fehlt, dir.pfad("x/y.json")});
    EXPECT_FALSE(keiner.ok);
    EXPECT_EQ(keiner.status, "Cache fehlt");
    EXPECT_EQ(keiner.pfad, "");

    // Missing and empty entries are skipped, and a broken file does not end the search. The valid
    // fourth entry is the one loaded.
    const LensCache zweiter = cacheLesen({fehlt, syntax, "", gut});
    EXPECT_TRUE(zweiter.ok);
    EXPECT_EQ(zweiter.pfad, gut);

    // When no candidate loads, the status and path of the first failing file are kept, not those
    // of the last.
    const LensCache ersterFehler = cacheLesen({fehlt, schema, syntax});
    EXPECT_EQ(ersterFehler.status, "Cache ungültig: schema ist nicht 1");
    EXPECT_EQ(ersterFehler.pfad, schema);

    // A read failure counts as a failure like a bad document.
    const LensCache ordner = cacheLesen({dir.pfad(""), syntax});
    // dir.pfad("") names the directory itself. It exists but cannot be read as a file, and as the
    // first failure its status wins over the later syntax error.
    EXPECT_EQ(ordner.status, "Cache ungültig: nicht lesbar");
}

TEST(CacheLesen, SizeLimitIsFourMebibytes) {
    TempDir dir;
    // The valid text is padded with spaces to exactly 4,194,304 bytes and still loads, because
    // trailing whitespace keeps the JSON valid. One more byte makes it too large.
    const std::size_t grenze = 4u * 1024 * 1024;
    std::string text = gueltig;
    text.resize(grenze, ' ');
    const std::string genau = dir.schreiben("genau.json", text);
    text += ' ';
    const std::string zuGross = dir.schreiben("gross.json", text);

    const LensCache a = cacheLesen({genau});
    EXPECT_TRUE(a.ok) << a.status;
    const LensCache b = cacheLesen({zuGross});
    EXPECT_EQ(b.status, "Cache ungültig: zu groß");
    EXPECT_EQ(b.pfad, zuGross);
}

TEST(CacheLesen, FilesThatAreNoRegularFilesAreNotReadable) {
    TempDir dir;
    const std::string fifo = dir.pfad("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir(dir.pfad("ordner.json").c_str(), 0700);

    // A FIFO without a writer would block a plain open; the test's timeout catches a hang.
    for (const std::string& p : {fifo, dir.pfad("ordner.json")}) {
        // Both the FIFO and the directory named like a cache file are rejected as unreadable, and
        // their path is kept.
        const LensCache c = cacheLesen({p});
        EXPECT_EQ(c.status, "Cache ungültig: nicht lesbar") << p;
        EXPECT_EQ(c.pfad, p);
    }
}

TEST(CacheLesen, LinksAreFollowedAndDanglingOnesCountAsMissing) {
    TempDir dir;
    const std::string ziel = dir.schreiben("ziel.json", gueltig);
    const std::string link = dir.pfad("link.json");
    const std::string kaputt = dir.pfad("kaputt.json");
    std::filesystem::create_symlink(ziel, link);
    std::filesystem::create_symlink(dir.pfad("nirgends.json"), kaputt);

    EXPECT_EQ(cacheLesen({kaputt}).status, "Cache fehlt");
    const LensCache c = cacheLesen({kaputt, link});
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.pfad, link);
}

TEST(CacheLesen, FileWithoutReadPermissionIsNotReadable) {
    TempDir dir;
    // mkdtemp makes the directory private. 0755 lets the unprivileged child below reach the file,
    // so its failure comes from the file's own mode 0.
    ASSERT_EQ(::chmod(dir.pfad("").c_str(), 0755), 0);
    const std::string p = dir.schreiben("gesperrt.json", gueltig);
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    const std::string erwartet = "Cache ungültig: nicht lesbar";
    // A non-root user is refused by the file's mode directly.
    if (::geteuid() != 0) {
        EXPECT_EQ(cacheLesen({p}).status, erwartet);
        return;
    }
    // Root reads every file, so the check runs in a child as an unprivileged user.
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    // The child exits with 2 if switching to uid/gid 65534 fails, 0 if the status matches and 1
    // otherwise. _exit ends the forked copy without running exit handlers.
    if (kind == 0) {
        const bool gewechselt = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!gewechselt ? 2 : cacheLesen({p}).status == erwartet ? 0 : 1);
    }
    int stand = 0;
    ASSERT_EQ(::waitpid(kind, &stand, 0), kind);
    ASSERT_TRUE(WIFEXITED(stand));
    // Exit code 2 means the check cannot run here, so the test skips instead of failing.
    if (WEXITSTATUS(stand) == 2) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(WEXITSTATUS(stand), 0) << "status differs from: " << erwartet;
}

TEST(CacheLesen, FileShorterThanItsSizeIsNotCompletelyReadable) {
    // sysfs attributes report a page as their size but hold only a few bytes,
    // just like a file that shrank between the seek and the read.
    const std::string p = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st {};
    // Runs only where this attribute exists and reports exactly 4096 bytes, which is more than it
    // holds.
    if (::stat(p.c_str(), &st) != 0 || st.st_size != 4096) GTEST_SKIP() << "no sysfs attribute to read";
    const LensCache c = cacheLesen({p});
    EXPECT_EQ(c.status, "Cache ungültig: nicht vollständig lesbar");
    EXPECT_EQ(c.pfad, p);
}

TEST(CacheLesen, ProjectFileReplacesTheListOnlyWhenItIsUsable) {
    struct Fall {
        const char* name;
        std::string projekt;  // "" writes no project file
        std::vector<std::string> liste;
    };
    const std::vector<std::string> eigene{"a"};
    // An unusable project file leaves the cache's own ["a"]. A usable one replaces it with its
    // non-empty strings, keeping order and duplicates. The limit is 64 KiB: the padded text just
    // over it is ignored, while the same text cut to exactly 65,536 bytes still parses because the
    // cut falls in trailing spaces.
    const Fall faelle[] = {
        {"keine Datei", "", eigene},
        {"ersetzt", R"({"projekt_saetze": ["b", "", 1, "a", "b"], "x": 1})", {"b", "a", "b"}},
        {"leert", R"({"projekt_saetze": []})", {}},
        {"ohne Liste", R"({"name": "Projekt"})", eigene},
        {"keine Liste", R"({"projekt_saetze": "b"})", eigene},
        {"kein Objekt", R"([{"projekt_saetze": ["b"]}])", eigene},
        {"Syntaxfehler", R"({"projekt_saetze": ["b"],})", eigene},
        {"zu groß", R"({"projekt_saetze": ["b"]})" + std::string(64 * 1024, ' '), eigene},
        {"genau 64 KiB", (R"({"projekt_saetze": ["b"]})" + std::string(64 * 1024, ' ')).substr(0, 64 * 1024),
         {"b"}},
    };
    for (const Fall& f : faelle) {
        // A fresh directory for each case, so no project file carries over into the next case.
        TempDir dir;
        const std::string cache = dir.schreiben("cache.json", gueltig);
        if (!f.projekt.empty()) dir.schreiben("rudazi-projekt.json", f.projekt);
        const LensCache c = cacheLesen({cache});
        EXPECT_TRUE(c.ok) << f.name;
        EXPECT_EQ(c.projektSaetze, f.liste) << f.name;
    }
}

TEST(CacheLesen, ProjectFileThatIsAFifoIsIgnoredWithoutBlocking) {
    TempDir dir;
    const std::string cache = dir.schreiben("cache.json", gueltig);
    // The project file is a FIFO with no writer. Reading it would wait forever, so it must be
    // skipped and the cache's own list kept.
    ASSERT_EQ(::mkfifo(dir.pfad("rudazi-projekt.json").c_str(), 0600), 0);
    const LensCache c = cacheLesen({cache});
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.projektSaetze, (std::vector<std::string>{"a"}));
}

TEST(CachePfade, OverrideIsTheOnlyCandidate) {
    // HOME is set, so any fallback to home paths would show. With an override, the override must
    // be the only candidate.
    const Umgebung home("HOME", "/Users/a");
    {
        const Umgebung ueber("ZEVUVA_RUDAZI_CACHE", "relativ/cache.json");
        EXPECT_EQ(cachePfade(), (std::vector<std::string>{"relativ/cache.json"}));
    }
    {
        const Umgebung ueber("ZEVUVA_RUDAZI_CACHE", "");
        // An empty override stays as a single empty path rather than falling back to home paths,
        // and reading it gives "Cache fehlt".
        EXPECT_EQ(cachePfade(), (std::vector<std::string>{""}));
        EXPECT_EQ(cacheLesen().status, "Cache fehlt");
    }
    {
        const Umgebung ueber("ZEVUVA_RUDAZI_CACHE", daten("rudazi-ofx.json").c_str());
        const LensCache c = cacheLesen();
        EXPECT_TRUE(c.ok);
        // The project file is found next to the cache named by the override.
        EXPECT_EQ(c.projektSaetze.front(), "orwin-s35");  // project file from the same directory
    }
}

TEST(CachePfade, HomeAndRealHomeGiveTheSearchOrder) {
    const Umgebung ohneUeber("ZEVUVA_RUDAZI_CACHE", nullptr);
    // Suffix of a fixed host's sandbox container, appended to a home directory.
    const std::string container = "/Library/Containers/com.blackmagic-design.DaVinciResolveAppStore/Data";
    const std::string datei = "/.zevuva/rudazi-ofx.json";
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string benutzer = pw->pw_dir;

    struct Fall {
        const char* home;  // null: unset
        std::vector<std::string> pfade;
    };
    // If HOME already lies inside that container, the container path comes first, then the user's
    // home. Any other container's HOME is tried as is, then mapped back to that container and to
    // the home above it. A relative HOME gives no candidates. An empty HOME uses the passwd home
    // with the container first; an unset HOME uses it with the plain home first.
    const Fall faelle[] = {
        {"/Users/a", {"/Users/a" + datei, "/Users/a" + container + datei}},
        {"/Users/a/Library/Containers/com.blackmagic-design.DaVinciResolveAppStore/Data",
         {"/Users/a" + container + datei, "/Users/a" + datei}},
        // Any container maps back to the user's own home.
        {"/Users/a/Library/Containers/org.beispiel.host/Data",
         {"/Users/a/Library/Containers/org.beispiel.host/Data" + datei, "/Users/a" + container + datei,
          "/Users/a" + datei}},
        {"relativ/home", {}},
        {"", {benutzer + container + datei, benutzer + datei}},
        {nullptr, {benutzer + datei, benutzer + container + datei}},
    };
    for (const Fall& f : faelle) {
        const Umgebung home("HOME", f.home);
        EXPECT_EQ(cachePfade(), f.pfade) << (f.home ? f.home : "(unset)");
    }
}

}  // namespace
}  // namespace zevuva::huelle
