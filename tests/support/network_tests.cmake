# Test programs that talk to fake servers on 127.0.0.1 (cpp-httplib) and,
# with KEYRING, run their "Keyring*" suites in a private D-Bus session with
# gnome-keyring (see keyring_session.hpp). Used by the area folders' CMakeLists.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

function(nubo_network_test area)
  cmake_parse_arguments(ARG "KEYRING" "" "" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${area} ${sources})
  target_link_libraries(test_${area} PRIVATE nubo_core PkgConfig::CPP_HTTPLIB GTest::gtest GTest::gmock)
  if(NOT ARG_KEYRING)
    target_link_libraries(test_${area} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(test_${area} PRIVATE
    NUBO_BIN_DIR="${CMAKE_BINARY_DIR}/bin" NUBO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(test_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../support)
  gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${area})
endfunction()
