/* OpenFX parametric parameters: only the host property this layer uses. */
#ifndef ZEVUVA_OFX_PARAMETRICPARAM_H
#define ZEVUVA_OFX_PARAMETRICPARAM_H

#include "ofxParam.h"

/* Int, host descriptor: 1 when parametric parameters can animate. */
#define kOfxParamHostPropSupportsParametricAnimation "OfxParamHostPropSupportsParametricAnimation"

#endif
