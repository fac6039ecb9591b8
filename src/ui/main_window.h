#pragma once

#include <QMainWindow>

namespace quillon {

// The main window: 500 x 390, width 500 to 600, height fixed, titled "Quillon". Closing it
// ends the program.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // Restores, shows and activates the window.
  void showWindow();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace quillon
