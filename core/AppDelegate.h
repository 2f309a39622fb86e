#pragma once

#include "channels/ChannelEntry.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/CheckBox.h"
#include "platform/desktop/Choice.h"
#include "platform/desktop/Label.h"
#include "platform/desktop/Menu.h"
#include "platform/desktop/Nib.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/View.h"
#include "platform/desktop/Window.h"
#include "platform/foundation/PropertyList.h"
#include "remote/PlayerChoice.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using MenuItemList = std::vector<std::shared_ptr<platform::MenuItem>>;

// The application controller: owns every list, flag and option, runs start-up, and is the
// delegate of the application, the status menu, both text fields and the options window.
class AppDelegate final : public QObject,
                          public platform::NibOwner,
                          public platform::ApplicationDelegate,
                          public platform::MenuDelegate,
                          public platform::TextFieldDelegate,
                          public platform::WindowDelegate {
  Q_OBJECT

public:
  // A selection index that names no row.
  static constexpr std::uint64_t NotFound = std::uint64_t(INT64_MAX);

  AppDelegate();
  ~AppDelegate() override;

  // Interface description.
  void setOutlet(const QString &name, const std::shared_ptr<QObject> &object) override;
  void awakeFromNib() override;
  bool tryToPerform(const platform::Selector &action, QObject *sender) override;

  // Application life (core/).
  void applicationDidFinishLaunching(const platform::Notification &notification) override;
  void applicationWillResignActive(const platform::Notification &notification) override;
  void quitApp();
  void applicationShouldHandleReopen(const QString &activationToken) override;
  void applicationShouldTerminate(platform::Application &app) override;
  void controlTextDidChange(const platform::Notification &notification) override;

  // User options (core/).
  QString pathForUserDataFile();
  void showOptionsWindow();
  void buttonOptions(QObject *sender);
  void windowWillClose(const platform::Notification &notification) override;
  // The options window's line on turning on the GNOME Shell extension, shown only while the
  // desktop needs it.
  void showShellExtensionHint();
  // The choice of player (core/OptionsWindow.cpp): the user picked an option, or typed a host.
  void playerChoiceChanged();
  // The start-at-login box: the user switched it; the box shows the entry as it is on disk.
  void startAtLoginChanged();
  // The window closes or leaves the screen: a typed host chosen there is taken now, if it is valid.
  void finishPlayerChoice();
  void showStartAtLogin();

  // Command sender and remote keys (remote/).
  void sendFreeboxCommand(const QString &key);
  void executeCommand(const QString &key);
  void searchTextChange(QObject *sender);

  // Channels (channels/).
  void loadChannels();
  void selectChannel(platform::MenuItem *row);
  void tuneSelectedChannel();
  void updateMenu();

  // Status menu (menu/).
  void showMenu(QObject *sender);
  void applicationDidBecomeActive(const platform::Notification &notification) override;
  void menuWillOpen(platform::Menu *menu) override;
  void menuDidClose(platform::Menu *menu) override;
  void refreshMenu();
  std::shared_ptr<platform::MenuItem> createChannelMenuItem(const QString &title, const platform::Selector &action,
                                                            const QString &keyEquivalent);
  void clearFilteredItems();
  void setSelectedMenuItem(platform::MenuItem *row);
  bool isHighlighted(platform::MenuItem *row);
  bool controlTextViewDoCommandBySelector(platform::Control *control, QObject *textView,
                                          const platform::Selector &command) override;

  // Properties: a getter under each field's name and a setter `set` plus its name.
  platform::TextField *searchTextField() const { return searchTextField_; }
  void setSearchTextField(platform::TextField *v) { searchTextField_ = v; }
  platform::Window *optionsWindow() const { return optionsWindow_; }
  void setOptionsWindow(platform::Window *v) { optionsWindow_ = v; }
  platform::TextField *freeboxCodeTextEdit() const { return freeboxCodeTextEdit_; }
  void setFreeboxCodeTextEdit(platform::TextField *v) { freeboxCodeTextEdit_ = v; }
  platform::MenuItem *optionMenuItem() const { return optionMenuItem_; }
  void setOptionMenuItem(platform::MenuItem *v) { optionMenuItem_ = v; }
  platform::MenuItem *quitMenuItem() const { return quitMenuItem_; }
  void setQuitMenuItem(platform::MenuItem *v) { quitMenuItem_ = v; }
  platform::Choice *playerChoice() const { return playerChoice_; }
  void setPlayerChoice(platform::Choice *v) { playerChoice_ = v; }
  platform::TextField *playerHostField() const { return playerHostField_; }
  void setPlayerHostField(platform::TextField *v) { playerHostField_ = v; }
  platform::Label *playerHostProblem() const { return playerHostProblem_; }
  void setPlayerHostProblem(platform::Label *v) { playerHostProblem_ = v; }
  platform::CheckBox *startAtLoginBox() const { return startAtLoginBox_; }
  void setStartAtLoginBox(platform::CheckBox *v) { startAtLoginBox_ = v; }
  platform::View *extensionHint() const { return extensionHint_; }
  void setExtensionHint(platform::View *v) { extensionHint_ = v; }
  const std::shared_ptr<QStringList> &filteredChannels() const { return filteredChannels_; }
  void setFilteredChannels(std::shared_ptr<QStringList> v) { filteredChannels_ = std::move(v); }
  qint32 nbMaxFilteredItems() const { return nbMaxFilteredItems_; }
  void setNbMaxFilteredItems(qint32 v) { nbMaxFilteredItems_ = v; }
  const std::shared_ptr<ChannelList> &channels() const { return channels_; }
  void setChannels(std::shared_ptr<ChannelList> v) { channels_ = std::move(v); }
  const std::shared_ptr<MenuItemList> &filteredChannelsMenuItems() const { return filteredChannelsMenuItems_; }
  void setFilteredChannelsMenuItems(std::shared_ptr<MenuItemList> v) { filteredChannelsMenuItems_ = std::move(v); }
  const std::shared_ptr<QStringList> &pendingCommands() const { return pendingCommands_; }
  void setPendingCommands(std::shared_ptr<QStringList> v) { pendingCommands_ = std::move(v); }
  const std::optional<QString> &currentCommand() const { return currentCommand_; }
  void setCurrentCommand(std::optional<QString> v) { currentCommand_ = std::move(v); }
  bool showMenuOnActivation() const { return showMenuOnActivation_; }
  void setShowMenuOnActivation(bool v) { showMenuOnActivation_ = v; }
  std::uint64_t selectedMenuItemIndex() const { return selectedMenuItemIndex_; }
  void setSelectedMenuItemIndex(std::uint64_t v) { selectedMenuItemIndex_ = v; }
  platform::MutableDictionary *options() const { return options_.get(); }
  void setOptions(std::unique_ptr<platform::MutableDictionary> v) { options_ = std::move(v); }

  // Called with each start-up step's name right before the step runs; for tests.
  void setStartupObserver(std::function<void(const char *step)> observer) { startupObserver_ = std::move(observer); }

  // For tests: the objects behind the fields without properties.
  platform::Menu *statusMenuForTesting() const { return statusMenu_.get(); }
  platform::View *mainMenuItemForTesting() const { return mainMenuItem_.get(); }
  platform::StatusItem *statusItemForTesting() const { return statusItem_.get(); }

private:
  // Start-up steps, in their order; each is one named call so the order reads off the code.
  void loadOptions();               // 1
  void createStatusItem();          // 2
  void resetMenuOnActivationFlag(); // 3
  void becomeStatusMenuDelegate();  // 4
  void putPanelIntoMenu();          // 5
  void createLists();               // 6
  // 7: loadChannels()
  void becomeTextFieldsDelegate(); // 8
  void hideOptionsWindow();        // 9
  void setSelectionDefaults();     // 10
  void createFixedRowViews();      // 11
  void colourOptionsWindow();      // 12
  void showStoredCode();           // 13
  void showStoredPlayer();         // 14
  // 15: showStartAtLogin()

  // core/
  void saveOptions();
  void codeFieldDidChange();
  // Return, Enter and Escape in a field of the options window close it; other keys are the field's.
  void playerHostFieldDidChange();
  // Marks the typed host with what is wrong with it, or clears the mark.
  remote::HostProblem markTypedHost();
  // Takes the typed host when it passes the check; text that fails it is marked, not taken.
  void takeTypedHost();
  bool optionsFieldDoCommandBySelector(platform::Control *control, QObject *textView,
                                       const platform::Selector &command);
  // remote/
  bool performRemoteKeyAction(const platform::Selector &action);
  void commandDidFinish(const QByteArray &body, int status, const std::optional<QString> &error,
                        const QString &sentCode);
  // channels/
  // menu/
  void searchFieldDidChange();
  double rowViewWidth() const;
  // A row that left the menu, retitled, or none.
  std::shared_ptr<platform::MenuItem> spareChannelRow(const QString &title);

  // Fields, in the order the class declares them.
  QPointer<platform::TextField> searchTextField_;
  std::shared_ptr<platform::Menu> statusMenu_;
  std::shared_ptr<platform::View> mainMenuItem_;
  std::unique_ptr<platform::StatusItem> statusItem_;
  platform::Window *optionsWindow_ = nullptr; // non-owning: the description keeps it for the run
  QPointer<platform::TextField> freeboxCodeTextEdit_;
  QPointer<platform::MenuItem> optionMenuItem_;
  QPointer<platform::MenuItem> quitMenuItem_;
  std::shared_ptr<QStringList> filteredChannels_;
  qint32 nbMaxFilteredItems_ = 0;
  std::shared_ptr<ChannelList> channels_;
  std::shared_ptr<MenuItemList> filteredChannelsMenuItems_;
  std::shared_ptr<QStringList> pendingCommands_;
  std::optional<QString> currentCommand_;
  bool showMenuOnActivation_ = false;
  std::uint64_t selectedMenuItemIndex_ = 0;
  std::unique_ptr<platform::MutableDictionary> options_;
  QString lastSaveFailure_; // why the last save failed; empty when it worked
  QPointer<platform::View> extensionHint_;
  QPointer<platform::Choice> playerChoice_;
  QPointer<platform::TextField> playerHostField_;
  QPointer<platform::Label> playerHostProblem_;
  QPointer<platform::CheckBox> startAtLoginBox_;

  std::function<void(const char *)> startupObserver_;
  // Channel rows that left the menu, kept to come back instead of new ones (menu/).
  MenuItemList spareChannelRows_;
};
