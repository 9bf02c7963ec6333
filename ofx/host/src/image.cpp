// Host-owned images.
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "internal.h"

namespace zevuva::ofxhost {

namespace {
// Byte is 1 byte and Short 2; every other depth is taken as 4-byte float.
int bytesPerComponent(BitDepth d) { return d == BitDepth::Byte ? 1 : d == BitDepth::Short ? 2 : 4; }
}  // namespace

int Image::componentCount() const {
  // RGBA has 4 components and RGB 3; anything else counts as a single alpha component.
  return components_ == Components::RGBA ? 4 : components_ == Components::RGB ? 3 : 1;
}

Image::Image(OfxRectI bounds, Components components, BitDepth depth, RowOrder order, int rowPaddingBytes)
    : bounds_(bounds), components_(components), depth_(depth) {
  // Zero width or height is allowed and gives an empty image.
  if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1 || rowPaddingBytes < 0)
    throw std::invalid_argument("image bounds must not be inverted, padding not negative");
  // In 64 bits: an edge difference can exceed int.
  const int64_t width = int64_t{bounds.x2} - bounds.x1, height = int64_t{bounds.y2} - bounds.y1;
  const int64_t pixelBytes = componentCount() * bytesPerComponent(depth);
  // A row's bytes must fit the standard's int row stride, all rows size_t.
  if (width > (std::numeric_limits<int>::max() - rowPaddingBytes) / pixelBytes)
    throw std::length_error("image rows of " + std::to_string(width) + " pixels are too long");
  const int64_t stride = width * pixelBytes + rowPaddingBytes;
  // Checks that stride times height fits size_t. A zero stride, from zero width and zero padding,
  // skips the check.
  if (stride > 0 && static_cast<uint64_t>(height) > std::numeric_limits<size_t>::max() / static_cast<uint64_t>(stride))
    throw std::length_error("an image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
  // Pixels start zeroed, and padding bytes are included.
  storage_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  // Top-down storage gets a negative stride, so stepping to the next higher y moves backwards
  // through memory.
  rowBytes_ = static_cast<int>(order == RowOrder::TopDown ? -stride : stride);
  // The data pointer addresses row y1; top-down storage keeps it last.
  origin_ = static_cast<size_t>(order == RowOrder::TopDown && height > 0 ? (height - 1) * stride : 0);
}

const float* Image::pixel(int x, int y) const {
  // Only float images can be addressed this way; coordinates outside the bounds, or any other
  // depth, give null.
  if (depth_ != BitDepth::Float || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
  // Rows are counted from y1 and scaled by the signed stride, so the same arithmetic serves both
  // row orders.
  const unsigned char* row = static_cast<const unsigned char*>(data()) + (int64_t{y} - bounds_.y1) * rowBytes_;
  return reinterpret_cast<const float*>(row) + (int64_t{x} - bounds_.x1) * componentCount();
}

// Shares the const version's bounds and depth checks.
float* Image::pixel(int x, int y) { return const_cast<float*>(static_cast<const Image*>(this)->pixel(x, y)); }

// The value needs one float per component. On non-float images pixel returns null, so nothing is
// written.
void Image::fill(const std::vector<float>& value) {
  if (static_cast<int>(value.size()) != componentCount()) throw std::invalid_argument("fill value has the wrong size");
  for (int y = bounds_.y1; y < bounds_.y2; ++y)
    for (int x = bounds_.x1; x < bounds_.x2; ++x)
      if (float* p = pixel(x, y)) std::memcpy(p, value.data(), value.size() * sizeof(float));
}

Image*& currentOutput() {
  // Each thread has its own slot, starting null.
  thread_local Image* output = nullptr;
  return output;
}

MetalQueue*& currentMetalQueue() {
  thread_local MetalQueue* queue = nullptr;
  return queue;
}

// Converts the pixel region of definition, or the bounds when it is unset, to canonical
// coordinates. A non-positive render scale counts as 1. For example, x 0..960 at scale 0.5 with
// aspect 1 gives 0..1920.
OfxRectD canonicalRod(const Image& image) {
  const OfxRectI r = image.regionOfDefinition.value_or(image.bounds());
  const double sx = image.renderScale.x > 0 ? image.renderScale.x : 1, sy = image.renderScale.y > 0 ? image.renderScale.y : 1;
  return {r.x1 * image.pixelAspect / sx, r.y1 / sy, r.x2 * image.pixelAspect / sx, r.y2 / sy};
}

const char* componentsName(Components c) {
  // Any value other than RGBA and RGB maps to the alpha component name.
  return c == Components::RGBA ? kOfxImageComponentRGBA : c == Components::RGB ? kOfxImageComponentRGB : kOfxImageComponentAlpha;
}
const char* depthName(BitDepth d) {
  // Any value other than Byte and Short maps to the float depth name.
  return d == BitDepth::Byte ? kOfxBitDepthByte : d == BitDepth::Short ? kOfxBitDepthShort : kOfxBitDepthFloat;
}

}  // namespace zevuva::ofxhost
