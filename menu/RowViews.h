#pragma once

#include "platform/desktop/Menu.h"
#include "platform/desktop/View.h"

#include <QPointer>

#include <optional>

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
  // Draws the view again unless what it last drew (its row's title, its highlight) still holds.
  void redrawIfChanged();

protected:
  virtual void click(AppDelegate &controller) = 0;
  // The controller, reached as the application's delegate.
  static AppDelegate *controller();

private:
  QPointer<platform::MenuItem> menuItem_;
  struct Drawn {
    QString title;
    bool highlighted;
    bool operator==(const Drawn &) const = default;
  };
  std::optional<Drawn> drawn_;
  Drawn current() const;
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
