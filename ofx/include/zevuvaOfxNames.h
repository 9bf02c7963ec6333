/* The project's own OpenFX names: what the standard spells out in prose but
   gives no macro for, and helpers that are no part of the standard. Shared by
   this support library and host only. */
#ifndef ZEVUVA_OFX_NAMES_H
#define ZEVUVA_OFX_NAMES_H

/* Regions-of-interest out-argument: this prefix followed by the clip name. */
#define ZEVUVA_OFX_CLIP_ROI_PREFIX "OfxImageClipPropRoI_"

/* C linkage for project sources that define C functions outside the
   standard headers' extern "C" declarations. */
#ifdef __cplusplus
#define OFX_EXTERN_C extern "C"
#else
#define OFX_EXTERN_C extern
#endif

#endif
