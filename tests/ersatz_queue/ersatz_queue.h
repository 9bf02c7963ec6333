// The stand-in Metal device as the GPU of the test host: renders that ask
// for Metal get a queue of the stand-in and their images as its buffers.
#pragma once

#include "zevuva/metal/ersatz.h"
#include "zevuva/ofxhost/host.h"

#include <memory>

namespace zevuva::testhilfe {

// For RenderRequest::metal: a Metal render on `queue`.
std::shared_ptr<ofxhost::MetalQueue> ersatzQueue(metal::ersatz::Ref<metal::ersatz::Warteschlange> queue);

}  // namespace zevuva::testhilfe
