#include "pixeldaten.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>

#include "failure.h"

namespace zevuva::render {

namespace {

constexpr std::uint64_t kUnbekannt = std::numeric_limits<std::uint64_t>::max();

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kUnbekannt : r;
}

// Bits over whole bytes.
std::uint64_t bytesOf(std::uint64_t bits) { return bits / 8 + (bits % 8 != 0); }

[[noreturn]] void incomplete(const std::string& path, const std::string& why) {
  throw Failure(Exit::Input, path + ": incomplete or inconsistent: " + why);
}

// ---- DPX ----------------------------------------------------------------------

// Where the generic file header keeps what the check needs (the first
// image element's fields follow at 780).
constexpr size_t kGenericHeader = 1664;
constexpr size_t kImageOffset = 4, kElements = 770, kWidth = 772, kHeight = 776, kDescriptor = 800, kBitSize = 803,
                 kPacking = 804, kEncoding = 806, kDataOffset = 808;

// Samples a pixel stores for a descriptor; 1 (the least) for one unknown.
std::uint64_t samplesOf(int descriptor) {
  switch (descriptor) {
    case 50: return 3;   // RGB
    case 51:             // RGBA
    case 52: return 4;   // ABGR
    case 100: return 2;  // CbYCrY 4:2:2
    case 101:            // CbYACrYA
    case 102: return 3;  // CbYCr
    case 103: return 4;  // CbYCrA
    default: break;
  }
  if (descriptor >= 150 && descriptor <= 156) return static_cast<std::uint64_t>(descriptor - 148);
  return 1;
}

void checkDpx(const std::string& path, std::uint64_t fileSize) {
  std::array<unsigned char, kGenericHeader> h{};
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(h.data()), h.size());
  if (static_cast<size_t>(f.gcount()) < h.size())
    incomplete(path, "the file is shorter than a DPX header (" + std::to_string(fileSize) + " bytes)");
  const bool big = h[0] == 'S' && h[1] == 'D' && h[2] == 'P' && h[3] == 'X';
  auto u32 = [&](size_t at) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= std::uint32_t{h[at + i]} << (8 * (big ? 3 - i : i));
    return v;
  };
  auto u16 = [&](size_t at) {
    return static_cast<std::uint16_t>(big ? (h[at] << 8) | h[at + 1] : (h[at + 1] << 8) | h[at]);
  };
  const int bits = h[kBitSize];
  if (bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64)
    incomplete(path, "the DPX bit depth " + std::to_string(bits) + " is not 1, 8, 10, 12, 16, 32 or 64");
  if (u16(kElements) == 0) incomplete(path, "the DPX header has no image element");
  // The element's own offset, else the file's.
  std::uint64_t offset = u32(kDataOffset);
  if (offset == 0xFFFFFFFFu || offset == 0) offset = u32(kImageOffset);
  if (offset < kGenericHeader || offset >= fileSize)
    incomplete(path, "the DPX pixel data offset " + std::to_string(offset) + " is not within the file's " +
                         std::to_string(fileSize) + " bytes after the header");
  if (u16(kEncoding) != 0) return;  // run-length encoded: no fixed size
  const std::uint64_t width = u32(kWidth), height = u32(kHeight);
  const std::uint64_t samples = times(width, samplesOf(h[kDescriptor]));
  // 10 bits filled into 32-bit words hold three samples a word; packed
  // samples and the other depths take their bits.
  const std::uint64_t row = bits == 10 && u16(kPacking) != 0 ? times(4, samples / 3 + (samples % 3 != 0))
                            : bits == 12 && u16(kPacking) != 0 ? times(2, samples)
                                                                : bytesOf(times(samples, static_cast<std::uint64_t>(bits)));
  const std::uint64_t need = times(row, height);
  if (need > fileSize - offset)
    incomplete(path, "its " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits) +
                         "-bit pixels need " + std::to_string(need) + " bytes from offset " + std::to_string(offset) +
                         ", the file has " + std::to_string(fileSize) + " bytes");
}

// ---- formats that say or bound the size -----------------------------------------------

// Deflate codes a run of 258 bytes in no less than two bits; with room for
// headers, no deflate stream unpacks to more than 2048 times its size.
constexpr std::uint64_t kDeflateMost = 2048;

// Bits a pixel takes in the file, where the layout says so: not for a TIFF
// other than RGB (a palette's indices are fewer bits than the RGB they
// become), per channel for OpenEXR.
std::uint64_t storedPixelBits(const OIIO::ImageSpec& s, const std::string& format) {
  if (format == "tiff" && s.get_int_attribute("tiff:PhotometricInterpretation", 2) != 2) return 0;
  if (!s.channelformats.empty()) {
    std::uint64_t bits = 0;
    for (const OIIO::TypeDesc& t : s.channelformats) bits += 8 * t.size();
    return bits;
  }
  const int typeBits = static_cast<int>(s.format.size() * 8);
  const int bits = s.format.is_floating_point()
                       ? typeBits
                       : std::clamp(s.get_int_attribute("oiio:BitsPerSample", typeBits), 1, typeBits);
  return static_cast<std::uint64_t>(s.nchannels) * static_cast<std::uint64_t>(bits);
}

// What a PNG's rows take before deflate, from its own header: a filter byte
// a row and the samples at their depth (a palette's indices, not RGB).
std::uint64_t pngRowBytes(const std::string& path, std::uint64_t width) {
  std::array<unsigned char, 26> h{};
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(h.data()), h.size());
  if (static_cast<size_t>(f.gcount()) < h.size()) return 0;
  const std::uint64_t depth = h[24];
  const int colour = h[25];
  const std::uint64_t samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  return 1 + bytesOf(times(width, times(samples, depth)));
}

}  // namespace

void checkPixelData(const std::string& path, const OIIO::ImageSpec& s, const std::string& format) {
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return;  // no regular file: nothing to hold it against
  if (format == "dpx") {
    checkDpx(path, fileSize);
    return;
  }
  const std::string compression = s.get_string_attribute("compression", "none");
  const std::uint64_t width = static_cast<std::uint64_t>(s.width), height = static_cast<std::uint64_t>(s.height);
  const std::uint64_t raw = format == "png" ? times(height, pngRowBytes(path, width))
                                            : bytesOf(times(times(width, height), storedPixelBits(s, format)));
  std::uint64_t need = 0;
  std::string how;
  if ((format == "tiff" || format == "openexr") && compression == "none") {
    need = raw;
    how = "uncompressed";
  } else if (format == "png" ||
             ((format == "tiff" || format == "openexr") &&
              (compression == "zip" || compression == "zips" || compression == "deflate"))) {
    need = raw / kDeflateMost;
    how = "even deflate-compressed";
  }
  if (need > fileSize)
    incomplete(path, "its " + std::to_string(s.width) + "x" + std::to_string(s.height) + " pixels need " + how +
                         " at least " + std::to_string(need) + " bytes, the file has " + std::to_string(fileSize));
}

}  // namespace zevuva::render
