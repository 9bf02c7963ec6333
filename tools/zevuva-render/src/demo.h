// --demo: a test scene made in code, rendered through a representative look,
// with a side-by-side preview.
#pragma once

#include <string>

#include "jobs.h"
#include "zevuva/ofxhost/host.h"

namespace zevuva::render {

// Writes the scene to DIR/before.exr and returns the job that renders it to
// DIR/after.exr. Creates DIR when missing.
JobPlan prepareDemo(const std::string& dir);

// The demo's look, for each of its parameters the plug-in has.
void applyDemoLook(ofxhost::Instance& fx);

// Writes DIR/side-by-side.png (before left, after right) and says where
// the files are.
void finishDemo(const std::string& dir, bool quiet);

}  // namespace zevuva::render
