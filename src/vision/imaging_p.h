#pragma once
// Helpers shared by the imaging sources (imaging.cpp, resample.cpp) only.
#include <cstddef>

namespace pellwyn::vision::detail {

// A record whose buffer is shorter than its dimensions claim is treated as empty rather than read
// past its end.
template <class Image>
bool well_formed(const Image& image, int channels) {
  return image.width > 0 && image.height > 0 &&
         image.data.size() >= static_cast<size_t>(image.width) * image.height * channels;
}

}  // namespace pellwyn::vision::detail
