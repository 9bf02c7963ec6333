// The host's Metal queue on the stand-in device.
#include "ersatz_queue.h"

namespace zevuva::testhilfe {
namespace {

namespace e = metal::ersatz;

class ErsatzQueue final : public ofxhost::MetalQueue {
public:
    explicit ErsatzQueue(e::Ref<e::Warteschlange> queue) : queue_(std::move(queue)) {}

    void* handle() override { return queue_.handle(); }

    std::shared_ptr<void> buffer(void* memory, std::uint64_t length, bool gpuOnly) override {
        e::Ref<e::Puffer> puffer = queue_->device()->newBufferWithBytesNoCopy(
            memory, length, gpuOnly ? e::Speichermodus::Private : e::Speichermodus::Shared);
        void* handle = puffer.handle();
        // The shared pointer holds the buffer's reference; get() is its handle.
        return std::shared_ptr<void>(handle, [p = std::move(puffer)](void*) mutable { p = {}; });
    }

    void finish() override {
        // An empty command buffer completes after everything committed before it.
        if (auto drain = queue_->commandBuffer()) {
            drain->commit();
            drain->waitUntilCompleted();
        }
        queue_->device()->handlerAbwarten();
    }

private:
    e::Ref<e::Warteschlange> queue_;
};

}  // namespace

std::shared_ptr<ofxhost::MetalQueue> ersatzQueue(e::Ref<e::Warteschlange> queue) {
    return std::make_shared<ErsatzQueue>(std::move(queue));
}

}  // namespace zevuva::testhilfe
