// The application's fixed description of itself: identity, its one window,
// the page's content security policy. The file table is built separately
// (file_table.hpp) and linked into nubo-album only.
#pragma once

#include <string>

namespace nubo {

struct AppIdentity {
  const char* product_name = "Nubo Album";
  const char* version = "0.3.0";
  const char* identifier = "com.nubo.album";
  const char* package_name = "nubo-album";
};

struct WindowSettings {
  const char* label = "main";
  const char* page = "index.html";
  // The title in the window's two languages (Vietnamese until the page says otherwise).
  const char* title = "Nubo Album — Studio thiết kế album cưới";
  const char* title_en = "Nubo Album — Wedding album design studio";
  int width = 1440;
  int height = 900;
  int min_width = 1200;
  int min_height = 720;
};

struct AppInfo {
  AppIdentity identity;
  WindowSettings window;
  std::string content_security_policy;
};

// The twelve directives in their fixed order, joined by "; ".
std::string content_security_policy();

// Constant; cannot fail.
AppInfo generate_app_info();

}  // namespace nubo
