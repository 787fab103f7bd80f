#pragma once

inline constexpr const char kEditionVersion[] = "1.0.0-beta.2";
inline constexpr const char kPortVersion[] = "0.12.0";
// Twelve hexadecimal digits naming the build (the source revision).
extern const char kBuildId[];
