#pragma once
// Reference images a test writes when it fails, so a person can look at them.
#include <cstddef>
#include <cstdint>
#include <string>

// Writes premultiplied BGRA rows, composited over white, to
// <build>/tests/graphics-ref/<name>.png; answers the path ("" on failure).
std::string WriteReferencePng(const std::string& name, const uint8_t* bgra, int width, int height,
                              ptrdiff_t stride);
