#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>

namespace quillon {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  resize(500, 390);
  setMinimumSize(500, 390);
  setMaximumSize(600, 390);
  setStyleSheet("QMainWindow { background: rgb(250, 250, 250); }");
  setWindowTitle("Quillon");
}

void MainWindow::showWindow() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Every close request is granted, and the program ends with its window.
  event->accept();
  QCoreApplication::exit(0);
}

}  // namespace quillon
