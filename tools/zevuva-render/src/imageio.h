// Image files through OpenImageIO: frames in as the host's float images with
// their windows, pixel aspect and metadata, frames out written to a
// temporary file and renamed into place when complete.
#pragma once

#include <OpenImageIO/imageio.h>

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
// instead of a new image. Throws Failure(Exit::Input) naming the file.
Frame readFrame(const std::string& path, double scale, std::shared_ptr<ofxhost::Image> reuse = nullptr);
// The same checks and description without the pixels (image stays null).
Frame readHeader(const std::string& path, double scale);

// "3840x2160 RGBA half" for messages and the sequence check.
std::string describeLayout(const OIIO::ImageSpec& layout);

// An image shaped like the frame, for the plug-in to render into: `reuse`
// when it fits, else a new one.
std::shared_ptr<ofxhost::Image> outputFor(const Frame& frame, std::shared_ptr<ofxhost::Image> reuse = nullptr);

// Writes `image` with the windows, channels and metadata of `like`, in the
// format the file name says (else like's format) and the pixel type `depth`
// asks for (else like's). Throws Failure(Exit::Usage) when the format cannot
// hold the channels or the pixel type, Failure(Exit::Output) when writing
// fails; the file name never holds a partial image.
void writeFrame(const std::string& path, const ofxhost::Image& image, const Frame& like, Depth depth);

// Checks early, with a one-pixel image, that the output's format takes the
// frame's channels and pixel type and that its directory is writable.
void probeOutput(const std::string& path, const Frame& like, Depth depth);

// OpenImageIO's own threads (decompression, conversion): at most n.
void limitIoThreads(int n);

// On SIGINT and SIGTERM, removes the temporary files being written, then
// ends the process with the signal.
void removeTemporariesOnSignal();

}  // namespace zevuva::render
