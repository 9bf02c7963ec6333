/* Compile-time check of the OpenFX binary interface, written in C because the
   API headers are C. The support library and the host share these headers,
   so they cannot catch a wrong layout against each other: the slots and
   values below are the OpenFX standard's, stated independently. */
#include <stddef.h>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxParametricParam.h"
#include "ofxProperty.h"

/* P is the width of one slot; with 8-byte pointers, slot 3 means byte offset 24. */
#define P sizeof(void*)
/* Member m of struct T is the i-th pointer-sized slot; n slots in all. */
#define SLOT(T, m, i) _Static_assert(offsetof(T, m) == (i) * P, #T "." #m " must be slot " #i)
/* Checking the total size as well catches a member added or removed at the end, which the
   per-member offsets alone would still accept. */
#define SLOTS(T, n) _Static_assert(sizeof(T) == (n) * P, #T " must have " #n " slots")

/* The host struct must hold exactly these two members in this order, so a plug-in built against
   other headers finds fetchSuite where it looks. */
SLOT(OfxHost, host, 0);
SLOT(OfxHost, fetchSuite, 1);
SLOTS(OfxHost, 2);

/* const char*, int, const char*, unsigned, unsigned, two function pointers */
SLOT(OfxPlugin, pluginApi, 0);
/* apiVersion is an int but takes a whole slot: pluginIdentifier after it is a pointer, so the int
   is padded out to pointer alignment. */
SLOT(OfxPlugin, apiVersion, 1);
SLOT(OfxPlugin, pluginIdentifier, 2);
/* With 8-byte pointers and 4-byte unsigned ints, major and minor share slot 3. */
SLOT(OfxPlugin, pluginVersionMajor, 3);
/* The minor version sits 4 bytes into slot 3, directly after major, rather than in a slot of its
   own. */
_Static_assert(offsetof(OfxPlugin, pluginVersionMinor) == 3 * P + sizeof(unsigned int),
               "OfxPlugin.pluginVersionMinor follows pluginVersionMajor");
/* Because the two version numbers share one slot, setHost lands in slot 4, not 5. */
SLOT(OfxPlugin, setHost, 4);
SLOT(OfxPlugin, mainEntry, 5);

/* A plug-in calls suite functions by offset, so swapping two members of the same signature, such
   as propSetPointer and propGetPointer, would still compile on both sides yet call the wrong
   function across binaries; each slot is therefore pinned. */
SLOT(OfxPropertySuiteV1, propSetPointer, 0);
SLOT(OfxPropertySuiteV1, propSetString, 1);
SLOT(OfxPropertySuiteV1, propSetDouble, 2);
SLOT(OfxPropertySuiteV1, propSetInt, 3);
SLOT(OfxPropertySuiteV1, propSetPointerN, 4);
SLOT(OfxPropertySuiteV1, propSetStringN, 5);
SLOT(OfxPropertySuiteV1, propSetDoubleN, 6);
SLOT(OfxPropertySuiteV1, propSetIntN, 7);
SLOT(OfxPropertySuiteV1, propGetPointer, 8);
SLOT(OfxPropertySuiteV1, propGetString, 9);
SLOT(OfxPropertySuiteV1, propGetDouble, 10);
SLOT(OfxPropertySuiteV1, propGetInt, 11);
SLOT(OfxPropertySuiteV1, propGetPointerN, 12);
SLOT(OfxPropertySuiteV1, propGetStringN, 13);
SLOT(OfxPropertySuiteV1, propGetDoubleN, 14);
SLOT(OfxPropertySuiteV1, propGetIntN, 15);
SLOT(OfxPropertySuiteV1, propReset, 16);
SLOT(OfxPropertySuiteV1, propGetDimension, 17);
/* Eighteen slots in all: the getters mirror the setters at indices 8 to 15, and the last two slots
   are reset and dimension. */
SLOTS(OfxPropertySuiteV1, 18);

/* The image effect suite: clip access, abort and image memory, 13 slots in all. */
SLOT(OfxImageEffectSuiteV1, getPropertySet, 0);
SLOT(OfxImageEffectSuiteV1, getParamSet, 1);
SLOT(OfxImageEffectSuiteV1, clipDefine, 2);
SLOT(OfxImageEffectSuiteV1, clipGetHandle, 3);
SLOT(OfxImageEffectSuiteV1, clipGetPropertySet, 4);
SLOT(OfxImageEffectSuiteV1, clipGetImage, 5);
SLOT(OfxImageEffectSuiteV1, clipReleaseImage, 6);
SLOT(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 7);
/* abort sits between the region query and the memory functions, so any slip shifts all four memory
   slots after it. */
SLOT(OfxImageEffectSuiteV1, abort, 8);
SLOT(OfxImageEffectSuiteV1, imageMemoryAlloc, 9);
SLOT(OfxImageEffectSuiteV1, imageMemoryFree, 10);
SLOT(OfxImageEffectSuiteV1, imageMemoryLock, 11);
SLOT(OfxImageEffectSuiteV1, imageMemoryUnlock, 12);
SLOTS(OfxImageEffectSuiteV1, 13);

/* The parameter suite has 18 slots; key handling and edit blocks come after the value getters and
   setters. */
SLOT(OfxParameterSuiteV1, paramDefine, 0);
SLOT(OfxParameterSuiteV1, paramGetHandle, 1);
SLOT(OfxParameterSuiteV1, paramSetGetPropertySet, 2);
SLOT(OfxParameterSuiteV1, paramGetPropertySet, 3);
SLOT(OfxParameterSuiteV1, paramGetValue, 4);
SLOT(OfxParameterSuiteV1, paramGetValueAtTime, 5);
SLOT(OfxParameterSuiteV1, paramGetDerivative, 6);
SLOT(OfxParameterSuiteV1, paramGetIntegral, 7);
SLOT(OfxParameterSuiteV1, paramSetValue, 8);
SLOT(OfxParameterSuiteV1, paramSetValueAtTime, 9);
SLOT(OfxParameterSuiteV1, paramGetNumKeys, 10);
SLOT(OfxParameterSuiteV1, paramGetKeyTime, 11);
SLOT(OfxParameterSuiteV1, paramGetKeyIndex, 12);
SLOT(OfxParameterSuiteV1, paramDeleteKey, 13);
SLOT(OfxParameterSuiteV1, paramDeleteAllKeys, 14);
SLOT(OfxParameterSuiteV1, paramCopy, 15);
SLOT(OfxParameterSuiteV1, paramEditBegin, 16);
SLOT(OfxParameterSuiteV1, paramEditEnd, 17);
SLOTS(OfxParameterSuiteV1, 18);

/* Each message suite version is checked on its own; V2 keeps message first, so a caller using only
   slot 0 works with either version. */
SLOT(OfxMessageSuiteV1, message, 0);
SLOTS(OfxMessageSuiteV1, 1);
SLOT(OfxMessageSuiteV2, message, 0);
SLOT(OfxMessageSuiteV2, setPersistentMessage, 1);
SLOT(OfxMessageSuiteV2, clearPersistentMessage, 2);
SLOTS(OfxMessageSuiteV2, 3);

/* The memory suite has only alloc and free. */
SLOT(OfxMemorySuiteV1, memoryAlloc, 0);
SLOT(OfxMemorySuiteV1, memoryFree, 1);
SLOTS(OfxMemorySuiteV1, 2);

/* Threading functions come first, then the five mutex functions in slots 4 to 8. */
SLOT(OfxMultiThreadSuiteV1, multiThread, 0);
SLOT(OfxMultiThreadSuiteV1, multiThreadNumCPUs, 1);
SLOT(OfxMultiThreadSuiteV1, multiThreadIndex, 2);
SLOT(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 3);
SLOT(OfxMultiThreadSuiteV1, mutexCreate, 4);
SLOT(OfxMultiThreadSuiteV1, mutexDestroy, 5);
SLOT(OfxMultiThreadSuiteV1, mutexLock, 6);
SLOT(OfxMultiThreadSuiteV1, mutexUnLock, 7);
SLOT(OfxMultiThreadSuiteV1, mutexTryLock, 8);
SLOTS(OfxMultiThreadSuiteV1, 9);

/* Geometry: plain members in declared order. */
#define AT(T, m, bytes) _Static_assert(offsetof(T, m) == (bytes), #T "." #m " must be at " #bytes)
/* AT checks raw byte offsets; int members at 0, 4, 8 and 12 mean the struct has no padding. */
AT(OfxRectI, x1, 0);
AT(OfxRectI, y1, 4);
AT(OfxRectI, x2, 8);
AT(OfxRectI, y2, 12);
/* The double rectangle steps by 8 bytes and has no gaps. */
AT(OfxRectD, x1, 0);
AT(OfxRectD, y1, 8);
AT(OfxRectD, x2, 16);
AT(OfxRectD, y2, 24);
AT(OfxPointI, x, 0);
AT(OfxPointI, y, 4);
AT(OfxPointD, x, 0);
AT(OfxPointD, y, 8);
AT(OfxRangeI, min, 0);
AT(OfxRangeI, max, 4);
AT(OfxRangeD, min, 0);
AT(OfxRangeD, max, 8);
/* Time and status values cross the boundary by value, so their widths must match double and int
   exactly. */
_Static_assert(sizeof(OfxTime) == sizeof(double) && sizeof(OfxStatus) == sizeof(int), "OfxTime, OfxStatus");

/* Status codes travel as plain ints between binaries. */
#define STATUS(code, value) _Static_assert((code) == (value), #code " must be " #value)
/* STATUS compares the header constant with the fixed number; the two binaries exchange only the
   integer, so a mismatch would make one side read success as a different code. */
STATUS(kOfxStatOK, 0);
STATUS(kOfxStatFailed, 1);
STATUS(kOfxStatErrFatal, 2);
STATUS(kOfxStatErrUnknown, 3);
STATUS(kOfxStatErrMissingHostFeature, 4);
STATUS(kOfxStatErrUnsupported, 5);
STATUS(kOfxStatErrExists, 6);
STATUS(kOfxStatErrFormat, 7);
STATUS(kOfxStatErrMemory, 8);
STATUS(kOfxStatErrBadHandle, 9);
STATUS(kOfxStatErrBadIndex, 10);
STATUS(kOfxStatErrValue, 11);
/* The reply codes continue the error sequence at 12 to 14. */
STATUS(kOfxStatReplyYes, 12);
STATUS(kOfxStatReplyNo, 13);
STATUS(kOfxStatReplyDefault, 14);
/* The image-format error stands apart at 1000, so the codes are not one contiguous range. */
STATUS(kOfxStatErrImageFormat, 1000);
/* The effect API version is not a status, but the equality check works the same for any integer
   constant. */
STATUS(kOfxImageEffectPluginApiVersion, 1);
