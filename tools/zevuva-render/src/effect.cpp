/*
 * Finds the plug-in bundle, loads it, creates the one instance the tool renders with, and prints
 * what that instance reports. findBundle takes an explicit path as given, else searches places
 * near the executable, then OFX_PLUGIN_PATH, then /usr/OFX/Plugins. loadEffect turns host errors
 * into Failure(Exit::Plugin) naming the step that failed. reportMessages reads the instance's
 * messages and then clears them, using the caller's set to skip texts already printed.
 */
#include "effect.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <vector>

#include "anzeige.h"
#include "failure.h"
#include "ofxImageEffect.h"
#include "ofxMessage.h"

namespace zevuva::render {

namespace fs = std::filesystem;

std::string findBundle(const std::string& given) {
  std::error_code ec;
  if (!given.empty()) {
    if (!fs::is_directory(given, ec)) throw Failure(Exit::Plugin, given + ": no such plug-in bundle");
    return given;
  }
  std::vector<fs::path> places;
  // When the executable's path cannot be read, the places relative to it are skipped and the
  // search starts with OFX_PLUGIN_PATH.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path dir = exe.parent_path();
    places = {dir / ".." / "bundles", dir, dir / ".." / "OFX" / "Plugins"};
  }
  if (const char* env = std::getenv("OFX_PLUGIN_PATH")) {
    std::string list = env;
    // Splits on colons and skips empty entries: "a::b" yields "a" (colon 1), nothing (colon 2),
    // then "b" (colon clamped to size 4), and the loop ends at start 5.
    for (size_t start = 0; start <= list.size();) {
      const size_t colon = std::min(list.find(':', start), list.size());
      if (colon > start) places.emplace_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  places.emplace_back("/usr/OFX/Plugins");
  std::string looked;
  for (const auto& place : places) {
    const fs::path candidate = place / kBundleName;
    // The first match wins, so the order of places decides between duplicate bundles.
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
    looked += "\n  " + place.lexically_normal().string();
  }
  throw Failure(Exit::Plugin, std::string("no ") + kBundleName + " found; looked in:" + looked +
                                  "\ngive the bundle with --plugin PATH");
}

Effect loadEffect(const std::string& bundlePath) {
  Effect e;
  ofxhost::HostOptions options;
  options.name = "net.zevuva.render";
  // Each stage updates step before it runs, so the catch below names the stage that threw.
  std::string step = "loading";
  try {
    e.bundle = std::make_unique<ofxhost::Bundle>(bundlePath, options);
    const auto ids = e.bundle->pluginIds();
    if (ids.empty()) throw Failure(Exit::Plugin, bundlePath + ": the bundle holds no image effect plug-in");
    ofxhost::Plugin& plugin = e.bundle->plugin(ids.front());
    step = "describing";
    const auto contexts = plugin.descriptor().getStrings(kOfxImageEffectPropSupportedContexts);
    const bool filter =
        std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextFilter) != contexts.end();
    step = "creating an instance of";
    // Uses the filter context when the plug-in lists it, otherwise the general context.
    e.instance = plugin.createInstance(filter ? ofxhost::Context::Filter : ofxhost::Context::General);
  } catch (const ofxhost::Error& err) {
    throw Failure(Exit::Plugin, step + " the plug-in failed: " + err.what());
  }
  return e;
}

void reportMessages(ofxhost::Instance& fx, bool quiet, std::set<std::string>& shown) {
  auto show = [&](const ofxhost::Message& m) {
    const bool warning = m.type == kOfxMessageError || m.type == kOfxMessageFatal || m.type == kOfxMessageWarning;
    // Log messages never print, and quiet drops plain ones. Texts are only recorded in shown once
    // they pass these checks, so a plain message muted under quiet is not marked as shown.
    if (m.type == kOfxMessageLog || (!warning && quiet) || !shown.insert(m.text).second) return;
    std::fprintf(stderr, "zevuva-render: plug-in %s: %s\n", warning ? "warning" : "message",
                 anzeigbar(m.text).c_str());
  };
  if (auto p = fx.persistentMessage()) show(*p);
  for (const auto& m : fx.messages()) show(m);
  fx.clearRecords();
}

}  // namespace zevuva::render
