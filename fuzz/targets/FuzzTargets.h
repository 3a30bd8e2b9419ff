#pragma once

#include <cstdint>
#include <span>

// One property check per target, run by libFuzzer on each input.
void FuzzPairLine(std::span<const std::uint8_t> data);
void FuzzRelateUrl(std::span<const std::uint8_t> data);
void FuzzRelateScript(std::span<const std::uint8_t> data);
