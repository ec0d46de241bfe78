#pragma once
// Warnings of the card-data layer: every failure that is handled here and not passed on is
// written once to the program's log, with what failed and why.
#include <string>
#include <string_view>

namespace pellwyn::data {

// One line at warning level under "pellwyn.data".
void warn(std::string_view what);
// The same, but at most once a minute per `key`, for failures that can repeat many times in a
// row (an image host that is down fails every art download of the set).
void warn_repeated(const std::string& key, std::string_view what);

}  // namespace pellwyn::data
