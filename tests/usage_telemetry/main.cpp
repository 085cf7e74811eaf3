/*
 * Leaves everything to the shared main, which may re-execute this program.
 */
#include "keyring_session.hpp"

int main(int argc, char** argv) { return nubo::testing::keyring_test_main(argc, argv); }
