#include "temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "failure.h"

namespace zevuva::render {

namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

const std::string& hostName() {
  static const std::string name = [] {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::string("localhost");
    std::string n(buf);
    std::replace(n.begin(), n.end(), '/', '_');
    return n;
  }();
  return name;
}

std::string directoryOf(const std::string& path) {
  const fs::path dir = fs::path(path).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

// ---- temporaries being written, removed when a signal ends the process ------

constexpr size_t kSlots = 64;
enum SlotState : int { kFree, kCreating, kLive };
struct Slot {
  std::atomic<int> state{kFree};
  char path[4096];
};
std::array<Slot, kSlots> gSlots;
std::atomic<unsigned> gCount{0};
std::atomic<bool> gDying{false};

// Either a thread creating a file sees gDying, or the handler sees its
// slot and waits for the file to exist; so none appears after the handler.
extern "C" void onSignal(int sig) {
  gDying = true;
  for (Slot& s : gSlots) {
    while (s.state.load() == kCreating) {
    }
    if (s.state.load() == kLive) ::unlink(s.path);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Creates the file in a claimed slot; -1 with errno when it cannot. SIGINT
// and SIGTERM wait meanwhile, so the handler never waits on its own thread.
int createTracked(const std::string& path, int& slot) {
  sigset_t signals, old;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, &old);
  slot = -1;
  for (size_t i = 0; i < kSlots && path.size() < sizeof gSlots[i].path; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kCreating)) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      slot = static_cast<int>(i);
      break;
    }
  }
  int fd = -1;
  if (gDying)
    errno = EINTR;
  else
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int error = errno;
  if (slot >= 0) gSlots[static_cast<size_t>(slot)].state = fd >= 0 ? kLive : kFree;
  if (fd < 0) slot = -1;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return fd;
}

void releaseSlot(int slot) {
  if (slot >= 0) gSlots[static_cast<size_t>(slot)].state.store(kFree);
}

// `text` cut to at most `bytes`, not inside a UTF-8 character.
std::string cutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

template <class T>
bool parseWhole(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Writes straight to the descriptor, at the offsets the writer asks for.
class Temporary::File final : public OIIO::Filesystem::IOProxy {
 public:
  File(const std::string& path, int fd) : IOProxy(path, Write), fd_(fd) {}
  ~File() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const char* proxytype() const override { return "zevuva-temporary"; }

  size_t write(const void* data, size_t size) override {
    const size_t n = pwrite(data, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
  }

  size_t pwrite(const void* data, size_t size, int64_t offset) override {
    size_t done = 0;
    int error = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, size - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    std::lock_guard lock(mutex_);
    if (error && !error_) error_ = error;
    end_ = std::max(end_, offset + static_cast<int64_t>(done));
    return done;
  }

  size_t size() const override {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(end_);
  }

  int failure() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

  // fsync first: some file systems report a full disk only there, or at
  // close (NFS).
  int finish() {
    int error = ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && !error && errno != EINTR) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
  mutable std::mutex mutex_;
  int64_t end_ = 0;
  int error_ = 0;
};

size_t longestName(const std::string& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}

std::string notAFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link; give the file it points to, or remove the link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
  if (S_ISFIFO(st.st_mode)) return "is a named pipe";
  return "is a socket";
}

Temporary::Temporary(const std::string& target) : target_(target) {
  const fs::path t(target);
  // Hidden, and with an ending no sequence pattern matches. Appended piece
  // by piece: GCC 12 warns falsely on one long concatenation.
  std::string mark = ".zevuva-";
  mark += hostName();
  mark += '-';
  mark += std::to_string(::getpid());
  mark += '-';
  mark += std::to_string(gCount.fetch_add(1));
  mark += ".tmp";
  // The output's name only tells a person whose temporary it is: it gives
  // way where the whole would be longer than the directory allows.
  const size_t room = longestName(directoryOf(target));
  std::string name = ".";
  name += cutUtf8(t.filename().string(), room > mark.size() + 1 ? room - mark.size() - 1 : 0);
  name += mark;
  path_ = (t.parent_path() / name).string();
  const int fd = createTracked(path_, slot_);
  if (fd < 0) {
    const int error = errno;
    const std::string dir = directoryOf(target);
    if (error == ENOENT)
      throw Failure(Exit::Usage, target + ": the directory " + dir + " does not exist (--mkdir creates it)");
    if (error == ENOTDIR) throw Failure(Exit::Usage, target + ": " + dir + " is not a directory");
    if (error == ENAMETOOLONG) throw Failure(Exit::Usage, target + ": the name is too long for the file system");
    throw Failure(Exit::Output, target + ": cannot write: " + errorText(error));
  }
  file_ = std::make_unique<File>(path_, fd);
}

Temporary::~Temporary() {
  file_.reset();
  if (!committed_) ::unlink(path_.c_str());
  releaseSlot(slot_);
}

OIIO::Filesystem::IOProxy* Temporary::proxy() { return file_.get(); }

std::string Temporary::failure() const {
  const int error = file_->failure();
  return error ? errorText(error) : std::string();
}

void Temporary::commit() {
  int error = file_->failure();
  if (const int closing = file_->finish(); !error) error = closing;
  if (error) throw Failure(Exit::Output, target_ + ": cannot write: " + errorText(error));
  // Checked before the render too; this closes most of the time between.
  if (const std::string why = notAFile(target_); !why.empty())
    throw Failure(Exit::Usage, target_ + ": " + why + "; refusing to replace it");
  if (::rename(path_.c_str(), target_.c_str()) != 0)
    throw Failure(Exit::Output, target_ + ": cannot move the finished file into place: " + errorText(errno));
  committed_ = true;
}

void makeOutputDirectory(const std::string& output) {
  const fs::path dir = fs::path(output).parent_path();
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return;
  const bool notADirectory = ec == std::errc::not_a_directory || ec == std::errc::file_exists;
  throw Failure(notADirectory ? Exit::Usage : Exit::Output,
                output + ": cannot create the directory " + dir.string() + ": " + ec.message());
}

void removeStaleTemporaries(const std::string& output) {
  // Only this host's: a process id says nothing about another machine.
  const std::string mark = ".zevuva-" + hostName() + "-";
  std::error_code ec;
  for (fs::directory_iterator it(directoryOf(output), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t at = name.rfind(mark);
    if (name[0] != '.' || at == std::string::npos || !name.ends_with(".tmp") || at + mark.size() + 4 > name.size())
      continue;
    // What follows the host is exactly "PID-N".
    const std::string_view rest = std::string_view(name).substr(at + mark.size(), name.size() - 4 - at - mark.size());
    const size_t dash = rest.find('-');
    pid_t pid = 0;
    unsigned long n = 0;
    if (dash == std::string_view::npos || !parseWhole(rest.substr(0, dash), pid) || pid <= 0 ||
        !parseWhole(rest.substr(dash + 1), n))
      continue;
    // A live process, even one that reused the id, keeps its files.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void removeTemporariesOnSignal() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Over a file size limit a write then fails with EFBIG, and the output
  // code and message follow, instead of a kill that leaves the temporary.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zevuva::render
