// File access for the cache: never blocks and never reads more than the bound.
#include "datei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace zevuva::huelle {
namespace {

struct Deskriptor {
    int fd;
    ~Deskriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool existiert(const std::string& pfad) { return ::access(pfad.c_str(), F_OK) == 0; }

const char* dateiLesen(const std::string& pfad, std::size_t grenze, std::string& inhalt) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const Deskriptor d{::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (d.fd < 0) return "nicht lesbar";
    // Directories, FIFOs and devices have no meaningful size to read up to.
    struct stat st {};
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "nicht lesbar";

    const off_t ende = ::lseek(d.fd, 0, SEEK_END);
    if (ende < 0) return "nicht lesbar";
    if (static_cast<std::uint64_t>(ende) > grenze) return "zu groß";

    const auto groesse = static_cast<std::size_t>(ende);
    inhalt.assign(groesse, '\0');
    // pread reads from the start without a second seek; a file that shrank
    // since the seek comes up short.
    const ssize_t n = groesse == 0 ? 0 : ::pread(d.fd, inhalt.data(), groesse, 0);
    if (n < 0 || static_cast<std::size_t>(n) != groesse) {
        inhalt.clear();
        return "nicht vollständig lesbar";
    }
    return nullptr;
}

}  // namespace zevuva::huelle
