#pragma once

#include "platform/desktop/Menu.h"
#include "platform/desktop/View.h"

#include <QPointer>

class AppDelegate;

// A row of the status menu drawn by the app itself: highlighted by the controller's selection,
// not by the platform's own menu highlighting. The three kinds differ only in their click.
class MenuRowView : public platform::View {
  Q_OBJECT

public:
  explicit MenuRowView(const platform::Rect &frame);

  platform::MenuItem *menuItem() const { return menuItem_; }
  void setMenuItem(platform::MenuItem *item) { menuItem_ = item; }

  void mouseEntered(const platform::Event &event) override;
  void mouseDown(const platform::Event &event) override;
  void drawRect(const platform::Rect &dirtyRect) override;

protected:
  virtual void click(AppDelegate &controller) = 0;
  // The controller, reached as the application's delegate.
  static AppDelegate *controller();

private:
  QPointer<platform::MenuItem> menuItem_;
};

class ChannelMenuItem final : public MenuRowView {
  Q_OBJECT
public:
  using MenuRowView::MenuRowView;

protected:
  void click(AppDelegate &controller) override;
};

class OptionsMenuItemView final : public MenuRowView {
  Q_OBJECT
public:
  using MenuRowView::MenuRowView;

protected:
  void click(AppDelegate &controller) override;
};

class QuitMenuItemView final : public MenuRowView {
  Q_OBJECT
public:
  using MenuRowView::MenuRowView;

protected:
  void click(AppDelegate &controller) override;
};
