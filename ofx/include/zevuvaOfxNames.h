/* Names the OpenFX standard spells out in prose but gives no macro for.
   Project-owned: shared by this support library and host only. */
#ifndef ZEVUVA_OFX_NAMES_H
#define ZEVUVA_OFX_NAMES_H

/* Regions-of-interest out-argument: this prefix followed by the clip name. */
#define ZEVUVA_OFX_CLIP_ROI_PREFIX "OfxImageClipPropRoI_"

#endif
