// What the zevuva-render process tests share: running the tool as a child
// process, small generated images, and a fixture with its own directory.
#pragma once

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace werkzeug {

namespace fs = std::filesystem;

inline const std::string kTool = ZEVUVA_RENDER_TOOL;
inline const std::string kGain = ZEVUVA_GAIN_BUNDLE;
inline const std::string kLook = ZEVUVA_LOOK_BUNDLE;

struct Result {
  int code;
  std::string text;  // stdout and stderr
  long peakKiB = 0;  // the child's peak resident memory
};

struct Child {
  pid_t pid;
  int output;  // read end of the child's stdout and stderr
};

// `fileSizeLimit` (RLIMIT_FSIZE, bytes) stands in for a full disk,
// `addressSpaceLimit` (RLIMIT_AS, bytes) is `ulimit -v`.
inline Child spawnTool(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY,
                       rlim_t addressSpaceLimit = RLIM_INFINITY) {
  // Built before the fork: between fork and exec the child may only make
  // async-signal-safe calls, since other threads may hold the heap's lock.
  std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    if (fileSizeLimit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &limit);
    const rlimit space{addressSpaceLimit, addressSpaceLimit};
    if (addressSpaceLimit != RLIM_INFINITY) setrlimit(RLIMIT_AS, &space);
    dup2(pipeFd[1], STDOUT_FILENO);
    dup2(pipeFd[1], STDERR_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    execv(kTool.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFd[1]);
  return {pid, pipeFd[0]};
}

inline Result finish(const Child& child) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(child.output, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(child.output);
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text, usage.ru_maxrss};
}

inline Result runTool(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY,
                      rlim_t addressSpaceLimit = RLIM_INFINITY) {
  return finish(spawnTool(args, fileSizeLimit, addressSpaceLimit));
}

struct Picture {
  OIIO::ImageSpec layout;
  std::vector<float> pixels;  // the data window, top row first
};

// Values that differ per pixel and channel, below 1 for integer formats.
inline Picture pattern(const OIIO::ImageSpec& layout, float scale = 1.0f) {
  Picture p{layout, {}};
  for (int y = 0; y < layout.height; ++y)
    for (int x = 0; x < layout.width; ++x)
      for (int c = 0; c < layout.nchannels; ++c)
        p.pixels.push_back(scale * static_cast<float>((x * 7 + y * 13 + c * 29) % 61) / 64.0f);
  return p;
}

inline void save(const fs::path& path, const Picture& p) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->open(path.string(), p.layout)) << path;
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, p.pixels.data()));
  ASSERT_TRUE(out->close());
}

inline Picture load(const fs::path& path) {
  Picture p;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return p;
  }
  p.layout = in->spec();
  p.pixels.resize(p.layout.image_pixels() * static_cast<size_t>(p.layout.nchannels));
  EXPECT_TRUE(in->read_image(0, 0, 0, p.layout.nchannels, OIIO::TypeDesc::FLOAT, p.pixels.data()));
  return p;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline OIIO::ImageSpec layout(int w, int h, int channels, OIIO::TypeDesc type) { return OIIO::ImageSpec(w, h, channels, type); }

class ZevuvaRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = fs::path(::testing::TempDir()) / ("zevuva_render_" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (HasFailure()) return;
    fs::remove_all(dir);
    // The process's directory goes with its last test; while others are in
    // it, removing it fails and is left to them.
    std::error_code ec;
    fs::remove(dir.parent_path(), ec);
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // Files in the test directory whose names start with `prefix`, or any
  // hidden temporary.
  std::vector<std::string> filesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0 || n.find(".tmp") != std::string::npos) found.push_back(n);
    }
    return found;
  }
  fs::path dir;
};

}  // namespace werkzeug
