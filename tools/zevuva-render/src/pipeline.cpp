#include "pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "failure.h"
#include "imageio.h"
#include "ofxImageEffect.h"

namespace zevuva::render {

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Adds the time spent in a scope to a counter.
class Stopwatch {
 public:
  explicit Stopwatch(std::atomic<int64_t>& total) : total_(total), start_(Clock::now()) {}
  ~Stopwatch() { total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count(); }

 private:
  std::atomic<int64_t>& total_;
  Clock::time_point start_;
};

std::string clockText(double s) {
  const long t = std::lround(s);
  char buf[32];
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", t / 60, t % 60);
  return buf;
}

// How many frames render at once and how many are in flight (read, waiting,
// rendering or being written), within `memory` bytes (0: no bound) for
// frames that cost `cost` each. Never below one.
struct Flight {
  int rendering = 1;
  size_t inFlight = 1;
};

Flight planFlight(const FrameCost& cost, int threads, size_t frames, std::uint64_t memory) {
  Flight f;
  if (frames == 0) return f;
  const int io = std::clamp(threads, 1, 16);
  f.rendering = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, frames));
  // Every render thread busy, and a few frames more in reading or writing.
  f.inFlight = std::min(frames, static_cast<size_t>(f.rendering + std::max(2, io / 2)));
  if (memory == 0) return f;
  const double frameBytes = static_cast<double>(cost.images);
  const double workBytes = static_cast<double>(cost.rendering);
  auto need = [&] {
    const double rendering = std::min<double>(f.rendering, static_cast<double>(f.inFlight));
    return static_cast<double>(f.inFlight) * frameBytes + rendering * workBytes;
  };
  // Frames waiting to be read or written go first, render threads last.
  while (need() > static_cast<double>(memory) && f.inFlight > 1) {
    if (f.inFlight <= static_cast<size_t>(f.rendering)) --f.rendering;
    --f.inFlight;
  }
  return f;
}

class Pipeline {
 public:
  Pipeline(ofxhost::Instance& fx, const std::vector<Job>& jobs, const RunSettings& s, const Flight& flight)
      : fx_(fx), jobs_(jobs), settings_(s), flight_(flight) {
    // As many I/O threads as render threads: decoding and encoding (10-bit
    // DPX, compressed EXR) can cost as much as rendering, and an I/O thread
    // waiting for a frame costs nothing.
    ioThreads_ = std::clamp(s.threads, 1, 16);
    ioThreads_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(ioThreads_), flight.inFlight));
  }

  Summary run() {
    start_ = Clock::now();
    std::vector<std::thread> threads;
    try {
      for (int i = 0; i < flight_.rendering; ++i) threads.emplace_back([this] { guarded([this] { renderLoop(); }); });
      for (int i = 0; i < ioThreads_; ++i) threads.emplace_back([this] { guarded([this] { ioLoop(); }); });
    } catch (const std::system_error& e) {
      // The threads that did start stop at the failure and are joined below.
      // Thread stacks are memory too: out of it, or of threads, is no fault
      // of the plug-in's.
      fail(Failure(Exit::Memory, std::string("cannot start the render threads: ") + e.what()));
    }
    {
      std::unique_lock lock(mutex_);
      // At once, so a long first frame does not leave the terminal silent.
      if (settings_.progress) showProgress();
      while (!stopped()) {
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (settings_.progress) showProgress();
      }
    }
    for (auto& t : threads) t.join();
    if (settings_.progress) std::fputs("\r\033[K", stderr);
    if (failure_) throw *failure_;
    Summary s;
    s.frames = finished_;
    s.seconds = seconds(Clock::now() - start_);
    s.reading = reading_ * 1e-9;
    s.rendering = rendering_ * 1e-9;
    s.writing = writing_ * 1e-9;
    return s;
  }

 private:
  struct Work {
    const Job* job = nullptr;
    Frame frame;
    std::shared_ptr<ofxhost::Image> output;
    Clock::time_point start;  // when reading began
  };

  bool stopped() const { return failure_.has_value() || finished_ == jobs_.size(); }

  void fail(const Failure& f) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = f;
    wake_.notify_all();
  }

  // Every failure on a worker stops the whole run.
  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (const Failure& e) {
      fail(e);
    } catch (const std::bad_alloc&) {
      fail(Failure(Exit::Memory, "out of memory"));
    } catch (const std::exception& e) {
      fail(Failure(Exit::Plugin, e.what()));
    }
  }

  void renderLoop() {
    while (true) {
      Work* w;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped() || !toRender_.empty(); });
        if (stopped()) return;
        w = toRender_.front();
        toRender_.pop_front();
      }
      renderFrame(*w);
      // The source may go.
      fx_.connectFrame(kOfxImageEffectSimpleSourceClipName, static_cast<double>(w->job->frame), nullptr);
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(w->frame.image));
      toWrite_.push_back(w);
      wake_.notify_all();
    }
  }

  void renderFrame(Work& w) {
    Stopwatch watch(rendering_);
    ofxhost::RenderRequest r;
    r.time = static_cast<double>(w.job->frame);
    r.window = w.output->bounds();
    r.renderScale = {settings_.scale, settings_.scale};
    try {
      fx_.render(*w.output, r);
    } catch (const ofxhost::Error& e) {
      // A plug-in that ran out of memory says so; that is the run's memory.
      const Exit code = e.status() == kOfxStatErrMemory ? Exit::Memory : Exit::Plugin;
      throw Failure(code, w.job->input + ": the plug-in failed to render frame " + std::to_string(w.job->frame) +
                              ": " + e.what());
    }
  }

  void ioLoop() {
    while (true) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return stopped() || !toWrite_.empty() || (nextRead_ < jobs_.size() && works_.size() < flight_.inFlight);
      });
      if (stopped()) return;
      if (!toWrite_.empty()) {
        Work* w = toWrite_.front();
        toWrite_.pop_front();
        lock.unlock();
        write(*w);
        lock.lock();
        spare_.push_back(std::move(w->output));
        ++finished_;
        frameSeconds_ += seconds(Clock::now() - w->start);
        works_.erase(std::find_if(works_.begin(), works_.end(), [&](const auto& p) { return p.get() == w; }));
        wake_.notify_all();
        continue;
      }
      auto w = std::make_unique<Work>();
      w->job = &jobs_[nextRead_++];
      w->start = Clock::now();
      Work* raw = w.get();
      works_.push_back(std::move(w));
      std::shared_ptr<ofxhost::Image> source = takeSpare(), output = takeSpare();
      lock.unlock();
      read(*raw, std::move(source), std::move(output));
      lock.lock();
      toRender_.push_back(raw);
      wake_.notify_all();
    }
  }

  std::shared_ptr<ofxhost::Image> takeSpare() {
    if (spare_.empty()) return nullptr;
    auto image = std::move(spare_.back());
    spare_.pop_back();
    return image;
  }

  void read(Work& w, std::shared_ptr<ofxhost::Image> source, std::shared_ptr<ofxhost::Image> output) {
    {
      Stopwatch watch(reading_);
      w.frame = readFrame(w.job->input, settings_.scale, std::move(source));
    }
    w.output = outputFor(w.frame, std::move(output));
    fx_.connectFrame(kOfxImageEffectSimpleSourceClipName, static_cast<double>(w.job->frame), w.frame.image);
  }

  void write(Work& w) {
    Stopwatch watch(writing_);
    writeFrame(w.job->output, *w.output, w.frame, settings_.depth);
  }

  // Frames done, in flight, and once a frame is done the time per frame and
  // the time left. Frames in flight count by how far their time has come
  // against a finished frame's, so a run that starts many frames at once
  // does not read as slow.
  void showProgress() const {
    const auto now = Clock::now();
    const double elapsed = seconds(now - start_);
    std::string line = "frame " + std::to_string(finished_) + "/" + std::to_string(jobs_.size());
    if (!works_.empty()) line += "  " + std::to_string(works_.size()) + " in flight";
    char buf[96];
    if (finished_ == 0) {
      line += "  " + clockText(elapsed);
    } else {
      const double perFrameInFlight = frameSeconds_ / static_cast<double>(finished_);
      double done = static_cast<double>(finished_);
      for (const auto& w : works_) done += std::min(0.95, seconds(now - w->start) / perFrameInFlight);
      const double perFrame = elapsed / done;
      std::snprintf(buf, sizeof buf, "  %.2f s/frame", perFrame);
      line += buf;
      line += "  " + clockText(perFrame * std::max(0.0, static_cast<double>(jobs_.size()) - done)) + " left";
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
  }

  ofxhost::Instance& fx_;
  const std::vector<Job>& jobs_;
  RunSettings settings_;
  Flight flight_;
  int ioThreads_ = 1;
  Clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t nextRead_ = 0, finished_ = 0;
  double frameSeconds_ = 0;  // read to written, summed over finished frames
  std::deque<Work*> toRender_;
  std::deque<Work*> toWrite_;
  std::vector<std::unique_ptr<Work>> works_;  // the frames in flight
  std::vector<std::shared_ptr<ofxhost::Image>> spare_;  // images of finished frames, for the next ones
  std::optional<Failure> failure_;

  std::atomic<int64_t> reading_{0}, rendering_{0}, writing_{0};
};

}  // namespace

Summary renderJobs(ofxhost::Instance& fx, const std::vector<Job>& jobs, const RunSettings& settings) {
  if (jobs.empty()) return {};
  const Frame first = readHeader(jobs.front().input, settings.scale);
  // The header's layout is already scaled, so a proxy's full-size read is
  // left out here: it is brief, and readFrame checks it against the limit.
  const Flight flight = planFlight(frameCost(first.layout, 1.0), settings.threads, jobs.size(), settings.memory);
  return Pipeline(fx, jobs, settings, flight).run();
}

}  // namespace zevuva::render
