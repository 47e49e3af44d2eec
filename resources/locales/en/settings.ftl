## Settings window.

settings-window-title = Tavrin settings
settings-heading = Settings
# Section titles: small tracked capitals.
settings-appearance = APPEARANCE
settings-updates = UPDATES
settings-troubleshoot = TROUBLESHOOT
# The language names themselves are never translated: each is written in its
# own language.
settings-language = Language
settings-language-help = Also the language the game opens in.
settings-scene = Scene
settings-scene-dusk = Golden dusk
settings-scene-moonlit = Moonlit city
settings-character = Foreground character
settings-character-help = Artwork changes do not move launcher controls.
settings-auto-update = Auto-update
settings-auto-update-help = Download and apply game updates in the background.
settings-parallel = Parallel downloads
settings-parallel-help = Download several files at once. Turn off for a slower connection or disk.
settings-reopen = Reopen game after a pending update applies
settings-reopen-help = Updates are staged separately from installed files.
settings-logs = Logs
settings-logs-help = Open the folder with the launcher's log files.
settings-open-logs = Open logs directory
# $version is the launcher's version, such as 2026.10.27.
settings-launcher-version = Launcher v{ $version }

## Graphics section of settings.

settings-graphics = GRAPHICS
settings-graphics-api = Graphics API
settings-graphics-api-help = How the game draws. Change it if the game crashes or shows nothing. Applies the next time you press Play.
settings-graphics-api-fixed-help = The only way the game draws on this system.
# $name is the API's name, $help a sentence about it.
settings-graphics-option = { $name }: { $help }
# $api is the API's name.
settings-graphics-unsupported = Your graphics card does not report { $api }. The game will use another one.
settings-graphics-cards = Graphics cards found
settings-graphics-cards-loading = Looking for graphics cards…
settings-graphics-cards-failed = The graphics cards could not be listed.
settings-graphics-cards-unknown = Graphics cards are listed once the game is installed.
# $apis is the list of APIs the card runs the game on, $driver its driver
# name and version.
settings-graphics-card = Runs the game on { $apis } · driver { $driver }
