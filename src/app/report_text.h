#pragma once
// How the notes and the plain-text reports the program leaves for a support conversation write
// their values: times, byte counts, booleans, rectangles, errors and labelled lines.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace pellwyn::app {

// "2026-12-14 08:00:00" in the local time zone, whole seconds.
std::string local_time_text(std::chrono::system_clock::time_point time);

// 1234567 -> "1,234,567".
std::string thousands(std::uintmax_t value);

std::string_view bool_text(bool value);  // "True" or "False"

// "(left, top, width, height)".
std::string rect_text(const platform::Rect& rect);

// The text in quotes: single ones unless it holds a single quote and no double quote.
std::string quoted(std::string_view text);

// A path as UTF-8 text (native::path_text).
std::string path_text(const std::filesystem::path& path);

// "{type}: {message}", the type's name without its namespaces ("runtime_error: no frame").
std::string error_text(const std::exception& error);
// The same with the type's full name, the last word a support conversation gets about a
// failure ("pellwyn::net::HttpError: HTTP 404").
std::string error_origin(const std::exception& error);

// The lines of a text, split at "\n", "\r\n" or "\r"; a break at the very end adds no empty line.
std::vector<std::string> split_lines(std::string_view text);

// "{label}: {value}" with the label padded with spaces to `width` characters.
std::string labelled(std::string_view label, std::string_view value, std::size_t width = 9);

// What continuation lines start with.
inline constexpr std::string_view INDENT = "           ";

}  // namespace pellwyn::app
