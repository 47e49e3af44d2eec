## News panel (middle of the home screen): articles, patch notes and
## refreshing.

# Small tracked capitals; the panel is 528 px wide.
news-title = NEWS & EVENTS
news-loading = Loading news…
news-refresh = Refresh news
news-refreshing = Refreshing…
# Accessible name and label of the button that opens the notes of the
# installed game version.
news-patch-notes-label = Patch notes
news-patch-notes = Patch Notes
# Markdown, shown in the patch notes window when the notes cannot be fetched.
# $reason is the sentence of the error.
news-patch-notes-failed =
    # Patch notes

    { $reason }
# The line under the news.
news-status-unconfigured = Website news feed is not configured
news-status-empty = No articles published
news-status-latest = Latest from Tavrin
