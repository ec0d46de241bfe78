#pragma once
// Threads: every method runs on the UI thread; the vision worker runs on a thread of its own.
//
// The overlay's end of the vision loop: the worker and its thread, and what its last reading
// says is on screen. The worker's signals are connected by the overlay directly.
#include <memory>
#include <vector>

#include "app/vision_worker.h"
#include "services/worker.h"
#include "vision/layout.h"

namespace pellwyn::app {

class VisionLink {
 public:
  VisionLink() = default;
  ~VisionLink();

  // Makes the worker; start() runs it once its signals are connected. Once per link.
  VisionWorker& make(data::Catalog& catalog, platform::Backend& backend, VisionOptions options);
  void start();
  // Null before make() and after join().
  VisionWorker* worker() { return worker_.get(); }
  // Hands the worker the tracker's facts of this tick (nothing before make()).
  void feed(VisionInputs inputs);

  // A reading of the pack's card rectangles, or none.
  void seen(const std::vector<SlotMatch>& matches);
  void lost();
  // The demo stands for a pack on screen.
  void assume_on_screen() { on_screen_ = true; }
  bool on_screen() const { return on_screen_; }
  const std::vector<vision::Slot>& rects() const { return rects_; }

  void stop();
  void join();

 private:
  std::unique_ptr<VisionWorker> worker_;
  std::unique_ptr<Worker> thread_;  // after its worker: stopped and joined first
  std::vector<vision::Slot> rects_;
  bool on_screen_ = false;
};

}  // namespace pellwyn::app
