/*
 * Builds report text for single values without keeping state between calls. The two error
 * formatters share type_name(), which makes the runtime type name readable; error_text() then cuts
 * the namespaces off and error_origin() keeps them.
 */
#include "app/report_text.h"

#include <QDateTime>
#include <QString>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

#include "core/native.h"

namespace pellwyn::app {

namespace {

std::string type_name(const std::exception& error) {
  const char* raw = typeid(error).name();
#if __has_include(<cxxabi.h>)
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so the deleter has to be free. If demangling fails,
  // the raw name is used below.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), &std::free);
  if (status == 0 && readable) return readable.get();
#endif
  std::string_view name = raw;
  for (std::string_view tag : {"class ", "struct "})
    if (name.starts_with(tag)) name.remove_prefix(tag.size());
  return std::string(name);
}

}  // namespace

std::string local_time_text(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::LocalTime)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

std::string thousands(std::uintmax_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1 (6
    // left) and at i = 4 (3 left). Without i > 0, 123456 would start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string_view bool_text(bool value) { return value ? "True" : "False"; }

std::string rect_text(const platform::Rect& rect) {
  return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
         std::to_string(rect.width) + ", " + std::to_string(rect.height) + ")";
}

std::string quoted(std::string_view text) {
  const bool single = text.find('\'') != std::string_view::npos;
  const char quote = single && text.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out(1, quote);
  for (const char c : text) {
    // Only the quote in use and the backslash are escaped; the other kind of quote stays as it is.
    if (c == quote || c == '\\') out += '\\';
    out += c;
  }
  return out + quote;
}

std::string path_text(const std::filesystem::path& path) { return native::path_text(path); }

std::string error_text(const std::exception& error) {
  std::string name = type_name(error);
  // Drop the namespaces, but not the "::" inside a template argument.
  const auto open = name.find('<');
  // Searching back from the "<" finds the last "::" before it: a::B<c::D> becomes B<c::D>. Without
  // a template argument, open is npos and the whole name is searched.
  const auto colons = name.rfind("::", open);
  if (colons != std::string::npos) name.erase(0, colons + 2);
  return name + ": " + error.what();
}

std::string error_origin(const std::exception& error) {
  return type_name(error) + ": " + error.what();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // "\r\n" counts as one break: in "a\r\nb" the break is at 1 and the next line starts at 3.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string labelled(std::string_view label, std::string_view value, std::size_t width) {
  std::string out(label);
  // Only ever grows the label; a longer one would otherwise be cut.
  if (out.size() < width) out.resize(width, ' ');
  return out + ": " + std::string(value);
}

}  // namespace pellwyn::app
