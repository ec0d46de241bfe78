#pragma once
// Threads: UI thread only.
//
// The card layout calibrations.json keeps for a window size, where the stamps go until the
// screen has been read. The file is read once and again only when it changes or another window
// size or pack size is asked for, not on every redraw of the panel.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vision/layout.h"

namespace pellwyn::app {

class StoredLayout {
 public:
  // vision::load_slots(size_key, count), kept while the file stays as it was.
  const std::vector<vision::Slot>& for_window(const std::string& size_key, int count);

 private:
  std::string size_key_;
  int count_ = -1;
  std::optional<std::filesystem::file_time_type> written_;  // none: no file
  std::vector<vision::Slot> slots_;
};

}  // namespace pellwyn::app
