// Image files through OpenImageIO: frames in as the host's float images with
// their windows, pixel aspect and metadata, frames out written to a
// temporary file and renamed into place when complete.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "options.h"
#include "zevuva/ofxhost/host.h"

namespace zevuva::render {

struct Frame {
  // Float RGB or RGBA in the host's bottom-up coordinates; bounds are the
  // data window, region of definition the display window.
  std::shared_ptr<ofxhost::Image> image;
  // The file's description (windows scaled with the image) and format name:
  // what the output keeps.
  OIIO::ImageSpec layout;
  std::string format;
};

// Reads the first subimage; `scale` < 1 shrinks it for a proxy render.
// `reuse`, when it has the frame's bounds and channels, takes the pixels
// instead of a new image. Throws Failure(Exit::Input) naming the file, also
// before allocating for a nonsensical header or a frame whose frameMemory()
// exceeds the limit.
Frame readFrame(const std::string& path, double scale, std::shared_ptr<ofxhost::Image> reuse = nullptr);
// The same checks and description without the pixels (image stays null).
Frame readHeader(const std::string& path, double scale);

// What one frame costs in memory, for a file's layout: its source and result
// images, held while it is in flight, and what it needs only while it
// renders: the plug-in's working planes (lookWorkingMemory) over the larger
// window and a proxy's full-size read. Saturates instead of
// overflowing.
struct FrameCost {
  std::uint64_t images = 0;
  std::uint64_t rendering = 0;
};
FrameCost frameCost(const OIIO::ImageSpec& file, double scale);
// Bytes one frame needs while it renders: both parts.
std::uint64_t frameMemory(const OIIO::ImageSpec& file, double scale);
// The memory the tool may use (speicherGrenze) and what it holds already;
// frames that need more than the rest are refused as bad input.
void limitImageMemory(std::uint64_t bytes, std::uint64_t held = 0);
// The plug-in's working memory per pixel of the larger window for the look
// at hand (arbeitsSpeicher); until it is given, twelve float planes.
void lookWorkingMemory(double bytesPerPixel);

// "3840x2160 RGBA half" for messages and the sequence check.
std::string describeLayout(const OIIO::ImageSpec& layout);

// An image shaped like the frame, for the plug-in to render into: `reuse`
// when it fits, else a new one.
std::shared_ptr<ofxhost::Image> outputFor(const Frame& frame, std::shared_ptr<ofxhost::Image> reuse = nullptr);

// Writes `image` with the windows, channels and metadata of `like`, in the
// format the file name says (else like's format). The pixel type is the one
// `depth` asks for, else like's where the format stores it, else the
// narrowest stored type that holds it. Throws Failure(Exit::Usage) when the
// format cannot hold the channels or the pixel type or the directory does
// not exist, Failure(Exit::Output) naming the cause when writing fails; the
// file name never holds a partial image.
void writeFrame(const std::string& path, const ofxhost::Image& image, const Frame& like, Depth depth);

// Checks early, with a one-pixel image written to a temporary, that the
// output's format takes the frame's channels and pixel type and that its
// directory is writable.
void probeOutput(const std::string& path, const Frame& like, Depth depth);

// OpenImageIO's own threads (decompression, conversion): at most n.
void limitIoThreads(int n);

}  // namespace zevuva::render
