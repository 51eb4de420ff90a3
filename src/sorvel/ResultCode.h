#pragma once

#include <cstdint>

// The result of every Sorvel operation below the application object: 0 success, -1 failure.
using ResultCode = std::int32_t;

constexpr ResultCode kResultSuccess = 0;
constexpr ResultCode kResultFailure = -1;
