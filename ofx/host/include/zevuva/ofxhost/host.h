// A small OpenFX host: loads a bundle, describes its plug-ins, creates
// instances and drives their actions. Made for tests and command-line tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ofxCore.h"

namespace zevuva::ofxhost {

// A plug-in or the host rejected a request. status() is the OFX status the
// plug-in returned, or kOfxStatFailed for host-side misuse and crashes.
class Error : public std::runtime_error {
 public:
  Error(const std::string& what, OfxStatus status) : std::runtime_error(what), status_(status) {}
  OfxStatus status() const { return status_; }

 private:
  OfxStatus status_;
};

// Readable name of a status code, for messages.
const char* statusName(OfxStatus status);

enum class Context { Filter, General };
enum class Components { RGBA, RGB, Alpha };
enum class BitDepth { Byte, Short, Float };
// TopDown stores the top row first, which gives negative row bytes.
enum class RowOrder { BottomUp, TopDown };
enum class ChangeReason { UserEdit, PluginEdit, Time };

// How the host answers a plug-in that sets a parameter inside an action.
enum class PluginEditDelivery {
  Deferred,   // instance-changed after the outer action returns
  Reentrant,  // instance-changed at once, nested inside the plug-in's call
};

// Switches that make the host behave like hosts with fewer features.
struct HostOptions {
  std::string name = "net.zevuva.testhost";
  bool keyframeCounts = true;      // paramGetNumKeys, paramGetKeyTime, paramGetKeyIndex
  bool editBlocks = true;          // paramEditBegin / paramEditEnd
  bool persistentMessages = true;  // message suite V2
  bool metal = true;               // Metal render extension
  bool metalPrivateBuffers = false;  // images of Metal renders in private (GPU-only) buffers
  bool choiceOptionEdits = true;   // instances may reset and append choice options
  PluginEditDelivery pluginEdits = PluginEditDelivery::Deferred;
  OfxRectD projectExtent{0, 0, 1920, 1080};
  double pixelAspect = 1.0;
  double frameRate = 24.0;
  double duration = 100.0;
};

// Host-owned pixels with bounds in render pixels. Pixel access is for float
// images; other depths exist to test how plug-ins reject them.
class Image {
 public:
  Image(OfxRectI bounds, Components components, BitDepth depth = BitDepth::Float, RowOrder order = RowOrder::BottomUp,
        int rowPaddingBytes = 0);

  OfxRectI bounds() const { return bounds_; }
  Components components() const { return components_; }
  BitDepth depth() const { return depth_; }
  int componentCount() const;
  int rowBytes() const { return rowBytes_; }
  // Address of pixel (x1, y1), as the standard's image data pointer.
  void* data() { return storage_.data() + origin_; }
  const void* data() const { return storage_.data() + origin_; }
  // Null outside the bounds or for non-float images.
  float* pixel(int x, int y);
  const float* pixel(int x, int y) const;
  void fill(const std::vector<float>& value);

  // Metadata the host reports with the image.
  double pixelAspect = 1.0;
  OfxPointD renderScale{1, 1};
  std::optional<OfxRectI> regionOfDefinition;  // bounds when unset

 private:
  OfxRectI bounds_;
  Components components_;
  BitDepth depth_;
  int rowBytes_;
  std::vector<unsigned char> storage_;
  size_t origin_;  // offset of row y1, so that copies own their pixels
};

struct Message {
  std::string type;  // kOfxMessageWarning, ...
  std::string id;
  std::string text;
};

struct Change {
  std::string name;
  ChangeReason reason;
  int depth;  // 0 for a host change, >0 when nested inside another action
  OfxStatus status;
};

using Value = std::variant<double, int, std::string>;

// Read access to a property set, for checking what a plug-in described.
class Properties {
 public:
  explicit Properties(const void* set) : set_(set) {}
  bool has(const std::string& name) const;
  int dimension(const std::string& name) const;
  int getInt(const std::string& name, int index = 0) const;
  double getDouble(const std::string& name, int index = 0) const;
  std::string getString(const std::string& name, int index = 0) const;
  std::vector<std::string> getStrings(const std::string& name) const;

 private:
  const void* set_;
};

// What a Metal host's GPU images are: the command queue the plug-in gets,
// each image handed out as a buffer of that queue's device over the
// image's memory, and the wait for the work the plug-in committed. The host
// library knows no device; whoever starts a Metal render passes one.
class MetalQueue {
 public:
  virtual ~MetalQueue() = default;
  // The command queue handle the plug-in receives.
  virtual void* handle() = 0;
  // A buffer over `length` bytes at `memory`, GPU-only when `gpuOnly`. Its
  // get() is the handle the plug-in receives as the image data (null for
  // an image without pixels); the buffer lives as long as the result.
  virtual std::shared_ptr<void> buffer(void* memory, std::uint64_t length, bool gpuOnly) = 0;
  // Returns once the queue has run everything committed to it so far,
  // completion handlers included.
  virtual void finish() = 0;
};

struct RenderRequest {
  double time = 0;
  OfxRectI window{0, 0, 0, 0};
  OfxPointD renderScale{1, 1};
  int bands = 1;    // the window is cut into this many horizontal bands...
  int threads = 1;  // ...rendered on this many threads at once
  // Non-null: a Metal render on this queue. Images then reach the plug-in
  // as its buffers, and render() returns once the queue has finished the
  // plug-in's work.
  std::shared_ptr<MetalQueue> metal;
};

struct Identity {
  std::string clip;
  double time;
};

class Bundle;
class Plugin;
struct EffectObj;

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Properties properties() const;
  std::vector<std::string> paramNames() const;
  Properties paramProperties(const std::string& name) const;
  std::vector<std::string> choiceOptions(const std::string& name) const;

  double getDouble(const std::string& name, std::optional<double> time = {}) const;
  int getInt(const std::string& name, std::optional<double> time = {}) const;  // integer and choice
  std::string getString(const std::string& name, std::optional<double> time = {}) const;
  unsigned keyCount(const std::string& name) const;

  // User edits: change the value (a key when time is given) and send
  // instance-changed with reason user edit.
  void setValue(const std::string& name, const Value& value);
  void setValueAtTime(const std::string& name, double time, const Value& value);
  void pressButton(const std::string& name);
  // Moves the current time; animated parameters get reason time change.
  void setTime(double time);
  double time() const;

  // The source clip shows this image at every time; null disconnects.
  void connect(const std::string& clip, std::shared_ptr<const Image> image);
  // The clip shows this image at `time` only, ahead of the one for every
  // time; null removes it. Lets several frames render at once. Remove a
  // frame only when no render of its time is under way.
  void connectFrame(const std::string& clip, double time, std::shared_ptr<const Image> image);

  void render(Image& output, const RenderRequest& request);
  std::optional<Identity> isIdentity(double time, OfxRectI window, OfxPointD renderScale = {1, 1});
  std::optional<OfxRectD> regionOfDefinition(double time, OfxPointD renderScale = {1, 1});
  std::map<std::string, OfxRectD> regionsOfInterest(double time, OfxRectD region, OfxPointD renderScale = {1, 1});

  std::vector<Message> messages() const;
  std::optional<Message> persistentMessage() const;
  std::vector<std::string> editBlocks() const;  // names of closed edit blocks, in order
  std::vector<Change> changes() const;
  void clearRecords();

 private:
  friend class Plugin;
  Instance() = default;
  std::unique_ptr<EffectObj> effect_;
};

class Plugin {
 public:
  const std::string& id() const;
  unsigned versionMajor() const;
  unsigned versionMinor() const;
  // Runs load and describe on first use.
  Properties descriptor();
  // Runs describe-in-context on first use of a context.
  Properties descriptor(Context context);
  Properties paramDescriptor(Context context, const std::string& name);
  Properties clipDescriptor(Context context, const std::string& name);
  // `saved`: parameter values a project restores before the instance exists.
  std::unique_ptr<Instance> createInstance(Context context, const std::map<std::string, Value>& saved = {});

 private:
  friend class Bundle;
  struct State;
  explicit Plugin(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;

 public:
  ~Plugin();
};

class Bundle {
 public:
  // bundlePath: the NAME.ofx.bundle directory.
  explicit Bundle(const std::filesystem::path& bundlePath, HostOptions options = {});
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  static std::filesystem::path binaryPath(const std::filesystem::path& bundlePath);
  std::vector<std::string> pluginIds() const;
  Plugin& plugin(const std::string& id);
  // Messages sent with a null or unknown handle.
  std::vector<Message> hostMessages() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zevuva::ofxhost
