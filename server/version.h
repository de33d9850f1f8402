/*
 * Declares the server version string as a constant and its accessor function.
 */
#pragma once
namespace kavoru::server {
inline constexpr const char* kVersion = "0.1.0";
const char* version();
}
