/*
 * Turns the argument list into an Options value and holds the usage text. parseOptions walks the
 * arguments once, splitting "--name=value", handing each known option to a setter or to the
 * parsers for scale, threads and depth, and collecting the rest as positional names. Afterwards it
 * fills the thread default and checks the names against the mode, in the order help or version,
 * --list, --demo, then rendering. Every rejection goes through usage, which throws
 * Failure(Exit::Usage).
 */
#include "options.h"

#include <charconv>
#include <thread>

#include "failure.h"
#include "speicher.h"

namespace zevuva::render {

const char* usageText() {
  return R"(usage: zevuva-render [options] INPUT OUTPUT
       zevuva-render --demo [DIR] [options]
       zevuva-render --list [--plugin BUNDLE]

Renders images and sequences through the Zevuva Look plug-in.
INPUT is an image file (EXR, TIFF, DPX, PNG, JPEG, ...), OUTPUT an EXR,
TIFF, DPX, PNG or JPEG file; either may be a sequence with a frame
pattern: shot.####.exr (one # per digit) or shot.%04d.exr.

  --set NAME=VALUE     set a parameter (repeatable): a number, a choice by
                       index or by its option text, or a text
  --set NAME@F=VALUE   keyframe at frame F; values between keys interpolate
  --params FILE        NAME=VALUE lines (a saved look); --set comes after
  --lens-set ID        apply a lens set of the lens cache by its id
  --lens-cache FILE    lens cache file to use (sets ZEVUVA_RUDAZI_CACHE)
  --list               list the plug-in's parameters and exit
  --frames A-B         frames to render, e.g. 101-150 or 1-10,20; default:
                       every frame of the input sequence found on disk
  --scale S            render scale for proxies, 0 < S <= 1
  --depth D            output pixel type: 8, 16, half or float (or 32)
                       (default: the input's)
  --threads N          render threads (default: one per core)
  --memory SIZE        memory the tool may use, e.g. 8G or 512M (default:
                       what the machine has available)
  --skip-existing      leave frames whose output file already exists
  --mkdir              create the output's directory if it does not exist
  --plugin BUNDLE      the plug-in bundle (NAME.ofx.bundle) to load
  --quiet, -q          no progress, notes or summary; errors only
  --demo [DIR]         render a built-in test scene into DIR
                       (default ./zevuva-demo): before, after, side by side
  --help, --version
  --                   every later argument is a file name

Exit codes: 0 done, 1 other failure (out of memory), 2 bad arguments,
3 bad input file, 4 plug-in failed, 5 output not written, 130 and 143
interrupted.
)";
}

namespace {

// Marked noreturn so parseDepth can end on it without a return; every message gets the same
// pointer to --help.
[[noreturn]] void usage(const std::string& what) { throw Failure(Exit::Usage, what + " (see --help)"); }

double parseScale(const std::string& s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number, so "0.5x" fails; the range test is negated so that "nan",
  // which from_chars reads and which compares false to everything, is refused too. "1" passes, "0"
  // and "1.5" do not.
  if (ec != std::errc() || end != s.data() + s.size() || !(v > 0 && v <= 1))
    usage("--scale needs a number above 0 and at most 1, not '" + s + "'");
  return v;
}

int parseThreads(const std::string& s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Zero is refused here, so a thread count of 0 only comes from leaving --threads out; a value
  // too big for int sets ec and is refused as well.
  if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 1024)
    usage("--threads needs a whole number from 1 to 1024, not '" + s + "'");
  return v;
}

// Only these exact texts are taken, "32" as another name for float; Keep is never returned and
// stays the default when --depth is absent.
Depth parseDepth(const std::string& s) {
  if (s == "8") return Depth::UInt8;
  if (s == "16") return Depth::UInt16;
  if (s == "half") return Depth::Half;
  if (s == "float" || s == "32") return Depth::Float;
  usage("--depth is 8, 16, half or float, not '" + s + "'");
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Only long options split, at the first '=', so "--set=a=b" gives the value "a=b"; a short
    // option keeps its '=', and "-q=1" ends as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    // Without an inline value the next argument is consumed whatever it looks like, so "--set
    // -x=1" takes "-x=1"; an option at the very end has no value and is a usage error.
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) usage(arg + " needs a value");
      return args[++i];
    };
    auto flag = [&] {
      if (inlineValue) usage(arg + " takes no value");
      return true;
    };
    // --set and --params append in the order given; every other value option overwrites, so its
    // last occurrence wins.
    if (arg == "--set") o.sets.push_back(value());
    else if (arg == "--params") o.paramFiles.push_back(value());
    else if (arg == "--lens-set") o.lensSet = value();
    else if (arg == "--lens-cache") o.lensCache = value();
    else if (arg == "--frames") o.frames = value();
    else if (arg == "--scale") o.scale = parseScale(value());
    else if (arg == "--depth") o.depth = parseDepth(value());
    else if (arg == "--threads") o.threads = parseThreads(value());
    else if (arg == "--memory") {
      std::string v = value();
      auto bytes = parseSpeicher(v);
      if (!bytes) usage("--memory needs a size such as 8G or 512M, not '" + v + "'");
      o.memory = *bytes;
    }
    else if (arg == "--plugin") o.plugin = value();
    else if (arg == "--skip-existing") o.skipExisting = flag();
    else if (arg == "--mkdir") o.mkdir = flag();
    else if (arg == "--quiet" || arg == "-q") o.quiet = flag();
    else if (arg == "--list") o.list = flag();
    else if (arg == "--demo") o.demo = flag();
    else if (arg == "--help" || arg == "-h") o.help = flag();
    else if (arg == "--version") o.version = flag();
    else if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') usage("unknown option " + arg);
    else positional.push_back(arg);
  }
  // Returns before the names are checked, so "--help a b c" still shows the help.
  if (o.help || o.version) return o;
  // hardware_concurrency may report 0 when it cannot tell; the max keeps at least one thread.
  if (o.threads == 0) o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // --list is tested before --demo, so with both the list rule on names applies and demoDir stays
  // empty.
  if (o.list) {
    if (!positional.empty()) usage("--list takes no files");
    return o;
  }
  if (o.demo) {
    if (positional.size() > 1) usage("--demo takes at most one directory");
    o.demoDir = positional.empty() ? "zevuva-demo" : positional[0];
    return o;
  }
  if (positional.size() != 2) usage(positional.size() < 2 ? "needs INPUT and OUTPUT" : "too many file names");
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

}  // namespace zevuva::render
