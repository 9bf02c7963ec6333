// Where the companion application may have put the cache file.
#include <zevuva/huelle/linsen_cache.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zevuva::huelle {
namespace {

constexpr const char* dateiName = "rudazi-ofx.json";
constexpr const char* unterordner = "/.zevuva/";
constexpr const char* container = "/Library/Containers/";
constexpr const char* hostContainer = "com.blackmagic-design.DaVinciResolveAppStore";

// The user's own home, also when the host runs sandboxed with HOME pointing
// into its container.
std::string echtesHome() {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        // The reentrant form: the reader may run on any thread.
        passwd eintrag{};
        passwd* pw = nullptr;
        const long vorschlag = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> puffer(vorschlag > 0 ? static_cast<std::size_t>(vorschlag) : 16384);
        if (::getpwuid_r(::getuid(), &eintrag, puffer.data(), puffer.size(), &pw) == 0 && pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
    }
    if (const auto p = home.find(container); p != std::string::npos) home.resize(p);
    return home;
}

void anhaengen(std::vector<std::string>& liste, const std::string& pfad) {
    if (pfad.empty() || pfad.front() != '/') return;
    if (std::find(liste.begin(), liste.end(), pfad) != liste.end()) return;
    liste.push_back(pfad);
}

}  // namespace

std::vector<std::string> cachePfade() {
    if (const char* ueber = std::getenv("ZEVUVA_RUDAZI_CACHE")) return {ueber};

    const std::string real = echtesHome();
    const char* h = std::getenv("HOME");
    const std::string home = h ? std::string(h) : real;

    std::vector<std::string> liste;
    if (!home.empty()) anhaengen(liste, home + unterordner + dateiName);
    if (!real.empty()) {
        anhaengen(liste, real + container + hostContainer + "/Data" + unterordner + dateiName);
        anhaengen(liste, real + unterordner + dateiName);
    }
    return liste;
}

}  // namespace zevuva::huelle
