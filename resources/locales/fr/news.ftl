## News panel (middle of the home screen): articles, patch notes and
## refreshing.

# Small tracked capitals; the panel is 528 px wide.
news-title = ACTUALITÉS ET ÉVÉNEMENTS
news-loading = Chargement des actualités…
news-refresh = Actualiser les actualités
news-refreshing = Actualisation…
# Accessible name and label of the button that opens the notes of the
# installed game version.
news-patch-notes-label = Notes de patch
news-patch-notes = Notes de patch
# Markdown, shown in the patch notes window when the notes cannot be fetched.
# $reason is the sentence of the error.
news-patch-notes-failed =
    # Notes de patch

    { $reason }
# The line under the news.
news-status-unconfigured = Le flux d'actualités du site n'est pas configuré
news-status-empty = Aucun article publié
news-status-latest = Les dernières nouvelles de Tavrin
