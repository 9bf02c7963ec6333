// Parameter descriptors and parameter instances of the C++ support layer.
#pragma once

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ofxsCore.h"

namespace OFX {

// The type tag stored in every descriptor and instance; the fetch and define templates take it as
// their type argument.
enum ParamTypeEnum {
  eDummyParam,
  eStringParam,
  eIntParam,
  eInt2DParam,
  eInt3DParam,
  eDoubleParam,
  eDouble2DParam,
  eDouble3DParam,
  eRGBParam,
  eRGBAParam,
  eBooleanParam,
  eChoiceParam,
  eCustomParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam,
};
enum CacheInvalidationEnum { eCacheInvalidateValueChange, eCacheInvalidateValueChangeToEnd, eCacheInvalidateValueAll };
// Chooses the search direction for ValueParam::getKeyIndex.
enum KeySearchEnum { eKeySearchBackwards, eKeySearchNear, eKeySearchForwards };
enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat
};
enum DoubleTypeEnum { eDoubleTypePlain, eDoubleTypeAngle, eDoubleTypeScale, eDoubleTypeTime, eDoubleTypeAbsoluteTime };

const char* mapParamTypeEnumToString(ParamTypeEnum v);

class GroupParamDescriptor;
class ParamSetDescriptor;

// Copying is deleted and the constructor is protected, so descriptors come only from
// ParamSetDescriptor's define methods and are owned by its defined_ map.
class ParamDescriptor {
 public:
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;
  virtual ~ParamDescriptor() = default;

  ParamTypeEnum getType() const { return type_; }
  const std::string& getName() const { return name_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setScriptName(const std::string& name);
  void setIsSecret(bool v);
  // The parent is given as a group descriptor rather than a name, so only a group defined in a
  // ParamSetDescriptor can be a parent.
  void setParent(const GroupParamDescriptor& v);
  void setEnabled(bool v);

 protected:
  ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
  std::string name_;
  ParamTypeEnum type_;
  PropertySet props_;
  friend class ParamSetDescriptor;
};

// Adds settings that only value-holding parameters have; group, page and push button descriptors
// derive from ParamDescriptor directly and lack them.
class ValueParamDescriptor : public ParamDescriptor {
 public:
  void setAnimates(bool v);
  void setIsPersistant(bool v);
  void setEvaluateOnChange(bool v);
  void setCacheInvalidation(CacheInvalidationEnum v);
  void setCanUndo(bool v);

 protected:
  using ParamDescriptor::ParamDescriptor;
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(const std::string& v);
  void setStringType(StringTypeEnum v);
  void setFilePathExists(bool v);

 protected:
  StringParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

class IntParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);

 protected:
  IntParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

// Holds the increment and digit settings for double parameters, so DoubleParamDescriptor adds only
// default and ranges.
class BaseDoubleParamDescriptor : public ValueParamDescriptor {
 public:
  void setDoubleType(DoubleTypeEnum v);
  void setIncrement(double v);
  void setDigits(int v);

 protected:
  using ValueParamDescriptor::ValueParamDescriptor;
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);

 protected:
  DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

// Values of a choice are option indices, hence the int default.
class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(int v);
  // label: an option label the standard has no property for; ignored.
  void appendOption(const std::string& v, const std::string& label = "", const int order = INT_MIN);
  int getNOptions();
  void resetOptions();

 protected:
  ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  void setOpen(const bool v);

 protected:
  GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  // Takes a descriptor reference, so only parameters already defined can be placed on a page.
  void addChild(const ParamDescriptor& p);

 protected:
  PageParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

class PushButtonParamDescriptor : public ParamDescriptor {
 protected:
  PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  friend class ParamSetDescriptor;
};

// Base of ImageEffectDescriptor: once the set handle is given, each define call creates a typed
// descriptor and keeps it in defined_.
class ParamSetDescriptor {
 public:
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;
  virtual ~ParamSetDescriptor();

  // Looks the name up in defined_, so it finds only parameters defined through this object.
  ParamDescriptor* getParamDescriptor(const std::string& name) const;
  void setPageParamOrder(PageParamDescriptor& p);

  IntParamDescriptor* defineIntParam(const std::string& name);
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);

 protected:
  ParamSetDescriptor() = default;
  // Protected so that only a derived descriptor can bind the host set; define needs this handle,
  // which stays null until then.
  void setParamSetHandle(OfxParamSetHandle h);

 private:
  // Shared body of the define methods: each passes its own class and type tag.
  template <class T>
  T* define(const std::string& name, ParamTypeEnum type);

  OfxParamSetHandle paramSetHandle_ = nullptr;
  PropertySet paramSetProps_;
  // Owns every descriptor; unique_ptr values keep the addresses returned by define stable as
  // entries are added.
  std::map<std::string, std::unique_ptr<ParamDescriptor>> defined_;
};

class GroupParam;
class ParamSet;

// Instance counterpart of ParamDescriptor: created only by ParamSet (friend, protected
// constructor) and owned by its fetched_ map.
class Param {
 public:
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  virtual ~Param() = default;

  const std::string& getName() const { return name_; }
  ParamTypeEnum getType() const { return type_; }
  OfxParamHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setIsSecret(bool v);
  void setHint(const std::string& hint);
  void setEnabled(bool v);
  void getLabel(std::string& label) const;
  bool getIsSecret() const;
  bool getIsEnable() const;
  std::string getHint() const;
  std::string getScriptName() const;

 protected:
  Param(const ParamSet* paramSet, const std::string& name, ParamTypeEnum type, OfxParamHandle handle);
  // Back-pointer to the set that created this parameter.
  const ParamSet* paramSet_;
  std::string name_;
  ParamTypeEnum type_;
  PropertySet props_;
  OfxParamHandle handle_;
  friend class ParamSet;
};

// Adds the state and keyframe calls that only value-holding parameters have.
class ValueParam : public Param {
 public:
  void setEvaluateOnChange(bool v);
  bool getIsAnimating() const;
  bool getIsAutoKeying() const;
  bool getIsPersistant() const;
  bool getEvaluateOnChange() const;
  // Throws Exception::Suite (kOfxStatErrMissingHostFeature) when the host
  // cannot count keys; callers that only optimise may catch it.
  unsigned int getNumKeys();
  // Key positions are int here while getNumKeys returns unsigned int.
  double getKeyTime(int nthKey);
  int getKeyIndex(double time, KeySearchEnum searchDir);
  void deleteKeyAtTime(double time);
  void deleteAllKeys();

 protected:
  using Param::Param;
};

// The returning getters each declare a local, call the out-argument form and return it, so any
// exception from that form passes straight through.
class IntParam : public ValueParam {
 public:
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
  void getDefault(int& v);
  int getDefault() { int v; getDefault(v); return v; }
  void getRange(int& min, int& max);
  void getDisplayRange(int& min, int& max);
  void getValue(int& v);
  int getValue() { int v; getValue(v); return v; }
  void getValueAtTime(double t, int& v);
  int getValueAtTime(double t) { int v; getValueAtTime(t, v); return v; }
  void setValue(int v);
  void setValueAtTime(double t, int v);

 protected:
  IntParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

// Increment and digits shared by double parameters, mirroring BaseDoubleParamDescriptor.
class BaseDoubleParam : public ValueParam {
 public:
  void setIncrement(double v);
  void setDigits(int v);
  void getIncrement(double& v);
  void getDigits(int& v);

 protected:
  using ValueParam::ValueParam;
};

class DoubleParam : public BaseDoubleParam {
 public:
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void getDefault(double& v);
  double getDefault() { double v; getDefault(v); return v; }
  void getRange(double& min, double& max);
  void getDisplayRange(double& min, double& max);
  void getValue(double& v);
  double getValue() { double v; getValue(v); return v; }
  void getValueAtTime(double t, double& v);
  double getValueAtTime(double t) { double v; getValueAtTime(t, v); return v; }
  void setValue(double v);
  void setValueAtTime(double t, double v);

 protected:
  DoubleParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

class StringParam : public ValueParam {
 public:
  void setDefault(const std::string& v);
  void getDefault(std::string& v);
  void getValue(std::string& v);
  void getValueAtTime(double t, std::string& v);
  void setValue(const std::string& v);
  void setValueAtTime(double t, const std::string& v);

 protected:
  StringParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

// Values are option indices; getOption and setOption read and replace the option text at an index.
class ChoiceParam : public ValueParam {
 public:
  void setDefault(int v);
  void getDefault(int& v);
  int getNOptions();
  // label: an option label the standard has no property for; ignored.
  void appendOption(const std::string& v, const std::string& label = "", const int order = -1);
  void setOption(int item, const std::string& str);
  void getOption(int ix, std::string& v);
  void resetOptions();
  void getValue(int& v);
  void getValueAtTime(double t, int& v);
  void setValue(int v);
  void setValueAtTime(double t, int v);

 protected:
  ChoiceParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

class GroupParam : public Param {
 public:
  bool getIsOpen();

 protected:
  GroupParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

class PageParam : public Param {
 protected:
  PageParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

class PushButtonParam : public Param {
 protected:
  PushButtonParam(const ParamSet* paramSet, const std::string& name, OfxParamHandle handle);
  friend class ParamSet;
};

// Base of ImageEffect: each fetch call passes a type tag to fetch, which keeps the created
// parameter in fetched_ under fetchedMutex_.
class ParamSet {
 public:
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;
  virtual ~ParamSet();

  bool paramExists(const std::string& name) const;
  ParamTypeEnum getParamType(const std::string& name) const;

  // Each of these passes its own class and type tag to fetch; the returned pointer is owned by
  // this set.
  IntParam* fetchIntParam(const std::string& name) const;
  DoubleParam* fetchDoubleParam(const std::string& name) const;
  StringParam* fetchStringParam(const std::string& name) const;
  ChoiceParam* fetchChoiceParam(const std::string& name) const;
  GroupParam* fetchGroupParam(const std::string& name) const;
  PageParam* fetchPageParam(const std::string& name) const;
  PushButtonParam* fetchPushButtonParam(const std::string& name) const;

  // Edit blocks group several changes into one undo step. Hosts without
  // them (or failing them) are ignored: they change nothing but grouping.
  void beginEditBlock(const std::string& name);
  void endEditBlock();

 protected:
  ParamSet() = default;
  // Protected so that only a derived effect binds the host's set; fetch needs this handle, which
  // stays null until then.
  void setParamSetHandle(OfxParamSetHandle h);

 private:
  template <class T>
  T* fetch(const std::string& name, ParamTypeEnum type) const;

  OfxParamSetHandle paramSetHandle_ = nullptr;
  PropertySet paramSetProps_;
  // Mutable, as is fetched_, so that the const fetch methods can lock and fill the cache.
  mutable std::mutex fetchedMutex_;
  mutable std::map<std::string, std::unique_ptr<Param>> fetched_;
};

}  // namespace OFX
