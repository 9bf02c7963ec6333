// The command line, parsed into plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevuva::render {

// Output pixel type asked for with --depth; Keep follows the input.
enum class Depth { Keep, UInt8, UInt16, Half, Float };

struct Options {
  std::string input;
  std::string output;
  std::string plugin;              // --plugin; empty: the bundle next to the tool
  std::vector<std::string> sets;   // --set, in order
  std::vector<std::string> paramFiles;
  std::string lensSet;             // --lens-set ID
  std::string lensCache;           // --lens-cache FILE
  std::string frames;              // --frames, unparsed
  double scale = 1.0;
  Depth depth = Depth::Keep;
  int threads = 0;                 // 0: one per core
  std::uint64_t memory = 0;        // --memory in bytes; 0: what the machine has
  bool skipExisting = false;
  bool mkdir = false;              // --mkdir: create the output's directory
  bool quiet = false;
  bool list = false;
  bool demo = false;
  std::string demoDir;
  bool help = false;
  bool version = false;
};

// Throws Failure(Exit::Usage) with a message naming the bad argument.
Options parseOptions(const std::vector<std::string>& args);

const char* usageText();

}  // namespace zevuva::render
