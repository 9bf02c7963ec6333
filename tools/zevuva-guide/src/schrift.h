// Labels in the strips, drawn with FreeType: the image library's own text
// drawing shows no letters beyond ASCII ("Weiß", "— manuell —").
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <string>

namespace zevuva::guide {

// Draws UTF-8 text with its baseline at y, starting at x, blending the
// colour over the picture by the glyphs' coverage.
void beschriften(OIIO::ImageBuf& bild, int x, int y, const std::string& text, int groesse,
                 const std::string& schriftDatei, const float farbe[3]);

}  // namespace zevuva::guide
