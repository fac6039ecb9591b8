/*
 * Entry point for tests without Qt: gives the process a fresh home, then runs every test.
 */
#include <gmock/gmock.h>

#include "support/test_home.h"

int main(int argc, char** argv) {
  quillon::test::useFreshHome();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
