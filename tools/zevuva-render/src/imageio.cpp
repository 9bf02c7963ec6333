#include "imageio.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

#include "anzeige.h"
#include "failure.h"
#include "pixeldaten.h"
#include "temporaries.h"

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

bool fits(const std::shared_ptr<Image>& image, const OfxRectI& bounds, Components components) {
  if (!image) return false;
  const OfxRectI b = image->bounds();
  return b.x1 == bounds.x1 && b.y1 == bounds.y1 && b.x2 == bounds.x2 && b.y2 == bounds.y2 &&
         image->components() == components;
}

// `reuse` when it has this shape, else a new top-down float image. Fresh
// UHD frames cost page faults and zeroing on every frame; reused ones not.
std::shared_ptr<Image> imageFor(const OfxRectI& bounds, Components components, std::shared_ptr<Image> reuse) {
  if (fits(reuse, bounds, components)) return reuse;
  return std::make_shared<Image>(bounds, components, ofxhost::BitDepth::Float, ofxhost::RowOrder::TopDown);
}

// The top row: first in memory for a top-down image.
float* topRow(Image& image) { return image.pixel(image.bounds().x1, image.bounds().y2 - 1); }
const float* topRow(const Image& image) { return image.pixel(image.bounds().x1, image.bounds().y2 - 1); }

// The object's own error if it has one, else the library's last one; in
// one line, as every message of the tool.
std::string oiioError(const std::string& own = "") {
  const std::string e = einzeilig(own.empty() ? OIIO::geterror() : own);
  return e.empty() ? "unknown error" : e;
}

// One axis of the proxy's windows: the display window's size rounded, the
// data window's edges rounded outwards, so it still covers the scaled
// pixels, but never past a display edge it did not cross before: a
// full-frame image stays full-frame.
void scaleAxis(int& origin, int& size, int& fullOrigin, int& fullSize, double scale) {
  const int lo = origin, hi = origin + size, fullLo = fullOrigin, fullHi = fullOrigin + fullSize;
  fullOrigin = static_cast<int>(std::floor(fullLo * scale));
  fullSize = std::max(1, static_cast<int>(std::lround(fullSize * scale)));
  const int edgeLo = fullOrigin, edgeHi = fullOrigin + fullSize;
  int a = static_cast<int>(std::floor(lo * scale)), b = static_cast<int>(std::ceil(hi * scale));
  a = lo >= fullLo ? std::max(a, edgeLo) : std::min(a, edgeLo);
  b = hi <= fullHi ? std::min(b, edgeHi) : std::max(b, edgeHi);
  origin = a;
  size = std::max(1, b - a);
}

// The proxy's windows.
OIIO::ImageSpec scaledLayout(const OIIO::ImageSpec& s, double scale) {
  OIIO::ImageSpec r = s;
  scaleAxis(r.x, r.width, r.full_x, r.full_width, scale);
  scaleAxis(r.y, r.height, r.full_y, r.full_height, scale);
  r.tile_width = r.tile_height = r.tile_depth = 0;
  return r;
}

// ---- output pixel types -------------------------------------------------------

// A pixel type as a file stores it: integers with their significant bits
// (a 10-bit DPX is UINT16 with 10).
struct PixelType {
  OIIO::TypeDesc type;
  int bits;
  bool operator==(const PixelType&) const = default;
};

int bitsOf(OIIO::TypeDesc t) { return static_cast<int>(t.size() * 8); }
bool isInteger(OIIO::TypeDesc t) { return !t.is_floating_point(); }

const PixelType kUInt8{OIIO::TypeDesc::UINT8, 8}, kUInt16{OIIO::TypeDesc::UINT16, 16}, kHalf{OIIO::TypeDesc::HALF, 16},
    kFloat{OIIO::TypeDesc::FLOAT, 32};

// The type a layout describes.
PixelType typeOf(const OIIO::ImageSpec& s) {
  const int bits = bitsOf(s.format);
  if (!isInteger(s.format)) return {s.format, bits};
  return {s.format, std::clamp(s.get_int_attribute("oiio:BitsPerSample", bits), 1, bits)};
}

PixelType typeOf(Depth d) {
  switch (d) {
    case Depth::UInt8: return kUInt8;
    case Depth::UInt16: return kUInt16;
    case Depth::Half: return kHalf;
    case Depth::Float:
    case Depth::Keep: break;
  }
  return kFloat;
}

std::string typeName(PixelType t) {
  if (isInteger(t.type) && !t.type.is_signed()) return std::to_string(t.bits) + "-bit";
  return t.type.c_str();
}

// Whether `to` keeps every value of `from`. The plug-in renders in float,
// so float keeps anything; half keeps integers of up to 10 bits exactly.
bool holds(PixelType to, PixelType from) {
  if (to == kFloat) return true;
  if (to == kHalf) return from == kHalf || (isInteger(from.type) && !from.type.is_signed() && from.bits <= 10);
  return isInteger(to.type) && isInteger(from.type) && to.type.is_signed() == from.type.is_signed() &&
         to.bits >= from.bits;
}

// What the tested formats store, narrow to wide. OpenImageIO 2.4 writes a
// half TIFF as float; 10 and 12 bits are customary only in DPX. Other
// formats get their writer's choice, if that loses nothing.
std::vector<PixelType> typesOf(const std::string& format) {
  if (format == "openexr") return {kHalf, kFloat};
  if (format == "tiff") return {kUInt8, kUInt16, kFloat};
  if (format == "dpx") return {kUInt8, {OIIO::TypeDesc::UINT16, 10}, {OIIO::TypeDesc::UINT16, 12}, kUInt16, kFloat};
  if (format == "png") return {kUInt8, kUInt16};
  if (format == "jpeg") return {kUInt8};
  return {};
}

std::string typeList(const std::vector<PixelType>& types) {
  std::string list;
  for (size_t i = 0; i < types.size(); ++i)
    list += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + typeName(types[i]);
  return list;
}

// The input's type where the format stores it, else the narrowest stored
// type that holds it; --depth as asked. Refuses rather than lose values.
PixelType outputType(const std::string& path, const std::string& format, const OIIO::ImageSpec& in, Depth depth) {
  const std::vector<PixelType> stored = typesOf(format);
  if (depth != Depth::Keep) {
    const PixelType want = typeOf(depth);
    if (!stored.empty() && std::find(stored.begin(), stored.end(), want) == stored.end())
      throw Failure(Exit::Usage, path + ": " + format + " cannot store " + typeName(want) + " pixels");
    return want;
  }
  const PixelType have = typeOf(in);
  if (stored.empty()) return have;
  for (const PixelType& t : stored)
    if (holds(t, have)) return t;
  throw Failure(Exit::Usage, path + ": " + format + " stores " + typeList(stored) +
                                 " pixels and would lose the input's " + typeName(have) +
                                 " values; choose a type with --depth");
}

// ---- writing --------------------------------------------------------------------

// The formats the tool writes: each tested to write through the tool's own
// descriptor, which sees every failed write, and to leave nothing on a full
// disk. Other writers write by name, where a full disk can pass unseen.
constexpr const char* kWritable[] = {"openexr", "tiff", "dpx", "png", "jpeg"};
constexpr const char* kWritableNames = "OpenEXR (.exr), TIFF (.tif, .tiff), DPX (.dpx), PNG (.png) or JPEG (.jpg, .jpeg)";

std::unique_ptr<OIIO::ImageOutput> createOutput(const std::string& path, const std::string& fallbackFormat) {
  const std::string ext = fs::path(path).extension().string();
  auto out = OIIO::ImageOutput::create(ext.empty() ? fallbackFormat : path);
  if (!out) {
    OIIO::geterror();
    throw Failure(Exit::Usage, path + ": no image format writes files ending in '" + ext + "'; zevuva-render writes " +
                                   kWritableNames);
  }
  const std::string format = out->format_name();
  if (std::find(std::begin(kWritable), std::end(kWritable), format) == std::end(kWritable) ||
      !out->supports("ioproxy"))
    throw Failure(Exit::Usage, path + ": zevuva-render does not write " + format + " files; it writes " +
                                   kWritableNames);
  return out;
}

OIIO::ImageSpec outputSpec(const Frame& like, const std::string& format, PixelType type) {
  OIIO::ImageSpec s = like.layout;
  if (format != like.format) {
    // Settings of the input's format mean nothing to another one.
    s.erase_attribute("compression");
    s.erase_attribute(like.format + ":.*");
  }
  s.set_format(type.type);
  if (type.bits < bitsOf(type.type))
    s.attribute("oiio:BitsPerSample", type.bits);
  else
    s.erase_attribute("oiio:BitsPerSample");
  return s;
}

// Opens the output on the temporary and checks that it keeps what matters;
// a probe has one pixel.
std::unique_ptr<OIIO::ImageOutput> openChecked(const std::string& path, Temporary& tmp, const Frame& like, Depth depth,
                                               bool probe) {
  auto out = createOutput(path, like.format);
  const std::string format = out->format_name();
  if (like.layout.nchannels == 4 && !out->supports("alpha"))
    throw Failure(Exit::Usage, path + ": " + format + " cannot store the alpha channel of the input");
  const PixelType type = outputType(path, format, like.layout, depth);
  OIIO::ImageSpec layout = outputSpec(like, format, type);
  if (probe) {
    layout.x = layout.y = layout.full_x = layout.full_y = 0;
    layout.width = layout.height = layout.full_width = layout.full_height = 1;
    layout.tile_width = layout.tile_height = layout.tile_depth = 0;
  }
  // Through our own descriptor, which sees every failed write. OpenImageIO's
  // messages name the output.
  void* proxy = tmp.proxy();
  layout.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  if (!out->open(path, layout)) {
    const std::string error = oiioError(out->geterror());
    if (const std::string cause = tmp.failure(); !cause.empty())
      throw Failure(Exit::Output, path + ": cannot write: " + cause);
    // Nothing failed to reach the disk: the format refuses what it was
    // asked to store, which no retry changes.
    if (probe) throw Failure(Exit::Usage, path + ": " + format + " cannot store this image: " + error);
    throw Failure(Exit::Output, path + ": cannot write: " + error);
  }
  std::string refusal;
  const OIIO::ImageSpec& written = layoutOf(*out);
  if (written.nchannels != layout.nchannels)
    refusal = format + " cannot store " + std::to_string(layout.nchannels) + " channels";
  else if (written.format != layout.format && (depth != Depth::Keep || !holds(typeOf(written), typeOf(like.layout))))
    refusal = format + " cannot store " + typeName(type) + " pixels";
  if (!refusal.empty()) {
    // Some writers complain about a file left without pixels: give the
    // probe's one pixel before giving up.
    if (probe) {
      const float zero[4] = {};
      out->write_image(OIIO::TypeDesc::FLOAT, zero);
      out->close();
    }
    out->geterror();
    throw Failure(Exit::Usage, path + ": " + refusal);
  }
  return out;
}

// Writes the pixels and closes the writer. A failed write names its cause
// (a full disk), which some writers do not report at all.
void encode(const std::string& path, const Temporary& tmp, OIIO::ImageOutput& out, const float* top,
            OIIO::stride_t xstride, OIIO::stride_t ystride) {
  const bool wrote = out.write_image(OIIO::TypeDesc::FLOAT, top, xstride, ystride) && !out.has_error();
  std::string error = out.geterror();
  // After close() only its result counts: OpenImageIO 2.4's TIFF writer
  // reports a failed Exif directory for files it wrote correctly.
  const bool closed = out.close();
  const std::string closing = out.geterror();
  const bool ok = wrote && closed;
  if (error.empty()) error = closing;
  if (const std::string cause = tmp.failure(); !cause.empty())
    throw Failure(Exit::Output, path + ": cannot write: " + cause);
  if (!ok) throw Failure(Exit::Output, path + ": cannot write: " + oiioError(error));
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

// ---- reading --------------------------------------------------------------------

std::atomic<std::uint64_t> gMemory{std::numeric_limits<std::uint64_t>::max()}, gHeld{0};
// The plug-in's working bytes per pixel: twelve float planes until the look is known.
std::atomic<double> gWorkPerPixel{48.0};

// Products saturate: a crafted header's sizes overflow 64 bits.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes == std::numeric_limits<std::uint64_t>::max()) return "more than 16 EiB";
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = static_cast<double>(bytes);
  size_t u = 0;
  for (; v >= 1024 && u + 1 < std::size(units); ++u) v /= 1024;
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

// Edges beyond this are no image; below it every sum of edges fits an int.
constexpr long kMaxEdge = 1L << 28;

bool sensible(long origin, long size) {
  return size > 0 && origin >= -kMaxEdge && origin + size <= kMaxEdge;
}

struct Opened {
  std::unique_ptr<OIIO::ImageInput> in;
  Frame frame;  // layout and format of the file as it is
};

// Opens the file and refuses what cannot render, before any pixel buffer:
// a nonsensical header, other channels, or a frame larger than the memory
// the tool may use.
Opened openInput(const std::string& path, double scale) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Failure(Exit::Input, path + ": no such file");
  Opened o;
  o.in = OIIO::ImageInput::open(path);
  if (!o.in) throw Failure(Exit::Input, path + ": cannot read: " + oiioError());
  o.frame.layout = layoutOf(*o.in);
  o.frame.format = o.in->format_name();
  const OIIO::ImageSpec& s = o.frame.layout;
  if (!sensible(s.x, s.width) || !sensible(s.y, s.height) || !sensible(s.full_x, s.full_width) ||
      !sensible(s.full_y, s.full_height))
    throw Failure(Exit::Input, path + ": the header's image size makes no sense: " + describeLayout(s));
  if (s.deep) throw Failure(Exit::Input, path + ": deep images are not supported");
  if (s.depth > 1) throw Failure(Exit::Input, path + ": volume images are not supported");
  if (s.nchannels != 3 && s.nchannels != 4)
    throw Failure(Exit::Input, path + ": has " + std::to_string(s.nchannels) + " channels; needs RGB or RGBA");
  const std::uint64_t need = frameMemory(s, scale), limit = gMemory.load(), held = gHeld.load();
  if (need > limit - std::min(limit, held))
    throw Failure(Exit::Input, path + ": a " + describeLayout(s) + " frame needs " + sizeText(need) +
                                   " to render, more than the " + sizeText(limit) + " the tool may use (--memory)" +
                                   (held ? " less the " + sizeText(held) + " it holds already" : ""));
  checkPixelData(path, s, o.frame.format);
  return o;
}

}  // namespace

FrameCost frameCost(const OIIO::ImageSpec& file, double scale) {
  const OIIO::ImageSpec s = scale == 1.0 ? file : scaledLayout(file, scale);
  const std::uint64_t pixelBytes = 4 * static_cast<std::uint64_t>(std::max(file.nchannels, 1));
  auto area = [](long w, long h) {
    return times(static_cast<std::uint64_t>(std::max(w, 0L)), static_cast<std::uint64_t>(std::max(h, 0L)));
  };
  const std::uint64_t data = area(s.width, s.height), display = area(s.full_width, s.full_height);
  FrameCost c;
  // Source and result over the data window; the plug-in's working planes
  // reach as far as the display window.
  c.images = times(2 * pixelBytes, data);
  c.rendering = static_cast<std::uint64_t>(
      std::min(gWorkPerPixel.load() * static_cast<double>(std::max(data, display)), 1.8e19));
  // A proxy first reads the whole file.
  if (scale != 1.0) c.rendering = plus(c.rendering, times(pixelBytes, area(file.width, file.height)));
  return c;
}

std::uint64_t frameMemory(const OIIO::ImageSpec& file, double scale) {
  const FrameCost c = frameCost(file, scale);
  return plus(c.images, c.rendering);
}

void limitImageMemory(std::uint64_t bytes, std::uint64_t held) {
  gMemory = bytes;
  gHeld = held;
}
void lookWorkingMemory(double bytesPerPixel) { gWorkPerPixel = bytesPerPixel; }

Frame readHeader(const std::string& path, double scale) {
  Frame f = openInput(path, scale).frame;
  if (scale != 1.0) f.layout = scaledLayout(f.layout, scale);
  return f;
}

namespace {

// Rows read at a time: enough for a codec's chunks and threads, few enough
// that a file that ends early stops within a band, not after the frame.
constexpr std::uint64_t kBandBytes = std::uint64_t{16} << 20;

int bandRows(const OIIO::ImageSpec& s) {
  const std::uint64_t row = 4 * static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.nchannels);
  int rows = static_cast<int>(std::clamp<std::uint64_t>(kBandBytes / std::max<std::uint64_t>(row, 1), 1,
                                                        static_cast<std::uint64_t>(s.height)));
  if (s.tile_width > 0 && s.tile_height > 0) rows = std::max(s.tile_height, rows / s.tile_height * s.tile_height);
  return rows;
}

// Rows [y, end) of the data window as float, `ystride` bytes apart. A read
// that returns true with an error recorded (a TIFF strip or JPEG data cut
// short, read as black) failed as well.
void readBand(OIIO::ImageInput& in, const std::string& path, const OIIO::ImageSpec& s, int y, int end, float* rows,
              OIIO::stride_t ystride) {
  const OIIO::stride_t xstride = 4 * s.nchannels;
  const bool ok = s.tile_width > 0 ? in.read_tiles(0, 0, s.x, s.x + s.width, y, end, s.z, s.z + 1, 0, s.nchannels,
                                                   OIIO::TypeDesc::FLOAT, rows, xstride, ystride)
                                   : in.read_scanlines(0, 0, y, end, s.z, 0, s.nchannels, OIIO::TypeDesc::FLOAT, rows,
                                                       xstride, ystride);
  if (!ok || in.has_error()) throw Failure(Exit::Input, path + ": cannot read: " + oiioError(in.geterror()));
}

// The data window band by band into `top` (the top row, rows `ystride`
// bytes apart); with no `top`, through one band's buffer, so that the file
// shows it holds its pixels before a frame's memory goes to them.
void readPixels(OIIO::ImageInput& in, const std::string& path, const OIIO::ImageSpec& s, float* top,
                OIIO::stride_t ystride) {
  in.geterror();  // what opening it noted is no read error
  const int rows = bandRows(s);
  std::vector<float> band;
  if (!top) {
    ystride = 4 * static_cast<OIIO::stride_t>(s.width) * s.nchannels;
    band.resize(static_cast<size_t>(rows) * static_cast<size_t>(s.width) * static_cast<size_t>(s.nchannels));
  }
  for (int y = s.y; y < s.y + s.height; y += rows) {
    float* dst = top ? reinterpret_cast<float*>(reinterpret_cast<char*>(top) + (y - s.y) * ystride) : band.data();
    readBand(in, path, s, y, std::min(y + rows, s.y + s.height), dst, ystride);
  }
}

// Float pixels this many times the file's size are read through once
// before the frame's memory is taken: more than any footage packs (DPX and
// uncompressed files 1 to 4, EXR 2 to 30, JPEG up to about 60), and what a
// header that lies about its size looks like.
constexpr std::uint64_t kTrusted = 64;

bool needsProof(const std::string& path, const OIIO::ImageSpec& s) {
  std::error_code ec;
  const std::uint64_t fileSize = fs::file_size(path, ec);
  const std::uint64_t floats = times(4 * static_cast<std::uint64_t>(s.nchannels),
                                     times(static_cast<std::uint64_t>(s.width), static_cast<std::uint64_t>(s.height)));
  return !ec && floats / kTrusted > fileSize;
}

}  // namespace

Frame readFrame(const std::string& path, double scale, std::shared_ptr<Image> reuse) {
  Opened o = openInput(path, scale);
  Frame& f = o.frame;
  const OIIO::ImageSpec s = f.layout;
  const Components components = s.nchannels == 4 ? Components::RGBA : Components::RGB;
  float aspect = s.get_float_attribute("PixelAspectRatio", 1.0f);
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1.0f;
  try {
    // A frame that takes no new memory needs no proof first.
    const bool fresh = scale != 1.0 || !fits(reuse, hostRect(s), components);
    if (fresh && needsProof(path, s)) readPixels(*o.in, path, s, nullptr, 0);
    if (scale == 1.0) {
      f.image = imageFor(hostRect(s), components, std::move(reuse));
      Image& img = *f.image;
      readPixels(*o.in, path, s, topRow(img), -img.rowBytes());
    } else {
      OIIO::ImageSpec whole = s;
      whole.set_format(OIIO::TypeDesc::FLOAT);
      whole.channelformats.clear();
      whole.tile_width = whole.tile_height = whole.tile_depth = 0;
      OIIO::ImageBuf full(whole, OIIO::InitializePixels::No);
      readPixels(*o.in, path, s, static_cast<float*>(full.localpixels()),
                 4 * static_cast<OIIO::stride_t>(s.width) * s.nchannels);
      o.in.reset();
      f.layout = scaledLayout(s, scale);
      OIIO::ImageBuf proxy(f.layout);
      // A box filter: no negative lobes that would ring around highlights.
      if (!OIIO::ImageBufAlgo::resize(proxy, full, "box", 0, proxy.roi()))
        throw Failure(Exit::Input, path + ": cannot scale: " + oiioError(proxy.geterror()));
      f.image = imageFor(hostRect(f.layout), components, std::move(reuse));
      Image& img = *f.image;
      proxy.get_pixels(proxy.roi(), OIIO::TypeDesc::FLOAT, topRow(img), 4 * s.nchannels, -img.rowBytes());
    }
  } catch (const std::bad_alloc&) {
    throw Failure(Exit::Memory, path + ": out of memory reading a " + describeLayout(s) + " image");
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
  try {
    auto out = openChecked(path, tmp, like, depth, false);
    encode(path, tmp, *out, topRow(image), 4 * image.componentCount(), -image.rowBytes());
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& e) {
    // A writer that throws on a failed write: the descriptor knows why.
    const std::string cause = tmp.failure();
    throw Failure(Exit::Output, path + ": cannot write: " + (cause.empty() ? einzeilig(e.what()) : cause));
  }
  tmp.commit();
}

void probeOutput(const std::string& path, const Frame& like, Depth depth) {
  Temporary tmp(path);
  const float zero[4] = {};
  encode(path, tmp, *openChecked(path, tmp, like, depth, true), zero, OIIO::AutoStride, OIIO::AutoStride);
}

void limitIoThreads(int n) {
  OIIO::attribute("threads", n);
  OIIO::attribute("exr_threads", n);
}

}  // namespace zevuva::render
