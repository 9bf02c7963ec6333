/* OpenFX GPU render extension: the Metal part. */
#ifndef ZEVUVA_OFX_GPURENDER_H
#define ZEVUVA_OFX_GPURENDER_H

#include "ofxImageEffect.h"

/* String "false" or "true", on the plug-in and the host descriptor. */
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
/* Int, render inArgs: 1 when image data are Metal buffers. */
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
/* Pointer, render inArgs: the id<MTLCommandQueue> to encode onto. */
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"

#endif
