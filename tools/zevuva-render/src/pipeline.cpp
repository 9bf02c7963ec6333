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

class Pipeline {
 public:
  Pipeline(ofxhost::Instance& fx, const std::vector<Job>& jobs, const RunSettings& s)
      : fx_(fx), jobs_(jobs), settings_(s) {
    // As many I/O threads as render threads: decoding and encoding (10-bit
    // DPX, compressed EXR) can cost as much as rendering, and an I/O thread
    // waiting for a frame costs nothing.
    ioThreads_ = std::clamp(s.threads, 1, 16);
    // Enough frames for every render thread and a few in reading or
    // writing; each holds a source and a result.
    limit_ = static_cast<size_t>(s.threads + std::max(2, ioThreads_ / 2));
  }

  Summary run() {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    try {
      for (int i = 0; i < settings_.threads; ++i) threads.emplace_back([this] { guarded([this] { renderLoop(); }); });
      for (int i = 0; i < ioThreads_; ++i) threads.emplace_back([this] { guarded([this] { ioLoop(); }); });
    } catch (const std::system_error& e) {
      // The threads that did start stop at the failure and are joined below.
      fail(Failure(Exit::Plugin, std::string("cannot start the render threads: ") + e.what()));
    }
    {
      std::unique_lock lock(mutex_);
      while (!stopped()) {
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (settings_.progress) showProgress(seconds(Clock::now() - start));
      }
    }
    for (auto& t : threads) t.join();
    if (settings_.progress) std::fputs("\r\033[K", stderr);
    if (failure_) throw *failure_;
    Summary s;
    s.frames = finished_;
    s.seconds = seconds(Clock::now() - start);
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
    int bands = 1;
    std::atomic<int> left{0};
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
      fail(Failure(Exit::Plugin, "out of memory"));
    } catch (const std::exception& e) {
      fail(Failure(Exit::Plugin, e.what()));
    }
  }

  void renderLoop() {
    while (true) {
      Work* w;
      int band;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped() || !bands_.empty(); });
        if (stopped()) return;
        std::tie(w, band) = bands_.front();
        bands_.pop_front();
      }
      renderBand(*w, band);
      if (w->left.fetch_sub(1) == 1) {
        // Every band is done: the source may go.
        fx_.connectFrame(kOfxImageEffectSimpleSourceClipName, static_cast<double>(w->job->frame), nullptr);
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(w->frame.image));
        toWrite_.push_back(w);
        wake_.notify_all();
      }
    }
  }

  void renderBand(Work& w, int band) {
    Stopwatch watch(rendering_);
    const OfxRectI b = w.output->bounds();
    const int h = b.y2 - b.y1;
    ofxhost::RenderRequest r;
    r.time = static_cast<double>(w.job->frame);
    r.window = {b.x1, b.y1 + h * band / w.bands, b.x2, b.y1 + h * (band + 1) / w.bands};
    r.renderScale = {settings_.scale, settings_.scale};
    try {
      fx_.render(*w.output, r);
    } catch (const ofxhost::Error& e) {
      throw Failure(Exit::Plugin, w.job->input + ": the plug-in failed to render frame " +
                                      std::to_string(w.job->frame) + ": " + e.what());
    }
  }

  void ioLoop() {
    while (true) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return stopped() || !toWrite_.empty() || (nextRead_ < jobs_.size() && inFlight_ < limit_);
      });
      if (stopped()) return;
      if (!toWrite_.empty()) {
        Work* w = toWrite_.front();
        toWrite_.pop_front();
        lock.unlock();
        write(*w);
        lock.lock();
        spare_.push_back(std::move(w->output));
        --inFlight_;
        ++finished_;
        works_.erase(std::find_if(works_.begin(), works_.end(), [&](const auto& p) { return p.get() == w; }));
        wake_.notify_all();
        continue;
      }
      const size_t index = nextRead_++;
      ++inFlight_;
      std::shared_ptr<ofxhost::Image> source = takeSpare(), output = takeSpare();
      lock.unlock();
      auto w = read(index, std::move(source), std::move(output));
      lock.lock();
      Work* raw = w.get();
      works_.push_back(std::move(w));
      raw->bands = bandsFor(*raw, index);
      raw->left = raw->bands;
      for (int b = 0; b < raw->bands; ++b) bands_.emplace_back(raw, b);
      wake_.notify_all();
    }
  }

  std::shared_ptr<ofxhost::Image> takeSpare() {
    if (spare_.empty()) return nullptr;
    auto image = std::move(spare_.back());
    spare_.pop_back();
    return image;
  }

  // Bands cost the plug-in their margins, so a frame gets more than one
  // only at the end, where they keep every thread busy to the last frame.
  int bandsFor(const Work& w, size_t index) const {
    const int remaining = static_cast<int>(jobs_.size() - index);
    const int rows = w.output->bounds().y2 - w.output->bounds().y1;
    return std::clamp((settings_.threads + remaining - 1) / remaining, 1,
                      std::max(1, std::min(settings_.threads, rows / 16)));
  }

  std::unique_ptr<Work> read(size_t index, std::shared_ptr<ofxhost::Image> source,
                             std::shared_ptr<ofxhost::Image> output) {
    auto w = std::make_unique<Work>();
    w->job = &jobs_[index];
    {
      Stopwatch watch(reading_);
      w->frame = readFrame(w->job->input, settings_.scale, std::move(source));
    }
    w->output = outputFor(w->frame, std::move(output));
    fx_.connectFrame(kOfxImageEffectSimpleSourceClipName, static_cast<double>(w->job->frame), w->frame.image);
    return w;
  }

  void write(Work& w) {
    Stopwatch watch(writing_);
    writeFrame(w.job->output, *w.output, w.frame, settings_.depth);
  }

  void showProgress(double elapsed) const {
    std::string line = "frame " + std::to_string(finished_) + "/" + std::to_string(jobs_.size());
    if (finished_ > 0) {
      const double perFrame = elapsed / static_cast<double>(finished_);
      char buf[64];
      std::snprintf(buf, sizeof buf, "  %.2f s/frame", perFrame);
      line += buf;
      line += "  " + clockText(perFrame * static_cast<double>(jobs_.size() - finished_)) + " left";
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
  }

  ofxhost::Instance& fx_;
  const std::vector<Job>& jobs_;
  RunSettings settings_;
  int ioThreads_ = 2;
  size_t limit_ = 0;  // frames read and not yet written

  std::mutex mutex_;
  std::condition_variable wake_;
  size_t nextRead_ = 0, inFlight_ = 0, finished_ = 0;
  std::deque<std::pair<Work*, int>> bands_;
  std::deque<Work*> toWrite_;
  std::vector<std::unique_ptr<Work>> works_;
  std::vector<std::shared_ptr<ofxhost::Image>> spare_;  // images of finished frames, for the next ones
  std::optional<Failure> failure_;

  std::atomic<int64_t> reading_{0}, rendering_{0}, writing_{0};
};

}  // namespace

Summary renderJobs(ofxhost::Instance& fx, const std::vector<Job>& jobs, const RunSettings& settings) {
  if (jobs.empty()) return {};
  return Pipeline(fx, jobs, settings).run();
}

}  // namespace zevuva::render
