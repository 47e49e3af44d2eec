## Launcher self-update: the notice in the header and the row in Settings.
## $version is a version such as 2026.10.27, $percent a whole number.

update-available-notice = Ya está disponible el launcher v{ $version }
update-up-to-date = El launcher está al día
update-ready-notice = El launcher v{ $version } está listo para instalarse
update-locate-failed = No se pudo localizar el launcher en ejecución
# $reason is a technical detail, shown unchanged.
update-rollback-failed = No se pudo revertir una actualización inacabada del launcher ({ $reason }); reinstala el launcher
# $sequence is a build number.
update-rolled-back = La actualización { $sequence } del launcher no arrancó; se conservó la versión anterior

## Header notice, 490 px wide, with a button.

update-available = Launcher v{ $version } disponible
update-download = Descargar
update-downloading = Descargando launcher v{ $version } · { $percent }%
update-close-games = Cierra todos los juegos para actualizar el launcher
update-wait-game-update = Actualización del juego en curso. El launcher se reiniciará después
update-ready = Launcher v{ $version } listo
update-restart = Reiniciar para actualizar
update-installing = Instalando launcher v{ $version }…

## Settings row.

update-title = Actualizaciones del launcher
update-not-configured = Las actualizaciones del launcher no están configuradas en esta versión
update-not-checked = Aún sin comprobar
update-check = Buscar actualizaciones
update-checking = Buscando una versión firmada del launcher…
update-version-available = La versión v{ $version } está disponible
update-version-downloading = Descargando la versión v{ $version } · { $percent }%
update-version-ready = La versión v{ $version } está verificada y lista
update-version-installing = Instalando la versión v{ $version }…
