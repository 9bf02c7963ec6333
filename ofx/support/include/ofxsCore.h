// Core of the plug-in side C++ support layer: exceptions, the property
// wrapper and the host suites fetched at load time.
#pragma once

#include <exception>
#include <string>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"
#include "ofxsMessage.h"

namespace OFX {

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

namespace Exception {
// A suite call failed; carries the host's status.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus s, const std::string& msg = "");
  OfxStatus status() const { return status_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  OfxStatus status_;
  std::string what_;
};

class Named : public std::exception {
 public:
  explicit Named(const std::string& what) : what_(what) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};
// The host lacks a suite or function the plug-in needs.
class HostInadequate : public Named {
  using Named::Named;
};
class PropertyUnknownToHost : public Named {
  using Named::Named;
};
class PropertyValueIllegalToHost : public Named {
  using Named::Named;
};
// A parameter or clip was fetched as the wrong kind.
class TypeRequest : public Named {
  using Named::Named;
};
}  // namespace Exception

// Throws Exception::Suite for every error status; OK and replies pass.
void throwSuiteStatusException(OfxStatus stat);
void throwHostMissingSuiteException(const std::string& name);

// Thin wrapper over a property set handle. Setting a property the host does
// not know is ignored (optional features); reading one throws.
class PropertySet {
 public:
  PropertySet(OfxPropertySetHandle h = nullptr) : handle_(h) {}
  void propSetHandle(OfxPropertySetHandle h) { handle_ = h; }
  OfxPropertySetHandle propSetHandle() const { return handle_; }

  void propSetPointer(const char* name, void* value, int idx = 0) const;
  void propSetString(const char* name, const std::string& value, int idx = 0) const;
  void propSetDouble(const char* name, double value, int idx = 0) const;
  void propSetInt(const char* name, int value, int idx = 0) const;
  // Appends one string to a variable-length property.
  void propAppendString(const char* name, const std::string& value) const;

  int propGetDimension(const char* name) const;
  void propReset(const char* name) const;
  void* propGetPointer(const char* name, int idx = 0) const;
  std::string propGetString(const char* name, int idx = 0) const;
  double propGetDouble(const char* name, int idx = 0) const;
  int propGetInt(const char* name, int idx = 0) const;

 private:
  OfxPropertySetHandle handle_;
};

// Fetches a suite; throws HostInadequate when a required one is missing.
const void* fetchSuite(const char* suiteName, int suiteVersion, bool optional = false);

namespace Private {
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
extern const OfxMessageSuiteV2* gMessageSuiteV2;

void loadSuites();
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out,
                       const char* uid);
}  // namespace Private
}  // namespace OFX
