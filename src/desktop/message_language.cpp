#include "desktop/message_language.hpp"

#include <array>
#include <clocale>
#include <cstdlib>

namespace nubo {

void prepare_message_language() {
  if (!std::getenv("LANGUAGE")) ::setenv("LANGUAGE", "", 0);
}

std::string apply_message_language(MenuLocale locale) {
  const bool english = locale == MenuLocale::En;
  // LANGUAGE outranks LC_MESSAGES in gettext, so a desktop set to another
  // language does not override the window's choice. Replacing the value of a
  // variable that already exists swaps one pointer in the environment.
  ::setenv("LANGUAGE", english ? "en" : "vi", 1);
  // gettext ignores LANGUAGE under the plain "C" locale: a UTF-8 locale of the
  // language is best, C.UTF-8 the fallback. setlocale also tells gettext to
  // drop the translations it has looked up so far.
  static constexpr std::array<const char*, 3> kEnglish{"en_US.UTF-8", "en_GB.UTF-8", "C.UTF-8"};
  static constexpr std::array<const char*, 3> kVietnamese{"vi_VN.UTF-8", "vi_VN.utf8", "C.UTF-8"};
  for (const char* name : english ? kEnglish : kVietnamese) {
    if (const char* set = std::setlocale(LC_MESSAGES, name)) return set;
  }
  const char* now = std::setlocale(LC_MESSAGES, nullptr);
  return now ? now : "";
}

}  // namespace nubo
