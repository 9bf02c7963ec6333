// Whether a file can hold the pixels its header claims, checked before any
// pixel buffer: where the format says how many bytes the pixels take (DPX,
// uncompressed TIFF and OpenEXR) against the file's size, and where it
// compresses with deflate (PNG, zip) against the most deflate can pack.
// A short or crafted file is refused instead of costing a frame's memory
// and rendering as black or missing rows.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

namespace zevuva::render {

// Throws Failure(Exit::Input) naming `path` when the header is inconsistent
// (a DPX bit depth or data offset that cannot be) or the file is too short.
// `layout` and `format` are what OpenImageIO read from the header.
void checkPixelData(const std::string& path, const OIIO::ImageSpec& layout, const std::string& format);

}  // namespace zevuva::render
