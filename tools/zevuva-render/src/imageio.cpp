#include "imageio.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "failure.h"

namespace zevuva::render {

namespace fs = std::filesystem;
using ofxhost::Components;
using ofxhost::Image;

namespace {

// The layout and pixel format of an open file, as OpenImageIO reports it.
template <class File>
const OIIO::ImageSpec& layoutOf(const File& file) {
  return file.spec();
}

// OpenImageIO counts rows down from the top of the display window, the host
// up from its bottom. Flipping about the display window maps it onto itself.
OfxRectI hostRect(const OIIO::ImageSpec& s) {
  const int flip = 2 * s.full_y + s.full_height;
  return {s.x, flip - (s.y + s.height), s.x + s.width, flip - s.y};
}

// `reuse` when it has this shape, else a new top-down float image. Fresh
// UHD frames cost page faults and zeroing on every frame; reused ones not.
std::shared_ptr<Image> imageFor(const OfxRectI& bounds, Components components, std::shared_ptr<Image> reuse) {
  if (reuse) {
    const OfxRectI b = reuse->bounds();
    if (b.x1 == bounds.x1 && b.y1 == bounds.y1 && b.x2 == bounds.x2 && b.y2 == bounds.y2 &&
        reuse->components() == components)
      return reuse;
  }
  return std::make_shared<Image>(bounds, components, ofxhost::BitDepth::Float, ofxhost::RowOrder::TopDown);
}

// The top row: first in memory for a top-down image.
float* topRow(Image& image) { return image.pixel(image.bounds().x1, image.bounds().y2 - 1); }
const float* topRow(const Image& image) { return image.pixel(image.bounds().x1, image.bounds().y2 - 1); }

// The object's own error if it has one, else the library's last one.
std::string oiioError(const std::string& own = "") {
  if (!own.empty()) return own;
  const std::string e = OIIO::geterror();
  return e.empty() ? "unknown error" : e;
}

// The proxy's windows: each edge scaled and rounded outwards, so the data
// window still covers the scaled pixels.
OIIO::ImageSpec scaledLayout(const OIIO::ImageSpec& s, double scale) {
  auto lo = [&](int v) { return static_cast<int>(std::floor(v * scale)); };
  auto hi = [&](int v) { return std::max(static_cast<int>(std::ceil(v * scale)), 0); };
  OIIO::ImageSpec r = s;
  r.x = lo(s.x);
  r.y = lo(s.y);
  r.width = std::max(1, hi(s.x + s.width) - r.x);
  r.height = std::max(1, hi(s.y + s.height) - r.y);
  r.full_x = lo(s.full_x);
  r.full_y = lo(s.full_y);
  r.full_width = std::max(1, static_cast<int>(std::lround(s.full_width * scale)));
  r.full_height = std::max(1, static_cast<int>(std::lround(s.full_height * scale)));
  r.tile_width = r.tile_height = r.tile_depth = 0;
  return r;
}

OIIO::TypeDesc pixelType(Depth d, OIIO::TypeDesc keep) {
  switch (d) {
    case Depth::UInt8: return OIIO::TypeDesc::UINT8;
    case Depth::UInt16: return OIIO::TypeDesc::UINT16;
    case Depth::Half: return OIIO::TypeDesc::HALF;
    case Depth::Float: return OIIO::TypeDesc::FLOAT;
    case Depth::Keep: break;
  }
  return keep;
}

const char* depthName(Depth d) {
  switch (d) {
    case Depth::UInt8: return "8-bit";
    case Depth::UInt16: return "16-bit";
    case Depth::Half: return "half";
    case Depth::Float: return "float";
    case Depth::Keep: break;
  }
  return "";
}

// ---- temporary files, removed when a signal ends the process ----------------

constexpr size_t kSlots = 64;
enum SlotState : int { kFree, kClaimed, kLive };
struct Slot {
  std::atomic<int> state{kFree};
  char path[4096];
};
std::array<Slot, kSlots> gTemporaries;
std::atomic<unsigned> gTemporaryCount{0};

extern "C" void onSignal(int sig) {
  for (Slot& s : gTemporaries)
    if (s.state.load() == kLive) ::unlink(s.path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A temporary file next to the target, removed unless committed.
class Temporary {
 public:
  explicit Temporary(const std::string& target) {
    const fs::path t(target);
    // Hidden, and with an ending no sequence pattern matches.
    std::string name = ".";
    name += t.filename().string();
    name += ".zevuva-" + std::to_string(::getpid()) + "-" + std::to_string(gTemporaryCount.fetch_add(1)) + ".tmp";
    path_ = (t.parent_path() / name).string();
    for (Slot& s : gTemporaries) {
      int expected = kFree;
      if (path_.size() < sizeof s.path && s.state.compare_exchange_strong(expected, kClaimed)) {
        std::memcpy(s.path, path_.c_str(), path_.size() + 1);
        s.state.store(kLive);
        slot_ = &s;
        break;
      }
    }
  }
  ~Temporary() {
    if (!committed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
    if (slot_) slot_->state.store(kFree);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  const std::string& path() const { return path_; }
  void commit(const std::string& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) throw Failure(Exit::Output, target + ": cannot move the finished file into place: " + ec.message());
    committed_ = true;
  }

 private:
  std::string path_;
  Slot* slot_ = nullptr;
  bool committed_ = false;
};

std::unique_ptr<OIIO::ImageOutput> createOutput(const std::string& path, const std::string& fallbackFormat) {
  const std::string ext = fs::path(path).extension().string();
  auto out = OIIO::ImageOutput::create(ext.empty() ? fallbackFormat : path);
  if (!out) {
    OIIO::geterror();
    throw Failure(Exit::Usage, path + ": no image format writes files ending in '" + ext + "'");
  }
  return out;
}

OIIO::ImageSpec outputSpec(const Frame& like, const std::string& format, Depth depth) {
  OIIO::ImageSpec s = like.layout;
  if (format != like.format) {
    // Settings of the input's format mean nothing to another one.
    s.erase_attribute("compression");
    s.erase_attribute(like.format + ":.*");
    s.erase_attribute("oiio:BitsPerSample");
  }
  if (depth != Depth::Keep) {
    s.set_format(pixelType(depth, s.format));
    s.erase_attribute("oiio:BitsPerSample");
  }
  return s;
}

// Opens the output on a temporary file and checks that it keeps what
// matters; a probe writes one pixel.
std::unique_ptr<OIIO::ImageOutput> openChecked(const std::string& path, const Temporary& tmp, const Frame& like,
                                               Depth depth, bool probe) {
  auto out = createOutput(path, like.format);
  const std::string format = out->format_name();
  OIIO::ImageSpec layout = outputSpec(like, format, depth);
  if (probe) {
    layout.x = layout.y = layout.full_x = layout.full_y = 0;
    layout.width = layout.height = layout.full_width = layout.full_height = 1;
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
  }
  if (layout.nchannels == 4 && !out->supports("alpha"))
    throw Failure(Exit::Usage, path + ": " + format + " cannot store the alpha channel of the input");
  if (!out->open(tmp.path(), layout))
    throw Failure(Exit::Output, path + ": cannot write: " + oiioError(out->geterror()));
  std::string refusal;
  const OIIO::ImageSpec& written = layoutOf(*out);
  if (written.nchannels != layout.nchannels)
    refusal = format + " cannot store " + std::to_string(layout.nchannels) + " channels";
  else if (depth != Depth::Keep && written.format != layout.format)
    refusal = format + " cannot store " + depthName(depth) + " pixels";
  if (!refusal.empty()) {
    // Some writers complain about a file left without pixels: give the
    // probe's one pixel before giving up.
    if (probe) {
      const float zero[4] = {};
      out->write_image(OIIO::TypeDesc::FLOAT, zero);
      out->close();
    }
    throw Failure(Exit::Usage, path + ": " + refusal);
  }
  return out;
}

}  // namespace

std::string describeLayout(const OIIO::ImageSpec& s) {
  std::string d = std::to_string(s.width) + "x" + std::to_string(s.height) + (s.nchannels == 4 ? " RGBA " : " RGB ");
  d += s.format.c_str();
  if (s.x != s.full_x || s.y != s.full_y || s.width != s.full_width || s.height != s.full_height)
    d += " (data window " + std::to_string(s.x) + "," + std::to_string(s.y) + " in " + std::to_string(s.full_width) +
         "x" + std::to_string(s.full_height) + ")";
  return d;
}

namespace {

struct Opened {
  std::unique_ptr<OIIO::ImageInput> in;
  Frame frame;  // layout and format of the file as it is
};

Opened openInput(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Failure(Exit::Input, path + ": no such file");
  Opened o;
  o.in = OIIO::ImageInput::open(path);
  if (!o.in) throw Failure(Exit::Input, path + ": cannot read: " + oiioError());
  o.frame.layout = layoutOf(*o.in);
  o.frame.format = o.in->format_name();
  const OIIO::ImageSpec& s = o.frame.layout;
  if (s.deep) throw Failure(Exit::Input, path + ": deep images are not supported");
  if (s.depth > 1) throw Failure(Exit::Input, path + ": volume images are not supported");
  if (s.nchannels != 3 && s.nchannels != 4)
    throw Failure(Exit::Input, path + ": has " + std::to_string(s.nchannels) + " channels; needs RGB or RGBA");
  return o;
}

}  // namespace

Frame readHeader(const std::string& path, double scale) {
  Frame f = openInput(path).frame;
  if (scale != 1.0) f.layout = scaledLayout(f.layout, scale);
  return f;
}

Frame readFrame(const std::string& path, double scale, std::shared_ptr<Image> reuse) {
  Opened o = openInput(path);
  Frame& f = o.frame;
  const OIIO::ImageSpec s = f.layout;
  const Components components = s.nchannels == 4 ? Components::RGBA : Components::RGB;
  float aspect = s.get_float_attribute("PixelAspectRatio", 1.0f);
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1.0f;
  try {
    if (scale == 1.0) {
      f.image = imageFor(hostRect(s), components, std::move(reuse));
      Image& img = *f.image;
      if (!o.in->read_image(0, 0, 0, s.nchannels, OIIO::TypeDesc::FLOAT, topRow(img), 4 * s.nchannels, -img.rowBytes()))
        throw Failure(Exit::Input, path + ": cannot read: " + oiioError(o.in->geterror()));
    } else {
      o.in.reset();
      OIIO::ImageBuf full(path);
      if (!full.read(0, 0, true, OIIO::TypeDesc::FLOAT))
        throw Failure(Exit::Input, path + ": cannot read: " + full.geterror());
      f.layout = scaledLayout(s, scale);
      OIIO::ImageBuf proxy(f.layout);
      // A box filter: no negative lobes that would ring around highlights.
      if (!OIIO::ImageBufAlgo::resize(proxy, full, "box", 0, proxy.roi()))
        throw Failure(Exit::Input, path + ": cannot scale: " + proxy.geterror());
      f.image = imageFor(hostRect(f.layout), components, std::move(reuse));
      Image& img = *f.image;
      proxy.get_pixels(proxy.roi(), OIIO::TypeDesc::FLOAT, topRow(img), 4 * s.nchannels, -img.rowBytes());
    }
  } catch (const std::bad_alloc&) {
    throw Failure(Exit::Input, path + ": not enough memory for a " + describeLayout(s) + " image");
  } catch (const std::length_error&) {
    throw Failure(Exit::Input, path + ": a " + describeLayout(s) + " image is too large");
  }
  Image& img = *f.image;
  img.pixelAspect = aspect;
  img.renderScale = {scale, scale};
  img.regionOfDefinition = OfxRectI{f.layout.full_x, f.layout.full_y, f.layout.full_x + f.layout.full_width,
                                    f.layout.full_y + f.layout.full_height};
  return f;
}

std::shared_ptr<Image> outputFor(const Frame& frame, std::shared_ptr<Image> reuse) {
  const Image& src = *frame.image;
  auto out = imageFor(src.bounds(), src.components(), std::move(reuse));
  out->pixelAspect = src.pixelAspect;
  out->renderScale = src.renderScale;
  out->regionOfDefinition = src.regionOfDefinition;
  return out;
}

void writeFrame(const std::string& path, const Image& image, const Frame& like, Depth depth) {
  Temporary tmp(path);
  auto out = openChecked(path, tmp, like, depth, false);
  const int n = image.componentCount();
  if (!out->write_image(OIIO::TypeDesc::FLOAT, topRow(image), 4 * n, -image.rowBytes()) || !out->close())
    throw Failure(Exit::Output, path + ": cannot write: " + oiioError(out->geterror()));
  out.reset();
  tmp.commit(path);
}

void probeOutput(const std::string& path, const Frame& like, Depth depth) {
  Temporary tmp(path);
  openChecked(path, tmp, like, depth, true)->close();
}

void limitIoThreads(int n) {
  OIIO::attribute("threads", n);
  OIIO::attribute("exr_threads", n);
}

void removeTemporariesOnSignal() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
}

}  // namespace zevuva::render
