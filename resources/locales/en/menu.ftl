## The tray menu and the right-click menu of the home screen, and what their
## rows say when they cannot do their job.

menu-open = Open Tavrin
menu-check = Check for updates
menu-repair = Repair game files
menu-open-game-folder = Open game folder
menu-settings = Settings
menu-open-logs = Open logs folder
menu-quit = Quit
# Developer builds only.
menu-show-log = Show log
menu-sign-in = Sign in…
menu-accounts = Accounts
menu-add-account = Add account…
# $name is the active account's name.
menu-sign-out-of = Sign out of { $name }
# The grey line under the game's name at the top of the right-click menu.
menu-game-version = Game v{ $version }
menu-game-missing = Game not installed
# Said in the message bar when a menu row cannot be done now.
action-game-not-installed = The game is not installed yet
action-sign-out-blocked = Sign-out is available when no game of the account is running
action-account-gone = That account is no longer saved
