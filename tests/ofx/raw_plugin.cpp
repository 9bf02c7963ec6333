// A plug-in written against the C interface alone that misbehaves: its
// describe action throws a C++ exception out through the C entry point.
#include <stdexcept>

#include "ofxImageEffect.h"

namespace {
OfxStatus mainEntry(const char* action, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
  const std::string a = action ? action : "";
  if (a == kOfxActionLoad) return kOfxStatOK;
  if (a == kOfxActionDescribe) throw std::runtime_error("describe exploded");
  return kOfxStatReplyDefault;
}
void setHost(OfxHost*) {}
OfxPlugin plugin = {kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, "net.zevuva.test.raw", 1, 0, setHost, mainEntry};
}  // namespace

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &plugin : nullptr; }
