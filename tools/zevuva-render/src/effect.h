// The plug-in: finding its bundle, loading it and making the one instance
// the tool renders with.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "zevuva/ofxhost/host.h"

namespace zevuva::render {

// The bundle the tool loads when --plugin is not given.
inline constexpr const char* kBundleName = "ZevuvaLook.ofx.bundle";

// `given` when set, else the first ZevuvaLook.ofx.bundle next to the tool
// (the build tree's bundles/, an install prefix's OFX/Plugins), on
// OFX_PLUGIN_PATH or in /usr/OFX/Plugins. Throws Failure(Exit::Plugin).
std::string findBundle(const std::string& given);

struct Effect {
  std::unique_ptr<ofxhost::Bundle> bundle;
  std::unique_ptr<ofxhost::Instance> instance;
};

// Loads the bundle's first image effect and creates a filter instance.
// Throws Failure(Exit::Plugin) saying which step failed and why.
Effect loadEffect(const std::string& bundlePath);

// Prints what the plug-in told the user and `shown` does not hold yet:
// warnings always, plain messages unless quiet.
void reportMessages(ofxhost::Instance& fx, bool quiet, std::set<std::string>& shown);

}  // namespace zevuva::render
