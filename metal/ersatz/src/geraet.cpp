// The stand-in device: buffers, libraries, pipelines, failure switches, the
// journal and the completion handler thread.
#include "intern.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace zevuva::metal::ersatz {

namespace {

// Each Puffer takes its number here in its constructor with fetch_add, so the first buffer in the
// process gets 1 and each later one the next, across all devices.
std::atomic<std::uint64_t> gNaechsteNummer{1};
std::atomic<std::uint64_t> gNaechsteRegistryID{0x5a0000001};

// Fresh device memory is filled with NaN bytes, so that reading a value no
// kernel wrote shows up in the results.
constexpr unsigned char kUngeschrieben = 0xFF;
// Buffers the device allocates are aligned to 64 bytes, and ~Puffer has to free them with this
// same alignment, since aligned operator new pairs only with aligned delete.
constexpr std::align_val_t kAusrichtung{64};

}  // namespace

// The call is counted before any check, so aufrufe() sees matching and non-matching calls alike.
// With nach = 2, the first two matching calls pass and step it down to 0, and the third fails.
// From then on every matching call fails until heilen removes the switch. An empty nur matches
// every name.
bool Stoerungen::trifft(Vorgang v, const std::string& name, bool* ohneObjekt) {
    std::lock_guard lock(m);
    ++zaehler[v];
    auto it = aktiv.find(v);
    if (it == aktiv.end()) return false;
    Stoerung& s = it->second;
    if (!s.nur.empty() && s.nur != name) return false;
    if (s.nach > 0) {
        --s.nach;
        return false;
    }
    if (ohneObjekt) *ohneObjekt = s.ohneFehlerobjekt;
    return true;
}

// With ohneObjekt the caller's error slot becomes nullopt, a failure without an error object;
// otherwise it holds the text.
std::optional<std::string> fehlerText(bool ohneObjekt, const std::string& text) {
    if (ohneObjekt) return std::nullopt;
    return text;
}

// steady_clock never goes backwards, so an end stamp is never before its start. Its epoch is
// unspecified, so only differences mean anything.
double jetztSekunden() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Plattform& plattform() {
    static Plattform p;
    return p;
}

// ---- buffers -----------------------------------------------------------------

Puffer::Puffer(std::byte* speicher, std::uint64_t laenge, Speichermodus modus, bool eigen)
    : Objekt(Art::Puffer),
      speicher_(speicher),
      laenge_(laenge),
      modus_(modus),
      eigen_(eigen),
      nummer_(gNaechsteNummer.fetch_add(1)) {}

Puffer::~Puffer() {
    if (eigen_) ::operator delete(speicher_, kAusrichtung);
}

// ---- semaphores ----------------------------------------------------------------

bool Semaphor::warten(double sekunden) {
    // The timeout is scaled by the platform's wartezeitFaktor: 2 seconds with a factor of 10 waits
    // up to 20. The predicate lets a signal given before the wait count and ignores spurious
    // wakeups. On timeout the count stays as it was.
    const auto dauer = std::chrono::duration<double>(sekunden * plattform().wartezeitFaktor.load());
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, dauer, [&] { return wert_ > 0; })) return false;
    --wert_;
    return true;
}

void Semaphor::signal() {
    {
        std::lock_guard lock(m_);
        ++wert_;
    }
    cv_.notify_one();
}

// ---- libraries -----------------------------------------------------------------

Bibliothek::Bibliothek(std::shared_ptr<Stoerungen> stoerungen, Programm p, bool ausDatei)
    : Objekt(Art::Bibliothek), stoerungen_(std::move(stoerungen)), programm_(p), ausDatei_(ausDatei) {}

// The switch gets the function's name, so it can fail one kernel alone. An unknown name yields an
// empty Ref just like a failure, and with duplicate names the first entry wins.
Ref<Funktion> Bibliothek::newFunctionWithName(const std::string& name) {
    if (stoerungen_->trifft(Vorgang::Funktion, name)) return {};
    for (const KernelEintrag& e : programm_.kernels) {
        if (name == e.name) return Ref<Funktion>(new Funktion(e));
    }
    return {};
}

// ---- the device ----------------------------------------------------------------

Geraet::Geraet(Einstellungen e)
    : Objekt(Art::Geraet),
      einstellungen_(std::move(e)),
      registryID_(gNaechsteRegistryID.fetch_add(1)),
      stoerungen_(std::make_shared<Stoerungen>()) {
    // The thread runs queued handlers one at a time, in order. The lock is dropped while f runs,
    // so handlers can be queued meanwhile, also by f itself. f = nullptr destroys the callable and
    // its captures before handlerLaufend_ drops, so handlerAbwarten returns only after that.
    handlerFaden_ = std::thread([this] {
        std::unique_lock lock(handlerM_);
        for (;;) {
            handlerCv_.wait(lock, [&] { return handlerEnde_ || !handlerSchlange_.empty(); });
            // The queue is found empty here only when handlerEnde_ woke the thread. With handlers
            // still queued the loop goes on, so destruction first runs everything queued before
            // it.
            if (handlerSchlange_.empty()) return;
            auto f = std::move(handlerSchlange_.front());
            handlerSchlange_.pop_front();
            ++handlerLaufend_;
            lock.unlock();
            f();
            f = nullptr;
            lock.lock();
            --handlerLaufend_;
            handlerCv_.notify_all();
        }
    });
}

// The flag is set under the lock, so the thread cannot check its predicate, miss the flag and
// sleep forever. join then waits for the queue to drain.
Geraet::~Geraet() {
    {
        std::lock_guard lock(handlerM_);
        handlerEnde_ = true;
    }
    handlerCv_.notify_all();
    handlerFaden_.join();
}

Ref<Geraet> Geraet::neu(Einstellungen e) { return Ref<Geraet>(new Geraet(std::move(e))); }

// Families are cumulative within a series (Apple 1001..., Mac 2001...): a
// device of Apple7 also supports Apple4.
bool Geraet::supportsFamily(int familie) const {
    // familie / 1000 picks the series, and within it a higher family covers a lower one. With
    // familien {1007}, familie 1004 gives 1 == 1 and 1007 >= 1004, so true; familie 2001 is in
    // series 2, so false.
    return std::any_of(einstellungen_.familien.begin(), einstellungen_.familien.end(),
                       [&](int f) { return f / 1000 == familie / 1000 && f >= familie; });
}

Ref<Warteschlange> Geraet::newCommandQueue() { return Ref<Warteschlange>(new Warteschlange(this)); }

// The switch is checked first, so even a zero-length request is counted and can fail. nothrow
// allocation turns lack of memory into an empty Ref instead of an exception.
Ref<Puffer> Geraet::newBufferWithLength(std::uint64_t laenge, Speichermodus modus) {
    if (stoerungen_->trifft(Vorgang::NeuerPuffer, "") || laenge == 0) return {};
    auto* speicher = static_cast<std::byte*>(::operator new(laenge, kAusrichtung, std::nothrow));
    if (!speicher) return {};
    std::memset(speicher, kUngeschrieben, laenge);
    return Ref<Puffer>(new Puffer(speicher, laenge, modus, true));
}

// The caller's memory is neither filled nor freed. This call passes no failure switch, so it never
// fails by one and leaves aufrufe() untouched.
Ref<Puffer> Geraet::newBufferWithBytesNoCopy(void* speicher, std::uint64_t laenge, Speichermodus modus) {
    if (!speicher || laenge == 0) return {};
    return Ref<Puffer>(new Puffer(static_cast<std::byte*>(speicher), laenge, modus, false));
}

Ref<Bibliothek> Geraet::newLibraryWithURL(const std::string& pfad, const Programm& p,
                                          std::optional<std::string>* fehler) {
    bool ohne = false;
    if (stoerungen_->trifft(Vorgang::BibliothekDatei, "", &ohne)) {
        if (fehler) *fehler = fehlerText(ohne, "Ersatz-GPU: Laden der Bibliothek gestört");
        return {};
    }
    std::ifstream datei(pfad, std::ios::binary);
    if (!datei) {
        if (fehler) *fehler = "Datei nicht lesbar: " + pfad;
        return {};
    }
    const std::string inhalt((std::istreambuf_iterator<char>(datei)), std::istreambuf_iterator<char>());
    // A valid file is exactly kMetallibKopf followed by the program's own source and nothing more.
    // The size comparison rejects most other files before any bytes are compared.
    if (inhalt.size() != kMetallibKopf.size() + p.quelltext.size() || !inhalt.starts_with(kMetallibKopf) ||
        std::string_view(inhalt).substr(kMetallibKopf.size()) != p.quelltext) {
        if (fehler) *fehler = "keine gültige metallib: " + pfad;
        return {};
    }
    return Ref<Bibliothek>(new Bibliothek(stoerungen_, p, true));
}

// Options are recorded before the switch and the source check, so uebersetzungen() lists every
// attempt, failed ones too. Without options, default Werte are recorded.
Ref<Bibliothek> Geraet::newLibraryWithSource(std::string_view quelltext, const Optionen* o, const Programm& p,
                                             std::optional<std::string>* fehler) {
    {
        std::lock_guard lock(journalM_);
        uebersetzungen_.push_back(o ? o->werte : Optionen::Werte{});
    }
    bool ohne = false;
    if (stoerungen_->trifft(Vorgang::BibliothekQuelltext, "", &ohne)) {
        if (fehler) *fehler = fehlerText(ohne, "Ersatz-GPU: Übersetzung gestört");
        return {};
    }
    // The stand-in compiles only the source its kernels were built from.
    if (quelltext != p.quelltext) {
        if (fehler) *fehler = "Übersetzung fehlgeschlagen: unbekannter Quelltext";
        return {};
    }
    return Ref<Bibliothek>(new Bibliothek(stoerungen_, p, false));
}

Ref<Pipeline> Geraet::newComputePipelineStateWithFunction(Funktion* f, std::optional<std::string>* fehler) {
    bool ohne = false;
    // A null function fails without calling trifft, so ohne stays false and the error slot gets
    // the text.
    if (!f || stoerungen_->trifft(Vorgang::Pipeline, f->eintrag().name, &ohne)) {
        if (fehler) *fehler = fehlerText(ohne, "Ersatz-GPU: Pipeline gestört");
        return {};
    }
    return Ref<Pipeline>(
        new Pipeline(f->eintrag(), einstellungen_.threadExecutionWidth, einstellungen_.maxTotalThreadsPerThreadgroup));
}

void Geraet::stoeren(Vorgang v, Stoerung s) {
    std::lock_guard lock(stoerungen_->m);
    stoerungen_->aktiv[v] = std::move(s);
}

void Geraet::heilen(Vorgang v) {
    std::lock_guard lock(stoerungen_->m);
    stoerungen_->aktiv.erase(v);
}

int Geraet::aufrufe(Vorgang v) const {
    std::lock_guard lock(stoerungen_->m);
    auto it = stoerungen_->zaehler.find(v);
    return it == stoerungen_->zaehler.end() ? 0 : it->second;
}

std::vector<Auftrag> Geraet::journal() const {
    std::lock_guard lock(journalM_);
    return journal_;
}

std::vector<Optionen::Werte> Geraet::uebersetzungen() const {
    std::lock_guard lock(journalM_);
    return uebersetzungen_;
}

void Geraet::journalLeeren() {
    std::lock_guard lock(journalM_);
    journal_.clear();
}

void Geraet::protokollieren(Auftrag a) {
    std::lock_guard lock(journalM_);
    journal_.push_back(std::move(a));
}

void Geraet::handlerEinreihen(std::function<void()> f) {
    {
        std::lock_guard lock(handlerM_);
        handlerSchlange_.push_back(std::move(f));
    }
    handlerCv_.notify_all();
}

// Returns once the queue is empty and no handler runs; handlers queued meanwhile lengthen the
// wait. Called from a handler it would wait for itself, since handlerLaufend_ stays at least 1.
void Geraet::handlerAbwarten() {
    std::unique_lock lock(handlerM_);
    handlerCv_.wait(lock, [&] { return handlerSchlange_.empty() && handlerLaufend_ == 0; });
}

}  // namespace zevuva::metal::ersatz
