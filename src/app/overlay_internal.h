#pragma once
// Small helpers shared by the overlay's source files.
#include <QString>
#include <QThread>

#include <string>
#include <vector>

#include "core/models.h"

namespace pellwyn::app {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

inline std::vector<std::string> names_of(const std::vector<CardPtr>& cards) {
  std::vector<std::string> names;
  names.reserve(cards.size());
  for (const auto& card : cards) names.push_back(card ? card->name : std::string());
  return names;
}

// Deletes a finished worker and its thread (both idle by now) and empties the references.
template <typename Worker>
void release(QThread*& thread, Worker*& worker) {
  delete worker;
  worker = nullptr;
  delete thread;
  thread = nullptr;
}

}  // namespace pellwyn::app
