// Test programs whose cases need a Secret Service: each case runs in a
// private D-Bus session with its own unlocked gnome-keyring in a temporary
// home (tests/support/with-keyring.sh), started by the program itself.
//
// Suites whose name starts with "Keyring" get the session; other suites of the
// same program run directly. A run without a filter gets it for all.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace nubo::testing {

inline bool wants_keyring_session(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--gtest_list_tests", 0) == 0) return false;
    if (a.rfind("--gtest_filter=", 0) == 0) return a.rfind("--gtest_filter=Keyring", 0) == 0;
  }
  return true;
}

// The program's main: re-runs itself under dbus-run-session and the keyring
// script when the selected cases need it, else runs the cases.
inline int keyring_test_main(int argc, char** argv) {
  if (!std::getenv("NUBO_TEST_KEYRING") && wants_keyring_session(argc, argv)) {
    std::string script = std::string(NUBO_SOURCE_DIR) + "/tests/support/with-keyring.sh";
    std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                               const_cast<char*>("bash"), script.data()};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace nubo::testing
