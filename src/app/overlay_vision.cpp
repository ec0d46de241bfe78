// The overlay's side of the vision loop: starting the worker, feeding it the tracker's facts and
// turning its readings into session changes and stamps.
#include <utility>

#include "app/overlay_app.h"
#include "core/logging.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "services/service_client.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

void OverlayApp::start_vision() {
  // The capture prompt is a courtesy; a refusal does not stop the loop, which then reports
  // what it cannot read.
  if (!backend_.ensure_capture_permission(nullptr))
    qCWarning(logging::app()) << "screen capture is not permitted";

  vis_worker_ = std::make_unique<VisionWorker>(*catalog_, backend_, options_.vision);
  VisionWorker* worker = vis_worker_.get();
  connect(worker, &VisionWorker::frame_rect, this, &OverlayApp::on_frame_rect);
  connect(worker, &VisionWorker::pack, this, &OverlayApp::on_vision);
  connect(worker, &VisionWorker::lost, this, &OverlayApp::on_vision_lost);
  connect(worker, &VisionWorker::status, this, &OverlayApp::on_status);
  connect(worker, &VisionWorker::hide_stamps, this, [this] {
    if (stamps_->isVisible()) {
      stamps_held_for_grab_ = true;
      stamps_->hide();
    }
    vis_worker_->stamps_hidden();
  });
  connect(worker, &VisionWorker::show_stamps, this, [this] {
    if (!std::exchange(stamps_held_for_grab_, false)) return;
    // Back only if the tracker still wants them; otherwise its next tick decides. Shown again,
    // the window comes up over every other; it goes straight back under the panel and an open
    // settings sheet or deck window rather than waiting for the tracker.
    if (active_ && arena_ && arena_in_front_) {
      stamps_->show();
      backend_.ensure_on_active_space(stamps_.get());
      put_panel_over_stamps();
    }
  });
  vis_thread_ = std::make_unique<Worker>(QStringLiteral("vision"));
  vis_thread_->start([worker] { worker->run(); }, [worker] { worker->stop(); });
}

void OverlayApp::feed_vision() {
  if (!vis_worker_) return;
  VisionInputs in;
  in.arena = arena_;
  in.pack_size = static_cast<int>(session_->pack.size());
  in.candidates = session_->pack;
  in.in_draft = !session_->pack.empty() || (!session_->completed && session_->pack_number > 0);
  in.stamps_in_frames = stamps_->isVisible() && !stamps_->kept_out_of_captures();
  vis_worker_->set_inputs(std::move(in));
}

void OverlayApp::on_frame_rect(const QRect& rect) {
  if (!active_) return;
  // The tracker moves the stamps every 250 ms; the frame's own rectangle closes the gap when
  // the game window moves mid-pick. A sliver is a broken capture, not a game window.
  if (rect.width() < MIN_FRAME_SIDE || rect.height() < MIN_FRAME_SIDE) return;
  if (stamps_->geometry() != rect) stamps_->setGeometry(rect);
}

void OverlayApp::on_vision(const std::vector<SlotMatch>& matches) {
  // A reading taken before a sign-out changes nothing any more.
  if (!active_) return;
  screen_slots_.clear();
  screen_slots_.reserve(matches.size());
  for (const auto& m : matches)
    screen_slots_.push_back({m.norm_rect[0], m.norm_rect[1], m.norm_rect[2], m.norm_rect[3]});
  pack_on_screen_ = true;
  session_->apply_vision(matches);
  if (!session_->pack.empty() && LIMITED_FORMATS.count(session_->format)) maybe_consume();
  refresh_ui();
}

void OverlayApp::on_vision_lost() {
  pack_on_screen_ = false;
  screen_slots_.clear();
  refresh_ui();
}

}  // namespace pellwyn::app
