#pragma once
// Small helpers shared by the overlay's source files.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/models.h"
#include "data/text.h"
#include "services/worker.h"

namespace pellwyn::app {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

inline std::vector<std::string> names_of(const std::vector<CardPtr>& cards) {
  std::vector<std::string> names;
  names.reserve(cards.size());
  for (const auto& card : cards) names.push_back(card ? card->name : std::string());
  return names;
}

// Joins a stopped worker and lets go of it and the object its body used. A body left running
// still uses that object, so it is kept.
template <typename Object>
void end_worker(std::unique_ptr<Worker>& thread, std::unique_ptr<Object>& object) {
  if (thread && !thread->join()) (void)object.release();
  thread.reset();
  object.reset();
}

}  // namespace pellwyn::app
