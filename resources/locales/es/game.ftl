## Game panel (footer of the home screen): title over the progress bar, the
## footer buttons, the big button and the status line.

## Title over the progress bar: small tracked capitals.

footer-title-running = JUEGO EN CURSO
# $count is a number, at least 2.
footer-title-running-many = { $count } JUEGOS EN CURSO
footer-title-update-ready = ACTUALIZACIÓN LISTA
footer-title-preparing = PREPARANDO DESCARGA
footer-title-checking = COMPROBANDO ARCHIVOS
footer-title-verifying = VERIFICANDO ARCHIVOS
footer-title-downloading = DESCARGANDO
footer-title-installing = INSTALANDO
footer-title-paused = DESCARGA EN PAUSA
footer-title-ready = JUEGO LISTO
footer-title-unconfigured = SIN CONFIGURAR
footer-title-install = LISTO PARA INSTALAR

## Buttons of the footer.

footer-resume = Reanudar
footer-pause = Pausar
footer-check-updates = Buscar actualizaciones
footer-install = Instalar juego
footer-repair = Reparar
footer-report-bug = Informar de un error
# $count is the number of games running.
footer-running = En ejecución ({ $count })
footer-instance-starting = Iniciando…
footer-instance-running = En ejecución
footer-start-another = Iniciar otra instancia
footer-pausing = Pausando tras la lectura de red en curso…

## The big button. Small caps over 285 px: keep each to about 12 letters.

main-sign-in = ACCEDER
main-starting = INICIANDO…
main-running = EN CURSO
main-apply-update = ACTUALIZAR
main-enter-world = ENTRAR
# What the same button is called in menus and to a screen reader.
main-menu-apply-update = Aplicar actualización
main-menu-sign-in = Inicia sesión para jugar
main-menu-enter-world = Entrar al mundo
main-menu-running = El juego está en ejecución

## Why the big button did nothing when it was pressed from a menu or the tray.

why-sign-in-unconfigured = El inicio de sesión no está configurado
why-account-change = Terminando el cambio de cuenta. Inténtalo de nuevo en un momento
why-close-games = Cierra todos los juegos para aplicar la actualización
why-busy = Terminando otra tarea. Inténtalo de nuevo en un momento
why-install-first = Instala primero el juego y luego entra al mundo
why-world-unavailable = El mundo seleccionado no está disponible. Elige otro o inténtalo más tarde

## Status line left of the footer buttons.

game-feed-unconfigured = El canal de versiones del juego no está configurado
game-checking-installed = Comprobando el juego instalado…
# $version is the game's version, such as 2026.10.27.
game-version-ready = Versión v{ $version } lista para jugar
game-ready-to-install = Listo para instalar
game-updated = Juego actualizado a v{ $version }
game-up-to-date = La versión v{ $version } está al día — lista para jugar
game-update-ready = Actualización lista. Se aplicará al cerrar el juego.
game-paused = Descarga en pausa — archivos parciales guardados
game-applying = Aplicando la actualización verificada…
game-applied = Actualización aplicada — listo para jugar
# What shows between the click and the first progress.
game-opening-repair = Verificando y reparando los archivos del juego…
game-opening-update = Buscando actualizaciones…
game-opening-install = Contactando con el servidor de actualizaciones…
# Progress. $received and $detail are transfer figures (see below); $ready and
# $total count packs of files.
game-progress-pipeline = Descargando… { $received } · Instalando… { $ready }/{ $total } paquetes
game-progress-downloading = Descargando… { $detail }
# $done and $total are numbers of files.
game-progress-listing = Leyendo la lista de archivos… { $done }/{ $total }
game-progress-preparing = Preparando archivos… { $done } / { $total }
# $percent is a whole number.
game-progress-checking = Comprobando archivos del juego… { $percent }%
game-progress-verifying = Verificando archivos del juego… { $percent }%
game-progress-installing = Instalando archivos del juego… { $percent }%

## Transfer figures. $received is mebibytes with one decimal; $done and $total
## are too, or gibibytes from one GiB up, named by $unit. $speed is mebibytes
## per second, $time is minutes and seconds (0:55).

transfer-unit-mib = MiB
transfer-unit-gib = GiB
transfer-received = { $received } MiB recibidos
transfer-received-speed = { $received } MiB recibidos · { $speed } MiB/s
transfer-received-stalled = { $received } MiB recibidos · detenido
transfer-progress = { $done } de { $total } { $unit }
transfer-progress-speed = { $done } de { $total } { $unit } · { $speed } MiB/s
transfer-progress-speed-left = { $done } de { $total } { $unit } · { $speed } MiB/s · quedan { $time }
transfer-progress-stalled = { $done } de { $total } { $unit } · detenido

## Games running.

# $name is the account's name.
game-starting = Iniciando el juego para { $name }…
game-running = Juego en ejecución — las actualizaciones pueden descargarse en segundo plano
# $account is the account's name, $server the world's.
game-closed = Juego cerrado — { $account } en { $server }
game-exited-unexpectedly = El juego se cerró inesperadamente — { $account } en { $server }
# $max is a number.
game-limit-reached = Se alcanzó el límite de { $max } juegos en ejecución. Cierra uno para iniciar otro
game-sign-in-revoked = Se revocó el inicio de sesión de { $name }. Sus juegos se detendrán cuando caduquen sus tokens actuales
# $reason is an error sentence.
game-trouble = { $name }: { $reason }
# The link beside the footer buttons. $api is the graphics API's name.
footer-graphics = Gráficos: { $api }
# Offered after the game stopped early or lost its graphics device. $api is
# the other API.
footer-try-graphics = ¿Probar { $api }?
