/*
 * Sends UTF-8 messages to the data layer's log category, either directly or through a gate that
 * limits repeats per key and adds how many were held back.
 */
#include "data/warn.h"

#include <QString>

#include "core/logging.h"

namespace pellwyn::data {

namespace {

QString text_of(std::string_view what) {
  return QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
}

}  // namespace

void warn(std::string_view what) { qCWarning(logging::data()).noquote() << text_of(what); }

void warn_repeated(const std::string& key, std::string_view what) {
  // Static, so the per-key counts survive between calls.
  static logging::RepeatGate gate;
  int held = 0;
  if (!gate.allow(key, &held)) return;
  if (held > 0)
    qCWarning(logging::data()).noquote()
        << text_of(what) << QStringLiteral("(%1 more like it since the last one)").arg(held);
  else
    warn(what);
}

}  // namespace pellwyn::data
