/*
 * Runs the loop that pictures the game window and recognises the cards in it. run() repeats pass()
 * and sleeps for the seconds it returns; a pass copies the inputs, grabs a frame, leaves early
 * when there is no draft or nothing has changed, finds the card slots and hands them to read().
 * The history decides whether a reading or a loss is signalled. The mutex guards the inputs and
 * the stamp handshake, which other threads write; the grabber, history and problem text belong to
 * the loop's thread.
 */
#include "app/vision_worker.h"

#include <QDateTime>
#include <QMetaType>
#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>

#include "app/diagnostics.h"
#include "app/report_text.h"
#include "arena/capture.h"
#include "arena/log_parser.h"
#include "core/logging.h"
#include "data/catalog.h"
#include "vision/autocal.h"
#include "vision/identify.h"

namespace pellwyn::app {

namespace {

// The note the diagnostic report shows on the next run. Best effort: a failure to write it
// must not hide the error itself.
void write_error_note(const std::exception& e) {
  try {
    config::ensure_dirs();
    std::ofstream out(config::appdata() / VISION_ERROR_FILE, std::ios::binary | std::ios::trunc);
    out << QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() << '\n'
        << error_origin(e) << '\n';
  } catch (const std::exception& note) {
    qCWarning(logging::app()) << VISION_ERROR_FILE.data() << "not written:" << note.what();
  }
}

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A function-local static, so all workers share one gate and it outlives them.
logging::RepeatGate& warn_gate() {
  static logging::RepeatGate gate;
  return gate;
}

}  // namespace

VisionWorker::VisionWorker(data::Catalog& catalog, platform::Backend& backend,
                           VisionOptions options)
    : catalog_(catalog), backend_(backend), options_(std::move(options)) {
  // A queued signal copies its arguments through the meta-type system, so the type that pack()
  // carries has to be registered before a reading can cross to another thread.
  qRegisterMetaType<std::vector<pellwyn::SlotMatch>>("std::vector<pellwyn::SlotMatch>");
}

// Defined here, where ScreenGrabber can be a complete type, because the unique_ptr member has to
// delete it.
VisionWorker::~VisionWorker() = default;

void VisionWorker::set_inputs(VisionInputs inputs) {
  std::lock_guard lock(mutex_);
  inputs_ = std::move(inputs);
}

VisionInputs VisionWorker::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

void VisionWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    // The flag is atomic, yet it is set under the mutex: otherwise a waiter that had just tested
    // it and was about to sleep could miss the notification and sleep its full time.
    stop_ = true;
  }
  wake_.notify_all();
}

void VisionWorker::stamps_hidden() {
  {
    std::lock_guard lock(mutex_);
    stamps_hidden_ = true;
  }
  wake_.notify_all();
}

void VisionWorker::pause(double seconds) {
  std::unique_lock lock(mutex_);
  // stamps_hidden() wakes this wait too, but the predicate looks only at stop_, so the pause goes
  // on for the time that is left.
  wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_.load(); });
}

void VisionWorker::run() {
  try {
    while (!stop_) pause(pass());
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "the vision loop stopped:" << e.what();
    emit status(QStringLiteral("Vision stopped: %1").arg(QString::fromStdString(e.what())));
    write_error_note(e);
  }
  // Reached after an error as well as after a stop, so the grabber is closed on the thread that
  // used it.
  if (grabber_) grabber_->close();
  grabber_.reset();
  emit finished();
}

double VisionWorker::pass() {
  const VisionInputs in = inputs();
  if (!in.in_draft || !in.arena || catalog_.size() == 0) {
    // The UI has dropped the pack the last reading reported.
    if (history_.forget()) emit lost();
    return options_.idle_interval_s;
  }
  const std::optional<vision::RgbImage> frame = grab(*in.arena);
  // Once stop_ is set the returned pause no longer matters: run() leaves its wait at once and ends
  // the loop.
  if (stop_) return 0;
  if (!frame) return options_.scan_interval_s;  // not a miss: the pack may well still be there

  // Compared before the settled test, so the history gets the thumbnail of each captured frame,
  // even when the reading needs no more work.
  const bool moved = history_.moved(vision::motion_thumbnail(*frame));
  if (!moved && history_.settled()) return options_.scan_interval_s;

  // A photograph of the screen shows our own stamps over the cards. They sit still, so the
  // motion check above may see them; the cards are read from a frame taken without them.
  std::optional<vision::RgbImage> clean;
  if (in.stamps_in_frames && grabber_->can_print() == false) {
    clean = grab_without_stamps(*in.arena);
    if (stop_) return 0;
    // Stamps that could not be hidden in time are no evidence about the pack, so no miss is
    // recorded.
    if (!clean) return options_.scan_interval_s;
  }
  const vision::RgbImage& picture = clean ? *clean : *frame;

  // One short side is enough to reject the picture: 300 x 40 fails because 40 is below 64.
  if (picture.width < MIN_FRAME_SIDE || picture.height < MIN_FRAME_SIDE) {
    set_problem("Vision: the picture of the game window is " +
                size_text(picture.width, picture.height) + " pixels, too small to read");
    if (history_.no_pack()) emit lost();
    return options_.scan_interval_s;
  }
  // The session's pack never holds more cards than a pack can (the log's longer lists are
  // damage); a size past that is no pack, and the usual one is looked for.
  const bool known_size =
      in.pack_size > 0 && in.pack_size <= static_cast<int>(arena::MAX_PACK_CARDS);
  // With pack_size 9 the finder is asked for 9 cards; with 0, or a size past the limit, it is
  // asked for 15.
  const int expected = known_size ? in.pack_size : DEFAULT_PACK_SIZE;
  const std::optional<std::vector<vision::Slot>> found =
      options_.find_slots ? options_.find_slots(picture, expected)
                          : vision::detect_slots(picture, expected);
  if (stop_) return 0;
  qCDebug(logging::app()) << "vision: frame" << picture.width << "x" << picture.height
                          << (moved ? "moved" : "still") << "- asked" << expected << "cards, found"
                          << (found ? static_cast<int>(found->size()) : 0);
  if (!found || found->empty()) {
    // A picture without cards is a normal state, so an earlier problem is cleared before the loss
    // is considered.
    set_problem({});
    if (history_.no_pack()) emit lost();
    return options_.scan_interval_s;
  }
  // A named empty list lets both arms of the choice below be lvalues, so the candidates are passed
  // by reference and not copied. An overlong list is replaced whole, not cut short.
  static const std::vector<CardPtr> NO_CANDIDATES;
  read(picture, *found,
       in.candidates.size() <= arena::MAX_PACK_CARDS ? in.candidates : NO_CANDIDATES);
  return history_.settled() ? options_.settled_interval_s : options_.scan_interval_s;
}

std::optional<vision::RgbImage> VisionWorker::grab(const platform::ArenaWindow& window) {
  if (window.width <= 0 || window.height <= 0) {
    set_problem("Vision: the game window has no area (" + size_text(window.width, window.height) +
                ")");
    return std::nullopt;
  }
  if (!grabber_) grabber_ = std::make_unique<arena::ScreenGrabber>(backend_);
  std::optional<vision::RgbImage> frame = grabber_->grab(window);
  // Empty frames are turned into none here, so pass() has to test only for a missing frame.
  if (!frame || frame->width <= 0 || frame->height <= 0) {
    set_problem("Vision: the game window could not be captured (" +
                size_text(window.width, window.height) + " at " + std::to_string(window.left) +
                ", " + std::to_string(window.top) + ")");
    return std::nullopt;
  }
  return frame;
}

std::optional<vision::RgbImage> VisionWorker::grab_without_stamps(
    const platform::ArenaWindow& window) {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the request goes out; clearing it afterwards could erase an answer already
    // given and waste the whole wait. The lock is released before the signal because a directly
    // connected receiver may call stamps_hidden(), which takes the same mutex.
    stamps_hidden_ = false;
  }
  emit hide_stamps();
  // Whatever happens from here on, a grab that throws included, the stamps come back.
  struct ShowAgain {
    VisionWorker* worker;
    ~ShowAgain() { emit worker->show_stamps(); }
  } show_again{this};
  bool hidden = false;
  {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(STAMP_HIDE_WAIT_S),
                   [this] { return stamps_hidden_ || stop_.load(); });
    // The wait also ends on a timeout or a stop, so the flag, not the wake-up, tells whether a
    // frame may be taken.
    hidden = stamps_hidden_;
  }
  std::optional<vision::RgbImage> frame;
  if (hidden) {
    pause(REPAINT_WAIT_S);  // the game redraws what the stamps covered
    if (!stop_) frame = grab(window);
  }
  return frame;
}

// Matches the slots against the catalog, with the known pack as a hint, then updates the history
// before any signal. A single named card makes the reading count; none at all is a miss.
void VisionWorker::read(const vision::RgbImage& frame, const std::vector<vision::Slot>& found,
                        const std::vector<CardPtr>& known) {
  if (!known.empty()) {
    // The cards on screen are few and known: hash their art ahead of the catalog's walk.
    try {
      catalog_.ensure_art_hashes(known);
    } catch (const std::exception& e) {
      if (warn_gate().allow("priority hashing"))
        qCWarning(logging::app()) << "hashing the pack's art failed:" << e.what();
    }
  }
  std::vector<Card> candidates;
  candidates.reserve(known.size());
  // Copies are taken after the hashing step, so they can include hashes it has just added. Null
  // entries are skipped.
  for (const auto& card : known)
    if (card) candidates.push_back(catalog_.snapshot(card));
  std::vector<SlotMatch> matches = vision::identify_pack(frame, found, catalog_, candidates);
  if (stop_) return;

  std::vector<std::string> names;
  for (const auto& m : matches)
    if (m.card) names.push_back(m.card->name);
  qCDebug(logging::app()) << "vision: identified" << names.size() << "of" << matches.size()
                          << "slots; repeats" << history_.repeats();
  history_.note(names, found);
  if (names.empty()) {
    // Without any known art a miss is explained to the user; with art known it only means that
    // nothing matched, and the status stays clear.
    set_problem(
        art_known(candidates)
            ? std::string()
            : "Vision: no card art is known yet, so the cards on screen cannot be recognised");
    if (history_.miss()) emit lost();
    return;
  }
  set_problem({});
  if (history_.seen()) {
    if (const auto rect = grabber_->last_rect())
      emit frame_rect(QRect(rect->left, rect->top, rect->width, rect->height));
    emit pack(matches);
  }
}

// Known candidates settle the question alone, even if other cards have hashes; the whole catalog
// is searched only when there are none. Either kind of hash is enough.
bool VisionWorker::art_known(const std::vector<Card>& candidates) const {
  auto hashed = [](const Card& card) { return !card.art_hashes.empty() || card.phash.has_value(); };
  if (!candidates.empty()) return std::any_of(candidates.begin(), candidates.end(), hashed);
  const std::vector<Card> all = catalog_.cards_snapshot();
  return std::any_of(all.begin(), all.end(), hashed);
}

void VisionWorker::set_problem(const std::string& text) {
  // problem_ starts empty, so the "reading the game window" status appears only after a problem
  // has gone away, not at the first good pass.
  if (text == problem_) return;
  problem_ = text;
  if (text.empty()) {
    emit status(QStringLiteral("Vision: reading the game window"));
    return;
  }
  // The gate limits the log alone; the status signal still goes out on each change of text.
  if (warn_gate().allow(text)) qCWarning(logging::app()) << text.c_str();
  emit status(QString::fromStdString(text));
}

}  // namespace pellwyn::app
