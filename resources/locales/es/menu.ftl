## The tray menu and the right-click menu of the home screen, and what their
## rows say when they cannot do their job.

menu-open = Abrir Tavrin
menu-check = Buscar actualizaciones
menu-repair = Reparar archivos del juego
menu-open-game-folder = Abrir carpeta del juego
menu-settings = Ajustes
menu-open-logs = Abrir carpeta de registros
menu-quit = Salir
# Developer builds only.
menu-show-log = Mostrar registro
menu-sign-in = Iniciar sesión…
menu-accounts = Cuentas
menu-add-account = Añadir cuenta…
# $name is the active account's name.
menu-sign-out-of = Cerrar sesión de { $name }
# The grey line under the game's name at the top of the right-click menu.
menu-game-version = Juego v{ $version }
menu-game-missing = Juego no instalado
# Said in the message bar when a menu row cannot be done now.
action-game-not-installed = El juego aún no está instalado
action-sign-out-blocked = Podrás cerrar sesión cuando no haya ningún juego de la cuenta en ejecución
action-account-gone = Esa cuenta ya no está guardada
