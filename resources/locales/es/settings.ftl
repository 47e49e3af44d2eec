## Settings window.

settings-window-title = Ajustes de Tavrin
settings-heading = Ajustes
# Section titles: small tracked capitals.
settings-appearance = APARIENCIA
settings-updates = ACTUALIZACIONES
settings-troubleshoot = SOLUCIÓN DE PROBLEMAS
# The language names themselves are never translated: each is written in its
# own language.
settings-language = Idioma
settings-language-help = También es el idioma en el que se abre el juego.
settings-scene = Escena
settings-scene-dusk = Crepúsculo dorado
settings-scene-moonlit = Ciudad bajo la luna
settings-character = Personaje en primer plano
settings-character-help = Los cambios de ilustración no mueven los controles del launcher.
settings-auto-update = Actualización automática
settings-auto-update-help = Descarga y aplica las actualizaciones del juego en segundo plano.
settings-parallel = Descargas en paralelo
settings-parallel-help = Descarga varios archivos a la vez. Desactívalo si tu conexión o tu disco son lentos.
settings-reopen = Volver a abrir el juego al aplicar una actualización pendiente
settings-reopen-help = Las actualizaciones se preparan aparte de los archivos instalados.
settings-logs = Registros
settings-logs-help = Abre la carpeta con los archivos de registro del launcher.
settings-open-logs = Abrir carpeta de registros
# $version is the launcher's version, such as 2026.10.27.
settings-launcher-version = Launcher v{ $version }

## Graphics section of settings.

settings-graphics = GRÁFICOS
settings-graphics-api = API gráfica
settings-graphics-api-help = Cómo dibuja el juego. Cámbiala si el juego se cierra o no muestra nada. Se aplica la próxima vez que pulses Jugar.
settings-graphics-api-fixed-help = La única forma en que el juego dibuja en este sistema.
# $name is the API's name, $help a sentence about it.
settings-graphics-option = { $name }: { $help }
# $api is the API's name.
settings-graphics-unsupported = Tu tarjeta gráfica no indica compatibilidad con { $api }. El juego usará otra.
settings-graphics-cards = Tarjetas gráficas encontradas
settings-graphics-cards-loading = Buscando tarjetas gráficas…
settings-graphics-cards-failed = No se pudieron listar las tarjetas gráficas.
settings-graphics-cards-unknown = Las tarjetas gráficas se listan cuando el juego está instalado.
# $apis is the list of APIs the card runs the game on, $driver its driver
# name and version.
settings-graphics-card = Ejecuta el juego con { $apis } · controlador { $driver }
