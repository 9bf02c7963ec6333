/*
 * Estimates the plug-in's working memory for one frame. It rebuilds the core's parameters and
 * frame geometry from a host instance and an image spec, asks zevuva::arbeitsSpeicher for the
 * bytes of its planes and adds the share and fixed amount from the header.
 */
#include "arbeitsspeicher.h"

#include <zevuva/core.h>
#include <zevuva/huelle/parameter.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace zevuva::look {

std::uint64_t arbeitsSpeicher(const ofxhost::Instance& fx, const OIIO::ImageSpec& s, double scale, double time) {
  const std::vector<std::string> names = fx.paramNames();
  const std::set<std::string> vorhanden(names.begin(), names.end());
  // A parameter's value is its default when the instance lacks it, a double for Zahl and an int
  // for every other kind.
  const Params p = huelle::ausWerten([&](const huelle::ParamDef& def) -> double {
    if (!vorhanden.count(def.name)) return def.standard;
    if (def.art == huelle::ParamArt::Zahl) return fx.getDouble(def.name, time);
    return fx.getInt(def.name, time);
  });
  // The host's bottom-up pixels, as the plug-in gets them: the display
  // window is the region of definition, the data window source and output.
  const int flip = 2 * s.full_y + s.full_height;
  const Rect daten{s.x, flip - (s.y + s.height), s.x + s.width, flip - s.y};
  FrameInfo f;
  f.bild = Rect{s.full_x, s.full_y, s.full_x + s.full_width, s.full_y + s.full_height};
  // The full size before scaling: a 1920-wide spec at scale 0.5 gives 3840.
  f.vollBreite = static_cast<int32_t>(std::lround(s.full_width / scale));
  f.vollHoehe = static_cast<int32_t>(std::lround(s.full_height / scale));
  f.skalaX = f.skalaY = scale;
  const float aspekt = s.get_float_attribute("PixelAspectRatio", 1.0f);
  f.pixelAspekt = aspekt > 0 && std::isfinite(aspekt) ? aspekt : 1.0;
  // The clamp keeps the time within int32 range before the cast.
  f.frame = static_cast<int32_t>(std::clamp(time, -1e9, 1e9));
  const double ebenen = static_cast<double>(zevuva::arbeitsSpeicher(daten, daten, p, f));
  // A plan with no planes stays at 0 instead of receiving the fixed amount.
  if (ebenen == 0) return 0;
  // For example, 100 MiB of planes gives 104 MiB plus the fixed 24 MiB, 128 MiB in all.
  return static_cast<std::uint64_t>(ebenen * (1 + kArbeitZuschlag)) + kArbeitFest;
}

}  // namespace zevuva::look
