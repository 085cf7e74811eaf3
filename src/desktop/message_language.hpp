// The language of the toolkit's own texts (file and colour choosers, the web
// view's context menus): it follows the window's language, as far as the
// system has that translation. Only the message catalogue changes; numbers,
// dates and character classes keep the process's locale.
#pragma once

#include <string>

#include "desktop/desktop_state.hpp"

namespace nubo {

// At start, before any other thread runs: puts LANGUAGE into the environment
// (empty when it was not set) so that later switches only replace its value
// and never grow the environment under a thread reading it.
void prepare_message_language();

// Main thread: switches the message catalogue to the language. Answers the
// LC_MESSAGES locale now in use ("C.UTF-8" when no locale of the language is
// installed; LANGUAGE still picks the translation then).
std::string apply_message_language(MenuLocale locale);

}  // namespace nubo
