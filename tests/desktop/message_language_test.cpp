// The toolkit's texts follow the window's language; the core's own error
// texts stay English for the log and the Details disclosure.
#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "desktop/message_language.hpp"

namespace nubo {
namespace {

bool catalogue_installed(const char* lang, const char* domain) {
  return std::ifstream(std::string("/usr/share/locale/") + lang + "/LC_MESSAGES/" + domain + ".mo").good();
}

TEST(MessageLanguage, ToolkitTextsSwitchBothWaysAndCoreTextsStayEnglish) {
  if (!catalogue_installed("vi", "gtk30")) GTEST_SKIP() << "no Vietnamese GTK catalogue on this system";
  ::setenv("LANGUAGE", "fr:de", 1);  // a desktop set to other languages does not win
  prepare_message_language();
  std::setlocale(LC_ALL, "");

  std::string vi_locale = apply_message_language(MenuLocale::Vi);
  EXPECT_NE(vi_locale, "C");
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Thôi");
  // What the core writes for an OS error is not translated with the dialogs.
  EXPECT_EQ(io_command_error("Cannot open /x", ENOENT).message(),
            "Cannot open /x: No such file or directory (os error 2)");

  apply_message_language(MenuLocale::En);
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Cancel");
  apply_message_language(MenuLocale::Vi);
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Thôi") << "switching back finds the translation again";
}

}  // namespace
}  // namespace nubo
