#include <gmock/gmock.h>

#include <QApplication>

#include "support/test_home.h"

// Widget tests paint with Qt's offscreen platform: no display needed.
int main(int argc, char** argv) {
  quillon::test::useFreshHome();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("quillon");
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
