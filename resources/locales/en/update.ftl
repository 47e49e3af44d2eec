## Launcher self-update: the notice in the header and the row in Settings.
## $version is a version such as 2026.10.27, $percent a whole number.

update-available-notice = Launcher v{ $version } is available
update-up-to-date = Launcher is up to date
update-ready-notice = Launcher v{ $version } is ready to install
update-locate-failed = Could not locate the running launcher
# $reason is a technical detail, shown unchanged.
update-rollback-failed = An unfinished launcher update could not be rolled back ({ $reason }); reinstall the launcher
# $sequence is a build number.
update-rolled-back = Launcher update { $sequence } did not start; kept the previous version

## Header notice, 490 px wide, with a button.

update-available = Launcher v{ $version } available
update-download = Download
update-downloading = Downloading launcher v{ $version } · { $percent }%
update-close-games = Close all games to update the launcher
update-wait-game-update = Game update in progress. The launcher restarts after it
update-ready = Launcher v{ $version } ready
update-restart = Restart to update
update-installing = Installing launcher v{ $version }…

## Settings row.

update-title = Launcher updates
update-not-configured = Launcher updates are not configured for this build
update-not-checked = Not checked yet
update-check = Check for updates
update-checking = Checking for a signed launcher release…
update-version-available = Version v{ $version } is available
update-version-downloading = Downloading version v{ $version } · { $percent }%
update-version-ready = Version v{ $version } is verified and ready
update-version-installing = Installing version v{ $version }…
