#include <gmock/gmock.h>

#include <QCoreApplication>

#include "support/test_home.h"

// Tests of UI-thread code run on this thread with a Qt event loop available.
int main(int argc, char** argv) {
  quillon::test::useFreshHome();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quillon");
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
