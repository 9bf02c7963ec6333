// Shared state of the stand-in device's objects.
#pragma once

#include "zevuva/metal/ersatz.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zevuva::metal::ersatz {

// The failure switches of one device, shared with its libraries.
struct Stoerungen {
    std::mutex m;
    std::map<Vorgang, Stoerung> aktiv;
    std::map<Vorgang, int> zaehler;

    // Counts the call; true when it is to fail. *ohneObjekt tells whether
    // the failure comes without an error object.
    bool trifft(Vorgang v, const std::string& name, bool* ohneObjekt = nullptr);
};

// The text of an error object, or none.
std::optional<std::string> fehlerText(bool ohneObjekt, const std::string& text);

// The work list of one command queue, shared with its command buffers.
struct Spur {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Ref<Befehlspuffer>> schlange;
    bool angehalten = false;
    bool ende = false;
};

// Runs one recorded command; throws std::runtime_error when Metal would
// reject it, which ends the command buffer in an error.
struct Ausfuehrer {
    static void lauf(const Befehlspuffer::Schritt& s, const Geraet& g);
    static void dispatch(const Befehlspuffer::Schritt& s, const Geraet& g);
};

// Runs arbeit(0) .. arbeit(anzahl - 1), each once, on the calling thread
// and on worker threads, at most kerne threads and one per core at once.
// When some throw, the exception of the smallest index is rethrown; indices
// after it may not have run.
void verteilen(std::uint64_t anzahl, unsigned kerne, const std::function<void(std::uint64_t)>& arbeit);

// Seconds on the clock that stamps GPU start and end times.
double jetztSekunden();

}  // namespace zevuva::metal::ersatz
