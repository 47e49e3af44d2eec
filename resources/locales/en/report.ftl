## "Report a bug" window and the messages about bug reports on the home screen.

report-window-title = Report a bug
report-placeholder = What went wrong? What did you expect to happen?
# Label of the confirm button of the system file picker.
report-attach-prompt = Attach
# $name is the signed-in account's name.
report-as = Reporting as { $name }
report-dev-account = a development account
# Section titles: small tracked capitals.
report-what-went-wrong = WHAT WENT WRONG
report-screenshots = SCREENSHOTS (OPTIONAL)
report-includes = Sent with this report: your description, the screenshots, the recent launcher and game logs, and the versions and system you run. Sign-in tokens are never included.
report-consent = Send these logs with my report
report-disabled = Bug reports are switched off right now.
report-attach = Attach a screenshot…
report-remove = Remove
# $count screenshots attached of at most $max.
report-screenshot-count = { $count } of { $max }
# $left reports can still be sent today, of $max a day.
report-left-today = { $left } of { $max } reports left today
report-send = Send
report-sending = Sending…
report-sign-in-first = Sign in first. A bug report is sent with your Tavrin account, so the team can follow up with you.
report-finish-sign-in = Finish signing in in your browser…
report-thanks = Thank you!
# $id is the report's id.
report-id = Your report ID: { $id }
report-saved = The report is saved. It is sent as soon as the connection is back.
report-delivered = Bug report { $id } delivered. Thank you!
# $reason is the service's own sentence.
report-not-sent = Bug report { $id } was not sent. { $reason }
report-too-many = A report takes at most { $max } screenshots
report-unavailable = Bug reports are unavailable on this computer
# $reason is the system's own text.
report-picker-failed = Could not open the file picker: { $reason }
# $name is the file's name.
report-file-unreadable = Cannot read { $name }
report-file-too-large = { $name } is too large
report-file-not-picture = { $name } is not a picture the report can take
report-token-sign-in-first = Sign in first
report-token-busy = Sign-in is in progress. Try again in a moment
report-token-game-running = A game of this account is running. Close it, or report from inside the game (F9)
report-token-sign-in-again = Sign in again to send reports
report-token-renew-failed = Could not renew your sign-in. Sign in again and retry
