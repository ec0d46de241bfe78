/*
 * Ties the vision worker to the thread that runs it and keeps the card rectangles of the last
 * reading. make() comes first, then start(), and feed() passes on the facts of a tick. seen() and
 * lost() each update the rectangles and the on-screen flag.
 */
#include "app/vision_link.h"

namespace pellwyn::app {

VisionLink::~VisionLink() {
  stop();
  join();
}

VisionWorker& VisionLink::make(data::Catalog& catalog, platform::Backend& backend,
                               VisionOptions options) {
  worker_ = std::make_unique<VisionWorker>(catalog, backend, std::move(options));
  return *worker_;
}

void VisionLink::start() {
  // Does nothing before make() or while a thread exists.
  if (!worker_ || thread_) return;
  thread_ = std::make_unique<Worker>(QStringLiteral("vision"));
  thread_->start([worker = worker_.get()] { worker->run(); },
                 [worker = worker_.get()] { worker->stop(); });
}

void VisionLink::feed(VisionInputs inputs) {
  if (worker_) worker_->set_inputs(std::move(inputs));
}

void VisionLink::seen(const std::vector<SlotMatch>& matches) {
  // An empty list of matches still counts as a pack on screen.
  rects_.clear();
  rects_.reserve(matches.size());
  for (const auto& m : matches)
    rects_.push_back({m.norm_rect[0], m.norm_rect[1], m.norm_rect[2], m.norm_rect[3]});
  on_screen_ = true;
}

void VisionLink::lost() {
  on_screen_ = false;
  rects_.clear();
}

void VisionLink::stop() {
  if (thread_) thread_->stop();
}

void VisionLink::join() {
  // A body left running still uses its worker object, so that object is kept.
  if (thread_ && !thread_->join()) (void)worker_.release();
  thread_.reset();
  worker_.reset();
}

}  // namespace pellwyn::app
