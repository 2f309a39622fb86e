/*
 * Wraps a plain Qt window and checks its visibility through ordering in, ordering out and closing,
 * with a delegate that counts close notices. Only closing sends one, and the window can be shown
 * again after either.
 */
#include "platform/desktop/Window.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct CloseRecorder final : platform::WindowDelegate {
  int closes = 0;
  bool visibleAtClose = false;
  platform::Window *window = nullptr;
  void windowWillClose(const platform::Notification &) override {
    ++closes;
    // Sampled inside the notice, since afterwards the window is hidden in any case.
    visibleAtClose = window->isVisible();
  }
};

TEST(Window, OrderOutHidesWithoutANoticeWhileClosingNotifiesAndKeepsTheWindow) {
  auto window = platform::Window::wrap(new QWidget(nullptr, Qt::Window), true);
  CloseRecorder recorder;
  // Must be set before the close, because the notice reads the window through this pointer.
  recorder.window = window.get();
  window->setDelegate(&recorder);
  window->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(window->isVisible());
  window->orderOut(nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(recorder.closes, 0);
  window->makeKeyAndOrderFront(nullptr);
  window->performClose(nullptr);
  EXPECT_EQ(recorder.closes, 1);
  EXPECT_TRUE(recorder.visibleAtClose) << "the notice comes before the window leaves";
  EXPECT_FALSE(window->isVisible());
  ASSERT_NE(window->qtWidget(), nullptr) << "closing keeps the window";
  window->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(window->isVisible());
}

TEST(Window, KeepsItsBackgroundColour) {
  auto window = platform::Window::wrap(new QWidget(nullptr, Qt::Window), true);
  window->setBackgroundColor(platform::Color::calibratedRGB(0.45, 0.4, 0.36));
  const platform::Color c = window->backgroundColor();
  // The tolerance leaves room for channels rounded to 8 bits, where half a step of 1/255 is about
  // 0.002.
  EXPECT_NEAR(c.redComponent(), 0.45, 0.003);
  EXPECT_NEAR(c.greenComponent(), 0.40, 0.003);
  EXPECT_NEAR(c.blueComponent(), 0.36, 0.003);
}

} // namespace
