/*
 * Draws the rows of the status menu and passes pointer events to the controller. A row keeps no
 * selection of its own: entering or pressing it sets the controller's, whose refreshMenu then has
 * the rows compare what they last drew with what holds now. Only after that does a press run the
 * row's own action.
 */
#include "menu/RowViews.h"

#include "core/AppDelegate.h"
#include "platform/desktop/Graphics.h"
#include "platform/foundation/Log.h"

MenuRowView::MenuRowView(const platform::Rect &frame) : platform::View(frame) {
  addTrackingRect(bounds(), this, nullptr, false);
}

// Null when there is no application or its delegate is of another class, so callers test it.
AppDelegate *MenuRowView::controller() {
  platform::Application *app = platform::Application::shared();
  return app ? dynamic_cast<AppDelegate *>(app->delegate()) : nullptr;
}

void MenuRowView::mouseEntered(const platform::Event &) {
  if (AppDelegate *c = controller()) {
    c->setSelectedMenuItem(menuItem_);
    c->refreshMenu();
  }
}

void MenuRowView::mouseDown(const platform::Event &) {
  platform::log("mouseDown");
  AppDelegate *c = controller();
  if (!c)
    return;
  // The click is on this row, wherever the keyboard left the highlight: a pointer resting on the
  // row since then has sent no movement that would have moved it here.
  c->setSelectedMenuItem(menuItem_);
  c->refreshMenu();
  // The action is not told which row was hit, so the selection must be set before it runs.
  click(*c);
}

MenuRowView::Drawn MenuRowView::current() const {
  AppDelegate *c = controller();
  return {menuItem_ ? menuItem_->title() : QString(), c && c->isHighlighted(menuItem_)};
}

void MenuRowView::redrawIfChanged() {
  // Nothing is recorded before the first drawing, so until then a redraw is always asked for.
  if (!drawn_ || !(*drawn_ == current()))
    setNeedsDisplay();
}

void MenuRowView::drawRect(const platform::Rect &) {
  // Recorded before painting, so the colours and title below and the later comparison all rest on
  // the same snapshot.
  drawn_ = current();
  const bool highlighted = drawn_->highlighted;
  platform::BezierPath::bezierPathWithRect(bounds()).setClip();
  const platform::Color background =
      highlighted ? platform::Color::selectedMenuItemColor() : platform::Color::controlBackgroundColor();
  background.set();
  platform::rectFill(bounds());
  platform::TextAttributes attributes;
  attributes.paragraphStyle = platform::ParagraphStyle{};
  attributes.foregroundColor =
      highlighted ? platform::Color::selectedMenuItemTextColor() : platform::Color::controlTextColor();
  attributes.font = platform::Font::menuFontOfSize(platform::Font::systemFontSize());
  platform::Rect textRect = bounds();
  textRect.moveLeft(4);
  platform::drawString(drawn_->title, textRect, attributes);
}

void ChannelMenuItem::click(AppDelegate &controller) { controller.tuneSelectedChannel(); }
void OptionsMenuItemView::click(AppDelegate &controller) { controller.showOptionsWindow(); }
void QuitMenuItemView::click(AppDelegate &controller) { controller.quitApp(); }
