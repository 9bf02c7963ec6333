// Command queues, command buffers and their encoders: recording on the
// caller's thread, execution in commit order on the queue's thread.
#include "intern.h"

#include <cstring>

namespace zevuva::metal::ersatz {

namespace {

// Metal's buffer argument table has 31 slots.
constexpr std::uint64_t kSlots = 31;

}  // namespace

// ---- queue ---------------------------------------------------------------------

Warteschlange::Warteschlange(Geraet* g) : Objekt(Art::Warteschlange), spur_(std::make_shared<Spur>()) {
    geraet_ = Ref<Geraet>::dazu(g);
    // The thread captures the shared Spur rather than this and works only on it, running committed
    // buffers one at a time in queue order.
    faden_ = std::thread([spur = spur_] {
        std::unique_lock lock(spur->m);
        for (;;) {
            // Wakes for shutdown, or for queued work while not paused; a paused queue keeps its
            // entries until weiter or the destructor clears the pause.
            spur->cv.wait(lock, [&] { return spur->ende || (!spur->angehalten && !spur->schlange.empty()); });
            // The queue is empty here only when ende is set, so the thread leaves after draining
            // everything queued, not at the first wake after shutdown.
            if (spur->schlange.empty()) return;
            Ref<Befehlspuffer> c = std::move(spur->schlange.front());
            spur->schlange.pop_front();
            // The lock is released while a buffer runs, so other threads can commit more work, and
            // anhalten takes effect before the next entry.
            lock.unlock();
            c->ausfuehren();
            // Drops the reference before the lock is taken again; if it was the last one, the
            // buffer is destroyed without the queue's lock held.
            c = Ref<Befehlspuffer>();
            lock.lock();
        }
    });
}

Warteschlange::~Warteschlange() {
    // Everything committed still runs, and its handlers finish, before the
    // queue lets go of its device.
    {
        std::lock_guard lock(spur_->m);
        spur_->ende = true;
        // Clearing the pause lets a paused queue drain; otherwise the thread would wait forever
        // and join would not return.
        spur_->angehalten = false;
    }
    spur_->cv.notify_all();
    faden_.join();
    // The handlers of the buffers just run are already queued on the device, because abschliessen
    // queues them before it returns.
    geraet_->handlerAbwarten();
}

Ref<Befehlspuffer> Warteschlange::commandBuffer() {
    // When trifft reports a hit for this operation, the result is an empty reference, as with the
    // encoder factories below.
    if (geraet_->stoerungen_->trifft(Vorgang::Befehlspuffer, "")) return {};
    return Ref<Befehlspuffer>(new Befehlspuffer(geraet_.get(), spur_));
}

void Warteschlange::anhalten() {
    std::lock_guard lock(spur_->m);
    spur_->angehalten = true;
}

void Warteschlange::weiter() {
    {
        std::lock_guard lock(spur_->m);
        spur_->angehalten = false;
    }
    spur_->cv.notify_all();
}

// ---- command buffer --------------------------------------------------------------

Befehlspuffer::Befehlspuffer(Geraet* g, std::shared_ptr<Spur> spur)
    : Objekt(Art::Befehlspuffer), geraet_(g), spur_(std::move(spur)) {}

Befehlspuffer::~Befehlspuffer() = default;

Ref<RechenKodierer> Befehlspuffer::computeCommandEncoder() {
    if (geraet_->stoerungen_->trifft(Vorgang::RechenKodierer, "")) return {};
    std::lock_guard lock(m_);
    // Only one encoder may be open at a time, and none after commit; either case yields an empty
    // reference.
    if (kodiererOffen_ || status_ != Status::NotEnqueued) return {};
    kodiererOffen_ = true;
    return Ref<RechenKodierer>(new RechenKodierer(this));
}

Ref<KopierKodierer> Befehlspuffer::blitCommandEncoder() {
    if (geraet_->stoerungen_->trifft(Vorgang::KopierKodierer, "")) return {};
    std::lock_guard lock(m_);
    if (kodiererOffen_ || status_ != Status::NotEnqueued) return {};
    kodiererOffen_ = true;
    return Ref<KopierKodierer>(new KopierKodierer(this));
}

void Befehlspuffer::addCompletedHandler(std::function<void(Befehlspuffer*)> handler) {
    std::lock_guard lock(m_);
    handler_.push_back(std::move(handler));
}

void Befehlspuffer::aufnehmen(Schritt s) {
    std::lock_guard lock(m_);
    // The command goes into auftrag_, which commit passes to protokollieren; the step, with the
    // references it holds, goes into schritte_ for execution.
    auftrag_.befehle.push_back(s.befehl);
    schritte_.push_back(std::move(s));
}

void Befehlspuffer::kodiererSchliessen() {
    std::lock_guard lock(m_);
    kodiererOffen_ = false;
}

void Befehlspuffer::commit() {
    {
        std::lock_guard lock(m_);
        // A second commit, or a commit after the buffer has finished, does nothing.
        if (status_ != Status::NotEnqueued) return;
        // An encoder still open makes the buffer fail when it runs: ausfuehren reports this text
        // and runs none of its steps.
        if (kodiererOffen_ && !fehlerBeimKodieren_) {
            fehlerBeimKodieren_ = true;
            kodierFehler_ = "Ersatz-GPU: commit bei offenem Encoder";
        }
        status_ = Status::Committed;
    }
    std::lock_guard lock(spur_->m);
    if (spur_->ende) {
        // The queue is gone: nothing runs any more, not even handlers.
        {
            std::lock_guard eigen(m_);
            // Error is set without queuing any handlers, so waitUntilCompleted returns, but
            // completed handlers never fire.
            status_ = Status::Error;
            fehler_ = "Ersatz-GPU: Command Queue freigegeben";
        }
        cv_.notify_all();
        return;
    }
    geraet_->protokollieren(auftrag_);
    // The queue holds its own reference, so a committed buffer stays alive until it has run, even
    // if the caller releases it.
    spur_->schlange.push_back(Ref<Befehlspuffer>::dazu(this));
    spur_->cv.notify_all();
}

void Befehlspuffer::ausfuehren() {
    {
        std::lock_guard lock(m_);
        status_ = Status::Scheduled;
        start_ = jetztSekunden();
    }
    std::optional<std::string> fehler;
    bool gescheitert = fehlerBeimKodieren_;
    if (gescheitert) {
        fehler = kodierFehler_;
    } else {
        try {
            // Steps run in recording order; the first one that throws ends the run, later steps
            // are skipped, and its message becomes the error.
            for (const Schritt& s : schritte_) Ausfuehrer::lauf(s, *geraet_);
        } catch (const std::exception& e) {
            gescheitert = true;
            fehler = e.what();
        }
    }
    bool ohne = false;
    // trifft is asked only when the run has not already failed, with auftrag_'s label; ohne, which
    // it sets, shapes the text.
    if (!gescheitert && geraet_->stoerungen_->trifft(Vorgang::Ausfuehrung, auftrag_.label, &ohne)) {
        gescheitert = true;
        fehler = fehlerText(ohne, "Ersatz-GPU: Ausführung gestört");
    }
    abschliessen(gescheitert ? Status::Error : Status::Completed, std::move(fehler));
}

void Befehlspuffer::abschliessen(Status s, std::optional<std::string> fehler) {
    {
        std::lock_guard lock(m_);
        ende_ = jetztSekunden();
        status_ = s;
        fehler_ = std::move(fehler);
        // The handlers are queued before any waiter wakes, so a waiter that
        // then waits for the device's handlers also waits for these.
        geraet_->handlerEinreihen([selbst = Ref<Befehlspuffer>::dazu(this), handler = std::move(handler_)] {
            for (const auto& h : handler) h(selbst.get());
        });
        // The recorded work and the buffers it holds go now.
        schritte_.clear();
    }
    cv_.notify_all();
}

void Befehlspuffer::waitUntilCompleted() {
    std::unique_lock lock(m_);
    // A buffer that was never committed returns at once instead of waiting forever; Committed and
    // Scheduled still wait.
    if (status_ == Status::NotEnqueued) return;
    cv_.wait(lock, [&] { return status_ == Status::Completed || status_ == Status::Error; });
}

Status Befehlspuffer::status() const {
    std::lock_guard lock(m_);
    return status_;
}

std::optional<std::string> Befehlspuffer::error() const {
    std::lock_guard lock(m_);
    return fehler_;
}

double Befehlspuffer::GPUStartTime() const {
    std::lock_guard lock(m_);
    return start_;
}

double Befehlspuffer::GPUEndTime() const {
    std::lock_guard lock(m_);
    return ende_;
}

// ---- compute encoder -----------------------------------------------------------------

void RechenKodierer::setComputePipelineState(Pipeline* p) {
    pipeline_ = Ref<Pipeline>::dazu(p);
}

void RechenKodierer::setBuffer(Puffer* b, std::uint64_t offset, std::uint64_t index) {
    // A buffer and setBytes data share one index space: binding one removes the other, and a null
    // buffer leaves the index unbound.
    bytes_.erase(index);
    if (!b) {
        bindungen_.erase(index);
        return;
    }
    bindungen_[index] = {Ref<Puffer>::dazu(b), offset};
}

void RechenKodierer::setBytes(const void* bytes, std::uint64_t laenge, std::uint64_t index) {
    bindungen_.erase(index);
    const auto* b = static_cast<const std::byte*>(bytes);
    // The bytes are copied now, so the caller's memory may change right after the call.
    bytes_[index].assign(b, b + laenge);
}

void RechenKodierer::setThreadgroupMemoryLength(std::uint64_t laenge, std::uint64_t index) {
    gruppenSpeicher_[index] = laenge;
}

void RechenKodierer::dispatchThreads(std::array<std::uint64_t, 3> raster, std::array<std::uint64_t, 3> gruppe) {
    dispatch(Befehl::Art::Threads, raster, gruppe);
}

void RechenKodierer::dispatchThreadgroups(std::array<std::uint64_t, 3> gruppen, std::array<std::uint64_t, 3> gruppe) {
    dispatch(Befehl::Art::Threadgroups, gruppen, gruppe);
}

void RechenKodierer::dispatch(Befehl::Art art, std::array<std::uint64_t, 3> raster,
                              std::array<std::uint64_t, 3> gruppe) {
    Befehlspuffer::Schritt s;
    s.befehl.art = art;
    // Without a pipeline the step is still recorded; execution rejects it then.
    s.befehl.kernel = pipeline_ ? pipeline_->eintrag().name : "";
    s.befehl.raster = raster;
    s.befehl.gruppe = gruppe;
    // The encoder's current settings are copied into the step, so later set calls do not reach
    // this dispatch.
    s.befehl.gruppenSpeicher = gruppenSpeicher_;
    s.befehl.bytes = bytes_;
    s.pipeline = pipeline_;
    // Sized to the 31 slots that execution walks; a binding at index 31 or above is only logged in
    // befehl.puffer and never reaches the kernel.
    s.pufferNachIndex.resize(kSlots);
    s.bytesNachIndex.resize(kSlots);
    for (const auto& [index, bindung] : bindungen_) {
        s.befehl.puffer[index] = bindung.first->nummer();
        if (index < kSlots) s.pufferNachIndex[index] = bindung;
    }
    for (const auto& [index, b] : bytes_) {
        if (index < kSlots) s.bytesNachIndex[index] = b;
    }
    for (const auto& [index, laenge] : gruppenSpeicher_) {
        // Grown to the highest index given, with gaps set to zero; lengths set at indices 0 and 2
        // give {a, 0, c}.
        if (index >= s.gruppenSpeicherNachIndex.size()) s.gruppenSpeicherNachIndex.resize(index + 1, 0);
        s.gruppenSpeicherNachIndex[index] = laenge;
    }
    puffer_->aufnehmen(std::move(s));
}

void RechenKodierer::endEncoding() {
    // exchange makes a repeated endEncoding do nothing, so it cannot close an encoder opened later
    // on the same buffer.
    if (!std::exchange(beendet_, true)) puffer_->kodiererSchliessen();
}

// ---- blit encoder ----------------------------------------------------------------------

void KopierKodierer::copyFromBuffer(Puffer* quelle, std::uint64_t quellOffset, Puffer* ziel, std::uint64_t zielOffset,
                                    std::uint64_t laenge) {
    Befehlspuffer::Schritt s;
    s.befehl.art = Befehl::Art::Kopie;
    // Offsets and lengths are not checked here; Ausfuehrer::lauf checks them when the command
    // runs, failing the whole buffer.
    s.befehl.quelle = quelle->nummer();
    s.befehl.ziel = ziel->nummer();
    s.befehl.quellOffset = quellOffset;
    s.befehl.zielOffset = zielOffset;
    s.befehl.laenge = laenge;
    // The step holds both buffers, keeping them alive until the command buffer finishes.
    s.quelle = Ref<Puffer>::dazu(quelle);
    s.ziel = Ref<Puffer>::dazu(ziel);
    puffer_->aufnehmen(std::move(s));
}

void KopierKodierer::fillBuffer(Puffer* b, std::uint64_t von, std::uint64_t laenge, std::uint8_t wert) {
    Befehlspuffer::Schritt s;
    s.befehl.art = Befehl::Art::Fuellen;
    s.befehl.ziel = b->nummer();
    s.befehl.zielOffset = von;
    s.befehl.laenge = laenge;
    s.befehl.wert = wert;
    s.ziel = Ref<Puffer>::dazu(b);
    puffer_->aufnehmen(std::move(s));
}

void KopierKodierer::endEncoding() {
    if (!std::exchange(beendet_, true)) puffer_->kodiererSchliessen();
}

}  // namespace zevuva::metal::ersatz
