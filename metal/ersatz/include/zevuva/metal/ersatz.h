// A software stand-in for a Metal device. It runs compute kernels compiled
// as C++ on the CPU with Metal's execution model: grids and threadgroups,
// threadgroup memory and barriers, non-uniform dispatch bounds, private and
// shared buffers, command buffers executed in commit order on a thread of
// their queue, completion handlers on a thread of the device, GPU start and
// end times, device limits and GPU families. Every operation can be told to
// fail, so each failure path of a caller can be driven in a test; the device
// keeps a journal of every committed command.
#pragma once

#include "zevuva/metal/ersatz_kernel.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zevuva::metal::ersatz {

struct Stoerungen;
struct Spur;
struct Ausfuehrer;

// Retain and release as Metal objects have them; a new object holds one
// reference for its creator.
class Objekt {
public:
    enum class Art {
        Geraet,
        Warteschlange,
        Befehlspuffer,
        RechenKodierer,
        KopierKodierer,
        Puffer,
        Bibliothek,
        Funktion,
        Pipeline,
        Optionen,
        Semaphor
    };
    explicit Objekt(Art art) : art_(art) {}
    virtual ~Objekt() = default;
    Objekt(const Objekt&) = delete;
    Objekt& operator=(const Objekt&) = delete;

    void behalten() { zaehler_.fetch_add(1, std::memory_order_relaxed); }
    void freigeben() {
        if (zaehler_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    Art art() const { return art_; }
    // The handle a host hands around as an untyped pointer.
    void* handle() { return this; }

private:
    std::atomic<int> zaehler_{1};
    Art art_;
};

// The object behind a handle (null for null); throws std::logic_error when
// the handle is an object of another kind.
template <class T>
T* von(void* handle) {
    if (!handle) return nullptr;
    auto* o = static_cast<Objekt*>(handle);
    if (o->art() != T::kArt) throw std::logic_error("Ersatz-GPU: Handle der falschen Art");
    return static_cast<T*>(o);
}

// Owns one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* uebernommen) : p_(uebernommen) {}
    // A further reference to an object someone else holds.
    static Ref dazu(T* p) {
        if (p) p->behalten();
        return Ref(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->behalten();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->freigeben();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void* handle() const { return p_ ? p_->handle() : nullptr; }
    // Gives up the reference without releasing it.
    T* abgeben() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Metal's storage modes and command buffer states, with Metal's values.
enum class Speichermodus : int { Shared = 0, Managed = 1, Private = 2 };
enum class Status : int { NotEnqueued = 0, Enqueued = 1, Committed = 2, Scheduled = 3, Completed = 4, Error = 5 };

// Operations that can be told to fail.
enum class Vorgang {
    Befehlspuffer,        // commandBuffer returns nil
    RechenKodierer,       // computeCommandEncoder returns nil
    KopierKodierer,       // blitCommandEncoder returns nil
    NeuerPuffer,          // newBufferWithLength:options: returns nil
    BibliothekDatei,      // newLibraryWithURL:error: fails
    BibliothekQuelltext,  // newLibraryWithSource:options:error: fails
    Funktion,             // newFunctionWithName: returns nil
    Pipeline,             // newComputePipelineStateWithFunction:error: fails
    Ausfuehrung,          // the command buffer ends in MTLCommandBufferStatusError
};

struct Stoerung {
    int nach = 0;                   // this many calls still succeed first
    std::string nur;                // only for the function of this name (Funktion, Pipeline)
    bool ohneFehlerobjekt = false;  // fail without an error object

    static Stoerung nachAufrufen(int n) {
        Stoerung s;
        s.nach = n;
        return s;
    }
    static Stoerung nurFuer(std::string name) {
        Stoerung s;
        s.nur = std::move(name);
        return s;
    }
    static Stoerung ohneObjekt() {
        Stoerung s;
        s.ohneFehlerobjekt = true;
        return s;
    }
};

struct Einstellungen {
    std::string name = "Zevuva Ersatz-GPU";
    std::uint64_t threadExecutionWidth = 32;
    std::uint64_t maxTotalThreadsPerThreadgroup = 256;
    std::uint64_t maxThreadgroupMemoryLength = 32768;
    // Host threads that run the threadgroups of one dispatch side by side
    // (0: one per core).
    unsigned kerne = 0;
    // The highest family of each series; supportsFamily answers for the
    // lower ones of the series too.
    std::vector<int> familien = {1007, 2002};  // MTLGPUFamilyApple7, MTLGPUFamilyMac2
};

// Process-wide platform facts the stand-in reports.
struct Plattform {
    std::atomic<bool> macOS15{true};
    // Semaphore time-outs are scaled by this factor, so a test can let one
    // expire without waiting for it.
    std::atomic<double> wartezeitFaktor{1.0};
};
Plattform& plattform();

// What the stand-in "compiler" knows: the kernel source and the kernels
// compiled from it. A library file holds kMetallibKopf and then that text.
struct Programm {
    std::string_view quelltext;
    std::span<const KernelEintrag> kernels;
};
inline constexpr std::string_view kMetallibKopf = "zevuva-ersatz-metallib\n";

// One recorded command of a committed command buffer.
struct Befehl {
    enum class Art { Threads, Threadgroups, Kopie, Fuellen };
    Art art = Art::Threads;
    std::string kernel;                                      // dispatches
    std::array<std::uint64_t, 3> raster{};                   // threads (Threads) or threadgroups (Threadgroups)
    std::array<std::uint64_t, 3> gruppe{};                   // threads per threadgroup
    std::map<std::uint64_t, std::uint64_t> puffer;           // index -> buffer number
    std::map<std::uint64_t, std::vector<std::byte>> bytes;   // index -> setBytes copy
    std::map<std::uint64_t, std::uint64_t> gruppenSpeicher;  // index -> length
    std::uint64_t quelle = 0, ziel = 0;                      // blits: buffer numbers
    std::uint64_t quellOffset = 0, zielOffset = 0, laenge = 0;
    std::uint8_t wert = 0;
};

struct Auftrag {
    std::string label;
    std::vector<Befehl> befehle;
};

class Geraet;
class Warteschlange;

class Puffer : public Objekt {
public:
    static constexpr Art kArt = Art::Puffer;
    std::uint64_t length() const { return laenge_; }
    Speichermodus storageMode() const { return modus_; }
    // CPU pointer; null for private storage, as Metal has it.
    void* contents() const { return modus_ == Speichermodus::Private ? nullptr : speicher_; }
    // Journal number, unique in the process.
    std::uint64_t nummer() const { return nummer_; }
    // The memory itself, for the device's own work.
    std::byte* speicher() const { return speicher_; }

private:
    friend class Geraet;
    Puffer(std::byte* speicher, std::uint64_t laenge, Speichermodus modus, bool eigen);
    ~Puffer() override;
    std::byte* speicher_;
    std::uint64_t laenge_;
    Speichermodus modus_;
    bool eigen_;
    std::uint64_t nummer_;
};

class Funktion : public Objekt {
public:
    static constexpr Art kArt = Art::Funktion;
    const KernelEintrag& eintrag() const { return eintrag_; }

private:
    friend class Bibliothek;
    explicit Funktion(const KernelEintrag& e) : Objekt(Art::Funktion), eintrag_(e) {}
    KernelEintrag eintrag_;
};

class Optionen : public Objekt {
public:
    static constexpr Art kArt = Art::Optionen;
    Optionen() : Objekt(Art::Optionen) {}
    struct Werte {
        bool mathModeSafe = false;
        bool preciseFunctions = false;
        bool fastMathEnabled = true;  // Metal's default
    };
    Werte werte;
};

class Bibliothek : public Objekt {
public:
    static constexpr Art kArt = Art::Bibliothek;
    Ref<Funktion> newFunctionWithName(const std::string& name);
    // How it was built: from a file, or from source with these options.
    bool ausDatei() const { return ausDatei_; }

private:
    friend class Geraet;
    Bibliothek(std::shared_ptr<Stoerungen> stoerungen, Programm p, bool ausDatei);
    std::shared_ptr<Stoerungen> stoerungen_;
    Programm programm_;
    bool ausDatei_;
};

class Pipeline : public Objekt {
public:
    static constexpr Art kArt = Art::Pipeline;
    std::uint64_t threadExecutionWidth() const { return breite_; }
    std::uint64_t maxTotalThreadsPerThreadgroup() const { return max_; }
    const KernelEintrag& eintrag() const { return eintrag_; }

private:
    friend class Geraet;
    Pipeline(const KernelEintrag& e, std::uint64_t breite, std::uint64_t max)
        : Objekt(Art::Pipeline), eintrag_(e), breite_(breite), max_(max) {}
    KernelEintrag eintrag_;
    std::uint64_t breite_;
    std::uint64_t max_;
};

class Semaphor : public Objekt {
public:
    static constexpr Art kArt = Art::Semaphor;
    explicit Semaphor(long anzahl) : Objekt(Art::Semaphor), wert_(anzahl) {}
    bool warten(double sekunden);
    void signal();

private:
    std::mutex m_;
    std::condition_variable cv_;
    long wert_;
};

class Befehlspuffer;

class RechenKodierer : public Objekt {
public:
    static constexpr Art kArt = Art::RechenKodierer;
    void setComputePipelineState(Pipeline* p);
    void setBuffer(Puffer* b, std::uint64_t offset, std::uint64_t index);
    void setBytes(const void* bytes, std::uint64_t laenge, std::uint64_t index);
    void setThreadgroupMemoryLength(std::uint64_t laenge, std::uint64_t index);
    void dispatchThreads(std::array<std::uint64_t, 3> raster, std::array<std::uint64_t, 3> gruppe);
    void dispatchThreadgroups(std::array<std::uint64_t, 3> gruppen, std::array<std::uint64_t, 3> gruppe);
    void endEncoding();

private:
    friend class Befehlspuffer;
    explicit RechenKodierer(Befehlspuffer* c) : Objekt(Art::RechenKodierer), puffer_(c) {}
    void dispatch(Befehl::Art art, std::array<std::uint64_t, 3> raster, std::array<std::uint64_t, 3> gruppe);
    Befehlspuffer* puffer_;
    Ref<Pipeline> pipeline_;
    std::map<std::uint64_t, std::pair<Ref<Puffer>, std::uint64_t>> bindungen_;
    std::map<std::uint64_t, std::vector<std::byte>> bytes_;
    std::map<std::uint64_t, std::uint64_t> gruppenSpeicher_;
    bool beendet_ = false;
};

class KopierKodierer : public Objekt {
public:
    static constexpr Art kArt = Art::KopierKodierer;
    void copyFromBuffer(Puffer* quelle, std::uint64_t quellOffset, Puffer* ziel, std::uint64_t zielOffset,
                        std::uint64_t laenge);
    void fillBuffer(Puffer* b, std::uint64_t von, std::uint64_t laenge, std::uint8_t wert);
    void endEncoding();

private:
    friend class Befehlspuffer;
    explicit KopierKodierer(Befehlspuffer* c) : Objekt(Art::KopierKodierer), puffer_(c) {}
    Befehlspuffer* puffer_;
    bool beendet_ = false;
};

class Befehlspuffer : public Objekt {
public:
    static constexpr Art kArt = Art::Befehlspuffer;
    ~Befehlspuffer() override;
    void setLabel(const std::string& label) { auftrag_.label = label; }
    Ref<RechenKodierer> computeCommandEncoder();
    Ref<KopierKodierer> blitCommandEncoder();
    void addCompletedHandler(std::function<void(Befehlspuffer*)> handler);
    void commit();
    void waitUntilCompleted();
    Status status() const;
    std::optional<std::string> error() const;  // localizedDescription, none without an error object
    double GPUStartTime() const;
    double GPUEndTime() const;

private:
    friend class Warteschlange;
    friend class RechenKodierer;
    friend class KopierKodierer;
    friend struct Ausfuehrer;
    Befehlspuffer(Geraet* g, std::shared_ptr<Spur> spur);

    // A recorded command with the objects it needs to run.
    struct Schritt {
        Befehl befehl;
        Ref<Pipeline> pipeline;
        std::vector<std::pair<Ref<Puffer>, std::uint64_t>> pufferNachIndex;  // slot -> buffer, offset
        std::vector<std::vector<std::byte>> bytesNachIndex;
        std::vector<std::uint64_t> gruppenSpeicherNachIndex;
        Ref<Puffer> quelle, ziel;
    };
    void aufnehmen(Schritt s);
    void kodiererSchliessen();
    void ausfuehren();
    void abschliessen(Status s, std::optional<std::string> fehler);

    Geraet* geraet_;  // outlives every buffer its queues execute
    std::shared_ptr<Spur> spur_;
    Auftrag auftrag_;
    std::vector<Schritt> schritte_;
    std::vector<std::function<void(Befehlspuffer*)>> handler_;
    bool kodiererOffen_ = false;
    bool fehlerBeimKodieren_ = false;
    std::string kodierFehler_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    Status status_ = Status::NotEnqueued;
    std::optional<std::string> fehler_;
    double start_ = 0.0, ende_ = 0.0;
};

class Warteschlange : public Objekt {
public:
    static constexpr Art kArt = Art::Warteschlange;
    ~Warteschlange() override;
    Geraet* device() const { return geraet_.get(); }
    Ref<Befehlspuffer> commandBuffer();
    // Holds back execution (committed buffers wait) until weiter().
    void anhalten();
    void weiter();

private:
    friend class Geraet;
    explicit Warteschlange(Geraet* g);
    Ref<Geraet> geraet_;
    std::shared_ptr<Spur> spur_;
    std::thread faden_;
};

class Geraet : public Objekt {
public:
    static constexpr Art kArt = Art::Geraet;
    static Ref<Geraet> neu(Einstellungen e = {});
    ~Geraet() override;

    const Einstellungen& einstellungen() const { return einstellungen_; }
    std::uint64_t registryID() const { return registryID_; }
    bool supportsFamily(int familie) const;
    std::uint64_t maxThreadgroupMemoryLength() const { return einstellungen_.maxThreadgroupMemoryLength; }

    Ref<Warteschlange> newCommandQueue();
    // newBufferWithLength:options: memory of its own, uninitialised.
    Ref<Puffer> newBufferWithLength(std::uint64_t laenge, Speichermodus modus);
    // newBufferWithBytesNoCopy:length:options: the caller's memory, which
    // must outlive the buffer. How a host hands over its images.
    Ref<Puffer> newBufferWithBytesNoCopy(void* speicher, std::uint64_t laenge, Speichermodus modus);
    Ref<Bibliothek> newLibraryWithURL(const std::string& pfad, const Programm& p, std::optional<std::string>* fehler);
    Ref<Bibliothek> newLibraryWithSource(std::string_view quelltext, const Optionen* o, const Programm& p,
                                         std::optional<std::string>* fehler);
    Ref<Pipeline> newComputePipelineStateWithFunction(Funktion* f, std::optional<std::string>* fehler);

    // Failure switches and call counts.
    void stoeren(Vorgang v, Stoerung s = {});
    void heilen(Vorgang v);
    int aufrufe(Vorgang v) const;

    // The options of every newLibraryWithSource call, in order.
    std::vector<Optionen::Werte> uebersetzungen() const;

    // Every committed command buffer, in commit order.
    std::vector<Auftrag> journal() const;
    void journalLeeren();
    // Waits until every completion handler posted so far has run.
    void handlerAbwarten();

private:
    friend class Warteschlange;
    friend class Befehlspuffer;
    friend class Bibliothek;
    explicit Geraet(Einstellungen e);
    void handlerEinreihen(std::function<void()> f);
    void protokollieren(Auftrag a);

    Einstellungen einstellungen_;
    std::uint64_t registryID_;
    std::shared_ptr<Stoerungen> stoerungen_;
    mutable std::mutex journalM_;
    std::vector<Auftrag> journal_;
    std::vector<Optionen::Werte> uebersetzungen_;
    // The completion handler thread.
    std::mutex handlerM_;
    std::condition_variable handlerCv_;
    std::deque<std::function<void()>> handlerSchlange_;
    int handlerLaufend_ = 0;
    bool handlerEnde_ = false;
    std::thread handlerFaden_;
};

}  // namespace zevuva::metal::ersatz
