#pragma once
// Small helpers shared by the overlay's source files.
#include <QString>
#include <QThread>

#include <string>
#include <vector>

#include "core/models.h"
#include "data/text.h"

namespace pellwyn::app {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A setting that reads 0, null or absent falls back.
inline double number_or(const Json& cfg, const char* key, double fallback) {
  const Json& v = data::field(cfg, key);
  if (!v.is_number() || v.get<double>() == 0) return fallback;
  return v.get<double>();
}

inline std::string letter_or(const Json& cfg, const char* key, const char* fallback) {
  const std::string text = data::string_field(cfg, key);
  return text.empty() ? fallback : text;
}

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
