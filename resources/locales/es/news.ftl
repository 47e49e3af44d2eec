## News panel (middle of the home screen): articles, patch notes and
## refreshing.

# Small tracked capitals; the panel is 528 px wide.
news-title = NOTICIAS Y EVENTOS
news-loading = Cargando noticias…
news-refresh = Actualizar noticias
news-refreshing = Actualizando…
# Accessible name and label of the button that opens the notes of the
# installed game version.
news-patch-notes-label = Notas del parche
news-patch-notes = Notas del parche
# Markdown, shown in the patch notes window when the notes cannot be fetched.
# $reason is the sentence of the error.
news-patch-notes-failed =
    # Notas del parche

    { $reason }
# The line under the news.
news-status-unconfigured = Las noticias del sitio web no están configuradas
news-status-empty = No hay artículos publicados
news-status-latest = Lo último de Tavrin
