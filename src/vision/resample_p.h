#pragma once
// The resampling filters and their fixed-point weights (resample_weights.cpp), shared with the
// passes that apply them (resample.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellwyn::vision::detail {

// Weights are fixed point with this many fraction bits.
inline constexpr int PRECISION_BITS = 22;

struct Kernel {
  double (*fn)(double);
  double support;
};

extern const Kernel LANCZOS;
extern const Kernel TRIANGLE;

// Fixed-point weights of every output position along one axis.
struct Coefficients {
  std::vector<int> first;  // first input index of each output's window
  std::vector<int> count;  // window length
  int stride = 0;          // weights per output in `weights`
  std::vector<int32_t> weights;
};

// The same few resamplings recur (every frame of one window size, every card crop of one size),
// and their weights cost as much as the resampling itself, so each thread keeps the last few.
// An entry stays alive while a caller holds it.
std::shared_ptr<const Coefficients> make_coefficients(int in_size, int out_size,
                                                      const Kernel& kernel);

inline uint8_t clip8(int32_t acc) {
  acc >>= PRECISION_BITS;  // arithmetic shift: floors, so the half added first rounds to nearest
  return static_cast<uint8_t>(std::clamp(acc, 0, 255));
}

}  // namespace pellwyn::vision::detail
