// Parameters as the plug-in describes them: settings from the command line
// and look files, checked against each parameter's kind, range and options,
// and the parameter list for --list.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zevuva/ofxhost/host.h"

namespace zevuva::render {

// NAME=VALUE or NAME@FRAME=VALUE, with where it came from for messages.
struct Setting {
  std::string name;
  std::optional<double> frame;
  std::string value;
  std::string origin;  // "--set" or "look.txt:3"
};

// Throws Failure(Exit::Usage) naming `origin` when the text is malformed.
Setting parseSetting(const std::string& text, const std::string& origin);

// One setting a line; blank lines and lines starting with '#' are skipped,
// and so is a leading UTF-8 byte-order mark. Lines longer than 64 KiB and
// files larger than 4 MiB are refused before they are read whole.
std::vector<Setting> readParamsFile(const std::string& path);

// Text from the user or a file as a message may show it: control bytes and
// bytes that are no UTF-8 as \xNN, so they cannot drive the terminal, and
// cut after about 200 bytes.
std::string printable(std::string_view text);

// Applies the settings in order: a later plain value of a parameter replaces
// its earlier value or keys, a later key replaces an earlier plain value,
// keys add up. Unknown names, read-only parameters, bad values and values
// outside the range throw Failure(Exit::Usage); a plug-in failing the change
// throws Failure(Exit::Plugin).
void applySettings(ofxhost::Instance& fx, const std::vector<Setting>& settings);

// Chooses the lens set with this id through the plug-in's lens-set
// parameters, as a user picking it from the list would.
void applyLensSet(ofxhost::Instance& fx, const std::string& id);

// When the user left the input's encoding at the plug-in's default (no
// setting names it and its value is the default), advice naming the
// parameter, its value and the setting for scene-linear footage; else nothing.
std::optional<std::string> linearInputAdvice(const ofxhost::Instance& fx, const std::vector<Setting>& settings);

// Every parameter with label, group, kind, range, default, options and hint.
void listParameters(const ofxhost::Instance& fx, std::ostream& out);

}  // namespace zevuva::render
