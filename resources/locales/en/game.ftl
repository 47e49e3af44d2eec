## Game panel (footer of the home screen): title over the progress bar, the
## footer buttons, the big button and the status line.

## Title over the progress bar: small tracked capitals.

footer-title-running = GAME RUNNING
# $count is a number, at least 2.
footer-title-running-many = { $count } GAMES RUNNING
footer-title-update-ready = UPDATE READY
footer-title-preparing = PREPARING DOWNLOAD
footer-title-checking = CHECKING FILES
footer-title-verifying = VERIFYING FILES
footer-title-downloading = DOWNLOADING
footer-title-installing = INSTALLING
footer-title-paused = DOWNLOAD PAUSED
footer-title-ready = GAME READY
footer-title-unconfigured = NOT CONFIGURED
footer-title-install = READY TO INSTALL

## Buttons of the footer.

footer-resume = Resume
footer-pause = Pause
footer-check-updates = Check for updates
footer-install = Install game
footer-repair = Repair
footer-report-bug = Report a bug
# $count is the number of games running.
footer-running = Running ({ $count })
footer-instance-starting = Starting…
footer-instance-running = Running
footer-start-another = Start another instance
footer-pausing = Pausing after current network read…

## The big button. Small caps over 285 px: keep each to about 12 letters.

main-sign-in = SIGN IN
main-starting = STARTING…
main-running = RUNNING
main-apply-update = APPLY UPDATE
main-enter-world = ENTER WORLD
# What the same button is called in menus and to a screen reader.
main-menu-apply-update = Apply update
main-menu-sign-in = Sign in to play
main-menu-enter-world = Enter world
main-menu-running = Game is running

## Why the big button did nothing when it was pressed from a menu or the tray.

why-sign-in-unconfigured = Sign-in is not configured
why-account-change = Finishing the account change. Try again in a moment
why-close-games = Close all games to apply the update
why-busy = Finishing another task. Try again in a moment
why-install-first = Install the game first, then enter the world
why-world-unavailable = The selected world is not available. Choose another or try later

## Status line left of the footer buttons.

game-feed-unconfigured = Game release feed is not configured
game-checking-installed = Checking installed game…
# $version is the game's version, such as 2026.10.27.
game-version-ready = Version v{ $version } ready to play
game-ready-to-install = Ready to install
game-updated = Game updated to v{ $version }
game-up-to-date = Version v{ $version } is up to date — ready to play
game-update-ready = Update ready. It will apply when the game closes.
game-paused = Download paused — partial files saved
game-applying = Applying verified update…
game-applied = Update applied — ready to play
# What shows between the click and the first progress.
game-opening-repair = Verifying and repairing game files…
game-opening-update = Checking for updates…
game-opening-install = Contacting update server…
# Progress. $received and $detail are transfer figures (see below); $ready and
# $total count packs of files.
game-progress-pipeline = Downloading… { $received } · Installing… { $ready }/{ $total } packs
game-progress-downloading = Downloading… { $detail }
# $done and $total are numbers of files.
game-progress-listing = Reading file list… { $done }/{ $total }
game-progress-preparing = Preparing files… { $done } / { $total }
# $percent is a whole number.
game-progress-checking = Checking game files… { $percent }%
game-progress-verifying = Verifying game files… { $percent }%
game-progress-installing = Installing game files… { $percent }%

## Transfer figures. $received is mebibytes with one decimal; $done and $total
## are too, or gibibytes from one GiB up, named by $unit. $speed is mebibytes
## per second, $time is minutes and seconds (0:55).

transfer-unit-mib = MiB
transfer-unit-gib = GiB
transfer-received = { $received } MiB received
transfer-received-speed = { $received } MiB received · { $speed } MiB/s
transfer-received-stalled = { $received } MiB received · stalled
transfer-progress = { $done } of { $total } { $unit }
transfer-progress-speed = { $done } of { $total } { $unit } · { $speed } MiB/s
transfer-progress-speed-left = { $done } of { $total } { $unit } · { $speed } MiB/s · { $time } left
transfer-progress-stalled = { $done } of { $total } { $unit } · stalled

## Games running.

# $name is the account's name.
game-starting = Starting game for { $name }…
game-running = Game running — updates may download in the background
# $account is the account's name, $server the world's.
game-closed = Game closed — { $account } on { $server }
game-exited-unexpectedly = Game exited unexpectedly — { $account } on { $server }
# $max is a number.
game-limit-reached = Limit of { $max } running games reached. Close one to start another
game-sign-in-revoked = Sign-in of { $name } was revoked. Its games stop when their current tokens expire
# $reason is an error sentence.
game-trouble = { $name }: { $reason }
# The link beside the footer buttons. $api is the graphics API's name.
footer-graphics = Graphics: { $api }
# Offered after the game stopped early or lost its graphics device. $api is
# the other API.
footer-try-graphics = Try { $api }?
