// Window tests need one QApplication for the whole run.

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/chunk_worker.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  // Processing in a test starts its workers from this executable; they do their chunk and end here.
  orvane::projects::run_worker_if_requested(orvane::offline::run_detect);
  // ctest lists the cases by running this binary without the test environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
