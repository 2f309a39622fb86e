#include "platform/Application.h"

#include <gtest/gtest.h>

// One application object for the whole test program, as in the real app.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  platform::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
