// Who the desktop program is: its names, its one window and the policy every
// page of it is served with. Fixed at build time.
#pragma once

#include <string_view>

namespace dremo::desktop {

inline constexpr std::string_view kProductName = "Dremo Vevud";
inline constexpr std::string_view kVersion = "0.3.0";
// Also names the per-user folder of the settings file.
inline constexpr std::string_view kAppId = "vevud.dremo.desktop";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Dremo Vevud — نظام إدارة المحل";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 700;

// Pages come from this scheme and host; the start page is its index.html.
inline constexpr std::string_view kAppScheme = "dremo";
inline constexpr std::string_view kAppOrigin = "dremo://app";
inline constexpr std::string_view kStartPage = "dremo://app/index.html";

// Sent with every page, unchanged: scripts and everything else only from the
// app's own origin, no direct connection from the page anywhere.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost";

inline constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:8787";

}  // namespace dremo::desktop
